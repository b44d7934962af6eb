/*
 * Test helpers that work on the X display directly. ProbeDisplay and the picture functions read
 * screen facts and compare read-back images. ClipboardPeer owns CLIPBOARD and answers requests
 * from its own thread, either whole or in INCR parts, or it asks the clipboard's owner for text.
 * KeyboardPeer fakes key presses through XTest and lends keysyms to empty keycodes.
 * WindowManagerPeer runs a real manager as a child process, while ManagerThatHoldsBack and
 * LateFrame stand in for a manager's behaviour, DesktopView queries and drives windows, and
 * BareClient is a plain window that collects what is typed into it. Each object opens its own
 * connection in its constructor and closes it in its destructor; a wait that takes a serve
 * callback calls it on every turn, so the caller's own event loop keeps running while the helper
 * polls.
 */
#include "common/display_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tvcrt/temp_folder.h"

namespace tvtest {

DisplayFacts ProbeDisplay() {
  DisplayFacts facts;
  Display* dpy = XOpenDisplay(nullptr);
  // When the display cannot be opened, facts keeps its defaults with open false.
  if (dpy == nullptr) return facts;
  const int screen = DefaultScreen(dpy);
  facts.open = true;
  facts.width = DisplayWidth(dpy, screen);
  facts.height = DisplayHeight(dpy, screen);
  facts.depth = DefaultDepth(dpy, screen);
  const int millimetres = DisplayWidthMM(dpy, screen);
  // Dots per inch from the width in pixels over the width in millimetres, rounded to the nearest:
  // 1920 pixels over 508 mm gives 1920 × 25.4 / 508 = 96. The step is skipped when the server
  // reports 0 mm, which avoids dividing by zero.
  if (millimetres > 0) facts.dotsPerInch = static_cast<int>(facts.width * 25.4 / millimetres + 0.5);
  XCloseDisplay(dpy);
  return facts;
}

// The difference allowed per channel when comparing pictures read back: none at a depth of 24 or
// more, 8 for depths 15 to 23, and 56 below that.
int ReadBackTolerance(int depth) {
  if (depth >= 24) return 0;
  if (depth >= 15) return 8;
  return 56;
}

// Pictures are compared channel by channel on the low 24 bits of each pixel; any bits above those
// are ignored. why must be non-null for a mismatch; it stays untouched when the pictures match.
bool PicturesMatch(const standin::Picture& a, const standin::Picture& b, int tolerance, std::string* why) {
  if (a.width != b.width || a.height != b.height) {
    *why = "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
    return false;
  }
  int bad = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      // A pixel counts once however many of its channels differ, because the break leaves the
      // channel loop at the first bad one.
      const int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) {
        if (bad == 0)
          *why = "pixel " + std::to_string(i % a.width) + "," + std::to_string(i / a.width) + ": " +
                 std::to_string(a.pixels[i]) + " against " + std::to_string(b.pixels[i]);
        ++bad;
        break;
      }
    }
  }
  if (bad > 0) *why += " (" + std::to_string(bad) + " pixels differ)";
  return bad == 0;
}

int DistinctColours(const standin::Picture& picture) {
  // Distinct colours are whole 32-bit values, so pixels that differ only above bit 24 still count
  // separately here, unlike in PicturesMatch.
  std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
  return static_cast<int>(colours.size());
}

void MakeDisplayRefuseARequest() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return;
  // The map request names a window id that this connection did not create.
  XMapWindow(dpy, static_cast<::Window>(0x7FFFFF0));
  // XSync waits for the server's answer before the connection closes, so the refusal arrives on
  // this connection rather than being lost.
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

struct ClipboardPeer::Impl {
  Display* dpy = nullptr;
  ::Window window = 0;
  // Interned once in the constructor. property is the atom on the peer's own window that Ask reads
  // an answer from.
  Atom clipboard = 0, utf8 = 0, incr = 0, property = 0;
  // Copied by Offer before the server thread starts, and only read after that.
  Offering offering;
  // A text being sent in parts: where the asker wants it, how much of it went, and since when.
  struct Sending {
    ::Window requestor;
    Atom property;
    size_t sent;
    std::chrono::steady_clock::time_point since;
  };
  // Touched only on the server thread, by Answer and SendNextPart, so it needs no lock.
  std::vector<Sending> sending;
  // Atomic because PartsFinished reads it from the test's thread while the server thread counts.
  std::atomic<int> partsFinished{0};
  std::thread server;
  std::atomic<bool> stop{false};

  void Answer(const XSelectionRequestEvent& rq);
  void SendNextPart(const XPropertyEvent& ev);
};

