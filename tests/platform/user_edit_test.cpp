// The built-in edit field as a person uses it: keys that move the caret and select, by characters and by words,
// typing over a selection, undoing, the width rule of its style and the beep of a field that refuses a character,
// keys typed ahead, the blinking caret, the mouse, and copying and pasting through the clipboard.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "standin/user.h"

namespace {

std::vector<WORD> g_notes;  // the edit notifications the parent received

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_notes.push_back(HIWORD(w));
  return DefWindowProcW(h, m, w, l);
}

HFONT FieldFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

class EditTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::SetPresentation(standin::Presentation::kOffscreen);
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ParentProc;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
      wc.lpszClassName = u"TvEditParent";
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    g_notes.clear();
  }
  void TearDown() override {
    if (top_ != nullptr) DestroyWindow(top_);
    standin::RunUntilIdle();
  }
  // A field in a window of its own, with the focus; exStyle of the window (WS_EX_LAYOUTRTL mirrors it).
  HWND Field(DWORD style, int width, const char16_t* text = u"", DWORD parentExStyle = 0) {
    top_ = CreateWindowExW(parentExStyle, u"TvEditParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, width + 20, 40, nullptr,
                           nullptr, nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, width, 20,
                                top_, reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(FieldFont()), FALSE);
    SetFocus(edit);
    standin::RunUntilIdle();
    return edit;
  }
  static std::u16string Text(HWND edit) {
    char16_t buffer[512];
    GetWindowTextW(edit, buffer, 512);
    return buffer;
  }
  static std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD from = 0, to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {from, to};
  }
  static void WithKey(UINT held, UINT key) {
    standin::KeyDown(held);
    standin::PressKey(key);
    standin::KeyUp(held);
  }
  static void Control(char16_t letter) {
    standin::KeyDown(VK_CONTROL);
    const char16_t text[2] = {letter, 0};
    standin::Type(text);
    standin::KeyUp(VK_CONTROL);
  }
  // The columns of the field's picture that hold dark pixels (text or caret).
  static std::vector<int> DarkColumns(HWND edit) {
    standin::Picture p;
    standin::TakePicture(edit, &p);
    std::vector<int> columns;
    for (int x = 1; x < p.width - 1; ++x) {
      bool dark = false;
      for (int y = 2; y < p.height - 2; ++y) dark |= (p.At(x, y) & 0xFF) < 0x60 && ((p.At(x, y) >> 8) & 0xFF) < 0x60;
      if (dark) columns.push_back(x);
    }
    return columns;
  }
  HWND top_ = nullptr;
};

TEST_F(EditTest, KeysMoveTheCaretSelectAndTypeOver) {
  struct Step {
    const char* what;
    void (*act)();
    std::u16string text;
    DWORD from, to;
  };
  const Step steps[] = {
      {"Home", [] { standin::PressKey(VK_HOME); }, u"abcdef", 0, 0},
      {"Right", [] { standin::PressKey(VK_RIGHT); }, u"abcdef", 1, 1},
      {"Shift+Right twice", [] { WithKey(VK_SHIFT, VK_RIGHT); WithKey(VK_SHIFT, VK_RIGHT); }, u"abcdef", 1, 3},
      {"typed over the selection", [] { standin::Type(u"X"); }, u"aXdef", 2, 2},
      {"Shift+End", [] { WithKey(VK_SHIFT, VK_END); }, u"aXdef", 2, 5},
      {"Left collapses to the selection's left end", [] { standin::PressKey(VK_LEFT); }, u"aXdef", 2, 2},
      {"Shift+Home", [] { WithKey(VK_SHIFT, VK_HOME); }, u"aXdef", 0, 2},
      {"Delete removes the selection", [] { standin::PressKey(VK_DELETE); }, u"def", 0, 0},
      {"Delete at the caret", [] { standin::PressKey(VK_DELETE); }, u"ef", 0, 0},
      {"End, Backspace", [] { standin::PressKey(VK_END); standin::Type(u"\b"); }, u"e", 1, 1},
      {"Ctrl+A", [] { Control(u'a'); }, u"e", 0, 1},
      {"Backspace removes the selection", [] { standin::Type(u"\b"); }, u"", 0, 0},
  };
  HWND edit = Field(ES_AUTOHSCROLL, 200, u"abcdef");
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(step.text, Text(edit)) << step.what;
    EXPECT_EQ(std::make_pair(step.from, step.to), Selection(edit)) << step.what;
  }
}

