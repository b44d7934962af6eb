// The program's entry points for an application of the framework: main hands the command line to wWinMain, which
// runs AfxWinMain; main's result goes to the C runtime's exit, whose exit list destroys the application object.
// Before that main makes GDI+ available to LoadLibrary, as the system a program of the framework runs on has it,
// and refuses to start when the windows cannot be shown as the environment asks or its settings cannot be
// followed; a run whose snapshots could not all be written ends with a failure status.
// This object file is taken only by programs that have no main function of their own.
#include <afxwin.h>

#include <string>

#include "standin/gdiplus.h"
#include "standin/session.h"
#include "text_utf.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd) {
  return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}

int main(int argc, char** argv) {
  // GDI+ is part of the system the program runs on: it is there before the program creates anything.
  standin::RegisterGdiplus();
  // The command line after the program's name, its arguments separated by spaces and quoted when they hold one.
  std::u16string line;
  for (int i = 1; i < argc; ++i) {
    std::u16string arg = standin_internal::Utf8ToUtf16(std::string(argv[i]));
    if (!line.empty()) line += u' ';
    if (arg.find(u' ') != std::u16string::npos || arg.empty()) {
      line += u'"' + arg + u'"';
    } else {
      line += arg;
    }
  }
  // Windows that cannot be shown as asked, or settings that cannot be followed: the program does not start (the
  // reasons have been said).
  const bool presentable = standin::PresentationUsable();
  const bool snapshotSettings = standin::SnapshotSettingsUsable();
  if (!presentable || !snapshotSettings) return 1;
  int result = wWinMain(::GetModuleHandleW(nullptr), nullptr, &line[0], SW_SHOWDEFAULT);
  // A run whose pictures or texts could not all be written did not do what was asked of it.
  if (result == 0 && standin::SnapshotFailures() > 0) result = 1;
  return result;
}
