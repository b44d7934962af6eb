/*
 * Decodes the first page of a JBIG2 file or embedded stream through a decoding context from
 * NewContext, which carries the module's allocator and work limit. The one-shot calls create a
 * context, take the first page and destroy the context at once. The progressive calls keep the
 * context, the file copy and the page object in the caller's CJbig2ProgressiveContext so that
 * ContinueDecode can resume after a pause. Every start and DestroyContext first runs
 * ReleaseDecode, so one progressive context can be reused. Embedded decodes fill the caller's
 * zeroed buffer and invert it on success; file decodes hand over the decoder's own page pixels.
 */
#include "tvcodec/codec/codec_jbig2.h"

#include <cstring>

#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_stream.h"

namespace {

// Reads the whole file into a new block; 0 success, 5 when the block cannot be had, -1 otherwise.
int32_t ReadWholeFile(ITV_FileRead* file, uint8_t** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  // Lengths from 1 to JBIG2_MAX_FILE_SIZE pass, so the casts to uint32_t below cannot truncate. A
  // size of 0 or a negative size fails with -1.
  const int64_t length = file->GetSize();
  if (length <= 0 || length > JBIG2_MAX_FILE_SIZE) return JBIG2_DECODE_FAILED;
  // The copy goes to the caller only on success and is freed here when the read fails.
  uint8_t* copy = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(length), 1, 0));
  if (!copy) return JBIG2_DECODE_OUT_OF_MEMORY;
  if (!file->ReadBlock(copy, 0, static_cast<size_t>(length))) {
    TV_Free(copy, 0);
    return JBIG2_DECODE_FAILED;
  }
  *data = copy;
  *size = static_cast<uint32_t>(length);
  return 0;
}

// The caller's buffer: a pitch of whole words holding a row, a size within the decoder's limits.
bool CheckDestination(uint32_t width, uint32_t height, const uint8_t* dest_buf, uint32_t dest_pitch) {
  // Example: width 100 needs ((100 + 31) / 32) * 4 = 16 bytes a row, so pitches of 16 or 20 pass
  // and 12 or 18 fail. The 64-bit sum cannot wrap even for the widest rows.
  if (!dest_buf || width == 0 || height == 0 || width > JBIG2_MAX_IMAGE_WIDTH || height > 0x7FFFFFFF) return false;
  const uint64_t minPitch = ((static_cast<uint64_t>(width) + 31) / 32) * 4;
  return dest_pitch % 4 == 0 && dest_pitch >= minPitch && dest_pitch <= 0x7FFFFFFF;
}

// The embedded output has 0 for black: every word is inverted.
void InvertBuffer(uint8_t* buffer, uint32_t height, uint32_t pitch) {
  // The byte count is formed in 64 bits because height and pitch may each be up to 0x7FFFFFFF.
  JBig2_InvertBytes(buffer, static_cast<uint64_t>(height) * pitch);
}

// Fills the four out-parameters from the page; callers still delete the page object afterwards.
void ReportPage(CJBig2_Image* page, uint32_t* width, uint32_t* height, uint32_t* pitch, uint8_t** dest_buf) {
  *width = static_cast<uint32_t>(page->m_nWidth);
  *height = static_cast<uint32_t>(page->m_nHeight);
  *pitch = static_cast<uint32_t>(page->m_nStride);
  *dest_buf = page->m_pData;
  // The pixels are the caller's from now on.
  page->m_bNeedFree = false;
}

}  // namespace

void* CPDF_Jbig2Interface::Malloc(uint32_t dwSize) { return TV_Alloc(dwSize, 1, 0); }

void* CPDF_Jbig2Interface::Malloc2(uint32_t dwSize, uint32_t num) {
  uint32_t size;
  // Allocates only when JBig2_CheckedSize2 accepts the product and yields its size; otherwise
  // null, the same result as a refused allocation.
  return JBig2_CheckedSize2(dwSize, num, &size) ? TV_Alloc(size, 1, 0) : nullptr;
}

void* CPDF_Jbig2Interface::Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) {
  uint32_t size;
  return JBig2_CheckedSize3(dwSize, num1, num2, &size) ? TV_Alloc(size, 1, 0) : nullptr;
}

