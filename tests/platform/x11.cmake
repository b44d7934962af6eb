# The tests of real windows run under virtual X displays: the usual screen, and screens of fewer colours.
tv_add_x11_test(platform_tests_x11 platform_tests X11*)
tv_add_x11_test(platform_tests_x11_1024x768x16 platform_tests X11* SCREEN 1024x768x16)
tv_add_x11_test(platform_tests_x11_800x600x8 platform_tests X11* SCREEN 800x600x8)
# Typing and pasting do not depend on the screen: one display.
tv_add_x11_test(platform_tests_x11_input platform_tests InputX11Test.*)
