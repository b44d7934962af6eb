// Hooks of the window-system stand-in for tests and for a person looking at a window: how windows are shown,
// a driver that runs the message queue until idle, clicks, types and advances timers, and pictures of windows.
#ifndef TV_STANDIN_USER_H
#define TV_STANDIN_USER_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// How top-level windows are shown. Offscreen keeps each window's pixels in memory only; X11 also shows each
// visible top-level window as a real window on the display and turns its events into window messages. The
// default is X11 when the environment names a display (DISPLAY) and TV_PRESENTATION is not "offscreen";
// otherwise offscreen. A change applies to windows shown afterwards; asking for X11 without a display that opens
// keeps offscreen and answers false. What the environment asks for that cannot be had is said on standard error
// (standin/session.h).
enum class Presentation { kOffscreen, kX11 };
bool SetPresentation(Presentation presentation);
Presentation GetPresentation();

// The pixels of a window as a person sees them: the window rectangle cut from its top-level window's surface
// (at most 4096 pixels a side, as a surface is, whatever size the window was given), rows top-down, each pixel
// 0x00RRGGBB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Paints what is pending and returns the window's picture; false for a window that does not exist.
bool TakePicture(HWND hwnd, Picture* out);
// Writes a picture as an 8-bit RGB PNG file; false when the file cannot be written.
bool WritePng(const Picture& picture, const std::string& path);
// Reads a PNG file (any colour type) into a picture; false when it cannot be read.
bool ReadPng(const std::string& path, Picture* out);

// X11 only: reads back what the display shows of a window (XGetImage), and sends a click of the left button at a
// point of its client area through the display, as the X server delivers a person's click. What of the window
// lies off the display's screen, which no display shows, comes from the window's own pixels.
bool ReadBackDisplayed(HWND hwnd, Picture* out);
bool SendDisplayClick(HWND hwnd, POINT clientPoint);

// Dispatches posted and input messages, then paints and due timers, until none is left; returns how many
// messages were dispatched. WM_QUIT stays in the queue for the loop that owns it.
int RunUntilIdle();

// Input, as a person gives it: a click of the left button at a point of the window's client area (moving the
// pointer there first), the button's press and release apart, and typed text, one key press per character, to
// the window with the focus. Each runs the queue until idle afterwards, except inside the idle handler below,
// where the input waits in the queue for the loop that is waiting. Two presses within 500 ms of the timers' clock
// (offscreen it stands still between calls) are a double click for classes with CS_DBLCLKS; AdvanceTimers between
// two clicks keeps them apart.
void MoveMouse(HWND hwnd, POINT clientPoint);
void Click(HWND hwnd, POINT clientPoint);
void MouseDown(HWND hwnd, POINT clientPoint);
void MouseUp(HWND hwnd, POINT clientPoint);
void PressKey(UINT virtualKey);
// A key pressed and held, and let go: for keys held while others are pressed (VK_SHIFT, VK_CONTROL).
void KeyDown(UINT virtualKey);
void KeyUp(UINT virtualKey);
void Type(const char16_t* text);

// Moves the timers' clock forward; every timer that falls due on the way fires in time order, each run until
// idle before the next.
void AdvanceTimers(DWORD milliseconds);

// Called when a blocking wait for a message (GetMessageW, WaitMessage) finds nothing to do, so that a test can
// act inside a modal loop (click, type, post a message). The handler runs once per empty wait. When no handler
// is set and nothing can ever arrive (no timer, no real display), the wait posts WM_QUIT instead of blocking
// for ever.
typedef void (*IdleHandler)(void* context);
void SetIdleHandler(IdleHandler handler, void* context);

// The cursor last given to SetCursor, as shown over the window under the pointer.
HCURSOR CurrentCursor();

// How many beeps MessageBeep gave so far (on a display each rings its bell).
unsigned BeepCount();

// Snapshots of a program's windows, so that a person on a machine without a display, or a test that starts a
// program as a user would, sees what it shows. When a blocking wait for a message (GetMessageW, WaitMessage)
// finds nothing to do, each visible top-level window that has not been taken yet is taken: its picture goes to
// <folder>/window-NN.png (read back from the display with XGetImage under X11, from its pixels offscreen) and
// the texts of its windows to <folder>/window-NN.txt, NN counting 01, 02, ... in the order the windows were
// taken. Each line of the text file is one window, children indented by two spaces below their parent:
//   <class> <control id> "<text>" <left> <top> <width> <height>
// with the text in UTF-8 (\\, \", \n, \r and \t escaped) and the window rectangle in screen pixels. With
// closeAfterPaint, each window taken is then sent WM_CLOSE (a folder is not needed for that).
//
// Each file is written whole under a temporary name and renamed into place; one that cannot be written is said on
// standard error with the reason and counted (standin::SnapshotFailures in standin/session.h), and nothing of it
// is left. The settings come from the environment on first use: TV_SNAPSHOT_DIR names the folder (made when missing),
// TV_CLOSE_AFTER_PAINT=1 (or yes, true, on) closes, 0, no, false, off or nothing does not, and any other value is
// refused (standin::SnapshotSettingsUsable in standin/session.h). SetSnapshotSettings replaces them (tests); the
// windows already taken stay taken.
struct SnapshotSettings {
  std::string folder;  // empty: no pictures
  bool closeAfterPaint = false;
};
void SetSnapshotSettings(const SnapshotSettings& settings);
SnapshotSettings GetSnapshotSettings();

}  // namespace standin

#endif  // TV_STANDIN_USER_H
