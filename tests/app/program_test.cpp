// The program as a user starts it: the built executable with a temporary registry that chooses the language,
// its language files beside it, offscreen or on a real X display. The window stand-in writes a picture and the
// texts of each dialog and closes it after its first paint; the about dialog must come up in the language of
// the enciphered file that the build shipped, laid out as the language reads, and look as expected. The
// pictures are kept in the build's test-artifacts folder.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_langfile.h"
#include "app_test_util.h"
#include "common/display_probe.h"
#include "common/test_support.h"
#include "program_run.h"
#include "standin/user.h"
#include "tvcrt/tv_xml.h"

namespace {

using tvtest::ChoiceOf;
using tvtest::ClipboardWhen;
using tvtest::FinishProgram;
using tvtest::MakeRegistry;
using tvtest::Pause;
using tvtest::ProgramRun;
using tvtest::RunProgram;
using tvtest::StartedProgram;
using tvtest::StartProgram;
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

struct Language {
  const char* choice;    // "nChooseLan"
  const char* code;      // the folder of its files beside the program
  bool rightToLeft;
};

// The expected pictures were checked by eye. tests/data/app/program_about_ar_ae.png, the Arabic about dialog: the
// dialog is mirrored (the caption's close box at its left end, the application's picture at the top right, the flag
// at the left, the OK button "موافق" at the bottom left), and every text reads right to left from the right edge of its
// control: the caption "حول Tavrin Reader" has "حول" at its right end; the version "الإصدار 7.0" has the number left of
// the word; the copyright line starts at the right with "حقوق النشر (C)", goes on with "Tavrin Software." and ends at
// the left with "جميع الحقوق محفوظة." whose full stop stands at the far left; the labels "اللغة:" and "راسلنا:" have
// their colons at their left ends; the link "زيارة موقع Tavrin Reader على الويب" starts at the right. The pictures are
// copied pixel for pixel, the same way round as in the German dialog (the flag's letters read "EN").
const Language kLanguages[] = {{"49016", "de_de", false}, {"49002", "ar_ae", true}};

class ProgramRunTest {
 public:
  // Runs the program in the language and checks its about dialog; `presentation` is "offscreen" or "x11".
  static void Check(const Language& language, const std::string& presentation) {
    SCOPED_TRACE(std::string(language.code) + " " + presentation);
    tvtest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string registry = MakeRegistry(folder, ChoiceOf(language.choice));
    const std::string shots = folder.File("shots");
    ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", registry},
                          {"TV_PRESENTATION", presentation},
                          {"TV_SNAPSHOT_DIR", shots},
                          {"TV_CLOSE_AFTER_PAINT", "1"}});
    ASSERT_EQ(0, run.status) << run.said;
    EXPECT_EQ("", run.said);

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
    // The expected picture is the offscreen one; the display must show the same, in the precision of its colours.
    if (presentation == "offscreen") {
      tvtest::ExpectPicture(shown, name + ".png");
    } else if (std::getenv("TV_UPDATE_PICTURES") == nullptr) {
      const tvtest::DisplayFacts display = tvtest::ProbeDisplay();
      ASSERT_TRUE(display.open);
      standin::Picture expected;
      ASSERT_TRUE(standin::ReadPng(tvtest::FixturesDir() + "/app/" + name + ".png", &expected));
      std::string why;
      EXPECT_TRUE(tvtest::PicturesMatch(shown, expected, tvtest::ReadBackTolerance(display.depth), &why))
          << why << " on a screen of " << display.width << "x" << display.height << "x" << display.depth;
      // Both dialogs whole on the screen, and drawn: not one flat colour.
      for (const char* number : {"01", "02"}) {
        SCOPED_TRACE(std::string("window-") + number);
        const std::vector<ShownWindow> dialog = ReadWindows(shots + "/window-" + number + ".txt");
        ASSERT_FALSE(dialog.empty());
        EXPECT_GE(dialog[0].left, 0);
        EXPECT_GE(dialog[0].top, 0);
        EXPECT_LE(dialog[0].left + dialog[0].width, display.width);
        EXPECT_LE(dialog[0].top + dialog[0].height, display.height);
        standin::Picture picture;
        ASSERT_TRUE(standin::ReadPng(shots + "/window-" + number + ".png", &picture));
        EXPECT_EQ(dialog[0].width, picture.width);
        EXPECT_GT(tvtest::DistinctColours(picture), 8);
      }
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

// Where a text of a static control does not fit it: ink (pixels other than the control's most common colour) on
// the control's right or bottom edge, where a text too long or too tall is cut. Empty when every text fits. The mail
// link (1010) is left out: it is sized to its text, which it underlines.
std::string CutTexts(const standin::Picture& picture, const std::vector<ShownWindow>& windows) {
  std::string cut;
  for (size_t i = 1; i < windows.size(); ++i) {
    const ShownWindow& c = windows[i];
    if (c.cls != "Static" || c.text.empty() || c.id == 1010) continue;
    const int left = c.left - windows[0].left, top = c.top - windows[0].top;
    if (left < 0 || top < 0 || c.width <= 0 || c.height <= 0 || left + c.width > picture.width ||
        top + c.height > picture.height)
      return "control " + std::to_string(c.id) + " lies outside its dialog";
    std::map<uint32_t, int> counts;
    for (int y = top; y < top + c.height; ++y)
      for (int x = left; x < left + c.width; ++x) ++counts[picture.At(x, y)];
    uint32_t background = 0;
    int most = 0;
    for (const auto& entry : counts)
      if (entry.second > most) {
        most = entry.second;
        background = entry.first;
      }
    int ink = 0;
    for (int y = top; y < top + c.height; ++y) ink += picture.At(left + c.width - 1, y) != background;
    for (int x = left; x < left + c.width; ++x) ink += picture.At(x, top + c.height - 1) != background;
    if (ink != 0) cut += " " + std::to_string(c.id);
  }
  return cut;
}

// Runs the German program on the display and compares its about and registration dialogs with the pictures
// expected at a resolution (tests/data/app/program_<dialog>_de_de_<resolution>dpi.png, checked by eye; the usual
// about dialog at 96); each text of a static control must fit it, and each dialog the screen.
void CheckDialogsAt(int dpi) {
  SCOPED_TRACE(std::to_string(dpi) + " pixels per inch");
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string shots = folder.File("shots");
  const ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", MakeRegistry(folder, ChoiceOf("49016"))},
                                     {"TV_PRESENTATION", "x11"},
                                     {"TV_SNAPSHOT_DIR", shots},
                                     {"TV_CLOSE_AFTER_PAINT", "1"}});
  ASSERT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
  struct Dialog {
    const char* number;  // of the snapshot
    const char* name;
  } dialogs[] = {{"01", "about"}, {"02", "register"}};
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.name);
    const std::vector<ShownWindow> windows = ReadWindows(shots + "/window-" + d.number + ".txt");
    ASSERT_GT(windows.size(), 1u);
    standin::Picture shown;
    ASSERT_TRUE(standin::ReadPng(shots + "/window-" + d.number + ".png", &shown));
    const bool usual = dpi == 96 && std::string(d.name) == "about";
    const std::string name = usual ? std::string("program_about_de_de.png")
                                   : std::string("program_") + d.name + "_de_de_" + std::to_string(dpi) + "dpi.png";
    const std::string artifacts = std::string(TV_TEST_ARTIFACTS_DIR) + "/app";
    std::filesystem::create_directories(artifacts);
    std::filesystem::copy_file(shots + "/window-" + d.number + ".png", artifacts + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
    tvtest::ExpectPicture(shown, name);
    EXPECT_EQ("", CutTexts(shown, windows)) << "texts cut";
    const tvtest::DisplayFacts screen = tvtest::ProbeDisplay();
    EXPECT_TRUE(windows[0].left >= 0 && windows[0].top >= 0 && windows[0].left + windows[0].width <= screen.width &&
                windows[0].top + windows[0].height <= screen.height)
        << "the dialog lies beyond the screen";
  }
}

