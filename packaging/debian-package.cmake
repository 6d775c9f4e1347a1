# The Debian package of the build for users (the dist preset): run `cpack` in its build folder.
# scripts/check-package builds it, runs lintian on it and installs it into a fresh Debian 12 root.
set(HALVEX_PACKAGE_MAINTAINER "Halvex <packages@halvex.app>" CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvex)
set(CPACK_PACKAGE_VERSION "${HALVEX_VERSION}")
set(CPACK_PACKAGE_VENDOR Halvex)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of the Halvex remote-access service")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${CMAKE_CURRENT_LIST_DIR}/debian-description.txt")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HALVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HALVEX_HOME_PAGE}")
# The libraries come from dpkg-shlibdeps. It cannot see what is only reached at run time: the system's
# root certificates, the one trust the HTTPS client has in this build, and a Secret Service provider on
# the session bus for the account's token (any will do, hence only a recommendation).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")

include(CPack)
