// The window-creation hook (WH_CBT): called for a window that has been made, before its procedure's first
// message; hooks chain newest first, and a nonzero answer stops the creation.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;
// When true, SecondHook answers 1 without calling on, so FirstHook never runs and CreateWindowExW
// returns null for that window.
bool g_veto = false;

// Records only WM_NCCREATE, so the log shows whether both hooks ran before the new window's
// procedure got its first message.
LRESULT CALLBACK HookProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) g_events.push_back("WM_NCCREATE");
  return DefWindowProcW(hwnd, m, w, l);
}

// For HCBT_CREATEWND, wParam is the new window's handle and lParam points to a CBT_CREATEWNDW.
// "first window 30" means the handle already answers IsWindow and lpcs->cx is the width of 30
// passed to CreateWindowExW.
LRESULT CALLBACK FirstHook(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) {
    const CBT_CREATEWNDW* info = reinterpret_cast<const CBT_CREATEWNDW*>(l);
    g_events.push_back("first " + std::string(IsWindow(reinterpret_cast<HWND>(w)) ? "window" : "none") + " " +
                       std::to_string(info->lpcs->cx));
  }
  return CallNextHookEx(g_first, code, w, l);
}

// Installed after FirstHook, so it is called first; it logs before the veto check, which is why a
// vetoed creation still leaves "second".
LRESULT CALLBACK SecondHook(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) g_events.push_back("second");
  if (g_veto) return 1;
  return CallNextHookEx(g_second, code, w, l);
}

TEST(CreationHookTest, HooksRunNewestFirstBeforeTheFirstMessageAndMayVeto) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HookProc;
  wc.lpszClassName = u"CreationHookTest";
  RegisterClassW(&wc);
  // FirstHook is installed first, so it is reached only through SecondHook's CallNextHookEx; both
  // handles are stored before any window is made, because the hooks pass them on.
  g_first = SetWindowsHookExW(WH_CBT, FirstHook, nullptr, 0);
  g_second = SetWindowsHookExW(WH_CBT, SecondHook, nullptr, 0);
  ASSERT_NE(g_first, nullptr);
  ASSERT_NE(g_second, nullptr);

  g_events.clear();
  HWND hwnd = CreateWindowExW(0, u"CreationHookTest", u"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The order is newest hook, oldest hook, then the window's own first message.
  EXPECT_EQ(g_events, (std::vector<std::string>{"second", "first window 30", "WM_NCCREATE"}));
  DestroyWindow(hwnd);

  g_events.clear();
  // The veto must be reset before the next creation, or every later window would be refused too.
  g_veto = true;
  EXPECT_EQ(CreateWindowExW(0, u"CreationHookTest", u"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(g_events, std::vector<std::string>{"second"}) << "a veto stops the chain and the creation";
  g_veto = false;

  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  // The handle is no longer installed, so a second unhook of it fails.
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  g_events.clear();
  hwnd = CreateWindowExW(0, u"CreationHookTest", u"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
  // With SecondHook gone, FirstHook heads the chain alone.
  EXPECT_EQ(g_events, (std::vector<std::string>{"first window 30", "WM_NCCREATE"}));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnhookWindowsHookEx(g_first));

  // Only this WH_KEYBOARD hook is tried: it is refused with null and the last error checked below.
  EXPECT_EQ(SetWindowsHookExW(2 /* WH_KEYBOARD */, FirstHook, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), 1426u);
}

}  // namespace
