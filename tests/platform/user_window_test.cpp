// Windows, the tree, coordinates, messages, the queue, modal loops, input, focus, capture and timers of the
// window-system stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "standin/environment.h"
#include "standin/user.h"

namespace {

// One message as RecordingProc received it: the target window, the message code and both
// parameters. Tests compare these in arrival order.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Filled by RecordingProc, only for the codes Recorded accepts. SetUp clears it, and tests clear
// it again right before the step whose messages they check.
std::vector<Seen> g_seen;
// This and the next two hold what the latest WM_NCCREATE carried in its CREATESTRUCTW. Every
// TvRecording creation overwrites them, children included, so they describe the last window made.
DWORD g_exStyleAtCreate = 0;
std::u16string g_createName;
LONG_PTR g_createParam = 0;
// When true, RecordingProc adds WS_EX_LAYOUTRTL to the window during WM_NCCREATE. It does so after
// g_exStyleAtCreate has been taken, so that value still shows what the creator passed. SetUp
// resets it to false.
bool g_addRtlOnNcCreate = false;
// What RecordingProc answers to WM_NCCREATE (once default handling has agreed) and to WM_CREATE.
// FALSE and -1 make CreateWindowExW refuse the window. SetUp restores TRUE and 0 before each test.
LRESULT g_ncCreateResult = TRUE;
LRESULT g_createResult = 0;

// Keeps g_seen to the messages the tests reason about. Anything else, such as sizing, activation
// or non-client painting, is dropped so that the expected sequences stay short and exact. WM_USER
// and WM_USER + 1 are the messages the tests post.
bool Recorded(UINT m) {
  switch (m) {
    case WM_NCCREATE: case WM_CREATE: case WM_DESTROY: case WM_NCDESTROY: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_MOUSEMOVE: case WM_SETCURSOR: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_TIMER:
    case WM_COMMAND: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_CAPTURECHANGED: case WM_PAINT: case WM_USER:
    case WM_USER + 1: case WM_PARENTNOTIFY:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (Recorded(m)) g_seen.push_back(Seen{hwnd, m, w, l});
  if (m == WM_NCCREATE) {
    const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
    g_exStyleAtCreate = cs->dwExStyle;
    // A null name is stored as an empty string, so the assignment never reads through a null
    // pointer.
    g_createName = cs->lpszName != nullptr ? cs->lpszName : u"";
    g_createParam = reinterpret_cast<LONG_PTR>(cs->lpCreateParams);
    if (g_addRtlOnNcCreate)
      SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    // Default handling runs first. If it refuses with 0, the window is refused whatever
    // g_ncCreateResult says; otherwise the test's chosen answer decides.
    if (DefWindowProcW(hwnd, m, w, l) == 0) return 0;
    return g_ncCreateResult;
  }
  // WM_CREATE is answered without default handling. 0 lets creation go on, and -1 makes
  // CreateWindowExW destroy the half-made window and return null.
  if (m == WM_CREATE) return g_createResult;
  // BeginPaint and EndPaint validate the update region. Without them the window would still report
  // an update rect after painting, and PaintComesWhenIdleAfterPostedMessages checks that it does
  // not.
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Each test starts with offscreen presentation, the TvRecording class registered, g_seen empty and
// the creation knobs at their defaults. TearDown destroys what Top made and empties the queue, so
// nothing pending reaches the next test.
class UserTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::SetPresentation(standin::Presentation::kOffscreen);
    // Static so RegisterClassW runs once per process. A second registration of the same name would
    // fail, and the ASSERT would then fail every test after the first.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = RecordingProc;
      wc.lpszClassName = u"TvRecording";
      // Sixteen extra bytes per window: offsets 0 to 15 can be read and written, and
      // CreationCarriesCreateStructAndText expects offset 16 to fail.
      wc.cbWndExtra = 16;
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    g_seen.clear();
    g_addRtlOnNcCreate = false;
    g_ncCreateResult = TRUE;
    g_createResult = 0;
  }
  void TearDown() override {
    // Only windows made through Top, or pushed by a test, are destroyed here. Children go with
    // their parents, so Child does not track them.
    for (HWND h : made_) DestroyWindow(h);
    // Cleared here as well because an ASSERT inside a test can return before that test removes its
    // own idle handler.
    standin::SetIdleHandler(nullptr, nullptr);
    MSG msg;
    // Drains posted messages and any leftover WM_QUIT, so the next test's queue checks start from
    // empty.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Creates a top-level TvRecording window, visible and overlapped unless told otherwise, and
  // records it for TearDown. A refused creation returns null and null is recorded.
  HWND Top(const char16_t* text, int x, int y, int cx, int cy, DWORD style = WS_OVERLAPPED | WS_VISIBLE,
           DWORD exStyle = 0) {
    HWND h = CreateWindowExW(exStyle, u"TvRecording", text, style, x, y, cx, cy, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(h);
    return h;
  }
  // Always adds WS_CHILD and WS_VISIBLE. The id travels through the menu argument as the control
  // ID, which GetDlgCtrlID, GetDlgItem and the low word of WM_COMMAND report.
  static HWND Child(HWND parent, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int cx,
                    int cy, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // Message codes from g_seen in arrival order. A null argument keeps every window's messages;
  // otherwise only those sent to that one window are kept.
  static std::vector<UINT> Messages(HWND only = nullptr) {
    std::vector<UINT> out;
    for (const Seen& s : g_seen)
      if (only == nullptr || s.hwnd == only) out.push_back(s.message);
    return out;
  }
  std::vector<HWND> made_;
};

TEST_F(UserTest, CreationCarriesCreateStructAndText) {
  HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, u"TvRecording", u"Title", WS_OVERLAPPED, 10, 20, 300, 200, nullptr,
                           nullptr, nullptr, reinterpret_cast<LPVOID>(static_cast<intptr_t>(77)));
  made_.push_back(h);
  ASSERT_NE(h, nullptr);
  // The window has no WS_VISIBLE, so creation yields only these two recorded messages and no
  // paint.
  EXPECT_EQ(Messages(h), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(g_exStyleAtCreate, static_cast<DWORD>(WS_EX_CLIENTEDGE));
  EXPECT_EQ(g_createName, u"Title");
  // The last CreateWindowExW argument, 77, arrives as lpCreateParams.
  EXPECT_EQ(g_createParam, 77);
  char16_t buf[32];
  EXPECT_EQ(GetWindowTextW(h, buf, 32), 5);
  EXPECT_EQ(std::u16string(buf), u"Title");
  // A three-character buffer holds two characters plus the terminator. The return value counts the
  // characters copied, without the terminator.
  EXPECT_EQ(GetWindowTextW(h, buf, 3), 2);
  EXPECT_EQ(std::u16string(buf), u"Ti");
  EXPECT_TRUE(SetWindowTextW(h, u"Other"));
  EXPECT_EQ(GetWindowTextLengthW(h), 5);
  // SetWindowLongPtrW answers the previous value, which is 0 for fresh extra bytes. Offsets 8 to
  // 15 hold this eight-byte value, and offsets 4 to 7 the four-byte one below.
  EXPECT_EQ(SetWindowLongPtrW(h, 8, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, 8), 1234);
  EXPECT_EQ(SetWindowLongW(h, 4, 77), 0);
  EXPECT_EQ(GetWindowLongW(h, 4), 77);
  EXPECT_EQ(GetWindowLongPtrW(h, 8), 1234);  // a four-byte value leaves its neighbours alone
  // Offset 12 lies inside the eight-byte value at 8. It reads 0 because 1234 sits entirely in
  // bytes 8 to 11.
  EXPECT_EQ(GetWindowLongW(h, 12), 0);
  // Cleared first so that the error check proves this failed read set the error, not some earlier
  // call.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(h, 16), 0);  // past the window's extra bytes
  EXPECT_NE(GetLastError(), 0u);
}

TEST_F(UserTest, CreationRefusedByNcCreateOrCreate) {
  g_ncCreateResult = FALSE;
  // Refused in WM_NCCREATE, so Top gets null.
  EXPECT_EQ(Top(u"", 0, 0, 10, 10), nullptr);
  g_ncCreateResult = TRUE;
  g_createResult = -1;
  // Cleared so that only the second attempt's messages are compared.
  g_seen.clear();
  EXPECT_EQ(Top(u"", 0, 0, 10, 10), nullptr);
  std::vector<UINT> m = Messages();
  // Refused in WM_CREATE: the window already exists by then, so it is taken down with WM_DESTROY
  // and WM_NCDESTROY before CreateWindowExW returns null.
  EXPECT_EQ(m, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  // An unregistered class fails, and so does WS_CHILD with no parent on the next line.
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindowExW(0, u"TvRecording", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(UserTest, LayoutAddedDuringNcCreateTakesEffectAndIsInherited) {
  g_addRtlOnNcCreate = true;
  HWND dlg = Top(u"Dialog", 100, 100, 200, 100);
  g_addRtlOnNcCreate = false;
  // The recorded creation style lacks the bit because the procedure added it afterwards; the
  // window itself keeps it.
  EXPECT_EQ(g_exStyleAtCreate & WS_EX_LAYOUTRTL, 0u);
  EXPECT_NE(GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  // The child's own WM_NCCREATE already sees the inherited bit in dwExStyle, so g_exStyleAtCreate
  // now has it.
  HWND child = Child(dlg, u"TvRecording", u"c", 0, 10, 5, 30, 20, 1);
  EXPECT_NE(g_exStyleAtCreate & WS_EX_LAYOUTRTL, 0u);
  EXPECT_NE(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  // The child's x counts from the parent's right edge.
  RECT client, r;
  GetWindowRect(dlg, &r);
  POINT origin{0, 0};
  ClientToScreen(dlg, &origin);
  GetClientRect(dlg, &client);
  GetWindowRect(child, &r);
  // Worked numbers: the child was placed at x 10 with width 30. In the mirrored parent its right
  // edge is 10 pixels left of the client origin, and its left edge is 10 + 30 = 40 pixels left of
  // it.
  EXPECT_EQ(r.right, origin.x - 10);
  EXPECT_EQ(r.left, origin.x - 40);
  EXPECT_EQ(origin.x, r.right + 10);
  // A parent that forbids inheritance keeps its children left to right.
  SetWindowLongW(dlg, GWL_EXSTYLE, GetWindowLongW(dlg, GWL_EXSTYLE) | WS_EX_NOINHERITLAYOUT);
  // Created after WS_EX_NOINHERITLAYOUT was set on the parent, so this child gets no RTL bit.
  HWND plain = Child(dlg, u"TvRecording", u"p", 0, 0, 0, 5, 5, 2);
  EXPECT_EQ(GetWindowLongW(plain, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
}

TEST_F(UserTest, TreeRelationsAndDestructionOrder) {
  HWND top = Top(u"T", 0, 0, 300, 200);
  HWND a = Child(top, u"TvRecording", u"a", 0, 0, 0, 10, 10, 101);
  HWND b = Child(top, u"TvRecording", u"b", 0, 20, 0, 10, 10, 102);
  HWND a1 = Child(a, u"TvRecording", u"a1", 0, 0, 0, 5, 5, 103);
  // Children are kept in creation order, so a comes first and b follows it.
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetParent(a1), a);
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetDlgCtrlID(b), 102);
  EXPECT_EQ(GetDlgItem(top, 102), b);
  EXPECT_EQ(GetDlgItem(top, 103), nullptr);  // only direct children
  EXPECT_TRUE(IsChild(top, a1));
  std::vector<HWND> seen;
  // EnumChildWindows visits every descendant depth first: a, then a's child a1, then b.
  EnumChildWindows(
      top, [](HWND h, LPARAM p) -> BOOL { reinterpret_cast<std::vector<HWND>*>(p)->push_back(h); return TRUE; },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));

  g_seen.clear();
  // The order checked next is WM_DESTROY parent first, then WM_NCDESTROY child first.
  EXPECT_TRUE(DestroyWindow(a));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : g_seen)
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.push_back({s.hwnd, s.message});
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {a, WM_DESTROY}, {a1, WM_DESTROY}, {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(a1));
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  // A destroyed handle answers 0 to SendMessageW and sets ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(SendMessageW(a, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(UserTest, RectanglesAndCoordinates) {
  HWND top = Top(u"T", 100, 50, 300, 200, WS_POPUP | WS_CAPTION | WS_VISIBLE);
  RECT r, c;
  GetWindowRect(top, &r);
  // The window rect is position plus size: 100 + 300 = 400 and 50 + 200 = 250.
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 250);
  GetClientRect(top, &c);
  RECT adjusted = c;
  // Growing the client rect by the frame and caption gives back the 300 by 200 outer size, so the
  // client rect and the frame metrics agree.
  AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION, FALSE, 0);
  EXPECT_EQ(adjusted.right - adjusted.left, 300);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
  HWND child = Child(top, u"TvRecording", u"c", 0, 10, 20, 30, 40, 5);
  POINT p{0, 0};
  // The child's client origin maps to the same screen point as the parent's client point (10, 20),
  // since the child is placed there and has no border.
  ClientToScreen(child, &p);
  POINT q{10, 20};
  ClientToScreen(top, &q);
  EXPECT_EQ(p.x, q.x);
  EXPECT_EQ(p.y, q.y);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  // SetWindowPos takes a child's position in its parent's client coordinates.
  EXPECT_TRUE(SetWindowPos(child, nullptr, 50, 60, 70, 80, SWP_NOZORDER));
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(top, &tl);
  EXPECT_EQ(tl.x, 50);
  EXPECT_EQ(tl.y, 60);
  EXPECT_EQ(r.right - r.left, 70);
  EXPECT_TRUE(MoveWindow(child, 1, 2, 3, 4, TRUE));
  GetClientRect(child, &c);
  EXPECT_EQ(c.right, 3);
  EXPECT_EQ(c.bottom, 4);
  // SWP_NOMOVE ignores the 0, 0 and keeps x 1 from MoveWindow; only the size becomes 9.
  EXPECT_TRUE(SetWindowPos(child, nullptr, 0, 0, 9, 9, SWP_NOZORDER | SWP_NOMOVE));
  GetWindowRect(child, &r);
  tl = POINT{r.left, r.top};
  ScreenToClient(top, &tl);
  EXPECT_EQ(tl.x, 1);
  EXPECT_EQ(r.right - r.left, 9);
}

TEST_F(UserTest, FramesFollowTheSystemMetrics) {
  HWND top = Top(u"T", 0, 0, 300, 200, WS_POPUP | WS_CAPTION | WS_VISIBLE);
  RECT c;
  GetClientRect(top, &c);
  // A captioned popup's client height is 200 minus the caption minus two dialog frames, and its
  // width loses two frames.
  EXPECT_EQ(c.bottom, 200 - GetSystemMetrics(SM_CYCAPTION) - 2 * GetSystemMetrics(SM_CYDLGFRAME));
  EXPECT_EQ(c.right, 300 - 2 * GetSystemMetrics(SM_CXDLGFRAME));
  // Changing a metric changes an existing window's client rect at the next query, without any
  // resize.
  standin::SetSystemMetric(SM_CYCAPTION, 40);
  GetClientRect(top, &c);
  EXPECT_EQ(c.bottom, 200 - 40 - 2 * GetSystemMetrics(SM_CYDLGFRAME));
  // Restored so later tests see the default metrics.
  standin::ResetSystemMetrics();
}

TEST_F(UserTest, QueueOrderQuitAndFilters) {
  HWND h = Top(u"T", 0, 0, 50, 50);
  // Handles creation's pending paint first, so only the posted messages and the quit are queued.
  standin::RunUntilIdle();
  PostMessageW(h, WM_USER, 1, 0);
  PostMessageW(h, WM_USER + 1, 2, 0);
  PostQuitMessage(7);
  MSG msg;
  // The filter takes WM_USER + 1 out of order and leaves WM_USER queued.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  // WM_QUIT comes only after the posted messages. GetMessageW returns TRUE for WM_USER, then FALSE
  // for the quit, with the exit code 7 in wParam.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // Posting to a handle that belongs to no window fails.
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7777)), WM_USER, 0, 0));
}

TEST_F(UserTest, PaintComesWhenIdleAfterPostedMessages) {
  HWND top = Top(u"T", 0, 0, 100, 100);
  HWND child = Child(top, u"TvRecording", u"c", 0, 0, 0, 10, 10, 1);
  // Handles the initial paints so that only the messages caused below are recorded.
  standin::RunUntilIdle();
  g_seen.clear();
  InvalidateRect(top, nullptr, TRUE);
  PostMessageW(child, WM_USER, 0, 0);
  standin::RunUntilIdle();
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : g_seen) order.push_back({s.hwnd, s.message});
  // The posted message is dispatched before any WM_PAINT, and the parent paints before its child.
  // Without WS_CLIPCHILDREN, invalidating the parent invalidated the child too.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{child, WM_USER}, {top, WM_PAINT}, {child, WM_PAINT}}));
  // A parent that clips its children paints around them, and they are not asked to paint again.
  SetWindowLongW(top, GWL_STYLE, GetWindowLongW(top, GWL_STYLE) | WS_CLIPCHILDREN);
  ValidateRect(child, nullptr);
  g_seen.clear();
  RECT corner{0, 0, 5, 5};
  // The corner overlaps the child at 0, 0. With WS_CLIPCHILDREN the invalidation stays in the
  // parent, and the child is validated again anyway, so a single WM_PAINT to the parent is
  // expected.
  InvalidateRect(top, &corner, TRUE);
  ValidateRect(child, nullptr);
  standin::RunUntilIdle();
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_PAINT}));
  RECT r;
  EXPECT_FALSE(GetUpdateRect(top, &r, FALSE));
  RECT part{5, 5, 20, 20};
  // With FALSE, no erase is requested. The reported update rect is just the invalidated part, from
  // 5 to 20.
  InvalidateRect(top, &part, FALSE);
  EXPECT_TRUE(GetUpdateRect(top, &r, FALSE));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 20);
  ValidateRect(top, nullptr);
  EXPECT_FALSE(GetUpdateRect(top, &r, FALSE));
}

