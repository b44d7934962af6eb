tv_add_fuzzer(langfile_fuzzer ${CMAKE_CURRENT_LIST_DIR}/langfile_fuzzer.cpp LIBS tvapp
  SEEDS ${TV_FUZZ_CORPUS}/langfile)
