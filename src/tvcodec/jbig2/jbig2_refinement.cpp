#include "tvcodec/jbig2/jbig2_refinement.h"

#include <cstring>

#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_image.h"

namespace {

// The context of the typical-prediction bit: the one in which only r(x, y) is set.
constexpr uint32_t kSLTP[2] = {0x0010, 0x0008};

// The nominal AT pixels of template 0.
constexpr int32_t kNominalRefAT[4] = {-1, -1, -1, -1};

uint32_t Pixel(const CJBig2_Image* im, int64_t x, int64_t y) {
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
  return static_cast<uint32_t>(im->GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

// The context of pixel (x, y) from pixel reads: p of the bitmap being decoded, r of the reference moved by
// (dx, dy).
uint32_t GeneralContext(const CJBig2_Image* out, const CJBig2_Image* ref, uint32_t tmpl, const int32_t* at,
                        int64_t dx, int64_t dy, int64_t x, int64_t y) {
  auto p = [&](int64_t a, int64_t b) { return Pixel(out, x + a, y + b); };
  auto r = [&](int64_t a, int64_t b) { return Pixel(ref, x + a - dx, y + b - dy); };
  if (tmpl == 0) {
    return r(1, 1) | r(0, 1) << 1 | r(-1, 1) << 2 | r(1, 0) << 3 | r(0, 0) << 4 | r(-1, 0) << 5 | r(1, -1) << 6 |
           r(0, -1) << 7 | r(at[2], at[3]) << 8 | p(-1, 0) << 9 | p(1, -1) << 10 | p(0, -1) << 11 |
           p(at[0], at[1]) << 12;
  }
  return r(1, 1) | r(0, 1) << 1 | r(1, 0) << 2 | r(0, 0) << 3 | r(-1, 0) << 4 | r(0, -1) << 5 | p(-1, 0) << 6 |
         p(1, -1) << 7 | p(0, -1) << 8 | p(-1, -1) << 9;
}

// The nine reference pixels around (x, y), reference moved by (dx, dy): 1 or 0 when they all agree, else -1.
int TypicalValue(const CJBig2_Image* ref, int64_t dx, int64_t dy, int64_t x, int64_t y) {
  uint32_t sum = 0;
  for (int64_t b = -1; b <= 1; ++b)
    for (int64_t a = -1; a <= 1; ++a) sum += Pixel(ref, x + a - dx, y + b - dy);
  return sum == 0 ? 0 : sum == 9 ? 1 : -1;
}

// The output bytes decoded between two looks at the end-of-data guard.
constexpr uint32_t kGuardBytes = 2048;

}  // namespace

uint32_t JBig2_RefinementContextCount(uint32_t GRTEMPLATE) { return GRTEMPLATE ? 1024 : 8192; }

CJBig2_Image* CJBig2_RefinementRegionProc::Decode(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* grContext) {
  CJBig2_Module* module = GetModule();
  if (GRW == 0 || GRH == 0) return new (module) CJBig2_Image(0, 0);
  if (!JBig2_Spend(m_pWork, static_cast<uint64_t>(GRW) * GRH)) {
    module->ReportError("Generic refinement region decoding procedure: decoding %u x %u pixels takes too much work.",
                        GRW, GRH);
    return nullptr;
  }
  CJBig2_Image* pImage = new (module) CJBig2_Image(GRW <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(GRW) : 0,
                                                   GRH <= 0x7FFFFFFF ? static_cast<int32_t>(GRH) : 0);
  if (!pImage || !pImage->m_pData) {
    module->ReportError(
        "Generic refinement region decoding procedure: Create Image Failed with width = %d, height = %d\n",
        static_cast<int32_t>(GRW), static_cast<int32_t>(GRH));
    delete pImage;
    return nullptr;
  }
  pImage->Fill(false);
  const bool ok = m_bForceGeneral ? DecodeGeneral(pArithDecoder, grContext, pImage)
                                  : DecodeFast(pArithDecoder, grContext, pImage);
  if (!ok) {
    module->ReportError("Generic refinement region decoding procedure: coded data end before the region does\n");
    delete pImage;
    return nullptr;
  }
  return pImage;
}

// The plain version: every context from pixel reads.
bool CJBig2_RefinementRegionProc::DecodeGeneral(CJBig2_ArithDecoder* decoder, JBig2ArithCtx* grContext,
                                                CJBig2_Image* pImage) {
  const uint32_t tmpl = GRTEMPLATE ? 1 : 0;
  int LTP = 0;
  for (uint32_t y = 0; y < GRH; ++y) {
    if (TPGRON) LTP ^= decoder->Decode(&grContext[kSLTP[tmpl]]);
    for (uint32_t x = 0; x < GRW; ++x) {
      int v = LTP ? TypicalValue(GRREFERENCE, GRREFERENCEDX, GRREFERENCEDY, x, y) : -1;
      if (v < 0) {
        const uint32_t ctx = GeneralContext(pImage, GRREFERENCE, tmpl, GRAT, GRREFERENCEDX, GRREFERENCEDY, x, y);
        v = decoder->Decode(&grContext[ctx]);
      }
      if (v) pImage->SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), 1);
    }
    decoder->NoteDecoded(GRW);
    if (decoder->IsExhausted()) return false;
  }
  return true;
}

