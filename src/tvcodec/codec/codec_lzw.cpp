#include "tvcodec/codec/codec_lzw.h"

#include <algorithm>
#include <cstring>

void CLZWDecoder::ClearTable() {
  m_nCodes = 0;
  m_CodeLen = 9;
}

template <bool kWrite>
inline void CLZWDecoder::AddCode(uint32_t prefix_code, uint8_t append_char, uint32_t& entries, uint32_t& code_len) {
  if (entries == kTableSize - m_Early) return;
  // The entry in pieces: the prefix's string with the byte added to its last piece, or beginning a piece of its
  // own when that is full. A prefix whose string is not in pieces leaves the entry to the byte-wise expansion.
  Piece& piece = m_Pieces[entries];
  if (prefix_code < 256) {
    piece.m_PieceCode = kNoPiece;
    piece.m_Length = 2;
    if (kWrite) {
      piece.m_First = static_cast<uint8_t>(prefix_code);
      piece.m_Bytes[0] = static_cast<uint8_t>(prefix_code);
      piece.m_Bytes[1] = append_char;
    }
  } else {
    const uint32_t prefix_length = PieceLength(prefix_code, entries);
    piece.m_Length = static_cast<uint16_t>(prefix_length ? prefix_length + 1 : 0);
    if (prefix_length) {
      const Piece& prefix = m_Pieces[prefix_code - 258];
      const bool full = prefix_length % 8 == 0;
      piece.m_PieceCode = full ? static_cast<uint16_t>(prefix_code) : prefix.m_PieceCode;
      if (kWrite) {
        piece.m_First = prefix.m_First;
        if (!full) std::memcpy(piece.m_Bytes, prefix.m_Bytes, 8);
        piece.m_Bytes[prefix_length % 8] = append_char;
      }
    }
  }
  m_CodeArray[entries++] = (prefix_code << 16) | append_char;
  // Codes widen when the table holds 254, 766 or 1790 entries less the early change: when the next code no
  // longer fits the width (one code sooner with the early change).
  if (entries == (1u << code_len) - 258 - m_Early && code_len < 12) ++code_len;
}

void CLZWDecoder::WritePieces(uint32_t code, uint32_t length, uint8_t* dest, bool slack) const {
  if (code < 256) {
    dest[0] = static_cast<uint8_t>(code);
    return;
  }
  const Piece* piece = &m_Pieces[code - 258];
  uint32_t at = (length - 1) & ~7u;
  if (slack)
    std::memcpy(dest + at, piece->m_Bytes, 8);
  else
    for (uint32_t i = 0; at + i < length; ++i) dest[at + i] = piece->m_Bytes[i];
  for (uint32_t prior = piece->m_PieceCode; prior != kNoPiece; prior = m_Pieces[prior - 258].m_PieceCode) {
    at -= 8;
    std::memcpy(dest + at, m_Pieces[prior - 258].m_Bytes, 8);
  }
}

// Every entry's prefix is a smaller code, so the walk ends; strings longer than the stack keep their last bytes.
void CLZWDecoder::DecodeString(uint32_t code, uint32_t entries) {
  while (true) {
    const uint32_t index = code - 258;
    if (index >= entries) break;
    const uint32_t data = m_CodeArray[index];
    if (m_StackLen >= kStackSize) return;
    m_DecodeStack[m_StackLen++] = static_cast<uint8_t>(data);
    code = data >> 16;
    if (code < 258) break;
  }
  if (m_StackLen >= kStackSize) return;
  m_DecodeStack[m_StackLen++] = static_cast<uint8_t>(code);
}

int32_t CLZWDecoder::Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                            bool bEarlyChange) {
  m_pInput = src_buf;
  m_pOutput = dest_buf;
  m_Early = bEarlyChange ? 1 : 0;
  m_StackLen = 0;
  ClearTable();
  return dest_buf ? DecodeImpl<true, false>(dest_buf, dest_size, src_buf, src_size)
                  : DecodeImpl<false, false>(dest_buf, dest_size, src_buf, src_size);
}

int32_t CLZWDecoder::DecodeToBuffer(uint8_t*& dest_buf, uint64_t& dest_size, uint64_t max_size,
                                    const uint8_t* src_buf, uint32_t& src_size, bool bEarlyChange) {
  dest_buf = nullptr;
  m_pInput = src_buf;
  m_Early = bEarlyChange ? 1 : 0;
  m_StackLen = 0;
  ClearTable();
  m_OutMax = max_size;
  m_OutCapacity = 0;
  m_pOutput = nullptr;
  // A first guess from the source's size; LZW data rarely shrink to less than half.
  if (!GrowOutput(std::min<uint64_t>(max_size, static_cast<uint64_t>(src_size) * 2 + 64))) return kNoMemory;
  uint64_t size = m_OutCapacity;
  const int32_t status = DecodeImpl<true, true>(m_pOutput, size, src_buf, src_size);
  if (status != kOk) {
    TV_Free(m_pOutput, 0);
    m_pOutput = nullptr;
    return status;
  }
  // The buffer handed out is the output's size and its 0.
  uint8_t* exact = static_cast<uint8_t*>(TV_Realloc(m_pOutput, static_cast<uint32_t>(size + 1), 1, 0));
  if (exact) m_pOutput = exact;
  m_pOutput[size] = 0;
  dest_buf = m_pOutput;
  dest_size = size;
  m_pOutput = nullptr;
  return kOk;
}

