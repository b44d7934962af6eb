#include "tvcodec/codec/codec_lzw.h"

#include <algorithm>
#include <cstring>

#include "tvcodec/codec/codec_scratch.h"

CLZWDecoder::CLZWDecoder() {
  for (uint32_t code = 0; code < 258; ++code) {
    Piece& piece = m_Pieces[code];
    piece.m_Bytes = code < 256 ? static_cast<uint64_t>(code) << ByteShift(0) : 0;
    piece.m_PieceCode = kNoPiece;
    piece.m_Length = code < 256 ? 1 : 0;
    piece.m_First = static_cast<uint8_t>(code);
    piece.m_Suffix = static_cast<uint8_t>(code);
    piece.m_Prefix = static_cast<uint16_t>(kNoPiece);
  }
  m_nCodes = 0;
  m_CodeLen = 9;
}

inline void CLZWDecoder::AddCode(uint32_t prefix_code, uint8_t append_char, Table& table) {
  const uint32_t next = table.next;
  if (__builtin_expect(next == table.full_at, 0)) return;
  // The entry in pieces: the prefix's string with the byte added to its last piece, or beginning a piece of its
  // own when that is full. A prefix whose string is not in pieces (or not in the table) leaves the entry to the
  // byte-wise expansion.
  Piece& piece = m_Pieces[next];
  piece.m_Suffix = append_char;
  piece.m_Prefix = static_cast<uint16_t>(prefix_code);
  const uint32_t prefix_length = prefix_code < next ? m_Pieces[prefix_code].m_Length : 0;
  piece.m_Length = static_cast<uint16_t>(prefix_length ? prefix_length + 1 : 0);
  if (prefix_length) {
    const Piece& prefix = m_Pieces[prefix_code];
    const uint32_t at = prefix_length % 8;
    // A full last piece leaves the new one its byte alone (the bytes after a string's end are never read).
    const uint64_t kept = at ? prefix.m_Bytes & ~(uint64_t{0xFF} << ByteShift(at)) : 0;
    piece.m_Bytes = kept | static_cast<uint64_t>(append_char) << ByteShift(at);
    piece.m_PieceCode = at ? prefix.m_PieceCode : static_cast<uint16_t>(prefix_code);
    piece.m_First = prefix.m_First;
  }
  table.next = next + 1;
  if (__builtin_expect(table.next == table.widen_at, 0)) table.Set(table.next, table.code_len + 1, m_Early);
}

inline void CLZWDecoder::WritePieces(uint32_t code, uint32_t length, uint8_t* dest, bool slack) const {
  const Piece* piece = &m_Pieces[code];
  uint32_t at = (length - 1) & ~7u;
  if (slack)
    std::memcpy(dest + at, &piece->m_Bytes, 8);
  else
    for (uint32_t i = 0; at + i < length; ++i) dest[at + i] = static_cast<uint8_t>(piece->m_Bytes >> ByteShift(i));
  for (uint32_t prior = piece->m_PieceCode; prior != kNoPiece; prior = m_Pieces[prior].m_PieceCode) {
    at -= 8;
    std::memcpy(dest + at, &m_Pieces[prior].m_Bytes, 8);
  }
}

// A walk that comes back to a code it passed (only entries made from prefixes beyond the table can) ends with the
// stack; strings longer than the stack keep their last bytes.
void CLZWDecoder::DecodeString(uint32_t code, uint32_t next) {
  while (code >= 258 && code < next) {
    const Piece& entry = m_Pieces[code];
    if (m_StackLen >= kStackSize) return;
    m_DecodeStack[m_StackLen++] = entry.m_Suffix;
    code = entry.m_Prefix;
  }
  if (m_StackLen >= kStackSize) return;
  m_DecodeStack[m_StackLen++] = static_cast<uint8_t>(code);
}

void CLZWDecoder::Start(const uint8_t* src_buf, bool bEarlyChange) {
  m_pInput = src_buf;
  m_InPos = 0;
  m_OutPos = 0;
  m_Early = bEarlyChange ? 1 : 0;
  m_OldCode = kNoCode;
  m_LastChar = 0;
  m_StackLen = 0;
  m_nCodes = 0;
  m_CodeLen = 9;
}

int32_t CLZWDecoder::Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                            bool bEarlyChange) {
  Start(src_buf, bEarlyChange);
  m_pOutput = dest_buf;
  return dest_buf ? DecodeImpl<true>(dest_buf, dest_size, src_buf, src_size)
                  : DecodeImpl<false>(dest_buf, dest_size, src_buf, src_size);
}

int32_t CLZWDecoder::DecodeToBuffer(uint8_t*& dest_buf, uint64_t& dest_size, uint64_t max_size,
                                    const uint8_t* src_buf, uint32_t& src_size, bool bEarlyChange) {
  dest_buf = nullptr;
  // The handed-out block holds the output and a 0.
  max_size = std::min<uint64_t>(max_size, CCodec_Scratch::kMaxBytes - 1);
  // A first guess from the source's size (LZW data rarely shrink to less than half); a kept block that is larger
  // is used whole. The scratch doubles when it fills, and the decode goes on where it stopped.
  CCodec_Scratch scratch;
  if (!scratch.Reserve(std::min<uint64_t>(max_size, static_cast<uint64_t>(src_size) * 2 + 64))) return kNoMemory;
  uint64_t capacity = std::min(scratch.capacity(), max_size);
  Start(src_buf, bEarlyChange);
  uint64_t size;
  uint32_t consumed;
  int32_t status;
  while (true) {
    size = capacity;
    consumed = src_size;
    m_pOutput = scratch.data();
    status = DecodeImpl<true>(scratch.data(), size, src_buf, consumed);
    if (status != kOutputFull || capacity == max_size) break;
    capacity = std::min(max_size, capacity * 2);
    if (!scratch.Grow(capacity)) return kNoMemory;
  }
  if (status != kOk) return status;
  // A copy of the exact size out of a kept block; a block that is not kept is handed out itself.
  uint8_t* buffer = scratch.Detach(size + 1);
  if (!buffer) {
    buffer = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size + 1), 1, 0));
    if (!buffer) return kNoMemory;
    if (size) std::memcpy(buffer, scratch.data(), size);
  }
  buffer[size] = 0;
  dest_buf = buffer;
  dest_size = size;
  src_size = consumed;
  return kOk;
}

