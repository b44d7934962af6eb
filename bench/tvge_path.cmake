# Vector drawing through the render device beside cairo; the page's memory device context comes from the tests'
# GDI fixture.
pkg_check_modules(TV_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_bench(tvge_path_bench ${CMAKE_CURRENT_LIST_DIR}/tvge_path_bench.cpp
  LIBS tvge platform_gdiplus PkgConfig::TV_BENCH_CAIRO)
target_include_directories(tvge_path_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
