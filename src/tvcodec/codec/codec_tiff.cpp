/*
 * Forwards each call of the TIFF module to its context after BeginOperation clears the record of a
 * libtiff error, so that only this operation's own libtiff message can block the context's
 * message. A null context is refused with false, 0 or no change. Creation opens the context and
 * deletes it when Open fails, so the caller receives either an open context or null. Deleting a
 * context closes the libtiff handle, which for an encoder also finishes the file.
 */
#include "tvcodec/codec/codec_tiff.h"

#include <cstring>

#include "tvcodec/codec/codec_tiff_context.h"

CCodec_TiffModule::CCodec_TiffModule(ICodec_IccModule* pIccModule) : m_pIccModule(pIccModule) {
  // The last-error text stays an empty string until the first failure writes a message.
  std::memset(m_szLastError, 0, sizeof(m_szLastError));
}

CTiffContext* CCodec_TiffModule::CreateDecoder(ITV_FileRead* pFile) {
  CTiffContext* context = new CTiffContext(pFile, nullptr, m_pIccModule, m_szLastError);
  if (!context) {
    Codec_SetLastError(m_szLastError, "No space for the decoder");
    return nullptr;
  }
  // A reader opens with a frame count of 0; CountFrames later stores the real count.
  if (!context->Open(0)) {
    delete context;
    return nullptr;
  }
  return context;
}

void CCodec_TiffModule::GetFrames(CTiffContext* pContext, int32_t& frames) {
  // On null, `frames` keeps whatever the caller put there.
  if (!pContext) return;
  pContext->BeginOperation();
  frames = pContext->CountFrames();
}

bool CCodec_TiffModule::ReadRawData(CTiffContext* pContext, int32_t frame, uint8_t*& pBuffer, uint32_t& size) {
  if (!pContext) return false;
  pContext->BeginOperation();
  return pContext->ReadRawData(frame, pBuffer, size);
}

bool CCodec_TiffModule::GetFrameInfo(CTiffContext* pContext, int32_t frame, int32_t& width, int32_t& height,
                                     int32_t& components, int32_t& bitsPerComponent, CTV_ImageAttribute* pAttribute) {
  if (!pContext) return false;
  pContext->BeginOperation();
  return pContext->LoadFrameInfo(frame, width, height, components, bitsPerComponent, pAttribute);
}

bool CCodec_TiffModule::Decode(CTiffContext* pContext, CTV_DIBitmap* pDIBitmap) {
  if (!pContext) return false;
  pContext->BeginOperation();
  return pContext->Decode(pDIBitmap);
}

void CCodec_TiffModule::DestroyDecoder(CTiffContext* pContext) { delete pContext; }

// Encodes every frame through one context, which is destroyed here once, whether the frames were written or not.
bool CCodec_TiffModule::EncodeFrames(ITV_FileStream* pFile, const CTV_DIBSource* const* ppSources, int32_t count,
                                     CTV_ImageAttribute* const* ppAttributes) {
  if (!ppSources || count <= 0) {
    Codec_SetLastError(m_szLastError, "No bitmaps");
    return false;
  }
  CTiffContext* context = CreateEncoder(pFile, count);
  if (!context) return false;
  bool ok = true;
  // Stops at the first frame that fails, so later bitmaps are not written. The attribute array,
  // when given, is read at the same index as the source.
  for (int32_t i = 0; i < count && ok; ++i) {
    context->BeginOperation();
    ok = context->EncodeFrame(ppSources[i], ppAttributes ? ppAttributes[i] : nullptr);
  }
  // Runs on both success and failure, so the handle is always closed and whatever was written is
  // flushed.
  DestroyEncoder(context);
  return ok;
}

CTiffContext* CCodec_TiffModule::CreateEncoder(ITV_FileStream* pFile, int32_t frames) {
  CTiffContext* context = new CTiffContext(nullptr, pFile, m_pIccModule, m_szLastError);
  if (!context) {
    Codec_SetLastError(m_szLastError, "No space for the encoder");
    return nullptr;
  }
  // The frame count announced here is stored by Open for the frames that EncodeFrame will append.
  if (!context->Open(frames)) {
    delete context;
    return nullptr;
  }
  return context;
}

bool CCodec_TiffModule::EncodeFrame(CTiffContext* pContext, const CTV_DIBSource* pSource,
                                    CTV_ImageAttribute* pAttribute) {
  if (!pContext) return false;
  pContext->BeginOperation();
  if (pContext->EncodeFrame(pSource, pAttribute)) return true;
  // Destroyed on failure, so the caller must not call DestroyEncoder on this context afterwards.
  DestroyEncoder(pContext);
  return false;
}

void CCodec_TiffModule::DestroyEncoder(CTiffContext* pContext) { delete pContext; }

int32_t CCodec_TiffModule::GetTag(CTiffContext* pContext, int32_t frame, uint16_t tag, void* value) {
  if (!pContext) return 0;
  pContext->BeginOperation();
  return pContext->GetTag(frame, tag, value);
}
