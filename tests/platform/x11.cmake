# The test of real windows runs under a virtual X display.
tv_add_x11_test(platform_tests_x11 platform_tests X11Test.*)
