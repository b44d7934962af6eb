// Internal state of the window-system stand-in: window classes, the window tree, the message queue, timers,
// focus, capture and the surfaces that top-level windows paint into. Shared by the user_*.cpp files only.
#ifndef TV_PLATFORM_WIN32_USER_INTERNAL_H
#define TV_PLATFORM_WIN32_USER_INTERNAL_H

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/user.h"

namespace tvuser {

// Non-client sizes come from the system metrics (SM_CXBORDER, SM_CXDLGFRAME, SM_CXFRAME, SM_CXEDGE,
// SM_CYCAPTION), each held to 0..256 pixels.
int FrameMetric(int index);
// A length of what the frame draws (the close box's place, the caption's text), given in pixels at 96 pixels per
// inch, at the screen's resolution across or down.
int FrameScaleX(int at96);
int FrameScaleY(int at96);
constexpr int kMaxSurfaceSide = 4096;

// The 32-bit pixels that a top-level window and all its descendants paint into; 0x00RRGGBB, rows top-down.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool dirty = false;  // painted since last shown on the display
  // Device contexts still open on the pixels; when the window is resized meanwhile, the old pixels are kept
  // until the last of them is released, so that a context held across the resize never draws into freed memory.
  int openDCs = 0;
  std::vector<std::vector<uint32_t>> retired;
};

struct WindowClass {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
  bool system = false;
};

struct Window {
  HWND hwnd = nullptr;
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order: first is the top, new children go to the bottom
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  // Window rectangle in the parent's client coordinates as the parent's layout reads them (screen
  // coordinates for a top-level window).
  int x = 0, y = 0, cx = 0, cy = 0;
  std::u16string text;
  // Pending paint: a bounding rectangle in client pixels (left to right, whatever the layout).
  bool updatePending = false;
  RECT update{0, 0, 0, 0};
  bool erasePending = false;
  bool framePending = false;
  bool inPaint = false;
  bool destroyed = false;
  std::unique_ptr<Surface> surface;  // top-level windows only
  void* presenter = nullptr;         // the real window that shows this top-level window, if any
  // State of the built-in control classes.
  HFONT font = nullptr;
  bool pressed = false;
  bool tracking = false;
  size_t caret = 0;   // edit field: the caret's position in the text, the selection's moving end
  size_t anchor = 0;  // edit field: the selection's other end
  int scroll = 0;     // edit field: how far the text is scrolled, pixels
  // Edit field: what undoing the last change does: the units inserted at undoAt are taken out and undoDeleted is
  // put back in their place. Typing on at the end of what was typed, and deleting on next to what was deleted,
  // add to the same change while undoGoesOn.
  size_t undoAt = 0;
  size_t undoInserted = 0;
  std::u16string undoDeleted;
  bool undoGoesOn = false;
  char16_t pendingHigh = 0;  // edit field: the first unit of a pair typed, waiting for the second
};

struct PostedMessage {
  MSG msg;
};

// Raw input waiting to become mouse or keyboard messages when it is taken from the queue.
struct InputEvent {
  // WM_MOUSEMOVE, WM_LBUTTONDOWN, ..., WM_KEYDOWN, WM_KEYUP; or WM_SETFOCUS and WM_KILLFOCUS: the display's keyboard
  // came to the top-level window in `key` or left it, which becomes no message but its activation or deactivation.
  UINT message;
  POINT screen;  // mouse events
  WPARAM key;    // keyboard events: virtual key
  LPARAM keyData;
  // Mouse events: where the pointer is on the display's own screen (the same as screen offscreen). A window that
  // moves under the pointer does not change it, which a window dragged by its caption follows.
  POINT root{0, 0};
  // Key presses: the characters the key types (its WM_CHAR messages), when the keyboard said them; without them
  // TranslateMessage makes the character from the virtual key and the keys held.
  bool typesText = false;
  std::u16string text{};
  // Keyboard events of the display: the top-level window it sent the key to.
  HWND window = nullptr;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  uint64_t due;
  TIMERPROC proc;
};

struct State {
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<Window>> graveyard;  // destroyed, freed when no call is on the stack
  std::vector<HWND> topLevels;                     // z-order: first is the top
  std::vector<std::unique_ptr<WindowClass>> classes;
  uintptr_t nextHandle = 0x10000;
  ATOM nextAtom = 0xC000;
  int callDepth = 0;

  std::deque<MSG> posted;
  std::deque<InputEvent> input;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  uint64_t virtualClock = 0;  // offscreen: the only clock; X11: added to the real clock
  DWORD lastMessageTime = 0;
  MSG lastPress{};  // the last button press, for double clicks

