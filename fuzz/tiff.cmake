# The TIFF module's decoder: header, every frame's information, decoding into 32-bit and scanline bitmaps, raw
# strips and tags, seeded with small built files and the outside TIFFs.
set(_tv_tiff_seeds ${TV_FUZZ_CORPUS}/tiff)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/tiff")
  list(APPEND _tv_tiff_seeds "${TV_TESTDATA_DIR}/tiff")
endif()
tv_add_fuzzer(tiff_fuzzer ${CMAKE_CURRENT_LIST_DIR}/tiff_fuzzer.cpp LIBS tvcodec tvge SEEDS ${_tv_tiff_seeds})
