// The program's one application object; the framework's main function starts it.
#include "app/main_app.h"

CMainApp theApp;
