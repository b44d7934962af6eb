/*
 * Connects the GIF decoder to the module's callbacks. Start makes a push context and points the
 * decoder's four hooks at the adapters here; each adapter finds its context through the decoder's
 * m_pUser and forwards to the module's callback only when one is stored. ReadHeader, LoadFrameInfo
 * and LoadFrame each arm the decoder's jump buffer before calling into it, so a failure raised
 * deep in the decoder returns 0 from whichever method armed it. Input and GetAvailInput only hand
 * the decoder's input record to the shared push-input helpers.
 */
#include "tvcodec/codec/codec_gif.h"

#include <csetjmp>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/gif/gif_decoder.h"
#include "tvcrt/tv_geometry.h"

struct CGifContext : CCodec_PushContext<GifDecoderContext, CCodec_GifModule> {};

namespace {

// Relies on the decoder's m_pUser pointing back at the CGifContext that owns it; every adapter
// below goes through this.
CGifContext* ContextOf(GifDecoderContext* decoder) { return static_cast<CGifContext*>(decoder->m_pUser); }

uint8_t* Codec_GifAskPaletteBuffer(GifDecoderContext* decoder, int32_t frame, int32_t size) {
  CGifContext* context = ContextOf(decoder);
  CCodec_GifModule* module = context->m_pModule;
  // Without a callback the decoder gets null, so the frame's local palette is not kept.
  return module->AskLocalPaletteBufCallback
             ? module->AskLocalPaletteBufCallback(context->m_pUserContext, frame, size)
             : nullptr;
}

void Codec_GifBmpPositionCallback(GifDecoderContext* decoder, uint32_t* position) {
  CGifContext* context = ContextOf(decoder);
  CCodec_GifModule* module = context->m_pModule;
  // With no position callback stored, the request is ignored and the position is left unwritten.
  if (module->RecordCurrentPositionCallback) module->RecordCurrentPositionCallback(context->m_pUserContext, position);
}

void Codec_GifReadScanline(GifDecoderContext* decoder, int32_t row, uint8_t* data) {
  CGifContext* context = ContextOf(decoder);
  CCodec_GifModule* module = context->m_pModule;
  if (module->ReadScanlineCallback) module->ReadScanlineCallback(context->m_pUserContext, row, data);
}

bool Codec_GifInputRecordPosition(GifDecoderContext* decoder, uint32_t position, int32_t left, int32_t top,
                                  int32_t width, int32_t height, int32_t palette_entries, uint8_t* palette,
                                  int32_t delay, int32_t user_input, int32_t trans_index, int32_t disposal,
                                  int32_t interlace) {
  CGifContext* context = ContextOf(decoder);
  CCodec_GifModule* module = context->m_pModule;
  // A missing frame callback refuses the frame, as the header promises.
  if (!module->InputRecordPositionBufCallback) return false;
  // The callback takes edges, not a size: left 10, width 20 gives a right edge of 30, and likewise
  // for top and height.
  const TV_RECT rectangle = {left, top, left + width, top + height};
  return module->InputRecordPositionBufCallback(context->m_pUserContext, position, &rectangle, palette_entries,
                                                palette, delay, user_input, trans_index, disposal, interlace);
}

// The frame's place and the screen's aspect byte; and, from a comment long enough to hold it, the author and
// time block: a length byte, the author, then a 20 when the 20-byte time text follows. Only bytes within the
// comment are read.
void LoadAttribute(const GifDecoderContext* decoder, int32_t frame, CTV_ImageAttribute* attribute) {
  // The frame index must name a frame already in m_Frames; LoadFrame calls this only after
  // GifDecoder_LoadFrame returned 1 for it.
  const GifImageInfo* info = decoder->m_Frames[frame]->m_pImageInfo;
  attribute->m_nGifLeft = info->m_Left;
  attribute->m_nGifTop = info->m_Top;
  attribute->m_fAspectRatio = decoder->m_PixelAspect;
  const int32_t length = decoder->m_Comment.GetLength();
  // A comment of 21 bytes or fewer sets no author and no time, so those fields keep what the
  // attribute held before.
  if (length <= 21) return;
  const uint8_t* comment = decoder->m_Comment.GetPtr();
  const int32_t author_length = comment[0];
  // A length byte of 0 clears the author; a length that runs past the comment leaves the author
  // unchanged.
  if (author_length == 0) {
    attribute->m_strAuthor.Empty();
  } else if (1 + author_length <= length) {
    attribute->m_strAuthor = CTV_ByteString(comment + 1, author_length);
  }
  // Example: a 30-byte comment with length byte 5 holds the author in bytes 1 to 5, so the marker
  // must be 20 at byte 6, and the time is copied from byte 7 only when 7 + TV_IMAGE_TIME_SIZE is
  // at most 30.
  if (author_length + 1 < length && comment[author_length + 1] == 20 &&
      author_length + 2 + TV_IMAGE_TIME_SIZE <= length)
    std::memcpy(attribute->m_strTime, comment + author_length + 2, TV_IMAGE_TIME_SIZE);
}

}  // namespace

