// The tool-tip control: tools (a window, or a rectangle of a window's client area) with texts; the owner relays
// its mouse messages, and when the mouse rests over a tool for the initial delay the tip appears below the
// pointer, until the mouse leaves the tool, a button is pressed or the pop-up delay runs out.
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A tool is keyed by its window and id. With TTF_IDISHWND, the id is itself the handle of the
// window the tool covers.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  // In the client coordinates of hwnd, used only when TTF_IDISHWND is not set.
  RECT rect{0, 0, 0, 0};
  // Copied in at add or update time. Empty text means no tip is ever shown for the tool.
  std::u16string text;
  LPARAM lParam = 0;
};

// One per tool-tip window, created on WM_NCCREATE and erased on WM_NCDESTROY.
struct Tip {
  std::vector<Tool> tools;
  bool active = true;
  int current = -1;        // the tool under the mouse
  bool shown = false;
  bool suppressed = false; // a button was pressed over the current tool: no tip until the mouse leaves it
  // Set when a tip appears and cleared only when the mouse leaves every tool, so moving from tool
  // to tool uses the short reshow delay.
  bool recentlyShown = false;
  // All three delays are timer periods in milliseconds.
  UINT initial = 500;
  UINT autopop = 5000;
  UINT reshow = 100;
};

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;

std::map<HWND, Tip>& Tips() {
  // Allocated once and never freed, so the map stays usable during static destruction.
  static auto* tips = new std::map<HWND, Tip>();
  return *tips;
}

bool SameTool(const Tool& t, HWND hwnd, UINT_PTR id) { return t.hwnd == hwnd && t.id == id; }

// Linear search by window and id. Null info or no match gives -1.
int FindTool(const Tip& tip, const TOOLINFOW* ti) {
  if (ti == nullptr) return -1;
  for (size_t i = 0; i < tip.tools.size(); ++i)
    if (SameTool(tip.tools[i], ti->hwnd, ti->uId)) return static_cast<int>(i);
  return -1;
}

// The text a tool info names: its own, a string resource, or none for the callback text.
std::u16string TextOf(const TOOLINFOW* ti) {
  // Null and callback text both give empty text, which Show treats as nothing to show.
  if (ti->lpszText == nullptr || ti->lpszText == LPSTR_TEXTCALLBACKW) return u"";
  if (IS_INTRESOURCE(ti->lpszText)) {
    const char16_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a read-only pointer to the resource text and
    // returns its length. The length bounds the copy, because that text need not be terminated.
    int n = LoadStringW(ti->hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText)),
                        reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text != nullptr ? std::u16string(text, static_cast<size_t>(n)) : std::u16string();
  }
  return std::u16string(ti->lpszText);
}

// Whether a point of a window's client area lies on the tool.
bool Hits(const Tool& t, HWND hwnd, POINT p) {
  // A whole-window tool matches any point of that window, and its rect is ignored.
  if (t.flags & TTF_IDISHWND) return reinterpret_cast<HWND>(t.id) == hwnd;
  return t.hwnd == hwnd && PtInRect(&t.rect, p);
}

HFONT TipFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

