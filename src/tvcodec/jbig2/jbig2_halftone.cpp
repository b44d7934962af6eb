#include "tvcodec/jbig2/jbig2_halftone.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_generic.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvge/ge/tv_dib.h"

CJBig2_PatternDict::~CJBig2_PatternDict() {
  CJBig2_Module* module = GetModule();
  if (HDPATS) {
    for (uint32_t i = 0; i < NUMPATS; ++i) HDPATS[i]->~CJBig2_Image();
    module->Free(HDPATS);
  }
  CJBig2_Object::FreeSlots(module, m_pPatternSlots);
  module->Free(m_pPatternPixels);
}

// The patterns cut out of the collective bitmap, side by side in it: GRAYMAX + 1 bitmaps of HDPW x HDPH whose
// objects and pixels are made in one block each.
CJBig2_PatternDict* CJBig2_PatternDictProc::Cut(CJBig2_Image* pCollective) {
  CJBig2_Module* module = GetModule();
  if (!pCollective || !pCollective->m_pData) {
    delete pCollective;
    return nullptr;
  }
  const uint32_t count = GRAYMAX + 1;
  const uint32_t stride = ((HDPW + 31) >> 5) << 2;
  CJBig2_PatternDict* dict = new (module) CJBig2_PatternDict;
  if (dict) {
    dict->HDPATS = static_cast<CJBig2_Image**>(module->Malloc2(sizeof(CJBig2_Image*), count));
    dict->m_pPatternSlots = CJBig2_Object::AllocSlots(module, sizeof(CJBig2_Image), count);
    dict->m_pPatternPixels = static_cast<uint8_t*>(module->Malloc3(stride, HDPH, count));
  }
  if (!dict || !dict->HDPATS || !dict->m_pPatternSlots || !dict->m_pPatternPixels) {
    delete dict;
    delete pCollective;
    return nullptr;
  }
  uint8_t* pixels = dict->m_pPatternPixels;
  const uint64_t patternBytes = static_cast<uint64_t>(stride) * HDPH;
  for (uint32_t i = 0; i < count; ++i) {
    void* slot = CJBig2_Object::SlotAt(dict->m_pPatternSlots, sizeof(CJBig2_Image), i);
    dict->HDPATS[i] = ::new (slot) CJBig2_Image(static_cast<int32_t>(HDPW), static_cast<int32_t>(HDPH),
                                                static_cast<int32_t>(stride), pixels + i * patternBytes);
    dict->NUMPATS = i + 1;
  }
  // Row by row of the collective bitmap, each pattern's row taken from its place; the bits after a pattern's
  // last pixel are 0.
  const uint32_t usedBytes = (HDPW + 7) >> 3;
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << ((8 - (HDPW & 7)) & 7));
  const uint64_t mask = HDPW <= 64 ? JBig2_BitRange(0, HDPW) : 0;
  for (uint32_t r = 0; r < HDPH; ++r) {
    const uint8_t* crow = pCollective->m_pData + static_cast<int64_t>(r) * pCollective->m_nStride;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* row = pixels + i * patternBytes + static_cast<uint64_t>(r) * stride;
      if (HDPW <= 64) {
        // Rows of one or two words: the pattern's bits gathered with one load.
        const uint64_t v = JBig2_LoadBits64(crow, pCollective->m_nStride, static_cast<int64_t>(HDPW) * i) & mask;
        if (stride == 8) {
          const uint64_t be = __builtin_bswap64(v);
          memcpy(row, &be, 8);
        } else {
          const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(v >> 32));
          memcpy(row, &be, 4);
        }
        continue;
      }
      pCollective->ExtractRowBits(r, static_cast<int64_t>(HDPW) * i, row, usedBytes);
      row[usedBytes - 1] &= lastMask;
      memset(row + usedBytes, 0, stride - usedBytes);
    }
  }
  delete pCollective;
  return dict;
}

bool CJBig2_PatternDictProc::SpendWork() {
  // The collective bitmap decoded, then each pattern's rows copied out of it.
  const uint64_t width = static_cast<uint64_t>(GRAYMAX + 1) * HDPW;
  const uint64_t decode = HDMMR ? JBig2_RowWords(width) * HDPH : width * HDPH;
  if (JBig2_Spend(m_pWork, decode + JBig2_RowWords(HDPW) * HDPH * (GRAYMAX + 1))) return true;
  GetModule()->ReportError(
      "pattern dictionary decoding procedure: decoding %u patterns of %u x %u takes too much work.", GRAYMAX + 1, HDPW,
      HDPH);
  return false;
}

