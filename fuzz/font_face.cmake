# Font data through the font manager (single faces, collections) and the font object, seeded with the fixture
# fonts made at build time.
include(${CMAKE_SOURCE_DIR}/tests/data/fonts/fixture_fonts.cmake)
tv_add_fuzzer(font_face_fuzzer ${CMAKE_CURRENT_LIST_DIR}/font_face_fuzzer.cpp LIBS tvge platform_gdiplus
  SEEDS ${TV_FIXTURE_FONTS_DIR} DEPENDS tv_fixture_fonts)
