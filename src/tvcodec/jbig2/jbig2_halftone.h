// Halftones: pattern dictionaries (one collective bitmap cut into equal patterns), the gray-scale image decoding
// of bit planes, and halftone regions that draw a pattern per grid cell.
#ifndef TVCODEC_JBIG2_JBIG2_HALFTONE_H
#define TVCODEC_JBIG2_JBIG2_HALFTONE_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;
class CJBig2_Image;

class CJBig2_PatternDict : public CJBig2_Object {
 public:
  CJBig2_PatternDict() = default;
  CJBig2_PatternDict(const CJBig2_PatternDict&) = delete;
  CJBig2_PatternDict& operator=(const CJBig2_PatternDict&) = delete;
  ~CJBig2_PatternDict();

  uint32_t NUMPATS = 0;
  CJBig2_Image** HDPATS = nullptr;
  // The patterns' objects and their pixels, each kept in one block.
  uint8_t* m_pPatternSlots = nullptr;
  uint8_t* m_pPatternPixels = nullptr;
};

class CJBig2_PatternDictProc : public CJBig2_Object {
 public:
  // A new dictionary of GRAYMAX + 1 patterns, or null.
  CJBig2_PatternDict* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext);
  CJBig2_PatternDict* DecodeMMR(CJBig2_BitStream* pStream);

  bool HDMMR = false;
  uint32_t HDPW = 0;
  uint32_t HDPH = 0;
  uint32_t GRAYMAX = 0;
  uint8_t HDTEMPLATE = 0;

 private:
  CJBig2_PatternDict* Cut(CJBig2_Image* pCollective);
};

class CJBig2_GrayScaleImageProc : public CJBig2_Object {
 public:
  // The GSW x GSH gray values (row by row), allocated through the module; null on failure.
  uint32_t* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext);
  uint32_t* DecodeMMR(CJBig2_BitStream* pStream);

  // Set by a caller that will not read the values: the bit planes are then not decoded, and the values are
  // left unset. Decoding them can fail only where a block cannot be allocated (a plane whose coded data run out
  // is kept as far as it was decoded), so each plane's bitmap is still made and held as decoding would make it,
  // and the outcome is the same. The stream and the arithmetic decoder are left where they were, which only a
  // caller that discards them may allow.
  bool m_bSkipPlanes = false;

  bool GSMMR = false;
  bool GSUSESKIP = false;
  uint8_t GSBPP = 0;
  uint32_t GSW = 0;
  uint32_t GSH = 0;
  uint8_t GSTEMPLATE = 0;
  CJBig2_Image* GSKIP = nullptr;

 private:
  uint32_t* Decode(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext, CJBig2_BitStream* pStream);
};

class CJBig2_HalftoneRegionProc : public CJBig2_Object {
 public:
  CJBig2_Image* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext);
  CJBig2_Image* DecodeMMR(CJBig2_BitStream* pStream);

  // The most grid cells a region may have.
  static constexpr uint64_t kMaxCells = 0x1000000;

  // The grid cells the last Decode composed: only those whose pattern can touch the region are visited.
  uint64_t GetCellsComposed() const { return m_nCellsComposed; }

  uint32_t HBW = 0;
  uint32_t HBH = 0;
  bool HMMR = false;
  uint8_t HTEMPLATE = 0;
  uint32_t HNUMPATS = 0;
  CJBig2_Image* const* HPATS = nullptr;
  bool HDEFPIXEL = false;
  uint32_t HCOMBOP = 0;
  bool HENABLESKIP = false;
  uint32_t HGW = 0;
  uint32_t HGH = 0;
  int32_t HGX = 0;
  int32_t HGY = 0;
  uint16_t HRX = 0;
  uint16_t HRY = 0;
  uint32_t HPW = 0;
  uint32_t HPH = 0;

 private:
  CJBig2_Image* Decode(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext, CJBig2_BitStream* pStream);
  // The grid position of cell (ng, mg), floor-divided by 256.
  void CellPosition(uint32_t ng, uint32_t mg, int64_t* x, int64_t* y) const;
  // The grid rows mg0 to mg1 - 1 outside which no cell's pattern touches the region, and in row mg the cells
  // ng0 to ng1 - 1 whose patterns do (false when none does).
  void TouchingRows(uint32_t* mg0, uint32_t* mg1) const;
  bool TouchingCells(uint32_t mg, uint32_t* ng0, uint32_t* ng1) const;

  uint64_t m_nCellsComposed = 0;
};

#endif  // TVCODEC_JBIG2_JBIG2_HALFTONE_H
