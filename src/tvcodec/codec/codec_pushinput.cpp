/*
 * Holds the shared helpers behind the GIF and BMP push decoders: copying the last error, jumping
 * back to the recovery point, and reading, committing and resetting the pushed input. A read only
 * moves the pending count, so a decoder that runs short can drop what it read before a commit
 * consumes anything.
 */
#include "tvcodec/codec/codec_pushinput.h"

#include <cstring>

void Codec_SetLastError(char* text, const char* message) {
  // A null message leaves an empty text.
  if (!message) message = "";
  size_t length = std::strlen(message);
  if (length > CODEC_LAST_ERROR_SIZE - 1) length = CODEC_LAST_ERROR_SIZE - 1;
  std::memset(text, 0, CODEC_LAST_ERROR_SIZE);
  std::memcpy(text, message, length);
}

void Codec_GifBmpError(CCodec_ErrorPoint* point, const char* message) {
  if (point->m_pErrorText) Codec_SetLastError(point->m_pErrorText, message);
  longjmp(point->m_JumpBuf, 1);
}

void Codec_PushSetInput(CCodec_PushInput* input, const uint8_t* data, uint32_t size) {
  input->m_pData = data;
  input->m_Size = data ? size : 0;
  input->m_Pending = 0;
}

// The returned length still counts pending bytes, because only a commit consumes them.
uint32_t Codec_PushAvailInput(const CCodec_PushInput* input, uint8_t** available) {
  const uint32_t size = input ? input->m_Size : 0;
  if (available) *available = size ? const_cast<uint8_t*>(input->m_pData) : nullptr;
  return size;
}

const uint8_t* Codec_PushRead(CCodec_PushInput* input, uint32_t count) {
  // The first test keeps the subtraction that follows from wrapping below zero.
  if (input->m_Pending > input->m_Size || count > input->m_Size - input->m_Pending) return nullptr;
  const uint8_t* bytes = input->m_pData + input->m_Pending;
  input->m_Pending += count;
  return bytes;
}

void Codec_PushCommit(CCodec_PushInput* input, int32_t state) {
  input->m_pData += input->m_Pending;
  input->m_Size -= input->m_Pending;
  input->m_Pending = 0;
  input->m_State = state;
}