  // A top-level window dragged by its caption: it follows the pointer from where the drag started until the left
  // button is let go.
  HWND moving = nullptr;
  POINT moveFrom{0, 0};
  POINT moveOrigin{0, 0};
  POINT lastRoot{0, 0};  // of the last mouse event taken
  // A close box pressed with the left button, and whether the pointer is over it (it shows pressed) now.
  HWND closing = nullptr;
  bool closeBoxDown = false;

  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  POINT cursorPos{0, 0};
  uint8_t keys[256] = {};
  // The key press last taken from the queue and the characters it types, for TranslateMessage.
  MSG keyTaken{};
  bool keyTypesText = false;
  std::u16string keyText;
  unsigned beeps = 0;  // MessageBeep calls

  standin::Presentation presentation = standin::Presentation::kOffscreen;
  // The stand-in's own screen size and resolution, kept while the screen is the display's.
  bool ownScreenKept = false;
  SIZE ownScreen{0, 0};
  SIZE ownDpi{0, 0};
  bool presentationChosen = false;
  bool presentationRefused = false;  // the environment asked for a presentation that cannot be had
  // The blinking caret of the edit field with the focus: shown from caretSince for a blink time, hidden for as long,
  // and so on; caretShown is the phase last painted.
  HWND caretWindow = nullptr;
  uint64_t caretSince = 0;
  bool caretShown = false;
  std::u16string clipboard;  // the text last copied in this program
  standin::IdleHandler idleHandler = nullptr;
  bool inIdleHandler = false;  // input given now waits in the queue for the loop that is waiting
  void* idleContext = nullptr;
};

State& S();
Window* Find(HWND hwnd);
// Find that sets ERROR_INVALID_WINDOW_HANDLE when the handle names no live window.
Window* FindOrFail(HWND hwnd);
Window* TopLevelOf(Window* w);
bool IsRtl(const Window* w);

// Picks offscreen or X11 on first use (environment: DISPLAY, TV_PRESENTATION).
void ChoosePresentation();
// The screen that the system metrics and the screen's device context answer follows the presentation: the
// display's size and resolution while windows are shown on it, the stand-in's own otherwise.
void FollowScreen();

// Frame insets of a window (left, top, right, bottom) from its styles.
RECT FrameInsets(const Window* w);
// The width of a window's frame alone, without the client edges inside it.
int FrameEdge(const Window* w);
// The close box of a caption with a window menu (WS_SYSMENU), in the window's own pixels as its frame is drawn
// (from its top-left corner, before a right-to-left layout mirrors them); false for a window without one.
bool CloseBoxOf(const Window* w, RECT* box);
// Whether a screen point lies on the window's close box.
bool InCloseBox(const Window* w, POINT screen);
// The window and client rectangles in screen coordinates.
RECT ScreenWindowRect(const Window* w);
RECT ScreenClientRect(const Window* w);
// Client coordinates (as the window's layout reads them) to screen coordinates and back.
POINT ClientToScreenPoint(const Window* w, POINT p);
POINT ScreenToClientPoint(const Window* w, POINT p);
int ClientWidth(const Window* w);
int ClientHeight(const Window* w);
bool IsVisibleTree(const Window* w);  // the window and all its ancestors are visible

// Paint bookkeeping.
void InvalidateClient(Window* w, const RECT* clientPixels, bool erase, bool children);
void InvalidateFrame(Window* w);
void InvalidateScreenArea(Window* below, const RECT& screen);  // what a moved or hidden window uncovered
void EnsureSurface(Window* top);
Window* NextWindowToPaint(HWND filter);
void SendPaintMessages(Window* w);  // WM_NCPAINT and the WM_PAINT dispatch of one window

// Destroyed windows are freed once no message call is running.
void CollectGarbage();

// Message plumbing shared by the queue and the input driver.
LRESULT CallProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
uint64_t Now();
Window* HitTest(POINT screen, LRESULT* hitCode);
// Starts dragging a top-level window by its caption, from the mouse event being handled.
void StartCaptionDrag(Window* top);
// Starts a press of the window's close box with the left button: it shows pressed while the pointer is over it,
// and letting the button go there closes the window (WM_SYSCOMMAND SC_CLOSE).
void StartCloseBoxPress(Window* w);
// The enabled window that shows and that a top-level window owns, directly or through windows it owns (the one a
// modal loop runs over it), the topmost of them; null for none.
Window* EnabledPopupOf(Window* owner);
// A click on a disabled top-level window: the enabled window it owns that shows (the one a modal loop runs) is
// activated and brought forward.
void BringEnabledPopupForward(Window* owner);
// The display's keyboard came to a top-level window (came), or left it for another program's window: the window
// becomes the active one, a disabled one bringing its enabled pop-up forward instead; or the program's active
// window, when it is that one, is active no more and no window has the focus.
void FollowDisplayFocus(HWND top, bool came);

