tv_add_bench(tvcodec_bench ${CMAKE_CURRENT_LIST_DIR}/tvcodec_bench.cpp LIBS tvcodec)
pkg_check_modules(LCMS2_BENCH REQUIRED IMPORTED_TARGET lcms2)
# zlib's own uncompress is the peer of the Flate module's decode.
find_package(ZLIB REQUIRED)
target_link_libraries(tvcodec_bench PRIVATE PkgConfig::LCMS2_BENCH PkgConfig::LIBPNG PkgConfig::LIBJPEG PkgConfig::LIBOPENJP2 ZLIB::ZLIB)
target_compile_definitions(tvcodec_bench PRIVATE TV_TESTDATA_DIR="${TV_TESTDATA_DIR}")
