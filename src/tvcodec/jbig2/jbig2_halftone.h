// Halftones: pattern dictionaries (one collective bitmap cut into equal patterns), the gray-scale image decoding
// of bit planes, and halftone regions that draw a pattern per grid cell.
#ifndef TVCODEC_JBIG2_JBIG2_HALFTONE_H
#define TVCODEC_JBIG2_JBIG2_HALFTONE_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;
class CJBig2_Image;
class ITV_Pause;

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
  CJBig2_HalftoneRegionProc() = default;
  CJBig2_HalftoneRegionProc(const CJBig2_HalftoneRegionProc&) = delete;
  CJBig2_HalftoneRegionProc& operator=(const CJBig2_HalftoneRegionProc&) = delete;
  ~CJBig2_HalftoneRegionProc();

  // The whole region at once into a new bitmap, or null (a failure, or more composing than the work limit allows).
  CJBig2_Image* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext);
  CJBig2_Image* DecodeMMR(CJBig2_BitStream* pStream);
  // The gray-scale values decoded whole, then the cells composed with the pause object asked between them.
  // Status 3 (paused while composing: the coded data are read, ContinueDecode goes on), 4 (TakeRegion gives the
  // region) or -1 (IsOverBudget tells a refusal of the work from other failures).
  int32_t StartDecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext, ITV_Pause* pPause);
  int32_t StartDecodeMMR(CJBig2_BitStream* pStream, ITV_Pause* pPause);
  int32_t ContinueDecode(ITV_Pause* pPause);
  // The finished region, handed to the caller, or null.
  CJBig2_Image* TakeRegion();

  // The most grid cells a region may have.
  static constexpr uint64_t kMaxCells = 0x1000000;
  // The composing work done between two questions to the pause object.
  static constexpr uint64_t kPauseStep = 0x10000;

  // The grid cells the last decode composed: only those whose pattern can touch the region are visited, and
  // where composing every cell would pass the work limit, only those whose pattern shows in the end.
  uint64_t GetCellsComposed() const { return m_nCellsComposed; }
  // The composing work of the last decode: each row of a pattern composed costs the 64-bit words its pixels on
  // the region span (at least one).
  uint64_t GetWork() const { return m_qwWork; }
  bool IsOverBudget() const { return m_bOverBudget; }

  // The most composing work the region may take (none by default; a decoding context gives what its decode has
  // left).
  uint64_t m_qwWorkLimit = UINT64_MAX;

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
  // An area of grid positions in 1/256 pixel: x from xlo to xhi - 1, y from ylo to yhi - 1.
  struct Area {
    int64_t xlo, xhi, ylo, yhi;
  };
  // The area of the cells at position (x, y).
  static Area PixelArea(int64_t x, int64_t y) { return {x * 256, x * 256 + 256, y * 256, y * 256 + 256}; }

  int32_t Start(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext, CJBig2_BitStream* pStream,
                ITV_Pause* pPause);
  // Frees what a decode holds, the region included.
  void Release();
  // The grid position of cell (ng, mg), floor-divided by 256.
  void CellPosition(uint32_t ng, uint32_t mg, int64_t* x, int64_t* y) const;
  // The grid rows, from mg0 on and before mg1, outside which no cell lies in the area, and the cells of row mg
  // that do, ng0 to ng1 - 1 (false when none does).
  void RowsIn(const Area& area, uint32_t* mg0, uint32_t* mg1) const;
  bool CellsIn(const Area& area, uint32_t mg, uint32_t* ng0, uint32_t* ng1) const;
  // The area of positions whose pattern touches the region.
  Area Touching() const;
  // The work of composing a pattern at (x, y); 0 where it changes nothing.
  uint64_t CellWork(int64_t x, int64_t y) const;
  // Chooses how the cells are composed: all of them, when that fits the work limit; else, where cells can share a
  // position, only those whose pattern shows in the end (marked in m_pChosen). False when even that passes the
  // limit, or memory is refused.
  bool Plan();
  // Marks the cells composed at one position: the last one there under REPLACE, else one of each pattern that
  // leaves a trace (any for OR and AND, an odd count for XOR and XNOR). The work is added.
  void ChoosePlace(int64_t x, int64_t y, uint32_t mgFirst, uint8_t* marks);
  // Composes cells from the cursor on; status 3 or 4.
  int32_t Compose(ITV_Pause* pPause);
  // Compose, then what only composing needed is freed once the region is finished.
  int32_t Step(ITV_Pause* pPause);

  CJBig2_Image* m_pRegion = nullptr;
  uint32_t* m_pValues = nullptr;
  // One bit per grid cell: the cells composed, when not all are.
  CJBig2_Image* m_pChosen = nullptr;
  int32_t m_Status = JBIG2_STATUS_READY;
  bool m_bOverBudget = false;
  // The cursor: the rows with cells touching the region, the next cell to visit and the end of its row's cells.
  uint32_t m_mg = 0;
  uint32_t m_mg1 = 0;
  uint32_t m_ng = 0;
  uint32_t m_ng1 = 0;
  uint64_t m_nCellsComposed = 0;
  uint64_t m_qwWork = 0;
};

#endif  // TVCODEC_JBIG2_JBIG2_HALFTONE_H
