# cairo draws the reference pictures that vector drawing is compared with.
pkg_check_modules(TV_PLATFORM_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_test_suite(platform_tests platform LIBS platform_win32 platform_gdiplus platform_crypt32
  PkgConfig::TV_PLATFORM_TEST_CAIRO)
# The registry's file rewrite is tested on its own as well, through its internal header.
target_include_directories(platform_tests PRIVATE "${CMAKE_SOURCE_DIR}/platform/win32")
include(${CMAKE_CURRENT_SOURCE_DIR}/data/fonts/fixture_fonts.cmake)
add_dependencies(platform_tests tv_fixture_fonts)
target_compile_definitions(platform_tests PRIVATE TV_FIXTURE_FONTS_DIR="${TV_FIXTURE_FONTS_DIR}")
# The tests of real windows look at the display through a connection of their own too.
target_link_libraries(platform_tests PRIVATE tv_display_probe)
