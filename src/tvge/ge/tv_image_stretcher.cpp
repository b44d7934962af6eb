/*
 * Resamples a bitmap source to a destination size and feeds the result, row by row, to a scanline
 * composer, clipped to a rectangle of the destination. Start picks the output format, describes
 * the clip to the composer, then takes one of two paths chosen by the quick flag. The quick path
 * picks the nearest source pixel and keeps its progress in m_LineIndex, so Continue can resume
 * after a pause. The other path hands everything to a stretch engine. StretchTo drives a whole job
 * into a bitmap storer and checks IsComplete before taking the result.
 */
#include "tvge/ge/tv_image_stretcher.h"

#include <cstring>

#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_stretch_engine.h"
#include "tvge/ge/tv_stretch_kernels.h"

namespace {

// Sources of at least this many pixels return from Start, so that the caller can pause between calls.
const int64_t kStretchInOneGo = 1000000;

// The product is taken in 64 bits: a 50000 by 50000 source has 2.5e9 pixels, which does not fit in
// 32 bits.
int64_t SourceArea(const CTV_DIBSource* src) { return static_cast<int64_t>(src->GetWidth()) * src->GetHeight(); }

// A 256-entry palette ramping from entry 0 to entry 1, byte by byte.
void BuildRamp(const CTV_DIBSource* src, uint32_t* ramp) {
  // Each byte is interpolated on its own, and the division truncates toward zero. For example,
  // with b0 = 200, b1 = 100 and i = 128: 200 + (-12800 / 255 = -50) = 150. Entry 0 is e0 and entry
  // 255 is e1.
  const uint32_t e0 = src->GetPaletteEntry(0);
  const uint32_t e1 = src->GetPaletteEntry(1);
  for (int32_t i = 0; i < 256; ++i) {
    uint32_t value = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
      const int32_t b0 = static_cast<int32_t>((e0 >> shift) & 0xFF);
      const int32_t b1 = static_cast<int32_t>((e1 >> shift) & 0xFF);
      value |= static_cast<uint32_t>(b0 + (b1 - b0) * i / 255) << shift;
    }
    ramp[i] = value;
  }
}

}  // namespace

CTV_ImageStretcher::CTV_ImageStretcher()
    : m_pDest(nullptr),
      m_pSource(nullptr),
      m_pStretchEngine(nullptr),
      m_Flags(0),
      m_bFlipX(false),
      m_bFlipY(false),
      m_DestWidth(0),
      m_DestHeight(0),
      m_ClipRect{0, 0, 0, 0},
      m_LineIndex(0),
      m_DestBPP(0),
      m_pScanline(nullptr),
      m_pMaskScanline(nullptr),
      m_DestFormat(0),
      m_LastLine(-1),
      m_pLastRow(nullptr),
      m_QuickKernel(nullptr),
      m_QuickTaps{},
      m_pQuickColumns(nullptr),
      m_bQuickResample(false) {}

CTV_ImageStretcher::~CTV_ImageStretcher() {
  if (m_pScanline) TV_Free(m_pScanline, 0);
  if (m_pMaskScanline) TV_Free(m_pMaskScanline, 0);
  if (m_pQuickColumns) TV_Free(m_pQuickColumns, 0);
  delete m_pStretchEngine;
}

// A 1-bpp source becomes 8-bpp whether or not it has a palette. Only the 8-bpp formats listed, and
// only when they have a palette, widen to full colour; every other format is kept.
TVDIB_Format CTV_ImageStretcher::GetStretchedFormat(const CTV_DIBSource* src) {
  const TVDIB_Format format = src->GetFormat();
  switch (format) {
    case TVDIB_1bppMask:
      return TVDIB_8bppMask;
    case TVDIB_1bppCmyk:
      return TVDIB_8bppCmyk;
    case TVDIB_1bppRgb:
      return TVDIB_8bppRgb;
    default:
      break;
  }
  if (src->GetPalette()) {
    switch (format) {
      case TVDIB_8bppRgb:
        return TVDIB_Rgb;
      case TVDIB_8bppRgba:
        return TVDIB_Rgba;
      case TVDIB_8bppCmyk:
        return TVDIB_Cmyk;
      case TVDIB_8bppCmyka:
        return TVDIB_Cmyka;
      default:
        break;
    }
  }
  return format;
}

