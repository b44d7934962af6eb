tv_add_fuzzer(registry_hive_fuzzer ${CMAKE_CURRENT_LIST_DIR}/registry_hive_fuzzer.cpp LIBS platform_win32
  SEEDS ${TV_FUZZ_CORPUS}/registry_hive INCLUDES "${CMAKE_SOURCE_DIR}/platform/win32")
