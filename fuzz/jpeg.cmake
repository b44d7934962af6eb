# The JPEG module's information reader, line decoder and pull-style context, seeded with the outside JPEG files.
set(_tv_jpeg_seeds)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/jpeg")
  set(_tv_jpeg_seeds "${TV_TESTDATA_DIR}/jpeg")
endif()
tv_add_fuzzer(jpeg_fuzzer ${CMAKE_CURRENT_LIST_DIR}/jpeg_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_jpeg_seeds})
