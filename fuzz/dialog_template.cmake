tv_add_fuzzer(dialog_template_fuzzer ${CMAKE_CURRENT_LIST_DIR}/dialog_template_fuzzer.cpp LIBS platform_win32
  SEEDS ${TV_FUZZ_CORPUS}/dialog_template)