CJBig2_PatternDict* CJBig2_PatternDictProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder,
                                                        JBig2ArithCtx* gbContext) {
  if (!SpendWork()) return nullptr;
  CJBig2_GenericRegionProc* grd = new (GetModule()) CJBig2_GenericRegionProc;
  if (!grd) return nullptr;
  const uint64_t width = static_cast<uint64_t>(GRAYMAX + 1) * HDPW;
  grd->GBW = width > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(width);
  grd->GBH = HDPH;
  grd->GBTEMPLATE = HDTEMPLATE;
  // The first AT pixel sits one pattern to the left; the offsets are plain integers, so wide patterns work.
  const int32_t at[8] = {-static_cast<int32_t>(HDPW), 0, -3, -1, 2, -2, -2, -2};
  for (int i = 0; i < 8; ++i) grd->GBAT[i] = at[i];
  CJBig2_Image* collective = nullptr;
  grd->StartDecodeArith(&collective, pArithDecoder, gbContext, nullptr);
  delete grd;
  return Cut(collective);
}

CJBig2_PatternDict* CJBig2_PatternDictProc::DecodeMMR(CJBig2_BitStream* pStream) {
  if (!SpendWork()) return nullptr;
  CJBig2_GenericRegionProc* grd = new (GetModule()) CJBig2_GenericRegionProc;
  if (!grd) return nullptr;
  const uint64_t width = static_cast<uint64_t>(GRAYMAX + 1) * HDPW;
  grd->MMR = true;
  grd->GBW = width > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(width);
  grd->GBH = HDPH;
  CJBig2_Image* collective = nullptr;
  grd->StartDecodeMMR(&collective, pStream);
  delete grd;
  return Cut(collective);
}

CJBig2_GrayScaleValues::~CJBig2_GrayScaleValues() {
  if (!m_pPlanes) return;
  for (uint8_t j = 0; j < m_nPlanes; ++j) delete m_pPlanes[j];
  GetModule()->Free(m_pPlanes);
}

uint32_t CJBig2_GrayScaleValues::Get(uint32_t x, uint32_t y) const {
  uint32_t v = 0;
  for (uint8_t j = 0; j < m_nPlanes; ++j) {
    const CJBig2_Image* plane = m_pPlanes[j];
    v |= static_cast<uint32_t>(
             (plane->m_pData[static_cast<int64_t>(y) * plane->m_nStride + (x >> 3)] >> (7 - (x & 7))) & 1)
         << j;
  }
  return v;
}

int64_t CJBig2_GrayScaleValues::UniformRun(uint32_t x, uint32_t y) const {
  uint32_t v = 0;
  for (uint8_t j = 0; j < m_nPlanes; ++j) {
    const CJBig2_Image* plane = m_pPlanes[j];
    const uint64_t bits =
        JBig2_LoadBits64(plane->m_pData + static_cast<int64_t>(y) * plane->m_nStride, plane->m_nStride, x);
    if (bits == ~uint64_t{0})
      v |= 1u << j;
    else if (bits)
      return -1;
  }
  return v;
}

CJBig2_GrayScaleValues* CJBig2_GrayScaleImageProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder,
                                                               JBig2ArithCtx* gbContext) {
  return Decode(pArithDecoder, gbContext, nullptr);
}

CJBig2_GrayScaleValues* CJBig2_GrayScaleImageProc::DecodeMMR(CJBig2_BitStream* pStream) {
  return Decode(nullptr, nullptr, pStream);
}

