# Certificate fixtures of the crypt32 and PKCS#7 tests, made at build time by OpenSSL's own command (package
# openssl), which also answers for them: PKCS#12 files with and without an integrity check and with many rounds of
# password hashing, and a message for a recipient named by its subject key identifier.
# tv_use_openssl_fixtures(<test program>) makes the program depend on them and tells it their folder as
# TV_OPENSSL_FIXTURES_DIR (empty where the command is missing, never under CI).
include_guard(GLOBAL)
find_program(TV_OPENSSL openssl)
set(_tv_openssl_fixtures "${CMAKE_CURRENT_BINARY_DIR}/openssl_fixtures")
if(TV_OPENSSL)
  set(_tv_openssl_fixture_files)
  foreach(name key.pem cert.pem default.pfx careful.pfx nomac.pfx nomac_clear.pfx nomac_empty.pfx mac_10000000.pfx
          mac_2000000000.pfx secret.bin keyid.der keyid_peer.bin peer.txt)
    list(APPEND _tv_openssl_fixture_files "${_tv_openssl_fixtures}/${name}")
  endforeach()
  add_custom_command(
    OUTPUT ${_tv_openssl_fixture_files}
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/make_openssl_fixtures.py" "${_tv_openssl_fixtures}"
            "${TV_OPENSSL}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_openssl_fixtures.py"
    COMMENT "OpenSSL fixtures")
  add_custom_target(tv_openssl_fixtures DEPENDS ${_tv_openssl_fixture_files})
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "the openssl command is missing; ./test installs it (package openssl)")
endif()

function(tv_use_openssl_fixtures program)
  if(TV_OPENSSL)
    add_dependencies(${program} tv_openssl_fixtures)
    target_compile_definitions(${program} PRIVATE TV_OPENSSL_FIXTURES_DIR="${_tv_openssl_fixtures}")
  else()
    target_compile_definitions(${program} PRIVATE TV_OPENSSL_FIXTURES_DIR="")
  endif()
endfunction()
