# The engine's fonts: glyph paths (fresh and cached) beside FreeType, font requests beside fontconfig.
pkg_check_modules(TV_BENCH_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
tv_add_bench(tvge_font_bench ${CMAKE_CURRENT_LIST_DIR}/tvge_font_bench.cpp LIBS tvge platform_gdiplus
  PkgConfig::TV_BENCH_FONTCONFIG)