// State shared by ModalProc and the idle handler through g_modal. done is set when the OK button's
// click notification arrives, and idleCalls counts how often the idle handler ran.
struct ModalState {
  HWND dialog;
  HWND ok;
  bool done = false;
  int idleCalls = 0;
};
// Points at the test's local state only while ModalLoopEndsOnRequest runs, and is reset to null at
// its end.
ModalState* g_modal = nullptr;

// Only BN_CLICKED from IDOK is handled, and it just sets done. The loop in the test checks done
// after each dispatch, as a modal loop checks its end flag.
LRESULT CALLBACK ModalProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == IDOK && HIWORD(w) == BN_CLICKED) {
    g_modal->done = true;  // the request to end the loop
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

TEST_F(UserTest, ModalLoopEndsOnRequest) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ModalProc;
  wc.lpszClassName = u"TvModal";
  RegisterClassW(&wc);
  HWND owner = Top(u"Owner", 0, 0, 200, 200);
  ModalState state;
  g_modal = &state;
  state.dialog = CreateWindowExW(0, u"TvModal", u"Modal", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 150, 100,
                                 owner, nullptr, nullptr, nullptr);
  made_.push_back(state.dialog);
  state.ok = Child(state.dialog, u"Button", u"OK", 0, 10, 10, 60, 24, IDOK);
  // Disables the owner as a modal dialog does while its loop runs.
  EnableWindow(owner, FALSE);
  // The test acts from inside the loop, as a person would while the dialog waits.
  standin::SetIdleHandler(
      [](void*) {
        // Runs when the queue has nothing to do. The click it makes queues the input that leads to
        // BN_CLICKED.
        ++g_modal->idleCalls;
        standin::Click(g_modal->ok, POINT{5, 5});
      },
      nullptr);
  MSG msg;
  int loops = 0;
  // done is tested before each GetMessageW, so the loop stops right after the dispatch that ended
  // it, without waiting again.
  while (!state.done && GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // Caps the loop so a loop that never ends fails the test instead of hanging it.
    ASSERT_LT(++loops, 10000);
  }
  EXPECT_TRUE(state.done);
  // One idle call is enough: the click's messages set done before the queue went idle again.
  EXPECT_EQ(state.idleCalls, 1);
  EnableWindow(owner, TRUE);
  standin::SetIdleHandler(nullptr, nullptr);
  // Nothing left that could arrive: the wait ends with WM_QUIT instead of blocking.
  standin::RunUntilIdle();
  // With no idle handler and nothing pending, GetMessageW returns FALSE instead of blocking.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  g_modal = nullptr;
}

