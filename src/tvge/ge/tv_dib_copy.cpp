// Copies of bitmaps: whole or clipped, the alpha bytes of ARGB bitmaps, and mirror images.
#include <cstring>

#include "tvge/ge/tv_dib.h"

namespace {

// The bitmap's rectangle, intersected with the clip; false when nothing remains.
bool ClipRect(const CTV_DIBSource& src, const TV_RECT* clip, TV_RECT* rect) {
  *rect = {0, 0, src.GetWidth(), src.GetHeight()};
  if (clip) rect->Intersect(*clip);
  return rect->right > rect->left && rect->bottom > rect->top;
}

CTV_DIBitmap* NewBitmap(int32_t width, int32_t height, TVDIB_Format format) {
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  if (!bitmap) return nullptr;
  if (!bitmap->Create(width, height, format)) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

// The bits of each byte in reverse order.
struct BitReverseTable {
  uint8_t value[256];
  constexpr BitReverseTable() : value() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) {
        if (i & (1 << b)) r |= 0x80 >> b;
      }
      value[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr BitReverseTable kBitReverse;

// Writes the 1-bpp row mirrored: destination bit (width - 1 - x) takes source bit x, and every bit past the
// width is clear.
void MirrorBitRow(uint8_t* dest, const uint8_t* src, int32_t width, int32_t dest_pitch) {
  const int32_t nbytes = (width + 7) / 8;
  const uint32_t pad = static_cast<uint32_t>(nbytes * 8 - width);
  // Reversing the bytes puts source bit x at position nbytes * 8 - 1 - x; shifting left by the padding brings
  // it to width - 1 - x, and the source's padding bits fall off the front.
  for (int32_t k = 0; k < nbytes; ++k) {
    uint32_t hi = kBitReverse.value[src[nbytes - 1 - k]];
    uint32_t lo = (k + 1 < nbytes) ? kBitReverse.value[src[nbytes - 2 - k]] : 0;
    dest[k] = static_cast<uint8_t>((hi << pad) | (pad ? lo >> (8 - pad) : 0));
  }
  if (dest_pitch > nbytes) std::memset(dest + nbytes, 0, static_cast<size_t>(dest_pitch - nbytes));
}

template <size_t N>
void MirrorPixelRow(uint8_t* dest, const uint8_t* src, int32_t width) {
  const uint8_t* s = src + N * static_cast<size_t>(width - 1);
  for (int32_t x = 0; x < width; ++x, s -= N, dest += N) std::memcpy(dest, s, N);
}

// Bytes and 32-bit pixels in reverse order, eight bytes at a time: a byte swap of a 64-bit word reverses eight
// bytes, and exchanging its halves reverses two pixels.
template <>
void MirrorPixelRow<1>(uint8_t* dest, const uint8_t* src, int32_t width) {
  size_t x = 0;
  const size_t n = static_cast<size_t>(width);
  for (; x + 8 <= n; x += 8) {
    uint64_t v;
    std::memcpy(&v, src + n - x - 8, 8);
    v = __builtin_bswap64(v);
    std::memcpy(dest + x, &v, 8);
  }
  for (; x < n; ++x) dest[x] = src[n - 1 - x];
}

template <>
void MirrorPixelRow<4>(uint8_t* dest, const uint8_t* src, int32_t width) {
  size_t x = 0;
  const size_t n = static_cast<size_t>(width);
  for (; x + 2 <= n; x += 2) {
    uint64_t v;
    std::memcpy(&v, src + 4 * (n - x - 2), 8);
    v = (v << 32) | (v >> 32);
    std::memcpy(dest + 4 * x, &v, 8);
  }
  if (x < n) std::memcpy(dest + 4 * x, src, 4);
}

}  // namespace

CTV_DIBitmap* CTV_DIBSource::Clone(const TV_RECT* clip) const {
  TV_RECT rect;
  if (!ClipRect(*this, clip, &rect)) return nullptr;
  const int32_t width = rect.right - rect.left;
  CTV_DIBitmap* copy = NewBitmap(width, rect.bottom - rect.top, GetFormat());
  if (!copy) return nullptr;
  copy->CopyPalette(m_pPalette, 256);
  copy->CopyAlphaMask(m_pAlphaMask, clip);
  const int32_t copy_pitch = copy->GetPitch();
  if (m_bpp == 1 && rect.left % 8 != 0) {
    const uint32_t shift = static_cast<uint32_t>(rect.left % 8);
    // The bytes of the source row from the clip's first byte to the row's end; a byte past them reads as 0.
    const int32_t available = m_Pitch - rect.left / 8;
    for (int32_t row = 0; row < copy->GetHeight(); ++row) {
      const uint8_t* s = GetScanline(rect.top + row) + rect.left / 8;
      uint8_t* d = copy->GetScanline(row);
      for (int32_t i = 0; i < copy_pitch; ++i) {
        const uint32_t cur = i < available ? s[i] : 0;
        const uint32_t next = i + 1 < available ? s[i + 1] : 0;
        d[i] = static_cast<uint8_t>((cur << shift) | (next >> (8 - shift)));
      }
    }
    return copy;
  }
  int32_t copy_len = (width * m_bpp + 7) / 8;
  if (copy_len > m_Pitch) copy_len = m_Pitch;
  const size_t offset = static_cast<size_t>(rect.left) * m_bpp / 8;
  for (int32_t row = 0; row < copy->GetHeight(); ++row)
    std::memcpy(copy->GetScanline(row), GetScanline(rect.top + row) + offset, static_cast<size_t>(copy_len));
  return copy;
}

CTV_DIBitmap* CTV_DIBSource::CloneAlphaMask(const TV_RECT* clip) const {
  // Only 0x220 pixels carry their alpha in the fourth byte.
  if (GetFormat() != TVDIB_Argb) return nullptr;
  TV_RECT rect;
  if (!ClipRect(*this, clip, &rect)) return nullptr;
  CTV_DIBitmap* mask = NewBitmap(rect.right - rect.left, rect.bottom - rect.top, TVDIB_8bppMask);
  if (!mask) return nullptr;
  for (int32_t row = 0; row < mask->GetHeight(); ++row) {
    const uint8_t* s = GetScanline(rect.top + row) + static_cast<size_t>(rect.left) * 4 + 3;
    uint8_t* d = mask->GetScanline(row);
    for (int32_t x = 0; x < mask->GetWidth(); ++x, s += 4) d[x] = *s;
  }
  return mask;
}

CTV_DIBitmap* CTV_DIBSource::FlipImage(bool flip_x, bool flip_y) const {
  CTV_DIBitmap* copy = NewBitmap(m_Width, m_Height, GetFormat());
  if (!copy) return nullptr;
  copy->CopyPalette(m_pPalette, 256);
  const int32_t copy_pitch = copy->GetPitch();
  const size_t row_bytes = static_cast<size_t>(m_Pitch < copy_pitch ? m_Pitch : copy_pitch);
  for (int32_t row = 0; row < m_Height; ++row) {
    const uint8_t* s = GetScanline(row);
    uint8_t* d = copy->GetScanline(flip_y ? m_Height - 1 - row : row);
    if (!flip_x) {
      std::memcpy(d, s, row_bytes);
      continue;
    }
    switch (m_bpp) {
      case 1:
        MirrorBitRow(d, s, m_Width, copy_pitch);
        break;
      case 8:
        MirrorPixelRow<1>(d, s, m_Width);
        break;
      case 24:
        MirrorPixelRow<3>(d, s, m_Width);
        break;
      case 32:
        MirrorPixelRow<4>(d, s, m_Width);
        break;
      default:
        break;
    }
  }
  CTV_DIBitmap* copy_mask = copy->GetAlphaMask();
  if (m_pAlphaMask && copy_mask) {
    const int32_t mask_pitch = copy_mask->GetPitch() < m_pAlphaMask->GetPitch() ? copy_mask->GetPitch()
                                                                                 : m_pAlphaMask->GetPitch();
    for (int32_t row = 0; row < m_Height; ++row) {
      const uint8_t* s = m_pAlphaMask->GetScanline(row);
      uint8_t* d = copy_mask->GetScanline(flip_y ? m_Height - 1 - row : row);
      if (flip_x)
        MirrorPixelRow<1>(d, s, m_Width);
      else
        std::memcpy(d, s, static_cast<size_t>(mask_pitch));
    }
  }
  return copy;
}
