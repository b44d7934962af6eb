# The resources of the framework tests: dialog templates, strings and an icon; the application program has a
# string table of its own.
set(_tv_afx_data "${CMAKE_CURRENT_SOURCE_DIR}/data/afx")
tv_embed_resources(afx_tests
  STRINGS "${_tv_afx_data}/strings.txt"
  RESOURCES
    DIALOG 100 "${_tv_afx_data}/form.dlg"
    DIALOG Named "${_tv_afx_data}/form.dlg"
    DIALOG 101 "${_tv_afx_data}/centred.dlg"
    ICON 128 "${CMAKE_CURRENT_SOURCE_DIR}/data/standin/icon.ico")
tv_embed_resources(afx_lifecycle_app STRINGS "${_tv_afx_data}/app_strings.txt")