namespace {

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

CJBig2_GrayScaleValues* CJBig2_GrayScaleImageProc::Decode(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                                                          CJBig2_BitStream* pStream) {
  CJBig2_Module* module = GetModule();
  if (GSBPP == 0 || GSBPP > 32) return nullptr;
  CJBig2_GrayScaleValues* values = new (module) CJBig2_GrayScaleValues;
  if (!values) return nullptr;
  values->m_pPlanes = static_cast<CJBig2_Image**>(module->Malloc2(sizeof(CJBig2_Image*), GSBPP));
  CJBig2_GenericRegionProc* grd = new (module) CJBig2_GenericRegionProc;
  bool ok = values->m_pPlanes && grd;
  if (values->m_pPlanes) {
    memset(values->m_pPlanes, 0, GSBPP * sizeof(CJBig2_Image*));
    values->m_nPlanes = GSBPP;
  }
  if (ok) {
    grd->m_pWork = m_pWork;
    grd->MMR = GSMMR;
    grd->GBW = GSW;
    grd->GBH = GSH;
    grd->GBTEMPLATE = GSTEMPLATE;
    grd->USESKIP = GSUSESKIP;
    grd->SKIP = GSKIP;
    const int32_t at[8] = {GSTEMPLATE <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
    for (int i = 0; i < 8; ++i) grd->GBAT[i] = at[i];
  }
  // Planes from the most significant down; each below the top one is Gray-decoded against the one above, which
  // leaves plane j holding bit j of the values.
  CJBig2_Image** planes = values->m_pPlanes;
  for (int j = GSBPP - 1; ok && j >= 0; --j) {
    if (m_bSkipPlanes) {
      // The bitmap either decoding makes, without its pixels.
      if (GSW >= 1 && GSH >= 1 && GSW <= JBIG2_MAX_IMAGE_WIDTH && GSH <= 0x7FFFFFFF)
        planes[j] = new (module) CJBig2_Image(static_cast<int32_t>(GSW), static_cast<int32_t>(GSH));
      ok = planes[j] && planes[j]->m_pData;
      continue;
    }
    if (GSMMR) {
      grd->StartDecodeMMR(&planes[j], pStream);
      // Each plane's data end with an end-of-block code of three bytes.
      pStream->AlignByte();
      pStream->AddOffset(3);
    } else {
      grd->StartDecodeArith(&planes[j], pArithDecoder, gbContext, nullptr);
    }
    ok = planes[j] && planes[j]->m_pData;
    if (ok && j < GSBPP - 1) planes[j]->ComposeFrom(0, 0, planes[j + 1], JBIG2_COMPOSE_XOR);
  }
  delete grd;
  if (!ok) {
    delete values;
    return nullptr;
  }
  return values;
}

CJBig2_HalftoneRegionProc::~CJBig2_HalftoneRegionProc() { Release(); }

void CJBig2_HalftoneRegionProc::Release() {
  delete m_pRegion;
  m_pRegion = nullptr;
  delete m_pValues;
  m_pValues = nullptr;
  delete m_pChosen;
  m_pChosen = nullptr;
  delete m_pBand;
  m_pBand = nullptr;
  GetModule()->Free(m_pBandBits);
  m_pBandBits = nullptr;
  m_bBands = false;
  m_bBandBytes = false;
}

void CJBig2_HalftoneRegionProc::CellPosition(uint32_t ng, uint32_t mg, int64_t* x, int64_t* y) const {
  *x = (static_cast<int64_t>(HGX) + static_cast<int64_t>(mg) * HRY + static_cast<int64_t>(ng) * HRX) >> 8;
  *y = (static_cast<int64_t>(HGY) + static_cast<int64_t>(mg) * HRX - static_cast<int64_t>(ng) * HRY) >> 8;
}

// A cell's pattern touches the region when its position (X, Y) = (HGX + mg HRY + ng HRX, HGY + mg HRX - ng
// HRY), floor-divided by 256, lies in (-HPW, HBW) x (-HPH, HBH).
CJBig2_HalftoneRegionProc::Area CJBig2_HalftoneRegionProc::Touching() const {
  return {(1 - static_cast<int64_t>(HPW)) * 256, static_cast<int64_t>(HBW) * 256, (1 - static_cast<int64_t>(HPH)) * 256,
          static_cast<int64_t>(HBH) * 256};
}

void CJBig2_HalftoneRegionProc::RowsIn(const Area& area, uint32_t* mg0, uint32_t* mg1) const {
  *mg0 = 0;
  *mg1 = HGH;
  // X HRY + Y HRX = HGX HRY + HGY HRX + mg (HRX^2 + HRY^2), whatever ng is: the rows whose sum can meet the
  // area. All terms stay below 2^60.
  const int64_t rx = HRX, ry = HRY;
  const int64_t norm = rx * rx + ry * ry;
  if (norm == 0) return;
  const int64_t base = static_cast<int64_t>(HGX) * ry + static_cast<int64_t>(HGY) * rx;
  const int64_t lo = area.xlo * ry + area.ylo * rx - base;
  const int64_t hi = (area.xhi - 1) * ry + (area.yhi - 1) * rx - base;
  const int64_t first = CeilDiv(lo, norm), last = FloorDiv(hi, norm);
  if (last < 0 || first >= static_cast<int64_t>(HGH) || first > last) {
    *mg1 = 0;
    return;
  }
  *mg0 = first > 0 ? static_cast<uint32_t>(first) : 0;
  *mg1 = last + 1 < static_cast<int64_t>(HGH) ? static_cast<uint32_t>(last + 1) : HGH;
}

bool CJBig2_HalftoneRegionProc::CellsIn(const Area& area, uint32_t mg, uint32_t* ng0, uint32_t* ng1) const {
  const int64_t x0 = static_cast<int64_t>(HGX) + static_cast<int64_t>(mg) * HRY;
  const int64_t y0 = static_cast<int64_t>(HGY) + static_cast<int64_t>(mg) * HRX;
  int64_t first = 0, end = HGW;
  // X = x0 + ng HRX in [xlo, xhi).
  if (HRX == 0) {
    if (x0 < area.xlo || x0 >= area.xhi) return false;
  } else {
    first = std::max(first, CeilDiv(area.xlo - x0, HRX));
    end = std::min(end, CeilDiv(area.xhi - x0, HRX));
  }
  // Y = y0 - ng HRY in [ylo, yhi).
  if (HRY == 0) {
    if (y0 < area.ylo || y0 >= area.yhi) return false;
  } else {
    first = std::max(first, FloorDiv(y0 - area.yhi, HRY) + 1);
    end = std::min(end, FloorDiv(y0 - area.ylo, HRY) + 1);
  }
  if (first >= end) return false;
  *ng0 = static_cast<uint32_t>(first);
  *ng1 = static_cast<uint32_t>(end);
  return true;
}

uint64_t CJBig2_HalftoneRegionProc::CellWork(int64_t x, int64_t y) const {
  if (HCOMBOP > JBIG2_COMPOSE_REPLACE || x < -JBIG2_MAX_COMPOSE_OFFSET || x > JBIG2_MAX_COMPOSE_OFFSET ||
      y < -JBIG2_MAX_COMPOSE_OFFSET || y > JBIG2_MAX_COMPOSE_OFFSET) {
    return 0;
  }
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + HPW, HBW);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + HPH, HBH);
  if (x1 <= x0 || y1 <= y0) return 0;
  return static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(((x1 - 1) >> 6) - (x0 >> 6) + 1);
}

