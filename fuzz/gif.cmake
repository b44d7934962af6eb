# The GIF module's header, record scan and frame decoding, seeded with small built files and the outside GIFs.
set(_tv_gif_seeds ${TV_FUZZ_CORPUS}/gif)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/gif")
  list(APPEND _tv_gif_seeds "${TV_TESTDATA_DIR}/gif")
endif()
tv_add_fuzzer(gif_fuzzer ${CMAKE_CURRENT_LIST_DIR}/gif_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_gif_seeds})
