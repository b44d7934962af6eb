/*
 * Converts between packed pixel rows and spans of 0x00RRGGBB values, and validates BITMAPINFO
 * headers into a DibFormat. ParseDib fills the layout that a Surface view of caller memory uses,
 * with DibStride giving its row length. ReadSpan and WriteSpan then move pixels through 32-bit
 * spans in any of the four depths, using NearestIndex to turn colours back into palette indices.
 * CopySpan is a direct path for 24- and 32-bit rows that callers try before falling back to a
 * ReadSpan/WriteSpan pair.
 */
#include "gdi_surface.h"

#include <cstring>

#include "winapi/error.h"

namespace gdi {

// Rows are padded to whole 32-bit words, computed in 64 bits so width times bpp cannot wrap: 3
// pixels at 24 bpp are 72 bits, (72 + 31) / 32 = 3 words, so 12 bytes; 10 pixels at 1 bpp take 4
// bytes.
size_t DibStride(int width, int bpp) {
  if (width <= 0 || bpp <= 0) return 0;
  const uint64_t bitsPerRow = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
  const uint64_t stride = ((bitsPerRow + 31) / 32) * 4;
  if (stride > 0x7FFFFFFF) return 0;
  return static_cast<size_t>(stride);
}

// Same as DibStride but padded to 16-bit words: 3 pixels at 24 bpp are 72 bits, (72 + 15) / 16 =
// 5, so 10 bytes instead of 12.
size_t DdbStride(int width, int bpp) {
  if (width <= 0 || bpp <= 0) return 0;
  const uint64_t bitsPerRow = static_cast<uint64_t>(width) * static_cast<uint64_t>(bpp);
  const uint64_t stride = ((bitsPerRow + 15) / 16) * 2;
  if (stride > 0x7FFFFFFF) return 0;
  return static_cast<size_t>(stride);
}

// Squared RGB distance; the first entry at the smallest distance wins, an exact match stops the
// search, and an empty palette gives index 0. The start value exceeds the largest possible
// distance of 3 × 255².
uint32_t NearestIndex(const std::vector<uint32_t>& palette, uint32_t colour) {
  const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  uint32_t best = 0;
  int bestDistance = 1 << 30;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = r - static_cast<int>((palette[i] >> 16) & 0xFF);
    const int dg = g - static_cast<int>((palette[i] >> 8) & 0xFF);
    const int db = b - static_cast<int>(palette[i] & 0xFF);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}

void ReadSpan(const Surface& s, int x, int y, int n, uint32_t* out) {
  const uint8_t* row = s.Row(y);
  const size_t paletteSize = s.palette.size();
  switch (s.bpp) {
    case 32:
      std::memcpy(out, row + static_cast<size_t>(x) * 4, static_cast<size_t>(n) * 4);
      break;
    case 24: {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      // Memory holds blue, green, red, so bytes 10 20 30 give 0x00302010.
      for (int i = 0; i < n; ++i, p += 3) out[i] = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
      break;
    }
    case 8: {
      const uint8_t* p = row + x;
      // An index past the palette's end, as a short DIB colour table allows, reads as 0 rather
      // than outside the vector.
      for (int i = 0; i < n; ++i) out[i] = p[i] < paletteSize ? s.palette[p[i]] : 0;
      break;
    }
    default: {  // 1
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        // Bits run from the most significant: pixel 10 is byte 1, shifted right by 7 − 2 = 5.
        const unsigned index = (row[px >> 3] >> (7 - (px & 7))) & 1;
        out[i] = index < paletteSize ? s.palette[index] : 0;
      }
      break;
    }
  }
}

