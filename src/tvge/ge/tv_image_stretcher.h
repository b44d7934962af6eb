// A resumable stretch of a bitmap source into a scanline composer: the quick nearest-pixel path over the
// source's row sampling, or the weighted path of the stretch engine. Sources of at least a million pixels return
// from Start so that the caller can pause between calls to Continue.
#ifndef TVGE_GE_TV_IMAGE_STRETCHER_H
#define TVGE_GE_TV_IMAGE_STRETCHER_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_stretch_kernels.h"

class CTV_StretchEngine;
class ITV_ScanlineComposer;

class CTV_ImageStretcher : public CTV_Object {
 public:
  CTV_ImageStretcher();
  ~CTV_ImageStretcher();

  // Starts the job; negative sizes mirror. True: more work, call Continue; false: finished or failed.
  bool Start(ITV_ScanlineComposer* dest_bitmap, const CTV_DIBSource* source, int32_t dest_width, int32_t dest_height,
             const TV_RECT& rect, uint32_t flags);

  // Goes on with the job; true when the pause object suspended it (call again), false when it is finished.
  bool Continue(ITV_Pause* pause);

  // Every destination row of the clip has been handed to the composer.
  bool IsComplete() const;

  // The format that stretched rows of a source take: 1-bpp sources become 8-bpp, palette sources full colour.
  static TVDIB_Format GetStretchedFormat(const CTV_DIBSource* src);

 private:
  CTV_ImageStretcher(const CTV_ImageStretcher&) = delete;
  CTV_ImageStretcher& operator=(const CTV_ImageStretcher&) = delete;

  bool StartQuickStretch();
  bool StartStretch();
  bool ContinueQuickStretch(ITV_Pause* pause);
  // Chooses the row kernel of the quick path; false when its columns cannot be had.
  bool PlanQuickColumns(int32_t clip_width);

  ITV_ScanlineComposer* m_pDest;
  const CTV_DIBSource* m_pSource;
  CTV_StretchEngine* m_pStretchEngine;
  uint32_t m_Flags;
  bool m_bFlipX;
  bool m_bFlipY;
  int32_t m_DestWidth;
  int32_t m_DestHeight;
  TV_RECT m_ClipRect;
  int32_t m_LineIndex;
  int32_t m_DestBPP;
  uint8_t* m_pScanline;
  uint8_t* m_pMaskScanline;
  TVDIB_Format m_DestFormat;
  // Quick path: the source line of the row composed last and where its pixels are (the row buffer or the
  // composer's own row); a row of the same source line is a copy of it.
  int32_t m_LastLine;
  const uint8_t* m_pLastRow;
  // Quick path over 8-bit (no palette), 24-bit and 32-bit sources: the source column of each clip column,
  // sampled by the stretch row kernels (null kernel: the source's own sampling).
  TV_StretchHorzFn m_QuickKernel;
  TV_StretchTaps m_QuickTaps;
  int32_t* m_pQuickColumns;
  // A row of the source line sampled last is sampled again rather than copied.
  bool m_bQuickResample;
};

#endif  // TVGE_GE_TV_IMAGE_STRETCHER_H
