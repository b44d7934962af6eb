tv_add_test_suite(app_tests app LIBS tvapp)
