tv_add_test_suite(tvcodec_tests tvcodec LIBS tvcodec)
target_link_libraries(tvcodec_tests PRIVATE PkgConfig::LIBPNG)
