tv_add_bench(tvcrt_bench ${CMAKE_CURRENT_LIST_DIR}/tvcrt_bench.cpp LIBS tvcrt)