// The dialogs at the display's resolution (the CTest entries app_tests_x11_dpi96, _dpi144 and _dpi192 run this on
// virtual displays of 96, 144 and 192 pixels per inch, the screen's size in millimetres telling it). A screen of
// 1280 x 1024 pixels claiming 600 (the entry app_tests_x11_dpi600) is taken at 192, the finest resolution at which
// it holds 640 x 360 pixels of 96 per inch: its dialogs are those at 192, whole on the screen.
TEST(ProgramResolutionX11Test, DialogsAtTheDisplaysResolution) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0)
    GTEST_SKIP() << "no X display; the CTest entries app_tests_x11_dpi* run this";
  const tvtest::DisplayFacts facts = tvtest::ProbeDisplay();
  ASSERT_TRUE(facts.open);
  const int dpi = facts.dotsPerInch;
  ASSERT_TRUE(dpi == 96 || dpi == 144 || dpi == 192 || (dpi > 192 && facts.width == 1280 && facts.height == 1024))
      << "a display of " << dpi << " pixels per inch";
  CheckDialogsAt(std::min(dpi, 192));
}

// The desktop's setting of the text's resolution (the resource Xft.dpi) comes before the screen's millimetres: on
// the display of 96 pixels per inch (the CTest entry app_tests_x11_dpi96), set to 144 and to 192, the dialogs are
// laid out as on a screen of that resolution; set to 1200, a resolution the screen of 1280 x 1024 pixels cannot
// hold the dialogs at, as at the finest it can, 192.
TEST(ProgramResolutionX11Test, TheDesktopsSettingComesFirst) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0)
    GTEST_SKIP() << "no X display; the CTest entry app_tests_x11_dpi96 runs this";
  const tvtest::DisplayFacts facts = tvtest::ProbeDisplay();
  ASSERT_TRUE(facts.open);
  ASSERT_EQ(96, facts.dotsPerInch) << "the CTest entry app_tests_x11_dpi96 runs this";
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  ASSERT_EQ(1280, facts.width);
  ASSERT_EQ(1024, facts.height);
  for (int dpi : {144, 192, 1200}) {
    view.SetResources("Xft.antialias:\t1\nXft.dpi:\t" + std::to_string(dpi) + "\n");
    CheckDialogsAt(std::min(dpi, 192));
  }
  view.SetResources("");
}

// Typed on the display's keyboard into the Arabic program's registration dialog (the CTest entry app_tests_x11_keys
// runs this under a virtual display): letters of Arabic and other layouts in the name, a long address in full, a
// number on the keypad with Num Lock; each read back through the clipboard after Ctrl+C in its field. Return then
// registers, and the program ends.
TEST(ProgramKeysX11Test, TypedTextReachesTheRegistrationFields) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display; the CTest entry app_tests_x11_keys runs this";
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string registry = MakeRegistry(folder, ChoiceOf("49002"));
  StartedProgram program;
  ASSERT_TRUE(StartProgram({{"TV_REGISTRY_DIR", registry},
                            {"TV_PRESENTATION", "x11"},
                            {"TV_SNAPSHOT_DIR", ""},
                            {"TV_CLOSE_AFTER_PAINT", ""}},
                           TV_PROGRAM_FILE, false, {}, &program));
  // The about dialog first: Return closes it.
  const unsigned long about = keyboard.WaitForWindow("", 0, Pause);
  ASSERT_NE(0u, about);
  ASSERT_TRUE(keyboard.Focus(about));
  keyboard.Type({XK_Return});
  const unsigned long registration = keyboard.WaitForWindow("", about, Pause);
  ASSERT_NE(0u, registration);
  ASSERT_TRUE(keyboard.Focus(registration));
  const std::string address = "christopher.alexander.worthington@mail.example.co.uk";
  keyboard.Type({XK_Arabic_alef, XK_Arabic_lam, XK_space, XK_Cyrillic_ef, XK_Greek_alpha, XK_Tab});
  keyboard.TypeLatin1(address);
  keyboard.Type({XK_Tab});
  keyboard.Chord({}, XK_Num_Lock);
  for (unsigned long sym : {XK_KP_Add, XK_KP_4, XK_KP_9, XK_KP_3, XK_KP_0}) {
    const unsigned code = keyboard.KeyFor(sym).code;
    keyboard.Press(code);
    keyboard.Release(code);
  }
  keyboard.Chord({}, XK_Num_Lock);
  // Each field's text copied: the number, then (Shift+Tab selects a field's text) the address and the name.
  keyboard.Chord({XK_Control_L}, XK_a);
  keyboard.Chord({XK_Control_L}, XK_c);
  EXPECT_EQ("+4930", ClipboardWhen("+4930"));
  keyboard.Chord({XK_Shift_L}, XK_Tab);
  keyboard.Chord({XK_Control_L}, XK_c);
  EXPECT_EQ(address, ClipboardWhen(address));
  keyboard.Chord({XK_Shift_L}, XK_Tab);
  keyboard.Chord({XK_Control_L}, XK_c);
  const std::string name = "\xd8\xa7\xd9\x84 \xd1\x84\xce\xb1";
  EXPECT_EQ(name, ClipboardWhen(name));
  keyboard.Type({XK_Return});
  const ProgramRun run = FinishProgram(program);
  EXPECT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
}

// A window of the program that shows and is none of `known`; 0 when none shows within ten seconds.
unsigned long NewWindowOf(tvtest::DesktopView& view, const StartedProgram& program,
                          const std::vector<unsigned long>& known) {
  for (int turn = 0; turn < 500; ++turn) {
    for (unsigned long shown : view.WindowsOf(static_cast<long>(program.pid)))
      if (std::find(known.begin(), known.end(), shown) == known.end()) return shown;
    Pause();
  }
  return 0;
}

