// The keyboard among the programs of the display: whether a window manager decides who has it, when the program's
// windows take it where none does and when they give it back, and the display's changes of the keyboard's focus
// as the activation of the windows.
#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

#include "user_present.h"

namespace tvuser {
namespace {

// The window that a window's _NET_SUPPORTING_WM_CHECK names; 0 when it names none, or when the window is gone.
::Window CheckWindowNamedBy(::Display* dpy, ::Window window) {
  ::Window named = 0;
  Quietly(dpy, [&] {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, D().wm[Display11::kSupportingWmCheck], 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success)
      return;
    if (data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
      named = static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
    if (data != nullptr) XFree(data);
  });
  return named;
}

bool Ours(::Window window) {
  const Display11& d = D();
  return window != None && (d.byX.count(window) != 0 || window == d.keeper.xwindow);
}

// Puts the keyboard's focus on a window (or PointerRoot). The changes of the focus the display told before it are
// past, those waiting in the input as well: the display makes this one after them.
void SetFocus(::Display* dpy, ::Window window, int revertTo) {
  D().focusAskedAt = NextRequest(dpy);
  std::deque<InputEvent>& input = S().input;
  input.erase(std::remove_if(input.begin(), input.end(),
                             [](const InputEvent& e) { return e.message == WM_SETFOCUS || e.message == WM_KILLFOCUS; }),
              input.end());
  Quietly(dpy, [&] { XSetInputFocus(dpy, window, revertTo, CurrentTime); });
}

// Whether the keyboard's focus is on one of the program's windows.
bool HoldsKeyboard(::Display* dpy) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return Ours(focus);
}

// Without a window manager, the keys go back to the window the pointer is over, as they went before the program
// took them; nothing changes where a manager decides, or where the program does not hold the keyboard.
void GiveKeyboardBack(::Display* dpy) {
  if (ManagerRuns(dpy) || !HoldsKeyboard(dpy)) return;
  SetFocus(dpy, PointerRoot, RevertToPointerRoot);
}

// Without a window manager, a window the pointer comes into (or a press of its button) takes the keyboard back for
// the program, unless the program holds it: the window itself, or where a dialog disabled it, that dialog.
void TakeKeyboardBack(::Display* dpy, Window* top) {
  if (ManagerRuns(dpy) || HoldsKeyboard(dpy)) return;
  Window* taker = (top->style & WS_DISABLED) ? EnabledPopupOf(top) : top;
  const Shown* shown = taker != nullptr ? ShownOf(taker) : nullptr;
  if (shown == nullptr || !shown->mapped) return;
  SetFocus(dpy, shown->xwindow, RevertToParent);
}

// A change of the keyboard's focus that the program follows: a real one (a grab's start and end move the keys for
// the grab's time only), not within the window.
bool Followed(const XFocusChangeEvent& ev) {
  return (ev.mode == NotifyNormal || ev.mode == NotifyWhileGrabbed ||
          (ev.type == FocusIn && ev.mode == NotifyUngrab)) &&
         ev.detail != NotifyInferior;
}

// Whether the keyboard comes to a window of the program in the events read and not yet taken: the focus left a
// window for that one.
bool ComesNext(::Display* dpy) {
  bool comes = false;
  XEvent ev;
  // Each event read is looked at and left where it is.
  XCheckIfEvent(
      dpy, &ev,
      [](::Display*, XEvent* queued, XPointer found) {
        if (queued->type == FocusIn && Followed(queued->xfocus) && Ours(queued->xfocus.window))
          *reinterpret_cast<bool*>(found) = true;
        return False;
      },
      reinterpret_cast<XPointer>(&comes));
  return comes;
}

// Whether the program's active window shows, or is to show: the keys the keeper holds are that window's.
bool ActiveWindowShown() {
  const Window* active = Find(S().active);
  return active != nullptr && (active->style & WS_VISIBLE) && active->presenter != nullptr;
}

// Another program may destroy the keeper, as any window of the display: its requests are quiet, and a keeper gone
// is forgotten, a new one made when one is needed.
void LetGoOfKeeper(::Display* dpy) {
  Display11& d = D();
  d.keeperHolds = false;
  if (d.keeper.xwindow != 0 && d.keeper.mapped) {
    Quietly(dpy, [&] { XUnmapWindow(dpy, d.keeper.xwindow); });
    d.keeper.mapped = false;
  }
}

void ForgetKeeper() {
  Display11& d = D();
  if (d.keeper.input != nullptr) XDestroyIC(d.keeper.input);
  d.keeper = Shown();
  d.keeperHolds = false;
}

}  // namespace

