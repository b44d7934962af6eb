tv_add_bench(tvge_bench ${CMAKE_CURRENT_LIST_DIR}/tvge_bench.cpp LIBS tvge)
