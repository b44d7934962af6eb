# libxml2 is the peer of the XML reader's throughput; only the benchmark links it.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
tv_add_bench(tvcrt_bench ${CMAKE_CURRENT_LIST_DIR}/tvcrt_bench.cpp LIBS tvcrt PkgConfig::LIBXML2)
