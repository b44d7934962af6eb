/*
 * Decodes a JBIG2 stream into a page bitmap by parsing segment headers, locating each segment's
 * data, dispatching on segment type to the dictionary, region, table and page parsers, and
 * composing region bitmaps onto the page. Global segments are decoded by a nested context that
 * shares this context's work counter and past-end allowance, and its segments are searched first.
 * Every allocation is charged to a budget whose reclaimer is this context, so retired segment
 * results can be freed on demand. A decode starts with one of the GetFirstPage overloads; when a
 * pause is requested the stage is recorded, and Continue resumes from it.
 */
#include "tvcodec/jbig2/jbig2_context.h"

#include <cstring>

#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_generic.h"
#include "tvcodec/jbig2/jbig2_halftone.h"
#include "tvcodec/jbig2/jbig2_huffman.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvge/ge/tv_dib.h"

namespace {

// Compared byte for byte with the start of a file-type stream; any mismatch rejects the stream
// before anything else is read.
constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// The shortest segment header: number, flags, short referred-to count, one-byte page association, data length.
constexpr uint32_t kMinHeaderSize = 11;

// True for exactly the twelve types that ParseSegmentData sends to the text, halftone, generic and
// refinement region parsers, which all draw on a page and so need one open first.
bool IsRegionType(uint32_t type) {
  switch (type) {
    case 4:
    case 6:
    case 7:
    case 20:
    case 22:
    case 23:
    case 36:
    case 38:
    case 39:
    case 40:
    case 42:
    case 43:
      return true;
    default:
      return false;
  }
}

// Reads four bytes most significant first, so 00 00 01 02 gives 258; the caller has already
// checked that all four bytes lie inside the data.
uint32_t ReadBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

}  // namespace

// The nested global context is made through this same function, with the outer budget acting as
// its module, so its allocations count against the outer budget.
CJBig2_Context* CJBig2_Context::CreateContext(CJBig2_Module* pModule, const uint8_t* pGlobalData,
                                              uint32_t dwGlobalLength, const uint8_t* pData, uint32_t dwLength,
                                              int32_t nStreamType, ITV_Pause* pPause) {
  CJBig2_Context* pContext =
      new (pModule) CJBig2_Context(pModule, pGlobalData, dwGlobalLength, pData, dwLength, nStreamType, pPause);
  // The constructor cannot report failure, so a context missing its stream, segment list or
  // page-information list is deleted here, and the caller gets null.
  if (pContext && !pContext->IsValid()) {
    delete pContext;
    return nullptr;
  }
  return pContext;
}

void CJBig2_Context::DestroyContext(CJBig2_Context* pContext) { delete pContext; }

// The nested global context is built before this context's own stream, so a failure there leaves
// m_pStream null and IsValid false.
CJBig2_Context::CJBig2_Context(CJBig2_Module* pModule, const uint8_t* pGlobalData, uint32_t dwGlobalLength,
                               const uint8_t* pData, uint32_t dwLength, int32_t nStreamType, ITV_Pause* pPause)
    : m_pModule(pModule), m_Budget(pModule, kMemoryLimit), m_nStreamType(nStreamType), m_pPause(pPause) {
  // When memory runs short, the budget calls back into Reclaim on this context.
  m_Budget.SetReclaimer(this);
  if (pGlobalData && dwGlobalLength) {
    m_pGlobalContext = CreateContext(&m_Budget, nullptr, 0, pGlobalData, dwGlobalLength, JBIG2_EMBED_STREAM, pPause);
    if (!m_pGlobalContext) return;
    // The global segments are part of this decode: they spend its work and its allowance past the end of data.
    m_pGlobalContext->m_pWork = m_pWork;
    m_pGlobalContext->m_pStream->SetPastEnd(&m_PastEnd);
  }
  // Each of these allocations yields null on failure, and IsValid checks all three.
  m_pStream = new (&m_Budget) CJBig2_BitStream(pData, dwLength);
  if (m_pStream) m_pStream->SetPastEnd(&m_PastEnd);
  m_pSegmentList = new (&m_Budget) CJBig2_List<CJBig2_Segment>(8);
  m_pPageInfoList = new (&m_Budget) CJBig2_List<CJBig2_PageInfo>(1);
  // At this point no page exists, so the allowance rests on the byte counts alone; MakePage and
  // GrowPage recompute it once pixels are known.
  SetWorkAllowance();
}

bool CJBig2_Context::IsValid() const { return m_pStream && m_pSegmentList && m_pPageInfoList; }

// Only a context that spends its own counter sets an allowance; a global context pointed at the
// outer counter returns here. The allowance is kWorkBase plus kWorkPerPagePixel per page pixel
// plus kWorkPerByte per stream byte, capped at m_qwWorkLimit. The global stream's bytes are
// included, and width times height is taken in 64 bits so that it cannot overflow.
void CJBig2_Context::SetWorkAllowance() {
  if (m_pWork != &m_Work) return;
  uint64_t bytes = m_pStream ? m_pStream->GetFullLength() : 0;
  if (m_pGlobalContext && m_pGlobalContext->m_pStream) bytes += m_pGlobalContext->m_pStream->GetFullLength();
  const uint64_t pixels =
      m_pPage ? static_cast<uint64_t>(m_pPage->m_nWidth) * static_cast<uint64_t>(m_pPage->m_nHeight) : 0;
  const uint64_t allowance = kWorkBase + kWorkPerPagePixel * pixels + kWorkPerByte * bytes;
  m_Work.SetAllowance(allowance < m_qwWorkLimit ? allowance : m_qwWorkLimit);
}

CJBig2_Context::~CJBig2_Context() {
  DeletePendingRegion();
  DestroyContext(m_pGlobalContext);
  delete m_pPageInfoList;
  // An own page bitmap belongs to whoever received it; one wrapping the caller's buffer, or one never handed out
  // (a page in global segments), is the context's.
  DeletePage();
  delete m_pStream;
  delete m_pSegment;
  delete m_pSegmentList;
}

