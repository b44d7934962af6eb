# The stream codecs of the codec layer: Flate and LZW with predictors, fax, RunLength. The fax target also
# starts from the outside material's raw fax streams.
set(_tv_fax_seeds ${TV_FUZZ_CORPUS}/fax)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/ccitt")
  list(APPEND _tv_fax_seeds "${TV_TESTDATA_DIR}/ccitt")
endif()
tv_add_fuzzer(flate_fuzzer ${CMAKE_CURRENT_LIST_DIR}/flate_fuzzer.cpp LIBS tvcodec SEEDS ${TV_FUZZ_CORPUS}/flate)
tv_add_fuzzer(lzw_fuzzer ${CMAKE_CURRENT_LIST_DIR}/lzw_fuzzer.cpp LIBS tvcodec SEEDS ${TV_FUZZ_CORPUS}/lzw)
tv_add_fuzzer(fax_fuzzer ${CMAKE_CURRENT_LIST_DIR}/fax_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_fax_seeds})
tv_add_fuzzer(runlength_fuzzer ${CMAKE_CURRENT_LIST_DIR}/runlength_fuzzer.cpp LIBS tvcodec
              SEEDS ${TV_FUZZ_CORPUS}/runlength)
