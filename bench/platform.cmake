pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
tv_add_bench(platform_bench ${CMAKE_CURRENT_LIST_DIR}/platform_bench.cpp LIBS platform_win32 PkgConfig::PIXMAN)
