tv_add_test_suite(app_tests app LIBS tvapp)

# The program test starts the built program with its language files, and keeps what it saw as test artifacts.
add_dependencies(app_tests tavrin)
target_compile_definitions(app_tests PRIVATE
  TV_PROGRAM_FILE="$<TARGET_FILE:tavrin>"
  TV_TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/test-artifacts"
  TV_START_SCRIPT="${CMAKE_SOURCE_DIR}/app/tools/start_program.sh")

# The program on real X11 windows, under a virtual display; and on the screens people have that are smaller than
# the dialogs' own 1920 x 1080 or show fewer colours.
tv_add_x11_test(app_tests_x11 app_tests ProgramX11Test.*)
tv_add_x11_test(app_tests_x11_1024x768x24 app_tests ProgramX11Test.* SCREEN 1024x768x24)
tv_add_x11_test(app_tests_x11_800x600x24 app_tests ProgramX11Test.* SCREEN 800x600x24)
tv_add_x11_test(app_tests_x11_1280x1024x16 app_tests ProgramX11Test.* SCREEN 1280x1024x16)
tv_add_x11_test(app_tests_x11_1024x768x8 app_tests ProgramX11Test.* SCREEN 1024x768x8)
# The dialogs on displays of three resolutions, and at the resolution the desktop's setting gives.
tv_add_x11_test(app_tests_x11_dpi96 app_tests ProgramResolutionX11Test.* DPI 96)
tv_add_x11_test(app_tests_x11_dpi144 app_tests ProgramResolutionX11Test.DialogsAtTheDisplaysResolution DPI 144)
tv_add_x11_test(app_tests_x11_dpi192 app_tests ProgramResolutionX11Test.DialogsAtTheDisplaysResolution DPI 192)
# A screen that claims a resolution finer than its pixels can hold the dialogs at.
tv_add_x11_test(app_tests_x11_dpi600 app_tests ProgramResolutionX11Test.DialogsAtTheDisplaysResolution DPI 600)
# Typing into the program's fields does not depend on the screen: one display.
tv_add_x11_test(app_tests_x11_keys app_tests ProgramKeysX11Test.*)
# On a desktop as people have it: under a window manager, with keyboards of one layout.
tv_add_x11_test(app_tests_x11_desktop app_tests ProgramDesktopX11Test.* WINDOW_MANAGER)
# Dialogs whose windows another program destroys, with no window manager and under one.
tv_add_x11_test(app_tests_x11_destroyed app_tests ProgramDestroyedX11Test.*)
tv_add_x11_test(app_tests_x11_destroyed_desktop app_tests ProgramDestroyedX11Test.* WINDOW_MANAGER)
# The dialogs and the message box closed with their close boxes and Alt+F4, with no window manager and under one.
tv_add_x11_test(app_tests_x11_close app_tests ProgramCloseX11Test.*)
tv_add_x11_test(app_tests_x11_close_desktop app_tests ProgramCloseX11Test.* WINDOW_MANAGER)
# The dialog shown takes the keys, and a close request respects its message box, without a window manager and under
# one.
tv_add_x11_test(app_tests_x11_focus app_tests ProgramFocusX11Test.*)
tv_add_x11_test(app_tests_x11_focus_desktop app_tests ProgramFocusX11Test.* WINDOW_MANAGER)
target_link_libraries(app_tests PRIVATE tv_display_probe)
# The dialogs and the program drawn as on a machine whose font settings rank another font first.
tv_add_other_fonts_test(app_tests_other_fonts app_tests
                        LangDialogTest.*:ProgramTest.AboutDialogInTheChosenLanguageOffscreen)
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
