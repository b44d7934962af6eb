# The PNG module's pull decoder and push decoding, seeded with the outside PNG files.
set(_tv_png_seeds)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/png")
  set(_tv_png_seeds "${TV_TESTDATA_DIR}/png")
endif()
tv_add_fuzzer(png_fuzzer ${CMAKE_CURRENT_LIST_DIR}/png_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_png_seeds})
tv_add_fuzzer(png_push_fuzzer ${CMAKE_CURRENT_LIST_DIR}/png_push_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_png_seeds})
