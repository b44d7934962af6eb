#include "tvcodec/jbig2/jbig2_generic.h"

#include <cstring>

#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvge/ge/tv_dib.h"

namespace {

// The context of the typical-prediction bit of each template.
constexpr uint32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

// The nominal AT pixels of each template.
constexpr int32_t kNominalAT[4][8] = {
    {3, -1, -3, -1, 2, -2, -2, -2},
    {3, -1, 0, 0, 0, 0, 0, 0},
    {2, -1, 0, 0, 0, 0, 0, 0},
    {2, -1, 0, 0, 0, 0, 0, 0},
};

// The context of pixel (x, y) formed from pixel reads, with the AT pixels where GBAT puts them.
uint32_t GeneralContext(const CJBig2_Image* im, uint32_t tmpl, const int32_t* at, int32_t x, int32_t y) {
  auto p = [im, x, y](int32_t dx, int32_t dy) -> uint32_t {
    return static_cast<uint32_t>(im->GetPixel(static_cast<int32_t>(static_cast<int64_t>(x) + dx),
                                              static_cast<int32_t>(static_cast<int64_t>(y) + dy)));
  };
  switch (tmpl) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 | p(2, -1) << 5 |
             p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | p(at[2], at[3]) << 10 |
             p(at[4], at[5]) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | p(at[6], at[7]) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(at[0], at[1]) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 |
             p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | p(at[0], at[1]) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
             p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(at[0], at[1]) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

// The per-template constants of the fast path: the mask applied before the context shifts left by one pixel,
// and where the pixel entering from each row above comes from (its offset from x) and goes (its context bit).
template <uint32_t T>
struct FastTemplate;
template <>
struct FastTemplate<0> {
  static constexpr uint32_t kMask = 0x7BF7;
  static constexpr int kD1 = 3, kS1 = 4, kD2 = 2, kS2 = 11;
  static constexpr bool kTwoRows = true;
};
template <>
struct FastTemplate<1> {
  static constexpr uint32_t kMask = 0x0EFB;
  static constexpr int kD1 = 3, kS1 = 3, kD2 = 2, kS2 = 9;
  static constexpr bool kTwoRows = true;
};
template <>
struct FastTemplate<2> {
  static constexpr uint32_t kMask = 0x01BD;
  static constexpr int kD1 = 2, kS1 = 2, kD2 = 1, kS2 = 7;
  static constexpr bool kTwoRows = true;
};
template <>
struct FastTemplate<3> {
  static constexpr uint32_t kMask = 0x01F7;
  static constexpr int kD1 = 2, kS1 = 4, kD2 = 0, kS2 = 0;
  static constexpr bool kTwoRows = false;
};

// The context bits that hold the AT pixels, per template.
constexpr uint32_t kATBits[4] = {0x8C10, 0x0008, 0x0004, 0x0010};

// What a fast row needs beside the decoder: the AT pixels of a template whose AT pixels are not the nominal
// ones, read straight from the bitmap being decoded, and the skip bitmap's row.
struct FastRowExtras {
  const uint8_t* data;  // the bitmap being decoded
  int64_t stride;
  int32_t width;
  int32_t height;
  int32_t y;
  const int32_t* at;
  const uint8_t* skipRow;  // null when nothing is skipped
};

JBIG2_INLINE uint32_t PixelAt(const FastRowExtras& e, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= e.width || y >= e.height) return 0;
  return (e.data[y * e.stride + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// The AT bits of pixel x from the AT pixels' positions; pixels of the current row not decoded yet read 0, since
// the row is written as it is decoded and the bitmap starts cleared.
template <uint32_t T>
JBIG2_INLINE uint32_t ATContext(const FastRowExtras& e, int64_t x) {
  const int32_t* at = e.at;
  const int64_t y = e.y;
  if (T == 0) {
    return PixelAt(e, x + at[0], y + at[1]) << 4 | PixelAt(e, x + at[2], y + at[3]) << 10 |
           PixelAt(e, x + at[4], y + at[5]) << 11 | PixelAt(e, x + at[6], y + at[7]) << 15;
  }
  return PixelAt(e, x + at[0], y + at[1]) << (T == 1 ? 3 : T == 2 ? 2 : 4);
}

// One row: the context of the nominal template lives in one integer that shifts one pixel at a time, taking in
// the pixels of the rows above through 16-bit windows read a byte at a time, and each output byte is written
// whole. With kAT the AT bits of every context are replaced by the pixels the AT offsets point at, and the row
// is stored pixel by pixel so that those reads see it; with kSkip pixels marked in the skip row are 0 and
// consume no decoding.
template <uint32_t T, bool kAT, bool kSkip>
void DecodeRowFast(JBig2ArithState& s, JBig2ArithCtx* gbContext, uint8_t* out, const uint8_t* row1,
                   const uint8_t* row2, uint32_t width, uint32_t k0, uint32_t k1, uint32_t& ctx,
                   const FastRowExtras& e) {
  using F = FastTemplate<T>;
  const uint32_t nBytes = (width + 7) >> 3;
  for (uint32_t k = k0; k < k1; ++k) {
    const bool hasNext = k + 1 < nBytes;
    const uint32_t w1 = row1 ? (static_cast<uint32_t>(row1[k]) << 8 | (hasNext ? row1[k + 1] : 0)) : 0;
    const uint32_t w2 = F::kTwoRows && row2 ? (static_cast<uint32_t>(row2[k]) << 8 | (hasNext ? row2[k + 1] : 0)) : 0;
    const uint32_t skip = kSkip ? e.skipRow[k] : 0;
    uint32_t byte = 0;
    auto step = [&](uint32_t j) JBIG2_INLINE_LAMBDA {
      uint32_t bit;
      if (kSkip && ((skip >> (7 - j)) & 1)) {
        bit = 0;
      } else {
        const uint32_t cx = kAT ? (ctx & ~kATBits[T]) | ATContext<T>(e, (static_cast<int64_t>(k) << 3) + j) : ctx;
        bit = static_cast<uint32_t>(s.Decode(&gbContext[cx]));
      }
      byte |= bit << (7 - j);
      if (kAT) out[k] = static_cast<uint8_t>(byte);
      // The context of the next pixel.
      ctx = ((ctx & F::kMask) << 1) | bit | ((w1 >> (15 - (j + 1 + F::kD1))) & 1) << F::kS1;
      if (F::kTwoRows) ctx |= ((w2 >> (15 - (j + 1 + F::kD2))) & 1) << F::kS2;
    };
    if (hasNext) {
#pragma GCC unroll 8
      for (uint32_t j = 0; j < 8; ++j) step(j);
    } else {
      const uint32_t nBits = width - (k << 3);
      for (uint32_t j = 0; j < nBits; ++j) step(j);
    }
    out[k] = static_cast<uint8_t>(byte);
  }
}

// The output bytes a fast row decodes between two looks at the end-of-data guard, so that one very wide row
// cannot run on long past its data.
constexpr uint32_t kGuardBytes = 2048;

// One row in pieces; false when the coded data ran out.
template <uint32_t T>
bool DecodeRowFastFor(bool bAT, bool bSkip, CJBig2_ArithDecoder* decoder, JBig2ArithCtx* gbContext, uint8_t* out,
                      const uint8_t* row1, const uint8_t* row2, uint32_t width, uint32_t ctx,
                      const FastRowExtras& e) {
  const uint32_t nBytes = (width + 7) >> 3;
  JBig2ArithState s = decoder->m_State;
  for (uint32_t k0 = 0; k0 < nBytes; k0 += kGuardBytes) {
    const uint32_t k1 = nBytes - k0 > kGuardBytes ? k0 + kGuardBytes : nBytes;
    if (bSkip)
      DecodeRowFast<T, true, true>(s, gbContext, out, row1, row2, width, k0, k1, ctx, e);
    else if (bAT)
      DecodeRowFast<T, true, false>(s, gbContext, out, row1, row2, width, k0, k1, ctx, e);
    else
      DecodeRowFast<T, false, false>(s, gbContext, out, row1, row2, width, k0, k1, ctx, e);
    decoder->m_State = s;
    decoder->NoteDecoded(static_cast<uint64_t>(k1 - k0) * 8);
    if (decoder->IsExhausted()) return false;
  }
  return true;
}

}  // namespace

uint32_t JBig2_GenericContextCount(uint32_t GBTEMPLATE) {
  return GBTEMPLATE == 0 ? 65536 : GBTEMPLATE == 1 ? 8192 : 1024;
}

bool CJBig2_GenericRegionProc::UseFastPath() const {
  if (m_bForceGeneral || GBTEMPLATE > 3) return false;
  // A skip bitmap must cover the region for the row reads of the fast path.
  return !USESKIP || !SKIP || (SKIP->m_pData && static_cast<uint32_t>(SKIP->m_nWidth) >= GBW &&
                               static_cast<uint32_t>(SKIP->m_nHeight) >= GBH);
}

bool CJBig2_GenericRegionProc::IsNominalAT() const {
  const int n = GBTEMPLATE == 0 ? 8 : 2;
  for (int i = 0; i < n; ++i) {
    if (GBAT[i] != kNominalAT[GBTEMPLATE & 3][i]) return false;
  }
  return true;
}

bool CJBig2_GenericRegionProc::DecodeRow(CJBig2_Image* pImage, uint32_t y, bool bFast) {
  CJBig2_ArithDecoder* decoder = m_pArithDecoder;
  const uint32_t tmpl = GBTEMPLATE & 3;
  const int32_t iy = static_cast<int32_t>(y);
  uint8_t* out = pImage->GetLine(iy);
  if (TPGDON) {
    JBig2ArithCtx* sltp = &m_gbContext[kSLTP[tmpl]];
    m_LTP ^= decoder->Decode(sltp);
  }
  if (m_LTP) {
    pImage->CopyLine(iy, iy - 1);
    decoder->NoteDecoded(GBW);
  } else if (bFast) {
    const uint8_t* row1 = pImage->GetLine(iy - 1);
    const uint8_t* row2 = pImage->GetLine(iy - 2);
    const bool bSkip = USESKIP && SKIP;
    const bool bAT = !IsNominalAT();
    const FastRowExtras e = {pImage->m_pData, pImage->m_nStride, pImage->m_nWidth, pImage->m_nHeight,
                             iy, GBAT, bSkip ? SKIP->GetLine(iy) : nullptr};
    const uint32_t ctx = GeneralContext(pImage, tmpl, kNominalAT[tmpl], 0, iy);
    bool ok;
    switch (tmpl) {
      case 0:
        ok = DecodeRowFastFor<0>(bAT, bSkip, decoder, m_gbContext, out, row1, row2, GBW, ctx, e);
        break;
      case 1:
        ok = DecodeRowFastFor<1>(bAT, bSkip, decoder, m_gbContext, out, row1, row2, GBW, ctx, e);
        break;
      case 2:
        ok = DecodeRowFastFor<2>(bAT, bSkip, decoder, m_gbContext, out, row1, row2, GBW, ctx, e);
        break;
      default:
        ok = DecodeRowFastFor<3>(bAT, bSkip, decoder, m_gbContext, out, row1, nullptr, GBW, ctx, e);
        break;
    }
    if (!ok) return false;
  } else {
    for (uint32_t x = 0; x < GBW; ++x) {
      const int32_t ix = static_cast<int32_t>(x);
      if (USESKIP && SKIP && SKIP->GetPixel(ix, iy)) continue;
      const uint32_t ctx = GeneralContext(pImage, tmpl, GBAT, ix, iy);
      if (decoder->Decode(&m_gbContext[ctx])) pImage->SetPixel(ix, iy, 1);
      if ((x & 0x3FFF) == 0x3FFF) {
        decoder->NoteDecoded(0x4000);
        if (decoder->IsExhausted()) return false;
      }
    }
    decoder->NoteDecoded(GBW & 0x3FFF);
  }
  return !decoder->IsExhausted();
}

CJBig2_Image* CJBig2_GenericRegionProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext) {
  CJBig2_Module* module = GetModule();
  if (GBW == 0 || GBH == 0) return new (module) CJBig2_Image(0, 0);
  CJBig2_Image* pImage = new (module) CJBig2_Image(GBW <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(GBW) : 0,
                                                   GBH <= 0x7FFFFFFF ? static_cast<int32_t>(GBH) : 0);
  if (!pImage || !pImage->m_pData) {
    module->ReportError("Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n",
                        static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
    delete pImage;
    return nullptr;
  }
  pImage->Fill(false);
  m_pArithDecoder = pArithDecoder;
  m_gbContext = gbContext;
  m_LTP = 0;
  const bool bFast = UseFastPath();
  for (uint32_t y = 0; y < GBH; ++y) {
    if (!DecodeRow(pImage, y, bFast)) {
      module->ReportError("Generic region decoding procedure: coded data end before row %u\n", y);
      delete pImage;
      return nullptr;
    }
  }
  return pImage;
}

int32_t CJBig2_GenericRegionProc::StartDecodeArith(CJBig2_Image** pImage, CJBig2_ArithDecoder* pArithDecoder,
                                                   JBig2ArithCtx* gbContext, ITV_Pause* pPause) {
  if (GBW == 0 || GBH == 0) {
    m_ProcessingStatus = JBIG2_STATUS_FINISHED;
    return m_ProcessingStatus;
  }
  m_ProcessingStatus = JBIG2_STATUS_DECODING;
  CJBig2_Module* module = GetModule();
  if (!*pImage && GBW <= JBIG2_MAX_IMAGE_WIDTH && GBH <= 0x7FFFFFFF)
    *pImage = new (module) CJBig2_Image(static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
  if (!*pImage || !(*pImage)->m_pData) {
    delete *pImage;
    *pImage = nullptr;
    module->ReportError("Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n",
                        static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return m_ProcessingStatus;
  }
  m_DecodeType = 1;
  m_pImage = pImage;
  (*m_pImage)->Fill(false);
  m_pArithDecoder = pArithDecoder;
  m_gbContext = gbContext;
  m_LTP = 0;
  m_loopIndex = 0;
  return ProgressiveDecodeArith(pPause);
}

int32_t CJBig2_GenericRegionProc::ProgressiveDecodeArith(ITV_Pause* pPause) {
  CJBig2_Image* pImage = *m_pImage;
  const uint32_t firstRow = m_loopIndex;
  const bool bFast = UseFastPath();
  // The template-2 fast routine asks its pause object only every 50 rows.
  const uint32_t pauseStep = bFast && GBTEMPLATE == 2 && IsNominalAT() && !USESKIP ? 50 : 1;
  m_ProcessingStatus = JBIG2_STATUS_FINISHED;
  for (; m_loopIndex < GBH; ++m_loopIndex) {
    if (!DecodeRow(pImage, m_loopIndex, bFast)) {
      GetModule()->ReportError("Generic region decoding procedure: coded data end before row %u\n", m_loopIndex);
      m_ProcessingStatus = JBIG2_STATUS_FAILED;
      break;
    }
    if (m_loopIndex + 1 < GBH && pPause && m_loopIndex % pauseStep == 0 && pPause->NeedToPause()) {
      ++m_loopIndex;
      m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
      break;
    }
  }
  m_ReplaceRect = {0, static_cast<int32_t>(firstRow), static_cast<int32_t>(GBW), static_cast<int32_t>(m_loopIndex)};
  if (m_ProcessingStatus == JBIG2_STATUS_FINISHED) m_loopIndex = 0;
  return m_ProcessingStatus;
}

int32_t CJBig2_GenericRegionProc::ContinueDecode(ITV_Pause* pPause) {
  if (m_ProcessingStatus != JBIG2_STATUS_TOBECONTINUED) return m_ProcessingStatus;
  if (m_DecodeType == 1) return ProgressiveDecodeArith(pPause);
  m_ProcessingStatus = JBIG2_STATUS_FAILED;
  return m_ProcessingStatus;
}

int32_t CJBig2_GenericRegionProc::StartDecodeMMR(CJBig2_Image** pImage, CJBig2_BitStream* pStream) {
  CJBig2_Module* module = GetModule();
  CJBig2_Image* image = nullptr;
  if (GBW >= 1 && GBH >= 1 && GBW <= JBIG2_MAX_IMAGE_WIDTH && GBH <= 0x7FFFFFFF)
    image = new (module) CJBig2_Image(static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
  if (!image || !image->m_pData) {
    delete image;
    *pImage = nullptr;
    module->ReportError("Generic region decoding procedure: Create Image Failed with width = %d, height = %d\n",
                        static_cast<int32_t>(GBW), static_cast<int32_t>(GBH));
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return m_ProcessingStatus;
  }
  *pImage = image;
  int32_t bitpos = static_cast<int32_t>(pStream->GetBitPos());
  Codec_FaxG4Decode(nullptr, pStream->GetBuffer(), pStream->GetLength(), &bitpos, image->m_pData, image->m_nWidth,
                    image->m_nHeight, image->m_nStride);
  pStream->SetBitPos(static_cast<uint32_t>(bitpos));
  // The Group 4 decoder writes 1 for white.
  uint8_t* data = image->m_pData;
  const uint64_t size = image->DataSize();
  for (uint64_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(~data[i]);
  m_ReplaceRect = {0, 0, static_cast<int32_t>(GBW), static_cast<int32_t>(GBH)};
  m_ProcessingStatus = JBIG2_STATUS_FINISHED;
  return m_ProcessingStatus;
}