// The window manager the CTest entry asks for (TV_WINDOW_MANAGER), managing the screen; null when none is asked for,
// or when it does not run (*why then says why).
std::unique_ptr<tvtest::WindowManagerPeer> AskedWindowManager(std::string* why) {
  const char* program = std::getenv("TV_WINDOW_MANAGER");
  if (program == nullptr || *program == 0) return nullptr;
  auto manager = std::make_unique<tvtest::WindowManagerPeer>(program);
  if (!manager->Running(why)) return nullptr;
  return manager;
}

// Another program destroys the dialogs' X windows, as tools that kill windows do (the CTest entries
// app_tests_x11_destroyed* run this under a virtual display, without a window manager and under openbox): each
// dialog ends as by its close button, the registration dialog shows after the about dialog, and the program ends as
// usual, its requests never naming a window gone.
TEST(ProgramDestroyedX11Test, DialogsWhoseWindowsAnotherProgramDestroysEnd) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0)
    GTEST_SKIP() << "no X display; the CTest entries app_tests_x11_destroyed* run this";
  std::string why;
  const std::unique_ptr<tvtest::WindowManagerPeer> manager = AskedWindowManager(&why);
  ASSERT_TRUE(why.empty()) << why;
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  StartedProgram program;
  ASSERT_TRUE(StartProgram({{"TV_REGISTRY_DIR", MakeRegistry(folder, ChoiceOf("49002"))},
                            {"TV_PRESENTATION", "x11"},
                            {"TV_SNAPSHOT_DIR", ""},
                            {"TV_CLOSE_AFTER_PAINT", ""}},
                           TV_PROGRAM_FILE, false, {}, &program));
  std::vector<unsigned long> destroyed;
  for (const char* dialog : {"about", "registration"}) {
    const unsigned long window = NewWindowOf(view, program, destroyed);
    EXPECT_NE(0u, window) << "the " << dialog << " dialog did not show";
    if (window == 0) break;
    view.Destroy(window);
    destroyed.push_back(window);
  }
  const ProgramRun run = FinishProgram(program);
  EXPECT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
}

// Whether a window of the program goes within ten seconds.
bool Gone(tvtest::DesktopView& view, const StartedProgram& program, unsigned long window) {
  for (int turn = 0; turn < 500; ++turn) {
    const std::vector<unsigned long> shown = view.WindowsOf(static_cast<long>(program.pid));
    if (std::find(shown.begin(), shown.end(), window) == shown.end()) return true;
    Pause();
  }
  return false;
}

// A click of the pointer on a dialog's close box, as a person aims at it: the caption's middle line, a little in
// from its end (its left end where the dialog is laid out right to left).
void ClickCloseBox(tvtest::DesktopView& view, unsigned long window, bool rightToLeft) {
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(view.Geometry(window, &x, &y, &width, &height));
  const int frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  view.Click(rightToLeft ? x + frame + 12 : x + width - frame - 12, y + frame + caption / 2);
}

// The close boxes of the dialogs' and the message box's captions, clicked with the pointer, and Alt+F4 typed with
// the keys' codes, as a person closes windows (the CTest entries app_tests_x11_close* run this under a virtual
// display, without a window manager and under openbox): each ends its dialog as cancelled and the message box as
// its OK button does, the dialog under the box stays, and the program goes on and ends as usual. The Arabic
// dialogs are laid out right to left, with their close boxes at their captions' left ends; the message box only
// reads right to left, and has its close box at the right.
TEST(ProgramCloseX11Test, CloseBoxesAndAltF4EndTheDialogsAndTheMessageBox) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0)
    GTEST_SKIP() << "no X display; the CTest entries app_tests_x11_close* run this";
  std::string why;
  const std::unique_ptr<tvtest::WindowManagerPeer> manager = AskedWindowManager(&why);
  ASSERT_TRUE(why.empty()) << why;
  tvtest::DesktopView view;
  ASSERT_TRUE(view.Open());
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  const unsigned altF4 = keyboard.CodeOfKeyName("FK04");
  ASSERT_NE(0u, altF4);
  auto pressAltF4 = [&] { keyboard.ChordOfCode({XK_Alt_L}, altF4); };
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  StartedProgram program;
  ASSERT_TRUE(StartProgram({{"TV_REGISTRY_DIR", MakeRegistry(folder, ChoiceOf("49002"))},
                            {"TV_PRESENTATION", "x11"},
                            {"TV_SNAPSHOT_DIR", ""},
                            {"TV_CLOSE_AFTER_PAINT", ""}},
                           TV_PROGRAM_FILE, false, {}, &program));
  std::vector<unsigned long> seen;
  auto next = [&](const char* what) {
    const unsigned long window = NewWindowOf(view, program, seen);
    EXPECT_NE(0u, window) << what << " did not show";
    seen.push_back(window);
    return window;
  };
  [&] {
    const unsigned long about = next("the about dialog");
    ASSERT_NE(0u, about);
    ClickCloseBox(view, about, true);
    EXPECT_TRUE(Gone(view, program, about)) << "the about dialog's close box";

    // An address that is not one brings the message box; Alt+F4 ends it, then its close box the next one.
    const unsigned long registration = next("the registration dialog");
    ASSERT_NE(0u, registration);
    for (const char* way : {"Alt+F4", "the close box"}) {
      SCOPED_TRACE(way);
      ASSERT_TRUE(keyboard.Focus(registration));
      keyboard.Type({XK_Tab});
      keyboard.TypeLatin1("not an address");
      keyboard.Type({XK_Return});
      const unsigned long box = next("the message box");
      ASSERT_NE(0u, box);
      if (way[0] == 'A') {
        ASSERT_TRUE(keyboard.Focus(box));
        pressAltF4();
      } else {
        ClickCloseBox(view, box, false);
      }
      EXPECT_TRUE(Gone(view, program, box));
      EXPECT_TRUE(keyboard.Shown(registration)) << "the dialog went with the box";
    }
    ASSERT_TRUE(keyboard.Focus(registration));
    pressAltF4();
  }();
  const ProgramRun run = FinishProgram(program);
  EXPECT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
}