CJBig2_Image* CJBig2_HalftoneRegionProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext) {
  Start(pArithDecoder, gbContext, nullptr, nullptr);
  return TakeRegion();
}

CJBig2_Image* CJBig2_HalftoneRegionProc::DecodeMMR(CJBig2_BitStream* pStream) {
  Start(nullptr, nullptr, pStream, nullptr);
  return TakeRegion();
}

int32_t CJBig2_HalftoneRegionProc::StartDecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                                                    ITV_Pause* pPause) {
  return Start(pArithDecoder, gbContext, nullptr, pPause);
}

int32_t CJBig2_HalftoneRegionProc::StartDecodeMMR(CJBig2_BitStream* pStream, ITV_Pause* pPause) {
  return Start(nullptr, nullptr, pStream, pPause);
}

CJBig2_Image* CJBig2_HalftoneRegionProc::TakeRegion() {
  if (m_Status != JBIG2_STATUS_FINISHED) return nullptr;
  CJBig2_Image* region = m_pRegion;
  m_pRegion = nullptr;
  return region;
}

int32_t CJBig2_HalftoneRegionProc::Start(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                                         CJBig2_BitStream* pStream, ITV_Pause* pPause) {
  CJBig2_Module* module = GetModule();
  Release();
  m_nCellsComposed = 0;
  m_qwWork = 0;
  m_bOverBudget = false;
  m_Status = JBIG2_STATUS_FAILED;
  m_mg = m_mg1 = m_ng = m_ng1 = 0;
  const uint64_t cells = static_cast<uint64_t>(HGW) * HGH;
  if (HNUMPATS == 0) return m_Status;
  CJBig2_Image* HTREG = new (module) CJBig2_Image(HBW <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(HBW) : 0,
                                                  HBH <= 0x7FFFFFFF ? static_cast<int32_t>(HBH) : 0);
  if (!HTREG) return m_Status;
  // The region's bitmap is filled and then composed onto the page.
  if (HTREG->m_pData && !JBig2_Spend(m_pWork, 2 * JBig2_RowWords(HBW) * static_cast<uint32_t>(HTREG->m_nHeight))) {
    module->ReportError("halftone region decoding procedure: a region of %u x %u takes too much work.", HBW, HBH);
    delete HTREG;
    return m_Status;
  }
  HTREG->Fill(HDEFPIXEL);
  // Only the cells whose patterns touch the region can change it; an empty grid has none, and a region without
  // pixels cannot change. The skip bitmap follows the grid alone.
  const Area touching = Touching();
  uint32_t mg0 = 0, mg1 = 0;
  if (cells) RowsIn(touching, &mg0, &mg1);
  // The grid's rows that may hold such cells are looked through up to four times (for a cell that touches, for
  // the skip bitmap, to plan and to compose), whatever they hold: work too, for a grid of millions of rows.
  if (!JBig2_Spend(m_pWork, 4 * static_cast<uint64_t>(mg1 - mg0))) {
    module->ReportError("halftone region decoding procedure: a grid of %u x %u cells takes too much work.", HGW, HGH);
    delete HTREG;
    return m_Status;
  }
  bool anyTouches = false;
  for (uint32_t mg = mg0, ng0, ng1; HTREG->m_pData && mg < mg1 && !anyTouches; ++mg)
    anyTouches = CellsIn(touching, mg, &ng0, &ng1);
  CJBig2_Image* HSKIP = nullptr;
  const bool useSkip = HENABLESKIP && !pStream;
  if (useSkip && cells) {
    HSKIP = new (module) CJBig2_Image(static_cast<int32_t>(HGW), static_cast<int32_t>(HGH));
    if (!HSKIP || !HSKIP->m_pData) {
      delete HSKIP;
      delete HTREG;
      return m_Status;
    }
    // Every cell skipped but those whose patterns touch the region.
    HSKIP->Fill(true);
    for (uint32_t mg = mg0, ng0, ng1; mg < mg1; ++mg) {
      if (!CellsIn(touching, mg, &ng0, &ng1)) continue;
      for (uint32_t ng = ng0; ng < ng1; ++ng) HSKIP->SetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg), 0);
    }
  }
  uint8_t HBPP = 1;
  while (HBPP < 32 && (static_cast<uint64_t>(1) << HBPP) < HNUMPATS) ++HBPP;
  CJBig2_GrayScaleImageProc* gsd = new (module) CJBig2_GrayScaleImageProc;
  CJBig2_GrayScaleValues* values = nullptr;
  if (gsd && cells) {
    gsd->GSMMR = pStream != nullptr;
    gsd->GSUSESKIP = useSkip;
    gsd->GSBPP = HBPP;
    gsd->GSW = HGW;
    gsd->GSH = HGH;
    gsd->GSTEMPLATE = HTEMPLATE;
    gsd->GSKIP = HSKIP;
    gsd->m_pWork = m_pWork;
    // With no cell to draw the gray values go unread; the caller moves the stream to the segment's end and
    // drops the arithmetic decoder.
    gsd->m_bSkipPlanes = !anyTouches;
    values = pStream ? gsd->DecodeMMR(pStream) : gsd->DecodeArith(pArithDecoder, gbContext);
  }
  delete gsd;
  delete HSKIP;
  if (cells && !values) {
    delete HTREG;
    return m_Status;
  }
  m_pRegion = HTREG;
  m_pValues = values;
  if (anyTouches) {
    m_mg = mg0;
    m_mg1 = mg1;
    if (m_pWork) m_qwWorkLimit = std::min(m_qwWorkLimit, m_pWork->GetLeft());
    if (!Plan()) {
      Release();
      return m_Status;
    }
    if (!CellsIn(touching, m_mg, &m_ng, &m_ng1)) m_ng = m_ng1 = 0;
  }
  return Step(pPause);
}

