// The X11 display behind the real windows, shared by the files that serve it: the windows shown on it
// (user_present.cpp), the pixels of its visual (user_present_pixels.cpp), the keyboard and the input method
// (user_present_keys.cpp) and the CLIPBOARD selection (user_present_clipboard.cpp).
#ifndef TV_PLATFORM_WIN32_USER_PRESENT_H
#define TV_PLATFORM_WIN32_USER_PRESENT_H

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "user_internal.h"

namespace tvuser {

// A top-level window shown on the display.
struct Shown {
  ::Window xwindow = 0;
  XIC input = nullptr;  // the window's context of the input method, when one is open
  XImage* image = nullptr;
  std::vector<char> converted;  // the image's pixels in the visual's format, when they are not the surface's own
  bool mapped = false;
};

// How the surfaces' pixels (0x00RRGGBB) become pixels of the display's visual and back: a true-colour visual of
// any depth through its channel masks, or an 8-bit colour map holding a cube of colours (6, 5 or 4 levels a
// channel, as many as the map has room for beside what other programs took) and a ramp of 31 greys, each surface
// colour shown as the nearest of them.
constexpr int kMostCubeLevels = 6;
constexpr int kFewestCubeLevels = 4;
constexpr int kGreyLevels = 31;

struct PixelFormat {
  bool palette = false;
  bool surfaceLayout = false;  // 32 bits a pixel, 0xFF0000 0xFF00 0xFF: the surface's pixels go out as they are
  unsigned long channel[3][256] = {};  // true colour: the pixel bits of each red, green and blue value
  unsigned long mask[3] = {};
  int shift[3] = {};
  int cubeLevels = 0;
  unsigned long cube[kMostCubeLevels * kMostCubeLevels * kMostCubeLevels] = {};
  unsigned long grey[kGreyLevels] = {};
};

struct Display11 {
  ::Display* display = nullptr;
  bool tried = false;
  bool refused = false;  // opened, but its visual cannot be served (said on standard error)
  PixelFormat format;
  Atom deleteWindow = 0;
  // The CLIPBOARD selection: an unmapped window of ours holds it and receives what other programs send.
  ::Window clipboardWindow = 0;
  bool ownsClipboard = false;
  Atom clipboard = 0, utf8 = 0, targets = 0, incr = 0, transfer = 0;
  // The names of what the window manager is told of each window, and asked for.
  enum WmName {
    kNetWmName,
    kNetWmPid,
    kWindowType,
    kTypeDialog,
    kTypeNormal,
    kWindowState,
    kStateModal,
    kActiveWindow,
    kMotifHints,
    kSupportingWmCheck,
    kUserTime,
    kCloseWindow,
    kProtocols,
    kWmNames
  };
  Atom wm[kWmNames] = {};
  // The letter key of each key code's place on the keyboard, read from the keyboard's names of its keys at first
  // need and again once the keyboard changed.
  std::array<UINT, 256> letterOfKeycode{};
  bool lettersKnown = false;
  // The time of the last press of a key or a button, which a request to activate a window names and each window
  // carries for the manager (_NET_WM_USER_TIME).
  Time userTime = CurrentTime;
  // The X input method that turns key presses into text (dead keys and compose sequences included), opened with
  // the first window; none when it cannot be opened or is not to be used.
  XIM inputMethod = nullptr;
  bool inputMethodTried = false;
  bool useInputMethod = true;
  std::unordered_map<::Window, HWND> byX;
  // The X windows of ours that other programs destroyed. The requests that named one before its end was translated
  // are refused; those refusals are nobody's fault and are not said. A refusal of a request that named a window
  // still known waits in `heldRefusals` until the events read before it are translated: when they tell that
  // another program destroyed the window, it is dropped, else said.
  std::unordered_set<::Window> destroyedByOthers;
  struct HeldRefusal {
    ::Window window;
    std::string text;
  };
  std::vector<HeldRefusal> heldRefusals;
  // Requests whose refusal is an answer rather than a fault (reading back a window that is not shown): from this
  // request number on, while it is not 0, a refusal is not said, only marked.
  unsigned long quietFrom = 0;
  bool quietRefused = false;
  // The program's own X windows destroyed whose end the display has not told yet: the keys it sent them before
  // are keys typed ahead, the program's still.
  std::unordered_set<::Window> destroyedOwn;
  // The request from which on the display's changes of the keyboard's focus follow the program's last own change.
  unsigned long focusAskedAt = 0;
  // An unseen window of the program (off the screen, unmanaged) that holds the keyboard between its windows: from
  // when the window that had the keys goes (the dialog that ends, the message box over a dialog), until the next
  // one takes them (or a second has gone with no active window shown), so that the keys typed meanwhile are the
  // program's, in turn, also where a window manager gives the next one the keyboard only some time after.
  Shown keeper;
  bool keeperHolds = false;
  std::chrono::steady_clock::time_point keeperSince;
  std::unordered_map<HCURSOR, Cursor> cursors;
  HCURSOR shownCursor = nullptr;
};

// What is kept of the display.
Display11& D();

// Runs requests whose refusal is an answer rather than a fault, without saying a refusal; true when none was
// refused. The display has answered them all when it returns.
template <typename Requests>
bool Quietly(::Display* dpy, Requests requests) {
  Display11& d = D();
  d.quietFrom = NextRequest(dpy);
  d.quietRefused = false;
  requests();
  XSync(dpy, False);
  d.quietFrom = 0;
  return !d.quietRefused;
}

// The display, opened by the first call; null when there is none, or when its visual cannot be served (which is
// said on standard error once).
::Display* Open();

inline Shown* ShownOf(Window* top) { return static_cast<Shown*>(top->presenter); }
inline const Shown* ShownOf(const Window* top) { return static_cast<const Shown*>(top->presenter); }

// Fills the format for the display's default visual; false (with the reason) when its pixels cannot be served.
bool ServeVisual(::Display* dpy, PixelFormat* f, std::string* why);

// A surface pixel as a pixel of the display's visual.
unsigned long ToVisual(const PixelFormat& f, uint32_t rgb);

// The colours of a read-back image's pixels: the masks' channels widened to 8 bits, or the colour map's entries.
class FromVisual {
 public:
  FromVisual(::Display* dpy, const PixelFormat& f);
  uint32_t operator()(unsigned long pixel) const;

