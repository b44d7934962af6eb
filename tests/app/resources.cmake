# The resources of the application tests: a string table and the dialogs that are localised; the program's own
# dialogs, link strings and pictures with the test's strings for them; the dialogs of the control and picture
# tests with their pictures.
set(_tv_app_data "${CMAKE_CURRENT_SOURCE_DIR}/data/app")
set(_tv_app_program "${CMAKE_SOURCE_DIR}/app/resources")
set(_tv_app_test_pictures)
foreach(id 1100 1111 1112 1113 1114 1115 1116 1117 1118 1119 1120 1121 1122 1123)
  list(APPEND _tv_app_test_pictures PNG ${id} "${_tv_app_program}/picture_${id}.png")
endforeach()
# The picture tests' PNG files, one of each colour type (png/make_pictures.py makes them), from 2001 on.
set(_tv_app_png_id 2001)
foreach(name gray8 gray2 gray16 rgb8 rgb16 palette palette_trns gray_alpha rgba8 rgba16 rgba_bkgd rgb8_adam7
             rgba8_adam7 stretch broken_data not_png)
  list(APPEND _tv_app_test_pictures PNG ${_tv_app_png_id} "${_tv_app_data}/png/${name}.png")
  math(EXPR _tv_app_png_id "${_tv_app_png_id} + 1")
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
    DIALOG 301 "${_tv_app_data}/pictures.dlg"
    BITMAP 2101 "${_tv_app_data}/png/quadrants32.bmp"
    BITMAP 2102 "${_tv_app_data}/png/quadrants64.bmp"
    ${_tv_app_test_pictures})

# A module's resources with the colour button's face (bitmap 1363), which the program itself does not have.
tv_embed_resources(app_tests SYMBOL app_test_face_resources RESOURCES BITMAP 1363 "${_tv_app_data}/face.bmp")
