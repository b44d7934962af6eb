# The PostScript printer driver: a page of path and text operations into the job a test printer captures, beside
# cairo's PostScript surface drawing the same page.
pkg_check_modules(TV_BENCH_PS_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_bench(tvge_ps_bench ${CMAKE_CURRENT_LIST_DIR}/tvge_ps_bench.cpp LIBS tvge platform_gdiplus
  PkgConfig::TV_BENCH_PS_CAIRO)
