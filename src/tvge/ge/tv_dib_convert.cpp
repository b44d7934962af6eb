#include "tvge/ge/tv_dib_convert.h"

#include <cstring>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_palette_builder.h"

namespace {

inline uint8_t GrayOf(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint8_t>((30 * red + 59 * green + 11 * blue) / 100);
}

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }

inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A CMYK colour 0xCCMMYYKK through the CMYK table, as the bytes blue, green, red.
inline void CmykColorToBgr(uint32_t cmyk, uint8_t* bgr) {
  Codec_CmykToRgbTable(static_cast<uint8_t>(cmyk >> 24), static_cast<uint8_t>(cmyk >> 16),
                       static_cast<uint8_t>(cmyk >> 8), static_cast<uint8_t>(cmyk), &bgr[2], &bgr[1], &bgr[0]);
}

// A CMYK pixel (bytes cyan, magenta, yellow, black) through the CMYK table, as the bytes blue, green, red.
inline void CmykPixelToBgr(const uint8_t* cmyk, uint8_t* bgr) {
  Codec_CmykToRgbTable(cmyk[0], cmyk[1], cmyk[2], cmyk[3], &bgr[2], &bgr[1], &bgr[0]);
}

// A transform of the codec layer with the module that runs it. Without an ICC module in the engine the
// transform is dropped and the path is inactive.
class IccPath {
 public:
  explicit IccPath(CCodec_IccTransform* transform)
      : m_pModule(transform ? TV_GetEngineIccModule() : nullptr), m_pTransform(m_pModule ? transform : nullptr) {}

  bool Active() const { return m_pTransform != nullptr; }

  // A run of pixels in the transform's layouts; dest may be src.
  void Translate(uint8_t* dest, const uint8_t* src, int32_t pixels) const {
    m_pModule->TranslateScanline(m_pTransform, dest, src, pixels);
  }

  // Pixels src_step bytes apart (in_bytes of each read) into pixels dest_step bytes apart (out_bytes of each
  // written), with the same results as translating each pixel alone, but a block at a time. dest may be src.
  void TranslateEach(uint8_t* dest, int32_t dest_step, int32_t out_bytes, const uint8_t* src, int32_t src_step,
                     int32_t in_bytes, int32_t count) const {
    // Room for pixels of up to 16 bytes, so that no transform can write past the block.
    uint8_t in[kBlock * 16];
    uint8_t out[kBlock * 16];
    for (int32_t done = 0; done < count; done += kBlock) {
      const int32_t n = count - done < kBlock ? count - done : kBlock;
      const uint8_t* s = src + static_cast<intptr_t>(done) * src_step;
      for (int32_t i = 0; i < n; ++i, s += src_step) std::memcpy(in + i * in_bytes, s, static_cast<size_t>(in_bytes));
      m_pModule->TranslateScanline(m_pTransform, out, in, n);
      uint8_t* d = dest + static_cast<intptr_t>(done) * dest_step;
      for (int32_t i = 0; i < n; ++i, d += dest_step)
        std::memcpy(d, out + i * out_bytes, static_cast<size_t>(out_bytes));
    }
  }

 private:
  static const int32_t kBlock = 128;

  ICodec_IccModule* m_pModule;
  CCodec_IccTransform* m_pTransform;
};

// The area that a converter reads and the buffer it writes.
struct Area {
  uint8_t* dest;
  int32_t pitch;
  int32_t width;
  int32_t height;
  const CTV_DIBSource* src;
  int32_t left;
  int32_t top;

  uint8_t* DestRow(int32_t row) const { return dest + static_cast<intptr_t>(row) * pitch; }
  // Source row of the area, at its first pixel (for 1 bpp at the byte holding it); null when the source has
  // no row to give.
  const uint8_t* SrcRow(int32_t row) const {
    const uint8_t* s = src->GetScanline(top + row);
    if (!s) return nullptr;
    return src->GetBPP() == 1 ? s : s + static_cast<size_t>(left) * (src->GetBPP() / 8);
  }
};

// The blue, green, red bytes of an ARGB colour.
inline void ArgbToBgr(uint32_t argb, uint8_t* bgr) {
  bgr[0] = static_cast<uint8_t>(argb);
  bgr[1] = static_cast<uint8_t>(argb >> 8);
  bgr[2] = static_cast<uint8_t>(argb >> 16);
}