// The German program on the display, under the window manager the CTest entry asks for (the entries
// app_tests_x11_focus* run these under a virtual display, without a window manager and under openbox), seen from
// the desktop and typed to through XTest.
class ProgramFocusX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
      GTEST_SKIP() << "no X display; the CTest entries app_tests_x11_focus* run this";
    std::string why;
    manager_ = AskedWindowManager(&why);
    ASSERT_TRUE(why.empty()) << why;
    view_ = std::make_unique<tvtest::DesktopView>();
    ASSERT_TRUE(view_->Open());
    keyboard_ = std::make_unique<tvtest::KeyboardPeer>();
    ASSERT_TRUE(keyboard_->Usable()) << "the display has no XTest";
    ASSERT_TRUE(folder_.ok());
  }

  void Start() {
    ASSERT_TRUE(StartProgram({{"TV_REGISTRY_DIR", MakeRegistry(folder_, ChoiceOf("49016"))},
                              {"TV_PRESENTATION", "x11"},
                              {"TV_SNAPSHOT_DIR", ""},
                              {"TV_CLOSE_AFTER_PAINT", ""}},
                             TV_PROGRAM_FILE, false, {}, &program_));
    started_ = true;
  }

  // The program ends as usual, whatever the test saw.
  void TearDown() override {
    if (!started_) return;
    const ProgramRun run = FinishProgram(program_);
    EXPECT_EQ(0, run.status) << run.said;
    EXPECT_EQ("", run.said);
  }

  unsigned long NewWindow(const char* what, const std::vector<unsigned long>& known) {
    const unsigned long window = NewWindowOf(*view_, program_, known);
    EXPECT_NE(0u, window) << what << " did not show";
    return window;
  }

  std::unique_ptr<tvtest::WindowManagerPeer> manager_;
  std::unique_ptr<tvtest::DesktopView> view_;
  std::unique_ptr<tvtest::KeyboardPeer> keyboard_;
  tvtest::TempFolder folder_;
  StartedProgram program_;
  bool started_ = false;
};

// The dialog shown takes the keys wherever the pointer is: with the pointer in the screen's corner, away from every
// dialog, each dialog gets the keyboard's focus as it shows; Return ends the about dialog, letters reach the
// registration dialog's field and Escape ends it. The registration dialog tells the manager the time of the key
// press that brought it.
TEST_F(ProgramFocusX11Test, TheDialogShownTakesTheKeysWhereverThePointerIs) {
  tvtest::DesktopView& view = *view_;
  tvtest::KeyboardPeer& keyboard = *keyboard_;
  view.MovePointer(0, 0);
  Start();
  const unsigned long about = NewWindow("the about dialog", {});
  ASSERT_NE(0u, about);
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(view.Geometry(about, &x, &y, &width, &height));
  ASSERT_GT(x, 0) << "the pointer is over the about dialog";
  ASSERT_TRUE(view.WaitUntilFocused(about, Pause)) << "the about dialog has not the keyboard";
  keyboard.Type({XK_Return});
  EXPECT_TRUE(Gone(view, program_, about)) << "Return";
  const unsigned long registration = NewWindow("the registration dialog", {about});
  ASSERT_NE(0u, registration);
  EXPECT_GT(view.Cardinal(registration, "_NET_WM_USER_TIME"), 0);
  ASSERT_TRUE(view.WaitUntilFocused(registration, Pause)) << "the registration dialog has not the keyboard";
  keyboard.TypeLatin1("Kim");
  keyboard.Chord({XK_Control_L}, XK_a);
  keyboard.Chord({XK_Control_L}, XK_c);
  EXPECT_EQ("Kim", ClipboardWhen("Kim"));
  keyboard.Type({XK_Escape});
  EXPECT_TRUE(Gone(view, program_, registration)) << "Escape";
}

