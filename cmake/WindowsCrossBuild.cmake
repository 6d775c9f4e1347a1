# The Windows build, cross-built with mingw-w64 (cmake/toolchain-mingw-w64-x86_64.cmake) and tested under
# Wine. Debian packages neither libcurl, OpenSSL nor WebView2 for this compiler: HTTPS and URLs go through
# WinHTTP, the update's crypto through libgcrypt, and there is no window yet. It holds the platform backend
# under app/src/platform/windows, every subsystem but the shell, halvex.exe (which says that the window is
# not there yet), halvex-bridge.exe, the stand-in agent's enrolment and run modes, and the tests that run
# on both.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
find_package(Threads REQUIRED)

# nlohmann/json is headers only, so the build host's copy serves. It is seen through a folder that holds
# nothing else, so no other header of the build host reaches the Windows compiler.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK /usr/include/nlohmann ${host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# Quick Support's QR picture: Debian packages qrcodegen's C++ library for the build host only, so the same
# version is compiled here from Debian's source package, fetched from the archive that this machine's apt
# uses (the project names no archive of its own) and checked by the digest Debian publishes for it.
set(qrcodegen_archive ${CMAKE_BINARY_DIR}/debian-sources/qr-code-generator_1.8.0.orig.tar.gz)
set(qrcodegen_digest SHA256=2ec0a4d33d6f521c942eeaf473d42d5fe139abcfa57d2beffe10c5cf7d34ae60)
set(qrcodegen_found "")
if(EXISTS ${qrcodegen_archive})
  file(SHA256 ${qrcodegen_archive} qrcodegen_found)
endif()
if(NOT "SHA256=${qrcodegen_found}" STREQUAL qrcodegen_digest)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/debian-sources bookworm
                  OUTPUT_VARIABLE debian_sources RESULT_VARIABLE debian_sources_status)
  string(REGEX MATCH "(^|\n)([^ \n]+) bookworm(\n|$)" debian_main_source "${debian_sources}")
  if(NOT debian_sources_status EQUAL 0 OR NOT CMAKE_MATCH_2)
    message(FATAL_ERROR "no source of this machine's apt serves Debian 12 (bookworm), which the QR library's "
                        "source comes from")
  endif()
  string(REGEX REPLACE "/+$" "" debian_archive "${CMAKE_MATCH_2}")
  file(DOWNLOAD ${debian_archive}/pool/main/q/qr-code-generator/qr-code-generator_1.8.0.orig.tar.gz
       ${qrcodegen_archive} EXPECTED_HASH ${qrcodegen_digest} TLS_VERIFY ON STATUS qrcodegen_download)
  list(GET qrcodegen_download 0 qrcodegen_download_status)
  if(NOT qrcodegen_download_status EQUAL 0)
    file(REMOVE ${qrcodegen_archive})
    message(FATAL_ERROR "couldn't fetch the QR library's source from ${debian_archive}: ${qrcodegen_download}")
  endif()
endif()
set(qrcodegen_source ${CMAKE_BINARY_DIR}/debian-sources/QR-Code-generator-1.8.0/cpp)
if(NOT EXISTS ${qrcodegen_source}/qrcodegen.cpp)
  file(ARCHIVE_EXTRACT INPUT ${qrcodegen_archive} DESTINATION ${CMAKE_BINARY_DIR}/debian-sources
       PATTERNS QR-Code-generator-1.8.0/cpp/qrcodegen.cpp QR-Code-generator-1.8.0/cpp/qrcodegen.hpp)
endif()
add_library(qrcodegen STATIC ${qrcodegen_source}/qrcodegen.cpp)
target_include_directories(qrcodegen SYSTEM PUBLIC ${qrcodegen_source})

add_subdirectory(app)
add_subdirectory(tools/halvex-bridge)
add_subdirectory(tools/dev-agent)

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from Debian's source package (libgtest-dev), compiled here with the Windows compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests)
endif()
