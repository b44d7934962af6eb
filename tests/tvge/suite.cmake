tv_add_test_suite(tvge_tests tvge LIBS tvge platform_gdiplus)
# The compositing tests again on the lower instruction-set paths, chosen by the setting (the default run takes
# the fastest).
foreach(level plain sse41)
  add_test(NAME tvge_tests_${level} COMMAND tvge_tests
           --gtest_filter=Blend*:Converted*:Composite*:RecordingFactory.*:WithIccModule.*:ScanlineCompositor.*)
  set_tests_properties(tvge_tests_${level} PROPERTIES ENVIRONMENT "TV_SIMD_LEVEL=${level}"
                       WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endforeach()
