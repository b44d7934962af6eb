/*
 * Implements bitmap sources and bitmaps that either own their pixel buffer or borrow one from the
 * caller. A palette is built only when an entry is set; until then entries are computed as a gray
 * or CMYK ramp from the bit depth. Formats with alpha other than Argb keep alpha in a separate
 * 8-bpp mask bitmap that starts fully opaque. Create must run before the other bitmap calls.
 * TransferBitmap and DownSampleScanline both clip or map coordinates first: GetOverlapRect clips
 * in 64-bit arithmetic, and SourceColumns maps output pixels to source columns before any bytes
 * are copied.
 */
#include "tvge/ge/tv_dib.h"

#include <cstring>
#include <utility>

#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib_convert.h"
#include "tvge/ge/tv_ge_module.h"

const uint8_t TVDIB_ChannelOffset[9] = {0, 2, 1, 0, 0, 1, 2, 3, 3};

namespace {

// Bit `x` of a 1-bpp row, most significant bit first.
inline bool GetBit(const uint8_t* row, uint32_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }

// Copies count bits from src (starting at bit src_bit) to dst (starting at bit dst_bit), most significant bit
// first; the other bits of dst keep their values and no byte beyond the run is read or written.
void CopyBitRun(uint8_t* dst, uint32_t dst_bit, const uint8_t* src, uint32_t src_bit, uint32_t count) {
  dst += dst_bit >> 3;
  dst_bit &= 7;
  src += src_bit >> 3;
  src_bit &= 7;
  while (count > 0) {
    // n is how many bits still fit in the current destination byte; for example, dst_bit 5 with
    // count 10 moves 3 bits first, then 7.
    uint32_t n = 8 - dst_bit;
    if (n > count) n = count;
    // A 16-bit window over two source bytes lets one run cross a source byte boundary; src[1] is
    // read only when the run actually reaches it.
    uint32_t window = static_cast<uint32_t>(src[0]) << 8;
    if (src_bit + n > 8) window |= src[1];
    // Takes n bits starting src_bit bits from the window's top; for example, src_bit 6 and n 3
    // shift right by 7 and give bits 6 and 7 of src[0] followed by bit 0 of src[1].
    uint32_t bits = (window >> (16 - src_bit - n)) & ((1u << n) - 1);
    // The extracted bits are shifted into place below the dst_bit bits already filled in the
    // destination byte, and the mask clears only those n positions.
    uint32_t shift = 8 - dst_bit - n;
    uint32_t mask = ((1u << n) - 1) << shift;
    *dst = static_cast<uint8_t>((*dst & ~mask) | (bits << shift));
    src_bit += n;
    src += src_bit >> 3;
    src_bit &= 7;
    dst_bit += n;
    dst += dst_bit >> 3;
    dst_bit &= 7;
    count -= n;
  }
}

// A rectangle in 64-bit coordinates, so that caller offsets cannot overflow while clipping.
struct WideRect {
  int64_t left, top, right, bottom;

  // Orders the edges so that callers may pass a rectangle given with its corners reversed.
  void Normalize() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  void Intersect(int64_t l, int64_t t, int64_t r, int64_t b) {
    Normalize();
    left = left > l ? left : l;
    top = top > t ? top : t;
    right = right < r ? right : r;
    bottom = bottom < b ? bottom : b;
    // An empty intersection collapses to all zeros, so its width and height read as 0.
    if (left > right || top > bottom) left = top = right = bottom = 0;
  }
};

// Saturates instead of wrapping, for source positions that moved outside the int32 range.
inline int32_t ClampToInt32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// A negative threshold, from the module or the default, turns off may-fail allocation in Create.
int32_t AllocThreshold() {
  CTV_GEModule* module = CTV_GEModule::Get();
  return module ? module->GetAllocThreshold() : TVDIB_DEFAULT_ALLOC_THRESHOLD;
}

}  // namespace

CTV_DIBSource::CTV_DIBSource()
    : m_pAlphaMask(nullptr), m_Width(0), m_Height(0), m_bpp(0), m_FormatFlags(0), m_Pitch(0), m_pPalette(nullptr) {}

CTV_DIBSource::~CTV_DIBSource() {
  if (m_pPalette) TV_Free(m_pPalette, 0);
  delete m_pAlphaMask;
}

uint8_t* CTV_DIBSource::GetBuffer() const { return nullptr; }

bool CTV_DIBSource::SkipToScanline(int32_t, ITV_Pause*) const { return false; }

