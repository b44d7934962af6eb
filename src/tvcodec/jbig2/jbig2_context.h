// The decoding context of one JBIG2 stream: it reads the file header and the segments, keeps the segments that
// later ones refer to, dispatches each segment's data to its handler, keeps the page and puts regions onto it,
// and can stop between segments, between rows of a generic region or between cells of a halftone region and
// resume later.
#ifndef TVCODEC_JBIG2_JBIG2_CONTEXT_H
#define TVCODEC_JBIG2_JBIG2_CONTEXT_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_object.h"
#include "tvcodec/jbig2/jbig2_segment.h"

class CJBig2_BitStream;
class CJBig2_GenericRegionProc;
class CJBig2_HalftoneRegionProc;
class CJBig2_Image;
class CJBig2_SymbolDict;
class ITV_Pause;
struct JBig2Rect;

enum JBig2StreamType : int32_t {
  JBIG2_FILE_STREAM = 0,
  JBIG2_SQUENTIAL_STREAM = 1,
  JBIG2_RANDOM_STREAM = 2,
  JBIG2_EMBED_STREAM = 3,
};

// Where a decode stands.
enum JBig2Stage : int32_t {
  JBIG2_STAGE_NOT_STARTED = -1,
  JBIG2_STAGE_START = 0,
  JBIG2_STAGE_PAUSED_AT_START = 1,
  JBIG2_STAGE_SEQUENTIAL = 2,
  JBIG2_STAGE_RANDOM_HEADERS = 3,
  JBIG2_STAGE_RANDOM_DATA = 4,
  JBIG2_STAGE_DONE = 5,
};

class CJBig2_Context final : public CJBig2_Object, private CJBig2_Reclaimer {
 public:
  // A context over (pData, dwLength) with optional global segments; null when memory is refused. The module
  // must outlive the context.
  static CJBig2_Context* CreateContext(CJBig2_Module* pModule, const uint8_t* pGlobalData, uint32_t dwGlobalLength,
                                       const uint8_t* pData, uint32_t dwLength, int32_t nStreamType,
                                       ITV_Pause* pPause);
  static void DestroyContext(CJBig2_Context* pContext);

  // Decodes the first page into a page bitmap of the context's own making, handed to the caller through
  // *image (whenever one exists, also when paused or failed); the caller owns it, the context never frees it.
  int32_t GetFirstPage(CJBig2_Image** image, ITV_Pause* pPause);
  // Decodes the first page into the caller's buffer (stride a multiple of 4 and at least a row of whole words).
  int32_t GetFirstPage(uint8_t* pBuf, int32_t width, int32_t height, int32_t stride, ITV_Pause* pPause);
  // Runs or resumes the decoding.
  int32_t Continue(ITV_Pause* pPause);

  int32_t GetProcessingStatus() const { return m_ProcessingStatus; }
  // The page's pixels have been handed to a caller while decoding goes on: from now on the page bitmap never
  // moves or changes size (a region that would need it to grow fails), and it is never replaced.
  void FreezePage() { m_bPageFrozen = true; }
  CJBig2_Image* GetPageImage() const { return m_pPage; }
  // Hands the page bitmap of the context's own making to the caller, who owns it from now on; the context then
  // never replaces or frees it.
  CJBig2_Image* HandOutPage();

  // The memory a decode may hold (page, kept segments and working memory together), and the number of segments
  // it keeps.
  static constexpr uint64_t kMemoryLimit = 0x10000000;
  static constexpr int32_t kMaxSegments = 0x10000;
  // The drawing work a decode may spend (see CJBig2_WorkMeter): a floor for small pages, 4 per pixel of its page
  // and an amount per byte of its data (global segments included), at most kWorkLimit, which lets the largest page
  // the memory limit admits decode whole. Ordinary pages that compress well ask several times their pixels: a
  // page refined twice or more over a generic region, or a text region of one-pixel instances every other pixel
  // (a regular tint, each instance's values costing more than its pixel), which comes to about 2.3 per pixel.
  // Work that would pass what is left is refused with JBIG2_ERROR_LIMIT before it is drawn, with a message
  // naming what asked for it.
  static constexpr uint64_t kWorkBase = uint64_t{1} << 21;
  static constexpr uint64_t kWorkPerPagePixel = 4;
  static constexpr uint64_t kWorkPerByte = 64;
  static constexpr uint64_t kWorkLimit = uint64_t{1} << 30;
  // A lower work limit for this decode (tests use it).
  void SetWorkLimit(uint64_t qwLimit) {
    m_qwWorkLimit = qwLimit;
    SetWorkAllowance();
  }

