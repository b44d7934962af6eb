// What windows look like: a tree of windows with a caption, controls, a right-to-left child and Arabic text
// painted offscreen and compared with the expected picture; the painting entry points of the window stand-in.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

#include "common/display_probe.h"
#include "common/picture_scale.h"
#include "common/test_support.h"
#include "standin/system.h"
#include "standin/user.h"

namespace {

// Text of the right-to-left panel's first static (id 41); it is Arabic, so it runs from the right.
const char16_t kArabic[] = u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";

// Made once on the first call and kept for the whole process; the negative lfHeight asks GDI for a
// character height of 13 pixels rather than a cell height.
HFONT DialogFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// Copies the dialog font's LOGFONTW through GetObjectW and turns on underline only, so the link
// has the dialog text's size and face.
HFONT LinkFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    GetObjectW(DialogFont(), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// The notifying static made by BuildScene; SceneProc matches lParam against it to colour it and
// count its clicks, and each BuildScene overwrites it.
HWND g_link = nullptr;
int g_linkClicks = 0;

LRESULT CALLBACK SceneProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    // The static asks its parent for colours before drawing. The link gets blue text with a
    // transparent background and a hollow brush, so the scene's face colour shows behind it.
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(l) == g_link) {
        HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, RGB(0, 0, 238));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
      }
      break;
    case WM_COMMAND:
      // STN_CLICKED reaches the parent only because the link has SS_NOTIFY.
      if (reinterpret_cast<HWND>(l) == g_link && HIWORD(w) == STN_CLICKED) ++g_linkClicks;
      return 0;
    // A green line under the panel and an unfilled rectangle at the top right; the NULL_BRUSH
    // keeps the rectangle hollow.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      MoveToEx(dc, 10, 172, nullptr);
      LineTo(dc, 300, 172);
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, 250, 8, 300, 30);
      SelectObject(dc, oldBrush);
      // The old pen is put back before DeleteObject, so the pen is no longer selected into the DC
      // when it is deleted.
      SelectObject(dc, oldPen);
      DeleteObject(pen);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // A bar at the logical left shows where a right-to-left window puts its origin: on the right.
    RECT bar{0, 0, 6, 20};
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(dc, &bar, red);
    DeleteObject(red);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// The static flag makes repeated calls from several tests register both classes once. The same
// WNDCLASSW is reused, and only the procedure, brush and name change for the panel.
void Register() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = SceneProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
  wc.lpszClassName = u"TvScene";
  RegisterClassW(&wc);
  wc.lpfnWndProc = PanelProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = u"TvPanel";
  RegisterClassW(&wc);
}

HWND Control(HWND parent, const char16_t* cls, const char16_t* text, DWORD style, int x, int y, int cx, int cy,
             int id, DWORD exStyle = 0) {
  HWND h = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  // Id 5 is the link, which gets the underlined font; FALSE means no repaint now, because painting
  // comes with the next idle turn.
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(id == 5 ? LinkFont() : DialogFont()), FALSE);
  return h;
}

// Builds a 320 by 210 scene, with the right-to-left panel as child id 4 so tests can find it with
// GetDlgItem. The panel's children take x from its mirrored origin.
HWND BuildScene() {
  Register();
  HWND top = CreateWindowExW(0, u"TvScene", u"Stand-in window", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 30, 320, 210,
                             nullptr, nullptr, nullptr, nullptr);
  Control(top, u"Static", u"Left to right text", SS_LEFT, 10, 10, 200, 18, 1);
  Control(top, u"Button", u"OK", 0, 10, 34, 75, 24, 2);
  Control(top, u"Edit", u"12345", 0, 95, 34, 120, 24, 3, WS_EX_CLIENTEDGE);
  g_link = Control(top, u"Static", u"mail@example.com", SS_NOTIFY | SS_RIGHT, 150, 148, 150, 18, 5);
  HWND panel = CreateWindowExW(WS_EX_LAYOUTRTL, u"TvPanel", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 66, 290, 76,
                               top, reinterpret_cast<HMENU>(static_cast<intptr_t>(4)), nullptr, nullptr);
  Control(panel, u"Static", kArabic, SS_LEFT, 10, 4, 180, 20, 41);
  Control(panel, u"Button", u"\u0632\u0631", 0, 10, 36, 60, 24, 42);
  Control(panel, u"Static", u"RTL 123", SS_RIGHT, 120, 40, 150, 20, 43);
  return top;
}

