#include "tvge/ge/tv_palette_builder.h"

#include <cstring>

#include "tvge/ge/tv_dib.h"

namespace {

const int32_t kBins = 4096;

// The 12-bit colour of the pixel bytes blue, green, red.
inline uint32_t ColorIndex(const uint8_t* pixel) {
  return ((static_cast<uint32_t>(pixel[2]) & 0xF0) << 4) + (pixel[0] >> 4) + (pixel[1] & 0xF0);
}

// Sorts the (count, colour) pairs of [left, right] ascending by count: the range's first element is the pivot,
// and the partition keeps a hole where it stood, moving smaller elements down from the high end and larger ones
// up from the low end. The smaller part is sorted by recursion and the larger one in the loop, which bounds the
// depth; the parts are disjoint, so the order in which they are sorted does not change the result.
void TV_SortColorCounts(uint32_t* counts, uint32_t* colors, int32_t left, int32_t right) {
  while (left < right) {
    int32_t i = left;
    int32_t j = right;
    const uint32_t pivot_count = counts[left];
    const uint32_t pivot_color = colors[left];
    while (i < j) {
      while (i < j && counts[j] >= pivot_count) --j;
      if (i < j) {
        counts[i] = counts[j];
        colors[i] = colors[j];
        ++i;
      }
      while (i < j && counts[i] <= pivot_count) ++i;
      if (i < j) {
        counts[j] = counts[i];
        colors[j] = colors[i];
        --j;
      }
    }
    counts[i] = pivot_count;
    colors[i] = pivot_color;
    if (i - left < right - i) {
      TV_SortColorCounts(counts, colors, left, i - 1);
      left = i + 1;
    } else {
      TV_SortColorCounts(counts, colors, i + 1, right);
      right = i - 1;
    }
  }
}

// Fills the palette from the most frequent colours; afterwards the count list holds, at each sorted position,
// the palette slot of that position's colour.
void TV_ChoosePalette(uint32_t* palette, uint32_t* colors, uint32_t* counts, int32_t color_count) {
  for (int32_t i = 0; i < 256; ++i) {
    int32_t p = color_count - 1 - i;
    if (p < 0) p += 256;
    uint8_t r, g, b;
    TV_Split12BitColor(colors[p], &r, &g, &b);
    palette[i] = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    counts[p] = static_cast<uint32_t>(i);
  }
  // The rarer colours take the nearest palette entry; the first of equally near entries wins.
  for (int32_t p = 0; p < color_count - 256; ++p) {
    uint8_t r, g, b;
    TV_Split12BitColor(colors[p], &r, &g, &b);
    int32_t best = 1000000;
    uint32_t best_slot = 0;
    for (uint32_t slot = 0; slot < 256; ++slot) {
      const int32_t dr = static_cast<int32_t>((palette[slot] >> 16) & 0xFF) - r;
      const int32_t dg = static_cast<int32_t>((palette[slot] >> 8) & 0xFF) - g;
      const int32_t db = static_cast<int32_t>(palette[slot] & 0xFF) - b;
      const int32_t distance = dr * dr + dg * dg + db * db;
      if (distance < best) {
        best = distance;
        best_slot = slot;
      }
    }
    counts[p] = best_slot;
  }
}

}  // namespace

void TV_Split12BitColor(uint32_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = static_cast<uint8_t>((index >> 4) & 0xF0);
  *green = static_cast<uint8_t>(index & 0xF0);
  *blue = static_cast<uint8_t>((index << 4) & 0xF0);
}

CTV_PaletteBuilder::CTV_PaletteBuilder()
    : m_pPalette(nullptr), m_pColors(nullptr), m_pCounts(nullptr), m_nColors(0), m_pSlotOfColor(nullptr) {}

CTV_PaletteBuilder::~CTV_PaletteBuilder() { Free(); }

