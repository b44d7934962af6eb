// Region arithmetic by bands: the y edges of both operands cut the plane into bands, each band's x spans are
// combined as sets of intervals, and touching bands with equal spans merge.
#include "gdi_region.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "winapi/error.h"

namespace gdi {

namespace {

// A half-open interval [left, right) of x.
struct Span {
  LONG left;
  LONG right;
};

// The spans of a region inside the band [y0, y1): every rectangle crossing the band covers it whole, because the
// band edges include every rectangle edge.
void SpansIn(const std::vector<RECT>& rects, LONG y0, LONG y1, std::vector<Span>* out) {
  out->clear();
  for (const RECT& r : rects) {
    // The list is sorted by top, so the scan ends at the first rectangle below the band; only one
    // band of a region can cross [y0, y1), so the spans come out sorted and disjoint.
    if (r.top >= y1) break;
    if (r.bottom > y0 && r.top < y1) out->push_back({r.left, r.right});
  }
}

// Any mode other than the first three is taken as RGN_DIFF.
bool Inside(int mode, bool inA, bool inB) {
  switch (mode) {
    case RGN_AND:
      return inA && inB;
    case RGN_OR:
      return inA || inB;
    case RGN_XOR:
      return inA != inB;
    default:  // RGN_DIFF
      return inA && !inB;
  }
}

// Combines two sorted lists of disjoint spans.
void CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode, std::vector<Span>* out) {
  out->clear();
  std::vector<LONG> edges;
  for (const Span& s : a) {
    edges.push_back(s.left);
    edges.push_back(s.right);
  }
  for (const Span& s : b) {
    edges.push_back(s.left);
    edges.push_back(s.right);
  }
  // The distinct edges cut x into pieces each wholly inside or outside each list. Example: a = [0,
  // 10), b = [5, 15) gives [0, 5), [5, 10), [10, 15); RGN_XOR keeps the outer two, RGN_OR keeps
  // all three and joins them into [0, 15).
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const LONG x0 = edges[i], x1 = edges[i + 1];
    while (ia < a.size() && a[ia].right <= x0) ++ia;
    while (ib < b.size() && b[ib].right <= x0) ++ib;
    // Spans ending at or before x0 are passed, so a[ia] is the only span that can hold the piece;
    // both indices only move forward.
    const bool inA = ia < a.size() && a[ia].left <= x0;
    const bool inB = ib < b.size() && b[ib].left <= x0;
    if (!Inside(mode, inA, inB)) continue;
    // Touching pieces are joined, so no two output spans touch, which the band comparison in
    // Combine relies on.
    if (!out->empty() && out->back().right == x0)
      out->back().right = x1;
    else
      out->push_back({x0, x1});
  }
}

}  // namespace

Region Region::FromRect(LONG left, LONG top, LONG right, LONG bottom) {
  Region r;
  if (left < right && top < bottom) r.rects_.push_back({left, top, right, bottom});
  return r;
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  // Every top and bottom of both operands becomes a band edge; with both operands empty there are
  // no bands and the result is empty.
  std::vector<LONG> ys;
  for (const RECT& r : a.rects_) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  for (const RECT& r : b.rects_) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  Region result;
  std::vector<Span> spansA, spansB, spans, previous;
  size_t previousStart = 0;  // index of the last band's first rectangle
  LONG previousBottom = 0;
  bool havePrevious = false;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG y0 = ys[i], y1 = ys[i + 1];
    SpansIn(a.rects_, y0, y1, &spansA);
    SpansIn(b.rects_, y0, y1, &spansB);
    CombineSpans(spansA, spansB, mode, &spans);
    // An empty band breaks the chain, so bands on either side of a gap never merge.
    if (spans.empty()) {
      havePrevious = false;
      continue;
    }
    // Touching bands with identical spans merge by stretching the previous band's rectangles down
    // to y1. Example: (0, 0, 10, 5) OR (0, 5, 10, 10) gives two bands with span [0, 10), ending as
    // the one rectangle (0, 0, 10, 10).
    const bool same = havePrevious && previousBottom == y0 && spans.size() == previous.size() &&
                      std::equal(spans.begin(), spans.end(), previous.begin(),
                                 [](const Span& p, const Span& q) { return p.left == q.left && p.right == q.right; });
    if (same) {
      for (size_t k = previousStart; k < result.rects_.size(); ++k) result.rects_[k].bottom = y1;
    } else {
      previousStart = result.rects_.size();
      for (const Span& s : spans) result.rects_.push_back({s.left, y0, s.right, y1});
      previous = spans;
    }
    previousBottom = y1;
    havePrevious = true;
  }
  return result;
}