int32_t CJBig2_HalftoneRegionProc::ContinueDecode(ITV_Pause* pPause) {
  if (m_Status != JBIG2_STATUS_TOBECONTINUED) return m_Status;
  return Step(pPause);
}

int32_t CJBig2_HalftoneRegionProc::Step(ITV_Pause* pPause) {
  m_Status = Compose(pPause);
  if (m_Status == JBIG2_STATUS_FINISHED) {
    // The composing was planned within what the meter had left, and nothing else drew meanwhile.
    if (m_pWork) m_pWork->Spend(m_qwWork);
    // The region is all that is kept.
    delete m_pValues;
    m_pValues = nullptr;
    delete m_pChosen;
    m_pChosen = nullptr;
    delete m_pBand;
    m_pBand = nullptr;
    GetModule()->Free(m_pBandBits);
    m_pBandBits = nullptr;
  }
  return m_Status;
}

namespace {

// Two cells share a position only when the grid vector is no longer than a pixel's diagonal: cells differ by
// whole multiples of the vector and of its perpendicular, and two points of one pixel lie at most 255 apart in
// each direction, in 1/256 pixel.
constexpr int64_t kShareNorm = 2 * 255 * 255;

// The most entries of the table of pattern rows that abutting cells are laid from: 512 KB.
constexpr uint64_t kBandBitsEntries = 0x10000;

// A pattern's row's bits from bit c on, n of them (at most 57), in the top bits of a word.
inline uint64_t PatternBits(const CJBig2_Image* pattern, uint32_t r, uint32_t c, uint32_t n) {
  const uint8_t* row = pattern->m_pData + static_cast<int64_t>(r) * pattern->m_nStride;
  return JBig2_LoadBits64(row, pattern->m_nStride, c) & JBig2_BitRange(0, n);
}

}  // namespace

bool CJBig2_HalftoneRegionProc::CellsAbut() const {
  return HRY == 0 && HPW > 0 && HPW == HPH && HRX == HPW * 256 && HCOMBOP <= JBIG2_COMPOSE_REPLACE;
}

uint64_t CJBig2_HalftoneRegionProc::RowsOnRegion(int64_t y) const {
  if (y < -JBIG2_MAX_COMPOSE_OFFSET || y > JBIG2_MAX_COMPOSE_OFFSET) return 0;
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + HPH, HBH);
  return y1 > y0 ? static_cast<uint64_t>(y1 - y0) : 0;
}

