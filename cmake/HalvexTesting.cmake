# halvex_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [WRAPPER <command...>])
# One GoogleTest executable. Without WRAPPER its cases are registered with CTest one by one. With WRAPPER
# (a script that first starts what the test needs, such as a private D-Bus session with a keyring or an
# X server) the whole executable is one CTest entry run through that command. Label "threaded" puts a
# test in the ThreadSanitizer run, and its executable in the target `threaded_tests`, which is all that
# run builds.
include(GoogleTest)
# The Windows build compiles GoogleTest itself (cmake/WindowsCrossBuild.cmake).
if(NOT TARGET GTest::gtest)
  find_package(GTest REQUIRED)
endif()

# What a test of the system's credential store runs inside: on Linux a private D-Bus session with an
# unlocked keyring; Windows has Credential Manager in every session.
if(WIN32)
  set(HALVEX_CREDENTIAL_STORE_WRAPPER "")
else()
  set(HALVEX_CREDENTIAL_STORE_WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/with-keyring)
endif()

add_custom_target(threaded_tests)

function(halvex_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if("threaded" IN_LIST ARG_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  else()
    # On Windows every test may touch the one profile (its Halvex folders, its credentials, its Run key),
    # since the known folders follow the user's profile and not the environment: one at a time there.
    set(properties LABELS "${ARG_LABELS}")
    if(WIN32)
      set(properties RESOURCE_LOCK windows-profile)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()
