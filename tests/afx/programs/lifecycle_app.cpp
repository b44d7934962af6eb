// An application of the framework for the start-up and shut-down tests: it reports each step on standard output.
// Its command line chooses how InitInstance ends: "run" (TRUE), "fail" (FALSE) or "exit" (the runtime's exit).
#include <afxdisp.h>
#include <afxwin.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin/dialog.h"
#include "standin/user.h"

namespace {

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Constructed before the application object (the same translation unit keeps the order): destroyed after it, when
// the framework's state must still answer.
struct Witness {
  Witness() { Say("witness constructed"); }
  ~Witness() { Say(std::string("witness destroyed, application ") + (AfxGetApp() == nullptr ? "gone" : "still there")); }
} g_witness;

int AnswerBox(const standin::MessageBoxCall& call, void*) {
  Say("message box \"" + Narrow(call.text.c_str()) + "\" captioned \"" + Narrow(call.caption.c_str()) + "\"");
  return IDOK;
}

class CLifecycleApp : public CWinApp {
 public:
  CLifecycleApp() {
    Say(std::string("construct, registered ") + (AfxGetApp() == this ? "yes" : "no") + ", name " +
        (m_pszAppName == nullptr ? "none" : Narrow(m_pszAppName)));
  }
  ~CLifecycleApp() { Say("destroy"); }

  BOOL InitInstance() {
    Say("InitInstance, name " + Narrow(m_pszAppName) + ", command " + Narrow(m_lpCmdLine));
    AfxEnableControlContainer();
    standin::SetPresentation(standin::Presentation::kOffscreen);
    standin::SetMessageBoxHook(AnswerBox, nullptr);
    std::atexit([] { Say("registered at start-up"); });
    // The name the application gives itself: a heap copy from the runtime, the framework's own freed first.
    CString title;
    title.LoadString(1201);
    free(const_cast<LPWSTR>(m_pszAppName));
    m_pszAppName = _wcsdup(title.GetString());
    AfxMessageBox(u"started");
    std::string mode = Narrow(m_lpCmdLine);
    if (mode == "exit") {
      Say("calling exit");
      exit(3);
    }
    return mode == "run";
  }

  int ExitInstance() {
    int code = CWinApp::ExitInstance();
    Say("ExitInstance " + std::to_string(code));
    return code;
  }
};

CLifecycleApp theApp;

}  // namespace
