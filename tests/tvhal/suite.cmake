# The engine is linked too: the compositors are checked against its scalar blends and row compositors.
tv_add_test_suite(tvhal_tests tvhal LIBS tvhal tvge platform_gdiplus tvisa)
# The lane tests call the inline SSE4.1 lane operations; they skip on processors without SSE4.2.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_lanes_test.cpp PROPERTIES COMPILE_OPTIONS "-msse4.2")
# The 32-byte lane tests are built for AVX2; they skip on processors without it.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_lanes_avx2_test.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
# The 64-byte lane tests are built for AVX-512 F, BW and VL; they skip on processors without them, in a CTest entry
# of their own that CTest then reports as not run.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_lanes_avx512_test.cpp PROPERTIES COMPILE_OPTIONS
                            "-mavx512f;-mavx512bw;-mavx512vl")
add_test(NAME tvhal_tests_avx512 COMMAND tvhal_tests --gtest_filter=SimdLanesAvx512.*)
set_tests_properties(tvhal_tests_avx512 PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                     WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set_tests_properties(tvhal_tests PROPERTIES ENVIRONMENT "GTEST_FILTER=-SimdLanesAvx512.*")