// The decode keeps its positions and the table's next code and code length in locals (the output, written as
// bytes, may alias nothing of the decoder). Counting, no byte is written.
template <bool kWrite>
int32_t CLZWDecoder::DecodeImpl(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size) {
  const uint64_t total_bits = static_cast<uint64_t>(src_size) * 8;
  // Codes wholly within the bytes that an eight-byte load may read.
  const uint64_t fast_bits = src_size >= 8 ? (static_cast<uint64_t>(src_size) - 8) * 8 : 0;
  const uint64_t limit = kWrite ? dest_size : UINT64_MAX;
  uint8_t* const output = dest_buf;
  uint64_t in_pos = m_InPos;
  uint64_t out_pos = m_OutPos;
  Table table;
  table.Set(258 + m_nCodes, m_CodeLen, m_Early);
  uint32_t old_code = m_OldCode;
  // The first byte of the last string.
  uint8_t last_char = m_LastChar;
  int32_t status = kOk;
  while (in_pos + table.code_len <= total_bits) {
    // The code's bits, most significant first: eight bytes at once where they exist.
    uint32_t code = 0;
    if (in_pos < fast_bits) {
      uint64_t word;
      std::memcpy(&word, src_buf + (in_pos >> 3), 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      code = static_cast<uint32_t>((word << (in_pos & 7)) >> (64 - table.code_len));
      in_pos += table.code_len;
    } else {
      uint32_t need = table.code_len;
      while (need > 0) {
        const uint32_t byte = src_buf[in_pos / 8];
        const uint32_t bit_offset = static_cast<uint32_t>(in_pos % 8);
        const uint32_t avail = 8 - bit_offset;
        const uint32_t take = avail < need ? avail : need;
        const uint32_t bits = (byte >> (avail - take)) & ((1u << take) - 1);
        code = (code << take) | bits;
        need -= take;
        in_pos += take;
      }
    }
    // A literal or a string in pieces: written, and the previous string with this one's first byte added as an
    // entry. (Without a previous code the table is empty, and the code a literal.)
    const Piece& entry = m_Pieces[code];
    if (__builtin_expect(code < table.next && entry.m_Length, 1)) {
      const uint32_t length = entry.m_Length;
      if (kWrite) {
        if (__builtin_expect(out_pos + length + 8 <= limit, 1)) {
          WritePieces(code, length, output + out_pos, true);
        } else if (out_pos + length <= limit) {
          WritePieces(code, length, output + out_pos, false);
        } else {
          status = kOutputFull;
          break;
        }
      }
      out_pos += length;
      last_char = entry.m_First;
      if (__builtin_expect(old_code >= table.next, 0)) {
        // No previous code (after a clear), or one beyond the table (damaged data): after a literal its entry is
        // still made, after a string the decode ends.
        if (old_code == kNoCode) {
          old_code = code;
          continue;
        }
        if (code >= 256) break;
      }
      AddCode(old_code, last_char, table);
      old_code = code;
      continue;
    }
    if (code == 256) {
      table.Set(258, 9, m_Early);
      old_code = kNoCode;
      continue;
    }
    if (code == 257) break;
    if (old_code == kNoCode) {
      status = kNoPreviousCode;
      break;
    }
    // A code not yet in the table stands for the previous string and its first byte; a table code here has a
    // string not in pieces.
    const bool tail = code >= table.next;
    const uint32_t base = tail ? old_code : code;
    const uint32_t length = base < table.next ? m_Pieces[base].m_Length : 0;
    if (length) {
      const uint64_t total = length + 1;
      if (out_pos + total > limit) {
        status = kOutputFull;
        break;
      }
      if (kWrite) {
        uint8_t* dest = output + out_pos;
        WritePieces(base, length, dest, out_pos + total + 8 <= limit);
        dest[length] = last_char;
      }
      last_char = m_Pieces[base].m_First;
      out_pos += total;
    } else {
      m_StackLen = 0;
      if (tail) {
        m_DecodeStack[m_StackLen++] = last_char;
        DecodeString(old_code, table.next);
      } else {
        DecodeString(code, table.next);
      }
      if (out_pos + m_StackLen > limit) {
        status = kOutputFull;
        break;
      }
      if (kWrite) {
        for (uint32_t i = 0; i < m_StackLen; ++i) output[out_pos + i] = m_DecodeStack[m_StackLen - 1 - i];
      }
      out_pos += m_StackLen;
      last_char = m_DecodeStack[m_StackLen - 1];
    }
    if (old_code >= table.next) break;
    AddCode(old_code, last_char, table);
    old_code = code;
  }
  // A string that did not fit is read again when the decode goes on: its code was read at the current width, and
  // nothing was added to the table after it.
  if (status == kOutputFull) in_pos -= table.code_len;
  m_InPos = in_pos;
  m_OutPos = out_pos;
  m_OldCode = old_code;
  m_LastChar = last_char;
  m_nCodes = table.next - 258;
  m_CodeLen = table.code_len;
  if (status != kOk) return status;
  dest_size = out_pos;
  src_size = static_cast<uint32_t>((in_pos + 7) / 8);
  return kOk;
}
