// Runs a modal dialog through a script of steps, one each time its loop waits with nothing to do, so that input
// given in a step (clicks, typing) is taken by the dialog's own loop before the next step looks at the result.
#ifndef TESTS_APP_DIALOG_STEPS_H
#define TESTS_APP_DIALOG_STEPS_H

#include <afxwin.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "afx/afx_test_util.h"

namespace tvtest {

typedef std::function<void(HWND)> DialogStep;

// Shows the dialog, runs the steps in turn and closes it with `result` after the last, unless a step closed it;
// answers DoModal's result. Every step is run, or the test fails.
inline INT_PTR RunDialogSteps(CDialog& dialog, const std::vector<DialogStep>& steps, int result = IDOK) {
  std::vector<std::function<void()>> script;
  for (const DialogStep& step : steps) {
    script.push_back([&dialog, step] {
      step(dialog.m_hWnd);
      // The loop takes this after what the step gave, then waits again for the next step.
      if (::IsWindow(dialog.m_hWnd)) PostMessageW(dialog.m_hWnd, WM_NULL, 0, 0);
    });
  }
  script.push_back([&dialog, result] {
    if (::IsWindow(dialog.m_hWnd)) dialog.EndDialog(result);
  });
  afxtest::IdleScript idle(script);
  INT_PTR answer = dialog.DoModal();
  EXPECT_GE(idle.stepsRun(), steps.size());
  return answer;
}

}  // namespace tvtest

#endif  // TESTS_APP_DIALOG_STEPS_H