// A request to close the registration dialog while its message box is up (under openbox as a taskbar asks it, with
// _NET_CLOSE_WINDOW; without a window manager as the manager itself would, with WM_DELETE_WINDOW): the dialog,
// disabled under its box, stays, and the box comes forward: above the dialog, which another program had raised over
// it, and with the keyboard. Return then ends the box and Escape the dialog.
TEST_F(ProgramFocusX11Test, CloseRequestOnADialogUnderItsBoxBringsTheBoxForward) {
  tvtest::DesktopView& view = *view_;
  tvtest::KeyboardPeer& keyboard = *keyboard_;
  Start();
  const unsigned long about = NewWindow("the about dialog", {});
  ASSERT_NE(0u, about);
  ASSERT_TRUE(keyboard.Focus(about));
  keyboard.Type({XK_Return});
  ASSERT_TRUE(Gone(view, program_, about));
  const unsigned long registration = NewWindow("the registration dialog", {about});
  ASSERT_NE(0u, registration);
  ASSERT_TRUE(keyboard.Focus(registration));
  keyboard.Type({XK_Tab});
  keyboard.TypeLatin1("not an address");
  keyboard.Type({XK_Return});
  const unsigned long box = NewWindow("the message box", {about, registration});
  ASSERT_NE(0u, box);
  const bool managed = manager_ != nullptr;
  if (!managed) {
    view.Raise(registration);
    ASSERT_TRUE(view.StackedAbove(registration, box, managed));
  }
  view.AskToClose(registration, managed);
  for (int turn = 0; turn < 50; ++turn) {
    ASSERT_TRUE(keyboard.Shown(registration)) << "the dialog went, after " << turn * 20 << " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(keyboard.Shown(box)) << "the box went";
  EXPECT_TRUE(view.StackedAbove(box, registration, managed));
  EXPECT_TRUE(view.WaitUntilFocused(box, Pause)) << "the box has not the keyboard";
  keyboard.Type({XK_Return});
  EXPECT_TRUE(Gone(view, program_, box)) << "Return on the box";
  EXPECT_TRUE(keyboard.Shown(registration)) << "the dialog went with the box";
  ASSERT_TRUE(view.WaitUntilFocused(registration, Pause)) << "the dialog has not the keyboard again";
  keyboard.Type({XK_Escape});
  EXPECT_TRUE(Gone(view, program_, registration)) << "Escape";
}

// Letters typed on as fast as the keyboard sends them, from the Return that ends a window until that window is gone
// and some more, and returned: they reach whichever window is then the program's, in turn.
std::string TypeOnThroughTheEndOf(tvtest::KeyboardPeer& keyboard, unsigned long ending) {
  keyboard.Type({XK_Return});
  std::string typed;
  for (int turn = 0, afterwards = 0; afterwards < 5 && turn < 200; ++turn) {
    if (!keyboard.Shown(ending)) ++afterwards;
    const char letter = static_cast<char>('a' + turn % 26);
    keyboard.Type({static_cast<unsigned long>(letter)});
    typed += letter;
  }
  return typed;
}

// No key typed ahead is lost as one window goes and the next has the keyboard: the letters typed on from the Return
// that ends the about dialog (some reach the dialog that ends, some the program while none of its windows shows)
// fill the registration dialog's name field, and those typed on from the Return that ends the message box follow
// the address in its field, all in order.
TEST_F(ProgramFocusX11Test, KeysTypedOnThroughTheWindowsEndsAreKept) {
  tvtest::DesktopView& view = *view_;
  tvtest::KeyboardPeer& keyboard = *keyboard_;
  view.MovePointer(0, 0);
  Start();
  const unsigned long about = NewWindow("the about dialog", {});
  ASSERT_NE(0u, about);
  ASSERT_TRUE(view.WaitUntilFocused(about, Pause)) << "the about dialog has not the keyboard";
  const std::string name = TypeOnThroughTheEndOf(keyboard, about);
  const unsigned long registration = NewWindow("the registration dialog", {about});
  ASSERT_NE(0u, registration);
  ASSERT_TRUE(view.WaitUntilFocused(registration, Pause)) << "the registration dialog has not the keyboard";
  keyboard.Chord({XK_Control_L}, XK_a);
  keyboard.Chord({XK_Control_L}, XK_c);
  EXPECT_EQ(name, ClipboardWhen(name)) << "the name field";
  keyboard.Type({XK_Tab});
  keyboard.TypeLatin1("not an address");
  keyboard.Type({XK_Return});
  const unsigned long box = NewWindow("the message box", {about, registration});
  ASSERT_NE(0u, box);
  ASSERT_TRUE(view.WaitUntilFocused(box, Pause)) << "the box has not the keyboard";
  const std::string address = "not an address" + TypeOnThroughTheEndOf(keyboard, box);
  ASSERT_TRUE(view.WaitUntilFocused(registration, Pause)) << "the dialog has not the keyboard again";
  keyboard.Chord({XK_Control_L}, XK_a);
  keyboard.Chord({XK_Control_L}, XK_c);
  EXPECT_EQ(address, ClipboardWhen(address)) << "the address field";
  keyboard.Type({XK_Escape});
  EXPECT_TRUE(Gone(view, program_, registration)) << "Escape";
}

// Where the keys go and how the dialog is drawn as the user moves among programs, with a bare X client (a window
// of another program that takes the keyboard only as the display or the manager gives it) beside the registration
// dialog. Each step does something as a person does, types one letter of its own, and says who gets the key (the
// dialog's name field, the bare client, a client started meanwhile, the message box, or nobody) and which of the
// program's windows has its caption drawn in the active colour. Without a window manager the dialog takes the
// keyboard when it shows and gives it back (keys follow the pointer) once the pointer goes into another program's
// window, and takes it again when the pointer comes in or it is clicked; under a manager the manager decides, and
// the dialog is drawn active exactly while it has the keyboard. The steps of the entry's manager run one after the
// other on one run of the program; at the end the name field holds the letters of the steps that gave it the key,
// in order, and each client those of its steps.
enum class Action {
  kReturnAndKeyAtOnce,  // Return on the about dialog, and the step's key typed right after it
  kPointerIntoDialogAndKeyAtOnce,  // the step's key typed as the pointer comes in
  kPointerOnDesktop,
  kPointerIntoClient,
  kClickClient,
  kClickDesktop,
  kPointerIntoDialog,
  kClickDialog,
  kClientTakesKeyboard,
  kClientStartsUnderPointer,
  kFocusOnDisabledDialog,  // a manager's focus command (as i3's) on the dialog under its message box
};
enum class Receiver { kDialog, kClient, kNewClient, kBox, kNobody };
struct KeyStep {
  bool managed;  // under the window manager, or without one
  Action action;
  const char* what;
  Receiver keys;
  Receiver drawnActive;  // kDialog, kBox or kNobody
};
const KeyStep kKeySteps[] = {
    {false, Action::kReturnAndKeyAtOnce, "Return on the about dialog, a key at once", Receiver::kDialog,
     Receiver::kDialog},
    {false, Action::kPointerOnDesktop, "the pointer on the bare desktop", Receiver::kDialog, Receiver::kDialog},
    {false, Action::kClickClient, "a click on the bare client", Receiver::kClient, Receiver::kNobody},
    {false, Action::kPointerOnDesktop, "the pointer back on the bare desktop", Receiver::kNobody, Receiver::kNobody},
    {false, Action::kPointerIntoDialog, "the pointer into the dialog", Receiver::kDialog, Receiver::kDialog},
    {false, Action::kPointerOnDesktop, "the pointer out onto the bare desktop", Receiver::kDialog, Receiver::kDialog},
    {false, Action::kClientTakesKeyboard, "the client takes the keyboard itself", Receiver::kClient, Receiver::kNobody},
    {false, Action::kClickDialog, "a click on the dialog's caption", Receiver::kDialog, Receiver::kDialog},
    {false, Action::kPointerIntoClient, "the pointer into the bare client", Receiver::kClient, Receiver::kNobody},
    {false, Action::kPointerIntoDialogAndKeyAtOnce, "the pointer into the dialog again, a key at once",
     Receiver::kDialog, Receiver::kDialog},
    {false, Action::kClientStartsUnderPointer, "a client started under the pointer", Receiver::kNewClient,
     Receiver::kNobody},
    {false, Action::kClickDialog, "a click on the dialog's caption", Receiver::kDialog, Receiver::kDialog},
    {false, Action::kFocusOnDisabledDialog, "a focus command on the dialog under its message box", Receiver::kBox,
     Receiver::kBox},
    {true, Action::kReturnAndKeyAtOnce, "Return on the about dialog, a key at once", Receiver::kDialog,
     Receiver::kDialog},
    {true, Action::kClickClient, "a click on the bare client", Receiver::kClient, Receiver::kNobody},
    {true, Action::kClickDialog, "a click on the dialog's caption", Receiver::kDialog, Receiver::kDialog},
    {true, Action::kClickDesktop, "a click on the bare desktop", Receiver::kNobody, Receiver::kNobody},
    {true, Action::kPointerIntoDialog, "the pointer into the dialog", Receiver::kNobody, Receiver::kNobody},
    {true, Action::kClickDialog, "a click on the dialog's caption", Receiver::kDialog, Receiver::kDialog},
    {true, Action::kClientTakesKeyboard, "the client takes the keyboard itself", Receiver::kClient, Receiver::kNobody},
    {true, Action::kClickDialog, "a click on the dialog's caption", Receiver::kDialog, Receiver::kDialog},
    {true, Action::kClientStartsUnderPointer, "a client started under the pointer", Receiver::kNewClient,
     Receiver::kNobody},
    {true, Action::kClickDialog, "a click on the dialog's caption", Receiver::kDialog, Receiver::kDialog},
    {true, Action::kFocusOnDisabledDialog, "a focus command on the dialog under its message box", Receiver::kBox,
     Receiver::kBox},
};

// The colour of a caption drawn active and inactive, as the display shows it (0xRRGGBB).
uint32_t CaptionColour(bool active) {
  const COLORREF c = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// Whether a condition holds within three seconds.
template <typename Condition>
bool Within3Seconds(Condition condition) {
  for (int turn = 0; turn < 150; ++turn) {
    if (condition()) return true;
    Pause();
  }
  return condition();
}

TEST_F(ProgramFocusX11Test, TheKeysGoWhereTheUserPutsThem) {
  tvtest::DesktopView& view = *view_;
  tvtest::KeyboardPeer& keyboard = *keyboard_;
  const bool managed = manager_ != nullptr;
  const tvtest::DisplayFacts facts = tvtest::ProbeDisplay();
  ASSERT_TRUE(facts.open);
  // The bare desktop: the screen's lower right corner; the clients at its top.
  const POINT desktop{facts.width - 20, facts.height - 20};
  tvtest::BareClient client(20, 20, 300, 200);
  ASSERT_TRUE(client.Shown());
  std::unique_ptr<tvtest::BareClient> newClient;
  view.MovePointer(desktop.x, desktop.y);
  Start();
  const unsigned long about = NewWindow("the about dialog", {});
  ASSERT_NE(0u, about);
  ASSERT_TRUE(view.WaitUntilFocused(about, Pause)) << "the about dialog has not the keyboard";
  unsigned long registration = 0, box = 0;
  const int frame = GetSystemMetrics(SM_CXDLGFRAME);
  auto centre = [&](unsigned long window) {
    int x = 0, y = 0, width = 0, height = 0;
    view.Geometry(window, &x, &y, &width, &height);
    return POINT{x + width / 2, y + height / 2};
  };
  // Where the display sends a key now: to which of the windows, or to none of them.
  auto keysGoTo = [&](Receiver receiver) {
    const unsigned long windows[] = {registration, client.Window(), newClient ? newClient->Window() : 0, box};
    const unsigned long focus = view.FocusWindow();
    unsigned long to = 0;
    for (unsigned long w : windows)
      if (w != 0 && (focus == w || (focus == tvtest::DesktopView::kFocusFollowsPointer && view.PointerOver(w)))) to = w;
    if (receiver == Receiver::kNobody) return to == 0;
    const unsigned long wanted = windows[static_cast<int>(receiver)];
    return to == wanted && wanted != 0;
  };
  auto drawnActive = [&](unsigned long window) {
    const uint32_t colour = view.Colour(window, frame + 2, frame + 2);
    return colour == CaptionColour(true) ? 1 : colour == CaptionColour(false) ? 0 : -1;
  };
  std::string dialogLetters, clientLetters, newClientLetters;
  char letter = 'a';
  for (const KeyStep& step : kKeySteps) {
    if (step.managed != managed) continue;
    SCOPED_TRACE(std::string(managed ? "under the window manager: " : "without a window manager: ") + step.what +
                 " (the key " + letter + ")");
    switch (step.action) {
      case Action::kReturnAndKeyAtOnce:
        // The key comes the moment the about dialog is gone, before the next dialog shows, as a person types on.
        keyboard.Type({XK_Return});
        for (int turn = 0; turn < 10000 && keyboard.Shown(about); ++turn)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        keyboard.Type({static_cast<unsigned long>(letter)});
        registration = NewWindow("the registration dialog", {about});
        ASSERT_NE(0u, registration);
        break;
      case Action::kPointerOnDesktop:
        view.MovePointer(desktop.x, desktop.y);
        break;
      case Action::kPointerIntoClient:
        view.MovePointer(centre(client.Window()).x, centre(client.Window()).y);
        break;
      case Action::kClickClient:
        view.Click(centre(client.Window()).x, centre(client.Window()).y);
        break;
      case Action::kClickDesktop:
        view.Click(desktop.x, desktop.y);
        break;
      case Action::kPointerIntoDialog:
      case Action::kPointerIntoDialogAndKeyAtOnce:
        view.MovePointer(centre(registration).x, centre(registration).y);
        if (step.action == Action::kPointerIntoDialogAndKeyAtOnce) keyboard.Type({static_cast<unsigned long>(letter)});
        break;
      case Action::kClickDialog: {
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(view.Geometry(registration, &x, &y, &width, &height));
        view.Click(x + 40, y + frame + GetSystemMetrics(SM_CYCAPTION) / 2);
        break;
      }
      case Action::kClientTakesKeyboard:
        client.TakeFocus();
        break;
      case Action::kClientStartsUnderPointer:
        view.MovePointer(facts.width - 170, 120);
        newClient = std::make_unique<tvtest::BareClient>(facts.width - 320, 20, 300, 200);
        ASSERT_TRUE(newClient->Shown());
        break;
      case Action::kFocusOnDisabledDialog: {
        // The name field's letters first, read through the clipboard; then an address that is not one brings the
        // message box, and the dialog under it is given the keyboard as a manager's focus command gives it.
        ASSERT_TRUE(keyboard.Focus(registration));
        ASSERT_TRUE(view.WaitUntilFocused(registration, Pause));
        keyboard.Chord({XK_Control_L}, XK_a);
        keyboard.Chord({XK_Control_L}, XK_c);
        EXPECT_EQ(dialogLetters, ClipboardWhen(dialogLetters)) << "the name field";
        keyboard.Type({XK_Tab});
        keyboard.TypeLatin1("not an address");
        keyboard.Type({XK_Return});
        box = NewWindow("the message box", {about, registration});
        ASSERT_NE(0u, box);
        ASSERT_TRUE(view.WaitUntilFocused(box, Pause));
        ASSERT_TRUE(keyboard.Focus(registration));
        break;
      }
    }
    // The caption as the step wants it: the box's drawn active and the dialog's not, or the dialog's as said.
    auto captionAsWanted = [&] {
      if (step.keys == Receiver::kBox) return drawnActive(box) == 1 && drawnActive(registration) == 0;
      return drawnActive(registration) == (step.drawnActive == Receiver::kDialog ? 1 : 0);
    };
    const bool atOnce =
        step.action == Action::kReturnAndKeyAtOnce || step.action == Action::kPointerIntoDialogAndKeyAtOnce;
    if (!atOnce) {
      // The keyboard is where it goes once the action is done, before a key is typed, and so is the caption.
      EXPECT_TRUE(Within3Seconds([&] { return keysGoTo(step.keys); })) << "the display sends the keys elsewhere";
      EXPECT_TRUE(Within3Seconds(captionAsWanted)) << "the caption is not drawn as the keyboard is";
      if (step.keys == Receiver::kBox) {
        EXPECT_TRUE(view.StackedAbove(box, registration, managed)) << "the box is not above the dialog";
        keyboard.Type({XK_Return});
        EXPECT_TRUE(Gone(view, program_, box)) << "Return on the box";
      } else {
        keyboard.Type({static_cast<unsigned long>(letter)});
      }
    } else {
      EXPECT_TRUE(Within3Seconds(captionAsWanted)) << "the caption is not drawn as the keyboard is";
    }
    if (step.keys == Receiver::kDialog) dialogLetters += letter;
    if (step.keys == Receiver::kClient) clientLetters += letter;
    if (step.keys == Receiver::kNewClient) newClientLetters += letter;
    ++letter;
  }
  EXPECT_EQ(clientLetters, client.Typed()) << "the bare client";
  if (newClient) {
    EXPECT_EQ(newClientLetters, newClient->Typed()) << "the client started meanwhile";
  }
  ASSERT_TRUE(keyboard.Focus(registration));
  keyboard.Type({XK_Escape});
  EXPECT_TRUE(Gone(view, program_, registration)) << "Escape";
}

// A registry file edited by hand survives a start that changes nothing byte for byte (not even rewritten), and a
// start that changes a value rewrites that one line.
TEST(ProgramTest, HandEditedRegistryIsKeptAsWritten) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string edited =
      "; chosen by hand: English, the built-in language\n"
      "\n"
      "[Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages]\n"
      "   \"nChooseLan\"=sz:\"1\"    \n"
      "# the id the program writes back for English\n"
      "\"langid\"=sz:\"49001d\"\n";
  const std::string registry = MakeRegistry(folder, edited);
  const std::string hive = registry + "/HKEY_CURRENT_USER.txt";
  ASSERT_EQ(0, chmod(hive.c_str(), 0644));
  struct stat before {};
  stat(hive.c_str(), &before);
  const std::map<std::string, std::string> settings = {
      {"TV_REGISTRY_DIR", registry}, {"TV_PRESENTATION", "offscreen"}, {"TV_CLOSE_AFTER_PAINT", "1"}};
  ProgramRun run = RunProgram(settings);
  ASSERT_EQ(0, run.status) << run.said;
  EXPECT_EQ(edited, tvtest::TempFolder::Get(hive));
  struct stat after {};
  stat(hive.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  // English chosen by its id, with a stale "langid": the program writes "langid" back, in its own line.
  std::string changed = edited;
  changed.replace(changed.find("\"1\""), 3, "\"49011\"");
  changed.replace(changed.find("49001d"), 6, "49016");
  tvtest::TempFolder::Put(hive, changed);
  run = RunProgram(settings);
  ASSERT_EQ(0, run.status) << run.said;
  changed.replace(changed.find("\"49016\""), 7, "\"49001d\"");
  EXPECT_EQ(changed, tvtest::TempFolder::Get(hive));
  stat(hive.c_str(), &after);
  EXPECT_EQ(0644u, after.st_mode & 07777);
}

// X11 asked for with a display that cannot be opened: the program says so and ends with a failure status, showing
// nothing. With the display only guessed from DISPLAY, a note, and the dialogs run offscreen.
TEST(ProgramTest, DisplayThatCannotBeOpened) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string registry = MakeRegistry(folder, ChoiceOf("49016"));
  const std::string shots = folder.File("shots");
  ProgramRun asked = RunProgram({{"TV_REGISTRY_DIR", registry},
                          {"TV_PRESENTATION", "x11"},
                          {"DISPLAY", ":9999"},
                          {"TV_SNAPSHOT_DIR", shots},
                          {"TV_CLOSE_AFTER_PAINT", "1"}});
  EXPECT_EQ(1, asked.status);
  EXPECT_EQ("window stand-in: TV_PRESENTATION=x11, but the display :9999 cannot be opened\n", asked.said);
  EXPECT_FALSE(std::filesystem::exists(shots));

  ProgramRun guessed = RunProgram({{"TV_REGISTRY_DIR", registry},
                            {"TV_PRESENTATION", ""},
                            {"DISPLAY", ":9999"},
                            {"TV_SNAPSHOT_DIR", shots},
                            {"TV_CLOSE_AFTER_PAINT", "1"}});
  EXPECT_EQ(0, guessed.status);
  EXPECT_EQ("window stand-in: note: the display :9999 cannot be opened; the windows are kept offscreen\n",
            guessed.said);
  EXPECT_TRUE(std::filesystem::exists(shots + "/window-01.png"));
}

// Offscreen by choice beside a display that DISPLAY names: the program never connects to it.
TEST(ProgramTest, OffscreenRunNeverConnectsToTheDisplay) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const int number = 32000 + static_cast<int>(getpid() % 1000);
  tvtest::DisplayConnections display(number);
  ASSERT_TRUE(display.ok());
  ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", MakeRegistry(folder, ChoiceOf("49016"))},
                               {"TV_PRESENTATION", "offscreen"},
                               {"DISPLAY", ":" + std::to_string(number)},
                               {"TV_SNAPSHOT_DIR", folder.File("shots")},
                               {"TV_CLOSE_AFTER_PAINT", "1"}});
  EXPECT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
  EXPECT_EQ(0, display.Count());
  EXPECT_TRUE(std::filesystem::exists(folder.File("shots") + "/window-01.png"));
}

