tv_add_test_suite(tdrm_tests tdrm LIBS tdrm platform_crypt32)
