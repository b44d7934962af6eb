# cairo draws the reference pictures that vector drawing is compared with.
pkg_check_modules(TV_PLATFORM_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_test_suite(platform_tests platform LIBS platform_win32 platform_gdiplus platform_crypt32
  PkgConfig::TV_PLATFORM_TEST_CAIRO)
