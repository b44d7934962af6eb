# The JPEG 2000 module's decode, seeded with the outside JP2, JPX and codestream files.
set(_tv_jpx_seeds)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/jpx")
  set(_tv_jpx_seeds "${TV_TESTDATA_DIR}/jpx")
endif()
tv_add_fuzzer(jpx_fuzzer ${CMAKE_CURRENT_LIST_DIR}/jpx_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_jpx_seeds})