void* CPDF_Jbig2Interface::Realloc(void* pMem, uint32_t dwSize) { return TV_Realloc(pMem, dwSize, 1, 0); }

void CPDF_Jbig2Interface::Free(void* pMem) {
  // Null is skipped here rather than passed to TV_Free.
  if (pMem) TV_Free(pMem, 0);
}

CJBig2_Context* CCodec_Jbig2Module::NewContext(const uint8_t* pGlobalData, uint32_t dwGlobalLength,
                                               const uint8_t* pData, uint32_t dwLength, int32_t nStreamType,
                                               ITV_Pause* pPause) {
  // Every context gets m_Module as its allocator, so its memory comes from the core allocator.
  CJBig2_Context* context =
      CJBig2_Context::CreateContext(&m_Module, pGlobalData, dwGlobalLength, pData, dwLength, nStreamType, pPause);
  // A zero limit leaves the decoder's own limit in place; the limit is set only on a context that
  // was created.
  if (context && m_qwWorkLimit) context->SetWorkLimit(m_qwWorkLimit);
  return context;
}

bool CCodec_Jbig2Module::DecodeFile(ITV_FileRead* file_ptr, uint32_t* width, uint32_t* height, uint32_t* pitch,
                                    uint8_t** dest_buf) {
  // Any null out-pointer fails before the file is read.
  if (!file_ptr || !width || !height || !pitch || !dest_buf) return false;
  uint8_t* src = nullptr;
  uint32_t size = 0;
  if (ReadWholeFile(file_ptr, &src, &size) != 0) return false;
  CJBig2_Context* context = NewContext(nullptr, 0, src, size, JBIG2_FILE_STREAM, nullptr);
  if (!context) {
    TV_Free(src, 0);
    return false;
  }
  CJBig2_Image* page = nullptr;
  const int32_t ret = context->GetFirstPage(&page, nullptr);
  // The context and the file copy are released before the page is checked, so on either path only
  // the page object is left to deal with.
  CJBig2_Context::DestroyContext(context);
  TV_Free(src, 0);
  if (ret != JBIG2_SUCCESS || !page || !page->m_pData) {
    // On failure the page object, possibly null, is deleted without anything being handed out.
    delete page;
    return false;
  }
  ReportPage(page, width, height, pitch, dest_buf);
  // Deleted after ReportPage: the object goes while the pixels stay with the caller.
  delete page;
  return true;
}

bool CCodec_Jbig2Module::Decode(uint32_t width, uint32_t height, const uint8_t* src_buf, uint32_t src_size,
                                const uint8_t* global_data, uint32_t global_size, uint8_t* dest_buf,
                                uint32_t dest_pitch) {
  // Parameters are checked before the buffer is touched, so a rejected call leaves dest_buf
  // unchanged.
  if (!CheckDestination(width, height, dest_buf, dest_pitch) || src_size > JBIG2_MAX_FILE_SIZE ||
      global_size > JBIG2_MAX_FILE_SIZE) {
    return false;
  }
  // The whole buffer starts at 0, so bytes the decoder leaves alone become all ones after the
  // inversion, which is white in the output.
  memset(dest_buf, 0, static_cast<size_t>(height) * dest_pitch);
  CJBig2_Context* context = NewContext(global_data, global_size, src_buf, src_size, JBIG2_EMBED_STREAM, nullptr);
  if (!context) return false;
  const int32_t ret = context->GetFirstPage(dest_buf, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                            static_cast<int32_t>(dest_pitch), nullptr);
  CJBig2_Context::DestroyContext(context);
  if (ret != JBIG2_SUCCESS) return false;
  // Only a successful decode is inverted; a failed one leaves the buffer uninverted.
  InvertBuffer(dest_buf, height, dest_pitch);
  return true;
}

CJbig2ProgressiveContext* CCodec_Jbig2Module::CreateContext() {
  // Zeroed so the first ReleaseDecode finds no context, no file copy and m_bFileReader 0.
  void* block = TV_Alloc(sizeof(CJbig2ProgressiveContext), 1, 0);
  if (!block) return nullptr;
  memset(block, 0, sizeof(CJbig2ProgressiveContext));
  return static_cast<CJbig2ProgressiveContext*>(block);
}

