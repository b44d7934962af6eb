// Hooks of the dialog manager for tests: a procedure that sees each message box once it is made and visible
// and may answer it.
#ifndef TV_STANDIN_DIALOG_H
#define TV_STANDIN_DIALOG_H

#include <windows.h>

#include <string>

namespace standin {

// What a program asked MessageBoxW or MessageBoxIndirectW for, and the box that shows it.
struct MessageBoxCall {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;   // as shown (the default caption when the program gave none)
  UINT style = 0;           // the type flags as given
  HINSTANCE instance = nullptr;
  const char16_t* icon = nullptr;  // MessageBoxIndirectW's lpszIcon
  DWORD_PTR contextHelpId = 0;
  DWORD languageId = 0;
  HWND box = nullptr;       // the message box window, shown and painted
  HWND textWindow = nullptr;  // the static control that shows the text
};

// Called for every message box after it has been made, shown and painted. An answer of a button identifier
// ends the box with that answer; 0 lets the box run its modal loop (where the input driver of standin/user.h can
// click its buttons). Null removes the hook.
typedef int (*MessageBoxHook)(const MessageBoxCall& call, void* context);
void SetMessageBoxHook(MessageBoxHook hook, void* context);

}  // namespace standin

#endif  // TV_STANDIN_DIALOG_H
