# The dialog framework and the dialog manager beneath it; a small application of the framework, run as its own
# process, shows start-up and the exit list.
tv_add_test_suite(afx_tests afx LIBS platform_afx)
add_executable(afx_lifecycle_app "${CMAKE_CURRENT_SOURCE_DIR}/afx/programs/lifecycle_app.cpp")
tv_target_warnings(afx_lifecycle_app)
target_link_libraries(afx_lifecycle_app PRIVATE platform_afx)
add_dependencies(afx_tests afx_lifecycle_app)
target_compile_definitions(afx_tests PRIVATE AFX_LIFECYCLE_APP="$<TARGET_FILE:afx_lifecycle_app>")
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
# The framework's form drawn as on a machine whose font settings rank another font first.
tv_add_other_fonts_test(afx_tests_other_fonts afx_tests DialogTest.*)
