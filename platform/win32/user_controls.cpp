// The default window procedure and the built-in control classes "Static" and "Button": their state,
// notifications and input handling; what they draw lives with the drawing code. The "Edit" class has a file of
// its own.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "user_internal.h"

namespace tvuser {
namespace {

// Tells the parent through WM_COMMAND: the control's id (cut to 16 bits) in the low word, the
// notification code in the high word and the control's handle as lParam. A control without a live
// parent tells no one.
void Notify(Window* w, WORD code) {
  Window* parent = Find(w->parent);
  if (parent == nullptr) return;
  CallProc(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(w->hwnd));
}

// Uses the signed GET_X/GET_Y macros, so a point left of or above the client area keeps its
// negative coordinate, and InClient rejects it.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// The test is half-open in client coordinates. With a client width of 80, x = 79 is inside and x =
// 80 is outside.
bool InClient(Window* w, POINT p) { return p.x >= 0 && p.y >= 0 && p.x < ClientWidth(w) && p.y < ClientHeight(w); }

void PaintWith(Window* w, void (*painter)(Window*, HDC)) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w->hwnd, &ps);
  // The window is looked up again after BeginPaint. If it is gone by then, neither the painter nor
  // EndPaint runs on it.
  if (Find(w->hwnd) == nullptr) return;
  painter(w, dc);
  EndPaint(w->hwnd, &ps);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCHITTEST:
      // A static control lets clicks through to its parent unless it asks for them.
      return (w->style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    // A click on a static control reaches its parent only with SS_NOTIFY. Without it, hit testing
    // already passes the click through.
    case WM_LBUTTONDOWN:
      if (w->style & SS_NOTIFY) Notify(w, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (w->style & SS_NOTIFY) Notify(w, STN_DBLCLK);
      return 0;
    default:
      return ControlDefault(w, message, wParam, lParam, PaintStatic);
  }
}

// A press that starts on the button captures the mouse, and releasing it inside the client area
// sends BN_CLICKED. The space bar gives the same click through key down and key up.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd);
      // SetFocus can run other windows' handlers, so the button may no longer exist before it
      // takes the capture.
      if (Find(hwnd) == nullptr) return 0;
      SetCapture(hwnd);
      w->tracking = true;
      w->pressed = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (w->tracking) {
        bool inside = InClient(w, PointOf(lParam));
        // The button repaints only when the pointer crosses its edge during a drag. Dragging out
        // clears pressed, and dragging back sets it again.
        if (inside != w->pressed) {
          w->pressed = inside;
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      // The click is decided before the state is reset. A release with no press on this button is
      // never a click, because tracking is false.
      bool click = w->tracking && InClient(w, PointOf(lParam));
      w->tracking = false;
      w->pressed = false;
      // Tracking is cleared before the capture is let go, so the WM_CAPTURECHANGED this may bring
      // does nothing here. The window can still be destroyed meanwhile, hence the lookup after it.
      if (GetCapture() == hwnd) ReleaseCapture();
      if (Find(hwnd) == nullptr) return 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (click) Notify(w, BN_CLICKED);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // lParam names the window that gains the capture. Losing it to any other window cancels the
      // press without a click.
      if (w->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
        w->tracking = false;
        w->pressed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        w->pressed = true;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      // Key up clicks only while pressed, so a release with no matching press sends nothing. A
      // BM_SETSTATE press followed by a space release also clicks.
      if (wParam == VK_SPACE && w->pressed) {
        w->pressed = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        Notify(w, BN_CLICKED);
      }
      return 0;
    case BM_GETSTATE:
      // Pushed and focus are the only state bits reported.
      return (w->pressed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
      w->pressed = wParam != 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return ControlDefault(w, message, wParam, lParam, PaintButton);
  }
}

void AddSystemClass(const char16_t* name, WNDPROC proc, UINT style, HCURSOR cursor) {
  auto c = std::make_unique<WindowClass>();
  c->name = name;
  c->proc = proc;
  c->style = style;
  c->cursor = cursor;
  c->system = true;
  c->atom = S().nextAtom++;
  S().classes.push_back(std::move(c));
}

}  // namespace

// What the built-in controls share: their font, a repaint when text, state or focus change, and painting
// everything (background included) in WM_PAINT.
LRESULT ControlDefault(Window* w, UINT message, WPARAM wParam, LPARAM lParam, void (*painter)(Window*, HDC)) {
  HWND hwnd = w->hwnd;
  switch (message) {
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the redraw flag; with zero, the new font shows only at the next
      // paint.
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_SETTEXT: {
      // The default procedure stores the text; the control then repaints to show it.
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Erasing is left to the painter, which fills the whole background itself in WM_PAINT.
      return TRUE;
    case WM_PAINT:
      PaintWith(w, painter);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void RegisterSystemClasses() {
  // Registration runs once per process. Each class gets the next atom from the shared counter.
  static bool done = false;
  if (done) return;
  done = true;
  AddSystemClass(u"Static", StaticProc, CS_DBLCLKS, nullptr);
  AddSystemClass(u"Button", ButtonProc, CS_DBLCLKS, nullptr);
  AddSystemClass(u"Edit", EditProc, CS_DBLCLKS, nullptr);
}

}  // namespace tvuser

using namespace tvuser;

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  // A handle with no window behind it gets 0 for every message.
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // A name given as an integer resource is not text and leaves the window's text unchanged.
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) {
        w->text.clear();
        for (size_t i = 0; cs->lpszName[i] != 0; ++i) w->text.push_back(cs->lpszName[i]);
      }
      return TRUE;
    }
    case WM_NCCALCSIZE:
      return 0;
    case WM_NCHITTEST: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT c = ScreenClientRect(w);
      RECT r = ScreenWindowRect(w);
      // The tests run in this order: client area, outside the window, close box, caption band, and
      // anything left is border. With a client top of 30 and a caption 18 high, y from 12 to 29 is
      // caption.
      if (p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom) return HTCLIENT;
      if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return HTNOWHERE;
      if (InCloseBox(w, p)) return HTCLOSE;
      // WS_CAPTION is two style bits, so both must be set.
      if ((w->style & WS_CAPTION) == WS_CAPTION && p.y < c.top && p.y >= c.top - FrameMetric(SM_CYCAPTION)) return HTCAPTION;
      return HTBORDER;
    }
    case WM_NCPAINT:
      PaintFrame(w);
      return 0;
    case WM_NCLBUTTONDOWN:
      // Dragging the caption moves a top-level window until the button is let go; the close box closes the window
      // when the button is let go over it.
      if (wParam == HTCAPTION && w->parent == nullptr) StartCaptionDrag(w);
      if (wParam == HTCLOSE) StartCloseBoxPress(w);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window the key was pressed in.
      if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29))) {
        if (Window* top = TopLevelOf(w)) PostMessageW(top->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      // Of the window menu's commands, closing: from the close box and from Alt+F4.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCACTIVATE:
      InvalidateFrame(w);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return EraseBackground(w, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_SETTEXT: {
      const char16_t* text = reinterpret_cast<const char16_t*>(lParam);
      w->text.clear();
      if (text != nullptr)
        for (size_t i = 0; text[i] != 0; ++i) w->text.push_back(text[i]);
      if ((w->style & WS_CAPTION) == WS_CAPTION) InvalidateFrame(w);
      // Only a top-level window's title goes to the presenter.
      if (w->parent == nullptr) PresenterRetitle(w);
      return TRUE;
    }
    case WM_GETTEXT: {
      char16_t* out = reinterpret_cast<char16_t*>(lParam);
      // wParam is the buffer size including the terminator. With wParam 5 and text of 8
      // characters, 4 are copied, a zero is written at index 4, and 4 is returned. A size of 0
      // writes nothing.
      if (out == nullptr || wParam == 0) return 0;
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w->text.data(), n * sizeof(char16_t));
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETCURSOR: {
      // The parent gets the first say; the class cursor serves the client area.
      if (Window* p = Find(w->parent)) {
        // The low word of lParam is the hit-test code. The class cursor is used only when no
        // ancestor claims the message.
        if (CallProc(p, WM_SETCURSOR, wParam, lParam)) return TRUE;
      }
      if (LOWORD(lParam) == HTCLIENT && w->cls->cursor != nullptr) {
        SetCursor(w->cls->cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_MOUSEACTIVATE: {
      if (Window* p = Find(w->parent)) {
        // A nonzero answer from an ancestor decides; otherwise the window activates.
        LRESULT r = CallProc(p, WM_MOUSEACTIVATE, wParam, lParam);
        if (r != 0) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus stays where it is if it is already on this window or one of its descendants.
        if (focus == nullptr || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (wp == nullptr) return 0;
      if (!(wp->flags & SWP_NOSIZE))
        CallProc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(w), ClientHeight(w)));
      // The WM_SIZE handler may have destroyed the window, so it is looked up again before
      // WM_MOVE.
      if (!(wp->flags & SWP_NOMOVE) && Find(hwnd) != nullptr) {
        RECT c = ScreenClientRect(w);
        POINT origin{c.left, c.top};
        if (Window* p = Find(w->parent)) {
          RECT pc = ScreenClientRect(p);
          // A child's position is given in its parent's client coordinates, a top-level window's
          // in screen coordinates.
          origin = POINT{c.left - pc.left, c.top - pc.top};
        }
        // Each coordinate is cut to 16 bits. A negative position keeps its two's-complement low
        // bits, which GET_X_LPARAM reads back as negative.
        CallProc(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
      }
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return DefaultControlColors(message, reinterpret_cast<HDC>(wParam));
    default:
      // Messages not handled here get 0.
      return 0;
  }
}