// The fast version. For each row the three reference rows around it are first cut out, moved by the reference
// offsets, into byte rows aligned with the new bitmap (one byte of neighbours on either side); the context then
// lives in one integer that shifts one pixel at a time, taking in the pixels two to the right through 24-bit
// windows over those rows and over the row above. AT pixels other than the nominal (-1, -1) of template 0 are read
// straight from the bitmaps, the new row being written as it is decoded.
bool CJBig2_RefinementRegionProc::DecodeFast(CJBig2_ArithDecoder* decoder, JBig2ArithCtx* grContext,
                                             CJBig2_Image* pImage) {
  CJBig2_Module* module = GetModule();
  const uint32_t tmpl = GRTEMPLATE ? 1 : 0;
  const bool bAT = tmpl == 0 && (GRAT[0] != -1 || GRAT[1] != -1 || GRAT[2] != -1 || GRAT[3] != -1);
  const uint32_t nBytes = (GRW + 7) >> 3;
  const uint32_t rowBytes = nBytes + 2;
  uint8_t* rows = static_cast<uint8_t*>(module->Malloc2(rowBytes, 4));
  if (!rows) return false;
  uint8_t* ref[3] = {rows, rows + rowBytes, rows + 2 * rowBytes};
  uint8_t* above = rows + 3 * rowBytes;
  const int64_t dx = GRREFERENCEDX, dy = GRREFERENCEDY;
  const int64_t stride = pImage->m_nStride;
  int LTP = 0;
  bool ok = true;
  JBig2ArithState s = decoder->m_State;
  for (uint32_t y = 0; y < GRH && ok; ++y) {
    if (TPGRON) LTP ^= s.Decode(&grContext[kSLTP[tmpl]]);
    for (int k = 0; k < 3; ++k) GRREFERENCE->ExtractRowBits(static_cast<int64_t>(y) - 1 + k - dy, -dx - 8, ref[k], rowBytes);
    memset(above, 0, rowBytes);
    if (y > 0) memcpy(above + 1, pImage->m_pData + (y - 1) * stride, nBytes);
    uint8_t* out = pImage->m_pData + static_cast<int64_t>(y) * stride;
    uint32_t ctx = GeneralContext(pImage, GRREFERENCE, tmpl, kNominalRefAT, dx, dy, 0, y);
    for (uint32_t k0 = 0; k0 < nBytes && ok; k0 += kGuardBytes) {
      const uint32_t k1 = nBytes - k0 > kGuardBytes ? k0 + kGuardBytes : nBytes;
      for (uint32_t k = k0; k < k1; ++k) {
        // Columns 8k - 8 to 8k + 15 of each row.
        const uint32_t r0 = static_cast<uint32_t>(ref[0][k]) << 16 | ref[0][k + 1] << 8 | ref[0][k + 2];
        const uint32_t r1 = static_cast<uint32_t>(ref[1][k]) << 16 | ref[1][k + 1] << 8 | ref[1][k + 2];
        const uint32_t r2 = static_cast<uint32_t>(ref[2][k]) << 16 | ref[2][k + 1] << 8 | ref[2][k + 2];
        const uint32_t pa = static_cast<uint32_t>(above[k]) << 16 | above[k + 1] << 8 | above[k + 2];
        const uint32_t nBits = k + 1 < nBytes ? 8 : GRW - (k << 3);
        uint32_t byte = 0;
        for (uint32_t j = 0; j < nBits; ++j) {
          // Pixel x + d of a row is bit 15 - j - d of its window.
          int v = -1;
          if (LTP) {
            const uint32_t g = ((r0 >> (14 - j)) & 7) | ((r1 >> (14 - j)) & 7) << 3 | ((r2 >> (14 - j)) & 7) << 6;
            v = g == 0 ? 0 : g == 0x1FF ? 1 : -1;
          }
          if (v < 0) {
            uint32_t cx = ctx;
            if (bAT) {
              const int64_t x = (static_cast<int64_t>(k) << 3) + j;
              cx = (ctx & ~0x1100u) | Pixel(pImage, x + GRAT[0], static_cast<int64_t>(y) + GRAT[1]) << 12 |
                   Pixel(GRREFERENCE, x + GRAT[2] - dx, static_cast<int64_t>(y) + GRAT[3] - dy) << 8;
            }
            v = s.Decode(&grContext[cx]);
          }
          const uint32_t bit = static_cast<uint32_t>(v);
          byte |= bit << (7 - j);
          if (bAT) out[k] = static_cast<uint8_t>(byte);
          if (tmpl == 0) {
            ctx = ((ctx << 1) & 0x19B6) | ((r2 >> (13 - j)) & 1) | ((r1 >> (13 - j)) & 1) << 3 |
                  ((r0 >> (13 - j)) & 1) << 6 | bit << 9 | ((pa >> (13 - j)) & 1) << 10;
          } else {
            ctx = ((ctx << 1) & 0x31A) | ((r2 >> (13 - j)) & 1) | ((r1 >> (13 - j)) & 1) << 2 |
                  ((r0 >> (14 - j)) & 1) << 5 | bit << 6 | ((pa >> (13 - j)) & 1) << 7;
          }
        }
        out[k] = static_cast<uint8_t>(byte);
      }
      decoder->m_State = s;
      decoder->NoteDecoded(static_cast<uint64_t>(k1 - k0) * 8);
      ok = !decoder->IsExhausted();
    }
  }
  module->Free(rows);
  return ok;
}

CJBig2_Image* JBig2_DecodeRefinementData(CJBig2_BitStream* pStream, uint32_t dwSize,
                                         CJBig2_RefinementRegionProc* pGRRD, JBig2ArithCtx* grContext) {
  CJBig2_ArithDecoder* decoder = new (pGRRD->GetModule()) CJBig2_ArithDecoder;
  if (!decoder) return nullptr;
  const uint32_t start = pStream->GetOffset();
  const uint32_t windowEnd = pStream->GetLength();
  pStream->SetWindowEnd(dwSize < windowEnd - start ? start + dwSize : windowEnd);
  decoder->Init(pStream);
  CJBig2_Image* image = pGRRD->Decode(decoder, grContext);
  delete decoder;
  pStream->SetWindowEnd(windowEnd);
  pStream->SetOffset(start);
  pStream->AddOffset(dwSize);
  return image;
}