RECT Region::Bounds() const {
  RECT box = {0, 0, 0, 0};
  if (rects_.empty()) return box;
  // The first rectangle has the least top because the list is sorted top first, so top is not
  // scanned.
  box = rects_.front();
  for (const RECT& r : rects_) {
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

int Region::Complexity() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::Contains(LONG x, LONG y) const {
  for (const RECT& r : rects_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

}  // namespace gdi

namespace {

// Both failures report ERROR_NOT_ENOUGH_MEMORY and give null; callers hold the lock.
gdi::RegionObject* NewRegion(const gdi::Region& region) {
  gdi::RegionObject* object = new (std::nothrow) gdi::RegionObject;
  if (!object) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  object->region = region;
  if (!gdi::Register(object)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return object;
}

}  // namespace

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  gdi::Guard hold(gdi::Lock());
  // The rectangle is normalised, as Windows does for region rectangles.
  return reinterpret_cast<HRGN>(NewRegion(gdi::Region::FromRect(std::min(left, right), std::min(top, bottom),
                                                                 std::max(left, right), std::max(top, bottom))));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  gdi::Guard hold(gdi::Lock());
  auto* d = gdi::LookupAs<gdi::RegionObject>(dest, OBJ_REGION);
  auto* a = gdi::LookupAs<gdi::RegionObject>(src1, OBJ_REGION);
  // A bad dest or first source reports ERROR_INVALID_HANDLE ahead of a bad mode; RGN_COPY never
  // looks at src2.
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(d && a ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return ERROR;
  }
  if (mode == RGN_COPY) {
    d->region = a->region;
  } else {
    auto* b = gdi::LookupAs<gdi::RegionObject>(src2, OBJ_REGION);
    if (!b) {
      SetLastError(ERROR_INVALID_HANDLE);
      return ERROR;
    }
    // The result is built from both inputs before it is assigned, so dest may be the same handle
    // as a source.
    d->region = gdi::Region::Combine(a->region, b->region, mode);
  }
  return d->region.Complexity();
}

int WINAPI GetRgnBox(HRGN region, LPRECT rect) {
  gdi::Guard hold(gdi::Lock());
  auto* r = gdi::LookupAs<gdi::RegionObject>(region, OBJ_REGION);
  if (!r || !rect) {
    SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *rect = r->region.Bounds();
  // An empty region gives (0, 0, 0, 0) and NULLREGION.
  return r->region.Complexity();
}

DWORD WINAPI GetRegionData(HRGN region, DWORD count, LPRGNDATA data) {
  gdi::Guard hold(gdi::Lock());
  auto* r = gdi::LookupAs<gdi::RegionObject>(region, OBJ_REGION);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::vector<RECT>& rects = r->region.Rects();
  const DWORD rectBytes = static_cast<DWORD>(rects.size() * sizeof(RECT));
  // Example: three rectangles need 32 + 3 × 16 = 80 bytes; a null buffer returns that size.
  const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER)) + rectBytes;
  if (!data) return needed;
  if (count < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = rectBytes;
  data->rdh.rcBound = r->region.Bounds();
  if (rectBytes) std::memcpy(data->Buffer, rects.data(), rectBytes);
  // On success the caller's count is returned, not the size needed.
  return count;
}