// Started as ./run starts it with a display that DISPLAY names but that cannot be opened (as over ssh without
// forwarding): the program runs offscreen and the pictures of both dialogs are in the folder that is printed.
TEST(ProgramTest, StartWithAStaleDisplayGivesTheOffscreenPictures) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string registry = MakeRegistry(folder, ChoiceOf("49016"));
  std::filesystem::create_directories(folder.File("tmp"));
  // A display number that no server of this machine has taken.
  int number = 77;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
    ++number;
  const std::string stale = ":" + std::to_string(number);
  // The shell says nothing of a locale the machine lacks.
  ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", registry},
                               {"TV_PRESENTATION", ""},
                               {"TV_SNAPSHOT_DIR", ""},
                               {"TV_CLOSE_AFTER_PAINT", ""},
                               {"DISPLAY", stale},
                               {"TMPDIR", folder.File("tmp")},
                               {"LC_ALL", "C.UTF-8"}},
                              "/bin/bash", false, {TV_START_SCRIPT, TV_PROGRAM_FILE});
  ASSERT_EQ(0, run.status) << run.said << run.printed;
  EXPECT_EQ("", run.said);
  const std::string lead =
      "The display " + stale + " cannot be opened: the program runs offscreen. Pictures of its dialogs go to ";
  ASSERT_EQ(0u, run.printed.find(lead)) << run.printed;
  const std::string shots = run.printed.substr(lead.size(), run.printed.find('\n') - lead.size());
  EXPECT_EQ(0u, shots.find(folder.File("tmp/tavrin-dialogs."))) << shots;
  for (const char* file : {"/window-01.png", "/window-02.png"}) {
    EXPECT_TRUE(std::filesystem::exists(shots + file)) << shots + file;
    EXPECT_NE(std::string::npos, run.printed.find("  " + shots + file + "\n")) << run.printed;
  }
}

