# The own JBIG2 decoder beside jbig2dec's library; the test encoder (tests/tvcodec/jbig2_encoder.h) makes the
# generated page.
tv_add_bench(jbig2_bench ${CMAKE_CURRENT_LIST_DIR}/jbig2_bench.cpp LIBS tvcodec)
pkg_check_modules(JBIG2DEC_BENCH REQUIRED IMPORTED_TARGET jbig2dec)
target_link_libraries(jbig2_bench PRIVATE PkgConfig::JBIG2DEC_BENCH)
target_include_directories(jbig2_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_compile_definitions(jbig2_bench PRIVATE TV_TESTDATA_DIR="${TV_TESTDATA_DIR}")
