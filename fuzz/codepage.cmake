tv_add_fuzzer(codepage_fuzzer ${CMAKE_CURRENT_LIST_DIR}/codepage_fuzzer.cpp LIBS tvcrt
              SEEDS ${TV_FUZZ_CORPUS}/codepage)
