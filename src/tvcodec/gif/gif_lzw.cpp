#include "tvcodec/gif/gif_lzw.h"

#include <cstring>

#include "tvcodec/codec/codec_pushinput.h"

namespace {

// The length of a code's string when it can be written piece by piece: 1 for a code below the clear code, the
// table's length for a valid table code; 0 for any other code, whose string is found a byte at a time. The clear
// and end codes never come here: they are acted on as they are read, and never become the previous code.
inline uint32_t PieceLength(const GifLZWEntry* table, uint32_t code, uint32_t next_code) {
  return code < next_code ? table[code].m_Length : 0;
}

// Writes the string of `code`, `length` bytes, at `dest`: the last piece first, then the full pieces before it.
// The last piece is copied as four bytes, so up to three bytes behind the string are overwritten.
inline void WritePieces(const GifLZWEntry* table, uint32_t code, uint32_t length, uint8_t* dest) {
  uint8_t* piece = dest + ((length - 1) & ~3u);
  std::memcpy(piece, table[code].m_LastPiece, 4);
  for (uint32_t prior = table[code].m_PieceCode; prior != GIF_LZW_NO_CODE; prior = table[prior].m_PieceCode) {
    piece -= 4;
    std::memcpy(piece, table[prior].m_LastPiece, 4);
  }
}

// How many codes 56 bits surely hold when codes are `code_length` bits now and may widen on the way: codes of 4
// bits and more widen at most once within that many codes; codes of 3 bits may widen twice, to 5.
inline uint32_t CodesPerLoad(uint32_t code_length) {
  static const uint8_t kCodes[13] = {11, 11, 11, 11, 11, 9, 8, 7, 6, 5, 5, 4, 4};
  return kCodes[code_length <= 12 ? code_length : 12];
}

// The next code at which codes of `code_length` bits widen; codes of 12 bits never do.
inline uint32_t WidenAt(uint32_t code_length) { return code_length < 12 ? 1u << code_length : 0xFFFFFFFFu; }

// Eight or four bytes read from memory as the little-endian number they spell, and back.
inline uint64_t LittleEndian(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}
inline uint32_t LittleEndian32(uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(word);
#else
  return word;
#endif
}

// Pushes one byte onto the stack; false when it is full.
inline bool Push(GifLZWDecoder* decoder, uint8_t value) {
  if (decoder->m_StackSize == GIF_LZW_MAX_CODES) return false;
  decoder->m_StackSize++;
  decoder->m_Stack[GIF_LZW_MAX_CODES - decoder->m_StackSize] = value;
  return true;
}

// Pushes the string of `code`, last byte first, following the table from `code` for as long as the code lies
// between the clear code and the next code (both included; the clear code, the end code and the next code read as
// empty entries); the code left is pushed last and becomes the first character. A code whose string is kept in
// pieces is pushed whole, as following its codes would push it. False when the string would not fit the stack,
// which only codes that refer to each other in a loop can cause.
bool ExpandBytes(GifLZWDecoder* decoder, uint32_t code, uint32_t next_code, uint8_t* first_char) {
  const GifLZWEntry* table = decoder->m_Table;
  while (code >= decoder->m_ClearCode && code <= next_code && code < GIF_LZW_MAX_CODES) {
    if (code == next_code || code <= decoder->m_EndCode) {
      if (!Push(decoder, 0)) return false;
      code = 0;
      continue;
    }
    const uint32_t length = table[code].m_Length;
    if (length == 0) {
      if (!Push(decoder, table[code].m_LastPiece[0])) return false;
      code = table[code].m_PieceCode;
      continue;
    }
    if (length > GIF_LZW_MAX_CODES - static_cast<uint32_t>(decoder->m_StackSize)) return false;
    // Exactly the string's bytes: the stack above it holds bytes already pushed.
    uint8_t* dest = decoder->m_Stack + GIF_LZW_MAX_CODES - decoder->m_StackSize - length;
    const uint32_t last = ((length - 1) & ~3u);
    std::memcpy(dest + last, table[code].m_LastPiece, length - last);
    uint8_t* piece = dest + last;
    for (uint32_t prior = table[code].m_PieceCode; prior != GIF_LZW_NO_CODE; prior = table[prior].m_PieceCode) {
      piece -= 4;
      std::memcpy(piece, table[prior].m_LastPiece, 4);
    }
    decoder->m_StackSize = static_cast<uint16_t>(decoder->m_StackSize + length);
    *first_char = dest[0];
    return true;
  }
  if (!Push(decoder, static_cast<uint8_t>(code))) return false;
  *first_char = static_cast<uint8_t>(code);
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

// Adds the entry of the previous code's string (`prefix`, `prefix_length` long as PieceLength gives it) and the
// byte `suffix` at `index`: in pieces when the previous string is, otherwise as the code and the byte. The bytes
// of a last piece behind the string are kept zero, so that a longer piece is the shorter one with a byte added.
inline void AddEntry(GifLZWEntry* table, uint32_t index, uint32_t prefix, uint32_t prefix_length, uint8_t suffix) {
  GifLZWEntry& entry = table[index];
  if (prefix_length == 0) {
    entry.m_PieceCode = static_cast<uint16_t>(prefix);
    entry.m_LastPiece[0] = suffix;
    entry.m_Length = 0;
    return;
  }
  // Bytes in the prefix's last piece; 0 when it is full, and the byte then begins a piece of its own.
  const uint32_t used = prefix_length & 3;
  uint32_t piece;
  std::memcpy(&piece, table[prefix].m_LastPiece, 4);
  piece = (used ? LittleEndian32(piece) : 0) | static_cast<uint32_t>(suffix) << (8 * used);
  piece = LittleEndian32(piece);
  std::memcpy(entry.m_LastPiece, &piece, 4);
  entry.m_PieceCode = used ? table[prefix].m_PieceCode : static_cast<uint16_t>(prefix);
  entry.m_Length = static_cast<uint16_t>(prefix_length + 1);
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
  decoder->m_CodeLength = static_cast<uint8_t>(code_size + 1);
  decoder->m_NextCode = static_cast<uint16_t>(decoder->m_EndCode + 1);
  decoder->m_PrevCode = 0xFFFF;
  decoder->m_StackSize = 0;
  decoder->m_FirstChar = 0;
  // The codes below the clear code are strings of one byte, themselves.
  for (uint32_t code = 0; code < decoder->m_ClearCode; ++code) {
    GifLZWEntry& entry = decoder->m_Table[code];
    entry.m_PieceCode = GIF_LZW_NO_CODE;
    entry.m_Length = 1;
    const uint8_t piece[4] = {static_cast<uint8_t>(code)};
    std::memcpy(entry.m_LastPiece, piece, 4);
  }
  // The clear and end codes have no string: the decoder's quick test for a code in the table finds length 0.
  decoder->m_Table[decoder->m_ClearCode].m_Length = 0;
  decoder->m_Table[decoder->m_EndCode].m_Length = 0;
}

void GifLZW_Input(GifLZWDecoder* decoder, const uint8_t* data, uint32_t size) {
  decoder->m_pInput = data;
  decoder->m_InputSize = data ? size : 0;
}

// The decoder's state is kept in locals while it runs (the output may alias nothing of it) and stored back when
// it returns. A clear code only resets the counts: the table is valid below the next code, and a code equal to
// the next code reads as empty.
int32_t GifLZW_Decode(GifLZWDecoder* decoder, uint8_t* output, uint32_t* size) {
  const uint32_t capacity = *size;
  if (capacity == 0) return GIF_LZW_OUTPUT_FULL;
  uint32_t written = 0;
  if (decoder->m_StackSize && !FlushStack(decoder, output, capacity, &written)) return GIF_LZW_OUTPUT_FULL;

  GifLZWEntry* const table = decoder->m_Table;
  const uint32_t clear_code = decoder->m_ClearCode;
  uint64_t bit_buffer = decoder->m_BitBuffer;
  uint32_t bits_held = decoder->m_BitsHeld;
  const uint8_t* input = decoder->m_pInput;
  uint32_t input_size = decoder->m_InputSize;
  uint32_t code_length = decoder->m_CodeLength;
  uint32_t next_code = decoder->m_NextCode;
  uint32_t prev_code = decoder->m_PrevCode;
  uint8_t first_char = decoder->m_FirstChar;
  // Derived from the above: the mask of a code, the next code at which codes widen, whether the code read adds a
  // table entry (there is a previous code and room in the table), the previous code's PieceLength, and the free
  // space of the output.
  if (code_length > 12) {
    if (decoder->m_pErrorText) Codec_SetLastError(decoder->m_pErrorText, "Code Length Out Of Range");
    return GIF_LZW_ERROR;
  }
  uint32_t code_mask = (1u << code_length) - 1;
  uint32_t widen_at = WidenAt(code_length);
  uint32_t codes_per_load = CodesPerLoad(code_length);
  bool adding = prev_code != 0xFFFF && next_code < GIF_LZW_MAX_CODES;
  uint32_t prev_length = prev_code != 0xFFFF ? PieceLength(table, prev_code, next_code) : 0;
  uint8_t* out = output + written;
  uint32_t space = capacity - written;
  int32_t result = GIF_LZW_NEED_INPUT;

  for (;;) {
    // Codes to take before the next load: after a load of eight bytes as many as its 56 bits surely hold,
    // otherwise one, the bytes then being added one by one as they are needed.
    uint32_t batch = 1;
    if (input_size >= 8) {
      // Eight bytes at once, as many whole ones taken as the buffer holds. The bits of the byte that only partly
      // fits are the same that the next load puts there, so they may stay.
      uint64_t word;
      std::memcpy(&word, input, 8);
      bit_buffer |= LittleEndian(word) << bits_held;
      const uint32_t taken = (63 - bits_held) >> 3;
      input += taken;
      input_size -= taken;
      bits_held |= 56;
      batch = codes_per_load;
    } else if (bits_held < code_length) {
      while (bits_held <= 56 && input_size) {
        bit_buffer |= static_cast<uint64_t>(*input++) << bits_held;
        bits_held += 8;
        --input_size;
      }
      if (bits_held < code_length) goto done;
    }
    for (; batch; --batch) {
      const uint32_t code = static_cast<uint32_t>(bit_buffer) & code_mask;
      bit_buffer >>= code_length;
      bits_held -= code_length;
      // The common case first: a code in the table (or below the clear code) whose string is in pieces and fits
      // the output. The clear and end codes have length 0 and go on below.
      if (code < next_code) {
        const uint32_t length = table[code].m_Length;
        if (length && length <= space) {
          WritePieces(table, code, length, out);
          first_char = out[0];
          out += length;
          space -= length;
          if (adding) {
            AddEntry(table, next_code, prev_code, prev_length, first_char);
            if (++next_code == widen_at) {
              ++code_length;
              code_mask = (1u << code_length) - 1;
              codes_per_load = CodesPerLoad(code_length);
              widen_at = WidenAt(code_length);
            }
          }
          adding = next_code < GIF_LZW_MAX_CODES;
          prev_code = code;
          prev_length = length;
          continue;
        }
      }
      if (code == clear_code) {
        code_length = decoder->m_CodeSize + 1u;
        code_mask = (1u << code_length) - 1;
        codes_per_load = CodesPerLoad(code_length);
        widen_at = WidenAt(code_length);
        next_code = clear_code + 2;
        prev_code = 0xFFFF;
        adding = false;
        continue;
      }
      if (code == clear_code + 1) {
        result = GIF_LZW_END;
        goto done;
      }
      // The string of this code: that of `base`, followed by the previous first character when the code is not
      // in the table yet (the previous string and its own first byte).
      const bool tail = adding && code >= next_code;
      const uint32_t base = tail ? prev_code : code;
      const uint32_t length = PieceLength(table, base, next_code);
      bool fits = false;
      if (length) {
        const uint32_t total = length + (tail ? 1 : 0);
        uint8_t* dest;
        if (total <= space) {
          fits = true;
          dest = out;
          out += total;
          space -= total;
        } else {
          dest = decoder->m_Stack + GIF_LZW_MAX_CODES - total;
          decoder->m_StackSize = static_cast<uint16_t>(total);
        }
        WritePieces(table, base, length, dest);
        if (tail) dest[length] = first_char;
        first_char = dest[0];
      } else {
        bool expanded = !tail || Push(decoder, first_char);
        expanded = expanded && ExpandBytes(decoder, base, next_code, &first_char);
        if (!expanded) {
          if (decoder->m_pErrorText) Codec_SetLastError(decoder->m_pErrorText, "Decode Image Data Error");
          result = GIF_LZW_ERROR;
          goto done;
        }
      }
      if (adding) {
        AddEntry(table, next_code, prev_code, prev_length, first_char);
        if (++next_code == widen_at) {
          ++code_length;
          code_mask = (1u << code_length) - 1;
          codes_per_load = CodesPerLoad(code_length);
          widen_at = WidenAt(code_length);
        }
      }
      adding = next_code < GIF_LZW_MAX_CODES;
      prev_code = code;
      prev_length = PieceLength(table, code, next_code);
      if (!fits) {
        written = capacity - space;
        const bool flushed = FlushStack(decoder, output, capacity, &written);
        out = output + written;
        space = capacity - written;
        if (!flushed) {
          result = GIF_LZW_OUTPUT_FULL;
          goto done;
        }
      }
    }
  }

done:
  decoder->m_BitBuffer = bit_buffer;
  decoder->m_BitsHeld = static_cast<uint8_t>(bits_held);
  decoder->m_pInput = input;
  decoder->m_InputSize = input_size;
  decoder->m_CodeLength = static_cast<uint8_t>(code_length);
  decoder->m_NextCode = static_cast<uint16_t>(next_code);
  decoder->m_PrevCode = static_cast<uint16_t>(prev_code);
  decoder->m_FirstChar = first_char;
  if (result != GIF_LZW_ERROR) *size = capacity - space;
  return result;
}
