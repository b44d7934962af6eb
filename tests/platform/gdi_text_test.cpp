// Fonts, text, pens, edges and the right-to-left layout of device contexts, observed in the pixels of memory
// device contexts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gdi_font.h"
#include "standin/gdi.h"

namespace {

// A memory context over a white 32-bit bitmap of the given size.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width, height;
  Canvas(int w, int h) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t At(int x, int y) const { return standin::DCPixel(dc, x, y) & 0xFFFFFF; }
  // The bounding box of pixels that are not white; empty when there are none.
  RECT Ink() const {
    RECT r{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) != 0xFFFFFF) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
};

HFONT MakeFont(LONG height, bool underline = false, LONG weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfUnderline = underline ? 1 : 0;
  return CreateFontIndirectW(&lf);
}

TEST(GdiTextTest, FontDescriptionAndMetrics) {
  HFONT font = MakeFont(-20, true, FW_BOLD);
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  EXPECT_EQ(GetObjectW(font, sizeof(lf), &lf), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));

  Canvas c(50, 50);
  HGDIOBJ old = SelectObject(c.dc, font);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_FONT), font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // A negative height is the character height: the cell less the internal leading.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  EXPECT_EQ(tm.tmUnderlined, 1);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  SIZE one, two;
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"W", 1, &one));
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"WW", 2, &two));
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(one.cy, tm.tmHeight);
  ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"", 0, &one));
  EXPECT_EQ(one.cx, 0);
  SelectObject(c.dc, old);
  DeleteObject(font);

  // A positive height is the cell height.
  HFONT cell = MakeFont(30);
  old = SelectObject(c.dc, cell);
  GetTextMetricsW(c.dc, &tm);
  EXPECT_NEAR(tm.tmHeight, 30, 1);
  SelectObject(c.dc, old);
  DeleteObject(cell);
}

