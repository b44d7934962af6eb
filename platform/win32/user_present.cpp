// Real windows on an X11 display: each visible top-level window is shown as an X window that displays the
// window's surface, the window manager is told what the window is, and the X window's events become window
// messages.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/resource.h"
#include "text_utf.h"
#include "user_internal.h"

namespace tvuser {
namespace {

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
    kSupportingWm,
    kWmNames
  };
  Atom wm[kWmNames] = {};
  // The time of the last press of a key or a button, which a request to activate a window names.
  Time userTime = CurrentTime;
  // The X input method that turns key presses into text (dead keys and compose sequences included), opened with
  // the first window; none when it cannot be opened or is not to be used.
  XIM inputMethod = nullptr;
  bool inputMethodTried = false;
  bool useInputMethod = true;
  std::unordered_map<::Window, HWND> byX;
  std::unordered_map<HCURSOR, Cursor> cursors;
  HCURSOR shownCursor = nullptr;
};

Display11& D() {
  static Display11* d = new Display11();
  return *d;
}

// Errors of requests are said on standard error and the program goes on; Xlib's own handler would end it.
int ReportXError(::Display* dpy, XErrorEvent* error) {
  char text[160] = "";
  XGetErrorText(dpy, error->error_code, text, sizeof(text));
  std::fprintf(stderr, "window stand-in: the display refused a request: %s (request %d.%d)\n", text,
               static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
  return 0;
}

int Level(int index, int levels) { return (index * 255 + (levels - 1) / 2) / (levels - 1); }

// Fills the format for the display's default visual; false (with the reason) when its pixels cannot be served.
bool ServeVisual(::Display* dpy, PixelFormat* f, std::string* why) {
  const int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  if (visual->c_class == TrueColor) {
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; ++c) {
      unsigned long m = masks[c];
      if (m == 0) {
        *why = "a true-colour visual without a channel";
        return false;
      }
      int shift = 0;
      while (!((m >> shift) & 1)) ++shift;
      const unsigned long top = m >> shift;
      f->mask[c] = m;
      f->shift[c] = shift;
      for (unsigned v = 0; v < 256; ++v) f->channel[c][v] = ((v * top + 127) / 255) << shift;
    }
    int count = 0, bitsPerPixel = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
      for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth) bitsPerPixel = formats[i].bits_per_pixel;
      XFree(formats);
    }
    f->surfaceLayout = bitsPerPixel == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    return true;
  }
  if (visual->c_class == PseudoColor && depth == 8) {
    Colormap map = DefaultColormap(dpy, screen);
    std::vector<unsigned long> taken;
    auto allocate = [&](int r, int g, int b, unsigned long* pixel) {
      XColor color;
      std::memset(&color, 0, sizeof(color));
      color.red = static_cast<unsigned short>(r * 257);
      color.green = static_cast<unsigned short>(g * 257);
      color.blue = static_cast<unsigned short>(b * 257);
      color.flags = DoRed | DoGreen | DoBlue;
      if (!XAllocColor(dpy, map, &color)) return false;
      taken.push_back(color.pixel);
      *pixel = color.pixel;
      return true;
    };
    for (int levels = kMostCubeLevels; levels >= kFewestCubeLevels; --levels) {
      bool ok = true;
      for (int i = 0; ok && i < levels * levels * levels; ++i)
        ok = allocate(Level(i / (levels * levels), levels), Level(i / levels % levels, levels),
                      Level(i % levels, levels), &f->cube[i]);
      for (int i = 0; ok && i < kGreyLevels; ++i) {
        const int v = Level(i, kGreyLevels);
        ok = allocate(v, v, v, &f->grey[i]);
      }
      if (ok) {
        f->palette = true;
        f->cubeLevels = levels;
        return true;
      }
      if (!taken.empty()) XFreeColors(dpy, map, taken.data(), static_cast<int>(taken.size()), 0);
      taken.clear();
    }
    *why = "its colour map has no room for the windows' colours";
    return false;
  }
  static const char* const kClasses[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor",
                                         "DirectColor"};
  const int cls = visual->c_class;
  *why = "it shows " + std::to_string(depth) + "-bit " + (cls >= 0 && cls <= 5 ? kClasses[cls] : "unknown") +
         " colours, which the windows cannot be drawn in";
  return false;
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
      static const char* const kWmNames[Display11::kWmNames] = {
          "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG",
          "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_ACTIVE_WINDOW",
          "_NET_SUPPORTING_WM_CHECK"};
      XInternAtoms(d.display, const_cast<char**>(kWmNames), Display11::kWmNames, False, d.wm);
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