bool CopySpan(const Surface& from, int fx, int fy, const Surface& to, int tx, int ty, int n) {
  if (from.bpp < 24 || to.bpp < 24 || n <= 0) return false;
  const size_t fromBytes = static_cast<size_t>(from.bpp / 8), toBytes = static_cast<size_t>(to.bpp / 8);
  const uint8_t* s = from.Row(fy) + static_cast<size_t>(fx) * fromBytes;
  uint8_t* d = to.Row(ty) + static_cast<size_t>(tx) * toBytes;
  const size_t count = static_cast<size_t>(n);
  if (fromBytes == toBytes) {
    std::memmove(d, s, count * toBytes);
    return true;
  }
  const uintptr_t sa = reinterpret_cast<uintptr_t>(s), da = reinterpret_cast<uintptr_t>(d);
  // The byte ranges of the two rows are compared; the conversions below write at a different rate
  // than they read, so an overlap would corrupt pixels not yet read.
  if (sa < da + count * toBytes && da < sa + count * fromBytes) return false;
  if (fromBytes == 3) {
    // Each pixel read as a word, its byte past the pixel dropped; the last pixel byte by byte.
    for (size_t i = 0; i + 1 < count; ++i) {
      uint32_t v;
      std::memcpy(&v, s + 3 * i, 4);
      v &= 0xFFFFFF;
      std::memcpy(d + 4 * i, &v, 4);
    }
    const uint8_t* p = s + 3 * (count - 1);
    const uint32_t last = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    std::memcpy(d + 4 * (count - 1), &last, 4);
    return true;
  }
  // Each pixel written as a word whose fourth byte the next pixel overwrites; the last pixel byte by byte.
  for (size_t i = 0; i + 1 < count; ++i) std::memcpy(d + 3 * i, s + 4 * i, 4);
  std::memcpy(d + 3 * (count - 1), s + 4 * (count - 1), 3);
  return true;
}

void WriteSpan(const Surface& s, int x, int y, int n, const uint32_t* in) {
  uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 32:
      std::memcpy(row + static_cast<size_t>(x) * 4, in, static_cast<size_t>(n) * 4);
      break;
    case 24: {
      uint8_t* p = row + static_cast<size_t>(x) * 3;
      for (int i = 0; i < n; ++i, p += 3) {
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    }
    case 8: {
      uint8_t* p = row + x;
      // The index of the previous colour is reused, so a run of one colour searches the palette
      // once.
      uint32_t lastColour = 0, lastIndex = 0;
      bool haveLast = false;
      for (int i = 0; i < n; ++i) {
        const uint32_t c = in[i] & 0xFFFFFF;
        if (!haveLast || c != lastColour) {
          lastColour = c;
          lastIndex = NearestIndex(s.palette, c);
          haveLast = true;
        }
        p[i] = static_cast<uint8_t>(lastIndex);
      }
      break;
    }
    default: {  // 1
      for (int i = 0; i < n; ++i) {
        const int px = x + i;
        const uint32_t index = NearestIndex(s.palette, in[i] & 0xFFFFFF);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
        // Any index other than 0 sets the bit, so on a two-entry palette only entry 0 clears it.
        if (index)
          row[px >> 3] |= bit;
        else
          row[px >> 3] &= static_cast<uint8_t>(~bit);
      }
      break;
    }
  }
}

bool ParseDib(const BITMAPINFO* info, UINT usage, DibFormat* out) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bpp = h.biBitCount;
  // INT32_MIN is refused because its negation below would overflow; only uncompressed RGB colour
  // tables are accepted.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      h.biPlanes != 1 || h.biCompression != BI_RGB || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) ||
      usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out->width = h.biWidth;
  out->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  out->topDown = h.biHeight < 0;
  out->bpp = bpp;
  out->stride = DibStride(out->width, bpp);
  // The image size is capped at half of SIZE_MAX, so stride times height stays representable
  // wherever it is used.
  if (!out->stride ||
      static_cast<uint64_t>(out->stride) * static_cast<uint64_t>(out->height) > static_cast<uint64_t>(SIZE_MAX / 2)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out->palette.clear();
  if (bpp <= 8) {
    const uint32_t maxEntries = 1u << bpp;
    // The colour table starts biSize bytes after the header; for example, an 8-bit header with
    // biClrUsed 16 yields 16 entries, and 0 or an oversized count means the full 1 << bpp.
    const uint32_t entries = h.biClrUsed == 0 || h.biClrUsed > maxEntries ? maxEntries : h.biClrUsed;
    const RGBQUAD* table =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
    out->palette.resize(entries);
    for (uint32_t i = 0; i < entries; ++i)
      out->palette[i] = (static_cast<uint32_t>(table[i].rgbRed) << 16) | (table[i].rgbGreen << 8) | table[i].rgbBlue;
  }
  return true;
}

}  // namespace gdi
