// Decoding of the LZW stream encoding: variable-length codes of 9 to 12 bits, most significant bit first, with a
// clear code (256), an end code (257) and an optional early change of the code length.
#ifndef TVCODEC_CODEC_CODEC_LZW_H
#define TVCODEC_CODEC_CODEC_LZW_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CLZWDecoder : public CTV_Object {
 public:
  // Status of Decode.
  enum : int32_t { kOk = 0, kNoPreviousCode = 2, kOutputFull = -5, kNoMemory = -6 };

  // Decodes src_size bytes into dest_buf of dest_size bytes; a null dest_buf only counts (dest_size is then
  // ignored). On return dest_size holds the bytes written (or counted) and src_size the bytes consumed.
  int32_t Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                 bool bEarlyChange);
  // Decodes as Decode does into a buffer of its own, grown as the output needs and at most `max_size` bytes:
  // the same bytes that counting and then writing give, in one pass. On success dest_buf (from TV_Alloc, freed by
  // the caller) holds dest_size bytes and a 0 after them; on failure it is null. kOutputFull when the output
  // would pass max_size, kNoMemory when the buffer cannot grow.
  int32_t DecodeToBuffer(uint8_t*& dest_buf, uint64_t& dest_size, uint64_t max_size, const uint8_t* src_buf,
                         uint32_t& src_size, bool bEarlyChange);

 private:
  static constexpr uint32_t kTableSize = 4094;
  // The longest string that 12-bit codes make: a chain through every table entry down to a literal, and the byte
  // that a code not yet in the table adds.
  static constexpr uint32_t kStackSize = 4096;
  static constexpr uint16_t kNoPiece = 0xFFFF;

  // A table entry's string for the fast expansion, in pieces of up to eight bytes: the last piece here, the earlier
  // ones, all full, through the code m_PieceCode (the chain ends at kNoPiece); the string's first byte; its length,
  // 0 for an entry whose prefix lay beyond the table when it was added (only damaged data make such entries, and
  // they are expanded a byte at a time).
  struct Piece {
    uint8_t m_Bytes[8];
    uint16_t m_PieceCode;
    uint16_t m_Length;
    uint8_t m_First;
  };

  void ClearTable();
  // Adds the entry (prefix code, byte) when the table has room; `entries` and `code_len` are the decode's copies
  // of the table's size and the code length. Counting, the entry's bytes are left out.
  template <bool kWrite>
  void AddCode(uint32_t prefix_code, uint8_t append_char, uint32_t& entries, uint32_t& code_len);
  // Expands a code onto the decode stack, last byte first; a string longer than the stack keeps its last bytes.
  void DecodeString(uint32_t code, uint32_t entries);
  // The length of a code's string in pieces: 1 for a literal, the entry's for a table code, 0 otherwise.
  uint32_t PieceLength(uint32_t code, uint32_t entries) const {
    if (code < 256) return 1;
    const uint32_t index = code - 258;
    return code >= 258 && index < entries ? m_Pieces[index].m_Length : 0;
  }
  // Writes the string of a code of PieceLength `length` at `dest`; `slack` allows eight-byte writes that overrun
  // the string's end by up to seven bytes.
  void WritePieces(uint32_t code, uint32_t length, uint8_t* dest, bool slack) const;
  template <bool kWrite, bool kGrow>
  int32_t DecodeImpl(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size);
  // Grows the output to hold at least `needed` bytes and one more; false when it cannot.
  bool GrowOutput(uint64_t needed);

  const uint8_t* m_pInput;
  uint64_t m_InPos;
  uint8_t* m_pOutput;
  uint64_t m_OutPos;
  // The grown output's capacity and its limit.
  uint64_t m_OutCapacity;
  uint64_t m_OutMax;
  uint32_t m_Early;
  uint32_t m_CodeArray[kTableSize];
  Piece m_Pieces[kTableSize];
  uint32_t m_nCodes;
  uint32_t m_CodeLen;
  uint8_t m_DecodeStack[kStackSize];
  uint32_t m_StackLen;
};

#endif  // TVCODEC_CODEC_CODEC_LZW_H
