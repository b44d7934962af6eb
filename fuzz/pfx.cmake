tv_add_fuzzer(pfx_fuzzer ${CMAKE_CURRENT_LIST_DIR}/pfx_fuzzer.cpp LIBS platform_crypt32
              SEEDS ${TV_FUZZ_CORPUS}/pfx)