TEST_F(UserTest, ClickArrivesAsDocumentedSequence) {
  HWND top = Top(u"T", 0, 0, 200, 100);
  HWND child = Child(top, u"TvRecording", u"c", 0, 10, 10, 50, 30, 1);
  standin::RunUntilIdle();
  g_seen.clear();
  standin::Click(child, POINT{5, 6});
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : g_seen)
    if (s.message != WM_PAINT) order.push_back({s.hwnd, s.message});
  // The parent has the first say on the cursor (default handling passes WM_SETCURSOR up).
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{child, WM_SETCURSOR}, {top, WM_SETCURSOR},
                                                       {child, WM_MOUSEMOVE}, {child, WM_SETCURSOR},
                                                       {top, WM_SETCURSOR}, {child, WM_LBUTTONDOWN},
                                                       {child, WM_SETCURSOR}, {top, WM_SETCURSOR},
                                                       {child, WM_LBUTTONUP}}));
  for (const Seen& s : g_seen) {
    if (s.message == WM_LBUTTONDOWN) {
      // The press carries the point in the child's client coordinates, (5, 6), and has MK_LBUTTON
      // set.
      EXPECT_EQ(GET_X_LPARAM(s.lParam), 5);
      EXPECT_EQ(GET_Y_LPARAM(s.lParam), 6);
      EXPECT_EQ(s.wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
    }
    if (s.message == WM_SETCURSOR && s.hwnd == child) {
      // The hit-test code in the low word of lParam is HTCLIENT, since the point lies in the
      // child's client area.
      EXPECT_EQ(LOWORD(s.lParam), HTCLIENT);
    }
  }
}

