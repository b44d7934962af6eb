# The JPEG 2000 module's decode, seeded with small pictures coded at build time by opj_compress (package
# libopenjp2-tools) in many coding styles, with codestreams declaring too many tiles in every shape the library
# reads and with codestreams whose coding asks for too many packets or code-blocks (all made by make_jpx_seeds.py),
# with the outside JP2, JPX and codestream files, and with the test fixtures' codestreams that declare too many
# tiles or hide many layers behind markers the library looks on past.
find_program(TV_OPJ_COMPRESS opj_compress REQUIRED)
find_program(TV_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(_tv_jpx_made "${CMAKE_CURRENT_BINARY_DIR}/jpx_seeds")
add_custom_command(
  OUTPUT "${_tv_jpx_made}.stamp"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${_tv_jpx_made}"
  COMMAND ${TV_DEBIAN_PYTHON} "${CMAKE_CURRENT_LIST_DIR}/make_jpx_seeds.py" "${TV_OPJ_COMPRESS}" "${_tv_jpx_made}"
  COMMAND ${CMAKE_COMMAND} -E touch "${_tv_jpx_made}.stamp"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_jpx_seeds.py"
  COMMENT "Making the JPEG 2000 fuzz seeds"
  VERBATIM)
add_custom_target(tv_jpx_seeds DEPENDS "${_tv_jpx_made}.stamp")
set(_tv_jpx_seeds "${_tv_jpx_made}" ${CMAKE_SOURCE_DIR}/tests/data/jpx)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/jpx")
  list(APPEND _tv_jpx_seeds "${TV_TESTDATA_DIR}/jpx")
endif()
tv_add_fuzzer(jpx_fuzzer ${CMAKE_CURRENT_LIST_DIR}/jpx_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_jpx_seeds}
              DEPENDS tv_jpx_seeds)