// Frees the decoder state of a region that was paused partway through. Each pointer is set to
// null, so calling this twice is harmless, as happens when the destructor runs after a parser has
// already cleaned up.
void CJBig2_Context::DeletePendingRegion() {
  delete m_pArithDecoder;
  m_pArithDecoder = nullptr;
  delete m_pGRD;
  m_pGRD = nullptr;
  delete m_pHRD;
  m_pHRD = nullptr;
  m_Budget.Free(m_gbContext);
  m_gbContext = nullptr;
}

// In this overload the page comes from a page-information segment and is owned by the caller once
// handed out. Global segments get a null pause and so run to the end.
int32_t CJBig2_Context::GetFirstPage(CJBig2_Image** image, ITV_Pause* pPause) {
  m_nStage = JBIG2_STAGE_START;
  m_bFirstPage = true;
  // Global segments are decoded whole, without pausing.
  if (m_pGlobalContext) {
    const int32_t nRet = m_pGlobalContext->DecodeEmbedded(nullptr);
    if (nRet != JBIG2_SUCCESS) {
      m_ProcessingStatus = JBIG2_STATUS_FAILED;
      *image = HandOutPage();
      return nRet;
    }
  }
  m_bBufSpecified = false;
  const int32_t nRet = Continue(pPause);
  *image = HandOutPage();
  return nRet;
}

// Marks only a page the context made itself as handed out; from then on DeletePage will not free
// it and ParsePageInfo will not replace it. A page over the caller's buffer is never marked.
CJBig2_Image* CJBig2_Context::HandOutPage() {
  if (m_pPage && !m_bBufSpecified) m_bPageHandedOut = true;
  return m_pPage;
}

int32_t CJBig2_Context::GetFirstPage(uint8_t* pBuf, int32_t width, int32_t height, int32_t stride,
                                     ITV_Pause* pPause) {
  // The page over the caller's buffer is made first, so that the global segments draw within the allowance of
  // the page they serve.
  DeletePage();
  m_nStage = JBIG2_STAGE_START;
  m_bFirstPage = true;
  // The page wraps pBuf with the caller's stride. With m_bBufSpecified set, page-information
  // segments neither remake this page nor let it grow.
  m_pPage = new (&m_Budget) CJBig2_Image(width, height, stride, pBuf);
  if (!m_pPage) {
    m_ProcessingStatus = JBIG2_STATUS_FAILED;
    return JBIG2_FAILED;
  }
  m_bBufSpecified = true;
  // The allowance now counts width times height pixels of the caller's page.
  SetWorkAllowance();
  if (m_pGlobalContext) {
    const int32_t nRet = m_pGlobalContext->DecodeEmbedded(nullptr);
    if (nRet != JBIG2_SUCCESS) {
      m_ProcessingStatus = JBIG2_STATUS_FAILED;
      return nRet;
    }
  }
  // A pause here comes before any segment of the stream has been read. The stage PAUSED_AT_START
  // makes Continue start from the beginning, file header included.
  if (pPause && pPause->NeedToPause()) {
    m_nStage = JBIG2_STAGE_PAUSED_AT_START;
    m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
    return JBIG2_SUCCESS;
  }
  return Continue(pPause);
}

// Resumes according to m_nStage. The three starting stages read the file header first for a file
// stream, and that header replaces m_nStreamType with the sequential or random-access type. Later
// stages go straight back to the decoder that paused. A stream type that matches none of these
// fails at once, and any other stage reports finished without reading anything.
int32_t CJBig2_Context::Continue(ITV_Pause* pPause) {
  m_ProcessingStatus = JBIG2_STATUS_DECODING;
  int32_t nRet = JBIG2_SUCCESS;
  switch (m_nStage) {
    case JBIG2_STAGE_NOT_STARTED:
    case JBIG2_STAGE_START:
    case JBIG2_STAGE_PAUSED_AT_START:
      if (m_nStreamType == JBIG2_FILE_STREAM) {
        nRet = DecodeFileHeader();
        if (nRet != JBIG2_SUCCESS) break;
      }
      if (m_nStreamType == JBIG2_SQUENTIAL_STREAM || m_nStreamType == JBIG2_EMBED_STREAM) {
        nRet = DecodeSequential(pPause);
      } else if (m_nStreamType == JBIG2_RANDOM_STREAM) {
        nRet = DecodeRandomAccess(pPause);
      } else {
        m_ProcessingStatus = JBIG2_STATUS_FAILED;
        return JBIG2_ERROR_STREAM_TYPE;
      }
      break;
    case JBIG2_STAGE_SEQUENTIAL:
      nRet = DecodeSequential(pPause);
      break;
    case JBIG2_STAGE_RANDOM_HEADERS:
      nRet = DecodeRandomAccess(pPause);
      break;
    case JBIG2_STAGE_RANDOM_DATA:
      nRet = DecodeRandomAccessData(pPause);
      break;
    default:
      m_ProcessingStatus = JBIG2_STATUS_FINISHED;
      return JBIG2_SUCCESS;
  }
  // A decoder that paused has already set the stage and left the status as to-be-continued.
  // Otherwise the decode is over, and the status follows nRet.
  if (m_ProcessingStatus == JBIG2_STATUS_TOBECONTINUED) return nRet;
  m_nStage = JBIG2_STAGE_DONE;
  m_ProcessingStatus = nRet == JBIG2_SUCCESS ? JBIG2_STATUS_FINISHED : JBIG2_STATUS_FAILED;
  return nRet;
}

