// What the GIF and BMP decoders share: the caller's pushed input read under a pending count that is only
// consumed by a commit, the recovery point and error hook that record a message in a module's 256-byte
// last-error text, and the copy of such a message.
#ifndef TVCODEC_CODEC_CODEC_PUSHINPUT_H
#define TVCODEC_CODEC_CODEC_PUSHINPUT_H

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "tvcodec/codec/codec_memory.h"

// The size of a module's last-error text, its NUL included.
#define CODEC_LAST_ERROR_SIZE 256

// Copies at most 255 characters of the message into a last-error text, which it ends with a NUL.
void Codec_SetLastError(char* text, const char* message);

struct CCodec_ErrorPoint;
typedef void (*Codec_ErrorFunc)(CCodec_ErrorPoint* point, const char* message);

// The recovery point of a decoder: the module operation in progress sets it with setjmp before it calls the
// decoder, and the error hook returns there with 1. Between the two no object with a destructor is live.
struct CCodec_ErrorPoint {
  jmp_buf m_JumpBuf;
  char* m_pErrorText;
  Codec_ErrorFunc m_ErrorFunc;
};

// Records the message in the error text (when there is one) and jumps back to the recovery point.
[[noreturn]] void Codec_GifBmpError(CCodec_ErrorPoint* point, const char* message);

// The caller's bytes not consumed yet. Reads only advance the pending count; a commit consumes what was read and
// sets the decode state; a reader that runs short puts the count back to its value at its own start and asks for
// more input, so that the same bytes are read again once more input has arrived.
struct CCodec_PushInput {
  const uint8_t* m_pData;
  uint32_t m_Size;
  uint32_t m_Pending;
  int32_t m_State;
};

// Replaces the input with the caller's bytes; nothing is pending afterwards.
void Codec_PushSetInput(CCodec_PushInput* input, const uint8_t* data, uint32_t size);
// The address (null when nothing is left) and length of the unconsumed input; `available` may be null, and so may
// `input` (nothing is left then).
uint32_t Codec_PushAvailInput(const CCodec_PushInput* input, uint8_t** available);
// The next `count` bytes behind those pending, which become pending too; null, with nothing changed, when the
// input holds fewer.
const uint8_t* Codec_PushRead(CCodec_PushInput* input, uint32_t count);
// Consumes the pending bytes and sets the decode state.
void Codec_PushCommit(CCodec_PushInput* input, int32_t state);

// One push decode of a module: its decoder, the module whose callbacks the decoder calls, the caller's context and
// the allocation pair the context was made with.
template <class Decoder, class Module>
struct CCodec_PushContext {
  Decoder* m_pDecoder;
  Module* m_pModule;
  void* m_pUserContext;
  void* (*m_AllocFunc)(uint32_t size);
  void (*m_FreeFunc)(void* pointer);
};

// A zero-filled context over a new decoder whose errors go to `error_text` and whose user pointer is the context;
// null when memory runs out. The caller wires the decoder's callbacks.
template <class Context, class Module, class Decoder>
Context* Codec_StartPushContext(Module* module, void* user, char* error_text, Decoder* (*create)()) {
  Context* context = static_cast<Context*>(Codec_Malloc(static_cast<uint32_t>(sizeof(Context))));
  if (!context) return nullptr;
  std::memset(static_cast<void*>(context), 0, sizeof(Context));
  context->m_pModule = module;
  context->m_pUserContext = user;
  context->m_AllocFunc = Codec_Malloc;
  context->m_FreeFunc = Codec_Free;
  Decoder* decoder = create();
  if (!decoder) {
    context->m_FreeFunc(context);
    return nullptr;
  }
  decoder->m_Error.m_pErrorText = error_text;
  decoder->m_Error.m_ErrorFunc = Codec_GifBmpError;
  decoder->m_pUser = context;
  context->m_pDecoder = decoder;
  return context;
}

// Destroys the decoder and frees the context; nothing for null.
template <class Context, class Decoder>
void Codec_FinishPushContext(Context* context, void (*destroy)(Decoder*)) {
  if (!context) return;
  destroy(context->m_pDecoder);
  context->m_FreeFunc(context);
}

#endif  // TVCODEC_CODEC_CODEC_PUSHINPUT_H
