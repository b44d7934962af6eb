pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
tv_add_bench(tvge_stretch_bench ${CMAKE_CURRENT_LIST_DIR}/tvge_stretch_bench.cpp LIBS tvge platform_gdiplus
             PkgConfig::PIXMAN)
