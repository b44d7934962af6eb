// Separable weighted stretching: a weight table per axis in 16.16 fixed point, a horizontal pass from the source
// rows into an intermediate buffer, then a vertical pass from the intermediate rows into a scanline composer.
// Shrinking averages the covered source area; enlarging interpolates (nearest, linear or cubic).
#ifndef TVGE_GE_TV_STRETCH_ENGINE_H
#define TVGE_GE_TV_STRETCH_ENGINE_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_stretch_kernels.h"

class ITV_ScanlineComposer;

// Stretch flags; other bits are ignored.
enum : uint32_t {
  TVDIB_STRETCH_QUICK = 0x04,      // the quick nearest-pixel path of the image stretcher
  TVDIB_STRETCH_BILINEAR = 0x20,   // two-tap linear interpolation where the weighted path interpolates
  TVDIB_STRETCH_BICUBIC = 0x80,    // four-tap cubic interpolation; sums are clamped
  TVDIB_STRETCH_NOSMOOTH = 0x100,  // nearest source pixel on both axes, never area averaging
};

// The cubic convolution kernel with a = -1, k(x) = x^3 - 2x^2 + 1 on [0, 1) and -(x - 1)(x - 2)^2 on [1, 2],
// sampled at distances i / 256 for 0 <= i <= 512; each entry is 256 k + 0.5 truncated toward zero.
struct TV_CubicWeightTable {
  constexpr TV_CubicWeightTable() : value() {
    for (int i = 0; i <= 512; ++i) {
      const double x = i / 256.0;
      const double k = x < 1.0 ? x * x * x - 2.0 * x * x + 1.0 : -(x - 1.0) * (x - 2.0) * (x - 2.0);
      value[i] = static_cast<int32_t>(256.0 * k + 0.5);
    }
  }
  constexpr int32_t operator[](int32_t i) const { return value[i]; }

  int32_t value[513];
};
inline constexpr TV_CubicWeightTable TV_CubicWeights;

// How the engine carries source pixels into destination pixels, chosen from the two depths and whether the
// source has alpha.
enum class TV_StretchMethod : int32_t {
  None = 0,          // not chosen yet
  BitsToGray = 1,    // 1 bpp into 8 bpp
  BitsToOther = 2,   // 1 bpp into wider pixels, one gray byte each
  Gray = 3,          // 8 bpp into 8 bpp
  GrayAlpha = 4,     // 8 bpp with alpha into 8 bpp
  Palette = 5,       // 8 bpp through the palette into 24 or 32 bpp
  PaletteAlpha = 6,  // 8 bpp with alpha through the palette into 24 or 32 bpp
  Color = 7,         // 24 or 32 bpp into 24 or 32 bpp
  ColorAlpha = 8,    // 24 or 32 bpp with alpha into 24 or 32 bpp
};

// One destination pixel's item of a weight table: the first and the last source pixel that feed it, followed in
// the table by one weight per source pixel from first to last, fractions of 65536.
struct TV_WeightItem {
  int32_t first;
  int32_t last;

  // The source pixels the item takes.
  int32_t Taps() const { return last - first + 1; }
  // The weights: that of source pixel first + k at k.
  const int32_t* Weights() const { return reinterpret_cast<const int32_t*>(this) + 2; }
  int32_t* Weights() { return reinterpret_cast<int32_t*>(this) + 2; }
  // The weight of source pixel `pixel`, first to last.
  int32_t WeightOf(int32_t pixel) const { return reinterpret_cast<const int32_t*>(this)[2 + pixel - first]; }
};
static_assert(sizeof(TV_WeightItem) == 2 * sizeof(int32_t), "the weights follow the two pixel numbers");

// One axis of a stretch: for each destination pixel of [dest min, dest max) the source pixels that feed it and
// their weights.
class CTV_WeightTable {
 public:
  CTV_WeightTable();
  ~CTV_WeightTable();

