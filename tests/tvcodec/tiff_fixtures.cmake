# CMYK TIFF files for the TIFF module tests, made at build time by libtiff's own tools (package libtiff-tools):
# the same inks in one plane, in separate planes, in tiles, and the three as one three-page file.
find_program(TV_RAW2TIFF raw2tiff)
find_program(TV_TIFFCP tiffcp)
set(_tv_tiff_fixtures "${CMAKE_CURRENT_BINARY_DIR}/tiff_fixtures")
if(TV_RAW2TIFF AND TV_TIFFCP)
  set(_tv_tiff_fixture_files)
  foreach(name cmyk.raw cmyk-contig.tif cmyk-separate.tif cmyk-tiled.tif three-pages.tif)
    list(APPEND _tv_tiff_fixture_files "${_tv_tiff_fixtures}/${name}")
  endforeach()
  add_custom_command(
    OUTPUT ${_tv_tiff_fixture_files}
    COMMAND /usr/bin/python3 "${CMAKE_CURRENT_LIST_DIR}/make_tiff_fixtures.py" "${_tv_tiff_fixtures}"
            "${TV_RAW2TIFF}" "${TV_TIFFCP}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_tiff_fixtures.py"
    COMMENT "TIFF fixtures")
  add_custom_target(tvcodec_tiff_fixtures DEPENDS ${_tv_tiff_fixture_files})
  add_dependencies(tvcodec_tests tvcodec_tiff_fixtures)
  target_compile_definitions(tvcodec_tests PRIVATE TV_TIFF_FIXTURES_DIR="${_tv_tiff_fixtures}")
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "raw2tiff and tiffcp are missing; ./test installs them (package libtiff-tools)")
else()
  target_compile_definitions(tvcodec_tests PRIVATE TV_TIFF_FIXTURES_DIR="")
endif()
