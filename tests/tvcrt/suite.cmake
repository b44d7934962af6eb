tv_add_test_suite(tvcrt_tests tvcrt LIBS tvcrt)