TEST_F(EditTest, EditingKeysOfWordsUndoAndTheClipboard) {
  struct Step {
    const char* what;
    void (*act)(HWND);
    std::u16string text;
    DWORD from, to;
  };
  const Step steps[] = {
      {"Ctrl+Right to the next word", [](HWND) { standin::PressKey(VK_HOME); WithKey(VK_CONTROL, VK_RIGHT); },
       u"one two  three", 4, 4},
      {"Ctrl+Right past the spaces", [](HWND) { WithKey(VK_CONTROL, VK_RIGHT); }, u"one two  three", 9, 9},
      {"Ctrl+Right to the end", [](HWND) { WithKey(VK_CONTROL, VK_RIGHT); }, u"one two  three", 14, 14},
      {"Ctrl+Left to the word's start", [](HWND) { WithKey(VK_CONTROL, VK_LEFT); }, u"one two  three", 9, 9},
      {"Ctrl+Left to the word before", [](HWND) { WithKey(VK_CONTROL, VK_LEFT); }, u"one two  three", 4, 4},
      {"Shift+Ctrl+Right selects a word",
       [](HWND) {
         standin::KeyDown(VK_SHIFT);
         WithKey(VK_CONTROL, VK_RIGHT);
         standin::KeyUp(VK_SHIFT);
       },
       u"one two  three", 4, 9},
      {"Ctrl+Insert copies, Shift+Insert pastes",
       [](HWND) {
         WithKey(VK_CONTROL, VK_INSERT);
         standin::PressKey(VK_END);
         WithKey(VK_SHIFT, VK_INSERT);
       },
       u"one two  threetwo  ", 19, 19},
      {"Ctrl+Z undoes the paste", [](HWND) { Control(u'z'); }, u"one two  three", 14, 14},
      {"Ctrl+Z again pastes it again, selected", [](HWND) { Control(u'z'); }, u"one two  threetwo  ", 14, 19},
      {"Shift+Delete cuts the selection", [](HWND) { WithKey(VK_SHIFT, VK_DELETE); }, u"one two  three", 14, 14},
      {"what was cut is pasted", [](HWND) { standin::PressKey(VK_HOME); WithKey(VK_SHIFT, VK_INSERT); },
       u"two  one two  three", 5, 5},
      {"typing, then Ctrl+Z undoes all that was typed",
       [](HWND) {
         standin::PressKey(VK_END);
         standin::Type(u"abc");
         Control(u'z');
       },
       u"two  one two  three", 19, 19},
      {"Backspaces, then Ctrl+Z puts back what they took",
       [](HWND) {
         standin::Type(u"\b\b\b");
         Control(u'z');
       },
       u"two  one two  three", 16, 19},
      {"a double click selects a word and the spaces after it",
       [](HWND edit) {
         HDC dc = GetDC(edit);
         HGDIOBJ old = SelectObject(dc, FieldFont());
         SIZE before{};
         GetTextExtentPoint32W(dc, u"two  one t", 10, &before);
         SelectObject(dc, old);
         ReleaseDC(edit, dc);
         standin::Click(edit, POINT{before.cx, 8});
         standin::Click(edit, POINT{before.cx, 8});
       },
       u"two  one two  three", 9, 14},
  };
  HWND edit = Field(ES_AUTOHSCROLL, 300, u"one two  three");
  for (const Step& step : steps) {
    step.act(edit);
    EXPECT_EQ(step.text, Text(edit)) << step.what;
    EXPECT_EQ(std::make_pair(step.from, step.to), Selection(edit)) << step.what;
  }
}

