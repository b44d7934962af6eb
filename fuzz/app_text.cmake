tv_add_fuzzer(app_text_fuzzer ${CMAKE_CURRENT_LIST_DIR}/app_text_fuzzer.cpp LIBS tvapp
  SEEDS ${TV_FUZZ_CORPUS}/app_text)
