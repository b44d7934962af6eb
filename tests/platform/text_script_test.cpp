// Text as people of every script see it: characters the font lacks drawn from an installed font that has them,
// right-to-left reading in a mirrored device context, and long lines cut with an ellipsis.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "standin/gdi.h"
#include "standin/text.h"
#include "standin/user.h"

namespace {

// A memory context over a white 32-bit bitmap, with a font of the given character height selected.
struct Page {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ oldFont = nullptr;
  int width, height;
  Page(int w, int h, LONG fontHeight, const char16_t* face = u"DejaVu Sans") : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    LOGFONTW lf{};
    lf.lfHeight = fontHeight;
    lf.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face) + 1);
    font = CreateFontIndirectW(&lf);
    oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
  }
  ~Page() {
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::vector<uint32_t> Pixels() const {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    standin::ReadDCPixels(dc, &w, &h, &pixels);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  int Draw(const std::u16string& text, UINT format) {
    RECT r{0, 0, width, height};
    return DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  }
  int Extent(const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
};

// How many solid blocks of at least side x side black pixels, side by side, a picture holds in the columns
// [from, to): a column belongs to a block when side rows of it in a row are black.
int SolidBlocks(const std::vector<uint32_t>& pixels, int width, int height, int from, int to, int side) {
  int blocks = 0, run = 0;
  for (int x = from; x < to; ++x) {
    int longest = 0, rows = 0;
    for (int y = 0; y < height; ++y) {
      rows = pixels[static_cast<size_t>(y) * width + x] == 0 ? rows + 1 : 0;
      longest = std::max(longest, rows);
    }
    if (longest >= side) {
      if (++run == side) ++blocks;
    } else {
      run = 0;
    }
  }
  return blocks;
}

class TextScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fixture font covers three Japanese characters, each drawn as a solid block; no font of the system has
    // them, so only a fallback to it draws them.
    ASSERT_TRUE(standin::InstallFontFolder(tvtest::FixturesDir() + "/platform/fonts"));
  }
};

TEST_F(TextScriptTest, CharactersTheFontLacksComeFromAnInstalledFontThatHasThem) {
  const std::u16string latin = u"Tavrin ";
  const std::u16string japanese = u"\u65E5\u672C\u8A9E";
  Page mixed(220, 40, -20);
  mixed.Draw(latin + japanese, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  Page alone(220, 40, -20);
  alone.Draw(latin, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);

  // The Latin letters keep the requested font: the same pixels as drawn alone.
  const int latinWidth = alone.Extent(latin);
  ASSERT_GT(latinWidth, 20);
  std::vector<uint32_t> a = mixed.Pixels(), b = alone.Pixels();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < latinWidth - 2; ++x) {
      const size_t i = static_cast<size_t>(y) * 220 + static_cast<size_t>(x);
      ASSERT_EQ(b[i], a[i]) << x << "," << y;
    }
  // The Japanese characters are the fallback font's three blocks (16 x 14 pixels at this size), not the requested
  // font's hollow boxes; their advances (one em each) count in the line's width.
  EXPECT_EQ(3, SolidBlocks(a, 220, 40, latinWidth, 220, 12));
  EXPECT_EQ(latinWidth + 60, mixed.Extent(latin + japanese));
}

TEST_F(TextScriptTest, StaticLabelInAScriptTheDialogFontLacks) {
  standin::SetPresentation(standin::Presentation::kOffscreen);
  HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 40, nullptr, nullptr, nullptr,
                             nullptr);
  HWND label = CreateWindowExW(0, u"Static", u"\u65E5\u672C\u8A9E", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 200, 40,
                               top, nullptr, nullptr, nullptr);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfWeight = FW_NORMAL;
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"DejaVu Sans", 12);
  HFONT font = CreateFontIndirectW(&lf);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  standin::Picture picture;
  ASSERT_TRUE(standin::TakePicture(label, &picture));
  EXPECT_EQ(3, SolidBlocks(picture.pixels, picture.width, picture.height, 0, picture.width, 12));
  DestroyWindow(top);
  DeleteObject(font);
}

TEST_F(TextScriptTest, MirroredContextReadsRightToLeft) {
  // "Language:" in Arabic: in a right-to-left reading the colon stands at the left end of the word.
  const std::u16string label = u"\u0627\u0644\u0644\u063a\u0629:";
  Page mirrored(120, 30, -16);
  SetLayout(mirrored.dc, LAYOUT_RTL);
  mirrored.Draw(label, DT_LEFT | DT_TOP | DT_SINGLELINE);
  // The same as asking for a right-to-left reading, right-aligned, in a context that is not mirrored...
  Page asked(120, 30, -16);
  asked.Draw(label, DT_RIGHT | DT_TOP | DT_SINGLELINE | DT_RTLREADING);
  EXPECT_TRUE(mirrored.Pixels() == asked.Pixels());
  // ...and not the left-to-right reading, where the colon follows the word on its right.
  Page leftToRight(120, 30, -16);
  leftToRight.Draw(label, DT_RIGHT | DT_TOP | DT_SINGLELINE);
  EXPECT_FALSE(mirrored.Pixels() == leftToRight.Pixels());

  // TextOutW reads the same way.
  Page textOut(120, 30, -16);
  SetLayout(textOut.dc, LAYOUT_RTL);
  TextOutW(textOut.dc, 0, 0, label.c_str(), static_cast<int>(label.size()));
  EXPECT_TRUE(textOut.Pixels() == asked.Pixels());
}

TEST_F(TextScriptTest, EllipsisKeepsTheLongestStartThatFits) {
  for (size_t length : {size_t{40}, size_t{5000}, size_t{100000}}) {
    SCOPED_TRACE(length);
    std::u16string title;
    for (size_t i = 0; title.size() < length; ++i) title += (i % 7 == 6) ? u' ' : static_cast<char16_t>(u'a' + i % 26);
    Page cut(200, 24, -14);
    cut.Draw(title, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The start that fits, found one character at a time as a person would.
    size_t keep = 0;
    while (keep < title.size() && cut.Extent(title.substr(0, keep + 1) + u"\u2026") <= 200) ++keep;
    Page expected(200, 24, -14);
    expected.Draw(title.substr(0, keep) + u"\u2026", DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_TRUE(cut.Pixels() == expected.Pixels());
  }
}

}  // namespace
