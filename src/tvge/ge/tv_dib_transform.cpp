#include "tvge/ge/tv_dib_transform.h"

#include <cmath>
#include <cstring>

#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_holder.h"

namespace {

// The quarter turn walks square tiles of the destination, so that the source rows and the destination rows a
// tile touches stay in the caches.
constexpr int32_t kSwapTile = 32;
static_assert(kSwapTile % 8 == 0, "1-bpp tiles start on whole bytes");

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }
inline void ClearBit(uint8_t* row, int32_t x) { row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7))); }
inline void SetBit(uint8_t* row, int32_t x) { row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }

// Which source row and column feed destination column x and row y of a quarter turn limited to `rect`.
struct SwapMap {
  int32_t src_width, src_height;
  bool flip_x, flip_y;
  TV_RECT rect;

  int32_t SourceRow(int32_t x) const { return flip_x ? src_height - 1 - (rect.left + x) : rect.left + x; }
  int32_t SourceColumn(int32_t y) const { return flip_y ? src_width - 1 - (rect.top + y) : rect.top + y; }
};

// Copies N-byte pixels along the quarter turn; N = 0 stands for 1-bpp pixels, whose destination starts with
// every bit set and loses the bits of clear source pixels.
template <size_t N>
void SwapPixels(const CTV_DIBSource& src, CTV_DIBitmap& dest, const SwapMap& map) {
  const int32_t dest_width = dest.GetWidth();
  const int32_t dest_height = dest.GetHeight();
  if (N == 0) std::memset(dest.GetBuffer(), 0xFF, static_cast<size_t>(dest.GetPitch()) * dest_height);
  const uint8_t* src_rows[kSwapTile];
  for (int32_t y0 = 0; y0 < dest_height; y0 += kSwapTile) {
    const int32_t y1 = y0 + kSwapTile < dest_height ? y0 + kSwapTile : dest_height;
    for (int32_t x0 = 0; x0 < dest_width; x0 += kSwapTile) {
      const int32_t x1 = x0 + kSwapTile < dest_width ? x0 + kSwapTile : dest_width;
      for (int32_t x = x0; x < x1; ++x) src_rows[x - x0] = src.GetScanline(map.SourceRow(x));
      for (int32_t y = y0; y < y1; ++y) {
        uint8_t* d = dest.GetScanline(y);
        const int32_t column = map.SourceColumn(y);
        if (N == 0) {
          // Tiles start on whole bytes: each destination byte is gathered from up to eight source rows, and
          // its bits past the tile keep the fill.
          for (int32_t x = x0; x < x1; x += 8) {
            const int32_t n = x1 - x < 8 ? x1 - x : 8;
            uint32_t byte = 0xFF;
            for (int32_t k = 0; k < n; ++k) {
              if (!GetBit(src_rows[x - x0 + k], column)) byte &= ~(0x80u >> k);
            }
            d[x >> 3] = static_cast<uint8_t>(byte);
          }
        } else {
          const size_t offset = N * static_cast<size_t>(column);
          for (int32_t x = x0; x < x1; ++x) std::memcpy(d + N * static_cast<size_t>(x), src_rows[x - x0] + offset, N);
        }
      }
    }
  }
}

}  // namespace

CTV_DIBitmap* CTV_DIBSource::SwapXY(bool flip_x, bool flip_y, const TV_RECT* dest_clip) const {
  TV_RECT rect = {0, 0, m_Height, m_Width};
  if (dest_clip) rect.Intersect(*dest_clip);
  if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
  CTV_DIBitmap* copy = new CTV_DIBitmap;
  if (!copy) return nullptr;
  if (!copy->Create(rect.right - rect.left, rect.bottom - rect.top, GetFormat())) {
    delete copy;
    return nullptr;
  }
  copy->CopyPalette(m_pPalette, 256);
  const SwapMap map = {m_Width, m_Height, flip_x, flip_y, rect};
  switch (m_bpp) {
    case 1:
      SwapPixels<0>(*this, *copy, map);
      break;
    case 8:
      SwapPixels<1>(*this, *copy, map);
      break;
    case 24:
      SwapPixels<3>(*this, *copy, map);
      break;
    case 32:
      SwapPixels<4>(*this, *copy, map);
      break;
    default:
      break;
  }
  if (m_pAlphaMask && copy->GetAlphaMask()) SwapPixels<1>(*m_pAlphaMask, *copy->GetAlphaMask(), map);
  return copy;
}