bool ManagerRuns(::Display* dpy) {
  const ::Window check = CheckWindowNamedBy(dpy, DefaultRootWindow(dpy));
  return check != 0 && CheckWindowNamedBy(dpy, check) == check;
}

void GiveKeyboard(::Display* dpy, const Shown* shown) {
  if (!shown->mapped || ManagerRuns(dpy)) return;
  SetFocus(dpy, shown->xwindow, RevertToParent);
}

void WatchDesktop(::Display* dpy) { XSelectInput(dpy, DefaultRootWindow(dpy), EnterWindowMask | LeaveWindowMask); }

void FollowCrossing(const XCrossingEvent& ev, Window* top) {
  ::Display* dpy = D().display;
  if (ev.mode != NotifyNormal) return;
  if (top != nullptr && ev.type == EnterNotify) {
    if (ev.detail != NotifyInferior) TakeKeyboardBack(dpy, top);
    return;
  }
  // The pointer left the bare desktop for a window (the detail says it went into a child of the root window), or a
  // window of the program for a window beside it (the detail NotifyNonlinear; to the bare desktop it is
  // NotifyAncestor, and the desktop's own event tells where the pointer goes next). Where it is over another
  // program's window now, that one takes the keys. The pointer may have gone on meanwhile: from a window of the
  // program it went through another program's unless it is over one of the program's now.
  const bool intoWindow = top == nullptr ? ev.type == LeaveNotify && ev.detail == NotifyInferior
                                         : ev.detail == NotifyNonlinear || ev.detail == NotifyNonlinearVirtual;
  if (!intoWindow) return;
  ::Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned buttons = 0;
  bool over = false;
  Quietly(dpy,
          [&] { over = XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &buttons); });
  if (over && !Ours(child) && (top != nullptr || child != None)) GiveKeyboardBack(dpy);
}

void FollowFocusChange(const XFocusChangeEvent& ev, Window* top) {
  // A change told before the program last put the focus somewhere is past.
  if (!Followed(ev) || static_cast<long>(ev.serial - D().focusAskedAt) < 0) return;
  if (ev.type == FocusIn && ev.detail == NotifyPointer) {
    // The keys come because the pointer is over the window while they follow it: without a manager the window
    // holds them from now on, wherever the pointer goes.
    ::Display* dpy = D().display;
    if (const Shown* shown = ShownOf(top); shown != nullptr && !ManagerRuns(dpy))
      SetFocus(dpy, shown->xwindow, RevertToParent);
  }
  // The keyboard went from one of the program's windows to another: only the coming counts, as a change of the
  // active window.
  if (ev.type == FocusOut && ComesNext(ev.display)) return;
  // Taken in turn with the input: keys typed before the change are the window's that had them.
  InputEvent e{ev.type == FocusIn ? static_cast<UINT>(WM_SETFOCUS) : static_cast<UINT>(WM_KILLFOCUS), POINT{0, 0},
               reinterpret_cast<WPARAM>(top->hwnd), 0};
  S().input.push_back(std::move(e));
}

