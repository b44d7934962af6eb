# Random figures against their plain twins on the GDI roads and the PostScript road (through Ghostscript), the
# twins' pictures the oracle; seeded with a few inputs of each road and twin.
tv_add_fuzzer(path_twin_fuzzer ${CMAKE_CURRENT_LIST_DIR}/path_twin_fuzzer.cpp LIBS tvge platform_gdiplus
              SEEDS ${TV_FUZZ_CORPUS}/path_twin INCLUDES ${CMAKE_SOURCE_DIR}/tests)
foreach(_tv_twin_target path_twin_fuzzer path_twin_fuzzer_replay)
  if(TARGET ${_tv_twin_target})
    target_sources(${_tv_twin_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/tvge/path_twin.cpp
                                                  ${CMAKE_SOURCE_DIR}/tests/tvge/ghostscript_pages.cpp)
  endif()
endforeach()
