tv_add_test_suite(tdrm_tests tdrm LIBS tdrm platform_crypt32 tvisa)
include(${CMAKE_CURRENT_SOURCE_DIR}/common/openssl_fixtures.cmake)
tv_use_openssl_fixtures(tdrm_tests)

# NIST's signature vectors come from Debian's python3-cryptography-vectors, read where the package installed them.
if(NOT DEFINED TV_CRYPTO_VECTORS_DIR)
  execute_process(COMMAND /usr/bin/python3 -c "import cryptography_vectors, os; print(os.path.dirname(cryptography_vectors.__file__))"
                  OUTPUT_VARIABLE _tv_vectors OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT _tv_vectors)
    set(_tv_vectors "/usr/lib/python3/dist-packages/cryptography_vectors")
  endif()
  set(TV_CRYPTO_VECTORS_DIR "${_tv_vectors}" CACHE PATH "The cryptography_vectors folder of python3-cryptography-vectors")
endif()
target_compile_definitions(tdrm_tests PRIVATE TV_CRYPTO_VECTORS_DIR="${TV_CRYPTO_VECTORS_DIR}")