// A palette entry (ARGB, or CMYK through the CMYK table) as blue, green, red.
inline void EntryToBgr(uint32_t entry, bool cmyk, uint8_t* bgr) {
  if (cmyk) {
    CmykColorToBgr(entry, bgr);
  } else {
    ArgbToBgr(entry, bgr);
  }
}

// Palette entries as translation input: blue, green, red triples, or CMYK entries byte-swapped into cyan,
// magenta, yellow, black. The buffer holds 16 bytes per entry so that any transform can work in it in place.
void PaletteToPixels(const uint32_t* palette, int32_t count, bool cmyk, uint8_t* pixels) {
  for (int32_t i = 0; i < count; ++i) {
    if (cmyk) {
      Store4(pixels + 4 * i, __builtin_bswap32(palette[i]));
    } else {
      ArgbToBgr(palette[i], pixels + 3 * i);
    }
  }
}

// Blue, green, red triples of palette entries: RGB entries as they are, CMYK entries through the CMYK table, or
// every entry through the transform.
void PaletteToBgr(const uint32_t* palette, int32_t count, bool cmyk, const IccPath& icc, uint8_t* bgr) {
  if (icc.Active()) {
    uint8_t pixels[256 * 16];
    PaletteToPixels(palette, count, cmyk, pixels);
    icc.Translate(pixels, pixels, count);
    std::memcpy(bgr, pixels, static_cast<size_t>(count) * 3);
    return;
  }
  for (int32_t i = 0; i < count; ++i) EntryToBgr(palette[i], cmyk, bgr + 3 * i);
}

// The grays of palette entries; with a transform the entries are translated into gray at once.
void PaletteToGray(const uint32_t* palette, int32_t count, bool cmyk, const IccPath& icc, uint8_t* gray) {
  if (icc.Active()) {
    uint8_t pixels[256 * 16];
    uint8_t out[256 * 16];
    PaletteToPixels(palette, count, cmyk, pixels);
    icc.Translate(out, pixels, count);
    std::memcpy(gray, out, static_cast<size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint8_t bgr[3];
    EntryToBgr(palette[i], cmyk, bgr);
    gray[i] = GrayOf(bgr[2], bgr[1], bgr[0]);
  }
}

// Calls row_fn(dest row, source row) for every row of the area; false when the source cannot give a row.
template <typename RowFn>
bool ForEachRow(const Area& a, RowFn row_fn) {
  for (int32_t row = 0; row < a.height; ++row) {
    const uint8_t* s = a.SrcRow(row);
    if (!s) return false;
    row_fn(a.DestRow(row), s);
  }
  return true;
}

// Rows of bytes_pp-byte pixels copied, or each translated at once.
bool CopyOrTranslateRows(const Area& a, const IccPath& icc, int32_t bytes_pp) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    if (icc.Active()) {
      icc.Translate(d, s, a.width);
    } else {
      std::memcpy(d, s, static_cast<size_t>(a.width) * bytes_pp);
    }
  });
}

bool TV_Convert1bppMaskToGray(const Area& a) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    std::memset(d, 0, static_cast<size_t>(a.width));
    for (int32_t x = 0; x < a.width; ++x) {
      if (GetBit(s, a.left + x)) d[x] = 0xFF;
    }
  });
}

bool TV_Convert8bppMaskToGray(const Area& a) { return CopyOrTranslateRows(a, IccPath(nullptr), 1); }

bool TV_Convert1bppPaletteToGray(const Area& a, const IccPath& icc) {
  uint8_t gray[2];
  PaletteToGray(a.src->GetPalette(), 2, a.src->IsCmykImage(), icc, gray);
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    std::memset(d, gray[0], static_cast<size_t>(a.width));
    for (int32_t x = 0; x < a.width; ++x) {
      if (GetBit(s, a.left + x)) d[x] = gray[1];
    }
  });
}

bool TV_Convert8bppPaletteToGray(const Area& a, const IccPath& icc) {
  uint8_t gray[256];
  PaletteToGray(a.src->GetPalette(), 256, a.src->IsCmykImage(), icc, gray);
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x) d[x] = gray[s[x]];
  });
}

