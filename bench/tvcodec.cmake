tv_add_bench(tvcodec_bench ${CMAKE_CURRENT_LIST_DIR}/tvcodec_bench.cpp LIBS tvcodec)
pkg_check_modules(LCMS2_BENCH REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(tvcodec_bench PRIVATE PkgConfig::LCMS2_BENCH PkgConfig::LIBPNG)
target_compile_definitions(tvcodec_bench PRIVATE TV_TESTDATA_DIR="${TV_TESTDATA_DIR}")
