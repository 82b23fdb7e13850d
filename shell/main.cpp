// vexilor.exe: the desktop application.
#include <windows.h>

#include "shell/tarnell_app.h"

namespace {
vexilor::CTarnellApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) { return theApp.Run(showCommand); }
