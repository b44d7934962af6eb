# The test of real windows runs under a virtual X display. Without xvfb-run it is skipped with a message, except
# under CI, where ./test has installed it and its absence is an error.
find_program(TV_XVFB_RUN xvfb-run)
if(TV_XVFB_RUN)
  add_test(NAME platform_tests_x11
           COMMAND ${TV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:platform_tests>
                   --gtest_filter=X11Test.*)
  set_tests_properties(platform_tests_x11 PROPERTIES ENVIRONMENT "TV_PRESENTATION=x11")
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "xvfb-run is missing; ./test installs it (package xvfb)")
else()
  add_test(NAME platform_tests_x11 COMMAND sh -c "echo 'xvfb-run not found (package xvfb): the X11 test is skipped'; exit 77")
  set_tests_properties(platform_tests_x11 PROPERTIES SKIP_RETURN_CODE 77)
endif()
