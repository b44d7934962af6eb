# cairo draws the reference pictures that vector drawing is compared with.
pkg_check_modules(TV_PLATFORM_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
tv_add_test_suite(platform_tests platform LIBS platform_win32 platform_gdiplus platform_crypt32 tvisa
  PkgConfig::TV_PLATFORM_TEST_CAIRO)
# The path fills again on the lower instruction-set paths of their row kernels, chosen by the setting (the default
# run takes the fastest; the kernel tests, and the test of a kept coverage mask, set every level themselves).
foreach(level plain sse41)
  add_test(NAME platform_tests_${level} COMMAND platform_tests
           --gtest_filter=GdiPath.*-GdiPath.AKeptCoverageMaskLeavesEveryPathAsIfItWereTheFirst)
  set_tests_properties(platform_tests_${level} PROPERTIES ENVIRONMENT "TV_SIMD_LEVEL=${level}"
                       WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endforeach()
# The certificate stand-in opens files and messages made by OpenSSL's command.
include(${CMAKE_CURRENT_SOURCE_DIR}/common/openssl_fixtures.cmake)
tv_use_openssl_fixtures(platform_tests)
# The registry's file rewrite and the path fills' row kernels are tested on their own as well, through their
# internal headers.
target_include_directories(platform_tests PRIVATE "${CMAKE_SOURCE_DIR}/platform/win32")
include(${CMAKE_CURRENT_SOURCE_DIR}/data/fonts/fixture_fonts.cmake)
add_dependencies(platform_tests tv_fixture_fonts)
target_compile_definitions(platform_tests PRIVATE TV_FIXTURE_FONTS_DIR="${TV_FIXTURE_FONTS_DIR}")
# The tests of real windows look at the display through a connection of their own too.
target_link_libraries(platform_tests PRIVATE tv_display_probe)
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
# Real windows: the X11 tests under virtual displays.
include(${CMAKE_CURRENT_LIST_DIR}/x11.cmake)
# The tests that run threads, under ThreadSanitizer: the registry's lock and file rewrites, the shell's worker that
# reaps started programs, critical sections, and drawing on several threads. A leave by a thread that does not
# own the section is refused, as the test of it shows, but the sanitizer reports the attempt itself.
tv_add_thread_test(platform_tests_threads platform_tests Registry* Shell* CriticalSection.* GdiDC.*Threads*
  GdiPath.*Threads* SecurityTest.Thread* FolderUserTest.*Threads* EXCEPT CriticalSection.LeaveByANonOwnerChangesNothing)
# Text drawn as on a machine whose font settings rank another font first.
tv_add_other_fonts_test(platform_tests_other_fonts platform_tests TextScriptTest.*:EditTest.*:PaintTest.*:UserTest.*)