TEST_F(UserTest, TypedTextArrivesAsKeysAndCharacters) {
  HWND top = Top(u"T", 0, 0, 200, 100);
  // The top window gets the focus, so the typed keys go to it.
  SetFocus(top);
  standin::RunUntilIdle();
  g_seen.clear();
  // Lowercase a is the 'A' key with the character 'a'. B is wrapped in Shift down and up. '+'
  // comes as VK_PACKET carrying the character rather than as a key combination.
  standin::Type(u"aB+");
  std::vector<std::pair<UINT, WPARAM>> order;
  for (const Seen& s : g_seen) order.push_back({s.message, s.wParam});
  EXPECT_EQ(order, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'},      {WM_CHAR, u'a'},
                                                         {WM_KEYUP, 'A'},        {WM_KEYDOWN, VK_SHIFT},
                                                         {WM_KEYDOWN, 'B'},      {WM_CHAR, u'B'},
                                                         {WM_KEYUP, 'B'},        {WM_KEYUP, VK_SHIFT},
                                                         {WM_KEYDOWN, VK_PACKET}, {WM_CHAR, u'+'},
                                                         {WM_KEYUP, VK_PACKET}}));
}

// The Edit control's previous procedure, returned when the control is subclassed.
// LetterRefusingProc passes everything it does not drop on to it.
WNDPROC g_editProc = nullptr;
LRESULT CALLBACK LetterRefusingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Drops WM_CHAR for ASCII letters only. '@', '[', '`' and '{' sit right outside the two letter
  // ranges and pass, as does any non-ASCII character.
  if (m == WM_CHAR && ((w >= 'a' && w <= 'z') || (w >= 'A' && w <= 'Z'))) return 0;
  return CallWindowProcW(g_editProc, h, m, w, l);
}