CCodec_GifModule::CCodec_GifModule()
    : RecordCurrentPositionCallback(nullptr),
      AskLocalPaletteBufCallback(nullptr),
      InputRecordPositionBufCallback(nullptr),
      ReadScanlineCallback(nullptr) {
  // The last-error text starts empty, so GetLastError returns an empty string until a failure
  // writes one.
  std::memset(m_szLastError, 0, sizeof(m_szLastError));
}

CGifContext* CCodec_GifModule::Start(void* user) {
  CGifContext* context = Codec_StartPushContext<CGifContext>(this, user, m_szLastError, GifDecoder_Create);
  // No context means the hooks cannot be set; the caller gets null.
  if (!context) return nullptr;
  GifDecoderContext* decoder = context->m_pDecoder;
  decoder->m_PaletteFunc = Codec_GifAskPaletteBuffer;
  decoder->m_PositionFunc = Codec_GifBmpPositionCallback;
  decoder->m_RowFunc = Codec_GifReadScanline;
  decoder->m_FrameFunc = Codec_GifInputRecordPosition;
  return context;
}

void CCodec_GifModule::Finish(CGifContext* context) { Codec_FinishPushContext(context, GifDecoder_Destroy); }

uint32_t CCodec_GifModule::GetAvailInput(CGifContext* context, uint8_t** availableData) {
  // A null context hands the helper a null input record instead of being dereferenced.
  return Codec_PushAvailInput(context ? &context->m_pDecoder->m_Input : nullptr, availableData);
}

void CCodec_GifModule::Input(CGifContext* context, const uint8_t* data, uint32_t size) {
  // A null context makes this a no-op.
  if (context) Codec_PushSetInput(&context->m_pDecoder->m_Input, data, size);
}

int32_t CCodec_GifModule::ReadHeader(CGifContext* context, int32_t* width, int32_t* height, int32_t* paletteEntries,
                                     void** palette, int32_t* backgroundIndex, int32_t) {
  if (!context) return 0;
  GifDecoderContext* decoder = context->m_pDecoder;
  // setjmp returns nonzero when a decoder error jumps back here; the buffer must be armed in each
  // entry point because a jump into a frame that has already returned is undefined.
  if (setjmp(decoder->m_Error.m_JumpBuf)) return 0;
  const int32_t result = GifDecoder_ReadHeader(decoder);
  // 2 (more input needed) and 0 pass straight through, and the out-parameters stay untouched.
  if (result != 1) return result;
  if (width) *width = decoder->m_ScreenWidth;
  if (height) *height = decoder->m_ScreenHeight;
  if (paletteEntries) *paletteEntries = decoder->m_GlobalPaletteEntries;
  // The global palette stays owned by the decode; the caller must not free it or use it after
  // Finish.
  if (palette) *palette = decoder->m_pGlobalPalette;
  if (backgroundIndex) *backgroundIndex = decoder->m_BackgroundIndex;
  return 1;
}

int32_t CCodec_GifModule::LoadFrameInfo(CGifContext* context, int32_t* frameCount) {
  if (!context) return 0;
  GifDecoderContext* decoder = context->m_pDecoder;
  if (setjmp(decoder->m_Error.m_JumpBuf)) return 0;
  const int32_t result = GifDecoder_GetFrame(decoder);
  // The frame count is written only on success; after 2 the caller pushes more input and calls
  // again.
  if (result == 1 && frameCount) *frameCount = decoder->m_Frames.GetSize();
  return result;
}

int32_t CCodec_GifModule::LoadFrame(CGifContext* context, int32_t frame, CTV_ImageAttribute* attribute) {
  if (!context) return 0;
  GifDecoderContext* decoder = context->m_pDecoder;
  if (setjmp(decoder->m_Error.m_JumpBuf)) return 0;
  const int32_t result = GifDecoder_LoadFrame(decoder, frame);
  // Attributes are filled only once the frame has fully decoded.
  if (result == 1 && attribute) LoadAttribute(decoder, frame, attribute);
  return result;
}