bool CTV_ImageStretcher::Start(ITV_ScanlineComposer* dest_bitmap, const CTV_DIBSource* source, int32_t dest_width,
                               int32_t dest_height, const TV_RECT& rect, uint32_t flags) {
  if (!dest_bitmap || !source) return false;
  m_pDest = dest_bitmap;
  m_pSource = source;
  m_DestWidth = dest_width;
  m_DestHeight = dest_height;
  m_ClipRect = rect;
  m_Flags = flags;
  m_DestFormat = GetStretchedFormat(source);
  // The low byte of the format value is taken as its bits per pixel.
  m_DestBPP = m_DestFormat & 0xFF;
  const int64_t clip_width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t clip_height = static_cast<int64_t>(rect.bottom) - rect.top;
  if (clip_width > INT32_MAX || clip_height > INT32_MAX) return false;
  const uint32_t* palette = nullptr;
  uint32_t ramp[256];
  const TVDIB_Format src_format = source->GetFormat();
  // The 8-bpp rows of a two-colour RGB or CMYK source index a 256-entry ramp between its two
  // palette colours, and the composer is given that ramp as the palette.
  if ((src_format == TVDIB_1bppRgb || src_format == TVDIB_1bppCmyk) && source->GetPalette()) {
    BuildRamp(source, ramp);
    palette = ramp;
  }
  if (!m_pDest->SetInfo(static_cast<int32_t>(clip_width), static_cast<int32_t>(clip_height), m_DestFormat, palette))
    return false;
  // The same flag chooses the path again in Continue and IsComplete, so m_Flags must not change
  // during a job.
  if (m_Flags & TVDIB_STRETCH_QUICK) return StartQuickStretch();
  return StartStretch();
}

bool CTV_ImageStretcher::StartQuickStretch() {
  // A mirrored side of the most negative size has no positive form.
  if (m_DestWidth == INT32_MIN || m_DestHeight == INT32_MIN) return false;
  if (m_DestWidth < 0) {
    m_bFlipX = true;
    m_DestWidth = -m_DestWidth;
  }
  if (m_DestHeight < 0) {
    m_bFlipY = true;
    m_DestHeight = -m_DestHeight;
  }
  m_LineIndex = 0;
  m_LastLine = -1;
  m_pLastRow = nullptr;
  const int32_t clip_width = m_ClipRect.right - m_ClipRect.left;
  // The check keeps m_DestBPP * clip_width within int32. The row is then rounded up to whole
  // 4-byte units: 24 bpp over 5 pixels gives 120 bits, which is 15 bytes, rounded to 16.
  if (clip_width <= 0 || m_DestBPP > 0x7FFFFFFF / clip_width) return false;
  const uint32_t size = (static_cast<uint32_t>(m_DestBPP * clip_width) / 8 + 3) / 4 * 4;
  m_pScanline = static_cast<uint8_t*>(TV_Alloc(size, 1, 0));
  if (!m_pScanline) return false;
  // The bytes past a row's pixels go to the composer too: they are zero, as in a new bitmap.
  std::memset(m_pScanline, 0, size);
  if (m_pSource->GetAlphaMask()) {
    // The mask row has one byte per pixel and is rounded up to 4 bytes in the same way.
    const uint32_t mask_size = (static_cast<uint32_t>(clip_width) + 3) / 4 * 4;
    m_pMaskScanline = static_cast<uint8_t*>(TV_Alloc(mask_size, 1, 0));
    if (!m_pMaskScanline) return false;
    std::memset(m_pMaskScanline, 0, mask_size);
  }
  if (!PlanQuickColumns(clip_width)) return false;
  // A small source composes every row here and returns false, as a failure would. Callers tell the
  // two apart with IsComplete.
  if (SourceArea(m_pSource) >= kStretchInOneGo) return true;
  ContinueQuickStretch(nullptr);
  return false;
}