bool TV_ConvertRgbToGray(const Area& a, const IccPath& icc) {
  const int32_t bytes_pp = a.src->GetBPP() / 8;
  const bool cmyk = a.src->IsCmykImage();
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    if (icc.Active()) {
      // 32-bit RGB pixels would have their fourth byte read as colour: they go one by one.
      if (bytes_pp == 3 || cmyk) {
        icc.Translate(d, s, a.width);
      } else {
        icc.TranslateEach(d, 1, 1, s, 4, 3, a.width);
      }
    } else if (cmyk) {
      for (int32_t x = 0; x < a.width; ++x, s += 4) {
        uint8_t bgr[3];
        CmykPixelToBgr(s, bgr);
        d[x] = GrayOf(bgr[2], bgr[1], bgr[0]);
      }
    } else {
      for (int32_t x = 0; x < a.width; ++x, s += bytes_pp) d[x] = GrayOf(s[2], s[1], s[0]);
    }
  });
}

// Gray levels (0 or 255 for 1-bpp sources) into the three colour bytes of 3- or 4-byte pixels; the fourth byte
// keeps its value.
bool TV_Convert1bppMaskToRgb(TVDIB_Format dest_format, const Area& a) {
  const int32_t dest_bytes_pp = (dest_format & 0xFF) / 8;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x, d += dest_bytes_pp) d[0] = d[1] = d[2] = GetBit(s, a.left + x) ? 0xFF : 0;
  });
}

bool TV_Convert8bppMaskToRgb(TVDIB_Format dest_format, const Area& a) {
  const int32_t dest_bytes_pp = (dest_format & 0xFF) / 8;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x, d += dest_bytes_pp) d[0] = d[1] = d[2] = s[x];
  });
}

// Pixels of a blue, green, red table into 3- or 4-byte destination pixels; the fourth byte keeps its value.
template <typename IndexOf>
bool WriteTablePixels(TVDIB_Format dest_format, const Area& a, const uint8_t* bgr, IndexOf index_of) {
  const int32_t dest_bytes_pp = (dest_format & 0xFF) / 8;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x, d += dest_bytes_pp) std::memcpy(d, bgr + 3 * index_of(s, x), 3);
  });
}

bool TV_Convert1bppPaletteToRgb(TVDIB_Format dest_format, const Area& a, const IccPath& icc) {
  uint8_t bgr[2 * 3];
  PaletteToBgr(a.src->GetPalette(), 2, a.src->IsCmykImage(), icc, bgr);
  const int32_t left = a.left;
  return WriteTablePixels(dest_format, a, bgr, [left](const uint8_t* s, int32_t x) { return GetBit(s, left + x); });
}

bool TV_Convert8bppPaletteToRgb(TVDIB_Format dest_format, const Area& a, const IccPath& icc) {
  uint8_t bgr[256 * 3];
  PaletteToBgr(a.src->GetPalette(), 256, a.src->IsCmykImage(), icc, bgr);
  return WriteTablePixels(dest_format, a, bgr, [](const uint8_t* s, int32_t x) { return s[x]; });
}

bool TV_ConvertRgbToRgb(const Area& a, const IccPath& icc) { return CopyOrTranslateRows(a, icc, 3); }

bool TV_ConvertRgb32ToRgb(const Area& a, const IccPath& icc) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    // Bytes 0..2 of each pixel; all but the row's last are written as four bytes, the fourth being overwritten
    // by the next pixel.
    uint8_t* p = d;
    int32_t x = 0;
    for (; x + 1 < a.width; ++x, s += 4, p += 3) Store4(p, Load4(s));
    if (x < a.width) std::memcpy(p, s, 3);
    if (icc.Active()) icc.Translate(d, d, a.width);
  });
}

bool TV_ConvertCmykToRgb(const Area& a, const IccPath& icc) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    if (icc.Active()) {
      icc.Translate(d, s, a.width);
    } else {
      for (int32_t x = 0; x < a.width; ++x, s += 4, d += 3) CmykPixelToBgr(s, d);
    }
  });
}