  // Builds the table; on a refused size or a failed allocation the table stays empty.
  void Calc(int32_t dest_len, int32_t dest_min, int32_t dest_max, int32_t src_len, int32_t src_min, int32_t src_max,
            uint32_t flags);

  void Free();

  // Exchanges the tables of this and `other`.
  void Swap(CTV_WeightTable& other);

  bool IsEmpty() const { return m_pWeightTables == nullptr; }

  // The bytes of one destination pixel's item.
  uint32_t ItemSize() const { return m_ItemSize; }

  // The item of a destination pixel of the built range.
  const TV_WeightItem* GetPixelWeight(int32_t pixel) const {
    return reinterpret_cast<const TV_WeightItem*>(m_pWeightTables +
                                                  static_cast<size_t>(pixel - m_DestMin) * m_ItemSize);
  }

 private:
  CTV_WeightTable(const CTV_WeightTable&) = delete;
  CTV_WeightTable& operator=(const CTV_WeightTable&) = delete;

  TV_WeightItem* ItemAt(int32_t pixel) {
    return reinterpret_cast<TV_WeightItem*>(m_pWeightTables + static_cast<size_t>(pixel - m_DestMin) * m_ItemSize);
  }

  int32_t m_DestMin;
  uint32_t m_ItemSize;
  uint8_t* m_pWeightTables;
};

// The vertical taps of a stretch: how many source rows one destination row takes at most, whether they only move
// forward, whether every item has at most four taps of weights 0..65536, and whether each is one row of weight
// 65536.
struct TV_StretchRowTaps {
  int32_t span;
  bool forward;
  bool few;
  bool nearest;
};

// What the plan of a stretch (its weight tables and columns) follows from.
struct TV_StretchPlanKey;

class CTV_StretchEngine : public CTV_Object {
 public:
  // The destination width and height are negative for a mirrored result; the clip is in destination
  // coordinates. Neither the composer nor the source is owned.
  CTV_StretchEngine(ITV_ScanlineComposer* dest_bitmap, TVDIB_Format dest_format, int32_t dest_width,
                    int32_t dest_height, const TV_RECT& clip_rect, const CTV_DIBSource* src_bitmap, uint32_t flags);
  ~CTV_StretchEngine();

  // Prepares the horizontal pass; false leaves the engine in state 0, which composes nothing.
  bool StartStretchHorz();

  // Runs the horizontal pass (true: suspended by the pause object) and then the vertical pass.
  bool Continue(ITV_Pause* pause);

  // Stretches source rows into the intermediate buffer from the current row on; true when suspended.
  bool ContinueStretchHorz(ITV_Pause* pause);

  // Stretches the intermediate rows vertically and hands every destination row to the composer.
  void StretchVert();

  // Every destination row of the clip has been handed to the composer.
  bool IsComplete() const { return m_bComplete; }

 private:
  CTV_StretchEngine(const CTV_StretchEngine&) = delete;
  CTV_StretchEngine& operator=(const CTV_StretchEngine&) = delete;

  void StretchRowHorz(int32_t src_row);
  // The horizontal pass of a source row when every destination row is a nearest row.
  void StretchRowHorzIntoRows(int32_t src_row);

  // Chooses the row kernels for the weight tables and sizes the intermediate rows; false when a buffer cannot
  // be had. With `kept`, the summary of the vertical taps and the horizontal columns are those of a plan kept
  // from an earlier stretch of the same kind.
  bool PlanRows(int32_t rows, bool kept);
  // The horizontal taps as the row kernels' columns (none when the kernels cannot take the table); false when
  // the buffer cannot be had.
  bool PlanColumns();

  // The weight tables, the summary of the vertical taps and the columns of the last stretch of the same sizes,
  // clip, flags and pixel layouts that this thread finished, taken over; false when there is none.
  bool TakeKeptPlan();
  // Leaves this stretch's plan to the thread for the next stretch of the same kind.
  void KeepPlan();
  TV_StretchPlanKey MakePlanKey() const;

