// Device-context and GDI-object wrappers: what each wrapper holds and deletes, temporary wrappers, selection,
// drawing through a memory context, the screen's context without a window, and the paint context of a window.
#include <afxwin.h>
#include <gtest/gtest.h>

#include "afx_test_util.h"
#include "standin/user.h"

namespace {

using GdiWrapperTest = afxtest::FrameworkTest;

// A wrapper that made its object deletes it when it goes; Detach hands the handle back, so that
// handle outlives the wrapper and is deleted by hand below.
TEST_F(GdiWrapperTest, WrapperDeletesTheObjectItHoldsUnlessDetached) {
  HGDIOBJ brush, pen, font, kept;
  {
    CBrush b(RGB(1, 2, 3));
    CPen p(PS_SOLID, 1, RGB(4, 5, 6));
    CFont f;
    ASSERT_TRUE(f.CreatePointFont(90, u"MS Shell Dlg"));
    CBrush k;
    ASSERT_TRUE(k.CreateSolidBrush(RGB(7, 8, 9)));
    brush = b.m_hObject;
    pen = p.m_hObject;
    font = f.m_hObject;
    kept = k.Detach();
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    EXPECT_FALSE(b.CreateSolidBrush(RGB(0, 0, 0))) << "a wrapper holds one object";
  }
  // GetObjectType answers 0 for a handle that has been deleted.
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(GetObjectType(font), 0u);
  EXPECT_EQ(GetObjectType(kept), static_cast<DWORD>(OBJ_BRUSH));
  DeleteObject(kept);
  HGDIOBJ system;
  {
    // CreateSysColorBrush wraps the system's shared brush, the same handle GetSysColorBrush
    // returns, and its wrapper does not delete it.
    CBrush face;
    ASSERT_TRUE(face.CreateSysColorBrush(COLOR_3DFACE));
    system = face.m_hObject;
  }
  EXPECT_EQ(system, GetSysColorBrush(COLOR_3DFACE));
  EXPECT_EQ(GetObjectType(system), static_cast<DWORD>(OBJ_BRUSH)) << "the system's shared brush stays";
}

TEST_F(GdiWrapperTest, PointFontHeightFollowsTheScreenResolution) {
  CFont f;
  ASSERT_TRUE(f.CreatePointFont(90, u"MS Shell Dlg"));
  LOGFONTW lf{};
  ASSERT_EQ(f.GetLogFont(&lf), static_cast<int>(sizeof(lf)));
  // The size is in tenths of a point: 90 is 9 points, and 9 * 96 / 72 = 12 pixels; the sign is
  // negative.
  EXPECT_EQ(lf.lfHeight, -12) << "9 points at 96 pixels per inch";
}

// FromHandle gives a temporary wrapper for a handle no wrapper holds and the same one while it
// lives, but the attached wrapper itself for a handle that one holds.
TEST_F(GdiWrapperTest, TemporaryWrappersStandForHandlesUntilIdleTime) {
  HGDIOBJ stock = GetStockObject(BLACK_BRUSH);
  CBrush* temp = CBrush::FromHandle(static_cast<HBRUSH>(stock));
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->m_hObject, stock);
  EXPECT_EQ(CBrush::FromHandle(static_cast<HBRUSH>(stock)), temp) << "one temporary per handle";
  CBrush own(RGB(10, 20, 30));
  EXPECT_EQ(CBrush::FromHandle(own), &own) << "an attached wrapper stands for its handle";
  CBrush made(RGB(1, 1, 1));
  HGDIOBJ handle = made.m_hObject;
  // Detached, the handle is held by no wrapper, so this is a temporary; the unlock frees it, and
  // its pointer is not used afterwards.
  CBrush* another = CBrush::FromHandle(static_cast<HBRUSH>(made.Detach()));
  AfxUnlockTempMaps();
  EXPECT_EQ(GetObjectType(handle), static_cast<DWORD>(OBJ_BRUSH)) << "freeing a temporary keeps its handle";
  (void)another;
  DeleteObject(handle);
  EXPECT_EQ(CBrush::FromHandle(nullptr), nullptr);
}

