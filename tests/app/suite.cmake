tv_add_test_suite(app_tests app LIBS tvapp)

# The program test starts the built program with its language files, and keeps what it saw as test artifacts.
add_dependencies(app_tests tavrin)
target_compile_definitions(app_tests PRIVATE
  TV_PROGRAM_FILE="$<TARGET_FILE:tavrin>"
  TV_TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/test-artifacts")

# The program on real X11 windows, under a virtual display.
tv_add_x11_test(app_tests_x11 app_tests ProgramX11Test.*)
