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

  // The decode's work meter, from which the collective bitmap's decoding and the patterns' cutting take their
  // work before either starts; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;

  bool HDMMR = false;
  uint32_t HDPW = 0;
  uint32_t HDPH = 0;
  uint32_t GRAYMAX = 0;
  uint8_t HDTEMPLATE = 0;

 private:
  // Takes the work of the dictionary from the meter; false, with the reason reported, when too little is left.
  bool SpendWork();
  CJBig2_PatternDict* Cut(CJBig2_Image* pCollective);
};

// The gray-scale values of a grid, one per cell, held as their bit planes: plane j (GSW x GSH) holds bit j of
// every value, a bit a cell where the values would take 32.
class CJBig2_GrayScaleValues : public CJBig2_Object {
 public:
  CJBig2_GrayScaleValues() = default;
  CJBig2_GrayScaleValues(const CJBig2_GrayScaleValues&) = delete;
  CJBig2_GrayScaleValues& operator=(const CJBig2_GrayScaleValues&) = delete;
  ~CJBig2_GrayScaleValues();

  // The value of cell (x, y), which lies on the grid.
  uint32_t Get(uint32_t x, uint32_t y) const;
  // The value of the 64 cells from (x, y) on along the row, which lie on the grid, when they all hold the same one;
  // -1 otherwise.
  int64_t UniformRun(uint32_t x, uint32_t y) const;

  uint8_t m_nPlanes = 0;
  // Allocated through the module, each plane made.
  CJBig2_Image** m_pPlanes = nullptr;
};

class CJBig2_GrayScaleImageProc : public CJBig2_Object {
 public:
  // The GSW x GSH gray values, allocated through the module; null on failure.
  CJBig2_GrayScaleValues* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext);
  CJBig2_GrayScaleValues* DecodeMMR(CJBig2_BitStream* pStream);

  // Set by a caller that will not read the values: the bit planes are then not decoded, and the values are
  // left unset. Decoding them can fail only where a block cannot be allocated (a plane whose coded data run out
  // is kept as far as it was decoded), so each plane's bitmap is still made and held as decoding would make it,
  // and the outcome is the same. The stream and the arithmetic decoder are left where they were, which only a
  // caller that discards them may allow.
  bool m_bSkipPlanes = false;
  // The decode's work meter, from which each plane's decoding takes its work; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;

  bool GSMMR = false;
  bool GSUSESKIP = false;
  uint8_t GSBPP = 0;
  uint32_t GSW = 0;
  uint32_t GSH = 0;
  uint8_t GSTEMPLATE = 0;
  CJBig2_Image* GSKIP = nullptr;

 private:
  CJBig2_GrayScaleValues* Decode(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                                 CJBig2_BitStream* pStream);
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

  // The composing work done between two questions to the pause object.
  static constexpr uint64_t kPauseStep = 0x10000;

  // The grid cells the last decode composed: only those whose pattern can touch the region are visited, and
  // where composing every cell would pass the work limit, only those whose pattern shows in the end.
  uint64_t GetCellsComposed() const { return m_nCellsComposed; }
  // The composing work of the last decode: each row of a pattern composed costs the 64-bit words its pixels on
  // the region span (at least one).
  uint64_t GetWork() const { return m_qwWork; }
  bool IsOverBudget() const { return m_bOverBudget; }

  // The most composing work the region may take (none by default; tests set it).
  uint64_t m_qwWorkLimit = UINT64_MAX;
  // The decode's work meter: the region's bitmap and the gray values take their work from it, composing is held
  // to what it has left too and taken from it once the region is whole; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;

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
  // Whether the cells abut: a grid along the axes whose step is the patterns' size, square patterns, so that no
  // two cells overlap and a row of cells can be composed as one band of pattern rows laid side by side. A
  // combination operator past REPLACE keeps the cells one by one.
  bool CellsAbut() const;
  // The bands: the columns of cells that touch the region (the same for every row of cells), those of them
  // composing reaches, the words per pattern row they cost together, and the band they are laid into; false when
  // the band cannot be made.
  bool StartBands();
  // The rows of the region a row of cells at y covers.
  uint64_t RowsOnRegion(int64_t y) const;
  // Composes the band of cell row mg.
  void ComposeBand(uint32_t mg);
  // Composes cells from the cursor on; status 3 or 4.
  int32_t Compose(ITV_Pause* pPause);
  // Compose, then what only composing needed is freed once the region is finished.
  int32_t Step(ITV_Pause* pPause);

  CJBig2_Image* m_pRegion = nullptr;
  CJBig2_GrayScaleValues* m_pValues = nullptr;
  // One bit per grid cell: the cells composed, when not all are.
  CJBig2_Image* m_pChosen = nullptr;
  // Abutting cells: a row of cells' patterns side by side, the columns of cells laid into it, and its work per
  // pattern row.
  bool m_bBands = false;
  CJBig2_Image* m_pBand = nullptr;
  uint32_t m_ngBand0 = 0;
  uint32_t m_ngBand1 = 0;
  uint32_t m_ngBandReach = 0;
  uint64_t m_qwBandWork = 0;
  // Per pattern row, for each value a cell can hold, the row's bits of the pattern drawn (in the top bits), or
  // with m_bBandBytes, for each byte of a single bit plane, those of its eight cells; none for wide patterns or
  // many values.
  uint64_t* m_pBandBits = nullptr;
  bool m_bBandBytes = false;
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
