# cairo draws the reference pictures that vector drawing is compared with.
pkg_check_modules(TV_TVGE_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_test_suite(tvge_tests tvge LIBS tvge platform_gdiplus PkgConfig::TV_TVGE_TEST_CAIRO)
