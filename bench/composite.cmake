# Compositing beside pixman.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
tv_add_bench(composite_bench ${CMAKE_CURRENT_LIST_DIR}/composite_bench.cpp LIBS tvge platform_gdiplus PkgConfig::PIXMAN)
