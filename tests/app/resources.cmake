# The resources of the application tests: a string table and the dialogs that are localised.
set(_tv_app_data "${CMAKE_CURRENT_SOURCE_DIR}/data/app")
tv_embed_resources(app_tests
  STRINGS "${_tv_app_data}/strings.txt"
  RESOURCES
    DIALOG 100 "${_tv_app_data}/dialog.dlg"
    DIALOG 101 "${_tv_app_data}/dialog_rtl.dlg"
    DIALOG AboutBox "${_tv_app_data}/dialog.dlg"
    DIALOG ADialogWhoseResourceNameIsLongerThan31 "${_tv_app_data}/dialog.dlg")
