# The engine is linked too: the compositors are checked against its scalar blends and row compositors.
tv_add_test_suite(tvhal_tests tvhal LIBS tvhal tvge platform_gdiplus tvisa)
# The lane tests call the inline SSE4.1 lane operations; they skip on processors without SSE4.2.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_lanes_test.cpp PROPERTIES COMPILE_OPTIONS "-msse4.2")
# The 32-byte lane tests are built for AVX2; they skip on processors without it.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_lanes_avx2_test.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
# The 64-byte lane tests are built for AVX-512 F, BW and VL; they skip on processors without them.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/simd_lanes_avx512_test.cpp PROPERTIES COMPILE_OPTIONS
                            "-mavx512f;-mavx512bw;-mavx512vl")