TEST(GdiTextTest, TextColourBackgroundAndAlignment) {
  Canvas c(200, 60);
  HFONT font = MakeFont(-16);
  SelectObject(c.dc, font);
  EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 0, 255));
  ASSERT_TRUE(TextOutW(c.dc, 10, 10, u"ab", 2));
  SIZE size;
  GetTextExtentPoint32W(c.dc, u"ab", 2, &size);
  // The opaque cell covers the extent, starting at the reference point.
  EXPECT_EQ(c.At(10, 10), 0x0000FFu);
  EXPECT_EQ(c.At(10 + size.cx - 1, 10 + size.cy - 1), 0x0000FFu);
  EXPECT_EQ(c.At(10 + size.cx, 10), 0xFFFFFFu);
  bool red = false;
  for (int y = 10; y < 10 + size.cy; ++y)
    for (int x = 10; x < 10 + size.cx; ++x) red |= c.At(x, y) == 0xFF0000u;
  EXPECT_TRUE(red);

  Canvas t(200, 60);
  SelectObject(t.dc, font);
  SetBkMode(t.dc, TRANSPARENT);
  SetTextAlign(t.dc, TA_RIGHT | TA_BASELINE);
  TextOutW(t.dc, 150, 40, u"xz", 2);
  RECT ink = t.Ink();
  EXPECT_LE(ink.right, 150);
  EXPECT_GE(ink.right, 145);
  EXPECT_LE(ink.bottom, 41);
  EXPECT_EQ(GetTextAlign(t.dc), static_cast<UINT>(TA_RIGHT | TA_BASELINE));
  SelectObject(t.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

struct DrawTextCase {
  UINT format;
  bool inkLeft, inkRight, inkTop, inkBottom;  // whether the ink touches the quarter of the rectangle
};

TEST(GdiTextTest, DrawTextPlacesTextInTheRectangle) {
  const DrawTextCase cases[] = {
      {DT_LEFT | DT_TOP | DT_SINGLELINE, true, false, true, false},
      {DT_RIGHT | DT_TOP | DT_SINGLELINE, false, true, true, false},
      {DT_CENTER | DT_VCENTER | DT_SINGLELINE, false, false, false, false},
      {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, false, true, false, true},
  };
  HFONT font = MakeFont(-14);
  for (const DrawTextCase& k : cases) {
    Canvas c(200, 100);
    SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r{0, 0, 200, 100};
    int h = DrawTextW(c.dc, u"Text", -1, &r, k.format);
    EXPECT_GT(h, 0);
    RECT ink = c.Ink();
    EXPECT_EQ(ink.left < 50, k.inkLeft) << k.format;
    EXPECT_EQ(ink.right > 150, k.inkRight) << k.format;
    EXPECT_EQ(ink.top < 25, k.inkTop) << k.format;
    EXPECT_EQ(ink.bottom > 75, k.inkBottom) << k.format;
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(font);
}

TEST(GdiTextTest, DrawTextMeasuresBreaksAndClips) {
  Canvas c(100, 100);
  HFONT font = MakeFont(-14);
  SelectObject(c.dc, font);
  TEXTMETRICW tm;
  GetTextMetricsW(c.dc, &tm);
  RECT r{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"one\ntwo", -1, &r, DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(r.bottom, 2 * tm.tmHeight);
  SIZE one;
  GetTextExtentPoint32W(c.dc, u"one", 3, &one);
  EXPECT_EQ(r.right, one.cx);
  // Word breaks: a narrow rectangle makes one line per word.
  RECT narrow{0, 0, one.cx + 2, 0};
  EXPECT_EQ(DrawTextW(c.dc, u"one two six", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 3 * tm.tmHeight);
  // A prefix character is not drawn and does not count.
  RECT p{0, 0, 1000, 0};
  DrawTextW(c.dc, u"&one", -1, &p, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(p.right, one.cx);
  // Text is clipped to the rectangle unless DT_NOCLIP.
  SetBkMode(c.dc, TRANSPARENT);
  RECT clip{10, 10, 20, 30};
  DrawTextW(c.dc, u"WWWWWW", -1, &clip, DT_LEFT | DT_SINGLELINE);
  RECT ink = c.Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 20);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(GdiTextTest, ArabicIsShapedAndReadsRightToLeft) {
  Canvas c(200, 40);
  HFONT font = MakeFont(-20);
  SelectObject(c.dc, font);
  // Joined letters are narrower than the isolated forms side by side.
  const char16_t word[] = u"\u0628\u0628\u0628";
  SIZE joined, single;
  GetTextExtentPoint32W(c.dc, word, 3, &joined);
  GetTextExtentPoint32W(c.dc, word, 1, &single);
  EXPECT_LT(joined.cx, 3 * single.cx);
  // In a right-to-left reading, the first logical character stands rightmost: "1" before Arabic letters.
  SetBkMode(c.dc, TRANSPARENT);
  RECT r{0, 0, 200, 40};
  DrawTextW(c.dc, u"\u0628\u0628 1", -1, &r, DT_LEFT | DT_SINGLELINE | DT_RTLREADING);
  RECT ink = c.Ink();
  Canvas d(200, 40);
  SelectObject(d.dc, font);
  SetBkMode(d.dc, TRANSPARENT);
  DrawTextW(d.dc, u"1", -1, &r, DT_LEFT | DT_SINGLELINE);
  RECT digit = d.Ink();
  // The digit comes first on the left of the line: it is the last logical character.
  EXPECT_EQ(ink.left, digit.left);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Where a caret stands before each character of a line, from the line's left end: along a left-to-right run its
// stops grow, along a right-to-left run they shrink, whatever the paragraph's direction; the end of the text is
// the last character's trailing edge.
TEST(GdiTextTest, CaretStopsFollowEachRunsDirection) {
  struct Case {
    const char16_t* text;
    bool rtl;
    bool growing;  // along the text's positions
  };
  const Case cases[] = {{u"abcd", false, true},
                        {u"abcd", true, true},
                        {u"\u05d0\u05d1\u05d2\u05d3", true, false},
                        {u"\u05d0\u05d1\u05d2\u05d3", false, false}};
  Canvas c(10, 10);
  HFONT font = MakeFont(-16);
  SelectObject(c.dc, font);
  for (const Case& k : cases) {
    const std::u16string text = k.text;
    std::vector<int> stops;
    int width = 0;
    ASSERT_TRUE(gdi::LineCaretStops(c.dc, text.data(), text.size(), k.rtl, &stops, &width));
    ASSERT_EQ(text.size() + 1, stops.size());
    EXPECT_GT(width, 0);
    EXPECT_EQ(k.growing ? 0 : width, stops.front()) << k.rtl;
    EXPECT_EQ(k.growing ? width : 0, stops.back()) << k.rtl;
    for (size_t i = 1; i < stops.size(); ++i) EXPECT_EQ(k.growing, stops[i] > stops[i - 1]) << i;
  }
  // A character of two UTF-16 units has one stop before it.
  const std::u16string pair = u"a\U0001D400b";
  std::vector<int> stops;
  int width = 0;
  ASSERT_TRUE(gdi::LineCaretStops(c.dc, pair.data(), pair.size(), false, &stops, &width));
  EXPECT_EQ(stops[1], stops[2]);
  EXPECT_LT(stops[2], stops[3]);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(GdiDrawTest, RightToLeftLayoutMirrorsFillsAndBitmaps) {
  // A source with a red left half and a blue right half.
  Canvas src(10, 4);
  RECT left{0, 0, 5, 4};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(src.dc, &left, red);
  RECT right{5, 0, 10, 4};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(src.dc, &right, blue);

  Canvas dst(40, 4);
  EXPECT_EQ(SetLayout(dst.dc, LAYOUT_RTL), 0u);
  EXPECT_EQ(GetLayout(dst.dc), static_cast<DWORD>(LAYOUT_RTL));
  RECT fill{0, 0, 2, 4};
  FillRect(dst.dc, &fill, red);
  EXPECT_EQ(dst.At(39, 0), 0xFF0000u);
  EXPECT_EQ(dst.At(38, 0), 0xFF0000u);
  EXPECT_EQ(dst.At(37, 0), 0xFFFFFFu);
  // A bitmap lands mirrored, the image turned round with it.
  ASSERT_TRUE(BitBlt(dst.dc, 10, 0, 10, 4, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(29, 0), 0xFF0000u);  // logical x 10, the source's left column
  EXPECT_EQ(dst.At(20, 0), 0x0000FFu);
  // NOMIRRORBITMAP keeps the image the way round it is.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 10, 4, src.dc, 0, 0, 10, 4, SRCCOPY | NOMIRRORBITMAP));
  EXPECT_EQ(dst.At(30, 0), 0xFF0000u);
  EXPECT_EQ(dst.At(39, 0), 0x0000FFu);
  // Left to right again: nothing is mirrored.
  SetLayout(dst.dc, 0);
  BitBlt(dst.dc, 0, 0, 10, 4, src.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.At(0, 0), 0xFF0000u);
  DeleteObject(red);
  DeleteObject(blue);
}

TEST(GdiDrawTest, PensLinesAndRectangles) {
  Canvas c(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
  LOGPEN lp{};
  EXPECT_EQ(GetObjectW(pen, sizeof(lp), &lp), static_cast<int>(sizeof(LOGPEN)));
  EXPECT_EQ(lp.lopnColor, RGB(0, 128, 0));
  HGDIOBJ old = SelectObject(c.dc, pen);
  MoveToEx(c.dc, 2, 5, nullptr);
  LineTo(c.dc, 10, 5);
  EXPECT_EQ(c.At(2, 5), 0x008000u);
  EXPECT_EQ(c.At(9, 5), 0x008000u);
  EXPECT_EQ(c.At(10, 5), 0xFFFFFFu);  // the end point is left out
  POINT at;
  MoveToEx(c.dc, 0, 0, &at);
  EXPECT_EQ(at.x, 10);
  LineTo(c.dc, 4, 4);
  EXPECT_EQ(c.At(2, 2), 0x008000u);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(LTGRAY_BRUSH));
  Rectangle(c.dc, 12, 12, 18, 18);
  EXPECT_EQ(c.At(12, 12), 0x000000u);
  EXPECT_EQ(c.At(17, 17), 0x000000u);
  EXPECT_EQ(c.At(14, 14), 0xC0C0C0u);
  EXPECT_EQ(c.At(18, 18), 0xFFFFFFu);
  SelectObject(c.dc, old);
  DeleteObject(pen);
  EXPECT_EQ(GetObjectType(GetStockObject(NULL_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST(GdiDrawTest, EdgesAndFocusRectangles) {
  Canvas c(20, 20);
  RECT r{0, 0, 10, 10};
  ASSERT_TRUE(DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.bottom, 8);
  auto sys = [](int index) { return ((GetSysColor(index) & 0xFF) << 16) | (GetSysColor(index) & 0xFF00) | ((GetSysColor(index) >> 16) & 0xFF); };
  EXPECT_EQ(c.At(0, 0), sys(COLOR_3DSHADOW));
  EXPECT_EQ(c.At(9, 9), sys(COLOR_3DHILIGHT));
  EXPECT_EQ(c.At(1, 1), sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.At(8, 8), sys(COLOR_3DLIGHT));
  RECT etched{10, 10, 20, 20};
  DrawEdge(c.dc, &etched, EDGE_ETCHED, BF_RECT);
  EXPECT_EQ(c.At(10, 10), sys(COLOR_3DSHADOW));
  EXPECT_EQ(c.At(11, 11), sys(COLOR_3DHILIGHT));

  Canvas f(12, 12);
  RECT focus{1, 1, 11, 11};
  DrawFocusRect(f.dc, &focus);
  EXPECT_NE(f.Ink().right, 0);
  EXPECT_EQ(f.At(5, 5), 0xFFFFFFu);
  DrawFocusRect(f.dc, &focus);  // drawn twice it is gone
  EXPECT_EQ(f.Ink().right, 0);
}

TEST(GdiDrawTest, StockFontsAndSystemBrushes) {
  for (int index : {SYSTEM_FONT, DEFAULT_GUI_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT}) {
    HGDIOBJ font = GetStockObject(index);
    ASSERT_NE(font, nullptr) << index;
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    EXPECT_TRUE(DeleteObject(font));  // stock objects stay
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  }
  HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectW(face, sizeof(lb), &lb), static_cast<int>(sizeof(LOGBRUSH)));
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(GetSysColorBrush(COLOR_3DFACE), face);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), 0xFF9933u);
}

}  // namespace
