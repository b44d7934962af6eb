// Window classes and the window tree: creation with CREATESTRUCT, destruction, relations, window values,
// placement and coordinates, texts, visibility, enabling, activation, focus and capture.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standin/session.h"
#include "standin/system.h"
#include "user_hook.h"
#include "user_internal.h"

namespace tvuser {

// The one state that every function here reads and changes: windows, classes, z-order lists,
// focus, activation, capture, timers and posted messages.
State& S() {
  // Built on first use and never destroyed, so windows work during static start-up and exit.
  static State* state = new State();
  return *state;
}

// A null handle, or one not in the window map, gives null without setting an error. A destroyed
// window has already been removed from the map, so its handle also gives null.
Window* Find(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto& windows = S().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

// Like Find, but also sets ERROR_INVALID_WINDOW_HANDLE when the handle names no window.
Window* FindOrFail(HWND hwnd) {
  Window* w = Find(hwnd);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Climbs the parent chain to a window with no parent. If a parent handle names no live window,
// Find returns null and so does this.
Window* TopLevelOf(Window* w) {
  while (w != nullptr && w->parent != nullptr) w = Find(w->parent);
  return w;
}

bool IsRtl(const Window* w) { return w != nullptr && (w->exStyle & WS_EX_LAYOUTRTL) != 0; }

// Clamps each system metric to the range 0–256.
int FrameMetric(int index) { return std::max(0, std::min(GetSystemMetrics(index), 256)); }

namespace {
// Scales a 96-dpi size to dpi, rounded to nearest and capped at 256: 2 at 144 dpi gives (288 + 48)
// / 96 = 3. A dpi of zero or less returns the 96-dpi value.
int FrameScale(int at96, int dpi) {
  return dpi > 0 ? static_cast<int>(std::min<long long>((static_cast<long long>(at96) * dpi + 48) / 96, 256)) : at96;
}
}  // namespace

int FrameScaleX(int at96) {
  int dpiX = 96, dpiY = 96;
  standin::GetScreenDpi(&dpiX, &dpiY);
  return FrameScale(at96, dpiX);
}

int FrameScaleY(int at96) {
  int dpiX = 96, dpiY = 96;
  standin::GetScreenDpi(&dpiX, &dpiY);
  return FrameScale(at96, dpiY);
}

// Picks one frame width by priority: thick frame, then dialog frame, then border, else 0. The X
// metric is used for all four sides.
int FrameEdge(const Window* w) {
  if (w->style & WS_THICKFRAME) return FrameMetric(SM_CXFRAME);
  if ((w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) return FrameMetric(SM_CXDLGFRAME);
  if (w->style & WS_BORDER) return FrameMetric(SM_CXBORDER);
  return 0;
}

// The same edge is used on every side. Client and static edges widen it, and the top also gets the
// caption height, but only when both WS_CAPTION bits are set.
RECT FrameInsets(const Window* w) {
  int edge = FrameEdge(w);
  if (w->exStyle & WS_EX_CLIENTEDGE) edge += FrameMetric(SM_CXEDGE);
  if (w->exStyle & WS_EX_STATICEDGE) edge += FrameMetric(SM_CXBORDER);
  int caption = (w->style & WS_CAPTION) == WS_CAPTION ? FrameMetric(SM_CYCAPTION) : 0;
  return RECT{edge, edge + caption, edge, edge};
}

// Rectangle of the close button, relative to the window's top-left. It exists only for a full
// caption with a system menu.
bool CloseBoxOf(const Window* w, RECT* box) {
  if ((w->style & WS_CAPTION) != WS_CAPTION || !(w->style & WS_SYSMENU)) return false;
  const int edge = FrameEdge(w), caption = FrameMetric(SM_CYCAPTION);
  // A button of the caption's button size, two pixels (at 96 pixels per inch) in from the frame and centred in the
  // caption's height.
  const int inset = FrameScaleX(2);
  const int width = FrameMetric(SM_CXSIZE) - inset, height = std::min(FrameMetric(SM_CYSIZE), caption) - FrameScaleY(4);
  // For example, with cx 300, edge 4, inset 2 and SM_CXSIZE 18: the width is 16, so the box spans
  // x 278–294.
  const RECT r{w->cx - edge - inset - width, edge + (caption - height) / 2, w->cx - edge - inset,
               edge + (caption - height) / 2 + height};
  // Refuses a box that would be empty or would reach into the left frame, as in a very narrow
  // window.
  if (width <= 0 || height <= 0 || r.left < edge) return false;
  *box = r;
  return true;
}

bool InCloseBox(const Window* w, POINT screen) {
  RECT box;
  if (!CloseBoxOf(w, &box)) return false;
  const RECT r = ScreenWindowRect(w);
  // A right-to-left window's frame is drawn mirrored: its close box is at the left.
  const int x = IsRtl(w) ? r.right - 1 - screen.x : screen.x - r.left, y = screen.y - r.top;
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

int ClientWidth(const Window* w) {
  RECT in = FrameInsets(w);
  return std::max(0, w->cx - in.left - in.right);
}

int ClientHeight(const Window* w) {
  RECT in = FrameInsets(w);
  return std::max(0, w->cy - in.top - in.bottom);
}

// A top-level window's x and y are already screen coordinates. A child's are relative to its
// parent's client area, found recursively up the chain. In a right-to-left parent, x counts from
// the client's right edge: client 100–500 with x 10 and cx 50 gives left 440.
RECT ScreenWindowRect(const Window* w) {
  Window* parent = Find(w->parent);
  if (parent == nullptr) return RECT{w->x, w->y, w->x + w->cx, w->y + w->cy};
  RECT pc = ScreenClientRect(parent);
  int left = IsRtl(parent) ? pc.right - w->x - w->cx : pc.left + w->x;
  int top = pc.top + w->y;
  return RECT{left, top, left + w->cx, top + w->cy};
}

RECT ScreenClientRect(const Window* w) {
  RECT r = ScreenWindowRect(w);
  RECT in = FrameInsets(w);
  RECT c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
  // Insets larger than the window give an empty client rectangle, never an inverted one.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// In a right-to-left window the client origin is the right edge and x grows leftwards.
POINT ClientToScreenPoint(const Window* w, POINT p) {
  RECT c = ScreenClientRect(w);
  // Mirrored example: client right 500 and p.x 30 gives screen x 470. ScreenToClientPoint reverses
  // this exactly.
  return POINT{IsRtl(w) ? c.right - p.x : c.left + p.x, c.top + p.y};
}

POINT ScreenToClientPoint(const Window* w, POINT p) {
  RECT c = ScreenClientRect(w);
  return POINT{IsRtl(w) ? c.right - p.x : p.x - c.left, p.y - c.top};
}

bool IsVisibleTree(const Window* w) {
  while (w != nullptr) {
    if (!(w->style & WS_VISIBLE)) return false;
    w = Find(w->parent);
  }
  return true;
}

// Counts nesting depth around every window procedure call, so CollectGarbage knows whether any
// procedure is still on the stack. A missing window or procedure returns 0.
LRESULT CallProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (w == nullptr || w->proc == nullptr) return 0;
  ++S().callDepth;
  LRESULT r = w->proc(w->hwnd, message, wParam, lParam);
  --S().callDepth;
  return r;
}

// Freed windows wait in the graveyard until the outermost procedure call has returned. This keeps
// a Window pointer held by a running procedure valid while nested calls destroy that window.
void CollectGarbage() {
  if (S().callDepth == 0) S().graveyard.clear();
}

namespace {

// Case-insensitive for ASCII A–Z only; a null name never matches.
bool SameName(const std::u16string& a, LPCWSTR b) {
  if (b == nullptr) return false;
  size_t n = 0;
  while (b[n] != 0) ++n;
  if (n != a.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::u16string Copy(LPCWSTR text) {
  std::u16string out;
  if (text != nullptr)
    for (size_t i = 0; text[i] != 0; ++i) out.push_back(text[i]);
  return out;
}

// An integer resource is looked up by atom. A name is matched against application classes first,
// so an application class shadows a system class of the same name.
WindowClass* FindClass(LPCWSTR name) {
  State& s = S();
  if (name == nullptr) return nullptr;
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& c : s.classes)
      if (c->atom == atom) return c.get();
    return nullptr;
  }
  for (auto& c : s.classes)
    if (!c->system && SameName(c->name, name)) return c.get();
  for (auto& c : s.classes)
    if (c->system && SameName(c->name, name)) return c.get();
  return nullptr;
}

// Registers the system classes first. Class and window extra bytes must lie in 0–40000, and the
// name must be a string, not an atom. A duplicate is checked only against application classes.
// Each class takes the next atom from a counter.
ATOM AddClass(const WNDCLASSEXW& wc) {
  State& s = S();
  RegisterSystemClasses();
  if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr || wc.cbWndExtra < 0 || wc.cbClsExtra < 0 ||
      wc.cbWndExtra > 40000 || wc.cbClsExtra > 40000 || IS_INTRESOURCE(wc.lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (auto& c : s.classes) {
    if (!c->system && SameName(c->name, wc.lpszClassName)) {
      SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
      return 0;
    }
  }
  auto c = std::make_unique<WindowClass>();
  c->name = Copy(wc.lpszClassName);
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->atom = s.nextAtom++;
  ATOM atom = c->atom;
  s.classes.push_back(std::move(c));
  return atom;
}

void RemoveFromSiblings(Window* w) {
  State& s = S();
  std::vector<HWND>* list = &s.topLevels;
  if (Window* p = Find(w->parent)) list = &p->children;
  list->erase(std::remove(list->begin(), list->end(), w->hwnd), list->end());
}

// Children share their parent's list; windows without a parent share topLevels. Front of the list
// is top of the z-order.
std::vector<HWND>* SiblingList(Window* w) {
  if (Window* p = Find(w->parent)) return &p->children;
  return &S().topLevels;
}

// Sends WM_DESTROY to the window before its children (pre-order). The child list is copied because
// a procedure may change it.
void SendDestroy(Window* w) {
  CallProc(w, WM_DESTROY, 0, 0);
  std::vector<HWND> kids = w->children;
  for (HWND h : kids)
    if (Window* c = Find(h)) SendDestroy(c);
}

// Frees children before their parent, so each WM_NCDESTROY comes after those of its descendants.
// It then drops the window's timers and posted messages, its presenter and its sibling entry, and
// moves its ownership to the graveyard.
void SendNcDestroyAndFree(Window* w) {
  State& s = S();
  std::vector<HWND> kids = w->children;
  for (HWND h : kids)
    if (Window* c = Find(h)) SendNcDestroyAndFree(c);
  CallProc(w, WM_NCDESTROY, 0, 0);
  w->destroyed = true;
  for (size_t i = 0; i < s.timers.size();) {
    if (s.timers[i].hwnd == w->hwnd) {
      s.timers.erase(s.timers.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (auto it = s.posted.begin(); it != s.posted.end();) {
    if (it->hwnd == w->hwnd) {
      it = s.posted.erase(it);
    } else {
      ++it;
    }
  }
  if (w->presenter != nullptr) PresenterDestroy(w);
  RemoveFromSiblings(w);
  auto it = s.windows.find(w->hwnd);
  if (it != s.windows.end()) {
    s.graveyard.push_back(std::move(it->second));
    s.windows.erase(it);
  }
}

// True when h is root itself or any descendant of it.
bool InTree(Window* root, HWND h) {
  for (Window* w = Find(h); w != nullptr; w = Find(w->parent))
    if (w == root) return true;
  return false;
}

void ActivateTopLevel(Window* top, bool setFocus);

}  // namespace

// While an X11 presenter reports a screen, the system settings take its size and dpi; the
// program's own values are saved the first time. When that stops, the saved values are restored
// once. Otherwise nothing changes.
void FollowScreen() {
  State& s = S();
  standin::SystemSettings settings = standin::GetSystemSettings();
  int width = 0, height = 0, dpiX = 0, dpiY = 0;
  if (s.presentation == standin::Presentation::kX11 && PresenterScreen(&width, &height, &dpiX, &dpiY)) {
    if (!s.ownScreenKept) {
      s.ownScreenKept = true;
      s.ownScreen = SIZE{settings.screenWidth, settings.screenHeight};
      s.ownDpi = SIZE{settings.screenDpiX, settings.screenDpiY};
    }
    settings.screenWidth = width;
    settings.screenHeight = height;
    settings.screenDpiX = dpiX;
    settings.screenDpiY = dpiY;
  } else if (s.ownScreenKept) {
    s.ownScreenKept = false;
    settings.screenWidth = s.ownScreen.cx;
    settings.screenHeight = s.ownScreen.cy;
    settings.screenDpiX = s.ownDpi.cx;
    settings.screenDpiY = s.ownDpi.cy;
  } else {
    return;
  }
  standin::SetSystemSettings(settings);
}

// Runs once. The default is offscreen. TV_PRESENTATION may be empty, offscreen or x11; anything
// else is refused. With neither it nor DISPLAY set, the windows stay offscreen. Otherwise the
// presenter decides: available means X11, refused means failure, and unavailable means failure
// only when x11 was asked for.
void ChoosePresentation() {
  State& s = S();
  if (s.presentationChosen) return;
  s.presentationChosen = true;
  const char* display = std::getenv("DISPLAY");
  const char* mode = std::getenv("TV_PRESENTATION");
  const std::string asked = mode != nullptr ? mode : "";
  const std::string named = display != nullptr ? display : "";
  s.presentation = standin::Presentation::kOffscreen;
  if (asked == "offscreen") return;
  if (asked != "" && asked != "x11") {
    std::fprintf(stderr, "window stand-in: TV_PRESENTATION=%s is neither offscreen nor x11\n", asked.c_str());
    s.presentationRefused = true;
    return;
  }
  if (asked.empty() && named.empty()) return;
  if (PresenterAvailable()) {
    s.presentation = standin::Presentation::kX11;
    FollowScreen();
  } else if (PresenterRefused()) {
    // Asked for or guessed, a display that opens but whose colours cannot be served is a failure: the reason has
    // been said.
    s.presentationRefused = true;
  } else if (asked == "x11") {
    // Asked for: a failure. Only guessed from DISPLAY: a note, and the windows stay offscreen.
    if (named.empty()) {
      std::fprintf(stderr, "window stand-in: TV_PRESENTATION=x11, but DISPLAY names no display\n");
    } else {
      std::fprintf(stderr, "window stand-in: TV_PRESENTATION=x11, but the display %s cannot be opened\n",
                   named.c_str());
    }
    s.presentationRefused = true;
  } else {
    std::fprintf(stderr, "window stand-in: note: the display %s cannot be opened; the windows are kept offscreen\n",
                 named.c_str());
  }
}

// Only top-level windows get a surface. A size change resets the pixels to white 0x00FFFFFF. While
// device contexts are open, the old buffer is retired rather than freed, so those contexts keep
// valid memory.
void EnsureSurface(Window* top) {
  if (top == nullptr || top->parent != nullptr) return;
  if (!top->surface) top->surface = std::make_unique<Surface>();
  Surface& sf = *top->surface;
  // Pixels are kept for at most 4096 x 4096 of a window (64 MiB); what lies beyond is not drawn.
  int w = std::max(0, std::min(top->cx, kMaxSurfaceSide));
  int h = std::max(0, std::min(top->cy, kMaxSurfaceSide));
  if (sf.width != w || sf.height != h) {
    sf.width = w;
    sf.height = h;
    if (sf.openDCs > 0) sf.retired.push_back(std::move(sf.pixels));
    sf.pixels = std::vector<uint32_t>();
    sf.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00FFFFFF);
  }
}

namespace {

// Applies a new rectangle and sends the documented change messages.
void ApplyPosition(Window* w, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  State& s = S();
  WINDOWPOS wp{w->hwnd, insertAfter, x, y, cx, cy, flags};
  if (flags & SWP_NOMOVE) {
    wp.x = w->x;
    wp.y = w->y;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->cx;
    wp.cy = w->cy;
  }
  if (!(flags & SWP_NOSENDCHANGING))
    CallProc(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // A procedure may have set a negative size while handling WM_WINDOWPOSCHANGING; it is clamped to
  // 0.
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  bool moved = wp.x != w->x || wp.y != w->y;
  bool sized = wp.cx != w->cx || wp.cy != w->cy;
  bool visible = IsVisibleTree(w);
  RECT before = ScreenWindowRect(w);
  if (moved || sized) {
    w->x = wp.x;
    w->y = wp.y;
    w->cx = wp.cx;
    w->cy = wp.cy;
    if (w->parent == nullptr) EnsureSurface(w);
  }
  if (!(flags & SWP_NOZORDER)) {
    std::vector<HWND>* list = SiblingList(w);
    list->erase(std::remove(list->begin(), list->end(), w->hwnd), list->end());
    if (insertAfter == HWND_BOTTOM) {
      list->push_back(w->hwnd);
    } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      list->insert(list->begin(), w->hwnd);
    } else {
      auto it = std::find(list->begin(), list->end(), insertAfter);
      // An insertAfter that is not a sibling puts the window at the top.
      list->insert(it == list->end() ? list->begin() : it + 1, w->hwnd);
    }
  }
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  bool nowVisible = IsVisibleTree(w);
  if (!(flags & SWP_NOREDRAW) && (moved || sized || visible != nowVisible || (flags & SWP_FRAMECHANGED) ||
                                  !(flags & SWP_NOZORDER))) {
    // The old screen area is invalidated only if the window was visible before, so whatever it
    // uncovered gets repainted.
    if (visible) InvalidateScreenArea(w, before);
    if (nowVisible) {
      InvalidateFrame(w);
      InvalidateClient(w, nullptr, true, true);
    }
  }
  if (w->parent == nullptr && w->presenter != nullptr) {
    if (moved || sized) PresenterMove(w);
    if (visible != nowVisible) PresenterShow(w, nowVisible);
  }
  // The presenter is created lazily, the first time a top-level window is visible under X11.
  if (w->parent == nullptr && w->presenter == nullptr && nowVisible &&
      s.presentation == standin::Presentation::kX11) {
    PresenterCreate(w);
  }
  wp.x = w->x;
  wp.y = w->y;
  wp.cx = w->cx;
  wp.cy = w->cy;
  // The default window procedure turns this into WM_SIZE and WM_MOVE.
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  CallProc(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

// Always brings the window to the top of topLevels, even when it is already active. Otherwise the
// old window is deactivated before the new one is activated. Focus is set only when asked and when
// it is not already inside this top-level window.
void ActivateTopLevel(Window* top, bool setFocus) {
  State& s = S();
  if (top == nullptr) return;
  auto& list = s.topLevels;
  list.erase(std::remove(list.begin(), list.end(), top->hwnd), list.end());
  list.insert(list.begin(), top->hwnd);
  if (s.active == top->hwnd) return;
  HWND previous = s.active;
  s.active = top->hwnd;
  if (Window* old = Find(previous)) {
    CallProc(old, WM_NCACTIVATE, FALSE, 0);
    CallProc(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(top->hwnd));
  }
  CallProc(top, WM_NCACTIVATE, TRUE, 0);
  CallProc(top, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
  // Each Find check here guards against a procedure that destroyed the window while handling
  // activation.
  if (Find(top->hwnd) != nullptr && top->presenter != nullptr) PresenterFocus(top);
  if (setFocus && Find(top->hwnd) != nullptr) {
    Window* f = Find(s.focus);
    if (f == nullptr || TopLevelOf(f) != top) SetFocus(top->hwnd);
  }
}

}  // namespace

}  // namespace tvuser

using namespace tvuser;

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The small icon is left null.
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return AddClass(ex);
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // Only the full WNDCLASSEXW size is accepted.
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(*wc);
}

// System classes cannot be removed, and a class is refused while any window still uses it.
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
  State& s = S();
  WindowClass* c = FindClass(className);
  if (c == nullptr || c->system) {
    SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
    return FALSE;
  }
  for (auto& w : s.windows) {
    if (w.second->cls == c) {
      SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
      return FALSE;
    }
  }
  for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
    if (it->get() == c) {
      s.classes.erase(it);
      break;
    }
  }
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR className, LPWNDCLASSEXW out) {
  RegisterSystemClasses();
  WindowClass* c = FindClass(className);
  if (c == nullptr || out == nullptr) {
    SetLastError(1411);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // Hands back the caller's own name pointer, which may be an atom.
  out->lpszClassName = className;
  out->hIconSm = nullptr;
  return TRUE;
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || buffer == nullptr || count <= 0) return 0;
  // Copies at most count - 1 characters and returns that count, without the terminator.
  int n = static_cast<int>(std::min<size_t>(w->cls->name.size(), static_cast<size_t>(count - 1)));
  std::memcpy(buffer, w->cls->name.data(), static_cast<size_t>(n) * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}

ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(w->cls->background);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parentHandle, HMENU menu, HINSTANCE instance,
                            LPVOID param) {
  State& s = S();
  ChoosePresentation();
  RegisterSystemClasses();
  WindowClass* cls = FindClass(className);
  if (cls == nullptr) {
    SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
    return nullptr;
  }
  Window* parent = nullptr;
  HWND owner = nullptr;
  // HWND_MESSAGE is treated as no parent.
  if (parentHandle != nullptr && parentHandle != HWND_MESSAGE) {
    parent = Find(parentHandle);
    if (parent == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  if (style & WS_CHILD) {
    if (parent == nullptr) {
      SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
      return nullptr;
    }
  } else if (parent != nullptr) {
    // A pop-up or overlapped window with a "parent" is owned by that window's top-level window.
    owner = TopLevelOf(parent)->hwnd;
    parent = nullptr;
  }
  // The layout of a parent carries over to its children unless the parent forbids it.
  if (parent != nullptr && IsRtl(parent) && !(parent->exStyle & WS_EX_NOINHERITLAYOUT))
    exStyle |= WS_EX_LAYOUTRTL;

  auto win = std::make_unique<Window>();
  Window* w = win.get();
  // Each window takes the next value of a counter that grows by 4 per window.
  w->hwnd = reinterpret_cast<HWND>(s.nextHandle);
  s.nextHandle += 4;
  w->cls = cls;
  w->proc = cls->proc;
  w->parent = parent != nullptr ? parent->hwnd : nullptr;
  w->owner = owner;
  // WS_VISIBLE is held back and applied through ShowWindow at the end, so the window is not shown
  // before its creation messages.
  w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
  // Overlapped windows always get a caption and sibling clipping.
  if (!(style & (WS_CHILD | WS_POPUP))) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
  w->exStyle = exStyle;
  // For a child, the menu argument is its control ID.
  w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
  w->instance = instance;
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  // CW_USEDEFAULT becomes position 0, 0 or size 0, 0; when x is CW_USEDEFAULT, y is ignored.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  w->x = x;
  w->y = y;
  w->cx = std::max(0, width);
  w->cy = std::max(0, height);
  s.windows[w->hwnd] = std::move(win);
  HWND hwnd = w->hwnd;
  if (parent != nullptr) {
    parent->children.push_back(hwnd);
  } else {
    s.topLevels.push_back(hwnd);
    // A top-level window has its surface before any creation message is sent.
    EnsureSurface(w);
  }

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parentHandle;
  cs.cy = w->cy;
  cs.cx = w->cx;
  cs.y = w->y;
  cs.x = w->x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  // At every stage, a failure destroys the window if it still exists, collects garbage and returns
  // null. Find is checked after each callback because the callback may have destroyed the window.
  if (!CallCreateHooks(hwnd, &cs)) {
    if (Find(hwnd) != nullptr) DestroyWindow(hwnd);
    CollectGarbage();
    return nullptr;
  }
  if (Find(hwnd) == nullptr) return nullptr;
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 cancels creation.
  if (CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 || Find(hwnd) == nullptr) {
    if (Find(hwnd) != nullptr) DestroyWindow(hwnd);
    CollectGarbage();
    return nullptr;
  }
  if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || Find(hwnd) == nullptr) {
    if (Find(hwnd) != nullptr) DestroyWindow(hwnd);
    CollectGarbage();
    return nullptr;
  }
  // WM_SIZE carries the client size and WM_MOVE the window position. Both are sent directly, not
  // through SetWindowPos.
  CallProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(w), ClientHeight(w)));
  CallProc(w, WM_MOVE, 0, MAKELPARAM(w->x, w->y));
  if (parent != nullptr && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && Find(parent->hwnd) != nullptr)
    CallProc(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(w->id)),
             reinterpret_cast<LPARAM>(hwnd));
  if (Find(hwnd) == nullptr) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return Find(hwnd) != nullptr ? hwnd : nullptr;
}

// Order: owned pop-ups are destroyed, the window is hidden, capture and focus leave it, and
// activation passes to another window. The parent is notified, WM_DESTROY goes top-down and
// WM_NCDESTROY bottom-up, and only then is the window freed. Find is checked between steps because
// procedures may already have destroyed it.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  State& s = S();
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || w->destroyed) return FALSE;
  // Owned pop-ups go first, as on Windows.
  std::vector<HWND> owned;
  for (HWND h : s.topLevels)
    if (Window* o = Find(h); o != nullptr && o->owner == hwnd) owned.push_back(h);
  for (HWND h : owned) DestroyWindow(h);
  if (w->style & WS_VISIBLE) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (Find(hwnd) == nullptr) return TRUE;
  if (s.capture != nullptr && InTree(w, s.capture)) ReleaseCapture();
  if (s.focus != nullptr && InTree(w, s.focus)) {
    // The focus leaves quietly for the parent when there is one.
    Window* p = Find(w->parent);
    SetFocus(p != nullptr ? p->hwnd : nullptr);
  }
  if (s.active == hwnd) {
    s.active = nullptr;
    // Activation goes to the owner first; otherwise to the first other visible, enabled top-level
    // window in z-order. A hidden owner means no window is activated.
    Window* next = Find(w->owner);
    for (size_t i = 0; next == nullptr && i < s.topLevels.size(); ++i) {
      Window* t = Find(s.topLevels[i]);
      if (t != w && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED)) next = t;
    }
    if (next != nullptr && (next->style & WS_VISIBLE)) ActivateTopLevel(next, true);
  }
  if (Window* p = Find(w->parent); p != nullptr && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    CallProc(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)),
             reinterpret_cast<LPARAM>(hwnd));
  if (Find(hwnd) == nullptr) return TRUE;
  SendDestroy(w);
  if (Find(hwnd) == nullptr) return TRUE;
  SendNcDestroyAndFree(w);
  CollectGarbage();
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return Find(hwnd) != nullptr ? TRUE : FALSE; }

HWND WINAPI GetParent(HWND hwnd) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  // Children report their parent, pop-ups their owner, and overlapped windows null.
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  // A top-level window's parent is the desktop handle. Every flag other than GA_PARENT gives the
  // top-level window.
  if (flags == GA_PARENT) return w->parent != nullptr ? w->parent : GetDesktopWindow();
  return TopLevelOf(w)->hwnd;
}

