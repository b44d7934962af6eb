// The program as a user starts it: the built executable with a temporary registry that chooses the language,
// its language files beside it, offscreen or on a real X display. The window stand-in writes a picture and the
// texts of each dialog and closes it after its first paint; the about dialog must come up in the language of
// the enciphered file that the build shipped, laid out as the language reads, and look as expected. The
// pictures are kept in the build's test-artifacts folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_langfile.h"
#include "app_test_util.h"
#include "standin/user.h"
#include "tvcrt/tv_xml.h"

extern char** environ;

namespace {

using tvtest::U16;

// One line of a snapshot's text file: a window, its control id, text and screen rectangle.
struct ShownWindow {
  std::string cls;
  int id = 0;
  std::u16string text;
  int left = 0, top = 0, width = 0, height = 0;
  int depth = 0;
};

// Reads the lines that the window stand-in writes: <class> <id> "<text>" <left> <top> <width> <height>, children
// indented by two spaces.
std::vector<ShownWindow> ReadWindows(const std::string& path) {
  std::vector<ShownWindow> windows;
  std::istringstream in(tvtest::TempFolder::Get(path));
  std::string line;
  while (std::getline(in, line)) {
    ShownWindow w;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    w.depth = static_cast<int>(at / 2);
    size_t space = line.find(' ', at);
    w.cls = line.substr(at, space - at);
    size_t quote = line.find('"', space);
    w.id = std::atoi(line.substr(space + 1, quote - space - 1).c_str());
    std::string text;
    size_t i = quote + 1;
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        text += line[i];
      }
    }
    w.text = U16(text);
    std::istringstream numbers(line.substr(i + 1));
    numbers >> w.left >> w.top >> w.width >> w.height;
    windows.push_back(w);
  }
  return windows;
}

const ShownWindow* FindControl(const std::vector<ShownWindow>& windows, int id) {
  for (size_t i = 1; i < windows.size(); ++i)
    if (windows[i].id == id) return &windows[i];
  return nullptr;
}

// Starts the program with the environment given on top of this process's own; answers its exit status, or -1
// when it could not be started, did not end within a minute or did not exit normally.
int RunProgram(const std::map<std::string, std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (settings.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& s : settings) env.push_back(s.first + "=" + s.second);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string program = TV_PROGRAM_FILE;
  char* argv[] = {&program[0], nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  for (int waited = 0; waited < 6000; ++waited) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

struct Language {
  const char* choice;    // "nChooseLan"
  const char* code;      // the folder of its files beside the program
  bool rightToLeft;
};

const Language kLanguages[] = {{"49016", "de_de", false}, {"49002", "ar_ae", true}};

class ProgramRunTest {
 public:
  // Runs the program in the language and checks its about dialog; `presentation` is "offscreen" or "x11".
  static void Check(const Language& language, const std::string& presentation) {
    SCOPED_TRACE(std::string(language.code) + " " + presentation);
    tvtest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string registry = folder.File("registry");
    std::filesystem::create_directories(registry);
    tvtest::TempFolder::Put(registry + "/HKEY_CURRENT_USER.txt",
                            std::string("[Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages]\n"
                                        "\"nChooseLan\"=sz:\"") +
                                language.choice + "\"\n");
    const std::string shots = folder.File("shots");
    ASSERT_EQ(0, RunProgram({{"TV_REGISTRY_DIR", registry},
                             {"TV_PRESENTATION", presentation},
                             {"TV_SNAPSHOT_DIR", shots},
                             {"TV_CLOSE_AFTER_PAINT", "1"}}));

    // The about dialog first, then the registration dialog.
    ASSERT_TRUE(std::filesystem::exists(shots + "/window-01.png"));
    ASSERT_TRUE(std::filesystem::exists(shots + "/window-02.png"));
    std::vector<ShownWindow> windows = ReadWindows(shots + "/window-01.txt");
    ASSERT_GT(windows.size(), 1u);

    // Its texts are the strings of the enciphered file that the build put beside the program.
    const std::string file = std::filesystem::path(TV_PROGRAM_FILE).parent_path().string() + "/lang/" +
                             language.code + "/lang_" + language.code + ".xml";
    std::string bytes = tvtest::TempFolder::Get(file);
    ASSERT_FALSE(bytes.empty()) << file;
    ASSERT_EQ(std::string::npos, bytes.find("<Dialogs>")) << "the shipped file is enciphered";
    CXML_Element* document =
        ParseLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()), false);
    ASSERT_NE(nullptr, document);
    auto dialogText = [&](const char16_t* control) {
      return U16(LookupLangText(document, APP_LANG_SECTION, "Dialogs", CTV_WideString(u"110"),
                                CTV_WideString(control), "text"));
    };
    const std::u16string title = dialogText(u"0");
    const std::u16string label = dialogText(u"1005");
    const std::u16string version = U16(
        LookupLangText(document, APP_LANG_SECTION, "Strings", CTV_WideString(u"1202"), CTV_WideString(), "text"));
    delete document;
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(title, windows[0].text);
    ASSERT_NE(nullptr, FindControl(windows, 1005));
    EXPECT_EQ(label, FindControl(windows, 1005)->text);
    ASSERT_NE(nullptr, FindControl(windows, 1003));
    EXPECT_EQ(version, FindControl(windows, 1003)->text);

    // Laid out as the language reads: the application's picture, at the template's left, is on the left of a
    // left-to-right dialog and on the right of a right-to-left one.
    const ShownWindow* picture = FindControl(windows, 1001);
    ASSERT_NE(nullptr, picture);
    int middle = windows[0].left + windows[0].width / 2;
    EXPECT_EQ(language.rightToLeft, picture->left + picture->width / 2 > middle);

    // The picture is kept, and compared with the expected one.
    const std::string name = std::string("program_about_") + language.code;
    const std::string artifacts = std::string(TV_TEST_ARTIFACTS_DIR) + "/app";
    std::filesystem::create_directories(artifacts);
    std::filesystem::copy_file(shots + "/window-01.png", artifacts + "/" + name + "_" + presentation + ".png",
                               std::filesystem::copy_options::overwrite_existing);
    standin::Picture shown;
    ASSERT_TRUE(standin::ReadPng(shots + "/window-01.png", &shown));
    // The expected picture is the offscreen one; the display must show the same.
    if (presentation == "offscreen" || std::getenv("TV_UPDATE_PICTURES") == nullptr) {
      tvtest::ExpectPicture(shown, name + ".png");
    }
  }
};

TEST(ProgramTest, AboutDialogInTheChosenLanguageOffscreen) {
  for (const Language& language : kLanguages) ProgramRunTest::Check(language, "offscreen");
}

// Runs under a virtual display (the CTest entry app_tests_x11 starts it with xvfb-run): the pictures are read
// back from the display.
TEST(ProgramX11Test, AboutDialogInTheChosenLanguageOnTheDisplay) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display; the CTest entry app_tests_x11 runs this";
  for (const Language& language : kLanguages) ProgramRunTest::Check(language, "x11");
}

}  // namespace