void AskToActivate(::Display* dpy, const Shown* shown) {
  const Display11& d = D();
  XEvent ev;
  std::memset(&ev, 0, sizeof(ev));
  ev.xclient.type = ClientMessage;
  ev.xclient.window = shown->xwindow;
  ev.xclient.message_type = d.wm[Display11::kActiveWindow];
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // asked by the program
  ev.xclient.data.l[1] = static_cast<long>(d.userTime);
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

void PassKeyboardAmongOwn(::Display* dpy, const Shown* shown) {
  if (!shown->mapped) return;
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus != shown->xwindow && Ours(focus)) SetFocus(dpy, shown->xwindow, RevertToParent);
}

void KeepKeyboardFrom(::Display* dpy, const Window* top) {
  const Shown* shown = ShownOf(top);
  if (shown == nullptr || !shown->mapped) return;
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus != shown->xwindow) return;
  Display11& d = D();
  // A keeper that another program destroyed, before the program heard of it, is made anew.
  for (int attempt = 0; attempt < 2 && !d.keeper.mapped; ++attempt) {
    if (d.keeper.xwindow == 0) {
      // Unseen and never under the pointer: off the screen, and no window manager's.
      XSetWindowAttributes attrs;
      std::memset(&attrs, 0, sizeof(attrs));
      attrs.override_redirect = True;
      attrs.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
      d.keeper.xwindow = XCreateWindow(dpy, DefaultRootWindow(dpy), -100, -100, 1, 1, 0, 0, InputOnly,
                                       CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
      d.keeper.input = InputContext(dpy, d.keeper.xwindow);
      long wanted = 0;
      if (d.keeper.input != nullptr && XGetICValues(d.keeper.input, XNFilterEvents, &wanted, nullptr) == nullptr)
        XSelectInput(dpy, d.keeper.xwindow, attrs.event_mask | wanted);
    }
    if (Quietly(dpy, [&] { XMapWindow(dpy, d.keeper.xwindow); })) {
      d.keeper.mapped = true;
    } else {
      ForgetKeeper();
    }
  }
  if (!d.keeper.mapped) return;
  SetFocus(dpy, d.keeper.xwindow, RevertToPointerRoot);
  if (d.keeper.input != nullptr) XSetICFocus(d.keeper.input);
  d.keeperHolds = true;
  d.keeperSince = std::chrono::steady_clock::now();
}

void HandOverKeyboard(::Display* dpy, const Window* top) {
  const Display11& d = D();
  const Shown* shown = ShownOf(top);
  // Without a manager the window has taken the keyboard itself. A manager is asked to give it the keyboard the
  // keeper holds, as it does not give a window the keyboard that no window of its own had; and as it may hold the
  // request back, or not give the keyboard to a window shown over one of the program's that has it, the program
  // passes the keyboard it has on itself.
  if (shown == nullptr || !shown->mapped || !ManagerRuns(dpy)) return;
  if (d.keeperHolds) AskToActivate(dpy, shown);
  PassKeyboardAmongOwn(dpy, shown);
  XFlush(dpy);
}

void LetGoOfKeptKeyboard(::Display* dpy) {
  const Display11& d = D();
  if (!d.keeperHolds || std::chrono::steady_clock::now() - d.keeperSince < std::chrono::seconds(1) ||
      ActiveWindowShown())
    return;
  LetGoOfKeeper(dpy);
  if (HoldsKeyboard(dpy)) SetFocus(dpy, PointerRoot, RevertToPointerRoot);
  XFlush(dpy);
}

bool TranslateForKeeper(const XEvent& ev) {
  Display11& d = D();
  if (d.keeper.xwindow == 0 || ev.xany.window != d.keeper.xwindow) return false;
  if (ev.type == KeyPress || ev.type == KeyRelease) {
    QueueKeyEvent(d.display, ev.xkey, &d.keeper, nullptr);
  } else if (ev.type == FocusOut && Followed(ev.xfocus) && static_cast<long>(ev.xfocus.serial - d.focusAskedAt) >= 0) {
    // Another window has the keyboard now, the program's next one or another program's.
    if (d.keeper.input != nullptr) XUnsetICFocus(d.keeper.input);
    LetGoOfKeeper(d.display);
  }
  return true;
}

}  // namespace tvuser
