tv_add_test_suite(tvhal_tests tvhal LIBS tvhal)