void ClipboardPeer::Impl::Answer(const XSelectionRequestEvent& rq) {
  // The delay runs on the server thread, so no other request or part is served while it lasts.
  if (offering.answerDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(offering.answerDelayMs));
  XEvent reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = rq.requestor;
  reply.xselection.selection = rq.selection;
  reply.xselection.target = rq.target;
  reply.xselection.time = rq.time;
  reply.xselection.property = None;
  const std::string& text = offering.text;
  // Only the one offered form is answered: UTF8_STRING, or STRING when latin1Only is set. Any
  // other target, TARGETS included, leaves property None, which is a refusal.
  const Atom form = offering.latin1Only ? XA_STRING : utf8;
  if (rq.target == form && offering.partBytes == 0) {
    XChangeProperty(dpy, rq.requestor, rq.property, form, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    reply.xselection.property = rq.property;
  } else if (rq.target == form) {
    // The announcement gives the text's size; the parts follow as the asker deletes each property value.
    XSelectInput(dpy, rq.requestor, PropertyChangeMask);
    long size = static_cast<long>(text.size());
    // The INCR announcement is a single 32-bit item; format 32 makes Xlib take it from a long.
    XChangeProperty(dpy, rq.requestor, rq.property, incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    // Each transfer starts with nothing sent, and its start time sets the 15-second limit of the
    // endless mode.
    sending.push_back(Sending{rq.requestor, rq.property, 0, std::chrono::steady_clock::now()});
    reply.xselection.property = rq.property;
  }
  // With an empty event mask, the notice goes to the client that created the requestor window.
  XSendEvent(dpy, rq.requestor, False, 0, &reply);
  XFlush(dpy);
}

void ClipboardPeer::Impl::SendNextPart(const XPropertyEvent& ev) {
  // Only deletions matter; the peer's own writes to the property come back as NewValue events and
  // are ignored here.
  if (ev.state != PropertyDelete) return;
  for (size_t i = 0; i < sending.size(); ++i) {
    Sending& s = sending[i];
    if (s.requestor != ev.window || s.property != ev.atom) continue;
    const std::string& text = offering.text;
    // Once stopAfterBytes have gone, later deletions get no answer, so the transfer stalls with
    // its entry still listed.
    if (offering.stopAfterBytes != 0 && s.sent >= offering.stopAfterBytes) return;
    if (offering.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(offering.pauseMs));
    // Without end: the text once more after its last part, until 15 seconds have gone.
    if (offering.endless && s.sent == text.size() &&
        std::chrono::steady_clock::now() - s.since < std::chrono::seconds(15))
      s.sent = 0;
    // The part is the lesser of partBytes and what remains. A 10-byte text with partBytes 4 goes
    // as 4, 4 and 2 bytes, then as a zero-length part that ends the INCR transfer, counts in
    // partsFinished and drops the entry.
    const size_t n = std::min(offering.partBytes, text.size() - s.sent);
    if (n == 0) ++partsFinished;
    XChangeProperty(dpy, s.requestor, s.property, offering.latin1Only ? XA_STRING : utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + s.sent), static_cast<int>(n));
    s.sent += n;
    if (n == 0) sending.erase(sending.begin() + static_cast<std::ptrdiff_t>(i));
    XFlush(dpy);
    // Only the first entry that matches the window and property is served per deletion.
    return;
  }
}

ClipboardPeer::ClipboardPeer() : impl_(new Impl) {
  impl_->dpy = XOpenDisplay(nullptr);
  if (impl_->dpy == nullptr) return;
  // A 1×1 window that owns the selection when offering and receives the converted text when
  // asking. If the display does not open, dpy stays null, so Offer and Ask return false.
  impl_->window = XCreateSimpleWindow(impl_->dpy, DefaultRootWindow(impl_->dpy), 0, 0, 1, 1, 0, 0, 0);
  impl_->clipboard = XInternAtom(impl_->dpy, "CLIPBOARD", False);
  impl_->utf8 = XInternAtom(impl_->dpy, "UTF8_STRING", False);
  impl_->incr = XInternAtom(impl_->dpy, "INCR", False);
  impl_->property = XInternAtom(impl_->dpy, "TV_TEST_PEER", False);
}

ClipboardPeer::~ClipboardPeer() {
  impl_->stop = true;
  // The thread must be joined before the display closes, because it reads events from dpy.
  if (impl_->server.joinable()) impl_->server.join();
  if (impl_->dpy != nullptr) XCloseDisplay(impl_->dpy);
  delete impl_;
}

bool ClipboardPeer::Offer(const Offering& offering) {
  Impl* p = impl_;
  // A peer offers at most once, and a second call fails. Because Ask refuses once the server
  // thread runs, a peer either offers or asks.
  if (p->dpy == nullptr || p->server.joinable()) return false;
  p->offering = offering;
  XSetSelectionOwner(p->dpy, p->clipboard, p->window, CurrentTime);
  // Ownership is read back, because setting the owner does not report whether it took effect.
  if (XGetSelectionOwner(p->dpy, p->clipboard) != p->window) return false;
  XSync(p->dpy, False);
  // The thread holds the raw Impl pointer, which stays valid until the destructor has joined it.
  p->server = std::thread([p] {
    while (!p->stop) {
      while (XPending(p->dpy) > 0) {
        XEvent ev;
        XNextEvent(p->dpy, &ev);
        if (ev.type == SelectionRequest) p->Answer(ev.xselectionrequest);
        if (ev.type == PropertyNotify) p->SendNextPart(ev.xproperty);
      }
      pollfd fd{ConnectionNumber(p->dpy), POLLIN, 0};
      // Waits up to 20 ms for more events instead of spinning, so stop is noticed within about
      // that long.
      poll(&fd, 1, 20);
    }
  });
  return true;
}

int ClipboardPeer::PartsFinished() const { return impl_->partsFinished; }

// Asks CLIPBOARD's owner for UTF8_STRING into the peer's own property. serve runs on each of up to
// 200 turns of at least 10 ms, so an owner in the caller's process can answer. It returns false on
// a refusal, a failed read or a timeout.
bool ClipboardPeer::Ask(std::string* utf8, void (*serve)()) {
  Impl* p = impl_;
  if (p->dpy == nullptr || p->server.joinable()) return false;
  XConvertSelection(p->dpy, p->clipboard, p->utf8, p->property, p->window, CurrentTime);
  XFlush(p->dpy);
  for (int i = 0; i < 200; ++i) {
    serve();
    XEvent ev;
    if (XCheckTypedWindowEvent(p->dpy, p->window, SelectionNotify, &ev)) {
      if (ev.xselection.property == None) return false;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // Reads at most 65536 32-bit units (256 KiB) and deletes the property after reading it.
      if (XGetWindowProperty(p->dpy, p->window, p->property, 0, 65536, True, AnyPropertyType, &type, &format,
                             &count, &after, &data) != Success)
        return false;
      if (data != nullptr) {
        utf8->assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
      // Only a UTF8_STRING answer counts; an INCR answer is not followed and gives false.
      return type == p->utf8;
    }
    pollfd fd{ConnectionNumber(p->dpy), POLLIN, 0};
    poll(&fd, 1, 10);
  }
  return false;
}

struct KeyboardPeer::Impl {
  Display* dpy = nullptr;
  // Whether XTest is present; Usable needs it, because every key event is faked through it.
  bool xtest = false;
  int xkbEvent = 0;  // the first event number of XKB, whose bell notices are counted
  int bells = 0;
  std::vector<KeyCode> given;  // keys that had nothing and were given a keysym
};

KeyboardPeer::KeyboardPeer() : impl_(new Impl) {
  Impl* p = impl_;
  p->dpy = XOpenDisplay(nullptr);
  if (p->dpy == nullptr) return;
  int event = 0, error = 0, major = 0, minor = 0;
  p->xtest = XTestQueryExtension(p->dpy, &event, &error, &major, &minor) == True;
  int opcode = 0;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  // The version fields are passed in as the compiled XKB version. Bell notices are selected only
  // when XKB is present, so Bells stays at 0 without it.
  if (XkbQueryExtension(p->dpy, &opcode, &p->xkbEvent, &error, &major, &minor))
    XkbSelectEvents(p->dpy, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  // Flushes the selection so that bells rung from now on are counted.
  XSync(p->dpy, False);
}

KeyboardPeer::~KeyboardPeer() {
  Impl* p = impl_;
  if (p->dpy != nullptr) {
    // Caps Lock and Num Lock off again, then the keys given a keysym back to nothing.
    XkbStateRec state;
    if (p->xtest && XkbGetState(p->dpy, XkbUseCoreKbd, &state) == Success) {
      const unsigned numLock = XkbKeysymToModifiers(p->dpy, XK_Num_Lock);
      // Tapping a lock key toggles it, so each one is tapped only when it is found locked. Num
      // Lock is skipped when no modifier is bound to it (numLock 0).
      if (state.locked_mods & LockMask) Chord({}, XK_Caps_Lock);
      if (numLock != 0 && (state.locked_mods & numLock)) Chord({}, XK_Num_Lock);
    }
    // This comes after the lock keys because Chord may lend a keycode to them, and that code must
    // be given back too.
    for (KeyCode code : p->given) {
      KeySym nothing = NoSymbol;
      XChangeKeyboardMapping(p->dpy, code, 1, &nothing, 1);
    }
    XSync(p->dpy, False);
    XCloseDisplay(p->dpy);
  }
  delete p;
}

bool KeyboardPeer::Usable() const { return impl_->dpy != nullptr && impl_->xtest; }

// Searches group 0, levels 0 and 1, from the lowest keycode up; the first match wins, and level 1
// means Shift must be held. Otherwise the highest keycode with no keysym at all receives this one
// as its only keysym and is recorded for the destructor. When no key is empty either, key is
// returned as it was constructed.
KeyboardPeer::Key KeyboardPeer::KeyFor(unsigned long keysym) {
  Impl* p = impl_;
  Key key;
  int low = 0, high = 0;
  XDisplayKeycodes(p->dpy, &low, &high);
  for (int code = low; code <= high; ++code) {
    for (int level = 0; level < 2; ++level) {
      if (XkbKeycodeToKeysym(p->dpy, static_cast<KeyCode>(code), 0, level) == keysym) {
        key.code = static_cast<unsigned>(code);
        key.shifted = level == 1;
        return key;
      }
    }
  }
  // A key without any keysym takes this one.
  for (int code = high; code >= low; --code) {
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(p->dpy, static_cast<KeyCode>(code), 1, &perCode);
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && syms[i] == NoSymbol;
    if (syms != nullptr) XFree(syms);
    if (!empty) continue;
    KeySym sym = keysym;
    XChangeKeyboardMapping(p->dpy, code, 1, &sym, 1);
    // The new mapping must reach the server before the key is pressed.
    XSync(p->dpy, False);
    p->given.push_back(static_cast<KeyCode>(code));
    key.code = static_cast<unsigned>(code);
    return key;
  }
  return key;
}

// With a delay of 0 the event takes effect at once, but it is only sent when Sync or another flush
// happens.
void KeyboardPeer::Press(unsigned code) { XTestFakeKeyEvent(impl_->dpy, code, True, 0); }

void KeyboardPeer::Release(unsigned code) { XTestFakeKeyEvent(impl_->dpy, code, False, 0); }

// Held keysyms are looked up first and pressed in order, the key is tapped, and then the held keys
// are released in reverse order. Sync waits until the server has taken every event.
void KeyboardPeer::Chord(const std::vector<unsigned long>& held, unsigned long keysym) {
  std::vector<unsigned> codes;
  for (unsigned long sym : held) codes.push_back(KeyFor(sym).code);
  for (unsigned code : codes) Press(code);
  const Key key = KeyFor(keysym);
  Press(key.code);
  Release(key.code);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) Release(*it);
  Sync();
}

// Like Chord, but the key is a raw keycode, for example from CodeOfKeyName, so it does not depend
// on the layout's keysyms.
void KeyboardPeer::ChordOfCode(const std::vector<unsigned long>& held, unsigned code) {
  std::vector<unsigned> codes;
  for (unsigned long sym : held) codes.push_back(KeyFor(sym).code);
  for (unsigned c : codes) Press(c);
  Press(code);
  Release(code);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) Release(*it);
  Sync();
}

// XKB key names fill up to XkbKeyNameLength characters without a terminating NUL, hence strnlen.
// The lowest matching code is returned, and 0 when there is no match or no map.
unsigned KeyboardPeer::CodeOfKeyName(const std::string& name) {
  XkbDescPtr keyboard = XkbGetMap(impl_->dpy, 0, XkbUseCoreKbd);
  if (keyboard == nullptr) return 0;
  unsigned code = 0;
  if (XkbGetNames(impl_->dpy, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
      keyboard->names->keys != nullptr) {
    for (int c = keyboard->min_key_code; c <= keyboard->max_key_code && code == 0; ++c) {
      const char* key = keyboard->names->keys[c].name;
      if (name == std::string(key, strnlen(key, XkbKeyNameLength))) code = static_cast<unsigned>(c);
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return code;
}

// Runs setxkbmap in a child process; exit code 127 marks a failed exec. The change counts only
// when the child exits with status 0. The argv pointers point into words, which lives until after
// waitpid.
bool KeyboardPeer::UseLayout(const std::string& layout, const std::string& variant) {
  std::vector<std::string> words{"setxkbmap", "-layout", layout, "-variant", variant};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // The keys are looked up in the new map from now on.
  Bells();
  return true;
}

void KeyboardPeer::Type(const std::vector<unsigned long>& keysyms) {
  // Shift_L is looked up once. A keysym lent to an empty key by KeyFor is always unshifted.
  const unsigned shift = KeyFor(XK_Shift_L).code;
  for (unsigned long sym : keysyms) {
    const Key key = KeyFor(sym);
    if (key.shifted) Press(shift);
    Press(key.code);
    Release(key.code);
    if (key.shifted) Release(shift);
  }
  Sync();
}

void KeyboardPeer::TypeLatin1(const std::string& text) {
  std::vector<unsigned long> keysyms;
  // Each byte is used as the keysym, because Latin-1 keysyms share their code values. The text
  // must therefore be Latin-1 bytes: a UTF-8 'é' would type two unrelated keysyms.
  for (char c : text) keysyms.push_back(static_cast<unsigned char>(c));
  Type(keysyms);
}

void KeyboardPeer::Sync() { XSync(impl_->dpy, False); }

// Looks only at the root's direct children, skipping other and any window that is not Shown. An
// empty name takes the first such child. It tries 200 turns with 50 ms sleeps, roughly ten seconds
// plus the time serve takes, and returns 0 on timeout.
unsigned long KeyboardPeer::WaitForWindow(const std::string& name, unsigned long other, void (*serve)()) {
  Display* dpy = impl_->dpy;
  for (int turn = 0; turn < 200; ++turn) {
    serve();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        if (children[i] == other || !Shown(children[i])) continue;
        char* title = nullptr;
        const bool named = XFetchName(dpy, children[i], &title) && title != nullptr;
        if (name.empty() ? true : named && name == title) found = children[i];
        if (title != nullptr) XFree(title);
      }
      if (children != nullptr) XFree(children);
    }
    if (found != 0) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

bool KeyboardPeer::Shown(unsigned long window) {
  Display* dpy = impl_->dpy;
  // A window that went meanwhile makes the request fail; that is an answer, not an error to report.
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof(attributes));
  const Status got = XGetWindowAttributes(dpy, window, &attributes);
  // The sync makes any error from this request arrive before the silent handler is replaced.
  XSync(dpy, False);
  XSetErrorHandler(previous);
  // The width check leaves out 1×1 helper windows such as ClipboardPeer's.
  return got != 0 && attributes.map_state == IsViewable && attributes.width > 1;
}

bool KeyboardPeer::Focus(unsigned long window) {
  if (!Shown(window)) return false;
  // Nothing confirms the focus change; the caller checks with a wait if it needs to.
  XSetInputFocus(impl_->dpy, window, RevertToPointerRoot, CurrentTime);
  Sync();
  return true;
}

// Returns the running total of XKB bell notices since construction; it is never reset, so callers
// compare two readings. XSync first makes bells rung so far arrive, and a MappingNotify found
// while draining refreshes Xlib's keymap.
int KeyboardPeer::Bells() {
  Impl* p = impl_;
  XSync(p->dpy, False);
  while (XPending(p->dpy) > 0) {
    XEvent ev;
    XNextEvent(p->dpy, &ev);
    if (ev.type == p->xkbEvent && reinterpret_cast<XkbAnyEvent*>(&ev)->xkb_type == XkbBellNotify) ++p->bells;
    if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
  }
  return p->bells;
}

namespace {

// Requests about windows that may have gone meanwhile: a refusal is an answer, not an error to report.
class QuietErrors {
 public:
  explicit QuietErrors(Display* dpy)
      : dpy_(dpy), previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~QuietErrors() {
    // The sync before the old handler is restored makes errors from requests made in scope arrive
    // while they are still ignored.
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Display* dpy_;
  int (*previous_)(Display*, XErrorEvent*);
};

// A property's 32-bit items (windows, atoms, numbers); empty when it is missing or of another type.
std::vector<unsigned long> LongItems(Display* dpy, ::Window window, Atom property, Atom wanted) {
  std::vector<unsigned long> items;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units. Xlib hands format-32 items back as one long each, which is why
  // they are read through a long pointer.
  if (XGetWindowProperty(dpy, window, property, 0, 4096, False, wanted, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (type == wanted && format == 32) {
      const long* values = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) items.push_back(static_cast<unsigned long>(values[i]));
    }
    XFree(data);
  }
  return items;
}

}  // namespace

struct WindowManagerPeer::Impl {
  Display* dpy = nullptr;  // a connection while it starts
  pid_t pid = -1;
  std::string why;
  TempFolder settings;  // the manager's configuration, cache and data folders
};

WindowManagerPeer::WindowManagerPeer(const std::string& program) : impl_(new Impl) {
  Impl* p = impl_;
  p->dpy = XOpenDisplay(nullptr);
  if (p->dpy == nullptr) {
    p->why = "the display cannot be opened";
    return;
  }
  if (!p->settings.ok()) {
    p->why = "no folder for its settings";
    return;
  }
  const std::string home = p->settings.File("");
  p->pid = fork();
  if (p->pid < 0) {
    p->why = "it cannot be started";
    return;
  }
  if (p->pid == 0) {
    // The XDG folders point into the temporary folder, so the manager reads and writes none of the
    // user's settings.
    setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
    // What it says of its start (a menu file it misses) is not the test's.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    execl(program.c_str(), program.c_str(), "--sm-disable", static_cast<char*>(nullptr));
    // A failed exec ends the child with 127, which the loop below sees as "ended at its start".
    _exit(127);
  }
  // It manages the screen once the root window names its check window, which names itself.
  const Atom check = XInternAtom(p->dpy, "_NET_SUPPORTING_WM_CHECK", False);
  // 500 turns of 20 ms make the ten seconds named in the message.
  for (int turn = 0; turn < 500; ++turn) {
    int status = 0;
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) {
      p->pid = -1;
      p->why = program + " ended at its start";
      return;
    }
    std::vector<unsigned long> named = LongItems(p->dpy, DefaultRootWindow(p->dpy), check, XA_WINDOW);
    bool managing = false;
    if (!named.empty()) {
      // The root may still name the check window of a manager that has gone; reading it then fails
      // quietly and gives nothing.
      QuietErrors quiet(p->dpy);
      const std::vector<unsigned long> self = LongItems(p->dpy, named[0], check, XA_WINDOW);
      managing = !self.empty() && self[0] == named[0];
    }
    if (managing) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The last turn also sleeps before reporting the timeout.
    if (turn == 499) {
      p->why = program + " did not manage the screen within ten seconds";
      return;
    }
  }
  // A manager names its check window before it has started whole, and may let a window mapped meanwhile wait
  // unmapped: it is ready once it shows a window of its own asking. The window is asked for again each half second.
  Display* dpy = p->dpy;
  const ::Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  bool ready = false;
  for (int turn = 0; turn < 500 && !ready; ++turn) {
    if (turn % 25 == 0) XMapWindow(dpy, probe);
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    ready = XGetWindowAttributes(dpy, probe, &attributes) != 0 && attributes.map_state == IsViewable;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XDestroyWindow(dpy, probe);
  // Only the startup checks used this connection; dpy is cleared so the destructor does not close
  // it again.
  XCloseDisplay(dpy);
  p->dpy = nullptr;
  if (!ready) p->why = program + " did not show a window within ten seconds";
}

struct ManagerThatHoldsBack::Impl {
  Display* dpy = nullptr;
  ::Window check = 0;
};

ManagerThatHoldsBack::ManagerThatHoldsBack() : impl_(new Impl) {
  Impl* p = impl_;
  p->dpy = XOpenDisplay(nullptr);
  if (p->dpy == nullptr) return;
  // Never mapped, and placed off screen.
  p->check = XCreateSimpleWindow(p->dpy, DefaultRootWindow(p->dpy), -10, -10, 1, 1, 0, 0, 0);
  const Atom named = XInternAtom(p->dpy, "_NET_SUPPORTING_WM_CHECK", False);
  for (::Window w : {p->check, DefaultRootWindow(p->dpy)})
    XChangeProperty(p->dpy, w, named, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&p->check), 1);
  XSync(p->dpy, False);
}

ManagerThatHoldsBack::~ManagerThatHoldsBack() {
  Impl* p = impl_;
  if (p->dpy != nullptr) {
    // Deleting the root's property keeps later startup checks from seeing a window about to be
    // destroyed.
    XDeleteProperty(p->dpy, DefaultRootWindow(p->dpy), XInternAtom(p->dpy, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(p->dpy, p->check);
    XCloseDisplay(p->dpy);
  }
  delete p;
}

bool ManagerThatHoldsBack::Runs() const { return impl_->dpy != nullptr; }

// Sends SIGTERM and then polls for up to 200 × 10 ms, two seconds; if the child is still running
// it gets SIGKILL and a blocking wait, so the child is reaped either way. pid is -1 when the fork
// failed or the child already ended at its start.
WindowManagerPeer::~WindowManagerPeer() {
  Impl* p = impl_;
  if (p->pid > 0) {
    kill(p->pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int turn = 0; turn < 200 && !ended; ++turn) {
      ended = waitpid(p->pid, &status, WNOHANG) == p->pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(p->pid, SIGKILL);
      waitpid(p->pid, &status, 0);
    }
  }
  if (p->dpy != nullptr) XCloseDisplay(p->dpy);
  delete p;
}

bool WindowManagerPeer::Running(std::string* why) const {
  if (why != nullptr) *why = impl_->why;
  return impl_->why.empty();
}

struct LateFrame::Impl {
  Display* dpy = nullptr;
  ::Window window = 0;
  ::Window frame = 0;
  int x = 0, y = 0;  // where the window was on the screen
  std::thread shows;
};

// Moves the window into a new unmapped frame of the same position and size, and a thread maps the
// frame after delayMs. When the window's attributes cannot be read, frame stays 0 and Framed
// reports false.
LateFrame::LateFrame(unsigned long window, int delayMs) : impl_(new Impl) {
  Impl* p = impl_;
  p->dpy = XOpenDisplay(nullptr);
  if (p->dpy == nullptr) return;
  XWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof(attributes));
  if (XGetWindowAttributes(p->dpy, window, &attributes) == 0) return;
  p->window = window;
  p->x = attributes.x;
  p->y = attributes.y;
  p->frame =
      XCreateSimpleWindow(p->dpy, DefaultRootWindow(p->dpy), attributes.x, attributes.y,
                          static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height), 0, 0, 0);
  // The window leaves the screen while it moves into the frame, where the display maps it again.
  XReparentWindow(p->dpy, window, p->frame, 0, 0);
  XSync(p->dpy, False);
  Display* dpy = p->dpy;
  const ::Window frame = p->frame;
  p->shows = std::thread([dpy, frame, delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    XMapWindow(dpy, frame);
    XSync(dpy, False);
  });
}

LateFrame::~LateFrame() {
  Impl* p = impl_;
  // Joined first, so the frame has been mapped before the window is moved back out.
  if (p->shows.joinable()) p->shows.join();
  if (p->dpy != nullptr) {
    if (p->frame != 0) {
      // The window may have been destroyed meanwhile, so errors from moving it back are ignored.
      QuietErrors quiet(p->dpy);
      XReparentWindow(p->dpy, p->window, DefaultRootWindow(p->dpy), p->x, p->y);
      XDestroyWindow(p->dpy, p->frame);
    }
    XCloseDisplay(p->dpy);
  }
  delete p;
}

bool LateFrame::Framed() const { return impl_->frame != 0; }

struct DesktopView::Impl {
  Display* dpy = nullptr;
};

DesktopView::DesktopView() : impl_(new Impl) { impl_->dpy = XOpenDisplay(nullptr); }

DesktopView::~DesktopView() {
  if (impl_->dpy != nullptr) XCloseDisplay(impl_->dpy);
  delete impl_;
}

bool DesktopView::Open() const { return impl_->dpy != nullptr; }

// The root's children as XQueryTree returns them, bottom-most first.
std::vector<unsigned long> DesktopView::RootStacking() {
  Display* dpy = impl_->dpy;
  std::vector<unsigned long> windows;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    windows.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return windows;
}

// The manager's own list of client windows, also bottom-most first.
std::vector<unsigned long> DesktopView::Stacking() {
  Display* dpy = impl_->dpy;
  return LongItems(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW);
}

bool DesktopView::Manages(unsigned long window) {
  const std::vector<unsigned long> clients = Stacking();
  return std::find(clients.begin(), clients.end(), window) != clients.end();
}

bool DesktopView::StackedAbove(unsigned long upper, unsigned long lower, bool managed) {
  const std::vector<unsigned long> stacking = managed ? Stacking() : RootStacking();
  const auto up = std::find(stacking.begin(), stacking.end(), upper);
  const auto low = std::find(stacking.begin(), stacking.end(), lower);
  // A later position means higher in the stack; false when either window is missing.
  return up != stacking.end() && low != stacking.end() && up > low;
}

// Walks three levels below the root, breadth first, since a manager's frames nest client windows.
// A window matches when its _NET_WM_PID holds exactly one cardinal equal to pid and it is
// viewable.
std::vector<unsigned long> DesktopView::WindowsOf(long pid) {
  Display* dpy = impl_->dpy;
  const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  QuietErrors quiet(dpy);
  std::vector<unsigned long> found;
  // A manager's frames hold the client windows a level or two down.
  std::vector<::Window> level{DefaultRootWindow(dpy)};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<::Window> next;
    for (::Window parent : level) {
      ::Window root = 0, above = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(dpy, parent, &root, &above, &children, &count)) continue;
      for (unsigned i = 0; i < count; ++i) {
        next.push_back(children[i]);
        const std::vector<unsigned long> owner = LongItems(dpy, children[i], pidAtom, XA_CARDINAL);
        XWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof(attributes));
        if (owner.size() == 1 && static_cast<long>(owner[0]) == pid &&
            XGetWindowAttributes(dpy, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
          found.push_back(children[i]);
      }
      if (children != nullptr) XFree(children);
    }
    level.swap(next);
  }
  return found;
}

void DesktopView::Destroy(unsigned long window) {
  XDestroyWindow(impl_->dpy, window);
  XSync(impl_->dpy, False);
}

bool DesktopView::WaitUntilActive(unsigned long window, void (*serve)()) {
  Display* dpy = impl_->dpy;
  const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  for (int turn = 0; turn < 200; ++turn) {
    serve();
    const std::vector<unsigned long> named = LongItems(dpy, DefaultRootWindow(dpy), active, XA_WINDOW);
    // Only the first item of _NET_ACTIVE_WINDOW counts; 200 turns of 50 ms give about ten seconds.
    if (!named.empty() && named[0] == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Returns the bottom-most viewable window in the manager's list that is not in known, or 0 after
// about ten seconds.
unsigned long DesktopView::WaitForClient(const std::vector<unsigned long>& known, void (*serve)()) {
  Display* dpy = impl_->dpy;
  for (int turn = 0; turn < 200; ++turn) {
    serve();
    for (unsigned long window : Stacking()) {
      if (std::find(known.begin(), known.end(), window) != known.end()) continue;
      XWindowAttributes attributes;
      std::memset(&attributes, 0, sizeof(attributes));
      QuietErrors quiet(dpy);
      if (XGetWindowAttributes(dpy, window, &attributes) != 0 && attributes.map_state == IsViewable) return window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

std::string DesktopView::Utf8Property(unsigned long window, const std::string& property) {
  Display* dpy = impl_->dpy;
  QuietErrors quiet(dpy);
  std::string text;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, property.c_str(), False), 0, 4096, False, utf8, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Empty when the property is missing or of another type or format; at most 4096 32-bit units
    // (16 KiB) are read.
    if (type == utf8 && format == 8) text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

std::string DesktopView::WmName(unsigned long window) {
  Display* dpy = impl_->dpy;
  QuietErrors quiet(dpy);
  std::string text;
  XTextProperty property;
  if (XGetWMName(dpy, window, &property) == 0) return text;
  char** list = nullptr;
  int count = 0;
  // Converts WM_NAME from whatever encoding it has into UTF-8 and joins the pieces with no
  // separator. A positive result counts characters that could not be converted, and the text is
  // still kept.
  if (Xutf8TextPropertyToTextList(dpy, &property, &list, &count) >= Success && list != nullptr) {
    for (int i = 0; i < count; ++i) text += list[i];
    XFreeStringList(list);
  }
  XFree(property.value);
  return text;
}

std::vector<std::string> DesktopView::AtomNames(unsigned long window, const std::string& property) {
  Display* dpy = impl_->dpy;
  QuietErrors quiet(dpy);
  std::vector<std::string> names;
  for (unsigned long atom : LongItems(dpy, window, XInternAtom(dpy, property.c_str(), False), XA_ATOM)) {
    char* name = XGetAtomName(dpy, atom);
    if (name == nullptr) continue;
    names.push_back(name);
    XFree(name);
  }
  return names;
}

long DesktopView::Cardinal(unsigned long window, const std::string& property) {
  Display* dpy = impl_->dpy;
  QuietErrors quiet(dpy);
  const std::vector<unsigned long> items =
      LongItems(dpy, window, XInternAtom(dpy, property.c_str(), False), XA_CARDINAL);
  // -1 when the property is missing or does not hold exactly one cardinal.
  return items.size() == 1 ? static_cast<long>(items[0]) : -1;
}

unsigned long DesktopView::TransientFor(unsigned long window) {
  QuietErrors quiet(impl_->dpy);
  ::Window owner = 0;
  return XGetTransientForHint(impl_->dpy, window, &owner) != 0 ? owner : 0;
}

std::vector<std::string> DesktopView::Class(unsigned long window) {
  QuietErrors quiet(impl_->dpy);
  std::vector<std::string> words;
  XClassHint hint{nullptr, nullptr};
  // Returns nothing when the hint is missing; otherwise the name first and then the class, either
  // one possibly empty.
  if (XGetClassHint(impl_->dpy, window, &hint) == 0) return words;
  words.push_back(hint.res_name != nullptr ? hint.res_name : "");
  words.push_back(hint.res_class != nullptr ? hint.res_class : "");
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return words;
}

bool DesktopView::SizeLimits(unsigned long window, int* minWidth, int* minHeight, int* maxWidth,
                                   int* maxHeight) {
  QuietErrors quiet(impl_->dpy);
  XSizeHints hints;
  std::memset(&hints, 0, sizeof(hints));
  long supplied = 0;
  if (XGetWMNormalHints(impl_->dpy, window, &hints, &supplied) == 0) return false;
  // Both a minimum and a maximum must be present; otherwise the outputs are left untouched.
  if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return false;
  *minWidth = hints.min_width;
  *minHeight = hints.min_height;
  *maxWidth = hints.max_width;
  *maxHeight = hints.max_height;
  return true;
}

bool DesktopView::Geometry(unsigned long window, int* x, int* y, int* width, int* height) {
  Display* dpy = impl_->dpy;
  QuietErrors quiet(dpy);
  XWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof(attributes));
  ::Window child = 0;
  // The position is translated to root coordinates, so it stays right inside a manager's frame,
  // where attributes.x is relative to the parent.
  if (XGetWindowAttributes(dpy, window, &attributes) == 0 ||
      !XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, x, y, &child))
    return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

void DesktopView::Click(int x, int y) {
  Display* dpy = impl_->dpy;
  // Screen -1 means the pointer's current screen; the coordinates are relative to the root.
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XSync(dpy, False);
}

void DesktopView::MovePointer(int x, int y) {
  XTestFakeMotionEvent(impl_->dpy, -1, x, y, 0);
  XSync(impl_->dpy, False);
}

bool DesktopView::WaitUntilFocused(unsigned long window, void (*serve)()) {
  Display* dpy = impl_->dpy;
  for (int turn = 0; turn < 200; ++turn) {
    serve();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void DesktopView::Raise(unsigned long window) {
  QuietErrors quiet(impl_->dpy);
  XRaiseWindow(impl_->dpy, window);
}

void DesktopView::SetResources(const std::string& text) {
  Display* dpy = impl_->dpy;
  if (text.empty()) {
    // An empty text removes RESOURCE_MANAGER from the root rather than storing an empty string.
    XDeleteProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER);
  } else {
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  }
  XSync(dpy, False);
}

unsigned long DesktopView::FocusWindow() {
  ::Window focus = 0;
  int revert = 0;
  // This may be PointerRoot or None instead of a window.
  XGetInputFocus(impl_->dpy, &focus, &revert);
  return focus;
}

bool DesktopView::PointerOver(unsigned long window) {
  Display* dpy = impl_->dpy;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned buttons = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &buttons)) return false;
  int left = 0, top = 0, width = 0, height = 0;
  // Tests only the rectangle, with the right and bottom edges excluded; a window stacked above is
  // not considered.
  return Geometry(window, &left, &top, &width, &height) && rootX >= left && rootX < left + width && rootY >= top &&
         rootY < top + height;
}

// Returns 0xRRGGBB. On failure it returns 0xFF000000, whose top byte keeps it apart from every
// colour.
uint32_t DesktopView::Colour(unsigned long window, int x, int y) {
  Display* dpy = impl_->dpy;
  QuietErrors quiet(dpy);
  XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xFF000000u;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  XWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof(attributes));
  if (XGetWindowAttributes(dpy, window, &attributes) == 0 || attributes.visual == nullptr) return 0xFF000000u;
  const Visual* visual = attributes.visual;
  if (visual->c_class == TrueColor) {
    // Each channel's bits widened to eight.
    uint32_t rgb = 0;
    for (unsigned long mask : {visual->red_mask, visual->green_mask, visual->blue_mask}) {
      int shift = 0, bits = 0;
      while (mask != 0 && !((mask >> shift) & 1)) ++shift;
      while ((mask >> (shift + bits)) & 1) ++bits;
      const unsigned long value = bits > 0 ? (pixel & mask) >> shift : 0;
      // Each channel is scaled to 0–255 from its mask: a 5-bit channel at 31 gives 255, and at 16
      // gives 16 × 255 / 31 = 131.
      const uint32_t channel = bits > 0 ? static_cast<uint32_t>(value * 255 / ((1ul << bits) - 1)) : 0;
      rgb = (rgb << 8) | channel;
    }
    return rgb;
  }
  XColor colour;
  std::memset(&colour, 0, sizeof(colour));
  colour.pixel = pixel;
  XQueryColor(dpy, attributes.colormap, &colour);
  // For other visual classes the colormap is asked, and the top 8 bits of each 16-bit component
  // are kept.
  return (static_cast<uint32_t>(colour.red >> 8) << 16) | (static_cast<uint32_t>(colour.green >> 8) << 8) |
         static_cast<uint32_t>(colour.blue >> 8);
}

void DesktopView::AskToClose(unsigned long window, bool throughManager) {
  Display* dpy = impl_->dpy;
  XEvent ev;
  std::memset(&ev, 0, sizeof(ev));
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.format = 32;
  if (throughManager) {
    ev.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 2;  // asked by a pager
    // Sent to the root with the substructure masks, so it reaches the manager that redirects the
    // root's children.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no mask, which delivers it to the window's owner whatever
    // input it selected. Nothing checks that the window lists WM_DELETE_WINDOW.
    XSendEvent(dpy, window, False, NoEventMask, &ev);
  }
  XSync(dpy, False);
}

struct BareClient::Impl {
  Display* dpy = nullptr;
  ::Window window = 0;
  std::atomic<bool> shown{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> focusAsked{false};
  // Guards typed, which the reader thread appends to while Typed copies it.
  mutable std::mutex mutex;
  std::string typed;
  std::thread reader;
};

BareClient::BareClient(int x, int y, int width, int height) : impl_(new Impl) {
  Impl* p = impl_;
  p->dpy = XOpenDisplay(nullptr);
  if (p->dpy == nullptr) return;
  Display* dpy = p->dpy;
  const int screen = DefaultScreen(dpy);
  p->window = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XSelectInput(dpy, p->window, KeyPressMask | ButtonPressMask | StructureNotifyMask | FocusChangeMask);
  XSizeHints size;
  std::memset(&size, 0, sizeof(size));
  // User-given position and size, for a manager to honour.
  size.flags = USPosition | USSize;
  size.x = x;
  size.y = y;
  size.width = width;
  size.height = height;
  XSetWMNormalHints(dpy, p->window, &size);
  XWMHints* hints = XAllocWMHints();
  if (hints != nullptr) {
    hints->flags = InputHint;
    hints->input = True;
    XSetWMHints(dpy, p->window, hints);
    XFree(hints);
  }
  XStoreName(dpy, p->window, "bare client");
  XMapWindow(dpy, p->window);
  XSync(dpy, False);
  // After this point only the reader thread uses the connection. Focus requests therefore come in
  // through focusAsked instead of a direct call from the test's thread.
  p->reader = std::thread([p] {
    while (!p->stop) {
      if (p->focusAsked.exchange(false)) {
        XSetInputFocus(p->dpy, p->window, RevertToPointerRoot, CurrentTime);
        XSync(p->dpy, False);
      }
      while (XPending(p->dpy) > 0) {
        XEvent ev;
        XNextEvent(p->dpy, &ev);
        if (ev.type == KeyPress) {
          char text[32] = "";
          KeySym sym = NoSymbol;
          // Translates the key with the current mapping into up to 32 bytes of Latin-1 text; keys
          // without text add nothing.
          const int n = XLookupString(&ev.xkey, text, sizeof(text), &sym, nullptr);
          std::lock_guard<std::mutex> hold(p->mutex);
          p->typed.append(text, static_cast<size_t>(std::max(n, 0)));
        }
      }
      XWindowAttributes attributes;
      std::memset(&attributes, 0, sizeof(attributes));
      if (!p->shown && XGetWindowAttributes(p->dpy, p->window, &attributes) != 0 && attributes.map_state == IsViewable)
        p->shown = true;
      pollfd fd{ConnectionNumber(p->dpy), POLLIN, 0};
      poll(&fd, 1, 10);
    }
  });
  // Waits up to 1000 × 10 ms, ten seconds, for the reader to see the window viewable; Shown
  // reports whether it did.
  for (int turn = 0; turn < 1000 && !p->shown; ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

BareClient::~BareClient() {
  impl_->stop = true;
  // Joined before the display closes, because the reader uses dpy.
  if (impl_->reader.joinable()) impl_->reader.join();
  if (impl_->dpy != nullptr) XCloseDisplay(impl_->dpy);
  delete impl_;
}

bool BareClient::Shown() const { return impl_->shown; }

unsigned long BareClient::Window() const { return impl_->window; }

std::string BareClient::Typed() const {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  return impl_->typed;
}

void BareClient::TakeFocus() {
  impl_->focusAsked = true;
  // Returns once the reader has taken the request, or after about a second. It does not confirm
  // that focus arrived.
  for (int turn = 0; turn < 500 && impl_->focusAsked; ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace tvtest