  // The intermediate row (and intermediate alpha row) of a source row of the source clip.
  uint8_t* InterRow(int32_t src_row) const;
  uint8_t* InterAlphaRow(int32_t src_row) const;

  // Composes the destination rows whose source rows are all in the intermediate rows, up to `last_src_row`.
  void ComposeReadyRows(int32_t last_src_row);

  // Stretches one destination row vertically and hands it to the composer.
  void ComposeRow(int32_t dest_row);
  void StretchRowVertGeneral(const TV_WeightItem* item);
  // The row kernels' form of a vertical item of at most four taps, into `dest`; false when the method has none.
  bool StretchRowVertTwoTaps(const TV_WeightItem* item, uint8_t* dest);
  // The same for an item of three or four taps.
  bool StretchRowVertTaps(const TV_WeightItem* item, uint8_t* dest);
  // The horizontal taps of a table of up to `count` (3 or 4) taps a column for `kernel`; false when the buffer
  // cannot be had.
  bool PlanManyTaps(int32_t count, TV_StretchHorzFn kernel);

  TVDIB_Format m_DestFormat;
  int32_t m_DestBpp;
  int32_t m_SrcBpp;
  bool m_bHasAlpha;
  ITV_ScanlineComposer* m_pDestBitmap;
  int32_t m_DestWidth;
  int32_t m_DestHeight;
  TV_RECT m_DestClip;
  uint8_t* m_pDestScanline;
  uint8_t* m_pDestMaskScanline;
  TV_RECT m_SrcClip;
  const CTV_DIBSource* m_pSource;
  const uint32_t* m_pSrcPalette;
  int32_t m_SrcWidth;
  int32_t m_SrcHeight;
  int32_t m_SrcPitch;
  int32_t m_InterPitch;
  int32_t m_ExtraMaskPitch;
  uint8_t* m_pInterBuf;
  uint8_t* m_pExtraAlphaBuf;
  TV_StretchMethod m_TransMethod;
  uint32_t m_Flags;
  CTV_WeightTable m_WeightTable;
  int32_t m_CurRow;
  int32_t m_State;

  // The palette entries as the bytes a palette source contributes per pixel, first byte lowest (blue, green,
  // red for RGB palettes; cyan, magenta, yellow, black for CMYK ones), for the palette-expanding methods.
  uint32_t m_PaletteBytes[256];
  bool m_bComplete;

  // The vertical weight table, built with the horizontal one.
  CTV_WeightTable m_VertTable;
  // Intermediate rows kept: a ring of the rows the vertical pass still needs when the vertical taps move
  // forward monotonically, else one row per source row of the clip (destination rows are then composed after
  // the horizontal pass).
  int32_t m_InterRows;
  bool m_bRing;
  // The next destination row to compose.
  int32_t m_NextDestRow;
  // Running sums of the general vertical pass (one per byte of a row and per alpha byte).
  int32_t* m_pVertSums;
  // Row kernels: the horizontal one (null: the general per-tap loops) and whether every vertical item has at
  // most four taps of weights 0..65536.
  const TV_StretchKernels* m_pKernels;
  TV_StretchHorzFn m_HorzKernel;
  bool m_bVertTwoTaps;
  // The general per-tap loops over a whole intermediate image, without shortcuts (the reference of tests).
  bool m_bGeneral;
  // Rows are built in the composer's own rows (its GetScanlineBuffer) rather than copied there from the
  // destination row buffer; the row made last, whose colours clear pixels keep.
  bool m_bDirect;
  const uint8_t* m_pPrevRow;
  // Every destination row is one source row of weight 65536 (nearest rows): the horizontal pass builds each
  // source row straight into the first destination row that takes it, and skips rows that none takes.
  bool m_bNearestRows;
  TV_StretchTaps m_Taps;
  void* m_pTapsBuf;
  TV_StretchRowTaps m_RowTaps;
  // The weight tables and columns were made (or taken over) whole, and can be kept.
  bool m_bPlanMade;
};

#endif  // TVGE_GE_TV_STRETCH_ENGINE_H
