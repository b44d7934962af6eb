// The message queue: sent, posted and input messages, WM_QUIT, WM_PAINT when nothing else waits, timers, the
// blocking wait, key translation and dispatch; and the test driver that feeds it input.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "user_internal.h"

namespace tvuser {

uint64_t Now() {
  State& s = S();
  if (s.presentation == standin::Presentation::kOffscreen) return s.virtualClock;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint64_t>(ms.count()) + s.virtualClock;
}

namespace {

// Two presses this close in time (milliseconds) and space (pixels across) make a double click.
constexpr DWORD kDoubleClickTime = 500;
constexpr int kDoubleClickDistance = 4;

bool MatchesWindow(HWND msgHwnd, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msgHwnd == nullptr;
  return msgHwnd == filter || IsChild(filter, msgHwnd);
}

bool MatchesRange(UINT message, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  return message >= lo && message <= hi;
}

WPARAM MouseKeyFlags() {
  const uint8_t* k = S().keys;
  WPARAM f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest visible window under a screen point; disabled children leave the point to their parent.
Window* WindowUnder(POINT screen) {
  State& s = S();
  for (HWND h : s.topLevels) {
    Window* t = Find(h);
    if (t == nullptr || !(t->style & WS_VISIBLE) || !Contains(ScreenWindowRect(t), screen)) continue;
    Window* w = t;
    for (;;) {
      if (!Contains(ScreenClientRect(w), screen)) break;
      Window* next = nullptr;
      for (HWND ch : w->children) {
        Window* c = Find(ch);
        if (c != nullptr && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) &&
            Contains(ScreenWindowRect(c), screen)) {
          next = c;
          break;
        }
      }
      if (next == nullptr) break;
      w = next;
    }
    return w;
  }
  return nullptr;
}

// Turns one raw input event into the message that GetMessage hands out. With remove, the side effects of
// taking the message happen: key state, WM_SETCURSOR, activation of a clicked window.
bool ConvertInput(const InputEvent& e, bool remove, MSG* out) {
  State& s = S();
  *out = MSG{};
  out->time = static_cast<DWORD>(Now());
  out->pt = s.cursorPos;
  if (e.message == WM_KEYDOWN || e.message == WM_KEYUP || e.message == WM_SYSKEYDOWN || e.message == WM_SYSKEYUP) {
    HWND target = s.focus != nullptr ? s.focus : s.active;
    if (Find(target) == nullptr) return false;
    out->hwnd = target;
    out->message = e.message;
    out->wParam = e.key;
    out->lParam = e.keyData;
    if (remove) {
      if (e.message == WM_KEYDOWN || e.message == WM_SYSKEYDOWN) {
        s.keys[e.key & 0xFF] = 0x80 | static_cast<uint8_t>((s.keys[e.key & 0xFF] ^ 1) & 1);
        s.keyTaken = *out;
        s.keyTypesText = e.typesText;
        s.keyText = e.text;
      } else {
        s.keys[e.key & 0xFF] &= 1;
      }
    }
    return true;
  }
  out->pt = e.screen;
  if (remove) {
    s.cursorPos = e.screen;
    s.lastRoot = e.root;
  }
  Window* target = Find(s.capture);
  LRESULT hit = HTCLIENT;
  if (target == nullptr) target = HitTest(e.screen, &hit);
  if (target == nullptr) return false;
  if (remove) {
    if (e.message == WM_LBUTTONDOWN) s.keys[VK_LBUTTON] = 0x80;
    if (e.message == WM_LBUTTONUP) s.keys[VK_LBUTTON] = 0;
    if (e.message == WM_RBUTTONDOWN) s.keys[VK_RBUTTON] = 0x80;
    if (e.message == WM_RBUTTONUP) s.keys[VK_RBUTTON] = 0;
    Window* top = TopLevelOf(target);
    if (top != nullptr && (top->style & WS_DISABLED)) {
      // A modal loop owns the input; a click on the window it disabled brings the loop's window forward.
      if (e.message == WM_LBUTTONDOWN || e.message == WM_RBUTTONDOWN) BringEnabledPopupForward(top);
      return false;
    }
    if (s.capture == nullptr) {
      CallProc(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target->hwnd),
               MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(e.message)));
      if (Find(target->hwnd) == nullptr) return false;
    }
    if ((e.message == WM_LBUTTONDOWN || e.message == WM_RBUTTONDOWN) && top != nullptr && s.active != top->hwnd) {
      LRESULT ma = CallProc(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->hwnd),
                            MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(e.message)));
      if (ma != MA_NOACTIVATE && Find(top->hwnd) != nullptr) SetActiveWindow(top->hwnd);
      if (Find(target->hwnd) == nullptr) return false;
    }
  }
  out->hwnd = target->hwnd;
  UINT message = e.message;
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
    // A second press of the same button soon after the first, close by, on the same window is a double click for
    // classes that ask for them.
    bool twice = s.lastPress.hwnd == target->hwnd && s.lastPress.message == message &&
                 out->time - s.lastPress.time <= kDoubleClickTime &&
                 std::abs(e.screen.x - s.lastPress.pt.x) <= kDoubleClickDistance / 2 &&
                 std::abs(e.screen.y - s.lastPress.pt.y) <= kDoubleClickDistance / 2;
    if (twice && (target->cls->style & CS_DBLCLKS) && (hit == HTCLIENT || s.capture != nullptr)) {
      message = message == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
      if (remove) s.lastPress = MSG{};
    } else if (remove) {
      s.lastPress = MSG{target->hwnd, message, 0, 0, out->time, e.screen};
    }
  }
  if (hit == HTCLIENT || s.capture != nullptr) {
    POINT c = ScreenToClientPoint(target, e.screen);
    out->message = message;
    out->wParam = MouseKeyFlags();
    out->lParam = MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y));
  } else {
    out->message = e.message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    out->wParam = static_cast<WPARAM>(hit);
    out->lParam = MAKELPARAM(static_cast<WORD>(e.screen.x), static_cast<WORD>(e.screen.y));
  }
  return true;
}

