tv_add_fuzzer(pki_verify_fuzzer ${CMAKE_CURRENT_LIST_DIR}/pki_verify_fuzzer.cpp LIBS tdrm
              SEEDS ${TV_FUZZ_CORPUS}/pki_verify)
