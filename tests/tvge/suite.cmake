# cairo draws the reference pictures that vector drawing is compared with.
pkg_check_modules(TV_TVGE_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_test_suite(tvge_tests tvge LIBS tvge platform_gdiplus tvisa PkgConfig::TV_TVGE_TEST_CAIRO)
include(${CMAKE_CURRENT_SOURCE_DIR}/data/fonts/fixture_fonts.cmake)
add_dependencies(tvge_tests tv_fixture_fonts)
target_compile_definitions(tvge_tests PRIVATE TV_FIXTURE_FONTS_DIR="${TV_FIXTURE_FONTS_DIR}"
  TV_BUILTIN_FONTS_DIR="${TV_BUILTIN_FONTS_DIR}" TV_URW_FONT_DIR="${TV_URW_FONT_DIR}")
# The compositing tests again on the lower instruction-set paths, chosen by the setting (the default run takes
# the fastest).
foreach(level plain sse41)
  add_test(NAME tvge_tests_${level} COMMAND tvge_tests
           --gtest_filter=Blend*:Converted*:Composite*:RecordingFactory.*:WithIccModule.*:ScanlineCompositor.*)
  set_tests_properties(tvge_tests_${level} PROPERTIES ENVIRONMENT "TV_SIMD_LEVEL=${level}"
                       WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endforeach()
# The stretch tests again capped at AVX2: uncapped, a processor with AVX-512 takes the 512-bit stretch kernels.
add_test(NAME tvge_tests_stretch_avx2 COMMAND tvge_tests
         --gtest_filter=StretchTo.*:ImageStretcher.*:KernelPaths.*-KernelPaths.The512BitKernelsAreComparedWhereTheProcessorHasThem)
set_tests_properties(tvge_tests_stretch_avx2 PROPERTIES ENVIRONMENT "TV_SIMD_LEVEL=avx2"
                     WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
# Whether the 512-bit stretch kernels are compared, in an entry of its own that CTest reports as not run on a
# processor without AVX-512 BW.
add_test(NAME tvge_tests_stretch_avx512 COMMAND tvge_tests
         --gtest_filter=KernelPaths.The512BitKernelsAreComparedWhereTheProcessorHasThem)
set_tests_properties(tvge_tests_stretch_avx512 PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                     WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set_tests_properties(tvge_tests PROPERTIES ENVIRONMENT
                     "GTEST_FILTER=-KernelPaths.The512BitKernelsAreComparedWhereTheProcessorHasThem")
# The tests that run threads, under ThreadSanitizer: stretching on several threads (each keeps the plan of its
# last stretch) and the CMYK table's last conversion kept per thread, in a program of their own.
tv_add_thread_program(tvge_thread_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/stretch_threads_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tvcodec/cmyk_test.cpp LIBS tvge tvcodec platform_gdiplus tvisa)
tv_add_thread_test(tvge_thread_tests_threads tvge_thread_tests StretchThreads.* CmykTable.*)
