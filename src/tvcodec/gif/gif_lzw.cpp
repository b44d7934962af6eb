#include "tvcodec/gif/gif_lzw.h"

#include <cstddef>
#include <cstring>

#include "tvcodec/codec/codec_pushinput.h"

namespace {

// The fields of a table entry.
constexpr uint32_t kLengthShift = 52;
constexpr uint32_t kPieceCodeShift = 40;
constexpr uint32_t kFirstShift = 32;
constexpr uint64_t kFirstMask = uint64_t{0xFF} << kFirstShift;
constexpr uint64_t kLengthOne = uint64_t{1} << kLengthShift;
// The entry of a code not in the table: every bit set (the length field among them), so that the table is marked
// by filling bytes.
constexpr GifLZWEntry kNoString = ~uint64_t{0};
// The length field of a code expanded a byte at a time, which keeps the code it extends and its last byte.
constexpr GifLZWEntry kByteAtATime = static_cast<uint64_t>(GIF_LZW_NO_STRING) << kLengthShift;

inline uint32_t LengthMinusOne(GifLZWEntry entry) { return static_cast<uint32_t>(entry >> kLengthShift); }
inline uint32_t PieceCode(GifLZWEntry entry) { return static_cast<uint32_t>(entry >> kPieceCodeShift) & 0xFFF; }
inline uint8_t FirstByte(GifLZWEntry entry) { return static_cast<uint8_t>(entry >> kFirstShift); }
inline bool HasPieces(GifLZWEntry entry) { return LengthMinusOne(entry) != GIF_LZW_NO_STRING; }

// The entry of a code below the clear code: the byte itself.
inline GifLZWEntry LiteralEntry(uint32_t code) { return code | static_cast<uint64_t>(code) << kFirstShift; }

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

inline void StorePiece(uint8_t* dest, GifLZWEntry entry) {
  const uint32_t piece = LittleEndian32(static_cast<uint32_t>(entry));
  std::memcpy(dest, &piece, 4);
}

// Writes the string of an entry with pieces at `dest`: the last piece first, then the full pieces before it.
// Each piece is copied as four bytes, so up to three bytes behind the string are overwritten.
inline void WritePieces(const GifLZWEntry* table, GifLZWEntry entry, uint8_t* dest) {
  uint8_t* piece = dest + (LengthMinusOne(entry) & ~3u);
  StorePiece(piece, entry);
  while (piece != dest) {
    piece -= 4;
    entry = table[PieceCode(entry)];
    StorePiece(piece, entry);
  }
}

// The entry of the string of `prefix` (whose entry is `prefix_entry`) followed by `suffix`: the prefix's pieces
// with the byte added to its last piece, or begun as a piece of its own when that is full; a code expanded a byte
// at a time when the prefix has no pieces.
inline GifLZWEntry Extend(GifLZWEntry prefix_entry, uint32_t prefix, uint8_t suffix) {
  if (!HasPieces(prefix_entry)) return kByteAtATime | static_cast<uint64_t>(prefix) << kPieceCodeShift | suffix;
  const uint32_t length = LengthMinusOne(prefix_entry) + 1;
  const uint32_t used = length & 3;
  // Chosen by a mask rather than a branch: which of the two it is follows the data and cannot be predicted.
  const uint64_t in_last_piece = 0 - static_cast<uint64_t>(used != 0);
  const GifLZWEntry added = prefix_entry + kLengthOne;
  const GifLZWEntry fresh = (prefix_entry & kFirstMask) | static_cast<uint64_t>(prefix) << kPieceCodeShift |
                            static_cast<uint64_t>(length) << kLengthShift;
  return ((added & in_last_piece) | (fresh & ~in_last_piece)) + (static_cast<uint64_t>(suffix) << (8 * used));
}

// The next code at which codes of `code_length` bits widen, also one more than the largest such code: codes of 12
// bits never widen, and the table ends there.
inline uint32_t WidenAt(uint32_t code_length) { return 1u << code_length; }

// Marks the codes from `from` up to `to` as having no string.
void MarkNoString(GifLZWEntry* table, uint32_t from, uint32_t to) {
  if (from < to) std::memset(table + from, 0xFF, (to - from) * sizeof(GifLZWEntry));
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
    const GifLZWEntry entry = table[code];
    if (!HasPieces(entry)) {
      if (!Push(decoder, static_cast<uint8_t>(entry))) return false;
      code = PieceCode(entry);
      continue;
    }
    const uint32_t length = LengthMinusOne(entry) + 1;
    if (length > GIF_LZW_MAX_CODES - static_cast<uint32_t>(decoder->m_StackSize)) return false;
    // Exactly the string's bytes: the stack above it holds bytes already pushed.
    uint8_t* dest = decoder->m_Stack + GIF_LZW_MAX_CODES - decoder->m_StackSize - length;
    const uint32_t last = (length - 1) & ~3u;
    const uint32_t piece = LittleEndian32(static_cast<uint32_t>(entry));
    std::memcpy(dest + last, &piece, length - last);
    if (last) WritePieces(table, table[PieceCode(entry)], dest);
    decoder->m_StackSize = static_cast<uint16_t>(decoder->m_StackSize + length);
    *first_char = FirstByte(entry);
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

// Loads input into the bit buffer: eight bytes at once while there are eight, as many whole ones taken as the
// buffer holds (the bits of the byte that only partly fits are the same that the next load puts there, so they may
// stay), else the last few bytes one at a time.
inline void LoadBits(const uint8_t** input, uint32_t* input_size, uint64_t* bit_buffer, uint32_t* bits_held) {
  if (*input_size >= 8) {
    uint64_t word;
    std::memcpy(&word, *input, 8);
    *bit_buffer |= LittleEndian(word) << *bits_held;
    const uint32_t taken = (63 - *bits_held) >> 3;
    *input += taken;
    *input_size -= taken;
    *bits_held |= 56;
    return;
  }
  while (*bits_held <= 56 && *input_size) {
    *bit_buffer |= static_cast<uint64_t>(*(*input)++) << *bits_held;
    *bits_held += 8;
    --*input_size;
  }
}

// The state that the common-case loop reads and advances.
struct FastRun {
  const uint8_t* input;
  uint32_t input_size;
  uint64_t bit_buffer;
  uint32_t bits_held;
  uint32_t code_length;
  uint32_t next_code;
  uint32_t prev_code;
  GifLZWEntry prev_entry;
  uint8_t* out;
  // False once the table is full.
  bool adding;
};

// The common case in a loop of its own: codes in the table, or the next code, whose strings are in pieces and fit
// the output before `out_end`, with a previous code and room in the table for the entry each adds. It stops,
// leaving the code unread, at any other code, and when the bits run out with the input used up. Kept apart so that
// its state stays in registers.
[[gnu::noinline]] void RunFast(GifLZWEntry* table, FastRun* run, const uint8_t* out_end) {
  // The multiplier that puts a byte at each place of a last piece, by the number of bytes it holds (0: full, and
  // the byte then begins a piece of its own).
  static const uint32_t kPlace[4] = {1, 1u << 8, 1u << 16, 1u << 24};
  const uint8_t* input = run->input;
  uint32_t input_size = run->input_size;
  uint64_t bit_buffer = run->bit_buffer;
  uint32_t bits_held = run->bits_held;
  uint32_t code_length = run->code_length;
  uint32_t next_code = run->next_code;
  uint8_t* out = run->out;
  uint32_t code_mask = WidenAt(code_length) - 1;
  // A string goes straight out when it ends before `fast_end`: never beyond the output, and never as far as
  // GIF_LZW_NO_STRING bytes from where the loop starts, so that the length field of an entry without pieces
  // always fails the test.
  const uint8_t* const fast_end =
      out_end - out < static_cast<std::ptrdiff_t>(GIF_LZW_NO_STRING) ? out_end : out + GIF_LZW_NO_STRING;
  // The entry that the next code adds, but for its last byte, and where that byte goes: the previous code's
  // string extended in its last piece, or begun anew with a piece of its own. An entry without pieces makes one
  // without pieces.
  GifLZWEntry add_base;
  uint32_t add_place;
  // For an entry with pieces (every code that the loop takes has them).
  auto prepare_add = [&](GifLZWEntry entry, uint32_t code) {
    const uint32_t length = LengthMinusOne(entry) + 1;
    const uint32_t used = length & 3;
    add_place = kPlace[used];
    if (used) {
      add_base = entry + kLengthOne;
    } else {
      add_base = (entry & kFirstMask) | static_cast<uint64_t>(code) << kPieceCodeShift |
                 static_cast<uint64_t>(length) << kLengthShift;
    }
  };
  if (HasPieces(run->prev_entry)) {
    prepare_add(run->prev_entry, run->prev_code);
  } else {
    add_base = kByteAtATime | static_cast<uint64_t>(run->prev_code) << kPieceCodeShift;
    add_place = 1;
  }
  uint32_t prev_code = run->prev_code;
  GifLZWEntry prev_entry = run->prev_entry;
  for (;;) {
    if (bits_held < code_length) {
      LoadBits(&input, &input_size, &bit_buffer, &bits_held);
      if (bits_held < code_length) break;
    }
    const uint32_t code = static_cast<uint32_t>(bit_buffer) & code_mask;
    GifLZWEntry entry = table[code];
    if (__builtin_expect(out + LengthMinusOne(entry) >= fast_end, 0)) {
      // The next code, not in the table yet, is the entry it is about to add: the previous string followed by its
      // own first byte.
      if (code != next_code) break;
      entry = add_base + static_cast<uint64_t>(FirstByte(prev_entry)) * add_place;
      if (out + LengthMinusOne(entry) >= fast_end) break;
    }
    const uint32_t length_minus_one = LengthMinusOne(entry);
    bit_buffer >>= code_length;
    bits_held -= code_length;
    WritePieces(table, entry, out);
    out += length_minus_one + 1;
    table[next_code] = add_base + static_cast<uint64_t>(FirstByte(entry)) * add_place;
    prev_code = code;
    prev_entry = entry;
    prepare_add(entry, code);
    if (++next_code > code_mask) {
      if (next_code == GIF_LZW_MAX_CODES) {
        run->adding = false;
        break;
      }
      ++code_length;
      code_mask = WidenAt(code_length) - 1;
    }
  }
  run->input = input;
  run->input_size = input_size;
  run->bit_buffer = bit_buffer;
  run->bits_held = bits_held;
  run->code_length = code_length;
  run->next_code = next_code;
  run->prev_code = prev_code;
  run->prev_entry = prev_entry;
  run->out = out;
}

}  // namespace

void GifLZW_Prepare(GifLZWDecoder* decoder, char* error_text) {
  decoder->m_pErrorText = error_text;
  MarkNoString(decoder->m_Table, 0, GIF_LZW_MAX_CODES);
  decoder->m_NextCode = 0;
}

void GifLZW_Init(GifLZWDecoder* decoder, uint8_t code_size) {
  // The codes the last stream filled in are marked again; the codes above them still are.
  const uint32_t clear_code = 1u << code_size;
  MarkNoString(decoder->m_Table, clear_code, decoder->m_NextCode);
  decoder->m_CodeSize = code_size;
  decoder->m_ClearCode = static_cast<uint16_t>(clear_code);
  decoder->m_EndCode = static_cast<uint16_t>(clear_code + 1);
  decoder->m_BitBuffer = 0;
  decoder->m_BitsHeld = 0;
  decoder->m_pInput = nullptr;
  decoder->m_InputSize = 0;
  decoder->m_CodeLength = static_cast<uint8_t>(code_size + 1);
  decoder->m_NextCode = static_cast<uint16_t>(clear_code + 2);
  decoder->m_PrevCode = 0xFFFF;
  decoder->m_StackSize = 0;
  decoder->m_FirstChar = 0;
  // The codes below the clear code are strings of one byte, themselves.
  for (uint32_t code = 0; code < clear_code; ++code) decoder->m_Table[code] = LiteralEntry(code);
}

void GifLZW_Input(GifLZWDecoder* decoder, const uint8_t* data, uint32_t size) {
  decoder->m_pInput = data;
  decoder->m_InputSize = data ? size : 0;
}

// The decoder's state is kept in locals while it runs (the output may alias nothing of it) and stored back when
// it returns. A clear code marks the codes filled in since the last one and resets the counts.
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
  if (code_length > 12) {
    if (decoder->m_pErrorText) Codec_SetLastError(decoder->m_pErrorText, "Code Length Out Of Range");
    return GIF_LZW_ERROR;
  }
  // Derived from the above: the next code at which codes widen (one more than the largest code, so that the mask
  // of a code is one less), whether the code read adds a table entry (there is a previous code and room in the
  // table), the previous code's entry, and the end of the output.
  // While the previous code's entry has pieces, the first byte of its string is in the entry, and first_char is
  // brought up to date only when it is needed.
  uint32_t widen_at = WidenAt(code_length);
  bool adding = prev_code != 0xFFFF && next_code < GIF_LZW_MAX_CODES;
  GifLZWEntry prev_entry = prev_code != 0xFFFF ? table[prev_code] : kNoString;
  uint8_t* out = output + written;
  uint8_t* const out_end = output + capacity;
  int32_t result = GIF_LZW_NEED_INPUT;