bool TV_ConvertRgbToRgb32(const Area& a, const IccPath& icc) {
  const int32_t src_bytes_pp = a.src->GetBPP() / 8;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    if (icc.Active()) {
      icc.TranslateEach(d, 4, 3, s, src_bytes_pp, 3, a.width);
      return;
    }
    // Bytes 0..2 copied, the fourth destination byte kept. The source is read four bytes at a time except at
    // the row's last pixel, which may have no fourth byte.
    int32_t x = 0;
    for (; x + 1 < a.width; ++x, s += src_bytes_pp, d += 4)
      Store4(d, (Load4(s) & 0xFFFFFFu) | (Load4(d) & 0xFF000000u));
    if (x < a.width) std::memcpy(d, s, 3);
  });
}

bool TV_ConvertCmykToRgb32(const Area& a, const IccPath& icc) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    if (icc.Active()) {
      icc.TranslateEach(d, 4, 3, s, 4, 4, a.width);
    } else {
      for (int32_t x = 0; x < a.width; ++x, s += 4, d += 4) CmykPixelToBgr(s, d);
    }
  });
}

// Gray levels as black ink (0 for set bits of 1-bpp sources, 255 - gray for 8-bpp ones), no other ink.
bool TV_Convert1bppMaskToCmyk(const Area& a) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    std::memset(d, 0, static_cast<size_t>(a.width) * 4);
    for (int32_t x = 0; x < a.width; ++x) d[4 * x + 3] = GetBit(s, a.left + x) ? 0 : 0xFF;
  });
}

bool TV_Convert8bppMaskToCmyk(const Area& a) {
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    std::memset(d, 0, static_cast<size_t>(a.width) * 4);
    for (int32_t x = 0; x < a.width; ++x) d[4 * x + 3] = static_cast<uint8_t>(255 - s[x]);
  });
}

// The CMYK pixels (as stored, cyan first) of palette entries; false for an RGB palette without a transform.
// With a transform CMYK entries go through it at once and RGB entries (whose fourth byte is not colour) one by
// one.
bool PaletteToCmykPixels(const uint32_t* palette, int32_t count, bool cmyk, const IccPath& icc, uint32_t* pixels) {
  if (!icc.Active()) {
    if (!cmyk) return false;
    for (int32_t i = 0; i < count; ++i) pixels[i] = __builtin_bswap32(palette[i]);
    return true;
  }
  uint8_t buf[256 * 16];
  if (cmyk) {
    for (int32_t i = 0; i < count; ++i) Store4(buf + 4 * i, __builtin_bswap32(palette[i]));
    icc.Translate(buf, buf, count);
  } else {
    for (int32_t i = 0; i < count; ++i) Store4(buf + 4 * i, palette[i]);
    icc.TranslateEach(buf, 4, 4, buf, 4, 3, count);
  }
  for (int32_t i = 0; i < count; ++i) pixels[i] = Load4(buf + 4 * i);
  return true;
}

bool TV_Convert1bppPaletteToCmyk(const Area& a, const IccPath& icc) {
  uint32_t pixels[2];
  if (!PaletteToCmykPixels(a.src->GetPalette(), 2, a.src->IsCmykImage(), icc, pixels)) return false;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x) Store4(d + 4 * x, pixels[GetBit(s, a.left + x)]);
  });
}

bool TV_Convert8bppPaletteToCmyk(const Area& a, const IccPath& icc) {
  uint32_t pixels[256];
  if (!PaletteToCmykPixels(a.src->GetPalette(), 256, a.src->IsCmykImage(), icc, pixels)) return false;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x) Store4(d + 4 * x, pixels[s[x]]);
  });
}

// RGB into CMYK needs a transform: rows of 24-bit pixels at once, 32-bit pixels one by one.
bool TV_ConvertRgbToCmyk(const Area& a, const IccPath& icc) { return icc.Active() && CopyOrTranslateRows(a, icc, 3); }

bool TV_ConvertRgb32ToCmyk(const Area& a, const IccPath& icc) {
  if (!icc.Active()) return false;
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) { icc.TranslateEach(d, 4, 4, s, 4, 3, a.width); });
}

bool TV_ConvertCmykToCmyk(const Area& a, const IccPath& icc) { return CopyOrTranslateRows(a, icc, 4); }