// Ends whatever decode the progressive context still holds: the decoding context, the page bitmap object of a
// file decode (its pixels were handed to the caller) and the file copy, each once.
static void ReleaseDecode(CJbig2ProgressiveContext* pContext) {
  CJBig2_Context::DestroyContext(pContext->m_pContext);
  pContext->m_pContext = nullptr;
  // Only a file decode owns its source copy and page object. An embedded decode's source, globals
  // and destination belong to the caller and are left alone.
  if (pContext->m_bFileReader) {
    delete pContext->m_dest_image;
    pContext->m_dest_image = nullptr;
    if (pContext->m_src_buf) TV_Free(const_cast<uint8_t*>(pContext->m_src_buf), 0);
    pContext->m_src_buf = nullptr;
    pContext->m_src_size = 0;
  }
}

int32_t CCodec_Jbig2Module::StartDecodeFile(CJbig2ProgressiveContext* pContext, ITV_FileRead* file_ptr,
                                            uint32_t* width, uint32_t* height, uint32_t* pitch, uint8_t** dest_buf,
                                            ITV_Pause* pPause) {
  if (!pContext) return JBIG2_DECODE_NO_CONTEXT;
  // Whatever an earlier decode left in the context is released first, so one context serves many
  // decodes.
  ReleaseDecode(pContext);
  if (!file_ptr || !width || !height || !pitch || !dest_buf) return JBIG2_DECODE_FAILED;
  *width = *height = *pitch = 0;
  *dest_buf = nullptr;
  // Marked as a file decode before anything can fail, so that ReleaseDecode frees the copy stored
  // below.
  pContext->m_bFileReader = 1;
  pContext->m_dest_image = nullptr;
  pContext->m_pPause = pPause;
  uint8_t* src = nullptr;
  uint32_t size = 0;
  const int32_t read = ReadWholeFile(file_ptr, &src, &size);
  // The code from ReadWholeFile is passed on: JBIG2_DECODE_OUT_OF_MEMORY or JBIG2_DECODE_FAILED.
  if (read != 0) return read;
  pContext->m_src_buf = src;
  pContext->m_src_size = size;
  CJBig2_Context* context = NewContext(nullptr, 0, src, size, JBIG2_FILE_STREAM, pPause);
  if (!context) {
    ReleaseDecode(pContext);
    return JBIG2_DECODE_FAILED;
  }
  pContext->m_pContext = context;
  int32_t ret = context->GetFirstPage(&pContext->m_dest_image, pPause);
  // The buffer is handed over at the first pause, so the decode goes on until a page exists to hand over.
  while (context->GetProcessingStatus() == JBIG2_STATUS_TOBECONTINUED && !pContext->m_dest_image) {
    // Each step may produce the page, so HandOutPage is asked again after every Continue.
    ret = context->Continue(pPause);
    pContext->m_dest_image = context->HandOutPage();
  }
  // Still paused with a page: the caller gets the page buffer now and ContinueDecode resumes the
  // same context. m_dest_image stays, so that ReleaseDecode deletes the object at the end.
  if (context->GetProcessingStatus() == JBIG2_STATUS_TOBECONTINUED) {
    ReportPage(pContext->m_dest_image, width, height, pitch, dest_buf);
    context->FreezePage();
    return JBIG2_DECODE_TOBECONTINUED;
  }
  // Finished within this call: the context goes at once and the page is checked as in DecodeFile.
  CJBig2_Context::DestroyContext(context);
  pContext->m_pContext = nullptr;
  CJBig2_Image* page = pContext->m_dest_image;
  if (ret != JBIG2_SUCCESS || !page || !page->m_pData) {
    ReleaseDecode(pContext);
    return JBIG2_DECODE_FAILED;
  }
  ReportPage(page, width, height, pitch, dest_buf);
  // After the hand-over, ReleaseDecode removes only the page object and the file copy.
  ReleaseDecode(pContext);
  return JBIG2_DECODE_FINISHED;
}

