#include "tvcodec/gif/gif_lzw.h"

#include <cstring>

#include "tvcodec/codec/codec_pushinput.h"

namespace {

void ResetTable(GifLZWDecoder* decoder) {
  decoder->m_CodeLength = static_cast<uint8_t>(decoder->m_CodeSize + 1);
  decoder->m_NextCode = static_cast<uint16_t>(decoder->m_EndCode + 1);
  decoder->m_PrevCode = 0xFFFF;
  std::memset(decoder->m_Table, 0, sizeof(decoder->m_Table));
  std::memset(decoder->m_Stack, 0, sizeof(decoder->m_Stack));
  decoder->m_StackSize = 0;
}

void AddEntry(GifLZWDecoder* decoder, uint16_t prefix, uint8_t suffix) {
  if (decoder->m_NextCode == GIF_LZW_MAX_CODES) return;
  decoder->m_Table[decoder->m_NextCode].m_Prefix = prefix;
  decoder->m_Table[decoder->m_NextCode].m_Suffix = suffix;
  decoder->m_NextCode++;
  if (decoder->m_NextCode < GIF_LZW_MAX_CODES && (decoder->m_NextCode >> decoder->m_CodeLength) != 0)
    decoder->m_CodeLength++;
}

bool Push(GifLZWDecoder* decoder, uint8_t value) {
  if (decoder->m_StackSize == GIF_LZW_MAX_CODES) return false;
  decoder->m_StackSize++;
  decoder->m_Stack[GIF_LZW_MAX_CODES - decoder->m_StackSize] = value;
  return true;
}

// Pushes the string of `code`, last byte first; its first byte becomes the first character. False when the
// string would not fit the stack, which only codes that refer to each other in a loop can cause.
bool Expand(GifLZWDecoder* decoder, uint16_t code) {
  while (code >= decoder->m_ClearCode && code <= decoder->m_NextCode && code < GIF_LZW_MAX_CODES) {
    if (!Push(decoder, decoder->m_Table[code].m_Suffix)) return false;
    code = decoder->m_Table[code].m_Prefix;
  }
  if (!Push(decoder, static_cast<uint8_t>(code))) return false;
  decoder->m_FirstChar = static_cast<uint8_t>(code);
  return true;
}

// Moves as much of the stack as fits into the output; true when the stack is empty afterwards.
bool FlushStack(GifLZWDecoder* decoder, uint8_t* output, uint32_t size, uint32_t* written) {
  uint32_t count = decoder->m_StackSize;
  if (count > size - *written) count = size - *written;
  std::memcpy(output + *written, decoder->m_Stack + GIF_LZW_MAX_CODES - decoder->m_StackSize, count);
  decoder->m_StackSize = static_cast<uint16_t>(decoder->m_StackSize - count);
  *written += count;
  return decoder->m_StackSize == 0;
}

}  // namespace

void GifLZW_Init(GifLZWDecoder* decoder, uint8_t code_size) {
  decoder->m_CodeSize = code_size;
  decoder->m_ClearCode = static_cast<uint16_t>(1u << code_size);
  decoder->m_EndCode = static_cast<uint16_t>(decoder->m_ClearCode + 1);
  decoder->m_BitBuffer = 0;
  decoder->m_BitsHeld = 0;
  decoder->m_pInput = nullptr;
  decoder->m_InputSize = 0;
  ResetTable(decoder);
}

void GifLZW_Input(GifLZWDecoder* decoder, const uint8_t* data, uint32_t size) {
  decoder->m_pInput = data;
  decoder->m_InputSize = data ? size : 0;
}

int32_t GifLZW_Decode(GifLZWDecoder* decoder, uint8_t* output, uint32_t* size) {
  if (*size == 0) return GIF_LZW_OUTPUT_FULL;
  uint32_t written = 0;
  if (decoder->m_StackSize && !FlushStack(decoder, output, *size, &written)) return GIF_LZW_OUTPUT_FULL;
  for (;;) {
    if (decoder->m_InputSize == 0 && decoder->m_BitsHeld < decoder->m_CodeLength) break;
    if (decoder->m_CodeLength > 12) {
      if (decoder->m_pErrorText) Codec_SetLastError(decoder->m_pErrorText, "Code Length Out Of Range");
      return GIF_LZW_ERROR;
    }
    if (decoder->m_BitsHeld < decoder->m_CodeLength) {
      decoder->m_BitBuffer |= static_cast<uint32_t>(*decoder->m_pInput++) << decoder->m_BitsHeld;
      decoder->m_InputSize--;
      decoder->m_BitsHeld = static_cast<uint8_t>(decoder->m_BitsHeld + 8);
      continue;
    }
    const uint16_t code = static_cast<uint16_t>(decoder->m_BitBuffer & ((1u << decoder->m_CodeLength) - 1));
    decoder->m_BitBuffer >>= decoder->m_CodeLength;
    decoder->m_BitsHeld = static_cast<uint8_t>(decoder->m_BitsHeld - decoder->m_CodeLength);
    if (code == decoder->m_ClearCode) {
      ResetTable(decoder);
      continue;
    }
    if (code == decoder->m_EndCode) {
      *size = written;
      return GIF_LZW_END;
    }
    bool expanded;
    if (decoder->m_PrevCode != 0xFFFF && decoder->m_NextCode < GIF_LZW_MAX_CODES) {
      if (code >= decoder->m_NextCode) {
        // A code not in the table yet: the previous string followed by its own first byte.
        expanded = Push(decoder, decoder->m_FirstChar) && Expand(decoder, decoder->m_PrevCode);
      } else {
        expanded = Expand(decoder, code);
      }
      AddEntry(decoder, decoder->m_PrevCode, decoder->m_FirstChar);
    } else {
      expanded = Expand(decoder, code);
    }
    if (!expanded) {
      if (decoder->m_pErrorText) Codec_SetLastError(decoder->m_pErrorText, "Decode Image Data Error");
      return GIF_LZW_ERROR;
    }
    decoder->m_PrevCode = code;
    if (!FlushStack(decoder, output, *size, &written)) {
      *size = written;
      return GIF_LZW_OUTPUT_FULL;
    }
  }
  *size = written;
  return GIF_LZW_NEED_INPUT;
}
