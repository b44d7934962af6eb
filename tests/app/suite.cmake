tv_add_test_suite(app_tests app LIBS tvapp)

# The program test starts the built program with its language files, and keeps what it saw as test artifacts.
add_dependencies(app_tests tavrin)
target_compile_definitions(app_tests PRIVATE
  TV_PROGRAM_FILE="$<TARGET_FILE:tavrin>"
  TV_TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/test-artifacts")

# The program on real X11 windows, under a virtual display. Without xvfb-run it is skipped with a message, except
# under CI, where ./test has installed it.
find_program(TV_XVFB_RUN xvfb-run)
if(TV_XVFB_RUN)
  add_test(NAME app_tests_x11
           COMMAND ${TV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:app_tests>
                   --gtest_filter=ProgramX11Test.*)
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "xvfb-run is missing; ./test installs it (package xvfb)")
else()
  add_test(NAME app_tests_x11 COMMAND sh -c "echo 'xvfb-run not found (package xvfb): the X11 program test is skipped'; exit 77")
  set_tests_properties(app_tests_x11 PROPERTIES SKIP_RETURN_CODE 77)
endif()
