// Real windows on an X11 display: each visible top-level window is shown as an X window that displays the
// window's surface, and the X window's events become window messages.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "standin/resource.h"
#include "text_utf.h"
#include "user_internal.h"

namespace tvuser {
namespace {

struct Shown {
  ::Window xwindow = 0;
  XImage* image = nullptr;
  bool mapped = false;
};

struct Display11 {
  ::Display* display = nullptr;
  bool tried = false;
  Atom deleteWindow = 0;
  std::unordered_map<::Window, HWND> byX;
  std::unordered_map<HCURSOR, Cursor> cursors;
  HCURSOR shownCursor = nullptr;
};

Display11& D() {
  static Display11* d = new Display11();
  return *d;
}

::Display* Open() {
  Display11& d = D();
  if (!d.tried) {
    d.tried = true;
    d.display = XOpenDisplay(nullptr);
    if (d.display != nullptr) d.deleteWindow = XInternAtom(d.display, "WM_DELETE_WINDOW", False);
  }
  return d.display;
}

Shown* ShownOf(Window* top) { return static_cast<Shown*>(top->presenter); }

void DropImage(Shown* shown) {
  if (shown->image != nullptr) {
    shown->image->data = nullptr;  // the pixels belong to the window's surface
    XDestroyImage(shown->image);
    shown->image = nullptr;
  }
}

// An image over the surface's own memory; the visual's channel layout is the surface's on every little-endian
// TrueColor display of 24 or 32 bits.
bool EnsureImage(::Display* dpy, Window* top, Shown* shown) {
  const Surface& sf = *top->surface;
  if (shown->image != nullptr && shown->image->width == sf.width && shown->image->height == sf.height &&
      shown->image->data == reinterpret_cast<const char*>(sf.pixels.data()))
    return true;
  DropImage(shown);
  if (sf.width <= 0 || sf.height <= 0) return false;
  int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  int depth = DefaultDepth(dpy, screen);
  if (depth != 24 && depth != 32) return false;
  shown->image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                              reinterpret_cast<char*>(const_cast<uint32_t*>(top->surface->pixels.data())),
                              static_cast<unsigned>(sf.width), static_cast<unsigned>(sf.height), 32, sf.width * 4);
  if (shown->image != nullptr) shown->image->byte_order = LSBFirst;
  return shown->image != nullptr;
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

UINT KeyFor(KeySym sym, char16_t* ch) {
  *ch = 0;
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>(sym);
  switch (sym) {
    case XK_space: return VK_SPACE;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    default: break;
  }
  // Other printable keys travel as packets that carry their character (Latin-1 and the Unicode key range).
  if (sym >= 0x20 && sym <= 0xFF) *ch = static_cast<char16_t>(sym);
  if (sym >= 0x1000100 && sym <= 0x100FFFF) *ch = static_cast<char16_t>(sym - 0x1000000);
  return *ch != 0 ? static_cast<UINT>(VK_PACKET) : 0u;
}

void Translate(const XEvent& ev) {
  Display11& d = D();
  State& s = S();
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
      break;
    case UnmapNotify:
      shown->mapped = false;
      break;
    case MotionNotify:
      s.input.push_back(InputEvent{WM_MOUSEMOVE, POINT{r.left + ev.xmotion.x, r.top + ev.xmotion.y}, 0, 0});
      break;
    case ButtonPress:
    case ButtonRelease: {
      bool down = ev.type == ButtonPress;
      UINT message = 0;
      if (ev.xbutton.button == Button1) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (ev.xbutton.button == Button3) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      if (message != 0)
        s.input.push_back(InputEvent{message, POINT{r.left + ev.xbutton.x, r.top + ev.xbutton.y}, 0, 0});
      break;
    }
    case KeyPress:
    case KeyRelease: {
      XKeyEvent key = ev.xkey;
      char buf[8];
      KeySym sym = 0;
      XLookupString(&key, buf, sizeof(buf), &sym, nullptr);
      char16_t ch = 0;
      UINT vk = KeyFor(sym, &ch);
      if (vk == 0) break;
      uint8_t slot = 0;
      if (vk == VK_PACKET) {
        slot = s.nextPacket++;
        s.packetChars[slot] = ch;
      }
      LPARAM data = 1 | (static_cast<LPARAM>(slot) << 16);
      if (ev.type == KeyRelease) data |= static_cast<LPARAM>(0xC0000000u);
      s.input.push_back(InputEvent{ev.type == KeyPress ? static_cast<UINT>(WM_KEYDOWN) : static_cast<UINT>(WM_KEYUP),
                                   POINT{0, 0}, vk, data});
      break;
    }
    case ClientMessage:
      if (static_cast<Atom>(ev.xclient.data.l[0]) == d.deleteWindow) PostMessageW(top->hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool PresenterAvailable() { return Open() != nullptr; }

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
                     KeyReleaseMask | StructureNotifyMask;
  unsigned w = static_cast<unsigned>(top->cx > 0 ? top->cx : 1), h = static_cast<unsigned>(top->cy > 0 ? top->cy : 1);
  shown->xwindow = XCreateWindow(dpy, RootWindow(dpy, screen), top->x, top->y, w, h, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  // The window draws its own frame and caption: ask the window manager for none of its own.
  Atom hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(dpy, shown->xwindow, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  XSizeHints size;
  std::memset(&size, 0, sizeof(size));
  size.flags = PPosition | PSize;
  size.x = top->x;
  size.y = top->y;
  size.width = static_cast<int>(w);
  size.height = static_cast<int>(h);
  XSetWMNormalHints(dpy, shown->xwindow, &size);
  Atom protocols[1] = {D().deleteWindow};
  XSetWMProtocols(dpy, shown->xwindow, protocols, 1);
  const std::string title = standin_internal::Utf16ToUtf8(top->text.c_str());
  XStoreName(dpy, shown->xwindow, title.c_str());
  XChangeProperty(dpy, shown->xwindow, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  top->presenter = shown;
  D().byX[shown->xwindow] = top->hwnd;
  if (top->style & WS_VISIBLE) XMapWindow(dpy, shown->xwindow);
  XFlush(dpy);
}

void PresenterDestroy(Window* top) {
  ::Display* dpy = Open();
  Shown* shown = ShownOf(top);
  if (dpy == nullptr || shown == nullptr) return;
  DropImage(shown);
  D().byX.erase(shown->xwindow);
  XDestroyWindow(dpy, shown->xwindow);
  XFlush(dpy);
  delete shown;
  top->presenter = nullptr;
}

void PresenterShow(Window* top, bool show) {
  ::Display* dpy = Open();
  Shown* shown = ShownOf(top);
  if (dpy == nullptr || shown == nullptr) return;
  if (show) {
    XMapWindow(dpy, shown->xwindow);
  } else {
    XUnmapWindow(dpy, shown->xwindow);
  }
  XFlush(dpy);
}

void PresenterMove(Window* top) {
  ::Display* dpy = Open();
  Shown* shown = ShownOf(top);
  if (dpy == nullptr || shown == nullptr) return;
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
    Translate(ev);
    any = true;
  }
  return any;
}

}  // namespace tvuser

using tvuser::Find;
using tvuser::Open;
using tvuser::ShownOf;

bool standin::ReadBackDisplayed(HWND hwnd, standin::Picture* out) {
  ::Display* dpy = Open();
  tvuser::Window* w = Find(hwnd);
  if (dpy == nullptr || w == nullptr || out == nullptr) return false;
  tvuser::Window* top = tvuser::TopLevelOf(w);
  tvuser::Shown* shown = ShownOf(top);
  if (shown == nullptr) return false;
  // Wait until the window is on the screen and shows what was painted.
  for (int i = 0; i < 200 && !shown->mapped; ++i) tvuser::PresenterPump(10);
  if (!shown->mapped) return false;
  standin::RunUntilIdle();
  tvuser::PresenterFlush();
  RECT tr = tvuser::ScreenWindowRect(top), wr = tvuser::ScreenWindowRect(w);
  // As offscreen, no picture is larger than a window's surface can be.
  int width = std::min<int>(wr.right - wr.left, tvuser::kMaxSurfaceSide);
  int height = std::min<int>(wr.bottom - wr.top, tvuser::kMaxSurfaceSide);
  if (width <= 0 || height <= 0) return false;
  XImage* image = XGetImage(dpy, shown->xwindow, wr.left - tr.left, wr.top - tr.top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out->pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return true;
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
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy, shown->xwindow, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
  XSync(dpy, False);
  return true;
}
