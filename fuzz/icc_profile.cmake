# The ICC module's profile parsing and transforms, seeded with the outside profiles.
set(_tv_icc_seeds)
if(IS_DIRECTORY "${TV_TESTDATA_DIR}/icc")
  set(_tv_icc_seeds "${TV_TESTDATA_DIR}/icc")
endif()
tv_add_fuzzer(icc_profile_fuzzer ${CMAKE_CURRENT_LIST_DIR}/icc_profile_fuzzer.cpp LIBS tvcodec SEEDS ${_tv_icc_seeds})
