# The JPEG module's information reader, line decoder and pull-style context, seeded with small files of Exif data
# (in one APP1 marker and split over two) and author-and-time APP3 markers (well formed, empty and of a wrong
# length), written with libjpeg, and with the outside JPEG files.
set(_tv_jpeg_seeds ${TV_FUZZ_CORPUS}/jpeg)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/jpeg")
  list(APPEND _tv_jpeg_seeds "${TV_TESTDATA_DIR}/jpeg")
endif()
tv_add_fuzzer(jpeg_fuzzer ${CMAKE_CURRENT_LIST_DIR}/jpeg_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_jpeg_seeds})
