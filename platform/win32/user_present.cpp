// Real windows on an X11 display: each visible top-level window is shown as an X window that displays the
// window's surface, the window manager is told what the window is, and the X window's events become window
// messages.
#include "user_present.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "standin/resource.h"
#include "text_utf.h"

namespace tvuser {
namespace {

// Errors of requests are said on standard error and the program goes on; Xlib's own handler would end it. A window
// that another program destroyed is no error of ours: see Display11::destroyedByOthers.
int ReportXError(::Display* dpy, XErrorEvent* error) {
  Display11& d = D();
  if (d.quietFrom != 0 && error->serial >= d.quietFrom) {
    d.quietRefused = true;
    return 0;
  }
  const bool namesWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
  const ::Window window = namesWindow ? static_cast<::Window>(error->resourceid) : 0;
  if (namesWindow && d.destroyedByOthers.count(window) != 0) return 0;
  char text[160] = "";
  XGetErrorText(dpy, error->error_code, text, sizeof(text));
  char said[256] = "";
  std::snprintf(said, sizeof(said), "window stand-in: the display refused a request: %s (request %d.%d)\n", text,
                static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
  if (namesWindow && d.byX.count(window) != 0) {
    d.heldRefusals.push_back(Display11::HeldRefusal{window, said});
  } else {
    std::fputs(said, stderr);
  }
  return 0;
}

// Says the refusals held back, once the events read before them are translated, but those about windows that
// another program destroyed.
void SayHeldRefusals() {
  Display11& d = D();
  for (const Display11::HeldRefusal& held : d.heldRefusals)
    if (d.destroyedByOthers.count(held.window) == 0) std::fputs(held.text.c_str(), stderr);
  d.heldRefusals.clear();
}

void DropImage(Shown* shown) {
  if (shown->image != nullptr) {
    shown->image->data = nullptr;  // the pixels belong to the window's surface or to the converted rows
    XDestroyImage(shown->image);
    shown->image = nullptr;
  }
}

// Lets go of what the display kept of a window whose X window is gone: its image and input context, and the X
// window itself, which no later request names.
void Forget(Window* top) {
  Shown* shown = ShownOf(top);
  DropImage(shown);
  if (shown->input != nullptr) XDestroyIC(shown->input);
  D().byX.erase(shown->xwindow);
  delete shown;
  top->presenter = nullptr;
}

// An image of the surface for the display: over the surface's own memory where the visual lays its pixels out as
// the surface does, else over rows converted to the visual's format, made again whenever the surface is shown.
bool EnsureImage(::Display* dpy, Window* top, Shown* shown) {
  const Surface& sf = *top->surface;
  const PixelFormat& f = D().format;
  char* own = reinterpret_cast<char*>(const_cast<uint32_t*>(sf.pixels.data()));
  const bool current = shown->image != nullptr && shown->image->width == sf.width &&
                       shown->image->height == sf.height &&
                       (!f.surfaceLayout || shown->image->data == own);
  if (!current) {
    DropImage(shown);
    if (sf.width <= 0 || sf.height <= 0) return false;
    const int screen = DefaultScreen(dpy);
    const unsigned depth = static_cast<unsigned>(DefaultDepth(dpy, screen));
    shown->image = XCreateImage(dpy, DefaultVisual(dpy, screen), depth, ZPixmap, 0, nullptr,
                                static_cast<unsigned>(sf.width), static_cast<unsigned>(sf.height), 32,
                                f.surfaceLayout ? sf.width * 4 : 0);
    if (shown->image == nullptr) return false;
    if (f.surfaceLayout) {
      shown->image->byte_order = LSBFirst;
      shown->image->data = own;
    } else {
      shown->converted.assign(static_cast<size_t>(shown->image->bytes_per_line) * static_cast<size_t>(sf.height), 0);
      shown->image->data = shown->converted.data();
    }
  }
  if (!f.surfaceLayout) {
    for (int y = 0; y < sf.height; ++y) {
      const uint32_t* row = sf.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(sf.width);
      for (int x = 0; x < sf.width; ++x) XPutPixel(shown->image, x, y, ToVisual(f, row[x]));
    }
  }
  return true;
}

// Tells the window manager when the user last pressed a key or a button in this program, so that a manager that
// holds back windows which did not follow the user's last input does not hold back the window shown after it.
void SetUserTime(::Display* dpy, ::Window xwindow) {
  const Display11& d = D();
  if (d.userTime == CurrentTime) return;
  const long time = static_cast<long>(d.userTime);
  XChangeProperty(dpy, xwindow, d.wm[Display11::kUserTime], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&time), 1);
}

// The X cursor of a cursor handle: its picture in two colours (dark pixels black, light ones white) with its
// transparent pixels left out, made once per handle.
Cursor XCursorOf(::Display* dpy, HCURSOR handle) {
  Display11& d = D();
  auto it = d.cursors.find(handle);
  if (it != d.cursors.end()) return it->second;
  Cursor cursor = None;
  int width = 0, height = 0;
  POINT hot{0, 0};
  std::vector<uint32_t> pixels;
  if (handle != nullptr && standin::ReadIconPixels(handle, &width, &height, &hot, &pixels) && width > 0 &&
      height > 0 && width <= 256 && height <= 256) {
    const int rowBytes = (width + 7) / 8;
    std::vector<char> source(static_cast<size_t>(rowBytes) * height), mask(source.size());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        int luminance = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
        size_t at = static_cast<size_t>(y) * rowBytes + x / 8;
        if ((p >> 24) >= 128) mask[at] = static_cast<char>(mask[at] | (1 << (x % 8)));
        if (luminance < 128) source[at] = static_cast<char>(source[at] | (1 << (x % 8)));
      }
    }
    ::Window root = DefaultRootWindow(dpy);
    Pixmap src = XCreateBitmapFromData(dpy, root, source.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    Pixmap msk = XCreateBitmapFromData(dpy, root, mask.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XColor black, white;
    std::memset(&black, 0, sizeof(black));
    std::memset(&white, 0, sizeof(white));
    white.red = white.green = white.blue = 0xFFFF;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    cursor = XCreatePixmapCursor(dpy, src, msk, &black, &white, static_cast<unsigned>(std::max<LONG>(0, std::min<LONG>(hot.x, width - 1))),
                                 static_cast<unsigned>(std::max<LONG>(0, std::min<LONG>(hot.y, height - 1))));
    XFreePixmap(dpy, src);
    XFreePixmap(dpy, msk);
  }
  d.cursors[handle] = cursor;
  return cursor;
}

}  // namespace

Display11& D() {
  static Display11* d = new Display11();
  return *d;
}

::Display* Open() {
  Display11& d = D();
  if (!d.tried) {
    d.tried = true;
    d.display = XOpenDisplay(nullptr);
    if (d.display != nullptr) {
      XSetErrorHandler(ReportXError);
      d.deleteWindow = XInternAtom(d.display, "WM_DELETE_WINDOW", False);
      d.clipboard = XInternAtom(d.display, "CLIPBOARD", False);
      d.utf8 = XInternAtom(d.display, "UTF8_STRING", False);
      d.targets = XInternAtom(d.display, "TARGETS", False);
      d.incr = XInternAtom(d.display, "INCR", False);
      d.transfer = XInternAtom(d.display, "TV_CLIPBOARD", False);
      static const char* const kWmNames[Display11::kWmNames] = {"_NET_WM_NAME",
                                                                "_NET_WM_PID",
                                                                "_NET_WM_WINDOW_TYPE",
                                                                "_NET_WM_WINDOW_TYPE_DIALOG",
                                                                "_NET_WM_WINDOW_TYPE_NORMAL",
                                                                "_NET_WM_STATE",
                                                                "_NET_WM_STATE_MODAL",
                                                                "_NET_ACTIVE_WINDOW",
                                                                "_MOTIF_WM_HINTS",
                                                                "_NET_SUPPORTING_WM_CHECK",
                                                                "_NET_WM_USER_TIME",
                                                                "_NET_CLOSE_WINDOW",
                                                                "WM_PROTOCOLS"};
      XInternAtoms(d.display, const_cast<char**>(kWmNames), Display11::kWmNames, False, d.wm);
      WatchDesktop(d.display);
      std::string why;
      if (!ServeVisual(d.display, &d.format, &why)) {
        std::fprintf(stderr, "window stand-in: the display %s cannot be used: %s\n", DisplayString(d.display),
                     why.c_str());
        XCloseDisplay(d.display);
        d.display = nullptr;
        d.refused = true;
      }
    }
  }
  return d.display;
}

void Translate(const XEvent& ev) {
  Display11& d = D();
  State& s = S();
  if (ev.type == SelectionRequest) {
    AnswerSelectionRequest(ev.xselectionrequest);
    return;
  }
  if (ev.type == SelectionClear) {
    if (ev.xselectionclear.selection == d.clipboard) d.ownsClipboard = false;
    return;
  }
  if (ev.type == MappingNotify) {
    // Another keyboard layout: keys are looked up in it from now on.
    XMappingEvent mapping = ev.xmapping;
    XRefreshKeyboardMapping(&mapping);
    d.lettersKnown = false;
    return;
  }
  if (TranslateForKeeper(ev)) return;
  if (ev.type == LeaveNotify && ev.xcrossing.window == DefaultRootWindow(d.display)) {
    FollowCrossing(ev.xcrossing, nullptr);
    return;
  }
  if (d.destroyedOwn.count(ev.xany.window) != 0) {
    // A window the program destroyed: the keys sent to it before are typed ahead, for whichever window has the
    // focus when they are taken; its end is its last event.
    if (ev.type == KeyPress || ev.type == KeyRelease) {
      if (ev.type == KeyPress) d.userTime = ev.xkey.time;
      Shown gone;
      QueueKeyEvent(d.display, ev.xkey, &gone, nullptr);
    } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == ev.xany.window) {
      d.destroyedOwn.erase(ev.xany.window);
    }
    return;
  }
  auto it = d.byX.find(ev.xany.window);
  if (it == d.byX.end()) return;
  Window* top = Find(it->second);
  if (top == nullptr) return;
  Shown* shown = ShownOf(top);
  RECT r = ScreenWindowRect(top);
  switch (ev.type) {
    case Expose:
      if (top->surface) top->surface->dirty = true;
      break;
    case MapNotify:
      shown->mapped = true;
      if (top->surface) top->surface->dirty = true;
      if (s.active == top->hwnd) {
        GiveKeyboard(d.display, shown);
        HandOverKeyboard(d.display, top);
      }
      break;
    case UnmapNotify:
      shown->mapped = false;
      break;
    case MotionNotify:
      s.input.push_back(InputEvent{WM_MOUSEMOVE, POINT{r.left + ev.xmotion.x, r.top + ev.xmotion.y}, 0, 0,
                                   POINT{ev.xmotion.x_root, ev.xmotion.y_root}});
      break;
    case ButtonPress:
    case ButtonRelease: {
      bool down = ev.type == ButtonPress;
      if (down) {
        d.userTime = ev.xbutton.time;
        SetUserTime(d.display, shown->xwindow);
      }
      UINT message = 0;
      if (ev.xbutton.button == Button1) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (ev.xbutton.button == Button3) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      if (message != 0)
        s.input.push_back(InputEvent{message, POINT{r.left + ev.xbutton.x, r.top + ev.xbutton.y}, 0, 0,
                                     POINT{ev.xbutton.x_root, ev.xbutton.y_root}});
      break;
    }
    case KeyPress:
    case KeyRelease:
      if (ev.type == KeyPress) {
        d.userTime = ev.xkey.time;
        SetUserTime(d.display, shown->xwindow);
      }
      QueueKeyEvent(d.display, ev.xkey, shown, top->hwnd);
      break;
    case EnterNotify:
    case LeaveNotify:
      FollowCrossing(ev.xcrossing, top);
      break;
    case FocusIn:
      if (shown->input != nullptr) XSetICFocus(shown->input);
      FollowFocusChange(ev.xfocus, top);
      break;
    case FocusOut:
      if (shown->input != nullptr) XUnsetICFocus(shown->input);
      FollowFocusChange(ev.xfocus, top);
      break;
    case ClientMessage: {
      // A request to close the window: the manager's (its close button, a taskbar's or pager's close) or another
      // program's. A window disabled by the modal loop of a window it owns stays, and brings that one forward, as
      // a click on it does.
      const bool protocol = ev.xclient.message_type == d.wm[Display11::kProtocols] &&
                            static_cast<Atom>(ev.xclient.data.l[0]) == d.deleteWindow;
      if (!protocol && ev.xclient.message_type != d.wm[Display11::kCloseWindow]) break;
      if (top->style & WS_DISABLED) {
        BringEnabledPopupForward(top);
      } else {
        PostMessageW(top->hwnd, WM_CLOSE, 0, 0);
      }
      break;
    }
    case DestroyNotify:
      // Another program destroyed the X window (our own are forgotten before they are destroyed): the window is
      // closed as by the window manager's close button. It has no X window from now on, until it is shown again.
      if (ev.xdestroywindow.window != shown->xwindow) break;
      d.destroyedByOthers.insert(shown->xwindow);
      Forget(top);
      PostMessageW(top->hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

bool PresenterAvailable() { return Open() != nullptr; }

void PresenterBell() {
  ::Display* dpy = Open();
  if (dpy == nullptr) return;
  XBell(dpy, 0);
  XFlush(dpy);
}

bool PresenterRefused() {
  Open();
  return D().refused;
}

namespace {

// The resolutions a display may claim: a value outside them is a setting gone wrong, not a screen.
constexpr double kFewestDotsPerInch = 24.0;
constexpr double kMostDotsPerInch = 1200.0;
// The least screen, in pixels at 96 per inch, that a resolution taken leaves, so that a dialog made for the small
// screens of 96 pixels per inch fits on it.
constexpr SIZE kLeastScreenAt96{640, 360};

// Pixels per inch over a length in pixels and in millimetres; 0 when the millimetres are unknown or the result is
// no resolution a screen has.
int DotsPerInch(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return 0;
  const double dpi = pixels * 25.4 / millimetres;
  return dpi >= kFewestDotsPerInch && dpi <= kMostDotsPerInch ? static_cast<int>(dpi + 0.5) : 0;
}

// The resolution the desktop's settings give the display's text (the Xft.dpi resource, as the desktop's other
// programs read it); 0 where it is not set or is no resolution.
int ResourceDotsPerInch(::Display* dpy) {
  const char* resources = XResourceManagerString(dpy);
  if (resources == nullptr) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 0;
  int dpi = 0;
  char* type = nullptr;
  XrmValue value;
  std::memset(&value, 0, sizeof(value));
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr) {
    const std::string text(value.addr, value.size);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && number >= kFewestDotsPerInch && number <= kMostDotsPerInch)
      dpi = static_cast<int>(number + 0.5);
  }
  XrmDestroyDatabase(database);
  return dpi;
}

}  // namespace

bool PresenterScreen(int* width, int* height, int* dpiX, int* dpiY) {
  ::Display* dpy = Open();
  if (dpy == nullptr) return false;
  const int screen = DefaultScreen(dpy);
  *width = DisplayWidth(dpy, screen);
  *height = DisplayHeight(dpy, screen);
  // The desktop's setting first; else the screen's size in millimetres, as its server reports it; else the usual
  // 96.
  const int set = ResourceDotsPerInch(dpy);
  const int across = DotsPerInch(*width, DisplayWidthMM(dpy, screen));
  const int down = DotsPerInch(*height, DisplayHeightMM(dpy, screen));
  *dpiX = set != 0 ? set : across != 0 ? across : 96;
  *dpiY = set != 0 ? set : down != 0 ? down : 96;
  // At a resolution too fine for the screen's pixels the dialogs, laid out at it, would not fit on the screen: the
  // screen holds at least 640 x 360 pixels of 96 per inch at the resolution taken, the finest being the one at
  // which it holds that many (and 96 itself, however small the screen).
  const int finest = std::max(96, std::min(*width * 96 / kLeastScreenAt96.cx, *height * 96 / kLeastScreenAt96.cy));
  *dpiX = std::min(*dpiX, finest);
  *dpiY = std::min(*dpiY, finest);
  return true;
}

namespace {

// The window manager's conversation (ICCCM and EWMH) about a window, beside the window's own frame and caption
// (it asks for no decoration of the manager's).

// The title, as UTF-8 and in the older text property, which holds Latin-1 or compound text.
void SetTitle(::Display* dpy, ::Window xwindow, const std::u16string& text) {
  std::string title = standin_internal::Utf16ToUtf8(text.c_str());
  char* list[1] = {&title[0]};
  XTextProperty property;
  if (Xutf8TextListToTextProperty(dpy, list, 1, XStdICCTextStyle, &property) >= Success) {
    XSetWMName(dpy, xwindow, &property);
    XFree(property.value);
  }
  const Display11& d = D();
  XChangeProperty(dpy, xwindow, d.wm[Display11::kNetWmName], d.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

// Where the program asks for the window, and its size; a window without a sizing frame cannot be resized, and its
// smallest and largest sizes are its own.
void SetSizeHints(::Display* dpy, const Window* top, const Shown* shown) {
  XSizeHints size;
  std::memset(&size, 0, sizeof(size));
  size.flags = PPosition | PSize;
  size.x = top->x;
  size.y = top->y;
  size.width = std::max(1, top->cx);
  size.height = std::max(1, top->cy);
  if (!(top->style & WS_THICKFRAME)) {
    size.flags |= PMinSize | PMaxSize;
    size.min_width = size.max_width = size.width;
    size.min_height = size.max_height = size.height;
  }
  XSetWMNormalHints(dpy, shown->xwindow, &size);
}

// Which program the window belongs to: its name and class, the machine and the process.
void SetOwnerProgram(::Display* dpy, ::Window xwindow) {
  std::string name = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
  if (name.empty()) name = "program";
  std::string cls = name;
  cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
  XClassHint hint;
  hint.res_name = &name[0];
  hint.res_class = &cls[0];
  XSetClassHint(dpy, xwindow, &hint);
  char host[256] = "";
  if (gethostname(host, sizeof(host) - 1) == 0 && host[0] != 0) {
    char* list[1] = {host};
    XTextProperty machine;
    if (XStringListToTextProperty(list, 1, &machine) != 0) {
      XSetWMClientMachine(dpy, xwindow, &machine);
      XFree(machine.value);
    }
  }
  const long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, xwindow, D().wm[Display11::kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // The window takes the keyboard when the manager gives it.
  XWMHints* hints = XAllocWMHints();
  if (hints != nullptr) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(dpy, xwindow, hints);
    XFree(hints);
  }
}

// What the window is, told before each time it is mapped: a window with an owner belongs with the owner's window
// (the manager keeps it above that one); a dialog or a message box is a dialog, and a modal one while its owner is
// disabled.
void SetRole(::Display* dpy, const Window* top, const Shown* shown) {
  const Display11& d = D();
  Window* owner = Find(top->owner);
  if (owner != nullptr) owner = TopLevelOf(owner);
  const Shown* ownerShown = owner != nullptr && owner != top ? ShownOf(owner) : nullptr;
  if (ownerShown != nullptr) {
    XSetTransientForHint(dpy, shown->xwindow, ownerShown->xwindow);
  } else {
    XDeleteProperty(dpy, shown->xwindow, XA_WM_TRANSIENT_FOR);
  }
  const bool dialog = top->cls != nullptr && top->cls->name == WC_DIALOG;
  const Atom type = d.wm[dialog ? Display11::kTypeDialog : Display11::kTypeNormal];
  XChangeProperty(dpy, shown->xwindow, d.wm[Display11::kWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  if (ownerShown != nullptr && (owner->style & WS_DISABLED)) {
    const Atom modal = d.wm[Display11::kStateModal];
    XChangeProperty(dpy, shown->xwindow, d.wm[Display11::kWindowState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&modal), 1);
  } else {
    XDeleteProperty(dpy, shown->xwindow, d.wm[Display11::kWindowState]);
  }
  SetUserTime(dpy, shown->xwindow);
}

}  // namespace

void PresenterCreate(Window* top) {
  ::Display* dpy = Open();
  if (dpy == nullptr || top->presenter != nullptr) return;
  EnsureSurface(top);
  auto* shown = new (std::nothrow) Shown();
  if (shown == nullptr) return;
  int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs;
  std::memset(&attrs, 0, sizeof(attrs));
  attrs.background_pixel = WhitePixel(dpy, screen);
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;
  unsigned w = static_cast<unsigned>(top->cx > 0 ? top->cx : 1), h = static_cast<unsigned>(top->cy > 0 ? top->cy : 1);
  shown->xwindow = XCreateWindow(dpy, RootWindow(dpy, screen), top->x, top->y, w, h, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  // The window draws its own frame and caption: ask the window manager for none of its own.
  const Atom hints = D().wm[Display11::kMotifHints];
  long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(dpy, shown->xwindow, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  SetSizeHints(dpy, top, shown);
  Atom protocols[1] = {D().deleteWindow};
  XSetWMProtocols(dpy, shown->xwindow, protocols, 1);
  SetTitle(dpy, shown->xwindow, top->text);
  SetOwnerProgram(dpy, shown->xwindow);
  // Key presses go through the input method, which may want more of the window's events.
  shown->input = InputContext(dpy, shown->xwindow);
  if (shown->input != nullptr) {
    long wanted = 0;
    if (XGetICValues(shown->input, XNFilterEvents, &wanted, nullptr) == nullptr)
      XSelectInput(dpy, shown->xwindow, attrs.event_mask | wanted);
  }
  top->presenter = shown;
  D().byX[shown->xwindow] = top->hwnd;
  if (top->style & WS_VISIBLE) {
    SetRole(dpy, top, shown);
    XMapWindow(dpy, shown->xwindow);
  }
  XFlush(dpy);
}

void PresenterRetitle(Window* top) {
  // Only windows shown on the display have anything there: the display is never opened for another.
  Shown* shown = ShownOf(top);
  ::Display* dpy = shown != nullptr ? Open() : nullptr;
  if (dpy == nullptr) return;
  SetTitle(dpy, shown->xwindow, top->text);
  XFlush(dpy);
}

void PresenterBringForward(Window* top) {
  // Only windows shown on the display have anything there: the display is never opened for another.
  Shown* shown = ShownOf(top);
  ::Display* dpy = shown != nullptr ? Open() : nullptr;
  if (dpy == nullptr) return;
  XRaiseWindow(dpy, shown->xwindow);
  // A window manager decides which window is active: it is asked, as for a click of the user's, and a window of the
  // program that has the keyboard passes it on itself, as the manager may hold the request back. Without one the
  // window takes the keyboard itself.
  if (ManagerRuns(dpy)) {
    AskToActivate(dpy, shown);
    PassKeyboardAmongOwn(dpy, shown);
  } else {
    GiveKeyboard(dpy, shown);
  }
  XFlush(dpy);
}

void PresenterFocus(Window* top) {
  // Only windows shown on the display have anything there: the display is never opened for another.
  const Shown* shown = ShownOf(top);
  ::Display* dpy = shown != nullptr ? Open() : nullptr;
  if (dpy == nullptr) return;
  GiveKeyboard(dpy, shown);
  HandOverKeyboard(dpy, top);
}

void PresenterDestroy(Window* top) {
  // Only windows shown on the display have anything there: the display is never opened for another.
  Shown* shown = ShownOf(top);
  ::Display* dpy = shown != nullptr ? Open() : nullptr;
  if (dpy == nullptr) return;
  const ::Window xwindow = shown->xwindow;
  KeepKeyboardFrom(dpy, top);
  Forget(top);
  D().destroyedOwn.insert(xwindow);
  XDestroyWindow(dpy, xwindow);
  XFlush(dpy);
}

void PresenterShow(Window* top, bool show) {
  // Only windows shown on the display have anything there: the display is never opened for another.
  Shown* shown = ShownOf(top);
  ::Display* dpy = shown != nullptr ? Open() : nullptr;
  if (dpy == nullptr) return;
  if (show) {
    SetRole(dpy, top, shown);
    XMapWindow(dpy, shown->xwindow);
  } else {
    KeepKeyboardFrom(dpy, top);
    XUnmapWindow(dpy, shown->xwindow);
  }
  XFlush(dpy);
}

void PresenterMove(Window* top) {
  // Only windows shown on the display have anything there: the display is never opened for another.
  Shown* shown = ShownOf(top);
  ::Display* dpy = shown != nullptr ? Open() : nullptr;
  if (dpy == nullptr) return;
  SetSizeHints(dpy, top, shown);
  XMoveResizeWindow(dpy, shown->xwindow, top->x, top->y, static_cast<unsigned>(top->cx > 0 ? top->cx : 1),
                    static_cast<unsigned>(top->cy > 0 ? top->cy : 1));
  if (top->surface) top->surface->dirty = true;
  XFlush(dpy);
}

void PresenterFlush() {
  ::Display* dpy = Open();
  if (dpy == nullptr) return;
  State& s = S();
  bool any = false;
  // The cursor last set shows over every real window, as the one cursor of the screen.
  Display11& d = D();
  if (s.cursor != d.shownCursor) {
    d.shownCursor = s.cursor;
    Cursor cursor = XCursorOf(dpy, s.cursor);
    for (const auto& entry : d.byX) XDefineCursor(dpy, entry.first, cursor);
    any = true;
  }
  for (HWND h : s.topLevels) {
    Window* top = Find(h);
    if (top == nullptr || top->presenter == nullptr || !top->surface || !top->surface->dirty) continue;
    Shown* shown = ShownOf(top);
    if (!shown->mapped || !EnsureImage(dpy, top, shown)) continue;
    GC gc = DefaultGC(dpy, DefaultScreen(dpy));
    XPutImage(dpy, shown->xwindow, gc, shown->image, 0, 0, 0, 0, static_cast<unsigned>(shown->image->width),
              static_cast<unsigned>(shown->image->height));
    top->surface->dirty = false;
    any = true;
  }
  if (any) XSync(dpy, False);
}

bool PresenterPump(int timeoutMs) {
  ::Display* dpy = Open();
  if (dpy == nullptr) return false;
  if (XPending(dpy) == 0 && timeoutMs > 0) {
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
  }
  bool any = false;
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    any = true;
    // The input method takes the key presses it composes from (a dead key, the start of a sequence) and gives
    // back what they make as a press of its own.
    if (XFilterEvent(&ev, None)) continue;
    Translate(ev);
  }
  LetGoOfKeptKeyboard(dpy);
  SayHeldRefusals();
  return any;
}

}  // namespace tvuser

using tvuser::Find;
using tvuser::Open;
using tvuser::ShownOf;

namespace {

// Whether a window shows on the screen: mapped, and within windows that are all mapped. A window manager may map a
// program's window into its frame before it maps the frame, and the display refuses to read back such a window.
bool Viewable(::Display* dpy, ::Window xwindow) {
  XWindowAttributes attributes;
  std::memset(&attributes, 0, sizeof(attributes));
  Status got = 0;
  return tvuser::Quietly(dpy, [&] { got = XGetWindowAttributes(dpy, xwindow, &attributes); }) && got != 0 &&
         attributes.map_state == IsViewable;
}

}  // namespace

bool standin::ReadBackDisplayed(HWND hwnd, standin::Picture* out) {
  ::Display* dpy = Open();
  if (dpy == nullptr || Find(hwnd) == nullptr || out == nullptr) return false;
  // Up to two seconds for the window to show on the screen with what was painted: a window manager may show it
  // some time after it is mapped, and may hide it again meanwhile; another program may destroy its X window, and
  // the messages run meanwhile may close the window.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    tvuser::Window* w = Find(hwnd);
    tvuser::Window* top = w != nullptr ? tvuser::TopLevelOf(w) : nullptr;
    const tvuser::Shown* shown = top != nullptr ? ShownOf(top) : nullptr;
    if (shown == nullptr) return false;
    if (!shown->mapped || !Viewable(dpy, shown->xwindow)) {
      if (std::chrono::steady_clock::now() >= end) return false;
      tvuser::PresenterPump(10);
      continue;
    }
    // The window shows: its pixels go to the display again, now that the display keeps what it is given.
    standin::RunUntilIdle();
    w = Find(hwnd);
    top = w != nullptr ? tvuser::TopLevelOf(w) : nullptr;
    shown = top != nullptr ? ShownOf(top) : nullptr;
    if (shown == nullptr) return false;
    if (top->surface) top->surface->dirty = true;
    tvuser::PresenterFlush();
    // The window's own pixels, for what of it lies off the screen: no display shows that part, and the display
    // refuses to read it back.
    standin::Picture picture;
    if (!standin::TakePicture(hwnd, &picture)) return false;
    RECT tr = tvuser::ScreenWindowRect(top), wr = tvuser::ScreenWindowRect(w);
    const int left = wr.left - tr.left, top0 = wr.top - tr.top;
    // Where the X window really is on the screen: a window manager may have placed it elsewhere. A window hidden
    // again meanwhile is refused, and waited for once more.
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    const int screen = DefaultScreen(dpy);
    XImage* image = nullptr;
    bool placed = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    tvuser::Quietly(dpy, [&] {
      placed = XTranslateCoordinates(dpy, shown->xwindow, RootWindow(dpy, screen), 0, 0, &rootX, &rootY, &child);
      if (!placed) return;
      x0 = std::max({left, -rootX, 0});
      y0 = std::max({top0, -rootY, 0});
      x1 = std::min({left + picture.width, DisplayWidth(dpy, screen) - rootX, static_cast<int>(top->cx)});
      y1 = std::min({top0 + picture.height, DisplayHeight(dpy, screen) - rootY, static_cast<int>(top->cy)});
      if (x1 > x0 && y1 > y0)
        image = XGetImage(dpy, shown->xwindow, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                          AllPlanes, ZPixmap);
    });
    if (!placed || (image == nullptr && x1 > x0 && y1 > y0)) {
      if (std::chrono::steady_clock::now() >= end) return false;
      tvuser::PresenterPump(10);
      continue;
    }
    if (image != nullptr) {
      const tvuser::FromVisual colour(dpy, tvuser::D().format);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          picture.pixels[static_cast<size_t>(y - top0) * static_cast<size_t>(picture.width) + (x - left)] =
              colour(XGetPixel(image, x - x0, y - y0));
      XDestroyImage(image);
    }
    *out = std::move(picture);
    return true;
  }
}

bool standin::SendDisplayClick(HWND hwnd, POINT clientPoint) {
  ::Display* dpy = Open();
  tvuser::Window* w = Find(hwnd);
  if (dpy == nullptr || w == nullptr) return false;
  tvuser::Window* top = tvuser::TopLevelOf(w);
  tvuser::Shown* shown = ShownOf(top);
  if (shown == nullptr) return false;
  POINT screen = tvuser::ClientToScreenPoint(w, clientPoint);
  RECT tr = tvuser::ScreenWindowRect(top);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent ev;
    std::memset(&ev, 0, sizeof(ev));
    ev.xbutton.type = type;
    ev.xbutton.display = dpy;
    ev.xbutton.window = shown->xwindow;
    ev.xbutton.root = DefaultRootWindow(dpy);
    ev.xbutton.x = screen.x - tr.left;
    ev.xbutton.y = screen.y - tr.top;
    ev.xbutton.x_root = screen.x;
    ev.xbutton.y_root = screen.y;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy, shown->xwindow, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
  XSync(dpy, False);
  return true;
}
