// Regions, clip regions and GetRegionData.
#include <gtest/gtest.h>

#include "gdi_fixture.h"

namespace {

// Asks GetRegionData for the needed byte count with a null buffer, fills a buffer of that size,
// checks the header, optionally copies rcBound out, and returns the rectangles that follow the
// header.
std::vector<RECT> RegionRects(HRGN region, RECT* bound = nullptr) {
  const DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<uint8_t> data(size);
  RGNDATA* rd = reinterpret_cast<RGNDATA*>(data.data());
  EXPECT_EQ(GetRegionData(region, size, rd), size);
  EXPECT_EQ(rd->rdh.dwSize, sizeof(RGNDATAHEADER));
  EXPECT_EQ(rd->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
  if (bound) *bound = rd->rdh.rcBound;
  // Buffer holds nCount RECTs stored straight after the header.
  const RECT* r = reinterpret_cast<const RECT*>(rd->Buffer);
  return std::vector<RECT>(r, r + rd->rdh.nCount);
}

// Joins rectangles as "(left,top,right,bottom)"; an empty region yields "", which the null-region
// cases expect.
std::string Text(const std::vector<RECT>& rects) {
  std::string s;
  for (const RECT& r : rects)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
  return s;
}

TEST(GdiRegion, CombineGivesBandedRectangles) {
  struct Case {
    RECT a, b;
    int mode;
    int complexity;
    const char* rects;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, RGN_AND, SIMPLEREGION, "(5,5,10,10)"},
      {{0, 0, 10, 10}, {5, 5, 15, 15}, RGN_OR, COMPLEXREGION, "(0,0,10,5)(0,5,15,10)(5,10,15,15)"},
      {{0, 0, 10, 10}, {5, 5, 15, 15}, RGN_DIFF, COMPLEXREGION, "(0,0,10,5)(0,5,5,10)"},
      {{0, 0, 10, 10}, {5, 0, 15, 10}, RGN_XOR, COMPLEXREGION, "(0,0,5,10)(10,0,15,10)"},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, RGN_OR, SIMPLEREGION, "(0,0,20,10)"},
      {{0, 0, 10, 10}, {0, 10, 10, 20}, RGN_OR, SIMPLEREGION, "(0,0,10,20)"},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, RGN_AND, NULLREGION, ""},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, RGN_DIFF, NULLREGION, ""},
  };
  for (const Case& c : cases) {
    HRGN a = CreateRectRgnIndirect(&c.a), b = CreateRectRgnIndirect(&c.b), d = CreateRectRgn(0, 0, 0, 0);
    // Streaming the expected text names the failing case in the test output.
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.complexity) << c.rects;
    EXPECT_EQ(Text(RegionRects(d)), c.rects);
    for (HRGN r : {a, b, d}) DeleteObject(r);
  }
  // Swapped corners are normalized, so the box reports left 0 and right 10.
  HRGN inverted = CreateRectRgn(10, 10, 0, 0);
  RECT box;
  EXPECT_EQ(GetRgnBox(inverted, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 10);
  // A 10-byte buffer cannot hold the header plus one RECT, so the call returns 0.
  EXPECT_EQ(GetRegionData(inverted, 10, reinterpret_cast<RGNDATA*>(&box)), 0u);
  DeleteObject(inverted);
}

TEST(GdiRegion, ClipRegionAndRegionDataAgreeWithWhatIsDrawn) {
  gditest::MemoryDC m(30, 20, 0);
  EXPECT_EQ(GetClipRgn(m.dc, CreateRectRgn(0, 0, 1, 1)), 0);  // no clip region yet
  // Three rectangles, one reaching past the surface.
  HRGN a = CreateRectRgn(1, 1, 5, 4), b = CreateRectRgn(10, 2, 14, 6), c = CreateRectRgn(20, 15, 40, 30);
  HRGN clip = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(clip, a, b, RGN_OR);
  CombineRgn(clip, clip, c, RGN_OR);
  EXPECT_EQ(SelectClipRgn(m.dc, clip), COMPLEXREGION);
  DeleteObject(clip);  // the context keeps its own copy
  HRGN read = CreateRectRgn(0, 0, 1, 1);
  ASSERT_EQ(GetClipRgn(m.dc, read), 1);
  RECT bound;
  std::vector<RECT> rects = RegionRects(read, &bound);
  // a spans y 1–4 and b spans y 2–6, so the shared band y 2–4 splits a at y=2 and b at y=4.
  EXPECT_EQ(Text(rects), "(1,1,5,2)(1,2,5,4)(10,2,14,4)(10,4,14,6)(20,15,40,30)");
  RECT box;
  EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.right, 30);  // the surface limits the visible part
  EXPECT_EQ(box.bottom, 20);
  // The region data keeps the full rectangle out to 40, unlike the clip box.
  EXPECT_EQ(bound.right, 40);
  RECT all = {0, 0, 30, 20};
  // Only pixels inside the clip region turn white; every other pixel must stay 0.
  FillRect(m.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      bool inside = false;
      for (const RECT& r : rects) inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      EXPECT_EQ(m.At(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  // IntersectClipRect narrows the clip region; SelectClipRgn(null) removes it.
  EXPECT_EQ(IntersectClipRect(m.dc, 0, 0, 12, 20), COMPLEXREGION);
  ASSERT_EQ(GetClipRgn(m.dc, read), 1);
  // c starts at x=20, past 12, so it drops out, and b is cut to right 12.
  EXPECT_EQ(Text(RegionRects(read)), "(1,1,5,2)(1,2,5,4)(10,2,12,4)(10,4,12,6)");
  // The rectangle misses every band, so the clip region becomes empty.
  EXPECT_EQ(IntersectClipRect(m.dc, 40, 40, 50, 50), NULLREGION);
  EXPECT_EQ(GetClipBox(m.dc, &box), NULLREGION);
  EXPECT_EQ(SelectClipRgn(m.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(m.dc, read), 0);
  for (HRGN r : {a, b, c, read}) DeleteObject(r);
}

}  // namespace
