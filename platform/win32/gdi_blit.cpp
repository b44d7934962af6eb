// Sampling: in COLORONCOLOR mode (and wherever a destination pixel lies inside a single source pixel) each
// destination pixel takes the source pixel under its centre. In HALFTONE mode a destination pixel takes the
// average of the source pixels its area covers, each weighted by the part it covers; the weights are 24-bit fixed
// point per axis and the average is rounded to nearest, halves up (a 2x2 block of 0 and 255 gives 128). In
// BLACKONWHITE and WHITEONBLACK modes the covered pixels are combined with AND and OR.
//
// Source pixels outside the source surface are not drawn: the destination pixels whose centre sample falls outside
// keep their colour, and the averages use only the inside pixels.
#include "gdi_blit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gdi {

namespace {

typedef __int128 Wide;

const int kWeightBits = 24;
const int64_t kWeightOne = int64_t(1) << kWeightBits;

// The mapping of one axis, for the destination pixels [start, start + count) of the visible area.
struct Axis {
  std::vector<int> nearest;  // source pixel under each destination pixel's centre
  int validBegin = 0;        // destination offsets whose centre sample lies inside the source
  int validEnd = 0;
  // Covered source pixels and their fixed-point weights (summing to kWeightOne) per destination offset.
  std::vector<int> entryStart;
  std::vector<int> entrySource;
  std::vector<int64_t> entryWeight;
  bool single = true;  // every destination pixel lies inside one source pixel

  // destOrigin/destSize: the whole destination extent; srcOrigin/srcSize: the source extent; flip: mirrored.
  void Build(int start, int count, int64_t destOrigin, int64_t destSize, int64_t srcOrigin, int64_t srcSize,
             bool flip, int srcLimit, bool box) {
    nearest.resize(count);
    validBegin = count;
    validEnd = 0;
    // At unit scale the pixel under a centre is the one at the same offset: no division needed.
    const bool unit = srcSize == destSize;
    if (unit && !flip) {
      // Unmirrored, the source pixels follow the destination's one for one: those inside the source are one run.
      const int64_t base = srcOrigin + start - destOrigin;
      const int64_t first = std::min<int64_t>(std::max<int64_t>(-base, 0), count);
      const int64_t end = std::min<int64_t>(std::max<int64_t>(int64_t(srcLimit) - base, first), count);
      for (int i = 0; i < count; ++i) nearest[i] = i >= first && i < end ? static_cast<int>(base + i) : -1;
      validBegin = static_cast<int>(first);
      validEnd = static_cast<int>(end);
    } else {
      for (int i = 0; i < count; ++i) {
        int64_t u = start + i - destOrigin;
        if (flip) u = destSize - 1 - u;
        const int64_t s =
            srcOrigin + (unit ? u : static_cast<int64_t>((Wide(2 * u + 1) * srcSize) / (Wide(2) * destSize)));
        const bool inside = s >= 0 && s < srcLimit;
        nearest[i] = inside ? static_cast<int>(s) : -1;
        if (inside) {
          validBegin = std::min(validBegin, i);
          validEnd = i + 1;
        }
      }
    }
    if (validBegin >= validEnd) {
      validBegin = validEnd = 0;
      return;
    }
    single = true;
    entryStart.assign(1, 0);
    entrySource.clear();
    entryWeight.clear();
    if (!box) return;
    std::vector<int64_t> raw;
    for (int i = 0; i < count; ++i) {
      int64_t u = start + i - destOrigin;
      if (flip) u = destSize - 1 - u;
      // The destination pixel covers [u * srcSize, (u + 1) * srcSize) in units of 1 / destSize source pixel.
      const Wide lo = Wide(u) * srcSize, hi = Wide(u + 1) * srcSize;
      int64_t kFirst = static_cast<int64_t>(lo / destSize);
      int64_t kLast = static_cast<int64_t>((hi + destSize - 1) / destSize) - 1;
      kFirst = std::max(kFirst, -srcOrigin);
      kLast = std::min(kLast, static_cast<int64_t>(srcLimit) - 1 - srcOrigin);
      raw.clear();
      Wide total = 0;
      const size_t first = entrySource.size();
      for (int64_t k = kFirst; k <= kLast; ++k) {
        const Wide a = std::max(lo, Wide(k) * destSize), b = std::min(hi, Wide(k + 1) * destSize);
        if (b <= a) continue;
        raw.push_back(static_cast<int64_t>(b - a));
        total += b - a;
        entrySource.push_back(static_cast<int>(srcOrigin + k));
      }
      if (raw.size() > 1) single = false;
      int64_t given = 0;
      size_t largest = 0;
      for (size_t j = 0; j < raw.size(); ++j) {
        const int64_t w = static_cast<int64_t>((Wide(raw[j]) * kWeightOne) / total);
        entryWeight.push_back(w);
        given += w;
        if (raw[j] > raw[largest]) largest = j;
      }
      if (!raw.empty()) entryWeight[first + largest] += kWeightOne - given;
      entryStart.push_back(static_cast<int>(entrySource.size()));
    }
  }
};

inline uint32_t Rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0x00:
      return 0;
    case 0xFF:
      return 0xFFFFFFFF;
    case 0xCC:
      return s;
    case 0xF0:
      return p;
    case 0x55:
      return ~d;
    case 0x33:
      return ~s;
    case 0x66:
      return s ^ d;
    case 0x88:
      return s & d;
    case 0xEE:
      return s | d;
    case 0x5A:
      return p ^ d;
    case 0xB8:
      return ((d ^ p) & s) ^ p;
    default: {
      uint32_t r = 0;
      for (uint32_t i = 0; i < 8; ++i)
        if (code & (1u << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
      return r;
    }
  }
}

RECT Normalised(int x, int y, int w, int h) {
  RECT r;
  const int64_t x0 = int64_t(x) + std::min(w, 0), y0 = int64_t(y) + std::min(h, 0);
  const int64_t x1 = int64_t(x) + std::max(w, 0), y1 = int64_t(y) + std::max(h, 0);
  r.left = static_cast<LONG>(std::max<int64_t>(x0, INT32_MIN));
  r.top = static_cast<LONG>(std::max<int64_t>(y0, INT32_MIN));
  r.right = static_cast<LONG>(std::min<int64_t>(x1, INT32_MAX));
  r.bottom = static_cast<LONG>(std::min<int64_t>(y1, INT32_MAX));
  return r;
}

bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  return out->left < out->right && out->top < out->bottom;
}

