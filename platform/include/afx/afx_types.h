// The framework's geometry values over the Win32 structures: CPoint, CSize and CRect. Each is the structure it
// derives from (and converts to a pointer to it), with the usual arithmetic.
#ifndef TV_AFX_TYPES_H
#define TV_AFX_TYPES_H

#include <windows.h>

// A SIZE whose constructor from SIZE is implicit, so Win32 sizes pass wherever a CSize is taken;
// equality compares cx and cy both.
class CSize : public tagSIZE {
 public:
  CSize() { cx = cy = 0; }
  CSize(int x, int y) {
    cx = x;
    cy = y;
  }
  CSize(SIZE s) {  // NOLINT: the framework's implicit conversion
    cx = s.cx;
    cy = s.cy;
  }
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
};

class CPoint : public tagPOINT {
 public:
  CPoint() { x = y = 0; }
  CPoint(int px, int py) {
    x = px;
    y = py;
  }
  CPoint(POINT p) {  // NOLINT: the framework's implicit conversion
    x = p.x;
    y = p.y;
  }
  // The signed 16-bit x and y of a message's packed coordinates (low word x, high word y).
  explicit CPoint(LPARAM packed) {
    // Casting each word to short before it widens keeps the sign: a low word of 0xFFFF gives x =
    // -1, not 65535, as a captured mouse left of the client area reports.
    x = static_cast<short>(LOWORD(packed));
    y = static_cast<short>(HIWORD(packed));
  }
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  void Offset(POINT p) { Offset(p.x, p.y); }
  // The conversion lets a CPoint go straight to Win32 calls that write a point, such as
  // ClientToScreen, and they update it in place.
  operator LPPOINT() { return this; }  // NOLINT
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
  // Two points differ by a CSize: (5,7) - (2,3) is CSize(3,4), and adding that CSize back to (2,3)
  // gives (5,7) again.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
};

class CRect : public tagRECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  // The coordinates are stored as given, never reordered: CRect(30,0,10,5) keeps left 30 and right
  // 10, so its Width is -20 until NormalizeRect.
  CRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  CRect(const RECT& r) { ::CopyRect(this, &r); }  // NOLINT: the framework's implicit conversion
  CRect(LPCRECT r) { ::CopyRect(this, r); }        // NOLINT
  CRect(POINT topLeft, SIZE size) { ::SetRect(this, topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy); }
  CRect(POINT topLeft, POINT bottomRight) { ::SetRect(this, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y); }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division truncates toward zero: left 0 and right 5 give 2, left -5 and right 0 give
  // -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

  operator LPRECT() { return this; }         // NOLINT
  operator LPCRECT() const { return this; }  // NOLINT

  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  // Only an all-zero rectangle is null, while IsRectEmpty holds for any rectangle without area:
  // CRect(5,5,5,5) is empty but not null.
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  void CopyRect(LPCRECT r) { ::CopyRect(this, r); }
  BOOL EqualRect(LPCRECT r) const { return ::EqualRect(this, r); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  void OffsetRect(SIZE s) { ::OffsetRect(this, s.cx, s.cy); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  // Each side moves outward by its own amount and negative amounts pull it in; DeflateRect with
  // four values calls this with each amount negated.
  void InflateRect(int l, int t, int r, int b) {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
  }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  // Right and bottom shift by the old offset before left and top are overwritten, which keeps the
  // size: (10,10,30,20) moved to (0,5) becomes (0,5,20,15).
  void MoveToXY(int x, int y) {
    right += x - left;
    bottom += y - top;
    left = x;
    top = y;
  }
  void NormalizeRect();
  BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }

  bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != FALSE; }
  bool operator!=(const RECT& r) const { return !(*this == r); }
};

// Each pair is swapped on its own, so (30,5,10,20) becomes (10,5,30,20) and an ordered rectangle
// is left as it is.
inline void CRect::NormalizeRect() {
  if (left > right) {
    int t = left;
    left = right;
    right = t;
  }
  if (top > bottom) {
    int t = top;
    top = bottom;
    bottom = t;
  }
}

#endif  // TV_AFX_TYPES_H