TEST_F(EditTest, RefusedCharacterBeepsAndTellsTheParent) {
  struct Case {
    const char* what;
    DWORD style;
    std::u16string text;
  } cases[] = {
      {"no room left without ES_AUTOHSCROLL", 0, std::u16string(8, u'W')},
      {"the text limit reached", ES_AUTOHSCROLL, std::u16string(32767, u'1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = Field(c.style, 100);
    SetWindowTextW(edit, c.text.c_str());
    standin::PressKey(VK_END);
    g_notes.clear();
    std::vector<char16_t> before(40000), after(40000);
    GetWindowTextW(edit, before.data(), 40000);
    const unsigned beeps = standin::BeepCount();
    standin::Type(u"WWWW");
    GetWindowTextW(edit, after.data(), 40000);
    EXPECT_TRUE(std::u16string(before.data()) == std::u16string(after.data()));
    EXPECT_EQ(beeps + 4, standin::BeepCount());
    EXPECT_EQ(4, std::count(g_notes.begin(), g_notes.end(), static_cast<WORD>(EN_MAXTEXT)));
    DestroyWindow(top_);
    top_ = nullptr;
  }
}

TEST_F(EditTest, KeysTypedAheadArriveInOrder) {
  // Typed while the program is busy: all of them wait in the queue before the first is taken.
  const std::u16string typed = std::u16string(20, u'-') + std::u16string(108, u'.') + std::u16string(20, u'#') +
                               std::u16string(152, u'+');
  HWND edit = Field(ES_AUTOHSCROLL, 100);
  standin::Type(typed.c_str());
  EXPECT_EQ(typed, Text(edit));
}

TEST_F(EditTest, FieldWithoutAutoScrollTakesWhatFitsAndScrollingFieldTakesAll) {
  const std::u16string typed(40, u'W');
  // Without ES_AUTOHSCROLL the field stops at its right edge and says so.
  HWND fixed = Field(0, 100);
  standin::Type(typed.c_str());
  const std::u16string kept = Text(fixed);
  EXPECT_GT(kept.size(), 2u);
  EXPECT_LT(kept.size(), typed.size());
  HDC dc = GetDC(fixed);
  HGDIOBJ old = SelectObject(dc, FieldFont());
  SIZE size{}, more{};
  GetTextExtentPoint32W(dc, kept.c_str(), static_cast<int>(kept.size()), &size);
  GetTextExtentPoint32W(dc, (kept + u"W").c_str(), static_cast<int>(kept.size() + 1), &more);
  SelectObject(dc, old);
  ReleaseDC(fixed, dc);
  RECT client;
  GetClientRect(fixed, &client);
  EXPECT_LE(size.cx, client.right);
  EXPECT_GT(more.cx + 1, client.right - 2);
  EXPECT_NE(std::find(g_notes.begin(), g_notes.end(), static_cast<WORD>(EN_MAXTEXT)), g_notes.end());
  // Pasted text is cut to what fits as well.
  standin::Type(u"\b\b");
  SendMessageW(fixed, EM_SETSEL, 0, -1);
  SendMessageW(fixed, WM_COPY, 0, 0);
  SendMessageW(fixed, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  standin::PressKey(VK_END);
  SendMessageW(fixed, WM_PASTE, 0, 0);
  EXPECT_EQ(kept, Text(fixed));
  DestroyWindow(top_);

  // With it every character is taken and the text scrolls: the caret stays in sight at the end, and Home shows
  // the start again.
  HWND scrolling = Field(ES_AUTOHSCROLL, 100);
  standin::Type((typed + u"i").c_str());
  EXPECT_EQ(typed + u"i", Text(scrolling));
  const std::vector<int> atEnd = DarkColumns(scrolling);
  standin::PressKey(VK_HOME);
  const std::vector<int> atHome = DarkColumns(scrolling);
  EXPECT_NE(atEnd, atHome);
  ASSERT_FALSE(atHome.empty());
  EXPECT_LE(atHome.front(), 3);  // the caret and the first letter at the left edge
}

TEST_F(EditTest, SetTextPutsTheCaretAtTheStartAndShowsTheStart) {
  // A field scrolled to the end of a long text, with the caret there, is given a new long text.
  const std::u16string before = u"0123456789 0123456789 0123456789 0123456789";
  const std::u16string after = u"abcdefghij klmnopqrst uvwxyzabcd efghijklmn";
  HWND edit = Field(ES_AUTOHSCROLL, 100, before.c_str());
  standin::PressKey(VK_END);
  ASSERT_EQ(std::make_pair(DWORD(before.size()), DWORD(before.size())), Selection(edit));
  SetWindowTextW(edit, after.c_str());
  EXPECT_EQ(after, Text(edit));
  EXPECT_EQ(std::make_pair(DWORD{0}, DWORD{0}), Selection(edit));
  // It shows the start of the text, as after Home.
  const std::vector<int> shown = DarkColumns(edit);
  standin::PressKey(VK_HOME);
  EXPECT_EQ(DarkColumns(edit), shown);
  ASSERT_FALSE(shown.empty());
  EXPECT_LE(shown.front(), 3);
  // Typing goes before the first character.
  SetWindowTextW(edit, u"xyz");
  standin::Type(u"A");
  EXPECT_EQ(u"Axyz", Text(edit));
  EXPECT_EQ(std::make_pair(DWORD{1}, DWORD{1}), Selection(edit));
}

TEST_F(EditTest, CaretBlinksInTheFocusedFieldOnly) {
  HWND edit = Field(ES_AUTOHSCROLL, 100);
  // An empty field shows nothing dark but its caret, one pixel wide at the left of the text (inside the border).
  EXPECT_EQ(std::vector<int>{2}, DarkColumns(edit));
  standin::AdvanceTimers(530);
  EXPECT_TRUE(DarkColumns(edit).empty());
  standin::AdvanceTimers(530);
  EXPECT_EQ(std::vector<int>{2}, DarkColumns(edit));
  // Typing shows the caret at once, after the new character.
  standin::AdvanceTimers(530);
  standin::Type(u"1");
  std::vector<int> typed = DarkColumns(edit);
  ASSERT_GT(typed.size(), 1u);
  EXPECT_GT(typed.back(), 3);
  SetFocus(nullptr);
  standin::RunUntilIdle();
  EXPECT_LT(DarkColumns(edit).size(), typed.size());
}

TEST_F(EditTest, ChangingAnotherFieldLeavesTheCaretBlinkingInTheFocusedOne) {
  HWND edit = Field(ES_AUTOHSCROLL, 100);
  HWND other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | ES_AUTOHSCROLL, 10, 10, 50, 20, top_, nullptr, nullptr,
                               nullptr);
  ASSERT_EQ(std::vector<int>{2}, DarkColumns(edit));
  SetWindowTextW(other, u"new text");
  SendMessageW(other, EM_SETSEL, 0, -1);
  EXPECT_EQ(edit, GetFocus());
  standin::AdvanceTimers(530);
  EXPECT_TRUE(DarkColumns(edit).empty());
  standin::AdvanceTimers(530);
  EXPECT_EQ(std::vector<int>{2}, DarkColumns(edit));
}

TEST_F(EditTest, MousePlacesTheCaretAndDragSelects) {
  HWND edit = Field(ES_AUTOHSCROLL, 200, u"abcdef");
  standin::PressKey(VK_HOME);
  standin::Click(edit, POINT{150, 8});
  EXPECT_EQ(std::make_pair(DWORD{6}, DWORD{6}), Selection(edit));
  standin::Click(edit, POINT{1, 8});
  EXPECT_EQ(std::make_pair(DWORD{0}, DWORD{0}), Selection(edit));
  standin::MouseDown(edit, POINT{1, 8});
  standin::MoveMouse(edit, POINT{190, 8});
  standin::MouseUp(edit, POINT{190, 8});
  EXPECT_EQ(std::make_pair(DWORD{0}, DWORD{6}), Selection(edit));
}

TEST_F(EditTest, CopyCutAndPasteThroughTheClipboard) {
  HWND edit = Field(ES_AUTOHSCROLL, 200, u"hello world");
  Control(u'a');
  Control(u'c');
  standin::PressKey(VK_END);
  Control(u'v');
  EXPECT_EQ(u"hello worldhello world", Text(edit));
  // Cut takes the selection away; only the first line of pasted text is taken; the phone field's letter filter
  // does not see pasted text, as it sees only typed characters.
  SendMessageW(edit, EM_SETSEL, 0, 6);
  Control(u'x');
  EXPECT_EQ(u"worldhello world", Text(edit));
  SetWindowTextW(edit, u"first line\r\nsecond line");
  Control(u'a');
  Control(u'c');
  SetWindowTextW(edit, u"");
  Control(u'v');
  EXPECT_EQ(u"first line", Text(edit));
}

TEST_F(EditTest, MirroredFieldSelectsTheCharactersItShows) {
  // In a right-to-left window the text stands at the right; Home and Shift+Right select its first letter, which
  // is shown at the left end of the text.
  HWND edit = Field(ES_AUTOHSCROLL, 200, u"abc", WS_EX_LAYOUTRTL);
  standin::PressKey(VK_HOME);
  WithKey(VK_SHIFT, VK_RIGHT);
  EXPECT_EQ(std::make_pair(DWORD{0}, DWORD{1}), Selection(edit));
  standin::Picture p;
  standin::TakePicture(edit, &p);
  const uint32_t highlight = 0x3399FF;
  int first = -1, last = -1, textRight = -1;
  for (int x = 0; x < p.width; ++x) {
    for (int y = 0; y < p.height; ++y) {
      if (p.At(x, y) == highlight) {
        if (first < 0) first = x;
        last = x;
      }
      if ((p.At(x, y) & 0xFF) < 0x60) textRight = x;
    }
  }
  ASSERT_GE(first, 0);
  EXPECT_GT(first, p.width / 2);         // the text is at the right
  EXPECT_LT(last + 10, textRight);       // the highlighted letter is the leftmost of the three
}

// Delete takes the character after the caret with the marks joined to it, as Right steps over them; Backspace
// takes one unit, but never half of a pair.
TEST_F(EditTest, DeleteTakesACharacterWithItsMarksAndBackspaceOneUnit) {
  struct Case {
    const char* what;
    std::u16string text;
    UINT key;     // VK_DELETE or VK_BACK
    DWORD caret;  // where the key is pressed
    std::u16string left;
  } cases[] = {
      {"Delete before a letter with an accent", u"e\u0301x", VK_DELETE, 0, u"x"},
      {"Delete before a letter with two marks", u"e\u0301\u0323x", VK_DELETE, 0, u"x"},
      {"Delete before a pair", u"a\U0001F605b", VK_DELETE, 1, u"ab"},
      {"Delete before a pair and a mark", u"a\U0001D400\u0301b", VK_DELETE, 1, u"ab"},
      {"Delete before a plain letter", u"e\u0301x", VK_DELETE, 2, u"e\u0301"},
      {"Backspace after an accent", u"e\u0301x", VK_BACK, 2, u"ex"},
      {"Backspace after a pair", u"a\U0001F605b", VK_BACK, 3, u"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = Field(ES_AUTOHSCROLL, 200, c.text.c_str());
    SendMessageW(edit, EM_SETSEL, c.caret, c.caret);
    if (c.key == VK_BACK) {
      standin::Type(u"\b");
    } else {
      standin::PressKey(c.key);
    }
    EXPECT_TRUE(c.left == Text(edit));
    EXPECT_EQ(std::make_pair(c.caret - (c.key == VK_BACK ? DWORD(c.text.size() - c.left.size()) : 0),
                             c.caret - (c.key == VK_BACK ? DWORD(c.text.size() - c.left.size()) : 0)),
              Selection(edit));
    DestroyWindow(top_);
    top_ = nullptr;
  }
  // Right steps over the letter and its accent, as Delete takes them.
  HWND edit = Field(ES_AUTOHSCROLL, 200, u"e\u0301x");
  standin::PressKey(VK_HOME);
  standin::PressKey(VK_RIGHT);
  EXPECT_EQ(std::make_pair(DWORD{2}, DWORD{2}), Selection(edit));
}

// A character of two units typed before what was typed last (each unit its own character message, as the keyboard
// gives them) is undone whole, as a change of its own; undoing again puts it back.
TEST_F(EditTest, UndoTakesATypedPairWhole) {
  HWND edit = Field(ES_AUTOHSCROLL, 200, u"ab");
  standin::PressKey(VK_END);
  standin::Type(u"y");
  standin::PressKey(VK_LEFT);
  standin::Type(u"\U0001F605");
  EXPECT_TRUE(u"ab\U0001F605y" == Text(edit));
  Control(u'z');
  EXPECT_TRUE(u"aby" == Text(edit));
  Control(u'z');
  EXPECT_TRUE(u"ab\U0001F605y" == Text(edit));
  EXPECT_EQ(std::make_pair(DWORD{2}, DWORD{4}), Selection(edit));
}

// A paste is a change of its own: undoing after typing or deleting next to the pasted text takes back only what
// was typed or deleted, and undoing a paste takes back only the pasted text ("cd" on the clipboard).
TEST_F(EditTest, PasteIsAChangeOfItsOwn) {
  struct Case {
    const char* what;
    std::u16string before;  // typed before the paste
    std::u16string after;   // typed after it ("\b" deletes, "v" pastes again)
    std::u16string done;
    std::u16string undone;
  } const cases[] = {
      {"typing after a paste", u"", u"xy", u"abcdxy", u"abcd"},
      {"deleting after a paste", u"", u"\b", u"abc", u"abcd"},
      {"a paste after typing", u"xy", u"", u"abxycd", u"abxy"},
      {"a paste after a paste", u"", u"v", u"abcdcd", u"abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = Field(ES_AUTOHSCROLL, 200, u"cd");
    Control(u'a');
    Control(u'c');
    SetWindowTextW(edit, u"ab");
    standin::PressKey(VK_END);
    standin::Type(c.before.c_str());
    Control(u'v');
    if (c.after == u"v") {
      Control(u'v');
    } else {
      standin::Type(c.after.c_str());
    }
    EXPECT_TRUE(c.done == Text(edit));
    Control(u'z');
    EXPECT_TRUE(c.undone == Text(edit));
    DestroyWindow(top_);
    top_ = nullptr;
  }
}

// Whether a text holds every pair of units whole, and a position lies between characters.
bool Whole(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool high = text[i] >= 0xD800 && text[i] < 0xDC00;
    const bool low = text[i] >= 0xDC00 && text[i] < 0xE000;
    const bool next = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if ((high && !next) || (low && (i == 0 || !(text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00)))) return false;
  }
  return true;
}

bool BetweenCharacters(const std::u16string& text, DWORD p) {
  return p == 0 || p >= text.size() || !(text[p] >= 0xDC00 && text[p] < 0xE000);
}

// Typing (letters, accents, characters of two units), deleting, selecting with the keys and the mouse's messages,
// copying, cutting, pasting (also text another field copied), undoing and redoing, at random from a fixed seed: the
// field never holds half of a pair, and its selection never ends inside one.
TEST_F(EditTest, RandomEditingKeepsEveryCharacterWhole) {
  HWND edit = Field(ES_AUTOHSCROLL, 200);
  HWND other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 100, 20, top_, nullptr, nullptr,
                               nullptr);
  const std::u16string pieces[] = {u"a", u"Z", u" ", u"\u00e9", u"\u0301", u"\u05d0", u"\U0001F605", u"\U0001D400"};
  const size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
  std::mt19937 random(4);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  int undos = 0;
  std::string done;  // the last steps, for a failure's message
  for (int step = 0; step < 2000; ++step) {
    const size_t size = Text(edit).size();
    switch (pick(12)) {
      case 0:
      case 1:
      case 2: {
        const size_t i = pick(pieceCount);
        standin::Type(pieces[i].c_str());
        done += " type" + std::to_string(i);
        break;
      }
      case 3:
        standin::Type(u"\b");
        done += " back";
        break;
      case 4:
        standin::PressKey(VK_DELETE);
        done += " delete";
        break;
      case 5: {
        const UINT key = pick(2) ? VK_LEFT : VK_RIGHT;
        if (pick(2)) {
          WithKey(VK_SHIFT, key);
        } else {
          standin::PressKey(key);
        }
        done += key == VK_LEFT ? " left" : " right";
        break;
      }
      case 6: {
        const UINT key = pick(2) ? VK_HOME : VK_END;
        WithKey(VK_SHIFT, key);
        done += key == VK_HOME ? " shift-home" : " shift-end";
        break;
      }
      case 7: {
        const size_t from = pick(size + 1), to = pick(size + 1);
        SendMessageW(edit, EM_SETSEL, from, to);
        done += " select" + std::to_string(from) + "-" + std::to_string(to);
        break;
      }
      case 8:
        Control(pick(2) ? u'c' : u'x');
        done += " copy-or-cut";
        break;
      case 9:
        if (pick(2)) {
          Control(u'v');
        } else {
          WithKey(VK_SHIFT, VK_INSERT);
        }
        done += " paste";
        break;
      case 10:
        Control(u'z');
        ++undos;
        done += " undo";
        break;
      default: {
        std::u16string text;
        for (size_t n = pick(4) + 1; n > 0; --n) text += pieces[pick(pieceCount)];
        SetWindowTextW(other, text.c_str());
        SendMessageW(other, EM_SETSEL, 0, -1);
        SendMessageW(other, WM_COPY, 0, 0);
        done += " copied-elsewhere";
        break;
      }
    }
    if (done.size() > 400) done.erase(0, done.size() - 400);
    const std::u16string text = Text(edit);
    const std::pair<DWORD, DWORD> selection = Selection(edit);
    ASSERT_TRUE(Whole(text)) << "step " << step << ":" << done;
    ASSERT_TRUE(BetweenCharacters(text, selection.first) && BetweenCharacters(text, selection.second))
        << "step " << step << ":" << done;
    // A long text is taken away, as a change that can be undone.
    if (text.size() > 24) {
      Control(u'a');
      standin::Type(u"\b");
    }
  }
  EXPECT_GT(undos, 100);
}

}  // namespace