bool CJBig2_HalftoneRegionProc::StartBands() {
  // The grid steps a whole pattern along x with ng and along y with mg: the same columns touch the region in
  // every row of cells that does.
  const Area touching = Touching();
  bool found = false;
  for (uint32_t mg = m_mg; mg < m_mg1 && !found; ++mg) found = CellsIn(touching, mg, &m_ngBand0, &m_ngBand1);
  if (!found) return false;
  m_qwBandWork = 0;
  m_ngBandReach = m_ngBand0;
  for (uint32_t ng = m_ngBand0; ng < m_ngBand1; ++ng) {
    int64_t x, y;
    CellPosition(ng, 0, &x, &y);
    // Composing reaches no place further out; the columns past it are visited but change nothing.
    if (x > JBIG2_MAX_COMPOSE_OFFSET) break;
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + HPW, HBW);
    m_qwBandWork += static_cast<uint64_t>(((x1 - 1) >> 6) - (x0 >> 6) + 1);
    m_ngBandReach = ng + 1;
  }
  if (m_ngBandReach > m_ngBand0) {
    const uint64_t width = static_cast<uint64_t>(m_ngBandReach - m_ngBand0) * HPW;
    m_pBand = new (GetModule())
        CJBig2_Image(width <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(width) : 0, static_cast<int32_t>(HPH));
    if (!m_pBand || !m_pBand->m_pData) {
      delete m_pBand;
      m_pBand = nullptr;
      return false;
    }
  }
  // Narrow patterns and few bit planes: every pattern row's bits for every value a cell can hold, read once; with
  // one bit plane and patterns of at most 7 pixels, those of eight cells for every byte of the plane.
  const uint8_t nPlanes = m_pValues->m_nPlanes;
  m_bBandBytes = nPlanes == 1 && HPW <= 7;
  const uint32_t entries = m_bBandBytes ? 256 : nPlanes <= 16 ? 1u << nPlanes : 0;
  if (HPW <= 56 && entries && static_cast<uint64_t>(HPH) * entries <= kBandBitsEntries)
    m_pBandBits = static_cast<uint64_t*>(GetModule()->Malloc2(sizeof(uint64_t) * entries, HPH));
  for (uint32_t r = 0; m_pBandBits && r < HPH; ++r) {
    for (uint32_t e = 0; e < entries; ++e) {
      uint64_t bits = 0;
      for (uint32_t k = 0; k < (m_bBandBytes ? 8u : 1u); ++k) {
        const uint32_t v = m_bBandBytes ? (e >> (7 - k)) & 1 : e;
        bits |= PatternBits(HPATS[v < HNUMPATS ? v : HNUMPATS - 1], r, 0, HPW) >> (k * HPW);
      }
      m_pBandBits[static_cast<size_t>(r) * entries + e] = bits;
    }
  }
  m_bBands = true;
  return true;
}

void CJBig2_HalftoneRegionProc::ComposeBand(uint32_t mg) {
  int64_t x, y;
  CellPosition(m_ngBand0, mg, &x, &y);
  if (!m_pBand || !RowsOnRegion(y)) return;
  // Each pattern row of the cells laid side by side, a few bits at a time; the row's values are read from their
  // planes as it goes.
  const uint8_t* planeRows[32];
  const uint8_t nPlanes = m_pValues->m_nPlanes;
  for (uint8_t j = 0; j < nPlanes; ++j) {
    const CJBig2_Image* plane = m_pValues->m_pPlanes[j];
    planeRows[j] = plane->m_pData + static_cast<int64_t>(mg) * plane->m_nStride;
  }
  for (uint32_t r = 0; r < HPH; ++r) {
    uint8_t* out = m_pBand->m_pData + static_cast<int64_t>(r) * m_pBand->m_nStride;
    uint64_t pending = 0;
    uint32_t bits = 0;
    uint32_t ng = m_ngBand0;
    if (m_bBandBytes && m_pBandBits) {
      // Eight cells a byte of the plane; a cell alone before and after takes the first pattern of its byte.
      const uint64_t* bitsOf = m_pBandBits + static_cast<size_t>(r) * 256;
      const uint8_t* plane = planeRows[0];
      const uint64_t first = JBig2_BitRange(0, HPW);
      for (; ng < m_ngBandReach; ++ng) {
        if (!(ng & 7) && ng + 8 <= m_ngBandReach) {
          pending |= bitsOf[plane[ng >> 3]] >> bits;
          for (bits += 8 * HPW; bits >= 8; bits -= 8, pending <<= 8) *out++ = static_cast<uint8_t>(pending >> 56);
          ng += 7;
          continue;
        }
        pending |= (bitsOf[(plane[ng >> 3] << (ng & 7)) & 0x80] & first) >> bits;
        for (bits += HPW; bits >= 8; bits -= 8, pending <<= 8) *out++ = static_cast<uint8_t>(pending >> 56);
      }
      ng = m_ngBandReach;
    }
    const uint64_t* bitsOf = m_pBandBits && !m_bBandBytes ? m_pBandBits + (static_cast<size_t>(r) << nPlanes) : nullptr;
    for (; ng < m_ngBandReach; ++ng) {
      uint32_t v = 0;
      for (uint8_t j = 0; j < nPlanes; ++j)
        v |= static_cast<uint32_t>((planeRows[j][ng >> 3] >> (7 - (ng & 7))) & 1) << j;
      if (bitsOf) {
        pending |= bitsOf[v] >> bits;
        for (bits += HPW; bits >= 8; bits -= 8, pending <<= 8) *out++ = static_cast<uint8_t>(pending >> 56);
        continue;
      }
      const CJBig2_Image* pattern = HPATS[v < HNUMPATS ? v : HNUMPATS - 1];
      for (uint32_t c = 0; c < HPW; c += 32) {
        const uint32_t n = std::min<uint32_t>(HPW - c, 32);
        pending |= PatternBits(pattern, r, c, n) >> bits;
        for (bits += n; bits >= 8; bits -= 8, pending <<= 8) *out++ = static_cast<uint8_t>(pending >> 56);
      }
    }
    if (bits) *out = static_cast<uint8_t>(pending >> 56);
  }
  m_pRegion->ComposeFrom(static_cast<int32_t>(x), static_cast<int32_t>(y), m_pBand, HCOMBOP);
}

