tv_add_fuzzer(pkcs7_fuzzer ${CMAKE_CURRENT_LIST_DIR}/pkcs7_fuzzer.cpp LIBS tdrm platform_crypt32
              SEEDS ${TV_FUZZ_CORPUS}/pkcs7)