TEST_F(UserTest, EditFieldTakesTypedTextAndSubclassingFiltersIt) {
  HWND top = Top(u"T", 0, 0, 200, 100);
  HWND edit = Child(top, u"Edit", u"", 0, 10, 10, 100, 20, 3);
  // A click gives the edit field the focus, so the typed text goes to it.
  standin::Click(edit, POINT{2, 2});
  EXPECT_EQ(GetFocus(), edit);
  standin::Type(u"ab 1");
  char16_t buf[32];
  GetWindowTextW(edit, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"ab 1");
  // A backspace removes the last character, turning "ab 1" into "ab ".
  standin::Type(u"\b");
  GetWindowTextW(edit, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"ab ");
  g_editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LetterRefusingProc)));
  standin::Type(u"zZ@[`{(\u00e9");
  GetWindowTextW(edit, buf, 32);
  // z and Z were dropped by the subclass; every other character was appended.
  EXPECT_EQ(std::u16string(buf), u"ab @[`{(\u00e9");
  g_seen.clear();
  standin::Type(u"5");
  bool changed = false;
  for (const Seen& s : g_seen)
    changed |= s.hwnd == top && s.message == WM_COMMAND && HIWORD(s.wParam) == EN_CHANGE && LOWORD(s.wParam) == 3;
  EXPECT_TRUE(changed);
}

