tv_add_fuzzer(gdi_transfer_fuzzer ${CMAKE_CURRENT_LIST_DIR}/gdi_transfer_fuzzer.cpp LIBS platform_win32
              SEEDS ${TV_FUZZ_CORPUS}/gdi_transfer)
