// Typing and pasting into an edit field on a real X display, as a person does (the CTest entry
// platform_tests_x11_input runs these under a virtual display): key presses from the display's keyboard in layouts
// of other scripts, dead keys and compose sequences, Caps Lock and the keypad with Num Lock, keys typed ahead
// while the program is busy, the bell of a field that refuses a character, and pastes from other programs that send
// their text without end or stop halfway, only as Latin-1, or with a NUL in it.
#include <gtest/gtest.h>
#include <windows.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/display_probe.h"
#include "standin/user.h"
#include "text_utf.h"
#include "user_internal.h"

namespace {

std::vector<WORD> g_notes;  // the edit notifications the parent received

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_notes.push_back(HIWORD(w));
  return DefWindowProcW(h, m, w, l);
}

void Serve() { standin::RunUntilIdle(); }

class InputX11Test : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
      GTEST_SKIP() << "no X display; the CTest entry platform_tests_x11_input runs this";
    ASSERT_TRUE(standin::SetPresentation(standin::Presentation::kX11));
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
      wc.lpszClassName = u"TvInputParent";
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    g_notes.clear();
  }
  void TearDown() override {
    if (top_ != nullptr) DestroyWindow(top_);
    top_ = nullptr;
    tvuser::PresenterUseInputMethod(true);
    standin::RunUntilIdle();
    standin::SetPresentation(standin::Presentation::kOffscreen);
  }
  // A field of the given style and width in a window of its own, which has the display's keyboard; null when the
  // window does not show.
  HWND Field(tvtest::KeyboardPeer& keyboard, DWORD style, int width) {
    if (top_ != nullptr) DestroyWindow(top_);
    top_ = CreateWindowExW(0, u"TvInputParent", u"tv input test", WS_POPUP | WS_VISIBLE, 30, 30, width + 20, 40,
                           nullptr, nullptr, nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, width, 20, top_,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    SetFocus(edit);
    standin::RunUntilIdle();
    const unsigned long shown = keyboard.WaitForWindow("tv input test", 0, Serve);
    if (shown == 0 || !keyboard.Focus(shown)) return nullptr;
    standin::RunUntilIdle();
    return edit;
  }
  static std::u16string Text(HWND edit) {
    std::vector<char16_t> buffer(40000);
    GetWindowTextW(edit, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
  }
  // The field's text once it is the expected one, or after two seconds of taking what the display sent.
  static std::u16string TextWhenTyped(HWND edit, const std::u16string& expected) {
    for (int turn = 0; turn < 100 && Text(edit) != expected; ++turn) {
      standin::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Text(edit);
  }
  HWND top_ = nullptr;
};

tvtest::ClipboardPeer::Offering Offering(const std::string& text, size_t partBytes, bool latin1Only, bool endless,
                                         int pauseMs) {
  tvtest::ClipboardPeer::Offering offering;
  offering.text = text;
  offering.partBytes = partBytes;
  offering.latin1Only = latin1Only;
  offering.endless = endless;
  offering.pauseMs = pauseMs;
  return offering;
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(InputX11Test, KeysOfEveryScriptTypeTheirCharacters) {
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  const std::string ahead = std::string(100, '-') + std::string(100, '.') + std::string(100, '#');
  struct Typing {
    const char* what;
    std::function<void(tvtest::KeyboardPeer&)> keys;
    std::u16string expected;
    bool composes;  // made by the input method from several presses
    std::u16string throughMethod = u"";  // when the input method gives another form
  };
  const Typing typings[] = {
      {"Cyrillic, Greek, Arabic and Hebrew letters",
       [](tvtest::KeyboardPeer& k) { k.Type({XK_Cyrillic_ef, XK_Greek_alpha, XK_Arabic_alef, XK_hebrew_aleph}); },
       u"\u0444\u03b1\u0627\u05d0", false},
      {"letters of Polish, Turkish, French and Thai layouts and the euro",
       [](tvtest::KeyboardPeer& k) { k.Type({XK_lstroke, XK_gbreve, XK_oe, XK_Thai_kokai, XK_EuroSign}); },
       u"\u0142\u011f\u0153\u0e01\u20ac", false},
      // Xlib's input method gives the Hangul vowel as the jamo that joins into syllables.
      {"a Korean layout's vowel", [](tvtest::KeyboardPeer& k) { k.Type({XK_Hangul_A}); }, u"\u314f", false,
       u"\u1161"},
      {"a dead key and a letter", [](tvtest::KeyboardPeer& k) { k.Type({XK_dead_acute, XK_e, XK_dead_diaeresis, XK_u}); },
       u"\u00e9\u00fc", true},
      {"a compose sequence", [](tvtest::KeyboardPeer& k) { k.Type({XK_Multi_key, XK_o, XK_e, XK_x}); }, u"\u0153x",
       true},
      {"Caps Lock: capitals, and small letters with Shift",
       [](tvtest::KeyboardPeer& k) {
         k.Chord({}, XK_Caps_Lock);
         k.Type({XK_a, XK_b, XK_1});
         k.Chord({XK_Shift_L}, XK_c);
         k.Chord({}, XK_Caps_Lock);
         k.Type({XK_d});
       },
       u"AB1cd", false},
      {"the keypad with Num Lock: digits, signs and the decimal point",
       [](tvtest::KeyboardPeer& k) {
         k.Chord({}, XK_Num_Lock);
         for (unsigned long sym : {XK_KP_Add, XK_KP_4, XK_KP_9, XK_KP_Decimal, XK_KP_5, XK_KP_Multiply}) {
           const unsigned code = k.KeyFor(sym).code;
           k.Press(code);
           k.Release(code);
         }
         k.Chord({}, XK_Num_Lock);
       },
       u"+49.5*", false},
      {"the keypad without Num Lock moves the caret",
       [](tvtest::KeyboardPeer& k) { k.Type({XK_a, XK_b, XK_KP_Home, XK_x}); }, u"xab", false},
      // Alt with a key is the dialog's, as on Windows: nothing is typed.
      {"Alt with letters types nothing", [](tvtest::KeyboardPeer& k) {
         k.Chord({XK_Alt_L}, XK_r);
         k.Chord({XK_Alt_L, XK_Shift_L}, XK_q);
         k.Type({XK_x});
       },
       u"x", false},
      {"300 keys typed ahead", [&](tvtest::KeyboardPeer& k) { k.TypeLatin1(ahead); },
       standin_internal::Utf8ToUtf16(ahead), false},
  };
  // Through the input method, and from the keyboard map alone (where none opens).
  for (bool method : {true, false}) {
    SCOPED_TRACE(method ? "through the input method" : "from the keyboard map");
    tvuser::PresenterUseInputMethod(method);
    HWND edit = Field(keyboard, ES_AUTOHSCROLL, 300);
    ASSERT_NE(nullptr, edit);
    for (const Typing& typing : typings) {
      if (typing.composes && !method) continue;
      SetWindowTextW(edit, u"");
      typing.keys(keyboard);
      const std::u16string& expected = method && !typing.throughMethod.empty() ? typing.throughMethod : typing.expected;
      EXPECT_EQ(expected, TextWhenTyped(edit, expected)) << typing.what;
    }
  }
}

// A keyboard of one layout without Latin letters: its keys still have the letter keys of their places (the US
// layout's), so that Ctrl with them gives the shortcuts, typed with raw key codes. The keys AC01 to AC03 type the
// layout's letters; Ctrl+A and Ctrl+X cut them, Ctrl+V pastes them twice, Ctrl+Z undoes the cut and the pastes, and
// Ctrl+A and Ctrl+C copy them over another text of the clipboard.
TEST_F(InputX11Test, ShortcutsOnKeyboardsOfOneLayout) {
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  struct Layout {
    const char* layout;
    const char* variant;
    std::u16string letters;
  } layouts[] = {
      {"ru", "", u"\u0444\u044b\u0432"}, {"ru", "phonetic", u"\u0430\u0441\u0434"}, {"gr", "", u"\u03b1\u03c3\u03b4"},
      {"il", "", u"\u05e9\u05d3\u05d2"}, {"ara", "", u"\u0634\u0633\u064a"},        {"us", "", u"asd"},
  };
  for (const Layout& layout : layouts) {
    ASSERT_TRUE(keyboard.UseLayout(layout.layout, layout.variant)) << "setxkbmap " << layout.layout;
    for (bool method : {true, false}) {
      SCOPED_TRACE(std::string(method ? "through the input method, " : "from the keyboard map, ") + layout.layout +
                   "(" + layout.variant + ")");
      tvuser::PresenterUseInputMethod(method);
      HWND edit = Field(keyboard, ES_AUTOHSCROLL, 300);
      ASSERT_NE(nullptr, edit);
      for (const char* name : {"AC01", "AC02", "AC03"}) {
        const unsigned code = keyboard.CodeOfKeyName(name);
        keyboard.Press(code);
        keyboard.Release(code);
      }
      keyboard.Sync();
      EXPECT_TRUE(layout.letters == TextWhenTyped(edit, layout.letters)) << "typed";
      const auto control = [&](const char* name) {
        keyboard.ChordOfCode({XK_Control_L}, keyboard.CodeOfKeyName(name));
      };
      control("AC01");
      control("AB02");
      EXPECT_TRUE(TextWhenTyped(edit, u"").empty()) << "Ctrl+A, Ctrl+X";
      control("AB04");
      control("AB04");
      const std::u16string twice = layout.letters + layout.letters;
      EXPECT_TRUE(twice == TextWhenTyped(edit, twice)) << "Ctrl+V twice";
      control("AB01");
      EXPECT_TRUE(layout.letters == TextWhenTyped(edit, layout.letters)) << "Ctrl+Z";
      // Another text on the clipboard, then the letters copied over it.
      SetWindowTextW(edit, u"-");
      SendMessageW(edit, EM_SETSEL, 0, -1);
      SendMessageW(edit, WM_COPY, 0, 0);
      SetWindowTextW(edit, layout.letters.c_str());
      control("AC01");
      control("AB03");
      keyboard.Type({XK_End});
      control("AB04");
      EXPECT_TRUE(twice == TextWhenTyped(edit, twice)) << "Ctrl+A, Ctrl+C, End, Ctrl+V";
    }
  }
  ASSERT_TRUE(keyboard.UseLayout("us"));
}

TEST_F(InputX11Test, FieldThatRefusesACharacterRingsTheBellAndTellsItsParent) {
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  HWND edit = Field(keyboard, 0, 60);
  ASSERT_NE(nullptr, edit);
  const int before = keyboard.Bells();
  keyboard.TypeLatin1(std::string(30, 'W'));
  for (int turn = 0; turn < 100 && keyboard.Bells() == before; ++turn) {
    standin::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(keyboard.Bells(), before);
  EXPECT_LT(Text(edit).size(), 30u);
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), static_cast<WORD>(EN_MAXTEXT)), g_notes.end());
}

TEST_F(InputX11Test, PastesEndAndKeepWhatTheyTook) {
  tvtest::KeyboardPeer keyboard;
  ASSERT_TRUE(keyboard.Usable()) << "the display has no XTest";
  const std::string digits = Repeat("0123456789", 1000);
  tvtest::ClipboardPeer::Offering halfway = Offering(Repeat(digits, 10), 4096, false, false, 0);
  halfway.stopAfterBytes = 12288;
  struct Case {
    const char* what;
    tvtest::ClipboardPeer::Offering offering;
    std::u16string kept;  // empty: nothing is pasted, and the paste beeps
  } cases[] = {
      {"parts without end, more than is kept", Offering(digits, 10000, false, true, 0),
       standin_internal::Utf8ToUtf16(Repeat(digits, 14).substr(0, 128 * 1024))},
      {"small parts without end, slowly, until the paste's time is up", Offering("abc", 3, false, true, 100), u""},
      {"parts that stop halfway", halfway, u""},
      {"Latin-1 text only", Offering("gr\xfc\xdf" "e caf\xe9", 0, true, false, 0), u"gr\u00fc\u00dfe caf\u00e9"},
      {"Latin-1 text only, in parts", Offering("gr\xfc\xdf" "e caf\xe9", 3, true, false, 0),
       u"gr\u00fc\u00dfe caf\u00e9"},
      {"text with a NUL", Offering(std::string("before\0after", 12), 0, false, false, 0), u"before"},
      {"text in parts with a NUL", Offering(std::string("first part\0second part", 22), 4, false, false, 0),
       u"first part"},
  };
  HWND edit = Field(keyboard, ES_AUTOHSCROLL, 200);
  ASSERT_NE(nullptr, edit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::ClipboardPeer other;
    ASSERT_TRUE(other.Offer(c.offering));
    std::u16string got;
    bool failed = false;
    const bool taken = tvuser::GetClipboardText(&got, &failed);
    if (c.kept.empty()) {
      EXPECT_FALSE(taken) << got.size() << " units taken";
      EXPECT_TRUE(failed);
    } else if (!taken) {
      ADD_FAILURE() << "nothing pasted";
      continue;
    } else {
      EXPECT_TRUE(got == c.kept) << got.size() << " units";
    }
    // A holder that sends without end was left before its end.
    if (c.offering.endless) {
      EXPECT_EQ(0, other.PartsFinished());
    }
    // The keys paste the same into the field (up to its limit), or nothing, with the display's bell.
    SetWindowTextW(edit, u"");
    const int bells = keyboard.Bells();
    keyboard.Chord({XK_Shift_L}, XK_Insert);
    if (c.kept.empty()) {
      for (int turn = 0; turn < 400 && keyboard.Bells() == bells; ++turn) {
        standin::RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_GT(keyboard.Bells(), bells);
      standin::RunUntilIdle();
      EXPECT_TRUE(Text(edit).empty()) << Text(edit).size() << " units pasted";
      continue;
    }
    const std::u16string field = got.substr(0, 32767);
    EXPECT_TRUE(field == TextWhenTyped(edit, field)) << Text(edit).size() << " units";
  }
  // The window goes on showing what it paints.
  standin::Picture own, shown;
  ASSERT_TRUE(standin::TakePicture(top_, &own));
  ASSERT_TRUE(standin::ReadBackDisplayed(top_, &shown));
  std::string why;
  EXPECT_TRUE(tvtest::PicturesMatch(shown, own, tvtest::ReadBackTolerance(tvtest::ProbeDisplay().depth), &why)) << why;
}

// A program that answers a paste only after the paste has given up on it: its late answer is not taken as the
// answer to the next paste, which gets the text of the program that holds the clipboard then.
TEST_F(InputX11Test, ALateAnswerIsNotTakenByTheNextPaste) {
  tvtest::ClipboardPeer busy;
  tvtest::ClipboardPeer::Offering late;
  late.text = "too late";
  late.answerDelayMs = 2600;
  ASSERT_TRUE(busy.Offer(late));
  std::u16string got;
  EXPECT_FALSE(tvuser::GetClipboardText(&got));
  // The next holder answers after the first one's late answer has come.
  tvtest::ClipboardPeer next;
  tvtest::ClipboardPeer::Offering fresh;
  fresh.text = "fresh";
  fresh.answerDelayMs = 1200;
  ASSERT_TRUE(next.Offer(fresh));
  ASSERT_TRUE(tvuser::GetClipboardText(&got));
  EXPECT_TRUE(got == u"fresh") << standin_internal::Utf16ToUtf8(got);
}

}  // namespace
