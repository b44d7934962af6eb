# The resources of the platform tests: a program's own table and a table for a module.
set(_tv_standin_data "${CMAKE_CURRENT_SOURCE_DIR}/data/standin")
tv_embed_resources(platform_tests
  STRINGS "${_tv_standin_data}/strings.txt"
  RESOURCES
    PNG 1111 "${_tv_standin_data}/picture.png"
    BITMAP 1363 "${_tv_standin_data}/bitmap.bmp"
    BITMAP 1364 "${_tv_standin_data}/bitmap4.bmp"
    BITMAP 1365 "${_tv_standin_data}/bitmap16.bmp"
    BITMAP 1366 "${_tv_standin_data}/bitmap1.bmp"
    ICON 128 "${_tv_standin_data}/icon.ico"
    CURSOR 106 "${_tv_standin_data}/cursor.cur"
    DIALOG 100 "${_tv_standin_data}/about.dlg"
    DIALOG AboutBox "${_tv_standin_data}/about.dlg"
    RCDATA Settings "${_tv_standin_data}/strings.txt"
    "#300" 7 "${_tv_standin_data}/picture.png")
tv_embed_resources(platform_tests SYMBOL platform_test_module_resources
  STRINGS "${_tv_standin_data}/module_strings.txt"
  RESOURCES RCDATA 1111 "${_tv_standin_data}/bitmap.bmp")