// Actual pictures go to the test framework's temporary directory, which keeps them out of the
// fixtures.
std::string OutputPath(const char* name) { return std::string(::testing::TempDir()) + name; }

// Pictures match when no more than 0.5% of their pixels differ by more than a small step in any channel, so
// that a new release of a font library that moves an edge by a shade does not fail the comparison.
int BadPixels(const standin::Picture& a, const standin::Picture& b) {
  // Compares the low 24 bits as three 8-bit channels and counts a pixel once when any channel
  // differs by more than 48. For example, 0x102030 against 0x105030 differs by exactly 48 in green
  // and is not counted. The caller must pass pictures of equal size, since only a's length is
  // used.
  int bad = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    uint32_t p = a.pixels[i], q = b.pixels[i];
    for (int s = 0; s < 24; s += 8) {
      int d = static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF);
      if (d > 48 || d < -48) {
        ++bad;
        break;
      }
    }
  }
  return bad;
}

class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::SetPresentation(standin::Presentation::kOffscreen); }
};

TEST_F(PaintTest, SceneMatchesExpectedPicture) {
  HWND top = BuildScene();
  ASSERT_NE(top, nullptr);
  standin::RunUntilIdle();
  standin::Picture picture;
  ASSERT_TRUE(standin::TakePicture(top, &picture));
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 210);
  const std::string expectedPath = tvtest::FixturesDir() + "/platform/window_scene.png";
  const char* update = std::getenv("TV_UPDATE_PICTURES");
  // With TV_UPDATE_PICTURES=1, the fixture is rewritten from this run first, so the comparison
  // below then checks the picture against itself.
  if (update != nullptr && *update == '1') {
    ASSERT_TRUE(standin::WritePng(picture, expectedPath));
  }
  standin::Picture expected;
  ASSERT_TRUE(standin::ReadPng(expectedPath, &expected)) << expectedPath;
  ASSERT_EQ(expected.width, picture.width);
  ASSERT_EQ(expected.height, picture.height);
  int bad = BadPixels(picture, expected);
  // Fails when more than 0.5% of pixels are bad: 320 by 210 is 67200 pixels, so 336 bad pixels
  // pass (336*200 = 67200, which is not greater) and 337 fail.
  if (bad * 200 > picture.width * picture.height) {
    standin::WritePng(picture, OutputPath("window_scene_actual.png"));
    ADD_FAILURE() << bad << " pixels differ; the picture is at " << OutputPath("window_scene_actual.png");
  }
  DestroyWindow(top);
}

// The picture is the panel alone, border included; 0xC80000 is RGB(200, 0, 0) packed as red,
// green, blue.
TEST_F(PaintTest, RightToLeftChildMirrorsItsOrigin) {
  HWND top = BuildScene();
  HWND panel = GetDlgItem(top, 4);
  standin::Picture picture;
  ASSERT_TRUE(standin::TakePicture(panel, &picture));
  // The red bar drawn at logical x 0..6 shows at the right edge, inside the one-pixel border.
  EXPECT_EQ(picture.At(picture.width - 2, 5), 0xC80000u);
  // Logical x 0 to 5 becomes physical columns width-7 to width-2, just inside the right border;
  // width-8 is the first column left of the bar, and x 1 on the left holds none of it.
  EXPECT_EQ(picture.At(picture.width - 7, 5), 0xC80000u);
  EXPECT_NE(picture.At(picture.width - 8, 5), 0xC80000u);
  EXPECT_NE(picture.At(1, 5), 0xC80000u);
  // The button at logical x 10 sits 10 pixels from the panel's right edge.
  HWND button = GetDlgItem(panel, 42);
  RECT pr, br;
  GetWindowRect(panel, &pr);
  GetWindowRect(button, &br);
  // The window rectangles are in screen coordinates, so the button's right edge is the panel's
  // right edge, minus the 1-pixel border, minus the logical x of 10.
  EXPECT_EQ(br.right, pr.right - 1 - 10);
  DestroyWindow(top);
}