// Whether a transfer writes every pixel of the target without reading it: a raster operation that does not
// read the destination, through no clip, onto a destination rectangle that is the whole target, from a source
// rectangle inside the source (so that every destination pixel has source pixels under it).
bool WritesWholeTarget(const DC& dc, const BlitRequest& rq, const Surface& target) {
  const uint32_t code = (rq.rop >> 16) & 0xFF;
  const bool usesDest = (((code >> 1) ^ code) & 0x55) != 0;
  if (usesDest || dc.state.hasClip) return false;
  const RECT dest = Normalised(rq.dx, rq.dy, rq.dw, rq.dh);
  if (dest.left != 0 || dest.top != 0 || dest.right != target.width || dest.bottom != target.height) return false;
  if (!RopUsesSource(rq.rop)) return true;
  if (!rq.source || !rq.source->Valid() || rq.sw == 0 || rq.sh == 0) return false;
  const RECT src = Normalised(rq.sx, rq.sy, rq.sw, rq.sh);
  return src.left >= 0 && src.top >= 0 && src.right <= rq.source->width && src.bottom <= rq.source->height;
}

}  // namespace

bool RopUsesSource(DWORD rop) {
  const uint32_t code = (rop >> 16) & 0xFF;
  return (((code >> 2) ^ code) & 0x33) != 0;
}

bool RopUsesPattern(DWORD rop) {
  const uint32_t code = (rop >> 16) & 0xFF;
  return (((code >> 4) ^ code) & 0x0F) != 0;
}

