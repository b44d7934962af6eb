tv_add_fuzzer(xml_fuzzer ${CMAKE_CURRENT_LIST_DIR}/xml_fuzzer.cpp LIBS tvcrt
              SEEDS ${TV_FUZZ_CORPUS}/xml ${CMAKE_SOURCE_DIR}/tests/data/xml)
