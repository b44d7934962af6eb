// Shared pieces of the dialog manager: the registry of dialog windows and the modal loop that both modal
// dialogs and message boxes run.
#ifndef TV_PLATFORM_AFX_DIALOG_MANAGER_H
#define TV_PLATFORM_AFX_DIALOG_MANAGER_H

#include <windows.h>

namespace dialog_internal {

// A size in points as pixels of the screen (its logical pixels per inch), rounded to the nearest.
int PointsToPixels(int points);

// A length in pixels at 96 pixels per inch as pixels of the screen, across or down, rounded to the nearest.
int ScreenPixels(int pixelsAt96, bool across);

// Moves a pop-up dialog's top-left corner (x, y) so that the dialog, width x height, is on the screen: pulled in
// from the right and bottom edges, and where it is larger than the screen, its top-left corner stays on it, so
// that its caption and first controls can be reached.
void KeepOnScreen(int* x, int* y, int width, int height);

// The dialog class, registered on first use.
bool EnsureDialogClass();

// Makes a window of the dialog class a dialog: its procedure, its font (deleted with the dialog when owned),
// the dialog units of that font and its default button.
void RegisterDialog(HWND dialog, DLGPROC proc, HFONT font, bool ownFont);

// Runs a modal loop for the dialog: it is shown when the queue first goes idle, keyboard navigation goes through
// IsDialogMessageW, and the loop ends at EndDialog (answering its result) or when the dialog is destroyed (-1).
// WM_QUIT ends it with -1 and is posted again.
INT_PTR RunModalDialog(HWND dialog);

// The owner's top-level window, disabled for the time of a modal dialog when it was enabled; Restore enables
// it again and gives it back the activation.
struct OwnerDisabler {
  explicit OwnerDisabler(HWND owner);
  void Restore(HWND dialog);
  HWND owner = nullptr;
  bool disabled = false;
};

}  // namespace dialog_internal

#endif  // TV_PLATFORM_AFX_DIALOG_MANAGER_H