HWND WINAPI GetDesktopWindow() {
  // The desktop is not a window of the stand-in; its handle is a fixed value that names no live window.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10));
}

HWND WINAPI GetWindow(HWND hwnd, UINT relation) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  // The first child is the top of the child z-order.
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  std::vector<HWND>* list = SiblingList(w);
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      // The list always contains w, so front and back exist.
      return list->front();
    case GW_HWNDLAST:
      return list->back();
    case GW_HWNDNEXT:
      return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return (it == list->begin() || it == list->end()) ? nullptr : *(it - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Searches direct children only, comparing IDs truncated to int.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  Window* w = FindOrFail(dialog);
  if (w == nullptr) return nullptr;
  for (HWND h : w->children)
    if (Window* c = Find(h); c != nullptr && static_cast<int>(c->id) == id) return h;
  SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return 0;
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  Window* p = Find(parent);
  Window* w = Find(hwnd);
  if (p == nullptr || w == nullptr) return FALSE;
  // Starts at the parent, so a window is never its own child.
  for (w = Find(w->parent); w != nullptr; w = Find(w->parent))
    if (w == p) return TRUE;
  return FALSE;
}

namespace {
// Depth-first, with each window reported before its children. A callback returning false stops the
// whole walk, and the children of a window the callback destroyed are skipped.
bool EnumTree(Window* w, WNDENUMPROC proc, LPARAM param) {
  // A copy, so that the callback may create or destroy windows on the way.
  std::vector<HWND> kids = w->children;
  for (HWND h : kids) {
    Window* c = Find(h);
    if (c == nullptr) continue;
    if (!proc(h, param)) return false;
    if (Window* again = Find(h); again != nullptr && !EnumTree(again, proc, param)) return false;
  }
  return true;
}
}  // namespace

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  Window* w = Find(parent);
  if (w == nullptr || proc == nullptr) return FALSE;
  // The result of the walk is ignored; any started enumeration returns TRUE.
  EnumTree(w, proc, param);
  return TRUE;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      // Gives the parent for a child and the owner otherwise.
      return reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
      return w->userData;
    default:
      break;
  }
  // Non-negative indexes read extra bytes at any alignment. With 16 extra bytes and an 8-byte
  // LONG_PTR, index 8 reads and index 12 fails with ERROR_INVALID_INDEX.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof(v));
    return v;
  }
  SetLastError(1413);  // ERROR_INVALID_INDEX
  return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      bool ex = index == GWL_EXSTYLE;
      DWORD& field = ex ? w->exStyle : w->style;
      // The procedure may rewrite styleNew during WM_STYLECHANGING, and the stored style takes the
      // rewritten value. No redraw or position change follows.
      STYLESTRUCT ss{field, static_cast<DWORD>(value)};
      // WS_VISIBLE is not changed through the style value of a child window's parent chain here; it is
      // stored as given, as on Windows.
      CallProc(w, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      // If the window was destroyed during WM_STYLECHANGING, 0 is returned and nothing is stored.
      if (Find(hwnd) == nullptr) return 0;
      old = static_cast<LONG_PTR>(static_cast<LONG>(field));
      field = ss.styleNew;
      CallProc(w, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      return old;
    }
    default:
      break;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + index, sizeof(old));
    std::memcpy(w->extra.data() + index, &value, sizeof(value));
    return old;
  }
  SetLastError(1413);
  return 0;
}

