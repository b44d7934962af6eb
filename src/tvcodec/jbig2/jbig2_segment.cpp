/*
 * Tears down a segment: its referred-to numbers go back to the module, and its result is destroyed
 * by the type that m_nResultType names.
 */
#include "tvcodec/jbig2/jbig2_segment.h"

#include "tvcodec/jbig2/jbig2_halftone.h"
#include "tvcodec/jbig2/jbig2_huffman.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_symbol.h"

CJBig2_Segment::~CJBig2_Segment() {
  GetModule()->Free(m_pReferred_to_segment_numbers);
  ClearResult();
}

void CJBig2_Segment::ClearResult() {
  switch (m_nResultType) {
    case JBIG2_IMAGE_POINTER:
      delete m_Result.im;
      break;
    case JBIG2_SYMBOL_DICT_POINTER:
      delete m_Result.sd;
      break;
    case JBIG2_PATTERN_DICT_POINTER:
      delete m_Result.pd;
      break;
    case JBIG2_HUFFMAN_TABLE_POINTER:
      delete m_Result.ht;
      break;
    default:
      // Any other type, void included, holds a raw module block, which is freed directly.
      if (m_Result.vd) GetModule()->Free(m_Result.vd);
      break;
  }
  // Clearing vd clears the one shared pointer, so a second call frees nothing.
  m_Result.vd = nullptr;
}
