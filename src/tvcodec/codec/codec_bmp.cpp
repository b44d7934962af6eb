/*
 * Connects the BMP module's interface to the pushed-input BMP decoder. Start creates a CBmpContext
 * holding the decoder, the module and the caller's pointer. It then points the decoder's position
 * and row functions at two local functions, which reach the module's callbacks through the context
 * taken from the decoder's m_pUser. ReadHeader and LoadImage each set the decoder's recovery point
 * before calling into it, so a decode error jumps back and returns 0. Finish hands
 * BmpDecoder_Destroy to the shared push-context teardown.
 */
#include "tvcodec/codec/codec_bmp.h"

#include <csetjmp>
#include <cstring>

#include "tvcodec/bmp/bmp_decoder.h"
#include "tvcodec/codec/codec_attribute.h"

struct CBmpContext : CCodec_PushContext<BmpDecoderContext, CCodec_BmpModule> {};

namespace {

// The module's callback is read at each call, so one stored after Start still takes effect. If
// none is stored, the position is refused.
bool Codec_GifBmpPositionCallback(BmpDecoderContext* decoder, uint32_t position) {
  CBmpContext* context = static_cast<CBmpContext*>(decoder->m_pUser);
  CCodec_BmpModule* module = context->m_pModule;
  return module->InputImagePositionCallback &&
         module->InputImagePositionCallback(context->m_pUserContext, position);
}

// Without a row callback, decoded rows are dropped.
void Codec_BmpReadScanline(BmpDecoderContext* decoder, int32_t row, uint8_t* data) {
  CBmpContext* context = static_cast<CBmpContext*>(decoder->m_pUser);
  CCodec_BmpModule* module = context->m_pModule;
  if (module->ReadScanlineCallback) module->ReadScanlineCallback(context->m_pUserContext, row, data);
}

}  // namespace

CCodec_BmpModule::CCodec_BmpModule() : InputImagePositionCallback(nullptr), ReadScanlineCallback(nullptr) {
  std::memset(m_szLastError, 0, sizeof(m_szLastError));
}

CBmpContext* CCodec_BmpModule::Start(void* user) {
  CBmpContext* context = Codec_StartPushContext<CBmpContext>(this, user, m_szLastError, BmpDecoder_Create);
  if (!context) return nullptr;
  BmpDecoderContext* decoder = context->m_pDecoder;
  decoder->m_PositionFunc = Codec_GifBmpPositionCallback;
  decoder->m_RowFunc = Codec_BmpReadScanline;
  return context;
}

void CCodec_BmpModule::Finish(CBmpContext* context) { Codec_FinishPushContext(context, BmpDecoder_Destroy); }

uint32_t CCodec_BmpModule::GetAvailInput(CBmpContext* context, uint8_t** availableData) {
  return Codec_PushAvailInput(context ? &context->m_pDecoder->m_Input : nullptr, availableData);
}

void CCodec_BmpModule::Input(CBmpContext* context, const uint8_t* data, uint32_t size) {
  if (context) Codec_PushSetInput(&context->m_pDecoder->m_Input, data, size);
}

int32_t CCodec_BmpModule::ReadHeader(CBmpContext* context, int32_t* width, int32_t* height, int32_t* topDown,
                                     int32_t* components, int32_t* paletteEntries, uint32_t** palette,
                                     CTV_ImageAttribute* attribute) {
  if (!context) return 0;
  BmpDecoderContext* decoder = context->m_pDecoder;
  // setjmp must run in this frame, which stays live for the whole decoder call. A jump back
  // returns 0 and writes no outputs.
  if (setjmp(decoder->m_Error.m_JumpBuf)) return 0;
  const int32_t result = BmpDecoder_ReadHeader(decoder);
  // On 2 the outputs stay untouched; the caller pushes more input and calls again.
  if (result != 1) return result;
  if (width) *width = decoder->m_Width;
  if (height) *height = decoder->m_Height;
  if (topDown) *topDown = decoder->m_bTopDown;
  if (components) *components = decoder->m_Components;
  if (paletteEntries) *paletteEntries = decoder->m_PaletteEntries;
  // The palette belongs to the decoder and is freed when Finish destroys it.
  if (palette) *palette = decoder->m_pPalette;
  if (attribute) {
    // The resolutions are passed on as the decoder holds them, with the unit set to metres.
    attribute->m_wDPIUnit = TV_RESUNIT_METER;
    attribute->m_nXDPI = decoder->m_XResolution;
    attribute->m_nYDPI = decoder->m_YResolution;
    attribute->m_nBmpCompressType = decoder->m_Compression;
  }
  return 1;
}

int32_t CCodec_BmpModule::LoadImage(CBmpContext* context) {
  if (!context) return 0;
  BmpDecoderContext* decoder = context->m_pDecoder;
  // Same recovery point as ReadHeader. The first call after the headers asks for the data position
  // and returns 2.
  if (setjmp(decoder->m_Error.m_JumpBuf)) return 0;
  return BmpDecoder_DecodeImage(decoder);
}
