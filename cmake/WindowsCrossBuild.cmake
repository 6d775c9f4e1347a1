# The Windows build, cross-built with mingw-w64 (cmake/toolchain-mingw-w64-x86_64.cmake) and tested under
# Wine. Debian packages neither libcurl, OpenSSL, qrcodegen nor WebView2 for this compiler, so it holds
# what needs none of them: the platform backend under app/src/platform/windows, the account session
# storage on it, the program's entry (which says that the window is not there yet), the stand-in agent's
# enrolment mode, and the tests that run on both systems.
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

add_subdirectory(app)
add_subdirectory(tools/dev-agent)

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from Debian's source package (libgtest-dev), compiled here with the Windows compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests)
endif()