bool CTV_ImageStretcher::PlanQuickColumns(int32_t clip_width) {
  // Returning true without a kernel leaves m_QuickKernel null, so each row goes through the
  // source's DownSampleScanline.
  if (TV_StretchGeneralForTesting() || !m_pSource->GetBuffer() || m_pSource->GetWidth() <= 0) return true;
  const TV_StretchKernels& kernels = TV_GetStretchKernels();
  const int32_t bpp = m_pSource->GetBPP();
  TV_StretchHorzFn kernel = nullptr;
  if (bpp == 32) {
    kernel = kernels.horz_bytes4_nearest;
  } else if (bpp == 24) {
    kernel = kernels.horz_rgb24;
  } else if (bpp == 8 && !m_pSource->GetPalette()) {
    kernel = kernels.horz_gray;
  }
  if (!kernel) return true;
  // Source columns, weights 65536 and 0.
  const size_t group_storage = TV_StretchGroupStorage(clip_width, kernels.lanes);
  // One block holds the columns, the ones and the zeros, clip_width entries each, followed by the
  // group storage that TV_PlanStretchGroups fills.
  m_pQuickColumns = static_cast<int32_t*>(
      TV_Alloc(static_cast<uint32_t>(3 * static_cast<size_t>(clip_width) + group_storage), sizeof(int32_t),
               TV_ALLOC_MAYFAIL));
  if (!m_pQuickColumns) return false;
  int32_t* columns = m_pQuickColumns;
  int32_t* ones = columns + clip_width;
  int32_t* zeros = ones + clip_width;
  // The columns of the source's own sampling: (clip left + i) x width / destination width, the position taken
  // as an unsigned 32-bit number, within the row, mirrored with flip x.
  const uint64_t width = static_cast<uint64_t>(m_pSource->GetWidth());
  const uint64_t dest_width = static_cast<uint64_t>(m_DestWidth);
  bool rising = true, falling = true;
  for (int32_t i = 0; i < clip_width; ++i) {
    const uint32_t position = static_cast<uint32_t>(static_cast<int64_t>(m_ClipRect.left) + i);
    // For example, with a source width of 100, a destination width of 50, a clip left of 0 and i =
    // 3: 3 * 100 / 50 = 6, or 100 - 6 - 1 = 93 when mirrored.
    uint64_t sx = static_cast<uint64_t>(position) * width / dest_width;
    if (sx >= width) sx = width - 1;
    if (m_bFlipX) sx = width - sx - 1;
    columns[i] = static_cast<int32_t>(sx);
    ones[i] = 65536;
    zeros[i] = 0;
    if (i > 0) {
      if (columns[i] < columns[i - 1]) rising = false;
      if (columns[i] > columns[i - 1]) falling = false;
    }
  }
  // The zero weights also serve as the two all-zero uint32 arrays that TV_TwoTapColumns takes.
  const uint32_t* qr = reinterpret_cast<const uint32_t*>(zeros);
  // The last argument is true when the columns never decrease or never increase across the clip.
  m_QuickTaps = TV_TwoTapColumns(columns, columns, ones, zeros, qr, qr, rising || falling);
  TV_PlanStretchGroups(&m_QuickTaps, clip_width, m_pSource->GetWidth(), kernels.lanes, zeros + clip_width);
  m_QuickKernel = kernel;
  // The vector kernel of 32-bit pixels samples a source line that the caches hold faster than its row is copied.
  m_bQuickResample = kernel == kernels.horz_bytes4_nearest && kernels.lanes > 1;
  return true;
}

