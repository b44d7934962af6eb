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

  // Makes the literals' entries.
  CLZWDecoder();

  // Decodes src_size bytes into dest_buf of dest_size bytes; a null dest_buf only counts (dest_size is then
  // ignored). On return dest_size holds the bytes written (or counted) and src_size the bytes consumed.
  int32_t Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                 bool bEarlyChange);
  // Decodes as Decode does into a buffer of its own of at most `max_size` bytes: the same bytes that counting and
  // then writing give, in one pass. The output is written into the thread's kept scratch memory, grown as it
  // fills, and handed out as one copy of its exact size. On success dest_buf (from TV_Alloc, freed by the caller)
  // holds dest_size bytes and a 0 after them; on failure it is null. kOutputFull when the output would pass
  // max_size, kNoMemory when memory cannot be had.
  int32_t DecodeToBuffer(uint8_t*& dest_buf, uint64_t& dest_size, uint64_t max_size, const uint8_t* src_buf,
                         uint32_t& src_size, bool bEarlyChange);

 private:
  static constexpr uint32_t kTableSize = 4094;
  // The codes that the table may hold: the 256 literals, the clear and end codes, and the table's entries.
  static constexpr uint32_t kCodes = 258 + kTableSize;
  static constexpr uint32_t kNoCode = UINT32_MAX;
  // The longest string that 12-bit codes make: a chain through every table entry down to a literal, and the byte
  // that a code not yet in the table adds.
  static constexpr uint32_t kStackSize = 4096;
  static constexpr uint16_t kNoPiece = 0xFFFF;

  // A code's entry: its string for the fast expansion, and its prefix code and byte as the byte-wise expansion
  // reads them. The string is in pieces of up to eight bytes: the last piece in m_Bytes (in memory order), the
  // earlier ones, all full, through the code m_PieceCode (the chain ends at kNoPiece); m_First is the string's
  // first byte, m_Length its length, 0 for the clear and end codes and for an entry whose prefix lay beyond the
  // table when it was added (only damaged data make such entries, and they are expanded a byte at a time). A
  // literal is an entry of length 1, made once with the decoder. Sixteen bytes.
  struct alignas(16) Piece {
    uint64_t m_Bytes;
    uint16_t m_PieceCode;
    uint16_t m_Length;
    uint8_t m_First;
    uint8_t m_Suffix;
    uint16_t m_Prefix;
  };
  // The shift that puts a byte at position `index` of a piece's bytes in memory order.
  static uint32_t ByteShift(uint32_t index) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 56 - 8 * index;
#else
    return 8 * index;
#endif
  }
  // The decode's copies of the table's next code and the code length, and the next codes at which the code widens
  // (when the next code no longer fits the width, one code sooner with the early change) and the table is full.
  struct Table {
    uint32_t next;
    uint32_t code_len;
    uint32_t widen_at;
    uint32_t full_at;
    void Set(uint32_t next_code, uint32_t length, uint32_t early) {
      next = next_code;
      code_len = length;
      widen_at = length < 12 ? (1u << length) - early : UINT32_MAX;
      full_at = kCodes - early;
    }
  };

  // Adds the entry (prefix code, byte) to the decode's table when it has room.
  [[gnu::always_inline]] inline void AddCode(uint32_t prefix_code, uint8_t append_char, Table& table);
  // Expands a code onto the decode stack, last byte first; a string longer than the stack keeps its last bytes.
  void DecodeString(uint32_t code, uint32_t next);
  // Writes the string of `code`, of `length` (its entry's) bytes, at `dest`; `slack` allows eight-byte writes that
  // overrun the string's end by up to seven bytes.
  [[gnu::always_inline]] inline void WritePieces(uint32_t code, uint32_t length, uint8_t* dest, bool slack) const;
  // Sets the decode to the start of a source: empty table, 9-bit codes, nothing read or written.
  void Start(const uint8_t* src_buf, bool bEarlyChange);
  // Decodes from where the last call stopped (the start after Start). A decode that stops with kOutputFull stops
  // before the code whose string did not fit, having written everything before it, so that it can go on into a
  // larger buffer holding the same first bytes.
  template <bool kWrite>
  int32_t DecodeImpl(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size);

  const uint8_t* m_pInput;
  uint64_t m_InPos;
  uint8_t* m_pOutput;
  uint64_t m_OutPos;
  uint32_t m_Early;
  // The previous code (kNoCode when there is none) and the first byte of its string.
  uint32_t m_OldCode;
  uint8_t m_LastChar;
  Piece m_Pieces[kCodes];
  uint32_t m_nCodes;
  uint32_t m_CodeLen;
  uint8_t m_DecodeStack[kStackSize];
  uint32_t m_StackLen;
};

#endif  // TVCODEC_CODEC_CODEC_LZW_H