// Indices of a palette source as they are: 8-bit indices copied, bits as 0 or 1.
bool TV_CopyIndices(const Area& a) {
  if (a.src->GetBPP() == 8) return CopyOrTranslateRows(a, IccPath(nullptr), 1);
  return ForEachRow(a, [&](uint8_t* d, const uint8_t* s) {
    for (int32_t x = 0; x < a.width; ++x) d[x] = GetBit(s, a.left + x) ? 1 : 0;
  });
}

inline uint32_t BgrToArgb(const uint8_t* bgr) {
  return 0xFF000000u | static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

bool TV_ConvertPaletteToRgbPalette(const Area& a, uint32_t* dest_palette, const IccPath& icc) {
  if (!TV_CopyIndices(a)) return false;
  const int32_t count = a.src->GetPaletteSize();
  const uint32_t* palette = a.src->GetPalette();
  const bool cmyk = a.src->IsCmykImage();
  if (!icc.Active() && !cmyk) {
    std::memcpy(dest_palette, palette, static_cast<size_t>(count) * sizeof(uint32_t));
    return true;
  }
  uint8_t bgr[256 * 3];
  PaletteToBgr(palette, count, cmyk, icc, bgr);
  for (int32_t i = 0; i < count; ++i) dest_palette[i] = BgrToArgb(bgr + 3 * i);
  return true;
}

bool TV_ConvertPaletteToCmykPalette(const Area& a, uint32_t* dest_palette, const IccPath& icc) {
  const bool cmyk = a.src->IsCmykImage();
  if (!icc.Active() && !cmyk) return false;
  if (!TV_CopyIndices(a)) return false;
  const int32_t count = a.src->GetPaletteSize();
  const uint32_t* palette = a.src->GetPalette();
  if (!icc.Active()) {
    std::memcpy(dest_palette, palette, static_cast<size_t>(count) * sizeof(uint32_t));
    return true;
  }
  uint8_t pixels[256 * 16];
  uint8_t out[256 * 16];
  PaletteToPixels(palette, count, cmyk, pixels);
  icc.Translate(out, pixels, count);
  for (int32_t i = 0; i < count; ++i) dest_palette[i] = __builtin_bswap32(Load4(out + 4 * i));
  return true;
}

bool TV_ConvertRgbTo8bppPalette(const Area& a, uint32_t* dest_palette, const IccPath& icc) {
  if (!TV_ConvertTo8bppPaletteNoIcc(a.dest, a.pitch, a.width, a.height, a.src, a.left, a.top, dest_palette))
    return false;
  // Each entry's blue, green and red are translated; its alpha byte stays.
  if (icc.Active()) {
    uint8_t* entries = reinterpret_cast<uint8_t*>(dest_palette);
    icc.TranslateEach(entries, 4, 3, entries, 4, 3, 256);
  }
  return true;
}

bool TV_ConvertRgbToCmykPalette(const Area& a, uint32_t* dest_palette, const IccPath& icc) {
  if (!icc.Active()) return false;
  uint32_t rgb_palette[256];
  if (!TV_ConvertTo8bppPaletteNoIcc(a.dest, a.pitch, a.width, a.height, a.src, a.left, a.top, rgb_palette))
    return false;
  uint8_t* entries = reinterpret_cast<uint8_t*>(dest_palette);
  icc.TranslateEach(entries, 4, 4, reinterpret_cast<const uint8_t*>(rgb_palette), 4, 3, 256);
  for (int32_t i = 0; i < 256; ++i) dest_palette[i] = __builtin_bswap32(dest_palette[i]);
  return true;
}

bool TV_ConvertCmykTo8bppPalette(const Area& a, uint32_t* dest_palette, CCodec_IccTransform* icc_transform) {
  const TV_RECT clip = {a.left, a.top, a.left + a.width, a.top + a.height};
  CTV_DIBitmap* copy = a.src->CloneConvert(TVDIB_Rgb, &clip, icc_transform);
  if (!copy) return false;
  const bool ok = TV_ConvertTo8bppPaletteNoIcc(a.dest, a.pitch, a.width, a.height, copy, 0, 0, dest_palette);
  delete copy;
  return ok;
}

}  // namespace

