# The BMP module's push decoding, seeded with small RLE files and the outside BMP files.
set(_tv_bmp_seeds ${TV_FUZZ_CORPUS}/bmp)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/bmp")
  list(APPEND _tv_bmp_seeds "${TV_TESTDATA_DIR}/bmp")
endif()
tv_add_fuzzer(bmp_fuzzer ${CMAKE_CURRENT_LIST_DIR}/bmp_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_bmp_seeds})