// The window procedure is a lambda without captures so that it converts to a function pointer, so
// the state it writes must be static.
TEST_F(PaintTest, PaintStructAndEraseFollowInvalidation) {
  static int erases = 0;
  static RECT painted;
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_ERASEBKGND) ++erases;
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      painted = ps.rcPaint;
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  };
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = u"TvPaintStruct";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, u"TvPaintStruct", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr, nullptr,
                           nullptr);
  standin::RunUntilIdle();
  erases = 0;
  RECT part{10, 5, 30, 15};
  // FALSE asks for no erase, so the next paint sends no WM_ERASEBKGND and rcPaint is exactly the
  // invalidated part.
  InvalidateRect(h, &part, FALSE);
  standin::RunUntilIdle();
  EXPECT_EQ(erases, 0);
  EXPECT_EQ(painted.left, 10);
  EXPECT_EQ(painted.bottom, 15);
  // Invalidating everything with erase gives one WM_ERASEBKGND, and UpdateWindow paints at once;
  // rcPaint then spans the full 100-pixel width.
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  EXPECT_EQ(erases, 1);
  EXPECT_EQ(painted.right, 100);
  // RDW_ERASE together with RDW_UPDATENOW erases and paints within the call, so the count rises
  // without an idle turn.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_EQ(erases, 2);
  // A right-to-left window reads its update rectangle from the right.
  SetWindowLongW(h, GWL_EXSTYLE, WS_EX_LAYOUTRTL);
  standin::RunUntilIdle();
  InvalidateRect(h, &part, FALSE);
  RECT update;
  // The update rectangle is read before RunUntilIdle, because painting validates the window and
  // would empty it.
  GetUpdateRect(h, &update, FALSE);
  EXPECT_EQ(update.left, 10);
  EXPECT_EQ(update.right, 30);
  standin::RunUntilIdle();
  DestroyWindow(h);
}

TEST_F(PaintTest, ContextHeldAcrossAResizeStaysSafe) {
  Register();
  HWND top = CreateWindowExW(0, u"TvPanel", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
  HDC dc = GetDC(top);
  ASSERT_NE(dc, nullptr);
  // The window shrinks to 10 by 10 while dc still belongs to the 50 by 50 size, and the fill below
  // covers the old size.
  SetWindowPos(top, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE);
  RECT r{0, 0, 50, 50};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));  // into the old pixels, not freed memory
  // The first release returns 1; releasing the same DC again is refused with 0.
  EXPECT_EQ(ReleaseDC(top, dc), 1);
  EXPECT_EQ(ReleaseDC(top, dc), 0);
  // A DC taken after the resize draws into the new 10 by 10 size, which the picture's width
  // confirms.
  HDC fresh = GetDC(top);
  FillRect(fresh, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(top, fresh);
  standin::Picture p;
  standin::TakePicture(top, &p);
  EXPECT_EQ(p.width, 10);
  DestroyWindow(top);
}

