tv_add_test_suite(tvge_tests tvge LIBS tvge platform_gdiplus)
include(${CMAKE_CURRENT_SOURCE_DIR}/data/fonts/fixture_fonts.cmake)
add_dependencies(tvge_tests tv_fixture_fonts)
target_compile_definitions(tvge_tests PRIVATE TV_FIXTURE_FONTS_DIR="${TV_FIXTURE_FONTS_DIR}"
  TV_BUILTIN_FONTS_DIR="${TV_BUILTIN_FONTS_DIR}" TV_URW_FONT_DIR="${TV_URW_FONT_DIR}")
# The PostScript tests draw their reference pages' paths and glyph outlines with cairo.
pkg_check_modules(TV_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(tvge_tests PRIVATE PkgConfig::TV_TEST_CAIRO)