Timer* NextDueTimer(HWND filter) {
  State& s = S();
  uint64_t now = Now();
  Timer* best = nullptr;
  for (Timer& t : s.timers) {
    if (t.due > now || !MatchesWindow(t.hwnd, filter)) continue;
    if (best == nullptr || t.due < best->due) best = &t;
  }
  return best;
}

// While a window is dragged by its caption, the pointer's moves place it and the left button's release ends the
// drag; these events become no messages. True when the event was taken so.
bool FollowCaptionDrag(const InputEvent& e) {
  State& s = S();
  if (s.moving == nullptr) return false;
  Window* w = Find(s.moving);
  if (w == nullptr) {
    s.moving = nullptr;
    return false;
  }
  if (e.message == WM_MOUSEMOVE) {
    s.cursorPos = e.screen;
    s.lastRoot = e.root;
    SetWindowPos(w->hwnd, nullptr, s.moveOrigin.x + e.root.x - s.moveFrom.x, s.moveOrigin.y + e.root.y - s.moveFrom.y,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
  }
  if (e.message == WM_LBUTTONUP) {
    s.moving = nullptr;
    s.keys[VK_LBUTTON] = 0;
    return true;
  }
  return false;
}

// While a close box is pressed, the pointer's moves show it pressed or not as they go over it or leave it, and the
// left button's release closes its window when it is let go over the box; these events become no messages. True
// when the event was taken so.
bool FollowCloseBoxPress(const InputEvent& e) {
  State& s = S();
  if (s.closing == nullptr) return false;
  Window* w = Find(s.closing);
  if (w == nullptr) {
    s.closing = nullptr;
    s.closeBoxDown = false;
    return false;
  }
  if (e.message != WM_MOUSEMOVE && e.message != WM_LBUTTONUP) return false;
  s.cursorPos = e.screen;
  s.lastRoot = e.root;
  const bool over = InCloseBox(w, e.screen);
  const bool closes = e.message == WM_LBUTTONUP && over;
  if (e.message == WM_LBUTTONUP) {
    s.closing = nullptr;
    s.keys[VK_LBUTTON] = 0;
  }
  const bool down = s.closing != nullptr && over;
  if (down != s.closeBoxDown) {
    s.closeBoxDown = down;
    InvalidateFrame(w);
  }
  if (closes)
    PostMessageW(w->hwnd, WM_SYSCOMMAND, SC_CLOSE,
                 MAKELPARAM(static_cast<WORD>(e.screen.x), static_cast<WORD>(e.screen.y)));
  return true;
}

// The display's keyboard coming to a window or leaving it, in turn with the keys typed: taken from the input, it
// becomes no message but the window's activation or deactivation (true). A key the display sent to a window while
// none of the program's is active (the keys follow the pointer, which is over it) tells that the window has the
// keyboard: it becomes the active one, and the key is taken then (false).
bool FollowKeyboardFocus() {
  State& s = S();
  const InputEvent& e = s.input.front();
  if (e.message == WM_SETFOCUS || e.message == WM_KILLFOCUS) {
    const HWND window = reinterpret_cast<HWND>(e.key);
    const bool came = e.message == WM_SETFOCUS;
    s.input.pop_front();
    FollowDisplayFocus(window, came);
    return true;
  }
  if (e.window != nullptr && s.focus == nullptr && s.active == nullptr) FollowDisplayFocus(e.window, true);
  return false;
}

// One attempt to take a message, in the documented order of priority.
bool Fetch(MSG* msg, HWND filter, UINT lo, UINT hi, bool remove) {
  State& s = S();
  for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
    if (MatchesWindow(it->hwnd, filter) && MatchesRange(it->message, lo, hi)) {
      *msg = *it;
      if (remove) s.posted.erase(it);
      return true;
    }
  }
  while (!s.input.empty()) {
    if (FollowKeyboardFocus()) continue;
    if (s.input.empty()) break;
    InputEvent e = s.input.front();
    if (FollowCaptionDrag(e) || FollowCloseBoxPress(e)) {
      s.input.pop_front();
      continue;
    }
    MSG m;
    if (!ConvertInput(e, false, &m)) {
      s.input.pop_front();  // nobody can take it
      continue;
    }
    if (!MatchesWindow(m.hwnd, filter) || !MatchesRange(m.message, lo, hi)) break;
    if (!remove) {
      *msg = m;
      return true;
    }
    s.input.pop_front();
    if (ConvertInput(e, true, &m)) {
      *msg = m;
      return true;
    }
  }
  if (s.quitPending) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(s.quitCode);
    msg->time = static_cast<DWORD>(Now());
    if (remove) s.quitPending = false;
    return true;
  }
  if (MatchesRange(WM_PAINT, lo, hi)) {
    CheckCaretBlink();
    if (Window* w = NextWindowToPaint(filter)) {
      *msg = MSG{};
      msg->hwnd = w->hwnd;
      msg->message = WM_PAINT;
      msg->time = static_cast<DWORD>(Now());
      msg->pt = s.cursorPos;
      return true;
    }
  }
  if (MatchesRange(WM_TIMER, lo, hi)) {
    if (Timer* t = NextDueTimer(filter)) {
      *msg = MSG{};
      msg->hwnd = t->hwnd;
      msg->message = WM_TIMER;
      msg->wParam = t->id;
      msg->lParam = reinterpret_cast<LPARAM>(t->proc);
      msg->time = static_cast<DWORD>(Now());
      msg->pt = s.cursorPos;
      if (remove) t->due = Now() + t->period;
      return true;
    }
  }
  return false;
}