  for (;;) {
    if (input_size >= 8 || bits_held < code_length) {
      LoadBits(&input, &input_size, &bit_buffer, &bits_held);
      if (bits_held < code_length) goto done;
    }
    if (adding) {
      FastRun run = {input, input_size, bit_buffer, bits_held, code_length, next_code, prev_code, prev_entry, out,
                     true};
      RunFast(table, &run, out_end);
      input = run.input;
      input_size = run.input_size;
      bit_buffer = run.bit_buffer;
      bits_held = run.bits_held;
      code_length = run.code_length;
      next_code = run.next_code;
      prev_code = run.prev_code;
      prev_entry = run.prev_entry;
      out = run.out;
      adding = run.adding;
      widen_at = WidenAt(code_length);
      if (bits_held < code_length) continue;
    }
    // Any code, one at a time.
    if (HasPieces(prev_entry)) first_char = FirstByte(prev_entry);
    const uint32_t code = static_cast<uint32_t>(bit_buffer) & (widen_at - 1);
    bit_buffer >>= code_length;
    bits_held -= code_length;
    const GifLZWEntry entry = table[code];
    if (code == clear_code) {
      MarkNoString(table, clear_code + 2, next_code);
      code_length = decoder->m_CodeSize + 1u;
      widen_at = WidenAt(code_length);
      next_code = clear_code + 2;
      prev_code = 0xFFFF;
      prev_entry = kNoString;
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
    const GifLZWEntry base_entry = tail ? prev_entry : entry;
    const uint32_t space = static_cast<uint32_t>(out_end - out);
    bool fits = false;
    if (HasPieces(base_entry)) {
      const uint32_t length = LengthMinusOne(base_entry) + 1;
      const uint32_t total = length + (tail ? 1 : 0);
      uint8_t* dest;
      if (total <= space) {
        fits = true;
        dest = out;
        out += total;
      } else {
        dest = decoder->m_Stack + GIF_LZW_MAX_CODES - total;
        decoder->m_StackSize = static_cast<uint16_t>(total);
      }
      WritePieces(table, base_entry, dest);
      if (tail) dest[length] = first_char;
      first_char = FirstByte(base_entry);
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
      table[next_code] = Extend(prev_entry, prev_code, first_char);
      if (++next_code == widen_at && next_code < GIF_LZW_MAX_CODES) {
        ++code_length;
        widen_at = WidenAt(code_length);
      }
    }
    adding = next_code < GIF_LZW_MAX_CODES;
    prev_code = code;
    // A code at or beyond the next code has no entry of its own, and extends as one without pieces.
    prev_entry = table[code];
    if (!fits) {
      written = static_cast<uint32_t>(out - output);
      const bool flushed = FlushStack(decoder, output, capacity, &written);
      out = output + written;
      if (!flushed) {
        result = GIF_LZW_OUTPUT_FULL;
        goto done;
      }
    }
  }

done:
  if (HasPieces(prev_entry)) first_char = FirstByte(prev_entry);
  decoder->m_BitBuffer = bit_buffer;
  decoder->m_BitsHeld = static_cast<uint8_t>(bits_held);
  decoder->m_pInput = input;
  decoder->m_InputSize = input_size;
  decoder->m_CodeLength = static_cast<uint8_t>(code_length);
  decoder->m_NextCode = static_cast<uint16_t>(next_code);
  decoder->m_PrevCode = static_cast<uint16_t>(prev_code);
  decoder->m_FirstChar = first_char;
  if (result != GIF_LZW_ERROR) *size = static_cast<uint32_t>(out - output);
  return result;
}
