# Values fixed when the program is built. They land in one generated header, build_settings.h.
set(HALVEX_VERSION "0.14.7" CACHE STRING "Program version shown to the user and passed to the agent")
set(HALVEX_BUILD_ID "202608101207" CACHE STRING "Build id passed to the agent and used by the self-update")
set(HALVEX_SERVICE_ORIGIN "https://localhost:47443" CACHE STRING
    "Origin of the remote-access service: https:// and a host, with a port only in development builds")
set(HALVEX_HOME_PAGE "https://halvex.app/" CACHE STRING "Public home page opened from the page and the tray")
set(HALVEX_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key (64 hex digits) that verifies the signed update envelope")
set(HALVEX_UPDATE_PUBLIC_KEY_FILE "" CACHE FILEPATH
    "Development builds only: a file holding the public key (scripts/make-dev-update-key), read when HALVEX_UPDATE_PUBLIC_KEY is empty")
set(HALVEX_DEV_CA_FILE "" CACHE FILEPATH
    "Development builds only: an extra CA certificate (PEM) trusted for the development service. Empty in release builds.")

if(NOT HALVEX_SERVICE_ORIGIN MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "HALVEX_SERVICE_ORIGIN must be https:// and a host, with an optional port: ${HALVEX_SERVICE_ORIGIN}")
endif()
string(REGEX REPLACE "^https://" "wss://" HALVEX_RELAY_URL "${HALVEX_SERVICE_ORIGIN}")
string(APPEND HALVEX_RELAY_URL "/ws")

# The effective key: the publisher's, or a development key read from its file at configure time.
set(HALVEX_UPDATE_KEY_HEX "${HALVEX_UPDATE_PUBLIC_KEY}")
if(HALVEX_UPDATE_KEY_HEX STREQUAL "" AND NOT HALVEX_UPDATE_PUBLIC_KEY_FILE STREQUAL "")
  if(NOT EXISTS "${HALVEX_UPDATE_PUBLIC_KEY_FILE}")
    message(FATAL_ERROR "No update key at ${HALVEX_UPDATE_PUBLIC_KEY_FILE}: run scripts/make-dev-update-key first")
  endif()
  file(STRINGS "${HALVEX_UPDATE_PUBLIC_KEY_FILE}" HALVEX_UPDATE_KEY_HEX LIMIT_COUNT 1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${HALVEX_UPDATE_PUBLIC_KEY_FILE}")
endif()
string(LENGTH "${HALVEX_UPDATE_KEY_HEX}" HALVEX_UPDATE_KEY_LENGTH)
if(NOT HALVEX_UPDATE_KEY_HEX MATCHES "^[0-9a-f]*$" OR
   NOT (HALVEX_UPDATE_KEY_LENGTH EQUAL 0 OR HALVEX_UPDATE_KEY_LENGTH EQUAL 64))
  message(FATAL_ERROR "The update public key must be 64 lower-case hex digits: ${HALVEX_UPDATE_KEY_HEX}")
endif()

# Builds for tests (HALVEX_TEST_AUTOMATION; never dist) let a test lengthen the program's start-up waits.
if(HALVEX_TEST_AUTOMATION)
  set(HALVEX_TEST_BUILD true)
else()
  set(HALVEX_TEST_BUILD false)
endif()

configure_file(${CMAKE_SOURCE_DIR}/app/src/common/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