void RunIdleHandler() {
  State& s = S();
  bool was = s.inIdleHandler;
  s.inIdleHandler = true;
  s.idleHandler(s.idleContext);
  s.inIdleHandler = was;
}

// The driver's input runs the queue at once, except inside a wait, whose own loop takes it.
void RunAfterInput() {
  if (!S().inIdleHandler) standin::RunUntilIdle();
}

// Waits until a message can be taken. Offscreen nothing arrives by itself: the idle handler gets one turn,
// then the clock jumps to the next timer, and with neither the queue is told to quit.
void WaitForInput(HWND filter, UINT lo, UINT hi) {
  State& s = S();
  bool handlerRan = false;
  MSG probe;
  while (!Fetch(&probe, filter, lo, hi, false)) {
    // Everything is painted now: the windows shown for the first time are taken (and closed when asked).
    if (TakeFirstPaintSnapshots()) continue;
    if (s.presentation == standin::Presentation::kX11 && PresenterAvailable()) {
      PresenterFlush();
      int timeout = 1000;
      for (const Timer& t : s.timers) {
        uint64_t now = Now();
        int left = t.due > now ? static_cast<int>(std::min<uint64_t>(t.due - now, 1000)) : 0;
        timeout = std::min(timeout, left);
      }
      const int blink = MillisecondsToCaretBlink();
      if (blink >= 0) timeout = std::min(timeout, blink);
      if (s.idleHandler != nullptr && !handlerRan) {
        handlerRan = true;
        RunIdleHandler();
        continue;
      }
      PresenterPump(timeout);
      continue;
    }
    if (s.idleHandler != nullptr && !handlerRan) {
      handlerRan = true;
      RunIdleHandler();
      continue;
    }
    uint64_t earliest = UINT64_MAX;
    for (const Timer& t : s.timers)
      if (MatchesWindow(t.hwnd, filter)) earliest = std::min(earliest, t.due);
    if (earliest != UINT64_MAX && MatchesRange(WM_TIMER, lo, hi)) {
      if (earliest > s.virtualClock) s.virtualClock = earliest;
      continue;
    }
    std::fprintf(stderr, "window stand-in: the message queue is empty and nothing can arrive; posting WM_QUIT\n");
    s.quitPending = true;
  }
}