// A surface pixel as a pixel of the display's visual.
unsigned long ToVisual(const PixelFormat& f, uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  if (!f.palette) return f.channel[0][r] | f.channel[1][g] | f.channel[2][b];
  auto square = [](int v) { return v * v; };
  const int n = f.cubeLevels, top = n - 1;
  const int ri = (r * top + 127) / 255, gi = (g * top + 127) / 255, bi = (b * top + 127) / 255;
  const int cubeError = square(r - Level(ri, n)) + square(g - Level(gi, n)) + square(b - Level(bi, n));
  const int k = ((r + g + b) * (kGreyLevels - 1) + 3 * 127) / (3 * 255);
  const int v = Level(k, kGreyLevels);
  const int greyError = square(r - v) + square(g - v) + square(b - v);
  return greyError < cubeError ? f.grey[k] : f.cube[(ri * n + gi) * n + bi];
}

// The colours of a read-back image's pixels: the masks' channels widened to 8 bits, or the colour map's entries.
class FromVisual {
 public:
  FromVisual(::Display* dpy, const PixelFormat& f) : f_(f) {
    if (!f.palette) return;
    std::vector<XColor> colors(256);
    for (int i = 0; i < 256; ++i) colors[static_cast<size_t>(i)].pixel = static_cast<unsigned long>(i);
    XQueryColors(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), colors.data(), 256);
    for (int i = 0; i < 256; ++i) {
      const XColor& c = colors[static_cast<size_t>(i)];
      map_[i] = (static_cast<uint32_t>(c.red >> 8) << 16) | (static_cast<uint32_t>(c.green >> 8) << 8) |
                static_cast<uint32_t>(c.blue >> 8);
    }
  }
  uint32_t operator()(unsigned long pixel) const {
    if (f_.palette) return map_[pixel & 0xFF];
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
      const unsigned long top = f_.mask[c] >> f_.shift[c];
      const unsigned long v = (pixel & f_.mask[c]) >> f_.shift[c];
      rgb = (rgb << 8) | static_cast<uint32_t>((v * 255 + top / 2) / top);
    }
    return rgb;
  }

 private:
  const PixelFormat& f_;
  uint32_t map_[256] = {};
};

Shown* ShownOf(Window* top) { return static_cast<Shown*>(top->presenter); }

void DropImage(Shown* shown) {
  if (shown->image != nullptr) {
    shown->image->data = nullptr;  // the pixels belong to the window's surface or to the converted rows
    XDestroyImage(shown->image);
    shown->image = nullptr;
  }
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

// The virtual key of a keysym; 0 for a keysym that names none.
UINT VirtualKeyOf(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>(sym);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (sym - XK_KP_0));
  switch (sym) {
    case XK_space: return VK_SPACE;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
    case XK_Next: case XK_KP_Next: return VK_NEXT;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Separator: return VK_SEPARATOR;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    default: return 0;
  }
}