TEST_F(PaintTest, HugeWindowKeepsBoundedPixels) {
  Register();
  HWND top = CreateWindowExW(0, u"TvPanel", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000000, 50, nullptr, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  RECT r;
  GetClientRect(top, &r);
  // A width of a million is kept as the client size even though painting is expected to stay
  // bounded.
  EXPECT_EQ(r.right, 1000000);  // the window keeps its size
  HDC dc = GetDC(top);
  RECT fill{0, 0, 1000000, 50};
  // The fill across the whole width still reports success (1).
  EXPECT_EQ(FillRect(dc, &fill, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  ReleaseDC(top, dc);
  standin::RunUntilIdle();
  DestroyWindow(top);
}

TEST_F(PaintTest, ScreenContextAnswersTheResolution) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  // The screen DC from GetDC(nullptr) reports 96 dots per inch, and GetWindowDC(nullptr) reports
  // the same vertically.
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  HDC window = GetWindowDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(window, LOGPIXELSY), 96);
  ReleaseDC(nullptr, window);
}

// A caption, its close box and the frame drawn at twice the usual resolution are the usual ones twice as large:
// the picture of a window of twice the size against the usual one's, and (finer than the pictures' comparison
// sees) the close box's cross four times the ink and the caption's colour between the box and the frame twice as
// wide.
TEST_F(PaintTest, CaptionAndFrameAtTwiceTheResolutionAreTwiceAsLarge) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TvCaptionAtAResolution";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_3DFACE + 1));
  RegisterClassW(&wc);
  struct Drawn {
    standin::Picture picture;
    int closeBoxInk = 0;
    int captionBesideTheBox = 0;
  };
  // GetSysColor gives a COLORREF, which stores red in the low byte; it is repacked as 0xRRGGBB to
  // compare with picture pixels, so RGB(10, 20, 30) becomes 0x0A141E.
  const uint32_t caption = [] {
    const COLORREF c = GetSysColor(COLOR_ACTIVECAPTION);
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
  }();
  // Saved so the resolution can be restored after both passes; otherwise later tests would run at
  // 192 dots per inch.
  const standin::SystemSettings usual = standin::GetSystemSettings();
  std::vector<Drawn> drawn;
  for (int scale : {1, 2}) {
    standin::SystemSettings settings = usual;
    settings.screenDpiX = settings.screenDpiY = 96 * scale;
    standin::SetSystemSettings(settings);
    HWND top = CreateWindowExW(WS_EX_DLGMODALFRAME, u"TvCaptionAtAResolution", u"\u00dcber Tavrin",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40, 40, 260 * scale, 90 * scale,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, top);
    standin::RunUntilIdle();
    Drawn d;
    ASSERT_TRUE(standin::TakePicture(top, &d.picture));
    // The metrics are read after the resolution change, so at scale 2 they are the doubled ones.
    const int edge = GetSystemMetrics(SM_CXDLGFRAME), bar = GetSystemMetrics(SM_CYCAPTION);
    // The left edge of the area searched for the close box, 2 pixels further left than a caption
    // button's width from the inner frame.
    const int boxFrom = d.picture.width - edge - GetSystemMetrics(SM_CXSIZE) - 2;
    // Counts pure black pixels in the caption band from boxFrom to the frame, which is the cross's
    // ink.
    for (int y = edge; y < edge + bar; ++y)
      for (int x = boxFrom; x < d.picture.width - edge; ++x) d.closeBoxInk += d.picture.At(x, y) == 0;
    // Walks left from the frame's inner edge along the caption's middle row while pixels have the
    // caption colour, measuring the gap between the frame and the box.
    for (int x = d.picture.width - edge - 1; x > boxFrom && d.picture.At(x, edge + bar / 2) == caption; --x)
      ++d.captionBesideTheBox;
    drawn.push_back(d);
    DestroyWindow(top);
  }
  standin::SetSystemSettings(usual);
  EXPECT_EQ("", tvtest::TwiceAsLarge(drawn[0].picture, drawn[1].picture));
  EXPECT_GT(drawn[0].closeBoxInk, 20);
  // Area grows by four when lengths double, so the ink must be between 3.5 and 4.5 times the usual
  // amount.
  EXPECT_GE(drawn[1].closeBoxInk * 10, drawn[0].closeBoxInk * 35);
  EXPECT_LE(drawn[1].closeBoxInk * 10, drawn[0].closeBoxInk * 45);
  EXPECT_EQ(2, drawn[0].captionBesideTheBox);
  EXPECT_EQ(4, drawn[1].captionBesideTheBox);
}

TEST_F(PaintTest, ClickOnNotifyingStaticReachesParent) {
  HWND top = BuildScene();
  standin::RunUntilIdle();
  g_linkClicks = 0;
  // The point is in the link's own coordinates, inside its 150 by 18 area.
  standin::Click(g_link, POINT{140, 5});
  EXPECT_EQ(g_linkClicks, 1);
  DestroyWindow(top);
}

// Fields of each WM_DRAWITEM copied while the message is handled; the DC is kept only as whether
// one was given.
struct DrawSeen {
  UINT ctlType, ctlId, state;
  RECT rect;
  bool hasDc;
};
std::vector<DrawSeen> g_draws;

