tv_add_fuzzer(icc_profile_fuzzer ${CMAKE_CURRENT_LIST_DIR}/icc_profile_fuzzer.cpp LIBS tvcodec
              SEEDS ${TV_TESTDATA_DIR}/icc)