CTV_FixedMatrix::CTV_FixedMatrix(const CTV_Matrix& src, int32_t bits) {
  if (bits < 0) bits = 0;
  if (bits > 30) bits = 30;
  base = 1 << bits;
  const float scale = static_cast<float>(base);
  a = TVSYS_round(src.a * scale);
  b = TVSYS_round(src.b * scale);
  c = TVSYS_round(src.c * scale);
  d = TVSYS_round(src.d * scale);
  e = TVSYS_round(src.e * scale);
  f = TVSYS_round(src.f * scale);
}

void CTV_FixedMatrix::Transform(int32_t x, int32_t y, int32_t& x1, int32_t& y1) const {
  // The products of 32-bit coefficients and coordinates need 64 bits.
  const int64_t half = base / 2;
  const int64_t nx = (static_cast<int64_t>(a) * x + static_cast<int64_t>(c) * y + half + e) / base;
  const int64_t ny = (static_cast<int64_t>(b) * x + static_cast<int64_t>(d) * y + half + f) / base;
  x1 = TVSYS_SaturateToInt(static_cast<double>(nx));
  y1 = TVSYS_SaturateToInt(static_cast<double>(ny));
}

CTV_DIBitmap* TV_TransformBitmap(const CTV_DIBSource* src, const CTV_Matrix& matrix) {
  CTV_DIBSourceHolder holder(src);
  const CTV_DIBitmap* bitmap = holder.m_pBitmap;
  if (!bitmap) return nullptr;
  const int32_t width = bitmap->GetWidth();
  const int32_t height = bitmap->GetHeight();
  // A singular matrix maps the bitmap onto a line: there is nothing to sample from.
  const float area = matrix.GetUnitArea();
  if (!(area > 0)) return nullptr;
  const float scale = std::sqrt(static_cast<float>(width) * static_cast<float>(height) / area);
  if (!std::isfinite(scale)) return nullptr;
  CTV_Matrix scaled = matrix;
  scaled.Scale(scale, scale);
  const TV_RECT result = scaled.GetUnitRect().GetOuterRect();
  // Source rows run downwards while the unit square's y runs upwards.
  CTV_Matrix src_to_result(scaled.a / width, scaled.b / width, -scaled.c / height, -scaled.d / height,
                           scaled.c + scaled.e, scaled.d + scaled.f);
  src_to_result.Translate(static_cast<float>(-static_cast<int64_t>(result.left)),
                          static_cast<float>(-static_cast<int64_t>(result.top)));
  const float det = src_to_result.a * src_to_result.d - src_to_result.b * src_to_result.c;
  if (det == 0 || !std::isfinite(det)) return nullptr;
  CTV_Matrix result_to_src;
  result_to_src.SetReverse(src_to_result);
  const CTV_FixedMatrix fixed(result_to_src, 8);

  const int64_t result_width = static_cast<int64_t>(result.right) - result.left;
  const int64_t result_height = static_cast<int64_t>(result.bottom) - result.top;
  if (result_width < 1 || result_height < 1 || result_width > INT32_MAX || result_height > INT32_MAX)
    return nullptr;
  CTV_DIBitmap* dest = new CTV_DIBitmap;
  if (!dest) return nullptr;
  if (!dest->Create(static_cast<int32_t>(result_width), static_cast<int32_t>(result_height),
                    bitmap->GetFormat())) {
    delete dest;
    return nullptr;
  }
  dest->CopyPalette(bitmap->GetPalette(), 256);
  const bool is_mask = bitmap->IsAlphaMask();
  std::memset(dest->GetBuffer(), is_mask ? 0x00 : 0xFF, static_cast<size_t>(dest->GetPitch()) * dest->GetHeight());
  for (int32_t y = 0; y < dest->GetHeight(); ++y) {
    uint8_t* dest_row = dest->GetScanline(y);
    for (int32_t x = 0; x < dest->GetWidth(); ++x) {
      int32_t sx, sy;
      fixed.Transform(x, y, sx, sy);
      if (sx < 0 || sx >= width || sy < 0 || sy >= height) continue;
      const bool set = GetBit(bitmap->GetScanline(sy), sx);
      if (is_mask) {
        if (set) SetBit(dest_row, x);
      } else if (!set) {
        ClearBit(dest_row, x);
      }
    }
  }
  return dest;
}