bool CTV_ImageStretcher::ContinueQuickStretch(ITV_Pause* pause) {
  if (!m_pScanline) return false;
  const int32_t clip_width = m_ClipRect.right - m_ClipRect.left;
  const int32_t clip_height = m_ClipRect.bottom - m_ClipRect.top;
  const int64_t src_height = m_pSource->GetHeight();
  const CTV_DIBitmap* mask = m_pSource->GetAlphaMask();
  // This is the same rounding as the buffer size in StartQuickStretch, so copying one row to
  // another stays within both buffers.
  const size_t row_bytes = (static_cast<size_t>(m_DestBPP) * static_cast<uint32_t>(clip_width) / 8 + 3) / 4 * 4;
  // Tests compare the shortcuts below with the plain sampling of every row.
  const bool general = TV_StretchGeneralForTesting();
  for (; m_LineIndex < clip_height; ++m_LineIndex) {
    const int32_t dest_y = m_bFlipY ? clip_height - m_LineIndex - 1 : m_LineIndex;
    // Products in 64 bits: a tall destination of a tall source must not wrap.
    int64_t src_y;
    if (m_bFlipY) {
      src_y = (static_cast<int64_t>(m_DestHeight) - m_ClipRect.top - dest_y - 1) * src_height / m_DestHeight;
    } else {
      src_y = (static_cast<int64_t>(m_ClipRect.top) + dest_y) * src_height / m_DestHeight;
    }
    // The clamp keeps a clip that reaches past the destination on the first or last source line.
    if (src_y < 0) src_y = 0;
    if (src_y >= src_height) src_y = src_height - 1;
    const int32_t line = static_cast<int32_t>(src_y);
    // A pause returns before m_LineIndex advances, so the next call redoes this row.
    if (m_pSource->SkipToScanline(line, pause)) return true;
    // The row is sampled straight into the composer's own row where it offers one.
    uint8_t* row = general ? nullptr : m_pDest->GetScanlineBuffer(dest_y);
    if (!row) row = m_pScanline;
    const bool repeat = !general && line == m_LastLine && m_pLastRow;
    if (repeat && !m_bQuickResample) {
      // The same source line samples to the same row (the mask row buffer still holds its mask row).
      if (row != m_pLastRow) std::memcpy(row, m_pLastRow, row_bytes);
    } else if (m_QuickKernel && !general) {
      m_QuickKernel(row, m_pSource->GetScanline(line), m_pSource->GetWidth(), m_QuickTaps, 0, clip_width);
      // A repeated line skips the mask, because the mask row buffer still holds that line's mask
      // row.
      if (m_pMaskScanline && mask && !repeat)
        mask->DownSampleScanline(line, m_pMaskScanline, 1, m_DestWidth, m_bFlipX, m_ClipRect.left, clip_width);
    } else {
      m_pSource->DownSampleScanline(line, row, m_DestBPP, m_DestWidth, m_bFlipX, m_ClipRect.left, clip_width);
      if (m_pMaskScanline && mask)
        mask->DownSampleScanline(line, m_pMaskScanline, 1, m_DestWidth, m_bFlipX, m_ClipRect.left, clip_width);
    }
    // The mask row is null when the source has no alpha mask.
    m_pDest->ComposeScanline(dest_y, row, m_pMaskScanline);
    // The line is recorded only after composing, so the next row can compare its own line with it.
    m_LastLine = line;
    m_pLastRow = row;
  }
  return false;
}

bool CTV_ImageStretcher::StartStretch() {
  m_pStretchEngine =
      new CTV_StretchEngine(m_pDest, m_DestFormat, m_DestWidth, m_DestHeight, m_ClipRect, m_pSource, m_Flags);
  if (!m_pStretchEngine) return false;
  // A failed set-up leaves the engine in its idle state, which composes nothing.
  m_pStretchEngine->StartStretchHorz();
  // This follows the quick path: a large source returns true for Continue to go on with, and a
  // small one runs to the end here.
  if (SourceArea(m_pSource) >= kStretchInOneGo) return true;
  m_pStretchEngine->Continue(nullptr);
  return false;
}

bool CTV_ImageStretcher::Continue(ITV_Pause* pause) {
  if (m_Flags & TVDIB_STRETCH_QUICK) return ContinueQuickStretch(pause);
  // On the engine path without an engine, there is nothing to do.
  return m_pStretchEngine ? m_pStretchEngine->Continue(pause) : false;
}

bool CTV_ImageStretcher::IsComplete() const {
  // A null row buffer means the quick set-up stopped before composing anything.
  if (m_Flags & TVDIB_STRETCH_QUICK) return m_pScanline && m_LineIndex >= m_ClipRect.bottom - m_ClipRect.top;
  return m_pStretchEngine && m_pStretchEngine->IsComplete();
}

CTV_DIBitmap* CTV_DIBSource::StretchTo(int32_t dest_width, int32_t dest_height, uint32_t flags,
                                       const TV_RECT* clip) const {
  if (dest_width == INT32_MIN || dest_height == INT32_MIN) return nullptr;
  // The destination rectangle always has positive sides, and the sign of each size only selects
  // mirroring.
  TV_RECT rect = {0, 0, dest_width < 0 ? -dest_width : dest_width, dest_height < 0 ? -dest_height : dest_height};
  if (clip) rect.Intersect(*clip);
  if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
  // Equal sizes, which cannot be negative ones since they match the source's own, need no
  // resampling: the clip is copied.
  if (dest_width == m_Width && dest_height == m_Height) return Clone(&rect);
  CTV_BitmapStorer storer;
  CTV_ImageStretcher stretcher;
  // Continue with no pause object runs the remaining rows in one call.
  if (stretcher.Start(&storer, this, dest_width, dest_height, rect, flags)) stretcher.Continue(nullptr);
  // A stretch that could not be set up or did not produce every row has no result.
  if (!stretcher.IsComplete()) return nullptr;
  return storer.Detach();
}