bool TV_ConvertBuffer(TVDIB_Format dest_format, uint8_t* dest_buf, int32_t dest_pitch, int32_t width, int32_t height,
                      const CTV_DIBSource* src, int32_t src_left, int32_t src_top, uint32_t** dest_palette,
                      CCodec_IccTransform* icc_transform) {
  if (dest_palette) *dest_palette = nullptr;
  if (!dest_buf || !src || width < 0 || height < 0) return false;
  // The area must lie within the source.
  if (src_left < 0 || src_top < 0 || static_cast<int64_t>(src_left) + width > src->GetWidth() ||
      static_cast<int64_t>(src_top) + height > src->GetHeight())
    return false;
  const Area a = {dest_buf, dest_pitch, width, height, src, src_left, src_top};
  const IccPath icc(icc_transform);
  const int32_t bpp = src->GetBPP();
  const bool has_palette = src->GetPalette() != nullptr;
  const bool cmyk = src->IsCmykImage();
  const bool colour_source = bpp == 24 || bpp == 32;

  // The palette destinations get their 256 entries before the converter runs, and keep them whatever it does.
  auto with_palette = [dest_palette](auto convert) -> bool {
    uint32_t* palette = static_cast<uint32_t*>(TV_Alloc(256, sizeof(uint32_t), 0));
    if (!palette) return false;
    std::memset(palette, 0, 256 * sizeof(uint32_t));
    const bool ok = convert(palette);
    if (dest_palette) {
      *dest_palette = palette;
    } else {
      TV_Free(palette, 0);
    }
    return ok;
  };

  switch (dest_format) {
    case TVDIB_8bppRgb:
    case TVDIB_8bppRgba:
      if (bpp == 8 && !has_palette) return TV_Convert8bppMaskToGray(a);
      if ((bpp == 1 || bpp == 8) && has_palette)
        return with_palette([&](uint32_t* p) { return TV_ConvertPaletteToRgbPalette(a, p, icc); });
      if (colour_source && cmyk)
        return with_palette([&](uint32_t* p) { return TV_ConvertCmykTo8bppPalette(a, p, icc_transform); });
      if (colour_source) return with_palette([&](uint32_t* p) { return TV_ConvertRgbTo8bppPalette(a, p, icc); });
      return false;
    case TVDIB_8bppCmyk:
    case TVDIB_8bppCmyka:
      if (bpp == 8 && !has_palette) return TV_Convert8bppMaskToGray(a);
      if ((bpp == 1 || bpp == 8) && has_palette)
        return with_palette([&](uint32_t* p) { return TV_ConvertPaletteToCmykPalette(a, p, icc); });
      if (colour_source && cmyk) return false;
      if (colour_source) return with_palette([&](uint32_t* p) { return TV_ConvertRgbToCmykPalette(a, p, icc); });
      return false;
    case TVDIB_8bppMask:
      if (bpp == 1) return has_palette ? TV_Convert1bppPaletteToGray(a, icc) : TV_Convert1bppMaskToGray(a);
      if (bpp == 8) return has_palette ? TV_Convert8bppPaletteToGray(a, icc) : TV_Convert8bppMaskToGray(a);
      if (colour_source) return TV_ConvertRgbToGray(a, icc);
      return false;
    case TVDIB_Rgb:
    case TVDIB_Rgba:
    case TVDIB_Rgb32:
    case TVDIB_Argb: {
      if (bpp == 1) {
        return has_palette ? TV_Convert1bppPaletteToRgb(dest_format, a, icc) : TV_Convert1bppMaskToRgb(dest_format, a);
      }
      if (bpp == 8) {
        return has_palette ? TV_Convert8bppPaletteToRgb(dest_format, a, icc) : TV_Convert8bppMaskToRgb(dest_format, a);
      }
      const bool dest24 = (dest_format & 0xFF) == 24;
      if (bpp == 24 && !cmyk) return dest24 ? TV_ConvertRgbToRgb(a, icc) : TV_ConvertRgbToRgb32(a, icc);
      if (bpp == 32 && !cmyk) return dest24 ? TV_ConvertRgb32ToRgb(a, icc) : TV_ConvertRgbToRgb32(a, icc);
      if (bpp == 32 && cmyk) return dest24 ? TV_ConvertCmykToRgb(a, icc) : TV_ConvertCmykToRgb32(a, icc);
      return false;
    }
    case TVDIB_Cmyk:
    case TVDIB_Cmyka:
      if (bpp == 1) return has_palette ? TV_Convert1bppPaletteToCmyk(a, icc) : TV_Convert1bppMaskToCmyk(a);
      if (bpp == 8) return has_palette ? TV_Convert8bppPaletteToCmyk(a, icc) : TV_Convert8bppMaskToCmyk(a);
      if (bpp == 24 && !cmyk) return TV_ConvertRgbToCmyk(a, icc);
      if (bpp == 32 && !cmyk) return TV_ConvertRgb32ToCmyk(a, icc);
      if (bpp == 32 && cmyk) return TV_ConvertCmykToCmyk(a, icc);
      return false;
    default:
      // 1-bpp destinations and codes that are no format.
      return false;
  }
}

