tv_add_test_suite(tvcodec_tests tvcodec LIBS tvcodec)