bool CLZWDecoder::GrowOutput(uint64_t needed) {
  if (needed > m_OutMax) return false;
  uint64_t capacity = std::max<uint64_t>(needed, m_OutCapacity * 2);
  capacity = std::min(capacity, m_OutMax);
  // One byte more for the 0 behind the output.
  uint8_t* grown = static_cast<uint8_t*>(TV_Realloc(m_pOutput, static_cast<uint32_t>(capacity + 1), 1, 0));
  if (!grown) return false;
  m_pOutput = grown;
  m_OutCapacity = capacity;
  return true;
}

// The decode keeps its positions, the table's size and the code length in locals (the output, written as bytes,
// may alias nothing of the decoder). Counting, no byte is written or kept; growing, an output that would be full
// grows instead.
template <bool kWrite, bool kGrow>
int32_t CLZWDecoder::DecodeImpl(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size) {
  const uint64_t total_bits = static_cast<uint64_t>(src_size) * 8;
  // Codes wholly within the bytes that an eight-byte load may read.
  const uint64_t fast_bits = src_size >= 8 ? (static_cast<uint64_t>(src_size) - 8) * 8 : 0;
  uint64_t limit = kWrite ? dest_size : UINT64_MAX;
  uint8_t* output = dest_buf;
  // Makes room for the output to reach `needed` bytes: false when it may not.
  auto room = [&](uint64_t needed) {
    if (needed <= limit) return true;
    if (!kGrow) return false;
    if (!GrowOutput(needed)) return false;
    output = m_pOutput;
    limit = m_OutCapacity;
    return true;
  };
  uint64_t in_pos = 0;
  uint64_t out_pos = 0;
  uint32_t entries = m_nCodes;
  uint32_t code_len = m_CodeLen;
  uint32_t old_code = UINT32_MAX;
  uint8_t last_char = 0;
  int32_t status = kOk;
  while (in_pos + code_len <= total_bits) {
    // The code's bits, most significant first: eight bytes at once where they exist.
    uint32_t code = 0;
    if (in_pos < fast_bits) {
      uint64_t word;
      std::memcpy(&word, src_buf + (in_pos >> 3), 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      code = static_cast<uint32_t>((word << (in_pos & 7)) >> (64 - code_len));
      in_pos += code_len;
    } else {
      uint32_t need = code_len;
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
    if (code < 256) {
      if (!room(out_pos + 1)) {
        status = kGrow && out_pos + 1 <= m_OutMax ? kNoMemory : kOutputFull;
        break;
      }
      if (kWrite) output[out_pos] = static_cast<uint8_t>(code);
      ++out_pos;
      last_char = static_cast<uint8_t>(code);
      if (old_code != UINT32_MAX) AddCode<kWrite>(old_code, last_char, entries, code_len);
      old_code = code;
      continue;
    }
    if (code == 256) {
      entries = 0;
      code_len = 9;
      old_code = UINT32_MAX;
      continue;
    }
    if (code == 257) break;
    if (old_code == UINT32_MAX) {
      status = kNoPreviousCode;
      break;
    }
    // A code not yet in the table stands for the previous string and the first byte remembered.
    const bool tail = code >= entries + 258;
    const uint32_t base = tail ? old_code : code;
    const uint32_t length = PieceLength(base, entries);
    if (length) {
      const uint64_t total = length + (tail ? 1u : 0u);
      if (!room(out_pos + total)) {
        status = kGrow && out_pos + total <= m_OutMax ? kNoMemory : kOutputFull;
        break;
      }
      if (kWrite) {
        uint8_t* dest = output + out_pos;
        WritePieces(base, length, dest, out_pos + total + 8 <= limit);
        if (tail) dest[length] = last_char;
        last_char = base < 256 ? static_cast<uint8_t>(base) : m_Pieces[base - 258].m_First;
      }
      out_pos += total;
    } else {
      m_StackLen = 0;
      if (tail) {
        if (m_StackLen < kStackSize) m_DecodeStack[m_StackLen++] = last_char;
        DecodeString(old_code, entries);
      } else {
        DecodeString(code, entries);
      }
      if (!room(out_pos + m_StackLen)) {
        status = kGrow && out_pos + m_StackLen <= m_OutMax ? kNoMemory : kOutputFull;
        break;
      }
      if (kWrite) {
        for (uint32_t i = 0; i < m_StackLen; ++i) output[out_pos + i] = m_DecodeStack[m_StackLen - 1 - i];
      }
      out_pos += m_StackLen;
      last_char = m_DecodeStack[m_StackLen - 1];
    }
    if (old_code >= 258 && old_code - 258 >= entries) break;
    AddCode<kWrite>(old_code, last_char, entries, code_len);
    old_code = code;
  }
  m_InPos = in_pos;
  m_OutPos = out_pos;
  m_nCodes = entries;
  m_CodeLen = code_len;
  if (status != kOk) return status;
  dest_size = out_pos;
  src_size = static_cast<uint32_t>((in_pos + 7) / 8);
  return kOk;
}