int32_t CCodec_Jbig2Module::StartDecode(CJbig2ProgressiveContext* pContext, uint32_t width, uint32_t height,
                                        const uint8_t* src_buf, uint32_t src_size, const uint8_t* global_data,
                                        uint32_t global_size, uint8_t* dest_buf, uint32_t dest_pitch,
                                        ITV_Pause* pPause) {
  if (!pContext) return JBIG2_DECODE_NO_CONTEXT;
  ReleaseDecode(pContext);
  // The request is stored before it is checked, so a rejected call still leaves the context marked
  // as an embedded decode that owns nothing to free.
  pContext->m_width = width;
  pContext->m_height = height;
  pContext->m_src_buf = src_buf;
  pContext->m_src_size = src_size;
  pContext->m_global_data = global_data;
  pContext->m_global_size = global_size;
  pContext->m_dest_buf = dest_buf;
  pContext->m_dest_pitch = dest_pitch;
  pContext->m_pPause = pPause;
  pContext->m_bFileReader = 0;
  if (!CheckDestination(width, height, dest_buf, dest_pitch) || src_size > JBIG2_MAX_FILE_SIZE ||
      global_size > JBIG2_MAX_FILE_SIZE) {
    return JBIG2_DECODE_FAILED;
  }
  memset(dest_buf, 0, static_cast<size_t>(height) * dest_pitch);
  CJBig2_Context* context = NewContext(global_data, global_size, src_buf, src_size, JBIG2_EMBED_STREAM, pPause);
  if (!context) return JBIG2_DECODE_FAILED;
  pContext->m_pContext = context;
  const int32_t ret = context->GetFirstPage(dest_buf, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                            static_cast<int32_t>(dest_pitch), pPause);
  const int32_t status = context->GetProcessingStatus();
  // A paused decode keeps its context in pContext for ContinueDecode. Any other unfinished status
  // returns JBIG2_DECODE_FAILED and leaves the context for ReleaseDecode at the next start or at
  // DestroyContext.
  if (status != JBIG2_STATUS_FINISHED) return status == JBIG2_STATUS_TOBECONTINUED ? status : JBIG2_DECODE_FAILED;
  CJBig2_Context::DestroyContext(context);
  pContext->m_pContext = nullptr;
  if (ret != JBIG2_SUCCESS) return JBIG2_DECODE_FAILED;
  // Inverted only on the finished, successful path, as in Decode.
  InvertBuffer(dest_buf, height, dest_pitch);
  return JBIG2_DECODE_FINISHED;
}

int32_t CCodec_Jbig2Module::ContinueDecode(CJbig2ProgressiveContext* pContext, ITV_Pause* pPause) {
  if (!pContext) return JBIG2_DECODE_NO_CONTEXT;
  CJBig2_Context* context = pContext->m_pContext;
  // Nothing to resume: no start created a context, or the decode has already ended.
  if (!context) return JBIG2_DECODE_FAILED;
  const int32_t ret = context->Continue(pPause);
  const int32_t status = context->GetProcessingStatus();
  if (status != JBIG2_STATUS_FINISHED) return status == JBIG2_STATUS_TOBECONTINUED ? status : JBIG2_DECODE_FAILED;
  CJBig2_Context::DestroyContext(context);
  pContext->m_pContext = nullptr;
  // A file decode's page was handed out when it started, so finishing only releases its page
  // object and copy and inverts nothing.
  if (pContext->m_bFileReader) {
    ReleaseDecode(pContext);
    return ret == JBIG2_SUCCESS ? JBIG2_DECODE_FINISHED : JBIG2_DECODE_FAILED;
  }
  if (ret != JBIG2_SUCCESS) return JBIG2_DECODE_FAILED;
  // The embedded buffer is inverted using the height and pitch that StartDecode stored.
  InvertBuffer(pContext->m_dest_buf, pContext->m_height, pContext->m_dest_pitch);
  return JBIG2_DECODE_FINISHED;
}

void CCodec_Jbig2Module::DestroyContext(CJbig2ProgressiveContext* pContext) {
  if (!pContext) return;
  // Releases what a decode holds, then the block itself, which CreateContext got from TV_Alloc.
  ReleaseDecode(pContext);
  TV_Free(pContext, 0);
}
