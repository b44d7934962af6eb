# The codec layer's own decoders beside the library a user would otherwise pick, each pair timed in one process:
# GIF beside giflib, CCITT fax and LZW beside libtiff decoding the same strips, BMP beside a plain copy.
tv_add_bench(tvcodec_peers_bench ${CMAKE_CURRENT_LIST_DIR}/tvcodec_peers_bench.cpp LIBS tvcodec)
pkg_check_modules(LIBTIFF_BENCH REQUIRED IMPORTED_TARGET libtiff-4)
find_library(TV_GIFLIB_PEERS gif REQUIRED)
find_path(TV_GIFLIB_PEERS_INCLUDE gif_lib.h REQUIRED)
target_include_directories(tvcodec_peers_bench SYSTEM PRIVATE ${TV_GIFLIB_PEERS_INCLUDE})
target_link_libraries(tvcodec_peers_bench PRIVATE PkgConfig::LIBTIFF_BENCH ${TV_GIFLIB_PEERS})
target_compile_definitions(tvcodec_peers_bench PRIVATE TV_TESTDATA_DIR="${TV_TESTDATA_DIR}")