void PumpDisplay() {
  State& s = S();
  if (s.presentation == standin::Presentation::kX11 && PresenterAvailable()) PresenterPump(0);
}

}  // namespace

void StartCaptionDrag(Window* top) {
  State& s = S();
  s.moving = top->hwnd;
  s.moveFrom = s.lastRoot;
  s.moveOrigin = POINT{top->x, top->y};
}

void StartCloseBoxPress(Window* w) {
  State& s = S();
  s.closing = w->hwnd;
  s.closeBoxDown = true;
  InvalidateFrame(w);
}

Window* HitTest(POINT screen, LRESULT* hitCode) {
  Window* w = WindowUnder(screen);
  while (w != nullptr) {
    LRESULT hit = CallProc(w, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    if (hit != HTTRANSPARENT) {
      *hitCode = hit;
      return w;
    }
    w = Find(w->parent);
  }
  return nullptr;
}

}  // namespace tvuser

using namespace tvuser;

LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return 0;
  LRESULT r = CallProc(w, message, wParam, lParam);
  return r;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd != nullptr && FindOrFail(hwnd) == nullptr) return FALSE;
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(Now());
  m.pt = S().cursorPos;
  S().posted.push_back(m);
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  S().quitPending = true;
  S().quitCode = exitCode;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (msg == nullptr) return FALSE;
  PumpDisplay();
  if (!Fetch(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0)) return FALSE;
  S().lastMessageTime = msg->time;
  return TRUE;
}

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && FindOrFail(hwnd) == nullptr)
    return -1;
  CollectGarbage();
  PumpDisplay();
  for (;;) {
    if (Fetch(msg, hwnd, filterMin, filterMax, true)) break;
    WaitForInput(hwnd, filterMin, filterMax);
  }
  S().lastMessageTime = msg->time;
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI WaitMessage() {
  WaitForInput(nullptr, 0, 0);
  return TRUE;
}

DWORD WINAPI GetMessageTime() { return S().lastMessageTime; }