uint32_t TV_ColorToArgb(uint32_t color, uint32_t alpha_flag, CCodec_IccTransform* icc_transform) {
  const bool cmyk = ((alpha_flag >> 8) & 0xFF) != 0;
  if (!icc_transform && !cmyk) return color;
  const IccPath icc(icc_transform);
  if (!icc.Active() && !cmyk) return color;
  const uint32_t flag_alpha = (alpha_flag >> 24) ? (alpha_flag & 0xFF) : ((alpha_flag >> 16) & 0xFF);
  uint8_t bgr[16] = {};
  uint32_t alpha;
  if (icc.Active()) {
    uint8_t pixel[16] = {};
    Store4(pixel, cmyk ? __builtin_bswap32(color) : color);
    icc.Translate(bgr, pixel, 1);
    alpha = cmyk ? flag_alpha : color >> 24;
  } else {
    CmykColorToBgr(color, bgr);
    alpha = flag_alpha;
  }
  return alpha << 24 | static_cast<uint32_t>(bgr[2]) << 16 | static_cast<uint32_t>(bgr[1]) << 8 | bgr[0];
}

CTV_DIBitmap* CTV_DIBSource::CloneConvert(TVDIB_Format dest_format, const TV_RECT* clip,
                                          CCodec_IccTransform* icc_transform) const {
  if (dest_format == GetFormat() && !icc_transform) return Clone(clip);
  if (clip) {
    CTV_DIBitmap* clone = Clone(clip);
    if (!clone) return nullptr;
    if (!clone->ConvertFormat(dest_format, icc_transform)) {
      delete clone;
      return nullptr;
    }
    return clone;
  }
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  if (!bitmap) return nullptr;
  if (!bitmap->Create(m_Width, m_Height, dest_format)) {
    delete bitmap;
    return nullptr;
  }
  // The alpha goes over first; the converters leave it alone.
  const CTV_DIBSource* alpha_source = nullptr;
  CTV_DIBitmap* cloned_alpha = nullptr;
  if (HasAlpha()) {
    if (GetFormat() == TVDIB_Argb) {
      cloned_alpha = CloneAlphaMask();
      alpha_source = cloned_alpha;
    } else {
      alpha_source = m_pAlphaMask;
    }
    if (!alpha_source) {
      delete bitmap;
      return nullptr;
    }
  }
  bool alpha_done = true;
  if (dest_format & (TVDIB_FLAG_ALPHA << 8)) {
    if (dest_format == TVDIB_Argb) {
      alpha_done = alpha_source ? bitmap->LoadChannel(TVDIB_ChannelAlpha, alpha_source, TVDIB_ChannelAlpha)
                                : bitmap->LoadChannel(TVDIB_ChannelAlpha, 255);
    } else {
      alpha_done = bitmap->CopyAlphaMask(alpha_source);
    }
  }
  delete cloned_alpha;
  uint32_t* palette = nullptr;
  if (!alpha_done || !TV_ConvertBuffer(dest_format, bitmap->GetBuffer(), bitmap->GetPitch(), m_Width, m_Height, this, 0,
                                       0, &palette, icc_transform)) {
    if (palette) TV_Free(palette, 0);
    delete bitmap;
    return nullptr;
  }
  // A new bitmap has no palette of its own; it takes the converted one as it is.
  if (palette) bitmap->m_pPalette = palette;
  return bitmap;
}