void CTV_DIBSource::SetDownSampleSize(int32_t, int32_t) const {}

// Masks have no palette; 1-bpp images have 2 entries and 8-bpp images have 256.
int32_t CTV_DIBSource::GetPaletteSize() const {
  if (IsAlphaMask()) return 0;
  switch (m_bpp) {
    case 1:
      return 2;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Fills the default ramp that GetPaletteEntry computes when there is no palette; for RGB, i = 0x80
// gives 0xFF808080. If allocation fails, no palette exists and the computed entries stay in use.
void CTV_DIBSource::BuildPalette() {
  if (m_pPalette) return;
  if (m_bpp == 1) {
    m_pPalette = static_cast<uint32_t*>(TV_Alloc(2, sizeof(uint32_t), 0));
    if (!m_pPalette) return;
    if (IsCmykImage()) {
      m_pPalette[0] = 0xFF;
      m_pPalette[1] = 0;
    } else {
      m_pPalette[0] = 0xFF000000;
      m_pPalette[1] = 0xFFFFFFFF;
    }
  } else if (m_bpp == 8) {
    m_pPalette = static_cast<uint32_t*>(TV_Alloc(256, sizeof(uint32_t), 0));
    if (!m_pPalette) return;
    if (IsCmykImage()) {
      for (uint32_t i = 0; i < 256; ++i) m_pPalette[i] = 0xFF - i;
    } else {
      for (uint32_t i = 0; i < 256; ++i) m_pPalette[i] = 0xFF000000 | (i * 0x010101);
    }
  }
}

// Without a palette this returns the same values BuildPalette would have stored, so building one
// changes no entry.
uint32_t CTV_DIBSource::GetPaletteEntry(int32_t index) const {
  if (m_pPalette) {
    // A palette holds 2^bpp entries; an index outside them names no entry.
    if (index < 0 || index >= (1 << m_bpp)) return 0;
    return m_pPalette[index];
  }
  if (IsCmykImage()) {
    if (m_bpp == 1) return index ? 0 : 0xFF;
    return static_cast<uint32_t>(0xFF - index);
  }
  if (m_bpp == 1) return index ? 0xFFFFFFFF : 0xFF000000;
  return 0xFF000000 | (static_cast<uint32_t>(index) * 0x010101);
}

// The default palette is built first, so every entry other than index keeps its default value.
void CTV_DIBSource::SetPaletteEntry(int32_t index, uint32_t color) {
  if (m_bpp != 1 && m_bpp != 8) return;
  if (index < 0 || index >= (1 << m_bpp)) return;
  BuildPalette();
  if (!m_pPalette) return;
  m_pPalette[index] = color;
}

// Returns the lowest matching index, or -1 when the palette has no match. Without a palette, only
// the low byte is read and the default ramp is inverted; for example, RGB 8-bpp 0xFF404040 gives
// 0x40.
int32_t CTV_DIBSource::FindPalette(uint32_t color) const {
  if (m_pPalette) {
    int32_t count = 1 << m_bpp;
    for (int32_t i = 0; i < count; ++i) {
      if (m_pPalette[i] == color) return i;
    }
    return -1;
  }
  int32_t b = static_cast<int32_t>(color & 0xFF);
  if (IsCmykImage()) {
    if (m_bpp == 1) return b != 0xFF ? 1 : 0;
    return 0xFF - b;
  }
  if (m_bpp == 1) return b == 0xFF ? 1 : 0;
  return b;
}

// A null palette, or a depth above 8 bpp, removes the palette. Otherwise at most 2^bpp entries are
// copied, and any extra source entries are ignored.
void CTV_DIBSource::CopyPalette(const uint32_t* src_palette, uint32_t size) {
  if (!src_palette || m_bpp > 8) {
    if (m_pPalette) TV_Free(m_pPalette, 0);
    m_pPalette = nullptr;
    return;
  }
  uint32_t count = 1u << m_bpp;
  if (!m_pPalette) {
    m_pPalette = static_cast<uint32_t*>(TV_Alloc(count, sizeof(uint32_t), 0));
    if (!m_pPalette) return;
  }
  if (size > count) size = count;
  std::memcpy(m_pPalette, src_palette, size * sizeof(uint32_t));
}

// Does nothing if a mask already exists; a new mask is filled with 0xFF, which is fully opaque.
bool CTV_DIBSource::BuildAlphaMask() {
  if (m_pAlphaMask) return true;
  CTV_DIBitmap* mask = new CTV_DIBitmap;
  if (!mask) return false;
  if (!mask->Create(m_Width, m_Height, TVDIB_8bppMask)) {
    delete mask;
    return false;
  }
  std::memset(mask->GetBuffer(), 0xFF, static_cast<size_t>(mask->GetPitch()) * mask->GetHeight());
  m_pAlphaMask = mask;
  return true;
}

bool CTV_DIBSource::CopyAlphaMask(const CTV_DIBSource* src_mask, const TV_RECT* clip) {
  // Argb keeps its alpha in the pixels and has no separate mask.
  if (!HasAlpha() || GetFormat() == TVDIB_Argb) return false;
  // A bitmap whose mask could not be made when it was created gets one now.
  if (!BuildAlphaMask()) return false;
  if (!src_mask) {
    // For an 8-bpp mask, Clear writes the top byte 0xFF into every byte, so the mask becomes fully
    // opaque.
    m_pAlphaMask->Clear(0xFF000000);
    return true;
  }
  // The clipped region of src_mask must be exactly the size of this bitmap's mask and 8 bits deep;
  // rows are copied starting at box.top and box.left.
  TV_RECT box = {0, 0, src_mask->GetWidth(), src_mask->GetHeight()};
  if (clip) box.Intersect(*clip);
  if (box.right <= box.left || box.bottom <= box.top) return false;
  if (box.right - box.left != m_pAlphaMask->GetWidth() || box.bottom - box.top != m_pAlphaMask->GetHeight())
    return false;
  if (src_mask->GetBPP() != 8) return false;
  const size_t row_bytes = static_cast<size_t>(box.right - box.left);
  for (int32_t row = 0; row < m_pAlphaMask->GetHeight(); ++row) {
    std::memcpy(m_pAlphaMask->GetScanline(row), src_mask->GetScanline(box.top + row) + box.left, row_bytes);
  }
  return true;
}

// Clips a copy of width by height pixels to the source bounds, to this bitmap and to the clip
// region's box, then writes back the clipped positions. For example, a 100x100 bitmap, dest_left
// 90, width 20, a 50-wide source and src_left 5 give x_offset 85, which clips to dest_left 90,
// src_left 5 and width 10.
void CTV_DIBSource::GetOverlapRect(int32_t& dest_left, int32_t& dest_top, int32_t& width, int32_t& height,
                                   int32_t src_width, int32_t src_height, int32_t& src_left, int32_t& src_top,
                                   const CTV_ClipRgn* clip_rgn) const {
  // A zero size is returned unchanged.
  if (width == 0 || height == 0) return;
  // A start past the right or bottom edge cannot overlap; negative starts are handled by the
  // intersections below.
  if (dest_left > m_Width || dest_top > m_Height) {
    width = 0;
    height = 0;
    return;
  }
  const int64_t x_offset = static_cast<int64_t>(dest_left) - src_left;
  const int64_t y_offset = static_cast<int64_t>(dest_top) - src_top;
  WideRect src_rect = {src_left, src_top, static_cast<int64_t>(src_left) + width,
                       static_cast<int64_t>(src_top) + height};
  src_rect.Intersect(0, 0, src_width, src_height);
  WideRect dest_rect = {src_rect.left + x_offset, src_rect.top + y_offset, src_rect.right + x_offset,
                        src_rect.bottom + y_offset};
  dest_rect.Intersect(0, 0, m_Width, m_Height);
  if (clip_rgn) {
    const TV_RECT& box = clip_rgn->GetBox();
    dest_rect.Intersect(box.left, box.top, box.right, box.bottom);
  }
  // The destination lies within this bitmap, and a non-empty result's source position within the source.
  dest_left = static_cast<int32_t>(dest_rect.left);
  dest_top = static_cast<int32_t>(dest_rect.top);
  src_left = ClampToInt32(dest_rect.left - x_offset);
  src_top = ClampToInt32(dest_rect.top - y_offset);
  width = static_cast<int32_t>(dest_rect.right - dest_rect.left);
  height = static_cast<int32_t>(dest_rect.bottom - dest_rect.top);
}

CTV_DIBitmap::CTV_DIBitmap() : m_pBuffer(nullptr), m_bExtBuf(0) {}

// A borrowed buffer is never freed here; the base destructor frees the palette and the mask.
CTV_DIBitmap::~CTV_DIBitmap() {
  if (m_pBuffer && !m_bExtBuf) TV_Free(m_pBuffer, 0);
}

// Returns the bitmap to its empty state; m_bpp and m_FormatFlags keep their values.
void CTV_DIBitmap::Release() {
  if (m_pBuffer && !m_bExtBuf) TV_Free(m_pBuffer, 0);
  m_pBuffer = nullptr;
  m_bExtBuf = 0;
  if (m_pPalette) TV_Free(m_pPalette, 0);
  m_pPalette = nullptr;
  delete m_pAlphaMask;
  m_pAlphaMask = nullptr;
  m_Width = m_Height = m_Pitch = 0;
}

bool CTV_DIBitmap::Create(int32_t width, int32_t height, TVDIB_Format format, uint8_t* buffer, int32_t pitch) {
  Release();
  // The format's low byte is the bit depth and its next byte holds the format flags.
  m_bpp = format & 0xFF;
  m_FormatFlags = (format >> 8) & 0xFF;
  if (width < 1 || height < 1 || pitch < 0) return false;
  // A format without pixels has no rows to size.
  if (m_bpp == 0) return false;
  // Keeps m_bpp * width below 0x7FFFFFE0, so adding 31 in the pitch rounding below cannot
  // overflow.
  if (0x7FFFFFE0 / width < m_bpp) return false;
  const int32_t row_bits = m_bpp * width;
  if (pitch == 0) {
    // Rows are rounded up to whole 32-bit words; for example, 10 pixels at 24 bpp are 240 bits,
    // which gives a pitch of 32 bytes.
    pitch = (row_bits + 31) / 32 * 4;
  } else if (pitch < (row_bits + 7) / 8) {
    // Rows would overlap one another and the last would run past the buffer.
    return false;
  }
  // Ensures pitch * height fits in int32.
  if (0x7FFFFFFF / pitch < height) return false;
  const uint32_t size = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(height);
  if (buffer) {
    // A caller's buffer is used as it is: it is neither cleared nor freed.
    m_pBuffer = buffer;
    m_bExtBuf = 1;
  } else {
    // Four bytes of slack after the last row keep readers that look one byte ahead inside the block.
    const uint32_t alloc_size = size + 4;
    const int32_t threshold = AllocThreshold();
    // Allocations at or above the threshold are flagged as allowed to fail, so that their failure
    // makes Create return false.
    const uint32_t flags =
        (threshold >= 0 && alloc_size >= static_cast<uint32_t>(threshold)) ? TV_ALLOC_MAYFAIL : 0;
    m_pBuffer = static_cast<uint8_t*>(TV_Alloc(alloc_size, 1, flags));
    if (!m_pBuffer) return false;
    std::memset(m_pBuffer, 0, alloc_size);
  }
  m_Width = width;
  m_Height = height;
  m_Pitch = pitch;
  // With a borrowed buffer, a failure to build the mask still leaves a usable bitmap without a
  // mask; CopyAlphaMask can build the mask later.
  if (HasAlpha() && format != TVDIB_Argb && !BuildAlphaMask()) {
    if (!m_bExtBuf) {
      TV_Free(m_pBuffer, 0);
      m_pBuffer = nullptr;
      m_Width = m_Height = m_Pitch = 0;
      return false;
    }
  }
  return true;
}

// For 24-bit and 32-bit formats only the first row is written pixel by pixel, and the loop at the
// end copies it to the other rows. The other cases memset the whole buffer and return.
void CTV_DIBitmap::Clear(uint32_t color) {
  if (!m_pBuffer) return;
  const size_t total = static_cast<size_t>(m_Pitch) * m_Height;
  const size_t pitch = static_cast<size_t>(m_Pitch);
  uint8_t* row0 = m_pBuffer;
  switch (GetFormat()) {
    case TVDIB_1bppRgb:
    case TVDIB_1bppCmyk:
      // Any nonzero palette index sets every bit, so a 1-bpp bitmap can only be all 0 bits or all
      // 1 bits.
      std::memset(m_pBuffer, FindPalette(color) ? 0xFF : 0, total);
      return;
    case TVDIB_8bppRgb:
    case TVDIB_8bppRgba:
    case TVDIB_8bppCmyk:
    case TVDIB_8bppCmyka:
      std::memset(m_pBuffer, FindPalette(color) & 0xFF, total);
      return;
    case TVDIB_1bppMask:
      std::memset(m_pBuffer, (color >> 24) ? 0xFF : 0, total);
      return;
    case TVDIB_8bppMask:
      std::memset(m_pBuffer, static_cast<int>(color >> 24), total);
      return;
    case TVDIB_Rgb:
    case TVDIB_Rgba: {
      const uint8_t red = static_cast<uint8_t>(color >> 16);
      const uint8_t green = static_cast<uint8_t>(color >> 8);
      const uint8_t blue = static_cast<uint8_t>(color);
      // A gray color has identical bytes, so a single memset fills every row, padding included.
      if (red == green && green == blue) {
        std::memset(m_pBuffer, red, total);
        return;
      }
      uint8_t* p = row0;
      for (int32_t x = 0; x < m_Width; ++x, p += 3) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
      }
      break;
    }
    case TVDIB_Rgb32:
    case TVDIB_Argb:
    case TVDIB_Cmyk:
    case TVDIB_Cmyka: {
      uint32_t word = color;
      if (IsCmykImage())
        word = (color >> 24) | ((color >> 8) & 0xFF00) | ((color << 8) & 0xFF0000) | (color << 24);
      for (int32_t x = 0; x < m_Width; ++x) std::memcpy(row0 + 4 * static_cast<size_t>(x), &word, 4);
      break;
    }
    default:
      return;
  }
  for (int32_t row = 1; row < m_Height; ++row) std::memcpy(m_pBuffer + pitch * row, row0, pitch);
}

bool CTV_DIBitmap::TransferBitmap(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height,
                                  const CTV_DIBSource* src, int32_t src_left, int32_t src_top,
                                  CCodec_IccTransform* icc_transform) {
  if (!m_pBuffer || !src) return false;
  GetOverlapRect(dest_left, dest_top, width, height, src->GetWidth(), src->GetHeight(), src_left, src_top,
                 nullptr);
  // A copy that clips to nothing still counts as success.
  if (width == 0 || height == 0) return true;
  if (GetFormat() == src->GetFormat() && !icc_transform) {
    if (m_bpp == 1) {
      for (int32_t row = 0; row < height; ++row) {
        // 1-bpp pixels are not byte-aligned, so each row is copied bit by bit.
        CopyBitRun(GetScanline(dest_top + row), static_cast<uint32_t>(dest_left), src->GetScanline(src_top + row),
                   static_cast<uint32_t>(src_left), static_cast<uint32_t>(width));
      }
      return true;
    }
    const size_t bytes_pp = static_cast<size_t>(m_bpp / 8);
    const size_t row_bytes = static_cast<size_t>(width) * bytes_pp;
    // A bitmap may copy within itself.
    for (int32_t row = 0; row < height; ++row) {
      // memmove, rather than memcpy, keeps overlapping rows correct when src is this bitmap.
      std::memmove(GetScanline(dest_top + row) + dest_left * bytes_pp,
                   src->GetScanline(src_top + row) + src_left * bytes_pp, row_bytes);
    }
    return true;
  }
  // A bitmap with a palette cannot take converted pixels; 8-bpp bitmaps take gray.
  if (m_pPalette) return false;
  // 8-bpp destinations are converted as 8-bpp masks, so they receive a single gray byte per pixel.
  const TVDIB_Format dest_format = m_bpp == 8 ? TVDIB_8bppMask : GetFormat();
  uint8_t* dest = m_pBuffer + static_cast<intptr_t>(dest_top) * m_Pitch + static_cast<intptr_t>(dest_left) * m_bpp / 8;
  uint32_t* palette = nullptr;
  const bool ok =
      TV_ConvertBuffer(dest_format, dest, m_Pitch, width, height, src, src_left, src_top, &palette, icc_transform);
  // A palette returned by the conversion is not kept, because this bitmap has no palette.
  if (palette) TV_Free(palette, 0);
  return ok;
}

namespace {

// The source column of each output pixel, floor((clip left + i) x width / dest width) from 64-bit products so
// that wide bitmaps pick the right pixels, clamped to the row and mirrored with flip x. From a non-negative
// clip left the columns are stepped by quotient and remainder instead of a division per pixel.
class SourceColumns {
 public:
  // Splits clip_left * width into a quotient and a remainder of dest_width. For width 10,
  // dest_width 4 and clip_left 0, each step adds 2 and 2, which gives columns 0, 2, 5 and 7, the
  // same as floor(i * 10 / 4).
  SourceColumns(int32_t clip_left, uint64_t width, uint64_t dest_width, bool flip_x)
      : m_Next(clip_left), m_Width(width), m_DestWidth(dest_width), m_bFlip(flip_x), m_bStepped(clip_left >= 0) {
    const uint64_t start = static_cast<uint64_t>(static_cast<uint32_t>(clip_left)) * width;
    m_Quotient = start / dest_width;
    m_Remainder = start % dest_width;
    m_QuotientStep = width / dest_width;
    m_RemainderStep = width % dest_width;
  }

  // The columns of the next count output pixels.
  void Fill(uint32_t* columns, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      uint64_t sx;
      if (m_bStepped) {
        sx = m_Quotient;
        m_Quotient += m_QuotientStep;
        m_Remainder += m_RemainderStep;
        // Carrying the remainder keeps the quotient equal to the exact floor without any division.
        if (m_Remainder >= m_DestWidth) {
          m_Remainder -= m_DestWidth;
          ++m_Quotient;
        }
      } else {
        // Without stepping, each column is found by its own division.
        sx = static_cast<uint64_t>(static_cast<uint32_t>(m_Next)) * m_Width / m_DestWidth;
      }
      ++m_Next;
      // Positions at or past the source width are clamped to the last source column.
      if (sx >= m_Width) sx = m_Width - 1;
      // Mirrors the column; for example, column 2 of a 10-wide row becomes column 7.
      if (m_bFlip) sx = m_Width - sx - 1;
      columns[i] = static_cast<uint32_t>(sx);
    }
  }

 private:
  int64_t m_Next;
  uint64_t m_Width;
  uint64_t m_DestWidth;
  bool m_bFlip;
  bool m_bStepped;
  uint64_t m_Quotient;
  uint64_t m_Remainder;
  uint64_t m_QuotientStep;
  uint64_t m_RemainderStep;
};

}  // namespace

