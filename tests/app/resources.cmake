# The resources of the application tests: a string table and the dialogs that are localised; the program's own
# dialogs, link strings and pictures with the test's strings for them; the dialog of the control tests.
set(_tv_app_data "${CMAKE_CURRENT_SOURCE_DIR}/data/app")
set(_tv_app_program "${CMAKE_SOURCE_DIR}/app/resources")
set(_tv_app_test_pictures)
foreach(id 1100 1111 1112 1113 1114 1115 1116 1117 1118 1119 1120 1121 1122 1123)
  list(APPEND _tv_app_test_pictures PNG ${id} "${_tv_app_program}/picture_${id}.png")
endforeach()
tv_embed_resources(app_tests
  STRINGS "${_tv_app_data}/strings.txt" "${_tv_app_data}/dialog_strings.txt" "${_tv_app_program}/link_strings.txt"
  RESOURCES
    DIALOG 100 "${_tv_app_data}/dialog.dlg"
    DIALOG 101 "${_tv_app_data}/dialog_rtl.dlg"
    DIALOG AboutBox "${_tv_app_data}/dialog.dlg"
    DIALOG ADialogWhoseResourceNameIsLongerThan31 "${_tv_app_data}/dialog.dlg"
    DIALOG 110 "${_tv_app_program}/about.dlg"
    DIALOG 111 "${_tv_app_program}/register.dlg"
    DIALOG 300 "${_tv_app_data}/controls.dlg"
    ${_tv_app_test_pictures})

# A module's resources with the colour button's face (bitmap 1363), which the program itself does not have.
tv_embed_resources(app_tests SYMBOL app_test_face_resources RESOURCES BITMAP 1363 "${_tv_app_data}/face.bmp")