bool CJBig2_HalftoneRegionProc::Plan() {
  CJBig2_Module* module = GetModule();
  const Area touching = Touching();
  if (CellsAbut() && StartBands()) {
    // A band's work for every row of cells, each counted as its cells would be.
    uint64_t work = 0;
    for (uint32_t mg = m_mg; mg < m_mg1 && work <= m_qwWorkLimit; ++mg) {
      int64_t x, y;
      CellPosition(m_ngBand0, mg, &x, &y);
      work += m_qwBandWork * RowsOnRegion(y);
    }
    m_bOverBudget = work > m_qwWorkLimit;
    return !m_bOverBudget;
  }
  // Every cell composed, when that fits the limit.
  uint64_t work = 0;
  for (uint32_t mg = m_mg, ng0, ng1; mg < m_mg1 && work <= m_qwWorkLimit; ++mg) {
    if (!CellsIn(touching, mg, &ng0, &ng1)) continue;
    for (uint32_t ng = ng0; ng < ng1 && work <= m_qwWorkLimit; ++ng) {
      int64_t x, y;
      CellPosition(ng, mg, &x, &y);
      work += CellWork(x, y);
    }
  }
  if (work <= m_qwWorkLimit) return true;
  // Otherwise the region is refused unless fewer cells do: where none can be spared, or the memory to find them
  // cannot be had.
  m_bOverBudget = true;
  const int64_t norm = static_cast<int64_t>(HRX) * HRX + static_cast<int64_t>(HRY) * HRY;
  if (norm > kShareNorm) return false;
  // The positions at which a pattern changes the region: within the region's reach, and between those of the
  // grid's corners, as x grows with ng and mg, and y with mg and against ng.
  int64_t x0, y0, x1, y1, unused;
  CellPosition(0, m_mg, &x0, &unused);
  CellPosition(HGW - 1, m_mg1 - 1, &x1, &unused);
  CellPosition(HGW - 1, m_mg, &unused, &y0);
  CellPosition(0, m_mg1 - 1, &unused, &y1);
  x0 = std::max<int64_t>(x0, 1 - static_cast<int64_t>(HPW));
  y0 = std::max<int64_t>(y0, 1 - static_cast<int64_t>(HPH));
  x1 = std::min<int64_t>({x1, static_cast<int64_t>(HBW) - 1, JBIG2_MAX_COMPOSE_OFFSET});
  y1 = std::min<int64_t>({y1, static_cast<int64_t>(HBH) - 1, JBIG2_MAX_COMPOSE_OFFSET});
  if (x1 < x0 || y1 < y0) return false;
  // One bit per position met so far, one per cell chosen, and for OR to XNOR one per pattern.
  CJBig2_Image* places =
      new (module) CJBig2_Image(static_cast<int32_t>(x1 - x0 + 1), static_cast<int32_t>(y1 - y0 + 1));
  m_pChosen = new (module) CJBig2_Image(static_cast<int32_t>(HGW), static_cast<int32_t>(HGH));
  uint8_t* marks =
      HCOMBOP == JBIG2_COMPOSE_REPLACE ? nullptr : static_cast<uint8_t*>(module->Malloc((HNUMPATS + 7) / 8));
  bool ok = places && places->m_pData && m_pChosen && m_pChosen->m_pData && (HCOMBOP == JBIG2_COMPOSE_REPLACE || marks);
  if (ok) {
    places->Fill(false);
    m_pChosen->Fill(false);
    if (marks) memset(marks, 0, (HNUMPATS + 7) / 8);
    m_qwWork = 0;
    for (uint32_t mg = m_mg, ng0, ng1; mg < m_mg1 && m_qwWork <= m_qwWorkLimit; ++mg) {
      if (!CellsIn(touching, mg, &ng0, &ng1)) continue;
      for (uint32_t ng = ng0, end; ng < ng1 && m_qwWork <= m_qwWorkLimit; ng = end) {
        int64_t x, y;
        CellPosition(ng, mg, &x, &y);
        // The cells of a row that share a position follow each other: past them at once.
        uint32_t first;
        if (!CellsIn(PixelArea(x, y), mg, &first, &end) || end <= ng) end = ng + 1;
        if (!CellWork(x, y)) continue;
        const int32_t px = static_cast<int32_t>(x - x0), py = static_cast<int32_t>(y - y0);
        if (places->GetPixel(px, py)) continue;
        places->SetPixel(px, py, 1);
        ChoosePlace(x, y, mg, marks);
      }
    }
    ok = m_qwWork <= m_qwWorkLimit;
    // The work is counted again as the chosen cells are composed.
    m_qwWork = 0;
  }
  module->Free(marks);
  delete places;
  if (!ok) return false;
  m_bOverBudget = false;
  return true;
}