bool RunBlit(DC& dc, const BlitRequest& request) {
  const BlitRequest rq = ForLayout(dc, request);
  // A fresh bitmap that this transfer writes whole is not cleared first.
  if (const Bitmap* fresh = dc.SelectedBitmap()) {
    if (fresh->Unsettled() && WritesWholeTarget(dc, rq, fresh->surface)) fresh->SettleAroundPixels();
  }
  const Surface* target = dc.Target();
  if (!target || !target->Valid()) return false;
  const uint32_t code = (rq.rop >> 16) & 0xFF;
  const bool usesSource = RopUsesSource(rq.rop);
  const bool usesDest = (((code >> 1) ^ code) & 0x55) != 0;
  const Surface* src = usesSource ? rq.source : nullptr;
  if (usesSource && (!src || !src->Valid())) return false;

  const std::vector<RECT> clip = dc.ClipRects();
  if (clip.empty()) return true;
  const RECT dest = Normalised(rq.dx, rq.dy, rq.dw, rq.dh);
  RECT vis;
  if (!Intersect(dest, dc.ClipBounds(), &vis)) return true;
  const int visW = vis.right - vis.left, visH = vis.bottom - vis.top;

  Axis ax, ay;
  RECT valid = vis;
  bool box = false;
  bool identityX = false;
  if (src) {
    const RECT srcRect = Normalised(rq.sx, rq.sy, rq.sw, rq.sh);
    const int64_t dW = int64_t(dest.right) - dest.left, dH = int64_t(dest.bottom) - dest.top;
    const int64_t sW = int64_t(srcRect.right) - srcRect.left, sH = int64_t(srcRect.bottom) - srcRect.top;
    if (sW <= 0 || sH <= 0) return true;
    const bool flipX = (rq.sw < 0) != (rq.dw < 0), flipY = (rq.sh < 0) != (rq.dh < 0);
    const bool averaging = rq.stretchMode != COLORONCOLOR && (sW != dW || sH != dH);
    ax.Build(vis.left, visW, dest.left, dW, srcRect.left, sW, flipX, src->width, averaging);
    ay.Build(vis.top, visH, dest.top, dH, srcRect.top, sH, flipY, src->height, averaging);
    if (ax.validBegin >= ax.validEnd || ay.validBegin >= ay.validEnd) return true;
    valid.left = vis.left + ax.validBegin;
    valid.right = vis.left + ax.validEnd;
    valid.top = vis.top + ay.validBegin;
    valid.bottom = vis.top + ay.validEnd;
    box = averaging && !(ax.single && ay.single);
    identityX = !flipX && sW == dW;
  }

  std::vector<uint32_t> out(visW), dst, row;
  std::vector<uint64_t> acc;
  if (usesDest) dst.resize(visW);
  const uint32_t pattern = rq.pattern & 0xFFFFFF;
  for (const RECT& c : clip) {
    RECT r;
    if (!Intersect(c, valid, &r)) continue;
    const int n = r.right - r.left;
    const int xi0 = r.left - vis.left;  // offset into the axis tables
    int sMin = 0, sMax = 0;
    if (src && !identityX) {
      if (box) {
        sMin = ax.entrySource[ax.entryStart[xi0]];
        sMax = sMin;
        for (int k = ax.entryStart[xi0]; k < ax.entryStart[xi0 + n]; ++k) {
          sMin = std::min(sMin, ax.entrySource[k]);
          sMax = std::max(sMax, ax.entrySource[k]);
        }
      } else {
        sMin = std::min(ax.nearest[xi0], ax.nearest[xi0 + n - 1]);
        sMax = std::max(ax.nearest[xi0], ax.nearest[xi0 + n - 1]);
      }
      row.resize(static_cast<size_t>(sMax - sMin + 1));
    }
    int cachedRow = -1;
    // Source pixels copied one for one go from row to row without a span in between.
    const bool direct = src && !box && identityX && code == 0xCC && !rq.colourToMono;
    for (int y = r.top; y < r.bottom; ++y) {
      const int yi = y - vis.top;
      if (direct && CopySpan(*src, ax.nearest[xi0], ay.nearest[yi], *target, r.left, y, n)) continue;
      if (!src) {
        std::fill(out.begin(), out.begin() + n, 0u);
      } else if (!box) {
        const int sy = ay.nearest[yi];
        if (identityX) {
          ReadSpan(*src, ax.nearest[xi0], sy, n, out.data());
        } else {
          if (sy != cachedRow) {
            ReadSpan(*src, sMin, sy, sMax - sMin + 1, row.data());
            cachedRow = sy;
          }
          for (int i = 0; i < n; ++i) out[i] = row[ax.nearest[xi0 + i] - sMin];
        }
      } else {
        const bool andMode = rq.stretchMode == BLACKONWHITE, orMode = rq.stretchMode == WHITEONBLACK;
        acc.assign(static_cast<size_t>(n) * 4, andMode ? ~uint64_t(0) : 0);
        // Rows and columns without averaging tables (an axis at unit scale) weigh their one pixel fully.
        const bool yTable = !ay.entryWeight.empty();
        const int yFirst = yTable ? ay.entryStart[yi] : 0;
        const int yLast = yTable ? ay.entryStart[yi + 1] : 1;
        for (int ye = yFirst; ye < yLast; ++ye) {
          const int sy = yTable ? ay.entrySource[ye] : ay.nearest[yi];
          const uint64_t wy = yTable ? static_cast<uint64_t>(ay.entryWeight[ye]) : uint64_t(kWeightOne);
          if (!identityX) {
            ReadSpan(*src, sMin, sy, sMax - sMin + 1, row.data());
          } else {
            row.resize(n);
            ReadSpan(*src, ax.nearest[xi0], sy, n, row.data());
          }
          for (int i = 0; i < n; ++i) {
            uint64_t* a = &acc[static_cast<size_t>(i) * 4];
            const bool xTable = !ax.entryWeight.empty();
            const int xFirst = xTable ? ax.entryStart[xi0 + i] : 0;
            const int xLast = xTable ? ax.entryStart[xi0 + i + 1] : 1;
            for (int xe = xFirst; xe < xLast; ++xe) {
              const uint32_t v = identityX ? row[i] : row[(xTable ? ax.entrySource[xe] : ax.nearest[xi0 + i]) - sMin];
              if (andMode || orMode) {
                if (andMode)
                  a[0] &= v;
                else
                  a[0] |= v;
                continue;
              }
              const uint64_t w = wy * (xTable ? static_cast<uint64_t>(ax.entryWeight[xe]) : uint64_t(kWeightOne));
              a[0] += w * (v & 0xFF);
              a[1] += w * ((v >> 8) & 0xFF);
              a[2] += w * ((v >> 16) & 0xFF);
              a[3] += w * (v >> 24);
            }
          }
        }
        const int shift = 2 * kWeightBits;
        const uint64_t half = uint64_t(1) << (shift - 1);
        for (int i = 0; i < n; ++i) {
          const uint64_t* a = &acc[static_cast<size_t>(i) * 4];
          if (andMode || orMode) {
            out[i] = static_cast<uint32_t>(a[0]);
            continue;
          }
          out[i] = static_cast<uint32_t>((a[0] + half) >> shift) | static_cast<uint32_t>((a[1] + half) >> shift) << 8 |
                   static_cast<uint32_t>((a[2] + half) >> shift) << 16 |
                   static_cast<uint32_t>((a[3] + half) >> shift) << 24;
        }
      }
      if (src && rq.colourToMono)
        for (int i = 0; i < n; ++i) out[i] = (out[i] & 0xFFFFFF) == rq.monoBackground ? 0xFFFFFF : 0;
      if (code != 0xCC) {
        if (usesDest) ReadSpan(*target, r.left, y, n, dst.data());
        for (int i = 0; i < n; ++i) out[i] = Rop3(code, pattern, out[i], usesDest ? dst[i] : 0);
      }
      WriteSpan(*target, r.left, y, n, out.data());
    }
  }
  return true;
}

}  // namespace gdi