 private:
  const PixelFormat& f_;
  uint32_t map_[256] = {};
};

// A context of the input method for a window, in a style that draws nothing of its own (the method's own window,
// if any, shows what is being composed); null without an input method or such a style.
XIC InputContext(::Display* dpy, ::Window window);

// A key press or release that the display sent to a top-level window, as the message queue takes it: its virtual
// key, the key's place as the scan code, and for a press the characters it types. Delete types none, as on Windows;
// with Ctrl a key types its control character or nothing.
void QueueKeyEvent(::Display* dpy, const XKeyEvent& ev, Shown* shown, HWND top);

// Gives another program the clipboard's text it asks for: as UTF-8 or Latin-1 text, or the list of the forms
// offered; anything else is refused.
void AnswerSelectionRequest(const XSelectionRequestEvent& rq);

// Whether a window manager runs on the screen: the root window's _NET_SUPPORTING_WM_CHECK names a window that names
// itself the same way. The root's property outlives a manager that ended, naming a window gone or another's.
bool ManagerRuns(::Display* dpy);

// Gives a mapped window the keyboard where no window manager runs to decide which window has it; else the keys
// would go to whatever window the pointer is over. A window that does not show yet gets it once it is mapped.
void GiveKeyboard(::Display* dpy, const Shown* shown);

// Asks the window manager to make a window the active one, as for a click of the user's.
void AskToActivate(::Display* dpy, const Shown* shown);

// Where one of the program's windows has the keyboard, passes it to another of them that shows: a manager that
// holds back a program's request to activate a window (the user did nothing in it lately) would leave the keys with
// the window that had them, which may be a dialog disabled under its box.
void PassKeyboardAmongOwn(::Display* dpy, const Shown* shown);

// Before a window of the program that has the keyboard goes from the screen, the keeper takes the keys.
void KeepKeyboardFrom(::Display* dpy, const Window* top);

// A window of the program became the active one, or the active one was mapped: the keyboard the keeper or another
// window of the program holds passes to it (a manager is asked to give the keeper's, too); past a second with no
// active window of the program shown, the keeper lets go of the keyboard.
void HandOverKeyboard(::Display* dpy, const Window* top);
void LetGoOfKeptKeyboard(::Display* dpy);

// An event of the keeper's window: its keys are the program's; false for the event of another window.
bool TranslateForKeeper(const XEvent& ev);

// Asks for the pointer's comings and goings over the bare desktop, which tell when it goes into another program's
// window.
void WatchDesktop(::Display* dpy);

// The pointer came into or left a window of the program (top), or left the bare desktop for a window (top null):
// where no window manager runs, the program gives the keyboard back once the pointer goes into another program's
// window, and takes it again when the pointer comes into one of its own.
void FollowCrossing(const XCrossingEvent& ev, Window* top);

// The keyboard's focus came to a window of the program or left it: the window becomes the active one (a disabled
// one brings forward the dialog that disabled it), or with the keys gone to another program, none is; in turn with
// the keys typed.
void FollowFocusChange(const XFocusChangeEvent& ev, Window* top);

// An event of the display as what it means to the windows: input in the message queue, a window to show again, a
// request of the window manager or of another program.
void Translate(const XEvent& ev);

}  // namespace tvuser

#endif  // TV_PLATFORM_WIN32_USER_PRESENT_H