TEST_F(UserTest, DraggingTheCaptionMovesTheWindow) {
  HWND top = Top(u"T", 100, 80, 200, 100, WS_POPUP | WS_CAPTION | WS_VISIBLE);
  standin::RunUntilIdle();
  const POINT caption{30, -10};  // above the client area, in the caption
  standin::MouseDown(top, caption);
  // While the button is held, moving 50 right and 30 down takes the window from (100, 80) to (150,
  // 110).
  standin::MoveMouse(top, POINT{caption.x + 50, caption.y + 30});
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(150, r.left);
  EXPECT_EQ(110, r.top);
  standin::MouseUp(top, caption);
  // Let go, the window stays where it was put; a press in the client area moves nothing.
  standin::MouseDown(top, POINT{30, 30});
  standin::MoveMouse(top, POINT{90, 90});
  standin::MouseUp(top, POINT{90, 90});
  GetWindowRect(top, &r);
  EXPECT_EQ(150, r.left);
  EXPECT_EQ(110, r.top);
}

TEST_F(UserTest, StaticNotifiesOnlyWithNotifyStyle) {
  HWND top = Top(u"T", 0, 0, 200, 100);
  HWND quiet = Child(top, u"Static", u"quiet", 0, 0, 0, 50, 20, 10);
  HWND loud = Child(top, u"Static", u"loud", SS_NOTIFY, 0, 30, 50, 20, 11);
  standin::RunUntilIdle();
  g_seen.clear();
  // A plain static lets the click through, so the parent itself gets WM_LBUTTONDOWN. The SS_NOTIFY
  // static takes its click and sends STN_CLICKED with ID 11.
  standin::Click(quiet, POINT{3, 3});
  standin::Click(loud, POINT{3, 3});
  std::vector<std::pair<UINT, WPARAM>> parent;
  for (const Seen& s : g_seen)
    if (s.hwnd == top && (s.message == WM_LBUTTONDOWN || s.message == WM_COMMAND))
      parent.push_back({s.message, s.wParam});
  ASSERT_EQ(parent.size(), 2u);
  EXPECT_EQ(parent[0].first, static_cast<UINT>(WM_LBUTTONDOWN));  // clicks go through a plain static
  EXPECT_EQ(parent[1].first, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(parent[1].second, MAKEWPARAM(11, STN_CLICKED));
  // A second click at once is a double click; one after a pause is a click again.
  g_seen.clear();
  // This click follows the one above without any clock advance, so it counts as a double click.
  // Advancing the clock by 600 then makes the next one a single click again.
  standin::Click(loud, POINT{3, 3});
  standin::AdvanceTimers(600);
  standin::Click(loud, POINT{3, 3});
  std::vector<WPARAM> codes;
  for (const Seen& s : g_seen)
    if (s.hwnd == top && s.message == WM_COMMAND) codes.push_back(s.wParam);
  EXPECT_EQ(codes, (std::vector<WPARAM>{MAKEWPARAM(11, STN_DBLCLK), MAKEWPARAM(11, STN_CLICKED)}));
}

TEST_F(UserTest, ButtonClicksOnlyWhenReleasedInside) {
  HWND top = Top(u"T", 0, 0, 200, 100);
  HWND button = Child(top, u"Button", u"Go", 0, 10, 10, 60, 24, 20);
  standin::RunUntilIdle();
  g_seen.clear();
  standin::Click(button, POINT{5, 5});
  // Counts BN_CLICKED notifications from control 20 that reached the parent in g_seen.
  auto clicks = [&] {
    int n = 0;
    for (const Seen& s : g_seen) n += s.hwnd == top && s.message == WM_COMMAND && s.wParam == MAKEWPARAM(20, BN_CLICKED);
    return n;
  };
  EXPECT_EQ(clicks(), 1);
  // The button takes the focus when pressed and releases the capture when the button is let go.
  EXPECT_EQ(GetFocus(), button);
  EXPECT_EQ(GetCapture(), nullptr);
  // Pressed inside, released outside: the capture brings the release back, but there is no click.
  g_seen.clear();
  standin::MouseDown(button, POINT{5, 5});
  // While pressed, the button holds the capture and reports BST_PUSHED.
  EXPECT_EQ(GetCapture(), button);
  EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  // Released at (150, 80) of the parent, outside the button. The capture routes the release to the
  // button, which clears its pushed state without sending BN_CLICKED.
  standin::MouseUp(top, POINT{150, 80});
  EXPECT_EQ(clicks(), 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

TEST_F(UserTest, FocusAndCaptureMessages) {
  HWND top = Top(u"T", 0, 0, 200, 100);
  HWND a = Child(top, u"TvRecording", u"a", 0, 0, 0, 50, 50, 1);
  HWND b = Child(top, u"TvRecording", u"b", 0, 100, 0, 50, 50, 2);
  SetFocus(a);
  g_seen.clear();
  // SetFocus answers the window that had the focus. WM_KILLFOCUS goes first and names the window
  // receiving the focus in its wParam.
  EXPECT_EQ(SetFocus(b), a);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].hwnd, a);
  EXPECT_EQ(g_seen[0].message, static_cast<UINT>(WM_KILLFOCUS));
  EXPECT_EQ(g_seen[0].wParam, reinterpret_cast<WPARAM>(b));
  EXPECT_EQ(g_seen[1].hwnd, b);
  EXPECT_EQ(g_seen[1].message, static_cast<UINT>(WM_SETFOCUS));
  EXPECT_EQ(GetFocus(), b);

  SetCapture(a);
  g_seen.clear();
  standin::Click(b, POINT{5, 5});  // over b, but a holds the capture
  int toA = 0, toB = 0;
  for (const Seen& s : g_seen) {
    if (s.message == WM_LBUTTONDOWN) (s.hwnd == a ? toA : toB)++;
    if (s.message == WM_LBUTTONDOWN && s.hwnd == a) {
      // b sits at x 100 in the parent and a at 0, so the point 5 in b is 105 in a's client
      // coordinates.
      EXPECT_EQ(GET_X_LPARAM(s.lParam), 105);
    }
  }
  EXPECT_EQ(toA, 1);
  EXPECT_EQ(toB, 0);
  g_seen.clear();
  ReleaseCapture();
  // Releasing the capture sends a single WM_CAPTURECHANGED, to a.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CAPTURECHANGED}));
  EXPECT_EQ(GetCapture(), nullptr);
  // Disabling the focus window takes the focus away.
  EnableWindow(b, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(UserTest, CursorComesFromSetCursorDuringSetCursorMessage) {
  // Static so that the capture-free lambda below, used as a window procedure, can reach it.
  static HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  ASSERT_NE(hand, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_SETCURSOR) {
      SetCursor(hand);
      return TRUE;
    }
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"TvHandCursor";
  RegisterClassW(&wc);
  HWND top = Top(u"T", 0, 0, 200, 100);
  HWND link = Child(top, u"TvHandCursor", u"x", 0, 0, 0, 40, 20, 1);
  // Clears the cursor first, so the check proves that the mouse move set it.
  SetCursor(nullptr);
  standin::MoveMouse(link, POINT{1, 1});
  EXPECT_EQ(standin::CurrentCursor(), hand);
  // Without a handler of its own a window shows its class cursor.
  WNDCLASSW arrowClass{};
  // With DefWindowProcW as its procedure, the window's WM_SETCURSOR shows the class cursor.
  arrowClass.lpfnWndProc = DefWindowProcW;
  arrowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  arrowClass.lpszClassName = u"TvArrowCursor";
  RegisterClassW(&arrowClass);
  HWND plain = Child(top, u"TvArrowCursor", u"", 0, 50, 0, 40, 20, 2);
  standin::MoveMouse(plain, POINT{1, 1});
  EXPECT_EQ(standin::CurrentCursor(), arrowClass.hCursor);
  standin::MoveMouse(link, POINT{1, 1});
  EXPECT_EQ(standin::CurrentCursor(), hand);
}

// Counts calls of the callback timer set below; it is reset right before that use.
int g_procTimerCalls = 0;

TEST_F(UserTest, TimersFireAsTheClockAdvances) {
  HWND top = Top(u"T", 0, 0, 50, 50);
  standin::RunUntilIdle();
  // A timer on a window returns the ID it was given.
  EXPECT_EQ(SetTimer(top, 5, 100, nullptr), 5u);
  g_seen.clear();
  // Idling does not advance the clock, so no WM_TIMER arrives.
  standin::RunUntilIdle();
  EXPECT_TRUE(Messages().empty());
  standin::AdvanceTimers(99);
  EXPECT_TRUE(Messages().empty());
  // In all 99 + 251 = 350 have passed, so the timer with period 100 fires at 100, 200 and 300:
  // three WM_TIMER messages.
  standin::AdvanceTimers(251);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_TIMER, WM_TIMER, WM_TIMER}));
  EXPECT_EQ(g_seen[0].wParam, 5u);
  EXPECT_TRUE(KillTimer(top, 5));
  // The second KillTimer fails because the timer is already gone.
  EXPECT_FALSE(KillTimer(top, 5));
  g_seen.clear();
  standin::AdvanceTimers(1000);
  EXPECT_TRUE(Messages().empty());
  g_procTimerCalls = 0;
  // A timer with no window gets an ID chosen for it, and its callback is called instead of a
  // WM_TIMER being recorded.
  UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) { ++g_procTimerCalls; });
  EXPECT_NE(id, 0u);
  // 120 covers the due times 50 and 100, so the callback runs twice.
  standin::AdvanceTimers(120);
  EXPECT_EQ(g_procTimerCalls, 2);
  KillTimer(nullptr, id);
  // A destroyed window's timers die with it.
  SetTimer(top, 1, 10, nullptr);
  DestroyWindow(top);
  // Cleared because the window is already gone, so TearDown does not destroy it a second time.
  made_.clear();
  standin::AdvanceTimers(100);
}