// TV_CLOSE_AFTER_PAINT takes the usual words for yes; a value that is no yes or no is said, and the program ends
// with a failure status, showing nothing.
TEST(ProgramTest, CloseAfterPaintSetting) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string registry = MakeRegistry(folder, ChoiceOf("49016"));
  const std::string shots = folder.File("shots");
  ProgramRun yes = RunProgram({{"TV_REGISTRY_DIR", registry},
                               {"TV_PRESENTATION", "offscreen"},
                               {"TV_SNAPSHOT_DIR", shots},
                               {"TV_CLOSE_AFTER_PAINT", "Yes"}});
  EXPECT_EQ(0, yes.status);
  EXPECT_EQ("", yes.said);
  EXPECT_TRUE(std::filesystem::exists(shots + "/window-02.png"));

  std::filesystem::remove_all(shots);
  ProgramRun refused = RunProgram({{"TV_REGISTRY_DIR", registry},
                                   {"TV_PRESENTATION", "offscreen"},
                                   {"TV_SNAPSHOT_DIR", shots},
                                   {"TV_CLOSE_AFTER_PAINT", "maybe"}});
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ("window stand-in: TV_CLOSE_AFTER_PAINT=maybe is neither a yes (1, yes, true, on) nor a no (0, no, false, "
            "off)\n",
            refused.said);
  EXPECT_FALSE(std::filesystem::exists(shots));
}