TEST_F(GdiWrapperTest, MemoryContextSelectionAndDrawing) {
  CWindowDC screen(nullptr);
  ASSERT_NE(screen.m_hDC, nullptr) << "the screen's context without a window";
  EXPECT_EQ(screen.GetDeviceCaps(LOGPIXELSX), 96);
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(&screen));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 20, 10));
  BITMAP info{};
  ASSERT_GT(bitmap.GetBitmap(&info), 0);
  EXPECT_EQ(info.bmWidth, 20);
  EXPECT_EQ(info.bmHeight, 10);
  // SelectObject returns the wrapper of the bitmap it displaced, the context's own; it is selected
  // back in at the end before the wrappers go.
  CBitmap* previous = memory.SelectObject(&bitmap);
  ASSERT_NE(previous, nullptr);
  EXPECT_NE(previous->m_hObject, bitmap.m_hObject);
  EXPECT_EQ(memory.GetCurrentBitmap(), &bitmap);
  memory.FillSolidRect(0, 0, 20, 10, RGB(10, 20, 30));
  EXPECT_EQ(memory.GetBkColor(), RGB(10, 20, 30)) << "FillSolidRect leaves its colour as the background colour";
  CBrush red(RGB(255, 0, 0));
  CRect inner(5, 2, 8, 4);
  // FillRect stops short of the right and bottom edges, so red covers x 5 to 7 and y 2 to 3: (6,
  // 3) is red, (0, 0) keeps the fill colour.
  memory.FillRect(&inner, &red);
  EXPECT_EQ(memory.GetPixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(memory.GetPixel(6, 3), RGB(255, 0, 0));
  CDC other;
  ASSERT_TRUE(other.CreateCompatibleDC(&memory));
  CBitmap copy;
  ASSERT_TRUE(copy.CreateCompatibleBitmap(&memory, 20, 10));
  CBitmap* old = other.SelectObject(&copy);
  // The whole 20 by 10 area is copied, so the red pixel appears in the second bitmap.
  EXPECT_TRUE(other.BitBlt(0, 0, 20, 10, &memory, 0, 0, SRCCOPY));
  EXPECT_EQ(other.GetPixel(6, 3), RGB(255, 0, 0));
  other.SelectObject(old);
  memory.SelectObject(previous);
  EXPECT_EQ(CDC::FromHandle(memory.m_hDC), &memory);
  CSize extent = screen.GetTextExtent(CString(u"Tavrin"));
  EXPECT_GT(extent.cx, 0);
  EXPECT_GT(extent.cy, 0);
}

// A window that paints its client area green through CPaintDC.
class GreenWindow : public CWnd {
 public:
  int paints = 0;

 protected:
  void OnPaint() {
    ++paints;
    // The paint context exists only within this handler's scope.
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(0, 160, 0));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(GreenWindow, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(GdiWrapperTest, PaintAndClientContextsDrawIntoTheWindow) {
  afxtest::RegisterPlainClass(u"AfxGdiTestWindow");
  GreenWindow w;
  ASSERT_TRUE(w.CreateEx(0, u"AfxGdiTestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr));
  standin::Picture picture;
  ASSERT_TRUE(standin::TakePicture(w.m_hWnd, &picture));
  EXPECT_GE(w.paints, 1);
  // Picture values read red, green, blue from the high byte down, unlike COLORREF: green 160 is
  // 0x00A000, and blue 255 below reads 0x0000FF.
  EXPECT_EQ(picture.At(20, 15), 0x00A000u);
  {
    // A client context draws outside WM_PAINT; the scope releases it before the next picture is
    // taken.
    CClientDC dc(&w);
    dc.FillSolidRect(0, 0, 5, 5, RGB(0, 0, 255));
  }
  ASSERT_TRUE(standin::TakePicture(w.m_hWnd, &picture));
  EXPECT_EQ(picture.At(2, 2), 0x0000FFu);
  w.DestroyWindow();
  EXPECT_EQ(w.m_hWnd, nullptr);
}

}  // namespace
