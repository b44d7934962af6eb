tv_add_fuzzer(gdi_path_fuzzer ${CMAKE_CURRENT_LIST_DIR}/gdi_path_fuzzer.cpp LIBS tvge platform_gdiplus
              SEEDS ${TV_FUZZ_CORPUS}/gdi_path)
