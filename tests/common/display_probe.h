// The X display as the tests see it from outside the window stand-in, through a connection of their own: its
// screen, how closely pictures read back from it may match a window's own pixels, another program that holds or
// asks for the clipboard, and a request the display refuses.
#ifndef TESTS_COMMON_DISPLAY_PROBE_H
#define TESTS_COMMON_DISPLAY_PROBE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standin/user.h"

namespace tvtest {

struct DisplayFacts {
  bool open = false;
  int width = 0;
  int height = 0;
  int depth = 0;
  int dotsPerInch = 0;  // across, from the screen's size in millimetres; 0 when it has none
};
DisplayFacts ProbeDisplay();

// How far a channel of a picture read back from a display of this depth may lie from the window's own pixels: not
// at all with 24 bits or more, by the rounding of 5 or 6 bits a channel at 15 or 16, by the spacing of the colours
// the stand-in puts in an 8-bit colour map below that (a cube of at least 5 levels a channel, or a grey that is
// nearer).
int ReadBackTolerance(int depth);

// Whether two pictures have the same size and every channel within the tolerance; why not, when they differ.
bool PicturesMatch(const standin::Picture& a, const standin::Picture& b, int tolerance, std::string* why);

// How many different colours a picture holds (a flat picture holds one).
int DistinctColours(const standin::Picture& picture);

// Makes the display refuse a request of this process (mapping a window that does not exist) and waits for the
// refusal, as a program that sends a stale window gets one.
void MakeDisplayRefuseARequest();

// Another program of the display, for the clipboard: Offer holds the CLIPBOARD selection with a text and gives it
// to whoever asks until the peer is destroyed (answered on a thread of its own), whole or, with partBytes, in parts
// of that many bytes as holders send large texts (an INCR announcement, then a part each time the asker deletes the
// last, then an empty one); PartsFinished counts the texts sent in parts up to their empty end. An offering may
// instead be of Latin-1 text only (STRING), in parts without end: the text's parts again and again (with a pause
// before each), for 15 seconds before the empty end, or in parts that stop halfway, as a program that hangs or
// ends meanwhile sends them; and its answers may come late. Ask asks the selection's holder for its text as UTF-8,
// while `serve` runs now and then so that a holder in this thread can answer.
class ClipboardPeer {
 public:
  struct Offering {
    std::string text;
    size_t partBytes = 0;     // 0: the text whole
    bool latin1Only = false;  // offered as STRING alone, its bytes as they are
    bool endless = false;     // with partBytes: parts again and again
    int pauseMs = 0;          // before each part
    int answerDelayMs = 0;    // before answering a request, as a busy program answers late
    size_t stopAfterBytes = 0;  // with partBytes: no part more once this many bytes went (0: to the end)
  };
  ClipboardPeer();
  ~ClipboardPeer();
  ClipboardPeer(const ClipboardPeer&) = delete;
  ClipboardPeer& operator=(const ClipboardPeer&) = delete;
  bool Offer(const Offering& offering);
  bool Offer(const std::string& utf8, size_t partBytes = 0) {
    Offering offering;
    offering.text = utf8;
    offering.partBytes = partBytes;
    return Offer(offering);
  }
  int PartsFinished() const;
  bool Ask(std::string* utf8, void (*serve)());

 private:
  struct Impl;
  Impl* impl_;
};

// A person at the display's keyboard, through the XTest extension: key presses and releases as the server delivers
// them to the window with the keyboard's focus. A keysym that no key of the keyboard types at its first or second
// level is given to a key that had nothing (the keyboard map's other keys stay as they were); the destructor gives
// those keys back nothing and lets go of Caps Lock and Num Lock when they were left on. It also finds the
// top-level windows shown, puts the focus on one, and counts the times the display's bell rang.
class KeyboardPeer {
 public:
  KeyboardPeer();
  ~KeyboardPeer();
  KeyboardPeer(const KeyboardPeer&) = delete;
  KeyboardPeer& operator=(const KeyboardPeer&) = delete;
  // The display opened and has XTest.
  bool Usable() const;

