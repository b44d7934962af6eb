tv_add_test_suite(tvge_tests tvge LIBS tvge platform_gdiplus)