void CTV_DIBitmap::DownSampleScanline(int32_t line, uint8_t* dest_scan, int32_t, int32_t dest_width, bool flip_x,
                                      int32_t clip_left, int32_t clip_width) const {
  // An invalid line, a missing buffer or a non-positive dest_width writes nothing.
  if (!m_pBuffer || !dest_scan || dest_width <= 0 || line < 0 || line >= m_Height) return;
  if (m_bpp != 1 && m_bpp != 8 && m_bpp != 24 && m_bpp != 32) return;
  const uint8_t* src = GetScanline(line);
  SourceColumns columns(clip_left, static_cast<uint64_t>(m_Width), static_cast<uint64_t>(dest_width), flip_x);
  // Columns are found a block at a time, then each block is copied by the source's depth.
  const size_t out_bytes_pp = m_bpp == 8 && m_pPalette ? (IsCmykImage() ? 4 : 3) : (m_bpp == 1 ? 1 : m_bpp / 8);
  // Columns are computed 256 at a time into this stack array.
  uint32_t cols[256];
  for (int32_t done = 0; done < clip_width; done += 256) {
    const int32_t n = clip_width - done < 256 ? clip_width - done : 256;
    columns.Fill(cols, n);
    uint8_t* dest = dest_scan + static_cast<size_t>(done) * out_bytes_pp;
    switch (m_bpp) {
      case 1:
        for (int32_t i = 0; i < n; ++i) dest[i] = GetBit(src, cols[i]) ? 0xFF : 0;
        break;
      case 8:
        if (!m_pPalette) {
          for (int32_t i = 0; i < n; ++i) dest[i] = src[cols[i]];
        } else if (IsCmykImage()) {
          // CMYK entries are written from the highest byte down: cyan, magenta, yellow, black.
          for (int32_t i = 0; i < n; ++i) {
            // Byte-swapping puts the palette value's highest byte in the first output byte.
            const uint32_t c = __builtin_bswap32(m_pPalette[src[cols[i]]]);
            std::memcpy(dest + 4 * static_cast<size_t>(i), &c, 4);
          }
        } else {
          for (int32_t i = 0; i < n; ++i) {
            const uint32_t c = m_pPalette[src[cols[i]]];
            uint8_t* d = dest + 3 * static_cast<size_t>(i);
            // The palette entry's low byte is blue, so it is written first, matching the blue,
            // green, red pixel order.
            d[0] = static_cast<uint8_t>(c);
            d[1] = static_cast<uint8_t>(c >> 8);
            d[2] = static_cast<uint8_t>(c >> 16);
          }
        }
        break;
      case 24:
        for (int32_t i = 0; i < n; ++i)
          std::memcpy(dest + 3 * static_cast<size_t>(i), src + 3 * static_cast<size_t>(cols[i]), 3);
        break;
      default:
        for (int32_t i = 0; i < n; ++i)
          std::memcpy(dest + 4 * static_cast<size_t>(i), src + 4 * static_cast<size_t>(cols[i]), 4);
        break;
    }
  }
}