  struct Key {
    unsigned code = 0;
    bool shifted = false;  // the keysym is at the key's second level
  };
  Key KeyFor(unsigned long keysym);
  void Press(unsigned code);
  void Release(unsigned code);
  // Presses and releases the key of each keysym in turn, with Shift around those at the second level.
  void Type(const std::vector<unsigned long>& keysyms);
  // The same for text of ASCII and Latin-1 characters, each its own keysym.
  void TypeLatin1(const std::string& text);
  // Presses and releases the keysym's key with the modifier keys' keysyms held.
  void Chord(const std::vector<unsigned long>& held, unsigned long keysym);
  // Presses and releases a key given by its code with the modifier keys' keysyms held, whatever it types.
  void ChordOfCode(const std::vector<unsigned long>& held, unsigned code);
  void Sync();

  // The code of the key that the keyboard names so (its place: "AC01" is the first letter key of the home row); 0
  // when no key has that name.
  unsigned CodeOfKeyName(const std::string& name);
  // Gives the keyboard this layout alone (an XKB layout and variant, as setxkbmap takes them); false when it cannot.
  bool UseLayout(const std::string& layout, const std::string& variant = "");

  // A viewable top-level window: the one named `name`, or with an empty name any but `other`; 0 when none appears
  // while `serve` runs (up to 200 turns of 50 ms).
  unsigned long WaitForWindow(const std::string& name, unsigned long other, void (*serve)());
  bool Focus(unsigned long window);
  // Whether a window still exists and is viewable.
  bool Shown(unsigned long window);
  int Bells();

 private:
  struct Impl;
  Impl* impl_;
};

// A window manager of the display for as long as the peer lives, as every desktop has one: openbox, started with a
// configuration folder of its own (so that no person's settings change what it does) and ended with the peer,
// through its process id.
class WindowManagerPeer {
 public:
  // Starts the manager (the program file given) and waits (up to ten seconds) until it manages the screen.
  explicit WindowManagerPeer(const std::string& program);
  ~WindowManagerPeer();
  WindowManagerPeer(const WindowManagerPeer&) = delete;
  WindowManagerPeer& operator=(const WindowManagerPeer&) = delete;
  // The manager was started and manages the screen; why not, when it does not.
  bool Running(std::string* why) const;

 private:
  struct Impl;
  Impl* impl_;
};

// A window manager that only says it runs (the root window names its check window) and holds back every request of
// a program's, as managers hold back a request to activate a window the user did nothing in lately; for as long as
// the peer lives.
class ManagerThatHoldsBack {
 public:
  ManagerThatHoldsBack();
  ~ManagerThatHoldsBack();
  ManagerThatHoldsBack(const ManagerThatHoldsBack&) = delete;
  ManagerThatHoldsBack& operator=(const ManagerThatHoldsBack&) = delete;
  bool Runs() const;

 private:
  struct Impl;
  Impl* impl_;
};

// A window manager's frame that shows late, as a busy manager shows one: it takes a window of the display into a
// frame of its own that is not shown yet, so that the window is mapped but not on the screen, and shows the frame
// after a delay, from a thread of its own. The destructor gives the window back to the root window, where it was.
class LateFrame {
 public:
  LateFrame(unsigned long window, int delayMs);
  ~LateFrame();
  LateFrame(const LateFrame&) = delete;
  LateFrame& operator=(const LateFrame&) = delete;
  // The window is in the frame, which does not show yet.
  bool Framed() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The display's windows as the desktop's other programs see them, through a connection of its own: the top-level
// windows and the client windows a manager manages, in their stacking order, and their properties; and the pointer,
// which it clicks with.
class DesktopView {
 public:
  DesktopView();
  ~DesktopView();
  DesktopView(const DesktopView&) = delete;
  DesktopView& operator=(const DesktopView&) = delete;
  bool Open() const;