  // Exposed for the decoder's own procedures.
  CJBig2_Segment* FindSegmentByNumber(uint32_t dwNumber);
  CJBig2_Segment* FindReferredSegmentByType(CJBig2_Segment* pSegment, uint8_t cType, int32_t nIndex);

  CJBig2_Context(CJBig2_Module* pModule, const uint8_t* pGlobalData, uint32_t dwGlobalLength, const uint8_t* pData,
                 uint32_t dwLength, int32_t nStreamType, ITV_Pause* pPause);
  ~CJBig2_Context();

 private:
  bool IsValid() const;
  int32_t DecodeFileHeader();
  int32_t DecodeSequential(ITV_Pause* pPause);
  int32_t DecodeEmbedded(ITV_Pause* pPause) { return DecodeSequential(pPause); }
  int32_t DecodeRandomAccess(ITV_Pause* pPause);
  int32_t DecodeRandomAccessData(ITV_Pause* pPause);

  int32_t ParseSegmentHeader(CJBig2_Segment* pSegment);
  // Fixes where the segment's data end (finding the end marker of a region of unknown length); false when they
  // cannot be found.
  int32_t LocateSegmentData(CJBig2_Segment* pSegment, uint32_t dwStart);
  int32_t ProcessSegmentData(CJBig2_Segment* pSegment, ITV_Pause* pPause);
  int32_t ParseSegmentData(CJBig2_Segment* pSegment, ITV_Pause* pPause);
  int32_t KeepSegment(CJBig2_Segment* pSegment);
  // Marks the segments this one refers to as retired or needed again, as its retention flags say.
  void RetireUnretained(CJBig2_Segment* pSegment);
  // Gives up the results of retired segments, the longest kept first, but none that the segment being decoded
  // refers to; they can no longer be referred to.
  bool Reclaim(uint64_t qwBytes) override;
  // Reports that a segment refers to what cannot be used: "region : problem", or, where a segment it refers to
  // was given up for memory, that.
  void ReportUnusableReference(CJBig2_Segment* pSegment, const char* region, const char* problem);
  int32_t ParseRegionInfo(JBig2RegionInfo* pRI);
  int32_t ParsePageInfo(CJBig2_Segment* pSegment);
  int32_t ParseTable(CJBig2_Segment* pSegment);
  int32_t ParseGenericRegion(CJBig2_Segment* pSegment, ITV_Pause* pPause);
  int32_t ParseGenericRefinementRegion(CJBig2_Segment* pSegment);
  int32_t ParseSymbolDict(CJBig2_Segment* pSegment, ITV_Pause* pPause);
  int32_t ParseTextRegion(CJBig2_Segment* pSegment);
  int32_t ParsePatternDict(CJBig2_Segment* pSegment, ITV_Pause* pPause);
  int32_t ParseHalftoneRegion(CJBig2_Segment* pSegment, ITV_Pause* pPause);
  int32_t StartHalftoneRegion(CJBig2_Segment* pSegment, ITV_Pause* pPause, int32_t* pStatus);
  bool CollectSymbols(CJBig2_Segment* pSegment, const char* region, CJBig2_Image*** pSymbols, uint32_t* pCount,
                      CJBig2_SymbolDict** pLastDict);