bool CTV_DIBitmap::ConvertFormat(TVDIB_Format dest_format, CCodec_IccTransform* icc_transform) {
  const TVDIB_Format format = GetFormat();
  if (dest_format == format && !icc_transform) return true;
  if (!m_pBuffer) return false;
  if (dest_format == TVDIB_8bppMask && format == TVDIB_8bppRgb && !m_pPalette) {
    m_FormatFlags = TVDIB_FLAG_MASK;
    return true;
  }
  if (dest_format == TVDIB_Argb && format == TVDIB_Rgb32 && !icc_transform) {
    m_FormatFlags = TVDIB_FLAG_ALPHA;
    for (int32_t row = 0; row < m_Height; ++row) {
      uint8_t* p = GetScanline(row) + 3;
      for (int32_t x = 0; x < m_Width; ++x, p += 4) *p = 0xFF;
    }
    return true;
  }
  // The new rows obey the size limits of Create.
  const int32_t dest_bpp = dest_format & 0xFF;
  if (dest_bpp == 0 || 0x7FFFFFE0 / m_Width < dest_bpp) return false;
  const int32_t pitch = (dest_bpp * m_Width + 31) / 32 * 4;
  if (0x7FFFFFFF / pitch < m_Height) return false;
  const uint32_t size = static_cast<uint32_t>(pitch) * static_cast<uint32_t>(m_Height) + 4;
  uint8_t* block = static_cast<uint8_t*>(TV_Alloc(size, 1, TV_ALLOC_MAYFAIL));
  if (!block) return false;
  std::memset(block, dest_format == TVDIB_Argb ? 0xFF : 0, size);

  CTV_DIBitmap* new_mask = nullptr;
  if (dest_format == TVDIB_Argb) {
    // The alpha comes from the mask, or from the pixels themselves when they are ARGB already.
    const CTV_DIBitmap* mask = m_pAlphaMask;
    for (int32_t row = 0; row < m_Height; ++row) {
      uint8_t* d = block + static_cast<size_t>(pitch) * row + 3;
      if (format == TVDIB_Argb) {
        const uint8_t* s = GetScanline(row) + 3;
        for (int32_t x = 0; x < m_Width; ++x, s += 4, d += 4) *d = *s;
      } else if (mask) {
        const uint8_t* s = mask->GetScanline(row);
        for (int32_t x = 0; x < m_Width; ++x, d += 4) *d = s[x];
      }
    }
  } else if (dest_format & (TVDIB_FLAG_ALPHA << 8)) {
    if (format == TVDIB_Argb) {
      new_mask = CloneAlphaMask();
    } else if (m_pAlphaMask) {
      new_mask = m_pAlphaMask;
    } else {
      new_mask = new CTV_DIBitmap;
      if (new_mask && new_mask->Create(m_Width, m_Height, TVDIB_8bppMask)) {
        std::memset(new_mask->GetBuffer(), 0xFF, static_cast<size_t>(new_mask->GetPitch()) * m_Height);
      } else {
        delete new_mask;
        new_mask = nullptr;
      }
    }
    if (!new_mask) {
      TV_Free(block, 0);
      return false;
    }
  }

  uint32_t* palette = nullptr;
  if (!TV_ConvertBuffer(dest_format, block, pitch, m_Width, m_Height, this, 0, 0, &palette, icc_transform)) {
    if (palette) TV_Free(palette, 0);
    if (new_mask != m_pAlphaMask) delete new_mask;
    TV_Free(block, 0);
    return false;
  }
  if (m_pAlphaMask != new_mask) delete m_pAlphaMask;
  m_pAlphaMask = new_mask;
  if (m_pPalette) TV_Free(m_pPalette, 0);
  m_pPalette = palette;
  if (!m_bExtBuf) TV_Free(m_pBuffer, 0);
  m_pBuffer = block;
  m_bExtBuf = 0;
  m_bpp = dest_bpp;
  m_FormatFlags = (dest_format >> 8) & 0xFF;
  m_Pitch = pitch;
  return true;
}
