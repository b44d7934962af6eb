tv_add_bench(tvhal_bench ${CMAKE_CURRENT_LIST_DIR}/tvhal_bench.cpp LIBS tvhal tvge platform_gdiplus)