// The letter key of a key's place on the keyboard, from the key's XKB name: the rows of letters are AD (Q to P),
// AC (A to L) and AB (Z to M), numbered from the left. 0 for a place without a letter on the US layout.
UINT LetterKeyOfPlace(const char (&name)[XkbKeyNameLength]) {
  static const char* const kRows[][2] = {{"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};
  if (name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9') return 0;
  const size_t column = static_cast<size_t>((name[2] - '0') * 10 + (name[3] - '0'));
  for (const auto& row : kRows) {
    if (name[0] != row[0][0] || name[1] != row[0][1]) continue;
    return column >= 1 && column <= std::strlen(row[1]) ? static_cast<UINT>(row[1][column - 1]) : 0u;
  }
  return 0;
}

// The letter key of the place of a key on the keyboard, whatever the layout: the keyboard's names of its keys say
// where each one is.
UINT LetterKeyOfKeycode(::Display* dpy, unsigned keycode) {
  XkbDescPtr keyboard = XkbGetMap(dpy, 0, XkbUseCoreKbd);
  if (keyboard == nullptr) return 0;
  UINT vk = 0;
  if (XkbGetNames(dpy, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
      keyboard->names->keys != nullptr && keycode >= keyboard->min_key_code && keycode <= keyboard->max_key_code)
    vk = LetterKeyOfPlace(keyboard->names->keys[keycode].name);
  XkbFreeKeyboard(keyboard, 0, True);
  return vk;
}

// The virtual key of a key: its keysym's, else the Latin letter the same key carries in another group of the
// keyboard, else the letter key of its place (as the keys of a Cyrillic, Greek, Hebrew or Arabic layout are the
// letter keys of their places, so that Ctrl with them gives the shortcuts of those letters), else VK_PACKET for a
// key that stands for a character; 0 for a key that means nothing here.
UINT VirtualKeyOfKey(::Display* dpy, unsigned keycode, KeySym sym) {
  if (UINT vk = VirtualKeyOf(sym)) return vk;
  if (keycode >= 8 && keycode <= 255) {
    for (unsigned group = 0; group < 4; ++group) {
      const KeySym other = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(keycode), static_cast<int>(group), 0);
      if ((other >= XK_a && other <= XK_z) || (other >= XK_A && other <= XK_Z)) return VirtualKeyOf(other);
    }
    if (UINT vk = LetterKeyOfKeycode(dpy, keycode)) return vk;
  }
  return KeysymCharacter(sym) != 0 ? static_cast<UINT>(VK_PACKET) : 0u;
}

void AppendCharacter(char32_t c, std::u16string* text) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    text->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    text->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else if (c != 0 && c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
    text->push_back(static_cast<char16_t>(c));
  }
}

// Closes the windows' input contexts when the input method goes away (its server ended).
void InputMethodGone(XIM, XPointer, XPointer) {
  Display11& d = D();
  d.inputMethod = nullptr;
  for (const auto& entry : d.byX) {
    Window* top = Find(entry.second);
    if (top != nullptr && top->presenter != nullptr) ShownOf(top)->input = nullptr;
  }
}

// Opens the input method of the user's locale (of XMODIFIERS, else Xlib's own, which follows the locale's compose
// table), or of C.UTF-8 when Xlib does not serve the user's locale or it is the plain C locale, which composes
// nothing. The program's own locale is left as it was: the input method keeps the one it was opened in.
XIM InputMethod(::Display* dpy) {
  Display11& d = D();
  if (!d.useInputMethod) return nullptr;
  if (d.inputMethodTried) return d.inputMethod;
  d.inputMethodTried = true;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  for (const char* locale : {"", "C.UTF-8"}) {
    const char* chosen = std::setlocale(LC_CTYPE, locale);
    if (chosen == nullptr || !XSupportsLocale()) continue;
    if (*locale == 0 && (std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0)) continue;
    for (const char* modifiers : {"", "@im=none"}) {
      if (XSetLocaleModifiers(modifiers) == nullptr) continue;
      d.inputMethod = XOpenIM(dpy, nullptr, nullptr, nullptr);
      if (d.inputMethod != nullptr) break;
    }
    if (d.inputMethod != nullptr) break;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  if (d.inputMethod != nullptr) {
    static XIMCallback gone{nullptr, InputMethodGone};
    XSetIMValues(d.inputMethod, XNDestroyCallback, &gone, nullptr);
  }
  return d.inputMethod;
}

// A context of the input method for a window, in a style that draws nothing of its own (the method's own window,
// if any, shows what is being composed); null without an input method or such a style.
XIC InputContext(::Display* dpy, ::Window window) {
  XIM im = InputMethod(dpy);
  if (im == nullptr) return nullptr;
  XIMStyles* styles = nullptr;
  XIMStyle chosen = 0;
  if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    for (XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
      for (unsigned short i = 0; chosen == 0 && i < styles->count_styles; ++i)
        if (styles->supported_styles[i] == wanted) chosen = wanted;
    }
    XFree(styles);
  }
  if (chosen == 0) return nullptr;
  return XCreateIC(im, XNInputStyle, chosen, XNClientWindow, window, XNFocusWindow, window, nullptr);
}

// What a key press types and its keysym: through the window's input context, which also gives what a dead key or
// a compose sequence made of earlier presses; without one, from the keyboard map: the control character
// XLookupString makes (Ctrl+A, Backspace, Return), else the keysym's character.
void LookUpPress(Shown* shown, XKeyEvent* key, KeySym* sym, std::u16string* text) {
  *sym = NoSymbol;
  text->clear();
  if (shown->input != nullptr) {
    char buffer[64];
    std::vector<char> larger;
    char* bytes = buffer;
    Status status = 0;
    int n = Xutf8LookupString(shown->input, key, buffer, sizeof(buffer), sym, &status);
    if (status == XBufferOverflow && n > 0) {
      larger.resize(static_cast<size_t>(n));
      bytes = larger.data();
      n = Xutf8LookupString(shown->input, key, bytes, n, sym, &status);
    }
    if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
    if ((status == XLookupChars || status == XLookupBoth) && n > 0)
      *text = standin_internal::Utf8ToUtf16(bytes, static_cast<size_t>(n));
    return;
  }
  char buffer[16];
  const int n = XLookupString(key, buffer, sizeof(buffer), sym, nullptr);
  const unsigned char first = static_cast<unsigned char>(buffer[0]);
  if (n == 1 && (first < 0x20 || first == 0x7F)) {
    text->assign(1, static_cast<char16_t>(first));
  } else {
    AppendCharacter(KeysymCharacter(*sym), text);
  }
}

// A key press or release as the message queue takes it: its virtual key, the key's place as the scan code, and
// for a press the characters it types. Delete types none, as on Windows; with Ctrl a key types its control
// character or nothing.
void QueueKeyEvent(::Display* dpy, const XKeyEvent& ev, Shown* shown) {
  XKeyEvent key = ev;
  KeySym sym = NoSymbol;
  std::u16string text;
  const bool press = ev.type == KeyPress;
  if (press) {
    LookUpPress(shown, &key, &sym, &text);
  } else {
    XLookupString(&key, nullptr, 0, &sym, nullptr);
  }
  text.erase(std::remove(text.begin(), text.end(), u'\x7F'), text.end());
  UINT vk = VirtualKeyOfKey(dpy, ev.keycode, sym);
  if (vk == 0 && !text.empty()) vk = VK_PACKET;
  if (vk == 0) return;
  if ((ev.state & ControlMask) && !text.empty() && text[0] >= 0x20) {
    text.clear();
    if (vk >= 'A' && vk <= 'Z') text.assign(1, static_cast<char16_t>(vk - 'A' + 1));
  }
  const unsigned scan = ev.keycode >= 8 ? (ev.keycode - 8) & 0xFF : 0;
  LPARAM data = 1 | (static_cast<LPARAM>(scan) << 16);
  if (!press) data |= static_cast<LPARAM>(0xC0000000u);
  // Alt, and a key pressed with Alt held (without Ctrl, which with Alt stands for AltGr), is a system key: its
  // character goes to the menu and the dialog as WM_SYSCHAR and is not typed into a field.
  const bool alt = vk == VK_MENU || (ev.state & Mod1Mask) != 0;
  UINT message = press ? static_cast<UINT>(WM_KEYDOWN) : static_cast<UINT>(WM_KEYUP);
  if (alt && !(ev.state & ControlMask)) {
    message = press ? static_cast<UINT>(WM_SYSKEYDOWN) : static_cast<UINT>(WM_SYSKEYUP);
    data |= static_cast<LPARAM>(1) << 29;  // the context code: Alt is down
  }
  InputEvent e{message, POINT{0, 0}, vk, data};
  e.typesText = press;
  e.text = std::move(text);
  S().input.push_back(std::move(e));
}

// Gives another program the clipboard's text it asks for: as UTF-8 or Latin-1 text, or the list of the forms
// offered; anything else is refused.
void AnswerSelectionRequest(const XSelectionRequestEvent& rq) {
  Display11& d = D();
  XEvent reply;
  std::memset(&reply, 0, sizeof(reply));
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = rq.display;
  reply.xselection.requestor = rq.requestor;
  reply.xselection.selection = rq.selection;
  reply.xselection.target = rq.target;
  reply.xselection.time = rq.time;
  reply.xselection.property = None;
  const Atom property = rq.property != None ? rq.property : rq.target;
  if (d.ownsClipboard && rq.selection == d.clipboard) {
    if (rq.target == d.targets) {
      Atom offered[3] = {d.targets, d.utf8, XA_STRING};
      XChangeProperty(rq.display, rq.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 3);
      reply.xselection.property = property;
    } else if (rq.target == d.utf8 || rq.target == XA_STRING) {
      std::string bytes;
      if (rq.target == d.utf8) {
        bytes = standin_internal::Utf16ToUtf8(S().clipboard);
      } else {
        for (char16_t c : S().clipboard) bytes.push_back(static_cast<char>(c <= 0xFF ? c : u'?'));
      }
      XChangeProperty(rq.display, rq.requestor, property, rq.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(rq.display, rq.requestor, False, 0, &reply);
  XFlush(rq.display);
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
      if (down) d.userTime = ev.xbutton.time;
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
      if (ev.type == KeyPress) d.userTime = ev.xkey.time;
      QueueKeyEvent(d.display, ev.xkey, shown);
      break;
    case FocusIn:
      if (shown->input != nullptr) XSetICFocus(shown->input);
      break;
    case FocusOut:
      if (shown->input != nullptr) XUnsetICFocus(shown->input);
      break;
    case ClientMessage:
      if (static_cast<Atom>(ev.xclient.data.l[0]) == d.deleteWindow) PostMessageW(top->hwnd, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool PresenterAvailable() { return Open() != nullptr; }

namespace {
// A pasted text is read 128 KiB at a time, and no more than 128 KiB of it is kept: even in characters of three
// bytes that fills an edit field's 32767 units.
constexpr long kClipboardReadWords = 32768;
constexpr size_t kClipboardKeep = 128 * 1024;
// How long the holder of the selection may take to answer, and to send each part of a text sent in parts; and how
// long a paste may take in all, however the holder goes on sending.
constexpr int kClipboardWaitMs = 2000;
constexpr int kClipboardPasteMs = 4000;

typedef std::chrono::steady_clock::time_point Deadline;

::Window ClipboardWindow(::Display* dpy) {
  Display11& d = D();
  if (d.clipboardWindow == 0) {
    d.clipboardWindow = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // Texts sent in parts arrive as changes of the window's transfer property.
    XSelectInput(dpy, d.clipboardWindow, PropertyChangeMask);
  }
  return d.clipboardWindow;
}

// Ends a transfer of parts before its end: the window that receives them goes, so that what the holder still sends
// reaches no later paste, and a new one takes its place when one is needed.
void AbandonTransfer(::Display* dpy) {
  Display11& d = D();
  if (d.clipboardWindow == 0 || d.ownsClipboard) return;
  XDestroyWindow(dpy, d.clipboardWindow);
  d.clipboardWindow = 0;
  XFlush(dpy);
}

struct EventWanted {
  ::Window window;
  int type;
  Atom property;  // for PropertyNotify: a new value of this property
};

Bool IsWanted(::Display*, XEvent* ev, XPointer arg) {
  const auto* wanted = reinterpret_cast<const EventWanted*>(arg);
  if (ev->type != wanted->type || ev->xany.window != wanted->window) return False;
  if (ev->type != PropertyNotify) return True;
  return ev->xproperty.atom == wanted->property && ev->xproperty.state == PropertyNewValue ? True : False;
}

Bool IsExposure(::Display*, XEvent* ev, XPointer) { return ev->type == Expose ? True : False; }

// Waits up to kClipboardWaitMs, and not past the paste's deadline, for the event; other events wait in the queue
// meanwhile, except that the windows go on showing their pixels where they are uncovered.
bool WaitForEvent(::Display* dpy, EventWanted wanted, Deadline end, XEvent* ev) {
  end = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs));
  for (;;) {
    if (XCheckIfEvent(dpy, ev, IsWanted, reinterpret_cast<XPointer>(&wanted))) return true;
    XEvent exposure;
    bool exposed = false;
    while (XCheckIfEvent(dpy, &exposure, IsExposure, nullptr)) {
      Translate(exposure);
      exposed = true;
    }
    if (exposed) PresenterFlush();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
}

// Drops the property changes of the holder window that wait in the queue: they belong to no transfer now.
void DropPropertyEvents(::Display* dpy, ::Window holder) {
  XEvent ev;
  while (XCheckTypedWindowEvent(dpy, holder, PropertyNotify, &ev)) {
  }
}

// The text taken so far: its bytes up to the first NUL (clipboard text ends there) and up to kClipboardKeep.
struct Received {
  std::string bytes;
  Atom type = None;     // the form the holder sent it in
  bool ended = false;   // a NUL was reached
  bool full() const { return ended || bytes.size() >= kClipboardKeep; }
  void Take(const char* data, size_t count) {
    size_t n = std::min(count, kClipboardKeep - std::min(kClipboardKeep, bytes.size()));
    if (const void* nul = std::memchr(data, 0, n)) {
      n = static_cast<size_t>(static_cast<const char*>(nul) - data);
      ended = true;
    }
    bytes.append(data, n);
  }
};

// What a read of the transfer property found.
struct PropertyRead {
  bool exists = false;
  bool empty = false;
  Atom type = None;
  int format = 0;
};

// Reads the transfer property (without deleting it), taking the bytes of a value of 8-bit items until nothing more
// can be kept.
bool ReadTransfer(::Display* dpy, ::Window holder, Atom property, Received* got, PropertyRead* read) {
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, holder, property, offset, got->full() ? 0 : kClipboardReadWords, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
      return false;
    if (type != None) {
      read->exists = true;
      read->empty = offset == 0 && count == 0 && after == 0;
      read->type = type;
      read->format = format;
      if (format == 8 && data != nullptr) got->Take(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    if (type == None || after == 0 || format != 8 || got->full()) return true;
    offset += static_cast<long>(count / 4);
  }
}

// Takes back the bytes of a character that a cut split at the end.
void DropSplitCharacter(std::string* bytes) {
  size_t start = bytes->size();
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    const unsigned char c = static_cast<unsigned char>((*bytes)[start - 1]);
    if ((c & 0xC0) != 0x80) {
      const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      if (bytes->size() - (start - 1) < length) bytes->resize(start - 1);
      return;
    }
    --start;
  }
}

// Takes a text sent in parts: each part is a new value of the transfer property, read and deleted to ask for the
// next, until an empty one ends it. Once nothing more can be kept, or when the holder stops sending or the paste's
// time is up, the transfer is left and what was taken is kept. False when no text came.
bool ReceiveParts(::Display* dpy, ::Window holder, Atom property, Deadline end, Received* got) {
  bool text = true;
  for (;;) {
    XEvent ev;
    if (!WaitForEvent(dpy, EventWanted{holder, PropertyNotify, property}, end, &ev)) {
      AbandonTransfer(dpy);
      return text && got->type != None;
    }
    PropertyRead part;
    if (!ReadTransfer(dpy, holder, property, got, &part)) {
      AbandonTransfer(dpy);
      return false;
    }
    // A new value that an earlier read took already leaves nothing to read: no part.
    if (!part.exists) continue;
    if (part.format != 8) {
      text = false;
    } else if (!part.empty) {
      got->type = part.type;
    }
    if (part.empty) {
      XDeleteProperty(dpy, holder, property);
      return text && got->type != None;
    }
    if (got->full()) {
      AbandonTransfer(dpy);
      return text;
    }
    XDeleteProperty(dpy, holder, property);
    XFlush(dpy);
  }
}

enum class Answer { kTaken, kRefused, kFailed };

// Asks the holder of the selection for its text in one form and takes what it sends, whole or in parts.
Answer Receive(::Display* dpy, Atom target, Deadline end, Received* got) {
  Display11& d = D();
  const ::Window holder = ClipboardWindow(dpy);
  XDeleteProperty(dpy, holder, d.transfer);
  XSync(dpy, False);
  DropPropertyEvents(dpy, holder);
  XConvertSelection(dpy, d.clipboard, target, d.transfer, holder, CurrentTime);
  XFlush(dpy);
  XEvent ev;
  if (!WaitForEvent(dpy, EventWanted{holder, SelectionNotify, None}, end, &ev)) {
    // A holder that answers after the wait must not answer a later paste with this one's text.
    AbandonTransfer(dpy);
    return Answer::kFailed;
  }
  if (ev.xselection.property == None) return Answer::kRefused;
  PropertyRead first;
  if (!ReadTransfer(dpy, holder, d.transfer, got, &first) || !first.exists) {
    AbandonTransfer(dpy);
    return Answer::kFailed;
  }
  // A large text comes in parts; deleting the announcement asks for the first.
  XDeleteProperty(dpy, holder, d.transfer);
  XFlush(dpy);
  if (first.type == d.incr) {
    *got = Received();
    return ReceiveParts(dpy, holder, d.transfer, end, got) ? Answer::kTaken : Answer::kFailed;
  }
  got->type = first.type;
  return first.format == 8 ? Answer::kTaken : Answer::kFailed;
}
}  // namespace

bool PresenterTakeClipboard() {
  ::Display* dpy = Open();
  if (dpy == nullptr) return false;
  Display11& d = D();
  const ::Window holder = ClipboardWindow(dpy);
  XSetSelectionOwner(dpy, d.clipboard, holder, CurrentTime);
  d.ownsClipboard = XGetSelectionOwner(dpy, d.clipboard) == holder;
  XFlush(dpy);
  return d.ownsClipboard;
}

bool PresenterReadClipboard(std::u16string* text, bool* ours) {
  ::Display* dpy = Open();
  *ours = false;
  if (dpy == nullptr) return false;
  Display11& d = D();
  const ::Window owner = XGetSelectionOwner(dpy, d.clipboard);
  if (owner != None && owner == d.clipboardWindow) {
    *ours = true;
    return false;
  }
  if (owner == None) return false;
  // UTF-8 text, else Latin-1 text (STRING) from a holder that offers no other.
  const Deadline end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardPasteMs);
  Received got;
  Answer answer = Receive(dpy, d.utf8, end, &got);
  if (answer == Answer::kRefused) {
    got = Received();
    answer = Receive(dpy, XA_STRING, end, &got);
  }
  if (d.clipboardWindow != 0) DropPropertyEvents(dpy, d.clipboardWindow);
  if (answer != Answer::kTaken) return false;
  if (got.type == XA_STRING) {
    text->clear();
    for (char c : got.bytes) text->push_back(static_cast<unsigned char>(c));
    return true;
  }
  if (!got.ended) DropSplitCharacter(&got.bytes);
  *text = standin_internal::Utf8ToUtf16(got.bytes);
  return true;
}

void PresenterBell() {
  ::Display* dpy = Open();
  if (dpy == nullptr) return;
  XBell(dpy, 0);
  XFlush(dpy);
}

void PresenterUseInputMethod(bool use) { D().useInputMethod = use; }

char32_t KeysymCharacter(unsigned long keysym) {
  const uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  return c <= 0x10FFFF ? static_cast<char32_t>(c) : 0;
}

bool PresenterRefused() {
  Open();
  return D().refused;
}

bool PresenterScreenSize(int* width, int* height) {
  ::Display* dpy = Open();
  if (dpy == nullptr) return false;
  *width = DisplayWidth(dpy, DefaultScreen(dpy));
  *height = DisplayHeight(dpy, DefaultScreen(dpy));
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
}

// The window manager of the screen, when one runs: the window its check property names names itself.
bool WindowManagerRuns(::Display* dpy) {
  const Atom check = D().wm[Display11::kSupportingWm];
  auto checkOf = [&](::Window window) {
    ::Window found = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      if (type == XA_WINDOW && format == 32 && count == 1)
        found = static_cast<::Window>(*reinterpret_cast<const long*>(data));
      XFree(data);
    }
    return found;
  };
  const ::Window named = checkOf(DefaultRootWindow(dpy));
  if (named == 0) return false;
  // A manager that ended may have left the root's property behind; its window went with it.
  int (*previous)(::Display*, XErrorEvent*) = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const ::Window self = checkOf(named);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return self == named;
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
                     KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
  unsigned w = static_cast<unsigned>(top->cx > 0 ? top->cx : 1), h = static_cast<unsigned>(top->cy > 0 ? top->cy : 1);
  shown->xwindow = XCreateWindow(dpy, RootWindow(dpy, screen), top->x, top->y, w, h, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  // The window draws its own frame and caption: ask the window manager for none of its own.
  Atom hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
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
  ::Display* dpy = Open();
  Shown* shown = ShownOf(top);
  if (dpy == nullptr || shown == nullptr) return;
  SetTitle(dpy, shown->xwindow, top->text);
  XFlush(dpy);
}

void PresenterBringForward(Window* top) {
  ::Display* dpy = Open();
  Shown* shown = ShownOf(top);
  if (dpy == nullptr || shown == nullptr) return;
  XRaiseWindow(dpy, shown->xwindow);
  // A window manager decides which window is active: it is asked, as for a click of the user's.
  if (WindowManagerRuns(dpy)) {
    Display11& d = D();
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
  XFlush(dpy);
}

void PresenterDestroy(Window* top) {
  ::Display* dpy = Open();
  Shown* shown = ShownOf(top);
  if (dpy == nullptr || shown == nullptr) return;
  DropImage(shown);
  if (shown->input != nullptr) XDestroyIC(shown->input);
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
    SetRole(dpy, top, shown);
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
  // The window's own pixels, for what of it lies off the screen: no display shows that part, and the display
  // refuses to read it back.
  standin::Picture picture;
  if (!standin::TakePicture(hwnd, &picture)) return false;
  RECT tr = tvuser::ScreenWindowRect(top), wr = tvuser::ScreenWindowRect(w);
  const int left = wr.left - tr.left, top0 = wr.top - tr.top;
  // Where the X window really is on the screen: a window manager may have placed it elsewhere.
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  const int screen = DefaultScreen(dpy);
  if (!XTranslateCoordinates(dpy, shown->xwindow, RootWindow(dpy, screen), 0, 0, &rootX, &rootY, &child))
    return false;
  const int x0 = std::max({left, -rootX, 0}), y0 = std::max({top0, -rootY, 0});
  const int x1 = std::min({left + picture.width, DisplayWidth(dpy, screen) - rootX, static_cast<int>(top->cx)});
  const int y1 = std::min({top0 + picture.height, DisplayHeight(dpy, screen) - rootY, static_cast<int>(top->cy)});
  if (x1 > x0 && y1 > y0) {
    XImage* image = XGetImage(dpy, shown->xwindow, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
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