// Reads the 8-byte identifier, then a flags byte, then a 4-byte page count only when flag bit 1 is
// clear. For example, flags 0x01 give a sequential stream followed by a count, while flags 0x02
// give a random-access stream with no count.
int32_t CJBig2_Context::DecodeFileHeader() {
  if (m_pStream->GetBytesLeft() < 8) {
    m_Budget.ReportError("file header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  if (memcmp(m_pStream->GetPointer(), kFileId, sizeof(kFileId)) != 0) {
    m_Budget.ReportError("not jbig2 file");
    return JBIG2_ERROR_FILE_FORMAT;
  }
  m_pStream->AddOffset(8);
  uint8_t cFlags;
  if (m_pStream->Read1Byte(&cFlags) != 0) {
    m_Budget.ReportError("file header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  if (!(cFlags & 0x02)) {
    // The page count is only a hint; the page-information list grows as pages come.
    uint32_t dwTemp;
    if (m_pStream->ReadInteger(&dwTemp) != 0) {
      m_Budget.ReportError("file header too short.");
      return JBIG2_ERROR_TOO_SHORT;
    }
  }
  m_nStreamType = (cFlags & 0x01) ? JBIG2_SQUENTIAL_STREAM : JBIG2_RANDOM_STREAM;
  return JBIG2_SUCCESS;
}

int32_t CJBig2_Context::DecodeSequential(ITV_Pause* pPause) {
  // A stream with nothing left and no segment in progress ends as end of file.
  if (!m_pSegment && m_pStream->GetBytesLeft() == 0) return JBIG2_END_OF_FILE;
  // m_pSegment is the segment whose data were being decoded when a pause came. While it is set,
  // its header is not parsed again. A new header needs at least kMinHeaderSize bytes.
  while (m_pSegment || m_pStream->GetBytesLeft() >= kMinHeaderSize) {
    if (!m_pSegment) {
      CJBig2_Segment* pSegment = new (&m_Budget) CJBig2_Segment;
      if (!pSegment) return JBIG2_FAILED;
      int32_t nRet = ParseSegmentHeader(pSegment);
      // Data start directly after the header, and LocateSegmentData fills in m_dwOffset,
      // m_dwDataEnd and m_dwWindowEnd for them.
      if (nRet == JBIG2_SUCCESS) nRet = LocateSegmentData(pSegment, m_pStream->GetOffset());
      if (nRet != JBIG2_SUCCESS) {
        delete pSegment;
        return nRet;
      }
      m_pSegment = pSegment;
    }
    const int32_t nRet = ProcessSegmentData(m_pSegment, pPause);
    // Paused inside the segment's data: m_pSegment is kept, so the next call resumes it.
    if (m_ProcessingStatus == JBIG2_STATUS_TOBECONTINUED) {
      m_nStage = JBIG2_STAGE_SEQUENTIAL;
      return JBIG2_SUCCESS;
    }
    // An end-of-page or end-of-file segment ends this call with success; the segment itself is
    // freed, not kept.
    if (nRet == JBIG2_END_OF_PAGE || nRet == JBIG2_END_OF_FILE) {
      delete m_pSegment;
      m_pSegment = nullptr;
      return JBIG2_SUCCESS;
    }
    if (nRet != JBIG2_SUCCESS) {
      delete m_pSegment;
      m_pSegment = nullptr;
      return nRet;
    }
    // Kept segments are marked as parsed, and whatever they refer to without retaining is retired.
    const int32_t nKeep = KeepSegment(m_pSegment);
    if (nKeep != JBIG2_SUCCESS) {
      delete m_pSegment;
      m_pSegment = nullptr;
      return nKeep;
    }
    m_pSegment = nullptr;
    // Moving to the recorded data end skips whatever a parser left unread, including the data of
    // ignored types.
    m_pStream->SetOffset(m_dwDataEnd);
    // Pauses between segments happen only once a page exists and more bytes remain.
    if (m_pStream->GetBytesLeft() > 0 && m_pPage && pPause && pPause->NeedToPause()) {
      m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
      m_nStage = JBIG2_STAGE_SEQUENTIAL;
      return JBIG2_SUCCESS;
    }
  }
  return JBIG2_SUCCESS;
}

int32_t CJBig2_Context::DecodeRandomAccess(ITV_Pause* pPause) {
  // All headers come first. The loop ends at an end-of-file header (type 51) or when 11 bytes or
  // fewer remain, since the test is strictly greater.
  while (m_pStream->GetBytesLeft() > kMinHeaderSize) {
    CJBig2_Segment* pSegment = new (&m_Budget) CJBig2_Segment;
    if (!pSegment) return JBIG2_FAILED;
    int32_t nRet = ParseSegmentHeader(pSegment);
    if (nRet != JBIG2_SUCCESS) {
      delete pSegment;
      return nRet;
    }
    if (pSegment->Type() == 51) {
      delete pSegment;
      break;
    }
    // In a random-access stream, KeepSegment leaves m_bDataParsed false, so the segment cannot be
    // found until its data are decoded.
    nRet = KeepSegment(pSegment);
    if (nRet != JBIG2_SUCCESS) {
      delete pSegment;
      return nRet;
    }
    // A pause between headers needs both the caller's pause object and the one given at creation.
    if (pPause && m_pPause && pPause->NeedToPause()) {
      m_nStage = JBIG2_STAGE_RANDOM_HEADERS;
      m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
      return JBIG2_SUCCESS;
    }
  }
  // The segments' data follow the headers, one after another in header order.
  m_PauseStep = 0;
  // The data begin where the last header parsed ended.
  m_dwOffset = m_pStream->GetOffset();
  return DecodeRandomAccessData(pPause);
}

// m_PauseStep indexes the segment list and survives pauses, and m_dwOffset advances one segment's
// data at a time. When a region is pending, its data were already located, and locating them again
// would reset the offsets.
int32_t CJBig2_Context::DecodeRandomAccessData(ITV_Pause* pPause) {
  for (; m_PauseStep < m_pSegmentList->GetLength(); ++m_PauseStep) {
    CJBig2_Segment* pSegment = m_pSegmentList->GetAt(m_PauseStep);
    if (!HasPendingRegion()) {
      const int32_t nRet = LocateSegmentData(pSegment, m_dwOffset);
      if (nRet != JBIG2_SUCCESS) return nRet;
    }
    const int32_t nRet = ProcessSegmentData(pSegment, pPause);
    // A pause inside a segment leaves m_PauseStep unchanged, so the same segment resumes.
    if (m_ProcessingStatus == JBIG2_STATUS_TOBECONTINUED) {
      m_nStage = JBIG2_STAGE_RANDOM_DATA;
      return JBIG2_SUCCESS;
    }
    if (nRet == JBIG2_END_OF_PAGE || nRet == JBIG2_END_OF_FILE) return JBIG2_SUCCESS;
    if (nRet != JBIG2_SUCCESS) return nRet;
    pSegment->m_bDataParsed = true;
    RetireUnretained(pSegment);
    m_dwOffset = m_dwDataEnd;
    if (m_pPage && pPause && pPause->NeedToPause()) {
      // The loop's increment will not run after this return, so it happens here; resuming then
      // starts at the next segment.
      ++m_PauseStep;
      m_nStage = JBIG2_STAGE_RANDOM_DATA;
      m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
      return JBIG2_SUCCESS;
    }
  }
  return JBIG2_SUCCESS;
}

void CJBig2_Context::RetireUnretained(CJBig2_Segment* pSegment) {
  // Segments this one refers to and marks as no longer needed are retired: a page of many regions can give up
  // their dictionaries, kept bitmaps and tables when its memory runs short, and holds what later segments use.
  // A later segment may still refer to a retired one (which files do, against the flags) and so take it back.
  // Global segments stay, as other streams may share them.
  for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count; ++i) {
    // Only parsed segments in this context's own list can match, and only the first one does;
    // global segments live in the nested context's list and are never retired.
    const uint32_t number = pSegment->m_pReferred_to_segment_numbers[i];
    for (int32_t k = 0; k < m_pSegmentList->GetLength(); ++k) {
      CJBig2_Segment* seg = m_pSegmentList->GetAt(k);
      if (seg->m_dwNumber != number || !seg->m_bDataParsed) continue;
      const bool retired = !pSegment->Retains(i);
      // m_nRetired changes only when the flag flips. For example, if segment 5 refers to segment 3
      // without retaining it, the count becomes 1; if segment 7 later refers to segment 3 and
      // retains it, segment 3 is taken back and the count returns to 0.
      if (retired != seg->m_bRetired) m_nRetired += retired ? 1 : -1;
      seg->m_bRetired = retired;
      break;
    }
  }
}

// Called by the budget when it needs qwBytes. It walks the list in order, clearing the results of
// retired segments, and stops once the freed total reaches qwBytes. For example, with a need of
// 100, freeing 60 and then 80 stops after 140. It returns whether anything was freed at all.
bool CJBig2_Context::Reclaim(uint64_t qwBytes) {
  if (!m_pSegmentList || m_nRetired == 0) return false;
  const uint64_t before = m_Budget.GetUsed();
  for (int32_t k = 0; k < m_pSegmentList->GetLength() && before - m_Budget.GetUsed() < qwBytes; ++k) {
    CJBig2_Segment* seg = m_pSegmentList->GetAt(k);
    if (!seg->m_bRetired) continue;
    bool inUse = false;
    // Segments referred to by m_pProcessing are spared, because a paused or running region still
    // reads them.
    for (int32_t i = 0; m_pProcessing && i < m_pProcessing->m_nReferred_to_segment_count && !inUse; ++i)
      inUse = m_pProcessing->m_pReferred_to_segment_numbers[i] == seg->m_dwNumber;
    if (inUse) continue;
    seg->ClearResult();
    seg->m_bDataParsed = false;
    seg->m_bRetired = false;
    // A cleared segment counts as unparsed, so FindSegmentByNumber no longer returns it.
    // m_bReleased lets ReportUnusableReference name the cause.
    seg->m_bReleased = true;
    --m_nRetired;
  }
  return m_Budget.GetUsed() < before;
}

// If any referred number cannot be found and belongs to a segment released for memory, that is
// reported instead of the caller's problem text. Only the first such segment is named.
void CJBig2_Context::ReportUnusableReference(CJBig2_Segment* pSegment, const char* region, const char* problem) {
  for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count; ++i) {
    const uint32_t number = pSegment->m_pReferred_to_segment_numbers[i];
    if (FindSegmentByNumber(number)) continue;
    for (int32_t k = 0; k < m_pSegmentList->GetLength(); ++k) {
      const CJBig2_Segment* seg = m_pSegmentList->GetAt(k);
      if (seg->m_dwNumber == number && seg->m_bReleased) {
        m_Budget.ReportError("%s : refered to segment %u was released for memory", region, number);
        return;
      }
    }
  }
  m_Budget.ReportError("%s : %s", region, problem);
}

