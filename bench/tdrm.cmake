# The public-key checks beside the crypto library's big numbers; key material comes from the tests' helpers.
tv_add_bench(tdrm_bench ${CMAKE_CURRENT_LIST_DIR}/tdrm_bench.cpp LIBS tdrm)
target_include_directories(tdrm_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
