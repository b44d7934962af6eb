tv_add_test_suite(tvisa_tests tvisa LIBS tvisa)
# The setting read from the environment, at each of its levels.
foreach(level plain sse41 avx2)
  add_test(NAME tvisa_tests_${level} COMMAND tvisa_tests)
  set_tests_properties(tvisa_tests_${level} PROPERTIES ENVIRONMENT "TV_SIMD_LEVEL=${level}"
                       WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endforeach()
