# The TIFF module beside plain libtiff reading and writing the same files.
tv_add_bench(tvcodec_tiff_bench ${CMAKE_CURRENT_LIST_DIR}/tvcodec_tiff_bench.cpp LIBS tvcodec)
pkg_check_modules(LIBTIFF_BENCH REQUIRED IMPORTED_TARGET libtiff-4)
target_link_libraries(tvcodec_tiff_bench PRIVATE PkgConfig::LIBTIFF_BENCH)
target_compile_definitions(tvcodec_tiff_bench PRIVATE TV_TESTDATA_DIR="${TV_TESTDATA_DIR}")