  // The windows that are children of the root window, from the bottom to the top (a window manager's frames, or
  // the programs' own windows where none runs).
  std::vector<unsigned long> RootStacking();
  // The managed client windows, from the bottom to the top (_NET_CLIENT_LIST_STACKING).
  std::vector<unsigned long> Stacking();
  // A client window that shows (mapped and managed) and is none of `known`; 0 when none comes while `serve` runs
  // (up to 200 turns of 50 ms).
  unsigned long WaitForClient(const std::vector<unsigned long>& known, void (*serve)());
  // Whether a client window is still managed.
  bool Manages(unsigned long window);
  // Whether a window is stacked above another: among the managed client windows, or among the root's children.
  bool StackedAbove(unsigned long upper, unsigned long lower, bool managed);
  // The windows of a process (_NET_WM_PID) that show (mapped and viewable), wherever they are in the tree: children
  // of the root window, or client windows in a manager's frames.
  std::vector<unsigned long> WindowsOf(long pid);
  // Destroys a window from this connection, as a program that kills windows does.
  void Destroy(unsigned long window);
  // Whether the manager makes a window the active one (_NET_ACTIVE_WINDOW), which has the keyboard, while `serve`
  // runs (up to 200 turns of 50 ms).
  bool WaitUntilActive(unsigned long window, void (*serve)());

  // A window's property as text: UTF-8 (_NET_WM_NAME), or the older text of WM_NAME converted to UTF-8.
  std::string Utf8Property(unsigned long window, const std::string& property);
  std::string WmName(unsigned long window);
  // The names of the atoms a property holds (_NET_WM_WINDOW_TYPE, _NET_WM_STATE).
  std::vector<std::string> AtomNames(unsigned long window, const std::string& property);
  // A property of one number (_NET_WM_PID); -1 when it is missing.
  long Cardinal(unsigned long window, const std::string& property);
  unsigned long TransientFor(unsigned long window);
  // WM_CLASS: its name and its class.
  std::vector<std::string> Class(unsigned long window);
  // The smallest and the largest size WM_NORMAL_HINTS ask for; false when they ask for none.
  bool SizeLimits(unsigned long window, int* minWidth, int* minHeight, int* maxWidth, int* maxHeight);
  // Where a window is on the screen, and its size.
  bool Geometry(unsigned long window, int* x, int* y, int* width, int* height);

  // Moves the pointer to a point of the screen and clicks its left button there.
  void Click(int x, int y);
  // Moves the pointer to a point of the screen, without a click.
  void MovePointer(int x, int y);
  // Whether the display gives a window the keyboard's focus while `serve` runs (up to 200 turns of 50 ms).
  bool WaitUntilFocused(unsigned long window, void (*serve)());
  // Raises a window above its siblings, as a program that stacks windows does.
  void Raise(unsigned long window);
  // Sets the desktop's resources (the root window's RESOURCE_MANAGER, as xrdb does); an empty text removes them.
  void SetResources(const std::string& text);
  // Where the display sends the keys now: the window with the keyboard's focus, kFocusFollowsPointer where the
  // keys go to the window the pointer is over (PointerRoot), 0 where they go nowhere.
  static constexpr unsigned long kFocusFollowsPointer = 1;
  unsigned long FocusWindow();
  // Whether the pointer lies over a window's area of the screen.
  bool PointerOver(unsigned long window);
  // The colour (0xRRGGBB) a window shows at a point of its own; 0xFF000000 when it cannot be read.
  uint32_t Colour(unsigned long window, int x, int y);
  // Asks for a window to be closed as other programs do: with _NET_CLOSE_WINDOW sent to the window manager, as a
  // taskbar or a pager asks; or with the manager's own request (WM_DELETE_WINDOW of WM_PROTOCOLS) sent to the
  // window, as the manager asks when its close button is clicked.
  void AskToClose(unsigned long window, bool throughManager);

 private:
  struct Impl;
  Impl* impl_;
};

// A plain X client of the display beside the program, as a terminal or an editor is: a window of its own
// connection at a place of the screen (a window manager is asked to keep it there), which takes the keyboard only
// as the display or a manager gives it, and records the text typed into it. Its events are read on a thread of its
// own until the peer is destroyed.
class BareClient {
 public:
  // Maps the window and waits (up to ten seconds) until it shows.
  BareClient(int x, int y, int width, int height);
  ~BareClient();
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;
  // The window shows.
  bool Shown() const;
  unsigned long Window() const;
  // The text typed into the window so far.
  std::string Typed() const;
  // Takes the keyboard's focus itself, as a program that wants the keys does.
  void TakeFocus();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tvtest

#endif  // TESTS_COMMON_DISPLAY_PROBE_H