TEST_F(PaintTest, OwnerDrawnButtonAsksItsParentToDraw) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_DRAWITEM) {
      const DRAWITEMSTRUCT* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      g_draws.push_back(DrawSeen{d->CtlType, d->CtlID, d->itemState, d->rcItem, d->hDC != nullptr});
      // The parent paints the whole item black, so the button's picture shows 0 at its middle,
      // (25, 10).
      FillRect(d->hDC, &d->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      return TRUE;
    }
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"TvOwnerDrawParent";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"TvOwnerDrawParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr,
                             nullptr, nullptr);
  HWND button = CreateWindowExW(0, u"Button", u"link", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 50, 20, top,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
  g_draws.clear();
  standin::RunUntilIdle();
  ASSERT_FALSE(g_draws.empty());
  EXPECT_EQ(g_draws.back().ctlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(g_draws.back().ctlId, 7u);
  // rcItem is in the button's own coordinates, so its right edge is the button's width of 50.
  EXPECT_EQ(g_draws.back().rect.right, 50);
  EXPECT_TRUE(g_draws.back().hasDc);
  standin::Picture picture;
  standin::TakePicture(button, &picture);
  EXPECT_EQ(picture.At(25, 10), 0u);
  g_draws.clear();
  // Pressing redraws the button as selected and focused; the release redraws it without
  // ODS_SELECTED.
  standin::MouseDown(button, POINT{5, 5});
  ASSERT_FALSE(g_draws.empty());
  EXPECT_EQ(g_draws.back().state & (ODS_SELECTED | ODS_FOCUS), static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
  standin::MouseUp(button, POINT{5, 5});
  EXPECT_EQ(g_draws.back().state & ODS_SELECTED, 0u);
  DestroyWindow(top);
}

TEST_F(PaintTest, StaticStylesPlaceTheText) {
  struct Case {
    DWORD style;
    bool right, middle;
  };
  const Case cases[] = {{SS_LEFT, false, false}, {SS_RIGHT, true, false}, {SS_CENTER | SS_CENTERIMAGE, false, true}};
  Register();
  for (const Case& k : cases) {
    HWND top = CreateWindowExW(0, u"TvPanel", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 60, nullptr, nullptr, nullptr,
                               nullptr);
    HWND label = Control(top, u"Static", u"ii", k.style, 0, 0, 200, 60, 1);
    standin::Picture p;
    standin::TakePicture(label, &p);
    // Bounds every pixel that differs from the top-left one, which is taken to be background,
    // giving the ink box of the narrow "ii".
    int minX = p.width, maxX = 0, minY = p.height, maxY = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.At(x, y) != p.At(0, 0)) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    ASSERT_LT(minX, maxX) << k.style;
    // In the 200 by 60 label, SS_RIGHT puts ink past x 150, SS_LEFT puts it before x 50, and the
    // centred style puts it neither at the left nor the right.
    EXPECT_EQ(maxX > 150, k.right) << k.style;
    EXPECT_EQ(minX < 50, !k.right && !k.middle) << k.style;
    // SS_CENTERIMAGE centres vertically, so its ink starts below y 15, while the other styles keep
    // the text at the top.
    EXPECT_EQ(minY > 15, k.middle) << k.style;
    DestroyWindow(top);
  }
}

// Runs under a virtual display (the CTest entry platform_tests_x11 starts it with xvfb-run).
TEST(X11Test, DisplayShowsTheOffscreenPictureAndTakesClicks) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) GTEST_SKIP() << "no X display; the CTest entry platform_tests_x11 runs this";
  // The same scene is shown on the X display, so the offscreen picture can be compared with what
  // the display read back.
  ASSERT_TRUE(standin::SetPresentation(standin::Presentation::kX11));
  HWND top = BuildScene();
  ASSERT_NE(top, nullptr);
  standin::RunUntilIdle();
  standin::Picture offscreen, shown;
  ASSERT_TRUE(standin::TakePicture(top, &offscreen));
  ASSERT_TRUE(standin::ReadBackDisplayed(top, &shown));
  // The same picture, to the precision of the display's colours; never one flat colour.
  const tvtest::DisplayFacts screen = tvtest::ProbeDisplay();
  std::string why;
  EXPECT_TRUE(tvtest::PicturesMatch(shown, offscreen, tvtest::ReadBackTolerance(screen.depth), &why))
      << why << " at depth " << screen.depth;
  EXPECT_GT(tvtest::DistinctColours(shown), 8);
  g_linkClicks = 0;
  // The click goes through the display and arrives asynchronously, so idle turns run until it is
  // counted, up to 100 of them.
  ASSERT_TRUE(standin::SendDisplayClick(g_link, POINT{140, 5}));
  for (int i = 0; i < 100 && g_linkClicks == 0; ++i) standin::RunUntilIdle();
  EXPECT_EQ(g_linkClicks, 1);
  // The hand cursor goes to the display with the next idle turn.
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  standin::RunUntilIdle();
  EXPECT_EQ(standin::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  DestroyWindow(top);
  // Put back so that later tests in the process paint offscreen again.
  standin::SetPresentation(standin::Presentation::kOffscreen);
}

}  // namespace