void CJBig2_HalftoneRegionProc::ChoosePlace(int64_t x, int64_t y, uint32_t mgFirst, uint8_t* marks) {
  // The cells at (x, y) lie in its pixel's area, and none before mgFirst.
  const Area place = PixelArea(x, y);
  uint32_t r0, r1, ng0, ng1;
  RowsIn(place, &r0, &r1);
  r0 = std::max(r0, mgFirst);
  const uint64_t work = CellWork(x, y);
  // Under REPLACE the last cell there covers whatever the others drew there.
  if (!marks) {
    for (uint32_t mg = r1; mg > r0; --mg) {
      if (!CellsIn(place, mg - 1, &ng0, &ng1)) continue;
      m_pChosen->SetPixel(static_cast<int32_t>(ng1 - 1), static_cast<int32_t>(mg - 1), 1);
      m_qwWork += work;
      return;
    }
    return;
  }
  // OR and AND give the same whether a pattern comes once or more; XOR and XNOR undo a pattern that comes twice.
  // Either way the order does not matter, so one cell of each pattern that leaves a trace is chosen.
  const bool toggle = HCOMBOP == JBIG2_COMPOSE_XOR || HCOMBOP == JBIG2_COMPOSE_XNOR;
  // Runs of 64 cells of one value (a grid of few values has long ones) go at once: an even count toggles nothing,
  // and the first cell of the run is the first of its value met.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t mg = r0; mg < r1; ++mg) {
      if (!CellsIn(place, mg, &ng0, &ng1)) continue;
      for (uint32_t ng = ng0, count; ng < ng1; ng += count) {
        const int64_t run = ng1 - ng >= 64 ? m_pValues->UniformRun(ng, mg) : -1;
        count = run >= 0 ? 64 : 1;
        uint32_t v = run >= 0 ? static_cast<uint32_t>(run) : m_pValues->Get(ng, mg);
        if (v >= HNUMPATS) v = HNUMPATS - 1;
        uint8_t& byte = marks[v >> 3];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (v & 7));
        if (pass == 0) {
          if (!toggle)
            byte = static_cast<uint8_t>(byte | bit);
          else if (count == 1)
            byte = static_cast<uint8_t>(byte ^ bit);
        } else if (byte & bit) {
          byte = static_cast<uint8_t>(byte & ~bit);
          m_pChosen->SetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg), 1);
          m_qwWork += work;
        }
      }
    }
  }
}

int32_t CJBig2_HalftoneRegionProc::Compose(ITV_Pause* pPause) {
  const Area touching = Touching();
  uint64_t steps = 0;
  if (m_bBands) {
    for (; m_mg < m_mg1; ++m_mg) {
      if (pPause && steps >= kPauseStep) {
        steps = 0;
        if (pPause->NeedToPause()) return JBIG2_STATUS_TOBECONTINUED;
      }
      ComposeBand(m_mg);
      int64_t x, y;
      CellPosition(m_ngBand0, m_mg, &x, &y);
      const uint64_t work = m_qwBandWork * RowsOnRegion(y);
      m_qwWork += work;
      m_nCellsComposed += m_ngBand1 - m_ngBand0;
      steps += work + (m_ngBand1 - m_ngBand0);
    }
    return JBIG2_STATUS_FINISHED;
  }
  while (m_mg < m_mg1) {
    if (pPause && steps >= kPauseStep) {
      steps = 0;
      if (pPause->NeedToPause()) return JBIG2_STATUS_TOBECONTINUED;
    }
    if (m_pChosen && m_ng < m_ng1) {
      // Past the cells not chosen, a byte of them at a time where no chosen one is left in it.
      const uint8_t* row = m_pChosen->m_pData + static_cast<int64_t>(m_mg) * m_pChosen->m_nStride;
      const uint32_t from = m_ng;
      while (m_ng < m_ng1) {
        const uint8_t rest = static_cast<uint8_t>(row[m_ng >> 3] & (0xFF >> (m_ng & 7)));
        if (rest & (0x80 >> (m_ng & 7))) break;
        m_ng = rest ? m_ng + 1 : (m_ng | 7) + 1;
      }
      m_ng = std::min(m_ng, m_ng1);
      steps += m_ng - from;
    }
    if (m_ng >= m_ng1) {
      if (++m_mg < m_mg1 && !CellsIn(touching, m_mg, &m_ng, &m_ng1)) m_ng = m_ng1 = 0;
      continue;
    }
    const uint32_t ng = m_ng++;
    uint32_t v = m_pValues->Get(ng, m_mg);
    if (v >= HNUMPATS) v = HNUMPATS - 1;
    int64_t x, y;
    CellPosition(ng, m_mg, &x, &y);
    m_pRegion->ComposeFrom(static_cast<int32_t>(x), static_cast<int32_t>(y), HPATS[v], HCOMBOP);
    const uint64_t work = CellWork(x, y);
    m_qwWork += work;
    steps += work + 1;
    ++m_nCellsComposed;
  }
  return JBIG2_STATUS_FINISHED;
}