int32_t CJBig2_Context::KeepSegment(CJBig2_Segment* pSegment) {
  // The segment count is capped at kMaxSegments, which bounds both memory and the linear searches
  // through the list.
  if (m_pSegmentList->GetLength() >= kMaxSegments) {
    m_Budget.ReportError("Too many segments.");
    return JBIG2_ERROR_LIMIT;
  }
  if (!m_pSegmentList->Append(pSegment)) return JBIG2_FAILED;
  if (m_nStreamType != JBIG2_RANDOM_STREAM) {
    pSegment->m_bDataParsed = true;
    RetireUnretained(pSegment);
  }
  return JBIG2_SUCCESS;
}

// The global context is searched first, so a global segment hides a local one with the same
// number. The nested context has no global context of its own, so the recursion stops there.
// Unparsed local segments are skipped.
CJBig2_Segment* CJBig2_Context::FindSegmentByNumber(uint32_t dwNumber) {
  if (m_pGlobalContext) {
    CJBig2_Segment* pSeg = m_pGlobalContext->FindSegmentByNumber(dwNumber);
    if (pSeg) return pSeg;
  }
  for (int32_t i = 0; i < m_pSegmentList->GetLength(); ++i) {
    CJBig2_Segment* pSeg = m_pSegmentList->GetAt(i);
    if (pSeg->m_dwNumber == dwNumber && pSeg->m_bDataParsed) return pSeg;
  }
  return nullptr;
}

// Returns the nIndex-th referred segment of type cType, counting from zero in referral order, and
// skips numbers that cannot be found. For example, with references 2, 5 and 9, where 2 and 9 are
// of that type, index 1 gives segment 9.
CJBig2_Segment* CJBig2_Context::FindReferredSegmentByType(CJBig2_Segment* pSegment, uint8_t cType, int32_t nIndex) {
  int32_t count = 0;
  for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count; ++i) {
    CJBig2_Segment* pSeg = FindSegmentByNumber(pSegment->m_pReferred_to_segment_numbers[i]);
    if (pSeg && pSeg->Type() == cType) {
      if (count == nIndex) return pSeg;
      ++count;
    }
  }
  return nullptr;
}

