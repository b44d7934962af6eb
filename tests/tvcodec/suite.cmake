tv_add_test_suite(tvcodec_tests tvcodec LIBS tvcodec tvisa)
# libtiff gives the stream-codec tests real coded strips and their pixels; zlib makes reference streams.
pkg_check_modules(LIBTIFF_TESTS REQUIRED IMPORTED_TARGET libtiff-4)
find_package(ZLIB REQUIRED)
target_link_libraries(tvcodec_tests PRIVATE PkgConfig::LIBPNG PkgConfig::LIBTIFF_TESTS ZLIB::ZLIB)
# The JPEG module's tests use the JPEG library itself as the reference decoder and writer.
target_link_libraries(tvcodec_tests PRIVATE PkgConfig::LIBJPEG)
# The JPEG 2000 module's tests compare with OpenJPEG's own decoding, and its colour conversions with Little CMS.
pkg_check_modules(LCMS2_TESTS REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(tvcodec_tests PRIVATE PkgConfig::LIBOPENJP2 PkgConfig::LCMS2_TESTS)
# giflib decodes the outside GIF files for the GIF module's tests.
find_library(TV_GIFLIB gif REQUIRED)
find_path(TV_GIFLIB_INCLUDE gif_lib.h REQUIRED)
target_include_directories(tvcodec_tests SYSTEM PRIVATE ${TV_GIFLIB_INCLUDE})
target_link_libraries(tvcodec_tests PRIVATE ${TV_GIFLIB})
# CMYK TIFF fixtures made at build time by libtiff-tools.
include(${CMAKE_CURRENT_LIST_DIR}/tiff_fixtures.cmake)
# jbig2dec's library decodes the JBIG2 streams beside the own decoder.
pkg_check_modules(JBIG2DEC_TESTS REQUIRED IMPORTED_TARGET jbig2dec)
target_link_libraries(tvcodec_tests PRIVATE PkgConfig::JBIG2DEC_TESTS)