// Pictures and texts that cannot be written (a full disk): each is said, nothing half-written or empty is left, and
// the run ends with a failure status.
TEST(ProgramTest, SnapshotsThatCannotBeWrittenFailTheRun) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string registry = MakeRegistry(folder, ChoiceOf("49016"));
  const std::string shots = folder.File("shots");
  std::filesystem::create_directories(shots);
  ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", registry},
                        {"TV_PRESENTATION", "offscreen"},
                        {"TV_SNAPSHOT_DIR", shots},
                        {"TV_CLOSE_AFTER_PAINT", "1"}},
                       TV_PROGRAM_FILE, true);
  EXPECT_EQ(1, run.status);
  for (const char* file : {"window-01.png", "window-01.txt", "window-02.png", "window-02.txt"}) {
    EXPECT_NE(std::string::npos,
              run.said.find("window stand-in: cannot write " + shots + "/" + file + ": File too large\n"))
        << run.said;
  }
  EXPECT_TRUE(std::filesystem::is_empty(shots));
}

// The program in a folder of its own (a link to the same file, or a copy), with its German files beside it;
// answers the program's path.
std::string ProgramInFolder(const tvtest::TempFolder& folder) {
  const std::string program = folder.File("tavrin");
  std::error_code error;
  std::filesystem::create_hard_link(TV_PROGRAM_FILE, program, error);
  if (error) std::filesystem::copy_file(TV_PROGRAM_FILE, program);
  std::filesystem::create_directories(folder.File("lang/de_de"));
  return program;
}

// The German file that the build put beside the program: enciphered (lang_) or plain (mts_lang_).
std::string ShippedGermanFile(bool plain) {
  return tvtest::TempFolder::Get(std::filesystem::path(TV_PROGRAM_FILE).parent_path().string() + "/lang/de_de/" +
                                 (plain ? "mts_lang_de_de.xml" : "lang_de_de.xml"));
}

// A broken language file beside the program: said once with its path and reason; the dialog is in English and
// names English as its language.
TEST(ProgramTest, BrokenLanguageFileIsSaidAndTheDialogNamesEnglish) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // A German file cut short.
  const std::string program = ProgramInFolder(folder);
  std::string bytes = ShippedGermanFile(false);
  ASSERT_GT(bytes.size(), 100u);
  const std::string broken = folder.File("lang/de_de/lang_de_de.xml");
  tvtest::TempFolder::Put(broken, bytes.substr(0, bytes.size() / 2));

  const std::string registry = MakeRegistry(folder, ChoiceOf("49016"));
  const std::string shots = folder.File("shots");
  ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", registry},
                        {"TV_PRESENTATION", "offscreen"},
                        {"TV_SNAPSHOT_DIR", shots},
                        {"TV_CLOSE_AFTER_PAINT", "1"}},
                       program);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("German (49016): the language file " + broken +
                " cannot be used: it is cut short: its document does not end; the texts are shown in English\n",
            run.said);
  std::vector<ShownWindow> windows = ReadWindows(shots + "/window-01.txt");
  ASSERT_GT(windows.size(), 1u);
  EXPECT_EQ(u"About Tavrin Reader", windows[0].text);
  ASSERT_NE(nullptr, FindControl(windows, 1006));
  EXPECT_EQ(u"English", FindControl(windows, 1006)->text);
}

// A language file that places the about dialog off the screen (at 1700, 900, beyond a 1024 x 768 display): the
// dialog is brought back whole on the screen, drawn, and closed after its first paint as asked; offscreen the
// screen is 1920 x 1080, on a display (the CTest entries app_tests_x11_<screen>) the display's.
void CheckDialogPlacedOffTheScreen(const std::string& presentation, int screenWidth, int screenHeight) {
  tvtest::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string program = ProgramInFolder(folder);
  std::string text = ShippedGermanFile(true);
  const std::string dialog = "<Dialog id=\"110\" ";
  const size_t at = text.find(dialog);
  ASSERT_NE(std::string::npos, at);
  text.insert(at + dialog.size(), "left=\"1700\" top=\"900\" width=\"444\" height=\"274\" ");
  tvtest::TempFolder::Put(folder.File("lang/de_de/mts_lang_de_de.xml"), text);

  const std::string shots = folder.File("shots");
  ProgramRun run = RunProgram({{"TV_REGISTRY_DIR", MakeRegistry(folder, ChoiceOf("49116"))},
                               {"TV_PRESENTATION", presentation},
                               {"TV_SNAPSHOT_DIR", shots},
                               {"TV_CLOSE_AFTER_PAINT", "1"}},
                              program);
  ASSERT_EQ(0, run.status) << run.said;
  EXPECT_EQ("", run.said);
  const std::vector<ShownWindow> windows = ReadWindows(shots + "/window-01.txt");
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(u"\u00DCber Tavrin Reader", windows[0].text);
  EXPECT_EQ(444, windows[0].width);
  EXPECT_EQ(274, windows[0].height);
  EXPECT_GE(windows[0].left, 0);
  EXPECT_GE(windows[0].top, 0);
  EXPECT_LE(windows[0].left + windows[0].width, screenWidth);
  EXPECT_LE(windows[0].top + windows[0].height, screenHeight);
  // Pulled in only as far as needed: its right and bottom edges at the screen's, where the screen is large enough.
  if (screenWidth >= 444) {
    EXPECT_EQ(screenWidth - 444, windows[0].left);
  }
  if (screenHeight >= 274) {
    EXPECT_EQ(screenHeight - 274, windows[0].top);
  }
  standin::Picture picture;
  ASSERT_TRUE(standin::ReadPng(shots + "/window-01.png", &picture));
  EXPECT_GT(tvtest::DistinctColours(picture), 8);
}

TEST(ProgramTest, DialogPlacedOffTheScreenByTheLanguageFileIsKeptOnIt) {
  CheckDialogPlacedOffTheScreen("offscreen", 1920, 1080);
}

TEST(ProgramX11Test, DialogPlacedOffTheScreenByTheLanguageFileIsKeptOnIt) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display; the CTest entry app_tests_x11 runs this";
  const tvtest::DisplayFacts facts = tvtest::ProbeDisplay();
  ASSERT_TRUE(facts.open);
  CheckDialogPlacedOffTheScreen("x11", facts.width, facts.height);
}

}  // namespace
