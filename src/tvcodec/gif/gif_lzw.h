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

// One code of the table, eight bytes. A code whose string extends an earlier code's string keeps it in pieces of
// up to four bytes: the last piece here (m_LastPiece, its length (m_Length - 1) % 4 + 1, the bytes behind it
// zero) and the earlier ones, all full, through the code m_PieceCode (the chain ends at GIF_LZW_NO_CODE). A
// length of 0 marks a code whose string is not a plain extension of an earlier code (only malformed data make
// such codes): it keeps the code it extends in m_PieceCode and its last byte in m_LastPiece[0], and is expanded a
// byte at a time.
struct GifLZWEntry {
  uint8_t m_LastPiece[4];
  uint16_t m_PieceCode;
  uint16_t m_Length;
};
#define GIF_LZW_NO_CODE 0xFFFF

struct GifLZWDecoder {
  uint8_t m_CodeSize;
  uint8_t m_CodeLength;
  uint16_t m_ClearCode;
  uint16_t m_EndCode;
  uint16_t m_NextCode;
  // The first byte of the string decoded last.
  uint8_t m_FirstChar;
  // Bytes waiting to be written, filled from the end: the next byte out is at GIF_LZW_MAX_CODES - m_StackSize.
  // The slack behind the end takes the overrun of the eight-byte piece writes.
  uint8_t m_Stack[GIF_LZW_MAX_CODES + GIF_LZW_OUTPUT_SLACK];
  uint16_t m_StackSize;
  // The codes below the clear code stand for themselves; the others are valid from the end code + 1 up to
  // m_NextCode - 1 (a code equal to m_NextCode reads as an empty entry, as if the table had been wiped).
  GifLZWEntry m_Table[GIF_LZW_MAX_CODES];
  // 0xFFFF right after a clear code.
  uint16_t m_PrevCode;
  const uint8_t* m_pInput;
  uint32_t m_InputSize;
  uint8_t m_BitsHeld;
  uint64_t m_BitBuffer;
  char* m_pErrorText;
};

// Starts a new stream of minimum code size `code_size` (2 to 8).
void GifLZW_Init(GifLZWDecoder* decoder, uint8_t code_size);
// Gives the decoder the next sub-block; the bytes stay the caller's and must last until they are used up.
void GifLZW_Input(GifLZWDecoder* decoder, const uint8_t* data, uint32_t size);
// Writes decoded bytes into `output`, at most *size of them, and stores the count written into *size. The
// GIF_LZW_OUTPUT_SLACK bytes behind output + *size must be writable; what they hold afterwards is undefined.
int32_t GifLZW_Decode(GifLZWDecoder* decoder, uint8_t* output, uint32_t* size);

#endif  // TVCODEC_GIF_GIF_LZW_H
