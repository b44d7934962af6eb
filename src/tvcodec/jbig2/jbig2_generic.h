// The generic region decoding procedure: a bitmap from MQ-coded data with one of four context templates (whole,
// or progressively row by row under a pause object), or from MMR (Group 4) data.
#ifndef TVCODEC_JBIG2_JBIG2_GENERIC_H
#define TVCODEC_JBIG2_JBIG2_GENERIC_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;
class ITV_Pause;

// The contexts a template uses.
uint32_t JBig2_GenericContextCount(uint32_t GBTEMPLATE);

class CJBig2_GenericRegionProc : public CJBig2_Object {
 public:
  CJBig2_GenericRegionProc() = default;

  // The whole region at once into a new bitmap; a region of width or height 0 gives a bitmap without data;
  // null when the bitmap cannot be made or the coded data run out long before the region ends.
  CJBig2_Image* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext);
  // Progressive decoding into *pImage (made when empty). Status 3 (paused between rows), 4 or -1.
  int32_t StartDecodeArith(CJBig2_Image** pImage, CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                           ITV_Pause* pPause);
  int32_t ContinueDecode(ITV_Pause* pPause);
  // MMR decoding of the whole region into a new bitmap at *pImage, from the stream's bit position; the stream
  // is left where the Group 4 decoder stopped. Status 4 or -1.
  int32_t StartDecodeMMR(CJBig2_Image** pImage, CJBig2_BitStream* pStream);

  // The rows the last step produced: {0, first row, GBW, row after the last}.
  const JBig2Rect& GetReplaceRect() const { return m_ReplaceRect; }
  // True when the rows are decoded by the fast path (every template, any AT pixels, with or without a skip
  // bitmap); false for the general path, which forms every context from pixel reads.
  bool UseFastPath() const;
  // True when the AT pixels are the template's nominal ones.
  bool IsNominalAT() const;
  // Forces the general path (tests compare the two).
  void SetForceGeneralPath(bool bForce) { m_bForceGeneral = bForce; }

  // The decode's work meter, from which every decode takes the region's pixels (arithmetic coding) or the words
  // of its rows (MMR) before it starts; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;

  bool MMR = false;
  uint32_t GBW = 0;
  uint32_t GBH = 0;
  uint8_t GBTEMPLATE = 0;
  bool TPGDON = false;
  bool USESKIP = false;
  CJBig2_Image* SKIP = nullptr;
  // GBATX1, GBATY1, ... GBATX4, GBATY4.
  int32_t GBAT[8] = {};

 private:
  // Takes the work of decoding the region from the meter; false, with the reason reported, when too little is
  // left.
  bool SpendWork();
  int32_t ProgressiveDecodeArith(ITV_Pause* pPause);
  // Chooses the row routine for the region's parameters, once before its first row.
  void PlanRows();
  // Decodes the rows of pImage from *pRow to y1 - 1, *pRow ending at the next row to decode; false when the
  // coded data ran out (at row *pRow).
  bool DecodeRows(CJBig2_Image* pImage, uint32_t* pRow, uint32_t y1);

  uint32_t m_loopIndex = 0;
  int32_t m_ProcessingStatus = JBIG2_STATUS_READY;
  CJBig2_Image** m_pImage = nullptr;
  CJBig2_ArithDecoder* m_pArithDecoder = nullptr;
  JBig2ArithCtx* m_gbContext = nullptr;
  uint16_t m_DecodeType = 0;
  int m_LTP = 0;
  bool m_bForceGeneral = false;
  JBig2Rect m_ReplaceRect = {0, 0, 0, 0};
  // The row plan: fast or general path; on the fast path, the context bits the AT pixels leave alone, and the AT
  // pixels that are not nominal, read a byte at a time ({dx, dy, context bit}) or from the current row's history
  // ({shift, context bit}); mode 0 nominal, 1 byte reads only, 2 history too.
  bool m_bFast = false;
  uint32_t m_ATKeep = ~0u;
  uint32_t m_nATWin = 0;
  int32_t m_ATWin[4][3] = {};
  uint32_t m_nATNear = 0;
  uint32_t m_ATNear[4][2] = {};
  int m_ATMode = 0;
};

#endif  // TVCODEC_JBIG2_JBIG2_GENERIC_H