// Built-in control classes: "Static", "Button", "Edit".
void RegisterSystemClasses();
LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// What the built-in controls share: their font, a repaint when text, state or focus change, and painting
// everything (background included) in WM_PAINT with the painter.
LRESULT ControlDefault(Window* w, UINT message, WPARAM wParam, LPARAM lParam, void (*painter)(Window*, HDC));
// The parent's answer to WM_CTLCOLOR* for a control: it sets the context's colours and gives the background brush.
HBRUSH AskParentColors(Window* w, UINT message, HDC dc);

// The edit field's caret: when the phase of the focused field's caret has changed since it was painted, the
// field is painted again; the milliseconds until the next change (-1 when no caret shows).
void CheckCaretBlink();
int MillisecondsToCaretBlink();

// The clipboard's text. In this program it is kept in the process; on a display it is also offered to other
// programs as the CLIPBOARD selection, and read from the program that holds that selection. False when there is no
// text, or (with *failed set) when the program that holds it did not give it whole: it did not answer in time, or
// stopped sending a text sent in parts before its end.
void SetClipboardText(const std::u16string& text);
bool GetClipboardText(std::u16string* text, bool* failed = nullptr);

// Device contexts over a window's pixels: the client area (or, with whole, the window rectangle) of the
// window inside its top-level window's surface, clipped to the given rectangle of client pixels (null: all)
// and to the ancestors' client areas, mirrored when the window's layout is right to left.
HDC OpenWindowDC(Window* w, bool whole, const RECT* clipClientPixels);
// A context of the whole screen (GetDC of no window), for its capabilities.
HDC OpenScreenDC();
// Closes a context from OpenWindowDC or OpenScreenDC; false when it is not one of them.
bool CloseOpenedDC(HDC dc);
// The default colours of WM_CTLCOLOR* messages: sets the context's colours and returns the brush.
LRESULT DefaultControlColors(UINT message, HDC dc);

// What the default window procedure and the built-in classes draw.
void PaintFrame(Window* w);
bool EraseBackground(Window* w, HDC dc);
void PaintStatic(Window* w, HDC dc);
void PaintButton(Window* w, HDC dc);
void PaintEdit(Window* w, HDC dc);

// The real display.
bool PresenterAvailable();
// The display could be opened but its visual cannot be served (said on standard error when it was opened).
bool PresenterRefused();
// The size of the display's screen and its pixels per inch (no finer than leaves the screen 640 x 360 pixels at 96
// per inch); false without a display.
bool PresenterScreen(int* width, int* height, int* dpiX, int* dpiY);
void PresenterCreate(Window* top);
void PresenterDestroy(Window* top);
void PresenterShow(Window* top, bool show);
void PresenterMove(Window* top);
// Tells the display a top-level window's new title.
void PresenterRetitle(Window* top);
// Raises a top-level window on the display and asks the window manager, when one runs, to make it the active one.
void PresenterBringForward(Window* top);
// Gives the keyboard to a top-level window that became the active one, where no window manager runs to give it.
void PresenterFocus(Window* top);
void PresenterFlush();                // shows every dirty surface
bool PresenterPump(int timeoutMs);    // waits for display events up to timeoutMs; true when some arrived
// The CLIPBOARD selection: taken for the text in State::clipboard, and read when another program holds it
// (false when it holds none or gives no text, *failed when it did not give its text whole; *ours when this program
// holds it).
bool PresenterTakeClipboard();
bool PresenterReadClipboard(std::u16string* text, bool* ours, bool* failed);
// Rings the display's bell.
void PresenterBell();
// Whether key presses are read through the X input method (when one opens) or through the keyboard map alone;
// for tests of both roads. Applies to windows shown afterwards.
void PresenterUseInputMethod(bool use);
// The character a keysym stands for (0 for none).
char32_t KeysymCharacter(unsigned long keysym);

// The snapshots of standin::SnapshotSettings, when the queue waits with nothing to do: takes each visible
// top-level window not taken yet; true when it posted WM_CLOSE to one.
bool TakeFirstPaintSnapshots();

}  // namespace tvuser

#endif  // TV_PLATFORM_WIN32_USER_INTERNAL_H