  // Whether a region of positive size lies wholly off the page (below it only where the page cannot grow).
  bool IsOffPage(const JBig2RegionInfo& ri) const;
  // The page growth rule, then composition of the band of rows rect of pImage at (x, y + band top). False when
  // the page would have to grow and cannot.
  bool ComposeRegion(const JBig2RegionInfo& ri, const CJBig2_Image* pImage, const JBig2Rect* pRect);
  bool GrowPage(int64_t nBottom);
  // The page growth rule for a region; false when the page would have to grow and cannot.
  bool GrowPageFor(const JBig2RegionInfo& ri);
  void DeletePendingRegion();
  // A generic or halftone region is being decoded in steps: its segment's data are being read or composed.
  bool HasPendingRegion() const { return m_pGRD || m_pHRD; }
  // Sets the work allowance for the page and the data the decode has now (the decode of global segments takes
  // its work from the decode that holds them).
  void SetWorkAllowance();
  // The result of a region or dictionary whose procedure failed: JBIG2_ERROR_LIMIT where the work was refused.
  int32_t Failure() const { return m_pWork->WasRefused() ? JBIG2_ERROR_LIMIT : JBIG2_ERROR_FATAL; }
  // Makes a new page bitmap of the context's own for the page information record.
  bool MakePage(const CJBig2_PageInfo& info);
  void DeletePage();
  bool HasOpenPage() const { return m_bInPage; }

  CJBig2_Module* m_pModule;
  // Every object of the decode but an own page bitmap is allocated through this budget.
  CJBig2_MemoryBudget m_Budget;
  CJBig2_Context* m_pGlobalContext = nullptr;
  int32_t m_nStreamType;
  CJBig2_BitStream* m_pStream = nullptr;
  bool m_bInPage = false;
  CJBig2_List<CJBig2_Segment>* m_pSegmentList = nullptr;
  CJBig2_List<CJBig2_PageInfo>* m_pPageInfoList = nullptr;
  CJBig2_Image* m_pPage = nullptr;
  bool m_bBufSpecified = false;
  bool m_bPageFrozen = false;
  bool m_bPageHandedOut = false;
  // Bytes of an own page bitmap counted against the budget.
  uint64_t m_qwPageCharge = 0;
  int32_t m_PauseStep = 0;
  ITV_Pause* m_pPause;
  int32_t m_nStage = JBIG2_STAGE_NOT_STARTED;
  int32_t m_ProcessingStatus = JBIG2_STATUS_READY;
  bool m_bFirstPage = false;

  // A generic region being decoded in steps.
  CJBig2_ArithDecoder* m_pArithDecoder = nullptr;
  CJBig2_GenericRegionProc* m_pGRD = nullptr;
  JBig2ArithCtx* m_gbContext = nullptr;
  JBig2RegionInfo m_ri = {};
  // A halftone region being composed in steps (m_ri holds its region information).
  CJBig2_HalftoneRegionProc* m_pHRD = nullptr;
  // The decode's work meter (that of the decode holding these global segments, for a global context), and the
  // most its allowance may be.
  CJBig2_WorkMeter m_Work;
  CJBig2_WorkMeter* m_pWork = &m_Work;
  uint64_t m_qwWorkLimit = kWorkLimit;
  // What the decode's arithmetic decoders decoded past the end of their data, global segments included.
  JBig2PastEnd m_PastEnd;

  // The segment whose data are being decoded (or wait, paused, to be decoded further), and the number of retired
  // segments that still hold their results.
  CJBig2_Segment* m_pProcessing = nullptr;
  int32_t m_nRetired = 0;

  // The segment sequential decoding works on, where its data begin and end, and (for a region of unknown data
  // length) the row count found after its end marker (-1 when none).
  CJBig2_Segment* m_pSegment = nullptr;
  uint32_t m_dwOffset = 0;
  uint32_t m_dwDataEnd = 0;
  uint32_t m_dwWindowEnd = 0;
  int64_t m_nRowCount = -1;
};

#endif  // TVCODEC_JBIG2_JBIG2_CONTEXT_H