void Hide(HWND hwnd, Tip& tip) {
  // Both timers are killed every time, so a pending show is cancelled even when no tip is visible.
  KillTimer(hwnd, kShowTimer);
  KillTimer(hwnd, kPopTimer);
  if (tip.shown) {
    tip.shown = false;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Show(HWND hwnd, Tip& tip) {
  if (tip.current < 0 || tip.current >= static_cast<int>(tip.tools.size())) return;
  const Tool& t = tip.tools[static_cast<size_t>(tip.current)];
  if (t.text.empty()) return;
  SetWindowTextW(hwnd, t.text.c_str());
  // The tip's size: the text with a margin of 4 pixels, and a 1-pixel border.
  RECT r{0, 0, 0, 0};
  HDC dc = GetDC(hwnd);
  if (dc != nullptr) {
    HGDIOBJ old = SelectObject(dc, TipFont());
    DrawTextW(dc, t.text.c_str(), static_cast<int>(t.text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  // The measured text grows by 10 in width and 6 in height. For example, text measuring 60 by 13
  // gives a 70 by 19 tip.
  int width = (r.right - r.left) + 10, height = (r.bottom - r.top) + 6;
  // Below the pointer (the height of a cursor), kept on the screen.
  POINT at{0, 0};
  GetCursorPos(&at);
  int x = at.x, y = at.y + 20;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (x + width > sw) x = sw - width;
  // Near the bottom the tip goes above the pointer instead. For example, with at.y 1070 on a
  // 1080-high screen and height 19, 1090 + 19 exceeds 1080, so y = 1051.
  if (y + height > sh) y = at.y - height;
  x = std::max(0, x);
  y = std::max(0, y);
  SetWindowPos(hwnd, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  InvalidateRect(hwnd, nullptr, TRUE);
  tip.shown = true;
  tip.recentlyShown = true;
  // Every show restarts the pop-up timer at autopop.
  SetTimer(hwnd, kPopTimer, tip.autopop, nullptr);
}

// Only mouse movement chooses the tool. The first tool in insertion order that the point hits
// wins.
void Relay(HWND hwnd, Tip& tip, const MSG* m) {
  if (m == nullptr || !tip.active) return;
  switch (m->message) {
    case WM_MOUSEMOVE: {
      POINT p{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
      int found = -1;
      for (size_t i = 0; i < tip.tools.size(); ++i) {
        if (Hits(tip.tools[i], m->hwnd, p)) {
          found = static_cast<int>(i);
          break;
        }
      }
      // Moving within the same tool, or between points over no tool, changes nothing, so running
      // timers keep going.
      if (found == tip.current) return;
      bool wasShown = tip.shown;
      Hide(hwnd, tip);
      tip.current = found;
      tip.suppressed = false;
      if (found < 0) {
        tip.recentlyShown = false;
        return;
      }
      // Coming from a shown tip, or from a tool shown moments ago, uses reshow instead of initial.
      SetTimer(hwnd, kShowTimer, wasShown || tip.recentlyShown ? tip.reshow : tip.initial, nullptr);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCMOUSEMOVE:
      Hide(hwnd, tip);
      // Only a change of tool clears this, so the mouse must move onto another tool, or off every
      // tool, before a tip can show again.
      tip.suppressed = true;
      return;
    default:
      return;
  }
}

// Fills with the info background and frames it in the text color. It then draws the window text
// that Show set, cut to the buffer if longer.
void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
  FrameRect(dc, &r, GetSysColorBrush(COLOR_INFOTEXT));
  char16_t text[1024];
  int n = GetWindowTextW(hwnd, text, 1024);
  HGDIOBJ old = SelectObject(dc, TipFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  RECT inner = r;
  InflateRect(&inner, -4, -2);
  DrawTextW(dc, text, n, &inner, DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state is made on WM_NCCREATE so that every later message finds it. Earlier messages go to
  // the default procedure.
  if (message == WM_NCCREATE) Tips()[hwnd] = Tip();
  auto it = Tips().find(hwnd);
  if (it == Tips().end()) return DefWindowProcW(hwnd, message, wParam, lParam);
  Tip& tip = it->second;
  switch (message) {
    case WM_NCHITTEST:
      // HTTRANSPARENT passes mouse input to the window beneath, so the tip never takes the mouse
      // from the tool it covers.
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      // The background is left to Paint, which fills it.
      return 1;
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_TIMER:
      if (wParam == kShowTimer) {
        KillTimer(hwnd, kShowTimer);
        // The show timer fires once, and suppressed blocks it.
        if (!tip.suppressed) Show(hwnd, tip);
      } else if (wParam == kPopTimer) {
        Hide(hwnd, tip);
        // After the pop-up delay, suppressed keeps the tip down until the mouse reaches another
        // tool.
        tip.suppressed = true;
      }
      return 0;
    case TTM_ACTIVATE:
      tip.active = wParam != 0;
      if (!tip.active) Hide(hwnd, tip);
      return 0;
    case TTM_SETDELAYTIME: {
      // The delay is the signed low word of lParam. A negative value restores the default for that
      // delay.
      int time = static_cast<int>(static_cast<short>(LOWORD(lParam)));
      switch (wParam) {
        case TTDT_AUTOMATIC: {
          UINT base = time < 0 ? 500u : static_cast<UINT>(time);
          tip.initial = base;
          // For example, 500 gives initial 500, autopop 5000 and reshow 100, which are the same as
          // the defaults.
          tip.autopop = base * 10;
          tip.reshow = base / 5;
          break;
        }
        case TTDT_INITIAL:
          tip.initial = time < 0 ? 500u : static_cast<UINT>(time);
          break;
        case TTDT_AUTOPOP:
          tip.autopop = time < 0 ? 5000u : static_cast<UINT>(time);
          break;
        case TTDT_RESHOW:
          tip.reshow = time < 0 ? 100u : static_cast<UINT>(time);
          break;
        default:
          break;
      }
      return 0;
    }
    case TTM_RELAYEVENT:
      Relay(hwnd, tip, reinterpret_cast<const MSG*>(lParam));
      return 0;
    case TTM_ADDTOOLW: {
      const TOOLINFOW* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
      // cbSize must cover every field before lParam. A second tool with the same window and id is
      // refused.
      if (ti == nullptr || ti->cbSize < offsetof(TOOLINFOW, lParam) || FindTool(tip, ti) >= 0) return FALSE;
      Tool t;
      t.flags = ti->uFlags;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      t.text = TextOf(ti);
      // lParam is read only when cbSize reaches past it.
      t.lParam = ti->cbSize >= offsetof(TOOLINFOW, lpReserved) ? ti->lParam : 0;
      tip.tools.push_back(t);
      return TRUE;
    }
    case TTM_DELTOOLW: {
      int i = FindTool(tip, reinterpret_cast<const TOOLINFOW*>(lParam));
      if (i < 0) return 0;
      // Deleting the current tool hides the tip. Deleting an earlier one shifts current down, so
      // it still names the same tool.
      if (i == tip.current) {
        Hide(hwnd, tip);
        tip.current = -1;
      } else if (i < tip.current) {
        --tip.current;
      }
      tip.tools.erase(tip.tools.begin() + i);
      return 0;
    }
    case TTM_NEWTOOLRECTW: {
      const TOOLINFOW* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
      int i = FindTool(tip, ti);
      // Only the rectangle changes.
      if (i >= 0) tip.tools[static_cast<size_t>(i)].rect = ti->rect;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      const TOOLINFOW* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
      int i = FindTool(tip, ti);
      if (i < 0) return 0;
      tip.tools[static_cast<size_t>(i)].text = TextOf(ti);
      // A tip showing this tool is shown again, resized to the new text.
      if (tip.shown && i == tip.current) Show(hwnd, tip);
      return 0;
    }
    case TTM_GETTEXTW: {
      TOOLINFOW* ti = reinterpret_cast<TOOLINFOW*>(lParam);
      int i = FindTool(tip, ti);
      if (ti == nullptr || ti->lpszText == nullptr || IS_INTRESOURCE(ti->lpszText)) return 0;
      // wParam is the buffer size in characters, or 80 when it is zero. At most room - 1
      // characters are copied, then a terminator, so 100 characters into 80 copies 79. An unknown
      // tool gives empty text.
      size_t room = wParam != 0 ? static_cast<size_t>(wParam) : 80;
      const std::u16string empty;
      const std::u16string& text = i >= 0 ? tip.tools[static_cast<size_t>(i)].text : empty;
      size_t n = std::min(text.size(), room - 1);
      std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), ti->lpszText);
      ti->lpszText[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case TTM_GETTOOLINFOW: {
      TOOLINFOW* ti = reinterpret_cast<TOOLINFOW*>(lParam);
      int i = FindTool(tip, ti);
      if (i < 0) return FALSE;
      const Tool& t = tip.tools[static_cast<size_t>(i)];
      ti->uFlags = t.flags;
      ti->rect = t.rect;
      // lParam is written only when cbSize reaches past it.
      if (ti->cbSize >= offsetof(TOOLINFOW, lpReserved)) ti->lParam = t.lParam;
      return TRUE;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(tip.tools.size());
    case TTM_POP:
      Hide(hwnd, tip);
      return 0;
    case WM_NCDESTROY:
      Tips().erase(it);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // dwSize must match exactly. Registration happens on the first successful call, and a failed
  // registration is tried again on the next call.
  if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = TipProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = TOOLTIPS_CLASSW;
    registered = RegisterClassW(&wc) != 0;
  }
  return registered ? TRUE : FALSE;
}

void WINAPI InitCommonControls() {
  // Only the size is checked, so the class flag has no effect on what gets registered.
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
}