namespace {
// The character of a key from its virtual key and the keys held, for keys whose characters the keyboard did not
// say: letters (Shift and Caps Lock give capitals, Ctrl their control characters), digits, the keypad's digits and
// signs, and the keys that type a control character.
char16_t CharacterOfKey(UINT vk) {
  const State& s = S();
  const bool shift = (s.keys[VK_SHIFT] & 0x80) != 0;
  const bool control = (s.keys[VK_CONTROL] & 0x80) != 0 && !(s.keys[VK_MENU] & 0x80);
  const bool capsLock = (s.keys[VK_CAPITAL] & 1) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    // A letter with Ctrl is its control character: Ctrl+A is 1, Ctrl+C 3, Ctrl+V 0x16.
    if (control) return static_cast<char16_t>(vk - 'A' + 1);
    return static_cast<char16_t>(shift != capsLock ? vk : vk + 32);
  }
  if (control) return 0;
  if (vk >= '0' && vk <= '9') return shift ? 0 : static_cast<char16_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_SPACE: case VK_RETURN: case VK_BACK: case VK_TAB: case VK_ESCAPE: return static_cast<char16_t>(vk);
    default: return 0;
  }
}
}  // namespace

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  State& s = S();
  std::u16string text;
  const MSG& taken = s.keyTaken;
  if (s.keyTypesText && msg->hwnd == taken.hwnd && msg->wParam == taken.wParam && msg->lParam == taken.lParam &&
      msg->time == taken.time) {
    // The key press just taken, whose characters the keyboard said: they are given once.
    text = s.keyText;
    s.keyTypesText = false;
  } else if (char16_t c = CharacterOfKey(static_cast<UINT>(msg->wParam))) {
    text.assign(1, c);
  }
  if (text.empty()) return FALSE;
  // Each unit is a character message, ahead of what was posted before.
  for (size_t i = text.size(); i-- > 0;) {
    MSG m = *msg;
    m.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    m.wParam = text[i];
    s.posted.push_front(m);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  Window* w = Find(msg->hwnd);
  if (w == nullptr) return 0;
  if (msg->message == WM_PAINT) {
    SendPaintMessages(w);
    return 0;
  }
  return CallProc(w, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) return 0;
  ++S().callDepth;
  LRESULT r = proc(hwnd, message, wParam, lParam);
  --S().callDepth;
  return r;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  State& s = S();
  if (hwnd != nullptr && FindOrFail(hwnd) == nullptr) return 0;
  elapse = std::max<UINT>(elapse, 10);
  elapse = std::min<UINT>(elapse, 0x7FFFFFFF);
  if (hwnd == nullptr) {
    // Timers without a window get an identifier of their own; an existing one given back is replaced.
    bool known = false;
    for (const Timer& t : s.timers) known |= (t.hwnd == nullptr && t.id == id && id != 0);
    if (!known) id = s.nextTimerId++;
  }
  for (Timer& t : s.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.period = elapse;
      t.due = Now() + elapse;
      t.proc = proc;
      return id != 0 ? id : 1;
    }
  }
  s.timers.push_back(Timer{hwnd, id, elapse, Now() + elapse, proc});
  return id != 0 ? id : 1;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  State& s = S();
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      s.timers.erase(it);
      // A WM_TIMER already taken from the timer is not posted again.
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