TEST_F(UserTest, ShowEnableAndVisibility) {
  HWND top = Top(u"T", 0, 0, 50, 50, WS_OVERLAPPED);
  EXPECT_FALSE(IsWindowVisible(top));
  // ShowWindow answers the previous visibility, which is FALSE here, and the shown window becomes
  // the active one.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_EQ(GetActiveWindow(), top);
  HWND c = Child(top, u"TvRecording", u"c", 0, 0, 0, 5, 5, 1);
  // The child has WS_VISIBLE and its parent is visible. Hiding the parent then makes it invisible
  // without touching its own style.
  EXPECT_TRUE(IsWindowVisible(c));
  ShowWindow(top, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(c));
  // EnableWindow answers whether the window was disabled before: FALSE the first time, TRUE after
  // it was disabled.
  EXPECT_FALSE(EnableWindow(c, FALSE));
  EXPECT_FALSE(IsWindowEnabled(c));
  EXPECT_TRUE(EnableWindow(c, TRUE));
  EXPECT_TRUE(IsWindowEnabled(c));
}

// A click on a window that a modal loop disabled reaches none of its windows: the enabled window it owns (the loop's
// window, or one owned through it) becomes the active one again, above the window that had taken the activation.
TEST_F(UserTest, ClickOnADisabledOwnerBringsItsEnabledPopupForward) {
  HWND owner = Top(u"Owner", 0, 0, 300, 200);
  HWND dialog = CreateWindowExW(0, u"TvRecording", u"Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 150, 100, 120, 80,
                                owner, nullptr, nullptr, nullptr);
  made_.push_back(dialog);
  // Owned by the dialog and created hidden; only the second pass shows it.
  HWND box = CreateWindowExW(0, u"TvRecording", u"Box", WS_POPUP | WS_CAPTION, 160, 110, 60, 50, dialog, nullptr,
                             nullptr, nullptr);
  made_.push_back(box);
  // Overlaps both popups and is activated on each pass, so it is the window that took the
  // activation.
  HWND other = Top(u"Other", 200, 120, 200, 100);
  // The first pass expects the dialog to come forward. In the second pass the dialog is also
  // disabled and the box is shown, so the box is expected.
  for (HWND forward : {dialog, box}) {
    SCOPED_TRACE(forward == dialog ? "the dialog" : "the box");
    EnableWindow(owner, FALSE);
    // The dialog's own loop first; then a box that the dialog's loop runs, which disabled the dialog.
    if (forward == box) {
      EnableWindow(dialog, FALSE);
      ShowWindow(box, SW_SHOWNA);
    }
    SetActiveWindow(other);
    standin::RunUntilIdle();
    // GW_HWNDFIRST gives the topmost top-level window, so other must be above the popups before
    // the click.
    ASSERT_EQ(other, GetWindow(owner, GW_HWNDFIRST));
    g_seen.clear();
    standin::Click(owner, POINT{10, 10});
    EXPECT_EQ(forward, GetActiveWindow());
    EXPECT_EQ(forward, GetWindow(owner, GW_HWNDFIRST));
    const std::vector<UINT> seen = Messages(owner);
    // The disabled owner must not receive the button press.
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_LBUTTONDOWN)));
  }
}

}  // namespace
