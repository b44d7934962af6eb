# The JBIG2 module: stand-alone files, progressive decoding and embedded streams with global segments, every
# allocation held to 32 MB. Seeded with small streams made here, the tests' files of halftone, text and generic
# regions that ask for much work (composing, placing instances, decoding past the end of the data), the outside
# JBIG2 streams, and the fuzz finds that cost too much (a file of halftone regions whose grids land nowhere).
set(_tv_jbig2_seeds ${TV_FUZZ_CORPUS}/jbig2 ${CMAKE_SOURCE_DIR}/tests/data/jbig2)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/jbig2")
  list(APPEND _tv_jbig2_seeds "${TV_TESTDATA_DIR}/jbig2")
endif()
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/fuzz-finds")
  list(APPEND _tv_jbig2_seeds "${TV_TESTDATA_DIR}/fuzz-finds")
endif()
tv_add_fuzzer(jbig2_fuzzer ${CMAKE_CURRENT_LIST_DIR}/jbig2_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_jbig2_seeds})