int standin::RunUntilIdle() {
  State& s = S();
  int count = 0;
  MSG msg;
  // A window that invalidates itself while painting would keep the queue busy for ever; the bound stops that.
  while (count < 200000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      s.quitPending = true;
      s.quitCode = static_cast<int>(msg.wParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
  }
  CollectGarbage();
  if (s.presentation == standin::Presentation::kX11 && PresenterAvailable()) PresenterFlush();
  return count;
}

namespace {
// Queues the pointer's move to a point of a window's client area and then the given button messages.
void QueueMouse(HWND hwnd, POINT clientPoint, std::initializer_list<UINT> buttons) {
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  POINT screen = ClientToScreenPoint(w, clientPoint);
  S().input.push_back(InputEvent{WM_MOUSEMOVE, screen, 0, 0, screen});
  for (UINT message : buttons) S().input.push_back(InputEvent{message, screen, 0, 0, screen});
  RunAfterInput();
}
}  // namespace

void standin::MoveMouse(HWND hwnd, POINT clientPoint) { QueueMouse(hwnd, clientPoint, {}); }

void standin::Click(HWND hwnd, POINT clientPoint) { QueueMouse(hwnd, clientPoint, {WM_LBUTTONDOWN, WM_LBUTTONUP}); }

void standin::MouseDown(HWND hwnd, POINT clientPoint) { QueueMouse(hwnd, clientPoint, {WM_LBUTTONDOWN}); }

void standin::MouseUp(HWND hwnd, POINT clientPoint) { QueueMouse(hwnd, clientPoint, {WM_LBUTTONUP}); }

namespace {
// The driver's Alt and Ctrl keys, held from KeyDown to KeyUp.
struct DriverModifiers {
  bool alt = false;
  bool control = false;
};

DriverModifiers& Held() {
  static DriverModifiers* held = new DriverModifiers();
  return *held;
}

// A key's press or release; a press of VK_PACKET carries the character it types. As on a display, Alt and a key
// pressed with Alt held (without Ctrl) are system keys.
void QueueKey(UINT vk, bool down, char16_t packet = 0) {
  DriverModifiers& held = Held();
  const bool system = (vk == VK_MENU || held.alt) && !held.control;
  if (vk == VK_MENU) held.alt = down;
  if (vk == VK_CONTROL) held.control = down;
  LPARAM data = 1;
  if (!down) data |= static_cast<LPARAM>(0xC0000000u);
  if (system) data |= LPARAM{1} << 29;  // the context code: Alt is down
  UINT message = down ? static_cast<UINT>(WM_KEYDOWN) : static_cast<UINT>(WM_KEYUP);
  if (system) message = down ? static_cast<UINT>(WM_SYSKEYDOWN) : static_cast<UINT>(WM_SYSKEYUP);
  InputEvent e{message, POINT{0, 0}, vk, data};
  if (down && vk == VK_PACKET) {
    e.typesText = true;
    e.text.assign(1, packet);
  }
  S().input.push_back(std::move(e));
}
}  // namespace

void standin::KeyDown(UINT virtualKey) {
  QueueKey(virtualKey, true);
  RunAfterInput();
}

void standin::KeyUp(UINT virtualKey) {
  QueueKey(virtualKey, false);
  RunAfterInput();
}

void standin::PressKey(UINT virtualKey) {
  QueueKey(virtualKey, true);
  QueueKey(virtualKey, false);
  RunAfterInput();
}

void standin::Type(const char16_t* text) {
  if (text == nullptr) return;
  for (size_t i = 0; text[i] != 0; ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') {
      QueueKey(c - 32u, true);
      QueueKey(c - 32u, false);
    } else if (c >= u'A' && c <= u'Z') {
      QueueKey(VK_SHIFT, true);
      QueueKey(c, true);
      QueueKey(c, false);
      QueueKey(VK_SHIFT, false);
    } else if ((c >= u'0' && c <= u'9') || c == u' ' || c == u'\b' || c == u'\t' || c == 0x1B) {
      QueueKey(c, true);
      QueueKey(c, false);
    } else if (c == u'\r' || c == u'\n') {
      QueueKey(VK_RETURN, true);
      QueueKey(VK_RETURN, false);
    } else {
      QueueKey(VK_PACKET, true, c);
      QueueKey(VK_PACKET, false);
    }
  }
  RunAfterInput();
}

void standin::AdvanceTimers(DWORD milliseconds) {
  State& s = S();
  standin::RunUntilIdle();
  uint64_t target = Now() + milliseconds;
  for (;;) {
    uint64_t earliest = UINT64_MAX;
    for (const Timer& t : s.timers) earliest = std::min(earliest, t.due);
    if (earliest == UINT64_MAX || earliest > target) break;
    uint64_t now = Now();
    if (earliest > now) s.virtualClock += earliest - now;
    if (standin::RunUntilIdle() == 0) break;
  }
  uint64_t now = Now();
  if (target > now) s.virtualClock += target - now;
  standin::RunUntilIdle();
}