namespace {
// The four extra window bytes at an offset, or null (ERROR_INVALID_INDEX) when they lie outside.
uint8_t* ExtraLong(HWND hwnd, int index) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  // Both callers handle negative indexes before calling, so index is non-negative here.
  if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
    SetLastError(1413);  // ERROR_INVALID_INDEX
    return nullptr;
  }
  return w->extra.data() + index;
}
}  // namespace

// Extra window bytes are read and written four at a time here, whatever their offset.
LONG WINAPI GetWindowLongW(HWND hwnd, int index) {
  if (index < 0) return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
  LONG v = 0;
  if (uint8_t* p = ExtraLong(hwnd, index)) std::memcpy(&v, p, sizeof(v));
  return v;
}

LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  if (index < 0) return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
  LONG old = 0;
  if (uint8_t* p = ExtraLong(hwnd, index)) {
    std::memcpy(&old, p, sizeof(old));
    std::memcpy(p, &value, sizeof(value));
  }
  return old;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  ApplyPosition(w, insertAfter, x, y, cx, cy, flags);
  if (Find(hwnd) == nullptr) return TRUE;
  // Only a top-level window shown without SWP_NOACTIVATE is activated.
  if ((flags & SWP_SHOWWINDOW) && w->parent == nullptr && !(flags & SWP_NOACTIVATE)) ActivateTopLevel(w, true);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Never changes z-order or activation.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = ScreenWindowRect(w);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, ClientWidth(w), ClientHeight(w)};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || point == nullptr) return FALSE;
  *point = ClientToScreenPoint(w, *point);
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || point == nullptr) return FALSE;
  *point = ScreenToClientPoint(w, *point);
  return TRUE;
}

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // Null or the desktop handle stands for screen coordinates.
  Window* a = from != nullptr && from != GetDesktopWindow() ? FindOrFail(from) : nullptr;
  Window* b = to != nullptr && to != GetDesktopWindow() ? FindOrFail(to) : nullptr;
  if ((from != nullptr && from != GetDesktopWindow() && a == nullptr) ||
      (to != nullptr && to != GetDesktopWindow() && b == nullptr) || points == nullptr)
    return 0;
  for (UINT i = 0; i < count; ++i) {
    POINT p = a != nullptr ? ClientToScreenPoint(a, points[i]) : points[i];
    points[i] = b != nullptr ? ScreenToClientPoint(b, p) : p;
  }
  // Two points are a rectangle: keep left below right when a mirrored window turned them round.
  if (count == 2 && (IsRtl(a) != IsRtl(b)) && points[0].x > points[1].x) std::swap(points[0].x, points[1].x);
  POINT o1 = a != nullptr ? ClientToScreenPoint(a, POINT{0, 0}) : POINT{0, 0};
  POINT o2 = b != nullptr ? ClientToScreenPoint(b, POINT{0, 0}) : POINT{0, 0};
  // Packs the offset of from's client origin minus to's, x in the low word and y in the high word:
  // origins (100, 50) and (40, 20) give (60, 30).
  return MAKELONG(static_cast<WORD>(o1.x - o2.x), static_cast<WORD>(o1.y - o2.y));
}

BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
  if (rect == nullptr) return FALSE;
  // A bare window carries only the two styles; the menu flag is ignored.
  Window probe;
  probe.style = style;
  probe.exStyle = exStyle;
  RECT in = FrameInsets(&probe);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  // A null text is sent as an empty string.
  return CallProc(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0 ? TRUE
                                                                                                : FALSE;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || buffer == nullptr || count <= 0) return 0;
  // Leaves an empty string if the procedure writes nothing.
  buffer[0] = 0;
  return static_cast<int>(CallProc(w, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return 0;
  return static_cast<int>(CallProc(w, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SetWindowTextW(item, text) : FALSE;
}

// Every command but SW_HIDE shows the window; minimize and maximize are not told apart. The return
// value is the previous visibility.
BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  bool show = command != SW_HIDE;
  if (show != wasVisible) {
    CallProc(w, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (Find(hwnd) == nullptr) return wasVisible;
    bool activate = show && w->parent == nullptr && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                    command != SW_SHOWMINNOACTIVE;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                     (activate ? 0u : static_cast<UINT>(SWP_NOACTIVATE)));
    // When hidden, focus inside the window moves to its parent, and activation passes to the first
    // other visible, enabled top-level window.
    if (!show && Find(hwnd) != nullptr) {
      State& s = S();
      if (s.focus != nullptr && InTree(w, s.focus)) SetFocus(w->parent);
      if (s.active == hwnd) {
        s.active = nullptr;
        for (HWND h : s.topLevels) {
          Window* t = Find(h);
          if (t != w && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED)) {
            ActivateTopLevel(t, true);
            break;
          }
        }
      }
    }
  } else if (show && w->parent == nullptr && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) {
    ActivateTopLevel(w, true);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  return w != nullptr && IsVisibleTree(w) ? TRUE : FALSE;
}

// Disabling sends WM_CANCELMODE first, then sets the style, drops focus and capture inside the
// window, and sends WM_ENABLE FALSE. The return value is the previous disabled state.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
    CallProc(w, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    CallProc(w, WM_CANCELMODE, 0, 0);
    if (Find(hwnd) == nullptr) return FALSE;
    w->style |= WS_DISABLED;
    State& s = S();
    if (s.focus != nullptr && InTree(w, s.focus)) SetFocus(nullptr);
    if (s.capture != nullptr && InTree(w, s.capture)) ReleaseCapture();
    if (Find(hwnd) != nullptr) CallProc(w, WM_ENABLE, FALSE, 0);
  }
  // The client area is repainted only when the enabled state really changed.
  if (Find(hwnd) != nullptr && wasDisabled != !enable) InvalidateClient(w, nullptr, true, false);
  return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w != nullptr && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// First activates the target's top-level window, without focusing inside it. WM_KILLFOCUS is sent
// while no window holds focus, then WM_SETFOCUS. The previous window is returned only if it still
// exists.
HWND WINAPI SetFocus(HWND hwnd) {
  State& s = S();
  HWND previous = s.focus;
  if (hwnd == previous) return previous;
  Window* w = nullptr;
  if (hwnd != nullptr) {
    w = FindOrFail(hwnd);
    if (w == nullptr) return nullptr;
    Window* top = TopLevelOf(w);
    if (s.active != top->hwnd && (top->style & WS_VISIBLE)) {
      ActivateTopLevel(top, false);
      // An activation procedure may already have focused the target.
      if (s.focus == hwnd) return previous;
    }
  }
  s.focus = nullptr;
  if (Window* old = Find(previous)) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (w != nullptr && Find(hwnd) != nullptr) {
    s.focus = hwnd;
    CallProc(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return Find(previous) != nullptr ? previous : nullptr;
}

HWND WINAPI GetFocus() { return S().focus; }

HWND WINAPI SetActiveWindow(HWND hwnd) {
  State& s = S();
  HWND previous = s.active;
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  // Any window activates its top-level window.
  ActivateTopLevel(TopLevelOf(w), true);
  return previous;
}

HWND WINAPI GetActiveWindow() { return S().active; }

// Returns the first visible, enabled top-level window in z-order whose owner chain reaches owner's
// tree. The walk stops after 64 owners, so an ownership loop cannot spin forever.
Window* tvuser::EnabledPopupOf(Window* owner) {
  for (HWND h : S().topLevels) {
    Window* t = Find(h);
    if (t == nullptr || t == owner || !(t->style & WS_VISIBLE) || (t->style & WS_DISABLED)) continue;
    int depth = 0;
    for (Window* o = Find(t->owner); o != nullptr && depth < 64; o = Find(o->owner), ++depth) {
      if (TopLevelOf(o) == owner) return t;
    }
  }
  return nullptr;
}

void tvuser::BringEnabledPopupForward(Window* owner) {
  Window* popup = EnabledPopupOf(owner);
  if (popup == nullptr) return;
  const HWND hwnd = popup->hwnd;
  SetActiveWindow(hwnd);
  if (Window* still = Find(hwnd)) PresenterBringForward(still);
}

// When the display gives focus to a disabled window, it is handed to that window's enabled pop-up.
// When focus leaves, the window is deactivated without activating another, and focus is dropped.
void tvuser::FollowDisplayFocus(HWND hwnd, bool came) {
  State& s = S();
  Window* top = Find(hwnd);
  if (top == nullptr || top->parent != nullptr) return;
  if (came) {
    if (top->style & WS_DISABLED) {
      BringEnabledPopupForward(top);
    } else if ((top->style & WS_VISIBLE) && s.active != hwnd) {
      ActivateTopLevel(top, true);
    }
    return;
  }
  if (s.active != hwnd) return;
  s.active = nullptr;
  CallProc(top, WM_NCACTIVATE, FALSE, 0);
  if (Find(hwnd) != nullptr) CallProc(top, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  if (s.focus != nullptr) SetFocus(nullptr);
  // The keys let go of in another program were never seen here: none is held now, and the locks stay as they are.
  for (uint8_t& key : s.keys) key &= 1;
}

// TRUE when activation returned a previous window or the window is now active.
BOOL WINAPI SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) != nullptr || S().active == hwnd; }

HWND WINAPI GetForegroundWindow() { return S().active; }

HWND WINAPI SetCapture(HWND hwnd) {
  State& s = S();
  HWND previous = s.capture;
  // An unknown handle leaves capture unchanged.
  if (Find(hwnd) == nullptr) return previous;
  s.capture = hwnd;
  if (previous != nullptr && previous != hwnd)
    if (Window* old = Find(previous)) CallProc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

BOOL WINAPI ReleaseCapture() {
  State& s = S();
  HWND previous = s.capture;
  s.capture = nullptr;
  // Always succeeds; the previous holder, if it still exists, is told.
  if (Window* old = Find(previous)) CallProc(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() { return S().capture; }

SHORT WINAPI GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // The high bit: the key is down; the low bit: it is toggled on (Caps Lock, Num Lock).
  const uint8_t key = S().keys[virtualKey];
  const int down = (key & 0x80) ? -32768 : 0;
  // 0x81 gives -32768 | 1, down and toggled; keys outside 0–255 read as 0.
  return static_cast<SHORT>(down | (key & 1));
}

BOOL WINAPI MessageBeep(UINT) {
  State& s = S();
  ++s.beeps;
  // Every beep is counted; the bell sounds only under X11.
  if (s.presentation == standin::Presentation::kX11 && PresenterAvailable()) PresenterBell();
  return TRUE;
}

unsigned standin::BeepCount() { return S().beeps; }

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  *point = S().cursorPos;
  return TRUE;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = S().cursor;
  S().cursor = cursor;
  return previous;
}

HCURSOR WINAPI GetCursor() { return S().cursor; }

HCURSOR standin::CurrentCursor() { return S().cursor; }

bool standin::SetPresentation(standin::Presentation presentation) {
  ChoosePresentation();
  // X11 is refused when no presenter is available; the screen settings then follow the chosen
  // presentation.
  if (presentation == standin::Presentation::kX11 && !PresenterAvailable()) return false;
  S().presentation = presentation;
  FollowScreen();
  return true;
}

bool standin::PresentationUsable() {
  ChoosePresentation();
  // False after an invalid TV_PRESENTATION or an x11 display that could not be used.
  return !S().presentationRefused;
}

standin::Presentation standin::GetPresentation() {
  ChoosePresentation();
  return S().presentation;
}

void standin::SetIdleHandler(standin::IdleHandler handler, void* context) {
  S().idleHandler = handler;
  S().idleContext = context;
}
