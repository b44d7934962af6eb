// The LZW decompressor of the GIF decoder: variable-length codes from 3 to 12 bits, least significant bit first,
// with clear and end codes, fed one data sub-block at a time and writing into the caller's row as far as it goes.
#ifndef TVCODEC_GIF_GIF_LZW_H
#define TVCODEC_GIF_GIF_LZW_H

#include <cstdint>

#define GIF_LZW_MAX_CODES 4096
// Bytes behind the end of the output that a decode may overwrite: the caller's row buffer reserves them.
#define GIF_LZW_OUTPUT_SLACK 8

// Decode results.
enum : int32_t {
  GIF_LZW_ERROR = 0,
  GIF_LZW_END = 1,       // the end code was read
  GIF_LZW_NEED_INPUT = 2,  // the input ran out
  GIF_LZW_OUTPUT_FULL = 3,
};

// One code of the table, a 64-bit word. A code whose string extends an earlier code's string keeps it in pieces of
// up to four bytes: the last piece in the low 32 bits (the bytes in memory order, little-endian; its length
// (length - 1) % 4 + 1, the bytes behind it zero) and the earlier ones, all full, through the code it names (the
// chain is as long as the string needs). Bits 32-39 hold the string's first byte, bits 40-51 the code of the
// earlier pieces, bits 52-63 the length - 1. A length field of GIF_LZW_NO_STRING marks a code with no string that
// can be written in pieces: a code not in the table (at or above the next code), the clear and end codes, and a
// code whose string is not a plain extension of an earlier code (only malformed data make such codes); the last
// keep the code they extend in bits 40-51 and their last byte in bits 0-7, and are expanded a byte at a time.
typedef uint64_t GifLZWEntry;
#define GIF_LZW_NO_STRING 0xFFFu

struct GifLZWDecoder {
  uint8_t m_CodeSize;
  uint8_t m_CodeLength;
  uint16_t m_ClearCode;
  uint16_t m_EndCode;
  uint16_t m_NextCode;
  // The first byte of the string decoded last.
  uint8_t m_FirstChar;
  // Bytes waiting to be written, filled from the end: the next byte out is at GIF_LZW_MAX_CODES - m_StackSize.
  // The slack behind the end takes the overrun of the four-byte piece writes.
  uint8_t m_Stack[GIF_LZW_MAX_CODES + GIF_LZW_OUTPUT_SLACK];
  uint16_t m_StackSize;
  // The codes below the clear code stand for themselves; the others are valid from the end code + 1 up to
  // m_NextCode - 1 (a code equal to m_NextCode reads as an empty entry, as if the table had been wiped). Every
  // code from m_NextCode on is marked GIF_LZW_NO_STRING, so that one look at a code's entry tells whether its
  // string can be written in pieces.
  GifLZWEntry m_Table[GIF_LZW_MAX_CODES];
  // 0xFFFF right after a clear code.
  uint16_t m_PrevCode;
  const uint8_t* m_pInput;
  uint32_t m_InputSize;
  uint8_t m_BitsHeld;
  uint64_t m_BitBuffer;
  char* m_pErrorText;
};

// Makes a newly allocated decoder ready for its first GifLZW_Init; its errors go into `error_text` (may be null).
void GifLZW_Prepare(GifLZWDecoder* decoder, char* error_text);
// Starts a new stream of minimum code size `code_size` (2 to 8).
void GifLZW_Init(GifLZWDecoder* decoder, uint8_t code_size);
// Gives the decoder the next sub-block; the bytes stay the caller's and must last until they are used up.
void GifLZW_Input(GifLZWDecoder* decoder, const uint8_t* data, uint32_t size);
// Writes decoded bytes into `output`, at most *size of them, and stores the count written into *size. The
// GIF_LZW_OUTPUT_SLACK bytes behind output + *size must be writable; what they hold afterwards is undefined.
int32_t GifLZW_Decode(GifLZWDecoder* decoder, uint8_t* output, uint32_t* size);

#endif  // TVCODEC_GIF_GIF_LZW_H