void CTV_PaletteBuilder::Free() {
  if (m_pPalette) TV_Free(m_pPalette, 0);
  if (m_pColors) TV_Free(m_pColors, 0);
  if (m_pCounts) TV_Free(m_pCounts, 0);
  if (m_pSlotOfColor) TV_Free(m_pSlotOfColor, 0);
  m_pPalette = m_pColors = m_pCounts = nullptr;
  m_pSlotOfColor = nullptr;
  m_nColors = 0;
}

bool CTV_PaletteBuilder::Build(const CTV_DIBSource* src) {
  Free();
  if (!src || (src->GetBPP() != 24 && src->GetBPP() != 32)) return false;
  m_pPalette = static_cast<uint32_t*>(TV_Alloc(256, sizeof(uint32_t), 0));
  m_pColors = static_cast<uint32_t*>(TV_Alloc(kBins, sizeof(uint32_t), 0));
  m_pCounts = static_cast<uint32_t*>(TV_Alloc(kBins, sizeof(uint32_t), 0));
  m_pSlotOfColor = static_cast<int32_t*>(TV_Alloc(kBins, sizeof(int32_t), 0));
  if (!m_pPalette || !m_pColors || !m_pCounts || !m_pSlotOfColor) {
    Free();
    return false;
  }
  std::memset(m_pPalette, 0, 256 * sizeof(uint32_t));
  std::memset(m_pColors, 0, kBins * sizeof(uint32_t));
  std::memset(m_pCounts, 0, kBins * sizeof(uint32_t));

  const int32_t bytes_pp = src->GetBPP() / 8;
  const int32_t width = src->GetWidth();
  for (int32_t row = 0; row < src->GetHeight(); ++row) {
    const uint8_t* p = src->GetScanline(row);
    if (!p) continue;
    for (int32_t x = 0; x < width; ++x, p += bytes_pp) ++m_pCounts[ColorIndex(p)];
  }

  // The colours that occur, ascending by colour, then sorted by count.
  int32_t n = 0;
  for (int32_t bin = 0; bin < kBins; ++bin) {
    if (m_pCounts[bin] == 0) continue;
    m_pCounts[n] = m_pCounts[bin];
    m_pColors[n] = static_cast<uint32_t>(bin);
    ++n;
  }
  m_nColors = n;
  TV_SortColorCounts(m_pCounts, m_pColors, 0, n - 1);
  TV_ChoosePalette(m_pPalette, m_pColors, m_pCounts, n);

  for (int32_t bin = 0; bin < kBins; ++bin) m_pSlotOfColor[bin] = -1;
  for (int32_t p = 0; p < n; ++p) m_pSlotOfColor[m_pColors[p]] = static_cast<int32_t>(m_pCounts[p]);
  return true;
}

int32_t CTV_PaletteBuilder::GetSlot(uint32_t color_index) const {
  if (!m_pSlotOfColor || color_index >= static_cast<uint32_t>(kBins)) return -1;
  return m_pSlotOfColor[color_index];
}

bool TV_ConvertTo8bppPaletteNoIcc(uint8_t* dest_buf, int32_t dest_pitch, int32_t width, int32_t height,
                                  const CTV_DIBSource* src, int32_t src_left, int32_t src_top, uint32_t* dest_palette) {
  CTV_PaletteBuilder builder;
  if (!builder.Build(src)) return false;
  const int32_t bytes_pp = src->GetBPP() / 8;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = src->GetScanline(src_top + row);
    if (!s) return false;
    s += static_cast<size_t>(src_left) * bytes_pp;
    uint8_t* d = dest_buf + static_cast<intptr_t>(row) * dest_pitch;
    for (int32_t x = 0; x < width; ++x, s += bytes_pp) {
      // A colour the count did not see leaves its index as it was.
      const int32_t slot = builder.GetSlot(ColorIndex(s));
      if (slot >= 0) d[x] = static_cast<uint8_t>(slot);
    }
  }
  std::memcpy(dest_palette, builder.GetPalette(), 256 * sizeof(uint32_t));
  return true;
}
