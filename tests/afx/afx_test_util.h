// Helpers of the framework tests: scripted input inside modal loops, and a clean message queue between tests.
#ifndef TESTS_AFX_AFX_TEST_UTIL_H
#define TESTS_AFX_AFX_TEST_UTIL_H

#include <afxwin.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "standin/user.h"

namespace afxtest {

// Runs one step each time a modal loop waits for input with nothing to do, in order; a loop still waiting after
// the last step gets WM_QUIT from the window system, which ends it with -1.
class IdleScript {
 public:
  explicit IdleScript(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
    standin::SetIdleHandler(&IdleScript::Run, this);
  }
  ~IdleScript() { standin::SetIdleHandler(nullptr, nullptr); }
  IdleScript(const IdleScript&) = delete;
  IdleScript& operator=(const IdleScript&) = delete;
  size_t stepsRun() const { return next_; }

 private:
  static void Run(void* self) {
    IdleScript* script = static_cast<IdleScript*>(self);
    if (script->next_ < script->steps_.size()) script->steps_[script->next_++]();
  }
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

// Every test starts offscreen with an empty queue and leaves no quit message behind.
class FrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::SetPresentation(standin::Presentation::kOffscreen);
    Drain();
  }
  void TearDown() override {
    standin::SetIdleHandler(nullptr, nullptr);
    Drain();
    AfxUnlockTempMaps();
  }
  static void Drain() {
    MSG m;
    do {
      standin::RunUntilIdle();
    } while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  }
};

// Registers a window class whose procedure is the default one (once; later calls find it registered).
inline void RegisterPlainClass(const char16_t* name, WNDPROC proc = DefWindowProcW) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
}

inline std::u16string TextOf(HWND hwnd) {
  char16_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return buffer;
}

// The window's rectangle in screen coordinates.
inline RECT ScreenRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// Alt+F4 on the driver's keyboard.
inline void PressAltF4() {
  standin::KeyDown(VK_MENU);
  standin::PressKey(VK_F4);
  standin::KeyUp(VK_MENU);
}

// A point of a dialog's close box, in the dialog's client coordinates, as a person aims at it: the caption's
// middle line, a little in from its end (its left end in a right-to-left dialog, whose frame is mirrored).
inline POINT CloseBoxPoint(HWND dialog) {
  const RECT r = ScreenRect(dialog);
  const int frame = GetSystemMetrics(SM_CXDLGFRAME);
  const bool mirrored = (GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  POINT p{mirrored ? r.left + frame + 12 : r.right - frame - 12, r.top + frame + GetSystemMetrics(SM_CYCAPTION) / 2};
  ScreenToClient(dialog, &p);
  return p;
}

}  // namespace afxtest

#endif  // TESTS_AFX_AFX_TEST_UTIL_H
