// The generic refinement region decoding procedure: a bitmap decoded with the MQ decoder, each pixel predicted
// from the pixels already decoded and from a reference bitmap placed at an offset.
#ifndef TVCODEC_JBIG2_JBIG2_REFINEMENT_H
#define TVCODEC_JBIG2_JBIG2_REFINEMENT_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_Image;

// The contexts a refinement template uses.
uint32_t JBig2_RefinementContextCount(uint32_t GRTEMPLATE);

class CJBig2_RefinementRegionProc : public CJBig2_Object {
 public:
  CJBig2_RefinementRegionProc() = default;

  // A new GRW x GRH bitmap (without data for a width or height of 0); null when the bitmap cannot be made or
  // the coded data run out long before the region ends.
  CJBig2_Image* Decode(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* grContext);
  // Forces the general path (tests compare the two).
  void SetForceGeneralPath(bool bForce) { m_bForceGeneral = bForce; }

  // The decode's work meter, from which every decode takes the region's pixels before it starts; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;

  uint32_t GRW = 0;
  uint32_t GRH = 0;
  uint32_t GRTEMPLATE = 0;
  const CJBig2_Image* GRREFERENCE = nullptr;
  int32_t GRREFERENCEDX = 0;
  int32_t GRREFERENCEDY = 0;
  bool TPGRON = false;
  // GRATX1, GRATY1 (in the new bitmap), GRATX2, GRATY2 (in the reference).
  int32_t GRAT[4] = {};

 private:
  bool DecodeGeneral(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* grContext, CJBig2_Image* pImage);
  bool DecodeFast(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* grContext, CJBig2_Image* pImage);

  bool m_bForceGeneral = false;
};

class CJBig2_BitStream;

// Decodes the refinement data of a Huffman-coded symbol or text region: the dwSize bytes at the stream's
// (byte-aligned) position are arithmetic-coded on their own, so the decoder reads no further than them and the
// stream goes on right after them. The new bitmap or null.
CJBig2_Image* JBig2_DecodeRefinementData(CJBig2_BitStream* pStream, uint32_t dwSize,
                                         CJBig2_RefinementRegionProc* pGRRD, JBig2ArithCtx* grContext);

#endif  // TVCODEC_JBIG2_JBIG2_REFINEMENT_H