int32_t CJBig2_Context::ParseSegmentHeader(CJBig2_Segment* pSegment) {
  auto tooShort = [this]() {
    m_Budget.ReportError("header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  };
  if (m_pStream->ReadInteger(&pSegment->m_dwNumber) != 0 || m_pStream->Read1Byte(&pSegment->m_cFlags) != 0)
    return tooShort();
  uint32_t count;
  // GetCurByte peeks without advancing. The top three bits of the next byte give the count of
  // referred segments, and the value 7 selects the long form.
  if ((m_pStream->GetCurByte() >> 5) == 7) {
    uint32_t dwTemp;
    if (m_pStream->ReadInteger(&dwTemp) != 0) return tooShort();
    // In the long form, the count is the low 29 bits of a 4-byte field, capped at 64. The
    // retention bytes number (count + 8) >> 3, so a count of 10 takes 2 bytes and the maximum of
    // 64 takes 9.
    count = dwTemp & 0x1FFFFFFF;
    if (count > 64) {
      m_Budget.ReportError("Too many referred segments.");
      return JBIG2_ERROR_LIMIT;
    }
    const uint32_t retentionBytes = (count + 8) >> 3;
    if (m_pStream->GetBytesLeft() < retentionBytes) return tooShort();
    memcpy(pSegment->m_RetainBits, m_pStream->GetPointer(), retentionBytes);
    m_pStream->AddOffset(retentionBytes);
  } else {
    uint8_t cTemp;
    if (m_pStream->Read1Byte(&cTemp) != 0) return tooShort();
    count = cTemp >> 5;
    // In the short form, the same byte holds the count in its top three bits and the retention
    // bits in its low five.
    pSegment->m_RetainBits[0] = cTemp & 0x1F;
  }
  pSegment->m_nReferred_to_segment_count = static_cast<int32_t>(count);
  // Referred numbers take 1 byte when this segment's number is at most 256, 2 bytes when it is at
  // most 65536, and 4 bytes otherwise; segment 300, for example, uses 2-byte references.
  const uint32_t width = pSegment->m_dwNumber <= 256 ? 1 : pSegment->m_dwNumber <= 65536 ? 2 : 4;
  if (count) {
    pSegment->m_pReferred_to_segment_numbers = static_cast<uint32_t*>(m_Budget.Malloc2(sizeof(uint32_t), count));
    if (!pSegment->m_pReferred_to_segment_numbers) return JBIG2_FAILED;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t number;
      if (width == 1) {
        uint8_t c;
        if (m_pStream->Read1Byte(&c) != 0) return tooShort();
        number = c;
      } else if (width == 2) {
        uint16_t w;
        if (m_pStream->ReadShortInteger(&w) != 0) return tooShort();
        number = w;
      } else if (m_pStream->ReadInteger(&number) != 0) {
        return tooShort();
      }
      // Every referred number must be lower than the segment's own number, so references only
      // point back and cannot form cycles.
      if (number >= pSegment->m_dwNumber) {
        m_Budget.ReportError("The referred segment number is greater than this segment number.");
        return tooShort();
      }
      pSegment->m_pReferred_to_segment_numbers[i] = number;
    }
  }
  // Flag bit 0x40 selects a 4-byte page association over a 1-byte one.
  if (pSegment->m_cFlags & 0x40) {
    if (m_pStream->ReadInteger(&pSegment->m_dwPage_association) != 0) return tooShort();
  } else {
    uint8_t c;
    if (m_pStream->Read1Byte(&c) != 0) return tooShort();
    pSegment->m_dwPage_association = c;
  }
  // A length of 0xFFFFFFFF means unknown; LocateSegmentData handles that case.
  if (m_pStream->ReadInteger(&pSegment->m_dwData_length) != 0) return tooShort();
  return JBIG2_SUCCESS;
}

// Both the start and the end of the data are clamped to the stream length. For example, start 100
// with length 50 in a 120-byte stream ends at 120. m_nRowCount is set to -1, meaning no row count
// is known.
int32_t CJBig2_Context::LocateSegmentData(CJBig2_Segment* pSegment, uint32_t dwStart) {
  const uint32_t full = m_pStream->GetFullLength();
  m_dwOffset = dwStart < full ? dwStart : full;
  m_nRowCount = -1;
  if (pSegment->m_dwData_length != 0xFFFFFFFF) {
    const uint64_t end = static_cast<uint64_t>(m_dwOffset) + pSegment->m_dwData_length;
    m_dwDataEnd = end < full ? static_cast<uint32_t>(end) : full;
    m_dwWindowEnd = m_dwDataEnd;
    return JBIG2_SUCCESS;
  }
  // Only an immediate generic region may leave its length open: its coded data then end with a marker (0x00 0x00
  // for MMR, 0xFF 0xAC otherwise) followed by the region's row count.
  const uint32_t type = pSegment->Type();
  if (type != 38 && type != 39) {
    m_Budget.ReportError("segment data length unknown.");
    return JBIG2_ERROR_FATAL;
  }
  const uint8_t* data = m_pStream->GetBuffer();
  if (full - m_dwOffset < 18) {
    m_Budget.ReportError("generic region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // Byte 17 is the generic region flags byte, following the 17-byte region information. The marker
  // search then starts past the adaptive-template bytes: 8 for template 0, 2 for other templates
  // and none for MMR, so template 1 starts at offset 20.
  const uint8_t flags = data[m_dwOffset + 17];
  const bool mmr = flags & 1;
  const uint32_t header = 18 + (mmr ? 0 : ((flags >> 1) & 3) == 0 ? 8 : 2);
  const uint8_t m0 = mmr ? 0x00 : 0xFF;
  const uint8_t m1 = mmr ? 0x00 : 0xAC;
  // The test p + 6 <= full guarantees the marker and the 4-byte row count after it fit inside the
  // stream.
  for (uint64_t p = static_cast<uint64_t>(m_dwOffset) + header; p + 6 <= full; ++p) {
    if (data[p] == m0 && data[p + 1] == m1) {
      m_nRowCount = ReadBE32(data + p + 2);
      // The readable window takes in the marker but stops before the row count; the data end lies
      // after the row count.
      m_dwWindowEnd = static_cast<uint32_t>(p + 2);
      m_dwDataEnd = static_cast<uint32_t>(p + 6);
      return JBIG2_SUCCESS;
    }
  }
  m_Budget.ReportError("generic region segment : end of data not found.");
  return JBIG2_ERROR_TOO_SHORT;
}

int32_t CJBig2_Context::ProcessSegmentData(CJBig2_Segment* pSegment, ITV_Pause* pPause) {
  // Every reader of the segment sees its data and nothing after them.
  if (!HasPendingRegion()) m_pStream->SetOffset(m_dwOffset);
  m_pStream->SetWindowEnd(m_dwWindowEnd);
  // Marks whose references Reclaim must spare.
  m_pProcessing = pSegment;
  const int32_t nRet = ParseSegmentData(pSegment, pPause);
  // A region paused midway still uses what it refers to.
  if (m_ProcessingStatus != JBIG2_STATUS_TOBECONTINUED) m_pProcessing = nullptr;
  // Removes the window limit so that header parsing can read the rest of the stream.
  m_pStream->ResetWindow();
  return nRet;
}

int32_t CJBig2_Context::ParseSegmentData(CJBig2_Segment* pSegment, ITV_Pause* pPause) {
  const uint32_t type = pSegment->Type();
  // HasOpenPage is checked before any region data are read.
  if (IsRegionType(type) && !HasOpenPage()) {
    m_Budget.ReportError("segment syntax error.");
    return JBIG2_ERROR_FATAL;
  }
  switch (type) {
    case 0:
      return ParseSymbolDict(pSegment, pPause);
    case 4:
    case 6:
    case 7:
      return ParseTextRegion(pSegment);
    case 16:
      return ParsePatternDict(pSegment, pPause);
    case 20:
    case 22:
    case 23:
      return ParseHalftoneRegion(pSegment, pPause);
    case 36:
    case 38:
    case 39:
      return ParseGenericRegion(pSegment, pPause);
    case 40:
    case 42:
    case 43:
      return ParseGenericRefinementRegion(pSegment);
    case 48:
      return ParsePageInfo(pSegment);
    case 49:
      // Ends the open page, so later regions fail until another page-information segment arrives.
      m_bInPage = false;
      return JBIG2_END_OF_PAGE;
    case 51:
      return JBIG2_END_OF_FILE;
    // These types are skipped by their stated length; the other unknown types rely on the caller
    // moving to the data end.
    case 50:
    case 52:
    case 62:
      m_pStream->AddOffset(pSegment->m_dwData_length);
      return JBIG2_SUCCESS;
    case 53:
      return ParseTable(pSegment);
    default:
      return JBIG2_SUCCESS;
  }
}

// Reads 17 bytes: width, height, x and y as 4-byte values, then a flags byte. A value of
// 0x80000000 or more becomes negative as int32_t, and ParseGenericRegion rejects negative width or
// height.
int32_t CJBig2_Context::ParseRegionInfo(JBig2RegionInfo* pRI) {
  uint32_t w, h, x, y;
  if (m_pStream->ReadInteger(&w) != 0 || m_pStream->ReadInteger(&h) != 0 || m_pStream->ReadInteger(&x) != 0 ||
      m_pStream->ReadInteger(&y) != 0 || m_pStream->Read1Byte(&pRI->flags) != 0) {
    return JBIG2_ERROR_TOO_SHORT;
  }
  pRI->width = static_cast<int32_t>(w);
  pRI->height = static_cast<int32_t>(h);
  pRI->x = static_cast<int32_t>(x);
  pRI->y = static_cast<int32_t>(y);
  return JBIG2_SUCCESS;
}

bool CJBig2_Context::MakePage(const CJBig2_PageInfo& info) {
  // An unknown height starts the page at the maximum stripe size; GrowPage extends it later.
  const uint32_t height = info.m_dwHeight == 0xFFFFFFFF ? info.m_wMaxStripeSize : info.m_dwHeight;
  const int32_t w = info.m_dwWidth <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(info.m_dwWidth) : 0;
  const int32_t h = height <= 0x7FFFFFFF ? static_cast<int32_t>(height) : 0;
  // The page bitmap may outlive the context (its receiver owns it), so it comes from the outer module; the
  // budget counts it all the same.
  const uint64_t bytes = w > 0 && h > 0 ? static_cast<uint64_t>(((static_cast<int64_t>(w) + 31) >> 5) << 2) * h : 0;
  // The page is charged before it is allocated, and the charge is returned if allocation fails.
  if (bytes == 0 || bytes >= JBIG2_MAX_IMAGE_BYTES || !m_Budget.Charge(bytes)) return false;
  m_pPage = new (m_pModule) CJBig2_Image(w, h);
  if (!m_pPage || !m_pPage->m_pData) {
    delete m_pPage;
    m_pPage = nullptr;
    m_Budget.Discharge(bytes);
    return false;
  }
  m_qwPageCharge = bytes;
  SetWorkAllowance();
  return true;
}

void CJBig2_Context::DeletePage() {
  // A page handed to a caller is the caller's to free.
  if (m_pPage && (m_bBufSpecified || !m_bPageHandedOut)) {
    delete m_pPage;
    // A page over the caller's buffer was never charged, so only an own page's charge is returned.
    // The charge of a page handed out stays counted.
    if (!m_bBufSpecified) m_Budget.Discharge(m_qwPageCharge);
  }
  m_qwPageCharge = 0;
  m_pPage = nullptr;
  m_bPageHandedOut = false;
}

int32_t CJBig2_Context::ParsePageInfo(CJBig2_Segment* pSegment) {
  (void)pSegment;
  CJBig2_PageInfo* pPageInfo = new (&m_Budget) CJBig2_PageInfo;
  if (!pPageInfo) return JBIG2_FAILED;
  uint16_t wTemp;
  if (m_pStream->ReadInteger(&pPageInfo->m_dwWidth) != 0 || m_pStream->ReadInteger(&pPageInfo->m_dwHeight) != 0 ||
      m_pStream->ReadInteger(&pPageInfo->m_dwResolutionX) != 0 ||
      m_pStream->ReadInteger(&pPageInfo->m_dwResolutionY) != 0 || m_pStream->Read1Byte(&pPageInfo->m_cFlags) != 0 ||
      m_pStream->ReadShortInteger(&wTemp) != 0) {
    delete pPageInfo;
    m_Budget.ReportError("segment data too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // The top bit of the striping field marks a striped page, and the low 15 bits give the maximum
  // stripe size; 0x8040 means striped with a stripe size of 64.
  pPageInfo->m_bIsStriped = (wTemp & 0x8000) != 0;
  pPageInfo->m_wMaxStripeSize = wTemp & 0x7FFF;
  // A page of unknown height is treated as striped so that it can grow.
  if (pPageInfo->m_dwHeight == 0xFFFFFFFF && !pPageInfo->m_bIsStriped) {
    m_Budget.ReportWarning("page height = 0xffffffff buf stripe field is 0");
    pPageInfo->m_bIsStriped = true;
  }
  // With the caller's buffer, the page is kept as it is; the segment only sets the default pixel
  // and joins the list.
  if (!m_bBufSpecified) {
    // A page handed to a caller is never replaced.
    if (m_bPageHandedOut || m_bPageFrozen) {
      delete pPageInfo;
      m_Budget.ReportError("page information segment : the page is already being decoded.");
      return JBIG2_ERROR_FATAL;
    }
    // An earlier own page that was never handed out is freed, and its charge returned, before the
    // new page is made.
    DeletePage();
    if (!MakePage(*pPageInfo)) {
      delete pPageInfo;
      m_Budget.ReportError("page information segment : the page bitmap cannot be made.");
      return JBIG2_ERROR_LIMIT;
    }
  }
  // Filling the page is work too: a stream of many page information segments fills a page for each.
  if (m_pPage && m_pPage->m_pData &&
      !m_pWork->Spend(JBig2_RowWords(static_cast<uint32_t>(m_pPage->m_nWidth)) *
                      static_cast<uint32_t>(m_pPage->m_nHeight))) {
    delete pPageInfo;
    m_Budget.ReportError("page information segment : filling a page of %d x %d pixels takes too much work.",
                         m_pPage->m_nWidth, m_pPage->m_nHeight);
    return JBIG2_ERROR_LIMIT;
  }
  if (m_pPage) m_pPage->Fill(pPageInfo->DefaultPixel());
  if (!m_pPageInfoList->Append(pPageInfo)) {
    delete pPageInfo;
    return JBIG2_FAILED;
  }
  m_bInPage = true;
  return JBIG2_SUCCESS;
}

int32_t CJBig2_Context::ParseTable(CJBig2_Segment* pSegment) {
  // The result type and a null table are set first, so a failed table still leaves the segment in
  // a consistent state.
  pSegment->m_nResultType = JBIG2_HUFFMAN_TABLE_POINTER;
  pSegment->m_Result.ht = nullptr;
  CJBig2_HuffmanTable* pTable = new (&m_Budget) CJBig2_HuffmanTable(m_pStream);
  if (!pTable || !pTable->IsOK()) {
    delete pTable;
    return JBIG2_ERROR_FATAL;
  }
  pSegment->m_Result.ht = pTable;
  m_pStream->AlignByte();
  return JBIG2_SUCCESS;
}

// Grows the page to nBottom rows and charges only the difference between stride times nBottom and
// the current size. For example, stride 16 with 64 rows, or 1024 bytes, grown to 100 rows becomes
// 1600 bytes, charging 576. Callers reach this only when nBottom exceeds the height.
bool CJBig2_Context::GrowPage(int64_t nBottom) {
  if (m_bPageFrozen) {
    m_Budget.ReportError("region segment : the page cannot grow once its pixels were handed out.");
    return false;
  }
  if (nBottom > 0x7FFFFFFF || !m_pPage->m_pData) return false;
  const CJBig2_PageInfo* pPageInfo = m_pPageInfoList->GetLast();
  const uint64_t grown = static_cast<uint64_t>(m_pPage->m_nStride) * static_cast<uint64_t>(nBottom);
  const uint64_t delta = grown - m_pPage->DataSize();
  if (grown >= JBIG2_MAX_IMAGE_BYTES || !m_Budget.Charge(delta)) return false;
  // New rows are filled with the default pixel of the last page information, and the charge is
  // returned if expansion fails.
  if (!m_pPage->Expand(static_cast<int32_t>(nBottom), pPageInfo && pPageInfo->DefaultPixel())) {
    m_Budget.Discharge(delta);
    return false;
  }
  m_qwPageCharge += delta;
  SetWorkAllowance();
  return true;
}

bool CJBig2_Context::GrowPageFor(const JBig2RegionInfo& ri) {
  const CJBig2_PageInfo* pPageInfo = m_pPageInfoList->GetLast();
  // Computed in 64 bits so that y plus height cannot overflow. Only an own, striped page grows.
  const int64_t bottom = static_cast<int64_t>(ri.y) + ri.height;
  if (!m_bBufSpecified && pPageInfo && pPageInfo->m_bIsStriped && bottom > m_pPage->m_nHeight) {
    if (!GrowPage(bottom)) {
      m_Budget.ReportError("region segment : the page cannot grow to hold the region.");
      return false;
    }
  }
  return true;
}

// An empty region, or a missing page, never counts as off the page. A region is off when it ends
// at or left of column 0, ends at or above row 0, or starts at or right of the page width. For
// example, x -20 with width 30 reaches column 10 and is on the page.
bool CJBig2_Context::IsOffPage(const JBig2RegionInfo& ri) const {
  if (!m_pPage || ri.width <= 0 || ri.height <= 0) return false;
  const int64_t right = static_cast<int64_t>(ri.x) + ri.width;
  const int64_t bottom = static_cast<int64_t>(ri.y) + ri.height;
  if (right <= 0 || bottom <= 0 || ri.x >= m_pPage->m_nWidth) return true;
  // Below the page only where the page cannot grow to hold it.
  const CJBig2_PageInfo* pPageInfo = m_pPageInfoList->GetLast();
  const bool grows = !m_bBufSpecified && pPageInfo && pPageInfo->m_bIsStriped;
  return !grows && ri.y >= m_pPage->m_nHeight;
}

bool CJBig2_Context::ComposeRegion(const JBig2RegionInfo& ri, const CJBig2_Image* pImage, const JBig2Rect* pRect) {
  if (!m_pPage || !pImage) return true;
  if (!GrowPageFor(ri)) return false;
  // The low three bits of the region flags choose the combination operator passed to ComposeFrom.
  const uint32_t op = ri.flags & 0x07;
  if (!pRect) {
    m_pPage->ComposeFrom(ri.x, ri.y, pImage, op);
    return true;
  }
  // With a rectangle, only its rows are composed, placed at the region's y plus the rectangle's
  // top. A y outside int range draws nothing but still succeeds.
  const int64_t y = static_cast<int64_t>(ri.y) + pRect->top;
  if (y < INT32_MIN || y > INT32_MAX) return true;
  m_pPage->ComposeFrom(ri.x, static_cast<int32_t>(y), pImage, op, *pRect);
  return true;
}

// First call, with m_pGRD null: parses the region header and starts decoding. After a pause, the
// same call continues the pending decoder instead.
int32_t CJBig2_Context::ParseGenericRegion(CJBig2_Segment* pSegment, ITV_Pause* pPause) {
  if (!m_pGRD) {
    CJBig2_GenericRegionProc* pGRD = new (&m_Budget) CJBig2_GenericRegionProc;
    if (!pGRD) return JBIG2_FAILED;
    uint8_t cFlags;
    if (ParseRegionInfo(&m_ri) != JBIG2_SUCCESS || m_pStream->Read1Byte(&cFlags) != 0) {
      delete pGRD;
      m_Budget.ReportError("generic region segment : data header too short.");
      return JBIG2_ERROR_TOO_SHORT;
    }
    // A region of unknown data length takes its height from the row count after its end marker.
    if (m_nRowCount >= 0 && (m_ri.height < 0 || m_nRowCount < m_ri.height))
      m_ri.height = static_cast<int32_t>(m_nRowCount < 0x7FFFFFFF ? m_nRowCount : 0x7FFFFFFF);
    if (m_ri.height < 0 || m_ri.width < 0) {
      delete pGRD;
      m_Budget.ReportError("generic region segment : wrong data.");
      return JBIG2_FAILED;
    }
    // Flag bit 0 selects MMR, bits 1 and 2 the template, and bit 3 TPGDON. Arithmetic coding then
    // reads 8 adaptive-template bytes for template 0 and 2 bytes for the other templates.
    pGRD->MMR = cFlags & 0x01;
    pGRD->GBW = static_cast<uint32_t>(m_ri.width);
    pGRD->GBH = static_cast<uint32_t>(m_ri.height);
    pGRD->GBTEMPLATE = (cFlags >> 1) & 0x03;
    pGRD->TPGDON = (cFlags >> 3) & 0x01;
    if (!pGRD->MMR) {
      const int n = pGRD->GBTEMPLATE == 0 ? 8 : 2;
      for (int i = 0; i < n; ++i) {
        uint8_t c;
        if (m_pStream->Read1Byte(&c) != 0) {
          delete pGRD;
          m_Budget.ReportError("generic region segment : data header too short.");
          return JBIG2_ERROR_TOO_SHORT;
        }
        pGRD->GBAT[i] = static_cast<int8_t>(c);
      }
    }
    pGRD->USESKIP = false;
    pGRD->m_pWork = m_pWork;
    // Type 36 keeps its bitmap as the segment's result for later segments that refer to it. Types
    // 38 and 39 are composed onto the page and then cleared.
    pSegment->m_nResultType = JBIG2_IMAGE_POINTER;
    pSegment->m_Result.im = nullptr;
    // An immediate region that lies wholly off the page changes none of its pixels: it is not decoded (a few
    // coded bytes can declare a large region far away). A page that grows to hold regions still grows.
    if (pSegment->Type() != 36 && IsOffPage(m_ri)) {
      delete pGRD;
      return GrowPageFor(m_ri) ? JBIG2_SUCCESS : JBIG2_ERROR_FATAL;
    }
    m_pGRD = pGRD;
    if (pGRD->MMR) {
      // MMR decodes the whole region in one call, with no pause.
      pGRD->StartDecodeMMR(&pSegment->m_Result.im, m_pStream);
      if (!pSegment->m_Result.im) {
        DeletePendingRegion();
        return Failure();
      }
      m_pStream->AlignByte();
    } else {
      // The number of contexts depends on the template. Contexts and decoder are freed through
      // DeletePendingRegion whether decoding ends or fails.
      m_gbContext = JBig2_AllocContexts(&m_Budget, JBig2_GenericContextCount(pGRD->GBTEMPLATE));
      m_pArithDecoder = new (&m_Budget) CJBig2_ArithDecoder;
      if (!m_gbContext || !m_pArithDecoder) {
        DeletePendingRegion();
        return JBIG2_FAILED;
      }
      m_pArithDecoder->Init(m_pStream);
      m_ProcessingStatus = pGRD->StartDecodeArith(&pSegment->m_Result.im, m_pArithDecoder, m_gbContext, pPause);
    }
  } else {
    m_ProcessingStatus = m_pGRD->ContinueDecode(pPause);
  }
  if (!m_pGRD->MMR) {
    if (m_ProcessingStatus == JBIG2_STATUS_TOBECONTINUED) {
      // The rows decoded so far go onto the page now; the region stays pending.
      if (pSegment->Type() != 36 && !ComposeRegion(m_ri, pSegment->m_Result.im, &m_pGRD->GetReplaceRect())) {
        m_ProcessingStatus = JBIG2_STATUS_FAILED;
        pSegment->ClearResult();
        DeletePendingRegion();
        return JBIG2_ERROR_FATAL;
      }
      return JBIG2_SUCCESS;
    }
    const bool bFailed = m_ProcessingStatus == JBIG2_STATUS_FAILED || !pSegment->m_Result.im;
    // SyncStream runs before the failure check, so it runs on failure too.
    m_pArithDecoder->SyncStream();
    if (bFailed) {
      m_ProcessingStatus = JBIG2_STATUS_FAILED;
      pSegment->ClearResult();
      DeletePendingRegion();
      return Failure();
    }
    m_pStream->AlignByte();
    m_pStream->AddOffset(2);
  }
  int32_t nRet = JBIG2_SUCCESS;
  // Composing happens even when the page cannot take the region; the result is still cleared, and
  // the error code is returned.
  if (pSegment->Type() != 36) {
    if (!ComposeRegion(m_ri, pSegment->m_Result.im, &m_pGRD->GetReplaceRect())) nRet = JBIG2_ERROR_FATAL;
    pSegment->ClearResult();
  }
  DeletePendingRegion();
  return nRet;
}
