# The fixture font folder of the font tests, made at build time (no font file is kept in the sources). Every
# folder that includes this file gets TV_FIXTURE_FONTS_DIR; the rule that makes the folder is defined once.
set(TV_FIXTURE_FONTS_DIR "${CMAKE_BINARY_DIR}/tests/fixture_fonts")
if(TARGET tv_fixture_fonts)
  return()
endif()
find_program(TV_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(TV_URW_TYPE1_DIR "/usr/share/fonts/type1/urw-base35" CACHE PATH
    "Folder of the URW base-35 Type 1 fonts (Debian package fonts-urw-base35)")
add_custom_command(
  OUTPUT "${TV_FIXTURE_FONTS_DIR}.stamp"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${TV_FIXTURE_FONTS_DIR}"
  COMMAND ${TV_DEBIAN_PYTHON} "${CMAKE_CURRENT_LIST_DIR}/make_fixture_fonts.py" "${TV_FIXTURE_FONTS_DIR}"
          "${TV_URW_TYPE1_DIR}"
  COMMAND ${CMAKE_COMMAND} -E touch "${TV_FIXTURE_FONTS_DIR}.stamp"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_fixture_fonts.py"
  COMMENT "Making the fixture fonts"
  VERBATIM)
add_custom_target(tv_fixture_fonts DEPENDS "${TV_FIXTURE_FONTS_DIR}.stamp")
