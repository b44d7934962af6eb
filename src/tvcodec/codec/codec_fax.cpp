#include "tvcodec/codec/codec_fax.h"

#include <algorithm>
#include <cstring>

#include "tvcrt/tv_buffer.h"

namespace {

constexpr int kWhite = 1;
constexpr int kBlack = 0;

// The run-length codes: terminating codes for 0 to 63 in order, then the make-up codes for 64 to 1728.
struct FaxCode {
  const char* bits;
};

constexpr FaxCode kWhiteCodes[91] = {
    {"00110101"},  {"000111"},    {"0111"},      {"1000"},      {"1011"},      {"1100"},      {"1110"},
    {"1111"},      {"10011"},     {"10100"},     {"00111"},     {"01000"},     {"001000"},    {"000011"},
    {"110100"},    {"110101"},    {"101010"},    {"101011"},    {"0100111"},   {"0001100"},   {"0001000"},
    {"0010111"},   {"0000011"},   {"0000100"},   {"0101000"},   {"0101011"},   {"0010011"},   {"0100100"},
    {"0011000"},   {"00000010"},  {"00000011"},  {"00011010"},  {"00011011"},  {"00010010"},  {"00010011"},
    {"00010100"},  {"00010101"},  {"00010110"},  {"00010111"},  {"00101000"},  {"00101001"},  {"00101010"},
    {"00101011"},  {"00101100"},  {"00101101"},  {"00000100"},  {"00000101"},  {"00001010"},  {"00001011"},
    {"01010010"},  {"01010011"},  {"01010100"},  {"01010101"},  {"00100100"},  {"00100101"},  {"01011000"},
    {"01011001"},  {"01011010"},  {"01011011"},  {"01001010"},  {"01001011"},  {"00110010"},  {"00110011"},
    {"00110100"},
    // 64 to 1728
    {"11011"},     {"10010"},     {"010111"},    {"0110111"},   {"00110110"},  {"00110111"},  {"01100100"},
    {"01100101"},  {"01101000"},  {"01100111"},  {"011001100"}, {"011001101"}, {"011010010"}, {"011010011"},
    {"011010100"}, {"011010101"}, {"011010110"}, {"011010111"}, {"011011000"}, {"011011001"}, {"011011010"},
    {"011011011"}, {"010011000"}, {"010011001"}, {"010011010"}, {"011000"},    {"010011011"},
};

constexpr FaxCode kBlackCodes[91] = {
    {"0000110111"},    {"010"},           {"11"},            {"10"},            {"011"},
    {"0011"},          {"0010"},          {"00011"},         {"000101"},        {"000100"},
    {"0000100"},       {"0000101"},       {"0000111"},       {"00000100"},      {"00000111"},
    {"000011000"},     {"0000010111"},    {"0000011000"},    {"0000001000"},    {"00001100111"},
    {"00001101000"},   {"00001101100"},   {"00000110111"},   {"00000101000"},   {"00000010111"},
    {"00000011000"},   {"000011001010"},  {"000011001011"},  {"000011001100"},  {"000011001101"},
    {"000001101000"},  {"000001101001"},  {"000001101010"},  {"000001101011"},  {"000011010010"},
    {"000011010011"},  {"000011010100"},  {"000011010101"},  {"000011010110"},  {"000011010111"},
    {"000001101100"},  {"000001101101"},  {"000011011010"},  {"000011011011"},  {"000001010100"},
    {"000001010101"},  {"000001010110"},  {"000001010111"},  {"000001100100"},  {"000001100101"},
    {"000001010010"},  {"000001010011"},  {"000000100100"},  {"000000110111"},  {"000000111000"},
    {"000000100111"},  {"000000101000"},  {"000001011000"},  {"000001011001"},  {"000000101011"},
    {"000000101100"},  {"000001011010"},  {"000001100110"},  {"000001100111"},
    // 64 to 1728
    {"0000001111"},    {"000011001000"},  {"000011001001"},  {"000001011011"},  {"000000110011"},
    {"000000110100"},  {"000000110101"},  {"0000001101100"}, {"0000001101101"}, {"0000001001010"},
    {"0000001001011"}, {"0000001001100"}, {"0000001001101"}, {"0000001110010"}, {"0000001110011"},
    {"0000001110100"}, {"0000001110101"}, {"0000001110110"}, {"0000001110111"}, {"0000001010010"},
    {"0000001010011"}, {"0000001010100"}, {"0000001010101"}, {"0000001011010"}, {"0000001011011"},
    {"0000001100100"}, {"0000001100101"},
};

// The extended make-up codes for 1792 to 2560, common to both colours.
constexpr FaxCode kExtendedCodes[13] = {
    {"00000001000"},  {"00000001100"},  {"00000001101"},  {"000000010010"}, {"000000010011"},
    {"000000010100"}, {"000000010101"}, {"000000010110"}, {"000000010111"}, {"000000011100"},
    {"000000011101"}, {"000000011110"}, {"000000011111"},
};

constexpr int kLookupBits = 13;

// The 2-D coding modes.
enum : uint8_t { kModeVertical, kModePass, kModeHorizontal, kModeExtension, kModeEndOfLine };

// A code of one colour: its value and length in bits.
struct CodeEntry {
  uint16_t code;
  uint8_t length;
};

// The code tables in the two forms the codec uses: for decoding, the next 13 bits of the source look up the one
// code they begin with (length << 16 | run, 0 for none); for encoding, the codes of runs 0 to 63 and of the
// make-up runs 64 to 2560 by run / 64 - 1.
struct FaxTables {
  uint32_t decode[2][1 << kLookupBits];
  CodeEntry terminating[2][64];
  CodeEntry makeup[2][40];
  // The 2-D mode codes by their first seven bits: the mode (kVertical..kEndOfLine below), the code's length and,
  // for a vertical mode, a1 - b1.
  struct ModeEntry {
    uint8_t mode;
    uint8_t length;
    int8_t delta;
  } modes[128];

  FaxTables() : decode(), terminating(), makeup(), modes() {
    for (int colour = 0; colour < 2; ++colour) {
      const FaxCode* codes = colour == kWhite ? kWhiteCodes : kBlackCodes;
      for (int i = 0; i < 91; ++i) Add(colour, codes[i].bits, i < 64 ? i : (i - 63) * 64);
      for (int i = 0; i < 13; ++i) Add(colour, kExtendedCodes[i].bits, 1792 + i * 64);
    }
    for (uint32_t v = 0; v < 128; ++v) {
      ModeEntry& m = modes[v];
      if (v & 0x40) m = {kModeVertical, 1, 0};                                              // 1
      else if (v & 0x20) m = {kModeVertical, 3, static_cast<int8_t>(v & 0x10 ? 1 : -1)};    // 011, 010
      else if (v & 0x10) m = {kModeHorizontal, 3, 0};                                       // 001
      else if (v & 0x08) m = {kModePass, 4, 0};                                             // 0001
      else if (v & 0x04) m = {kModeVertical, 6, static_cast<int8_t>(v & 0x02 ? 2 : -2)};    // 000011, 000010
      else if (v & 0x02) m = {kModeVertical, 7, static_cast<int8_t>(v & 0x01 ? 3 : -3)};    // 0000011, 0000010
      else m = {static_cast<uint8_t>(v & 0x01 ? kModeExtension : kModeEndOfLine), 7, 0};  // 0000001, 0000000
    }
  }

  void Add(int colour, const char* bits, int run) {
    const uint8_t length = static_cast<uint8_t>(std::strlen(bits));
    uint16_t code = 0;
    for (const char* p = bits; *p; ++p) code = static_cast<uint16_t>(code << 1 | (*p == '1'));
    const CodeEntry entry = {code, length};
    if (run < 64)
      terminating[colour][run] = entry;
    else
      makeup[colour][run / 64 - 1] = entry;
    const uint32_t first = static_cast<uint32_t>(code) << (kLookupBits - length);
    const uint32_t count = 1u << (kLookupBits - length);
    for (uint32_t k = 0; k < count; ++k)
      decode[colour][first + k] = static_cast<uint32_t>(length) << 16 | static_cast<uint32_t>(run);
  }
};

// Built on first use, in static storage.
const FaxTables& Tables() {
  static const FaxTables tables;
  return tables;
}

// Eight bytes read from memory as the big-endian number they spell.
inline uint64_t BigEndian(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return word;
#else
  return __builtin_bswap64(word);
#endif
}

// The source bits, read most significant first; reads past the end give 0 and do not move.
struct BitReader {
  BitReader(const uint8_t* source, int64_t bits, int64_t position)
      : src(source), bitsize(bits), pos(position), bytes((bits + 7) >> 3) {}

  bool AtEnd() const { return pos >= bitsize; }
  int NextBit() {
    if (pos >= bitsize) return 0;
    const int bit = (src[pos >> 3] >> (7 - (pos & 7))) & 1;
    ++pos;
    return bit;
  }
  // The next 32 bits, zeros past the end.
  uint32_t Peek32() const { return PeekAt(pos); }
  // The 32 bits from `at` on, zeros past the end.
  uint32_t PeekAt(int64_t at) const {
    if (at + 64 <= bitsize) {
      uint64_t value;
      std::memcpy(&value, src + (at >> 3), 8);
      return static_cast<uint32_t>((BigEndian(value) << (at & 7)) >> 32);
    }
    const int64_t byte = at >> 3;
    uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value = value << 8 | (byte + k < bytes ? src[byte + k] : 0);
    const uint32_t bits = static_cast<uint32_t>((value << (at & 7)) >> 32);
    const int64_t left = bitsize - at;
    return left >= 32 ? bits : left <= 0 ? 0 : bits & ~(0xFFFFFFFFu >> left);
  }
  // Moves on by `count` bits, to the end at most.
  void Skip(int64_t count) { pos = std::min(pos + count, bitsize); }

  const uint8_t* src;
  int64_t bitsize;
  int64_t pos;
  int64_t bytes;
};

// The source bits from a position on, as the decoders' inner loops read them: up to 64 of them held in a word,
// most significant first, and loaded eight bytes at a time. Past the end of the source the bits read as zeros and
// the position stays at the end.
struct BitCursor {
  explicit BitCursor(const BitReader& reader)
      : src(reader.src), bitsize(reader.bitsize), whole_bytes(reader.bitsize >> 3), bits(0), held(0),
        next_byte(reader.pos >> 3) {
    Load();
    Skip(static_cast<int>(reader.pos & 7));
  }
  // The bits read so far: those of the bytes loaded less those held.
  int64_t Pos() const { return std::min<int64_t>(next_byte * 8 - held, bitsize); }
  bool AtEnd() const { return next_byte * 8 - held >= bitsize; }
  // The next 32 bits.
  uint32_t Peek32() {
    if (held < 32) Load();
    return static_cast<uint32_t>(bits >> 32);
  }
  // Moves on by `count` bits, at most 32 since the last Peek32.
  void Skip(int count) {
    bits <<= count;
    held -= count;
  }

  const uint8_t* src;
  int64_t bitsize;
  int64_t whole_bytes;
  uint64_t bits;
  int held;
  int64_t next_byte;

 private:
  // Fills the word to at least 57 bits. The bits of a byte that only partly fits are those that the next load
  // puts there again, so they may stay.
  void Load() {
    if (next_byte + 8 <= whole_bytes) {
      uint64_t word;
      std::memcpy(&word, src + next_byte, 8);
      bits |= BigEndian(word) >> held;
      next_byte += (63 - held) >> 3;
      held |= 56;
      return;
    }
    while (held <= 56) {
      uint64_t byte = 0;
      if (next_byte < whole_bytes) {
        byte = src[next_byte];
      } else if (next_byte == whole_bytes && (bitsize & 7)) {
        byte = src[next_byte] & (0xFFu << (8 - (bitsize & 7)));
      }
      bits |= byte << (56 - held);
      ++next_byte;
      held += 8;
    }
  }
};

// Pixel scans over a row: the first position at or after start whose bit equals colour, or limit.
int64_t Codec_FaxFindBit(const uint8_t* row, int64_t limit, int64_t start, int colour) {
  if (start < 0) start = 0;
  if (start >= limit) return limit;
  int64_t byte = start >> 3;
  const uint8_t flip = colour ? 0x00 : 0xFF;
  uint32_t bits = static_cast<uint8_t>((row[byte] ^ flip) & (0xFFu >> (start & 7)));
  if (!bits) {
    const int64_t byte_limit = (limit + 7) >> 3;
    for (++byte; byte < byte_limit && row[byte] == flip; ++byte) {
    }
    if (byte >= byte_limit) return limit;
    bits = static_cast<uint8_t>(row[byte] ^ flip);
  }
  const int64_t found = byte * 8 + (__builtin_clz(bits) - 24);
  return std::min(found, limit);
}

void Codec_FaxG4FindB1B2(const uint8_t* ref, int64_t columns, int64_t a0, int a0color, int64_t* b1,
                         int64_t* b2) {
  const int ref_colour = a0 < 0 ? kWhite : ((ref[a0 >> 3] >> (7 - (a0 & 7))) & 1);
  int64_t found = Codec_FaxFindBit(ref, columns, a0 + 1, !ref_colour);
  if (found >= columns) {
    *b1 = *b2 = columns;
    return;
  }
  int found_colour = !ref_colour;
  if (found_colour == a0color) {
    found = Codec_FaxFindBit(ref, columns, found + 1, ref_colour);
    found_colour = ref_colour;
    if (found >= columns) {
      *b1 = *b2 = columns;
      return;
    }
  }
  *b1 = found;
  *b2 = Codec_FaxFindBit(ref, columns, found + 1, !found_colour);
}

// Longest code of each colour: the reading of an undecodable code gives up after this many bits.
constexpr int kMaxCodeBits[2] = {13, 12};
// Runs are summed no further than this, far beyond any row, so that hostile make-up codes cannot overflow.
constexpr int64_t kRunCap = int64_t{1} << 40;

// One run of the colour whose code table is `table`: make-up codes while they come, then a terminating code; -1
// is added for a code that cannot be read. Kept inline so that the cursor stays in the caller's registers.
[[gnu::always_inline]] inline int64_t Codec_FaxGetRun(BitCursor& in, const uint32_t* table, int colour) {
  int64_t total = 0;
  while (true) {
    const int64_t left = in.bitsize - (in.next_byte * 8 - in.held);
    if (left <= 0) return total - 1;
    const uint32_t entry = table[in.Peek32() >> (32 - kLookupBits)];
    if (!entry) {
      in.Skip(kMaxCodeBits[colour]);
      return total - 1;
    }
    const int length = static_cast<int>(entry >> 16);
    in.Skip(length);
    if (length > left) return total - 1;
    const int64_t run = entry & 0xFFFF;
    total = std::min(total + run, kRunCap);
    if (run < 64) return total;
  }
}

// Makes the pixels start to end - 1 black; 0 <= start < end <= the row's pixels.
inline void Codec_FaxFillBits(uint8_t* row, int64_t start, int64_t end) {
  const int64_t first_byte = start >> 3;
  const int64_t last_byte = (end - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFFu >> (start & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  if (first_byte == last_byte) {
    row[first_byte] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  row[first_byte] &= static_cast<uint8_t>(~head);
  for (int64_t i = first_byte + 1; i < last_byte; ++i) row[i] = 0;
  row[last_byte] &= static_cast<uint8_t>(~tail);
}

// The pixels of a row of `pitch` bytes whose black spans are the ordered, disjoint pairs start, end of `items`:
// written a 64-bit word at a time, the spans' bits gathered into each word first.
void Codec_FaxWriteSpans(uint8_t* row, uint32_t pitch, const int32_t* items, int32_t count) {
  // Writes word w as white pixels but for the black ones of `black` (bits taken most significant first).
  auto store = [row, pitch](uint32_t w, uint64_t black) {
    const uint64_t bytes = BigEndian(~black);
    const uint32_t at = w * 8;
    if (at + 8 <= pitch) {
      std::memcpy(row + at, &bytes, 8);
    } else {
      for (uint32_t i = 0; at + i < pitch; ++i) row[at + i] = static_cast<uint8_t>(~black >> (56 - 8 * i));
    }
  };
  // Makes the words from `from` up to `to` white.
  auto white = [row, pitch](uint32_t from, uint32_t to) {
    const uint32_t start = from * 8;
    const uint32_t end = std::min(to * 8, pitch);
    if (start < end) std::memset(row + start, 0xFF, end - start);
  };
  const uint64_t ones = ~uint64_t{0};
  uint32_t word = 0;
  uint64_t black = 0;
  for (int32_t k = 0; k < count; k += 2) {
    const uint32_t start = static_cast<uint32_t>(items[k]);
    const uint32_t last = static_cast<uint32_t>(items[k + 1]) - 1;
    const uint32_t first_word = start >> 6;
    const uint32_t last_word = last >> 6;
    if (first_word != word) {
      store(word, black);
      white(word + 1, first_word);
      word = first_word;
      black = 0;
    }
    // Bits start % 64 to 63 of the first word and 0 to last % 64 of the last one, all of any word between.
    const uint64_t head = ones >> (start & 63);
    const uint64_t tail = ones << (63 - (last & 63));
    if (first_word == last_word) {
      black |= head & tail;
      continue;
    }
    store(word, black | head);
    for (++word; word < last_word; ++word) store(word, ones);
    black = tail;
  }
  store(word, black);
  white(word + 1, (pitch + 7) / 8);
}

// The changing elements of a row: the positions, in increasing order, where its colour flips, starting white, so
// that the colour from the element at an even index on is black. A row being decoded collects its black spans as
// they come and writes its pixels from them when it is finished; once a span comes out of order (only damaged
// data give such spans), the pixels are written and the spans filled into them as they come, and the list is
// read back from the pixels at the end. A finished list is followed by three copies of the column count, which
// end every search.
struct ChangeList {
  int32_t* items;
  int32_t count;
  int32_t last_end;
  bool ordered;
  uint8_t* row;
  uint32_t pitch;

  // Starts the list of a new row, whose pixels of `row_pitch` bytes Finish writes (null for a list without).
  void Start(uint8_t* pixels, uint32_t row_pitch) {
    count = 0;
    last_end = -1;
    ordered = true;
    row = pixels;
    pitch = row_pitch;
  }
  // Makes the pixels start to end - 1 black, both clipped to the row's `columns`.
  void AddSpan(int64_t start, int64_t end, int64_t columns) {
    // The usual case, a span of the row after the last one and apart from it; the others apart.
    // (Once the spans are out of order, last_end is the largest value, which sends every span below.)
    if (start > last_end && start < end && end <= columns) {
      items[count++] = static_cast<int32_t>(start);
      items[count++] = static_cast<int32_t>(end);
      last_end = static_cast<int32_t>(end);
      return;
    }
    AddOtherSpan(start, end, columns);
  }
  // The spans that need clipping, join the last one or come out of order.
  void AddOtherSpan(int64_t start, int64_t end, int64_t columns);
  // Writes the row's pixels, or reads the list back from them, and ends the list.
  void Finish(int32_t columns) {
    if (ordered) {
      if (row) Codec_FaxWriteSpans(row, pitch, items, count);
    } else {
      count = 0;
      int colour = kWhite;
      for (int64_t pos = 0;;) {
        pos = Codec_FaxFindBit(row, columns, pos, !colour);
        if (pos >= columns) break;
        items[count++] = static_cast<int32_t>(pos);
        colour = !colour;
      }
    }
    items[count] = items[count + 1] = items[count + 2] = columns;
  }
  // The list of a white row.
  void White(int32_t columns) {
    Start(nullptr, 0);
    Finish(columns);
  }
};

void ChangeList::AddOtherSpan(int64_t start, int64_t end, int64_t columns) {
  start = std::max<int64_t>(start, 0);
  end = std::min(end, columns);
  if (start >= end) return;
  if (!ordered) {
    Codec_FaxFillBits(row, start, end);
    return;
  }
  if (start > last_end) {
    items[count++] = static_cast<int32_t>(start);
    items[count++] = static_cast<int32_t>(end);
  } else if (start == last_end) {
    items[count - 1] = static_cast<int32_t>(end);
  } else {
    ordered = false;
    last_end = INT32_MAX;
    Codec_FaxWriteSpans(row, pitch, items, count);
    Codec_FaxFillBits(row, start, end);
    return;
  }
  last_end = static_cast<int32_t>(end);
}

// b1 and b2 for a0 on the reference row's changing elements, as Codec_FaxG4FindB1B2 finds them on its pixels:
// b1 is the first element after a0 whose colour is not a0's, b2 the element after it, both the column count
// when the row has none. The colour from an element on is black at an even index, so b1 is the first element
// after a0 among those of the index parity that a0's colour calls for; the search steps over that parity only,
// from the last b1 (`index`), so that a0 moving on costs only the elements passed.
inline void FaxFindB1B2(const int32_t* ref, int32_t* index, int64_t a0, int a0color, int64_t* b1, int64_t* b2) {
  int32_t i = (*index & ~1) | (a0color == kBlack ? 1 : 0);
  while (ref[i - 2] > a0) i -= 2;
  while (ref[i] <= a0) i += 2;
  *index = i;
  *b1 = ref[i];
  *b2 = ref[i + 1];
}

// A two-dimensional row against the reference row's changing elements; false when the source ran out inside it.
bool Codec_FaxG4GetRow(BitReader& reader, const int32_t* ref, ChangeList* changes, int64_t columns) {
  const FaxTables& tables = Tables();
  BitCursor in(reader);
  int64_t a0 = -1;
  int a0color = kWhite;
  int32_t index = 0;
  bool ended = true;
  while (true) {
    if (in.AtEnd()) {
      ended = false;
      break;
    }
    const uint32_t peek = in.Peek32();
    // V0, the commonest mode, is the one code that begins with a 1.
    const FaxTables::ModeEntry mode =
        peek >> 31 ? FaxTables::ModeEntry{kModeVertical, 1, 0} : tables.modes[peek >> 25];
    in.Skip(mode.length);
    if (mode.mode == kModeVertical) {
      int64_t b1, b2;
      FaxFindB1B2(ref, &index, a0, a0color, &b1, &b2);
      const int64_t a1 = b1 + mode.delta;
      if (a0color == kBlack) changes->AddSpan(a0, a1, columns);
      if (a1 >= columns) break;
      a0 = a1;
      a0color = !a0color;
    } else if (mode.mode == kModeHorizontal) {
      const int64_t run1 = Codec_FaxGetRun(in, tables.decode[a0color], a0color);
      const int64_t run2 = Codec_FaxGetRun(in, tables.decode[!a0color], !a0color);
      const int64_t start = std::max<int64_t>(a0, 0);
      const int64_t a1 = start + run1;
      const int64_t a2 = a1 + run2;
      if (a0color == kBlack)
        changes->AddSpan(start, a1, columns);
      else
        changes->AddSpan(a1, a2, columns);
      if (a2 >= columns) break;
      a0 = a2;
    } else if (mode.mode == kModePass) {
      int64_t b1, b2;
      FaxFindB1B2(ref, &index, a0, a0color, &b1, &b2);
      if (a0color == kBlack) changes->AddSpan(a0, b2, columns);
      if (b2 >= columns) break;
      a0 = b2;
    } else if (mode.mode == kModeExtension) {
      in.Skip(3);
    } else {
      in.Skip(5);
      break;
    }
  }
  reader.pos = in.Pos();
  return ended;
}

// A one-dimensional row; an undecodable code skips to just after the next 1 bit and ends the row.
void Codec_FaxGet1DLine(BitReader& reader, ChangeList* changes, int64_t columns) {
  const FaxTables& tables = Tables();
  BitCursor in(reader);
  int64_t pos = 0;
  int colour = kWhite;
  while (pos < columns) {
    const int64_t run = Codec_FaxGetRun(in, tables.decode[colour], colour);
    if (run < 0) {
      while (!in.AtEnd()) {
        const bool one = in.Peek32() >> 31;
        in.Skip(1);
        if (one) break;
      }
      break;
    }
    if (colour == kBlack) changes->AddSpan(pos, pos + run, columns);
    pos += run;
    colour = !colour;
  }
  reader.pos = in.Pos();
}

// Consumes an end-of-line code (at least 11 zero bits and a 1); anything else is left in place. Zeros that run to
// the end of the source are consumed.
void Codec_FaxSkipEOL(BitReader& in) {
  const int64_t start = in.pos;
  int64_t zeros = 0;
  while (!in.AtEnd()) {
    const uint32_t bits = in.Peek32();
    if (bits == 0) {
      zeros += 32;
      in.Skip(32);
      continue;
    }
    zeros += __builtin_clz(bits);
    if (zeros < 11) {
      in.pos = start;
    } else {
      in.Skip(__builtin_clz(bits) + 1);
    }
    return;
  }
}

}  // namespace

namespace {

// A list of a row's changing elements for `columns` columns: two slots in front, which end a backward search,
// then room for every element and the three ends. The list itself begins at the third slot.
int32_t* AllocChanges(int32_t columns) {
  int32_t* block = static_cast<int32_t*>(TV_Alloc(static_cast<uint32_t>(columns) + 6u, sizeof(int32_t), 0));
  if (!block) return nullptr;
  block[0] = block[1] = INT32_MIN;
  return block + 2;
}

void FreeChanges(int32_t* list) {
  if (list) TV_Free(list - 2, 0);
}

}  // namespace

void Codec_FaxG4Decode(void*, const uint8_t* src_buf, uint32_t src_size, int32_t* pbitpos, uint8_t* dest_buf,
                       int32_t width, int32_t height, int32_t pitch) {
  if (!pbitpos || !dest_buf || (!src_buf && src_size) || width <= 0 || height <= 0) return;
  const int32_t row_bytes = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  if (pitch == 0) pitch = row_bytes;
  if (pitch < row_bytes) return;
  // The reference row and the row being decoded, as changing elements; the first reference row is white.
  int32_t* ref = AllocChanges(width);
  int32_t* cur = ref ? AllocChanges(width) : nullptr;
  if (!cur) {
    FreeChanges(ref);
    return;
  }
  ChangeList changes = {ref, 0, -1, true, nullptr, 0};
  changes.White(width);
  // The position is handed back in 32 bits, so the source is read no further than that can say.
  BitReader in(src_buf, std::min<int64_t>(static_cast<int64_t>(src_size) * 8, INT32_MAX), std::max<int32_t>(*pbitpos, 0));
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* line = dest_buf + static_cast<size_t>(row) * static_cast<uint32_t>(pitch);
    changes.items = cur;
    changes.Start(line, static_cast<uint32_t>(pitch));
    Codec_FaxG4GetRow(in, ref, &changes, width);
    changes.Finish(width);
    std::swap(ref, cur);
  }
  FreeChanges(ref);
  FreeChanges(cur);
  *pbitpos = static_cast<int32_t>(std::min<int64_t>(in.pos, INT32_MAX));
}

ICodec_ScanlineDecoder* CCodec_FaxModule::CreateDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width,
                                                        int32_t height, int32_t K, bool EndOfLine,
                                                        bool EncodedByteAlign, bool BlackIs1, int32_t Columns,
                                                        int32_t Rows, int32_t bpc) {
  CCodec_FaxDecoder* decoder = new CCodec_FaxDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(src_buf, src_size, width, height, K, EndOfLine, EncodedByteAlign, BlackIs1, Columns, Rows,
                       bpc)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

CCodec_FaxDecoder::CCodec_FaxDecoder()
    : m_Encoding(0),
      m_bEndOfLine(0),
      m_bByteAlign(0),
      m_bBlack(0),
      m_bitpos(0),
      m_pSrcBuf(nullptr),
      m_SrcSize(0),
      m_pScanlineBuf(nullptr),
      m_pRefChanges(nullptr),
      m_pRowChanges(nullptr) {}

CCodec_FaxDecoder::~CCodec_FaxDecoder() {
  if (m_pScanlineBuf) TV_Free(m_pScanlineBuf, 0);
  FreeChanges(m_pRefChanges);
  FreeChanges(m_pRowChanges);
}

bool CCodec_FaxDecoder::Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height,
                               int32_t K, bool EndOfLine, bool EncodedByteAlign, bool BlackIs1, int32_t Columns,
                               int32_t Rows, int32_t bpc) {
  if (!src_buf && src_size) return false;
  m_Encoding = K;
  m_bEndOfLine = EndOfLine;
  m_bByteAlign = EncodedByteAlign;
  m_bBlack = BlackIs1;
  m_pSrcBuf = src_buf;
  m_SrcSize = src_size;
  m_OrigWidth = Columns ? Columns : width;
  m_OrigHeight = Rows ? Rows : height;
  if (m_OrigWidth <= 0 || bpc <= 0) return false;
  const uint64_t line_bits = static_cast<uint64_t>(m_OrigWidth) * static_cast<uint64_t>(bpc);
  if (line_bits > 0x7FFFFFFFu - 31) return false;
  m_OutputWidth = m_OrigWidth;
  m_OutputHeight = m_OrigHeight;
  m_nComps = 1;
  m_bpc = bpc;
  m_bColorTransformed = 0;
  m_Pitch = static_cast<int32_t>((line_bits + 31) / 32 * 4);
  m_pScanlineBuf = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_Pitch), 1, 0));
  m_pRefChanges = AllocChanges(m_OrigWidth);
  m_pRowChanges = AllocChanges(m_OrigWidth);
  return m_pScanlineBuf && m_pRefChanges && m_pRowChanges;
}

int32_t CCodec_FaxDecoder::GetSrcOffset() {
  return static_cast<int32_t>(std::min<int64_t>(m_SrcSize, (m_bitpos + 7) / 8));
}

bool CCodec_FaxDecoder::RewindImpl() {
  ChangeList white = {m_pRefChanges, 0, -1, true, nullptr, 0};
  white.White(m_OrigWidth);
  m_bitpos = 0;
  return true;
}

// Zero fill bits up to the next byte boundary are skipped; a 1 among them shows that the data are not aligned
// after all, and alignment stays off from then on.
void CCodec_FaxDecoder::AlignToByte(int64_t& bitpos, int64_t bitsize) {
  if (!m_bByteAlign || bitpos >= bitsize || !(bitpos & 7)) return;
  const int64_t boundary = std::min((bitpos + 7) & ~int64_t{7}, bitsize);
  bool zeros = true;
  for (int64_t p = bitpos; p < boundary && zeros; ++p) zeros = !((m_pSrcBuf[p >> 3] >> (7 - (p & 7))) & 1);
  if (zeros)
    bitpos = boundary;
  else
    m_bByteAlign = 0;
}

const uint8_t* CCodec_FaxDecoder::DecodeNextLine() {
  BitReader in(m_pSrcBuf, static_cast<int64_t>(m_SrcSize) * 8, m_bitpos);
  const uint32_t pitch = static_cast<uint32_t>(m_Pitch);
  Codec_FaxSkipEOL(in);
  m_bitpos = in.pos;
  if (in.AtEnd()) return nullptr;
  // Aligned data start each row on a byte boundary, also after the end-of-line code that comes before it.
  AlignToByte(in.pos, in.bitsize);
  // The row's changing elements become the reference of the next row; they also write its pixels.
  ChangeList changes = {m_pRowChanges, 0, -1, true, nullptr, 0};
  changes.Start(m_pScanlineBuf, pitch);
  if (m_Encoding < 0 || (m_Encoding > 0 && !in.NextBit()))
    Codec_FaxG4GetRow(in, m_pRefChanges, &changes, m_OrigWidth);
  else
    Codec_FaxGet1DLine(in, &changes, m_OrigWidth);
  changes.Finish(m_OrigWidth);
  if (m_Encoding != 0) std::swap(m_pRefChanges, m_pRowChanges);
  if (m_bEndOfLine) Codec_FaxSkipEOL(in);
  AlignToByte(in.pos, in.bitsize);
  m_bitpos = in.pos;
  if (m_bBlack) {
    // Whole words where they fit, the rest byte by byte.
    uint8_t* row = m_pScanlineBuf;
    uint32_t i = 0;
    for (; i + 8 <= pitch; i += 8) {
      uint64_t word;
      std::memcpy(&word, row + i, 8);
      word = ~word;
      std::memcpy(row + i, &word, 8);
    }
    for (; i < pitch; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
  return m_pScanlineBuf;
}

namespace {

// Group 4 encoding of a whole image, row after row against the previous row.
class CCodec_FaxEncoder {
 public:
  CCodec_FaxEncoder(const uint8_t* src_buf, int32_t width, int32_t height, int32_t pitch)
      : m_pSrcBuf(src_buf), m_Cols(width), m_Rows(height), m_Pitch(pitch), m_pRefLine(nullptr),
        m_pLineBuf(nullptr), m_LineBufSize(0), m_Overflow(false) {}
  ~CCodec_FaxEncoder() {
    if (m_pRefLine) TV_Free(m_pRefLine, 0);
    if (m_pLineBuf) TV_Free(m_pLineBuf, 0);
  }
  CCodec_FaxEncoder(const CCodec_FaxEncoder&) = delete;
  CCodec_FaxEncoder& operator=(const CCodec_FaxEncoder&) = delete;

  bool Encode(uint8_t*& dest_buf, uint32_t& dest_size);

 private:
  void AddBits(uint32_t code, int length, int64_t& bitpos);
  void AddRun(int64_t run, int colour, int64_t& bitpos);
  void Encode2DLine(const uint8_t* src, int64_t& bitpos);

  const uint8_t* m_pSrcBuf;
  int32_t m_Cols;
  int32_t m_Rows;
  int32_t m_Pitch;
  CTV_BinaryBuf m_DestBuf;
  uint8_t* m_pRefLine;
  uint8_t* m_pLineBuf;
  uint32_t m_LineBufSize;
  bool m_Overflow;
};

void CCodec_FaxEncoder::AddBits(uint32_t code, int length, int64_t& bitpos) {
  if (bitpos + length > static_cast<int64_t>(m_LineBufSize) * 8) {
    m_Overflow = true;
    return;
  }
  for (int k = length - 1; k >= 0; --k, ++bitpos) {
    if ((code >> k) & 1) m_pLineBuf[bitpos >> 3] |= static_cast<uint8_t>(0x80u >> (bitpos & 7));
  }
}

void CCodec_FaxEncoder::AddRun(int64_t run, int colour, int64_t& bitpos) {
  const FaxTables& tables = Tables();
  const CodeEntry& longest = tables.makeup[colour][39];
  for (; run >= 2560; run -= 2560) AddBits(longest.code, longest.length, bitpos);
  if (run >= 64) {
    const CodeEntry& makeup = tables.makeup[colour][run / 64 - 1];
    AddBits(makeup.code, makeup.length, bitpos);
    run %= 64;
  }
  const CodeEntry& term = tables.terminating[colour][run];
  AddBits(term.code, term.length, bitpos);
}

void CCodec_FaxEncoder::Encode2DLine(const uint8_t* src, int64_t& bitpos) {
  static constexpr struct {
    uint8_t code;
    uint8_t length;
  } kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x01, 1}, {0x03, 3}, {0x03, 6}, {0x03, 7}};
  const int64_t columns = m_Cols;
  int64_t a0 = -1;
  int a0color = kWhite;
  while (a0 < columns && !m_Overflow) {
    const int64_t a1 = Codec_FaxFindBit(src, columns, a0 + 1, !a0color);
    int64_t b1, b2;
    Codec_FaxG4FindB1B2(m_pRefLine, columns, a0, a0color, &b1, &b2);
    if (b2 < a1) {
      AddBits(0x1, 4, bitpos);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      AddBits(kVertical[a1 - b1 + 3].code, kVertical[a1 - b1 + 3].length, bitpos);
      a0 = a1;
      a0color = !a0color;
    } else {
      const int64_t a2 = Codec_FaxFindBit(src, columns, a1 + 1, a0color);
      AddBits(0x1, 3, bitpos);
      AddRun(a1 - std::max<int64_t>(a0, 0), a0color, bitpos);
      AddRun(a2 - a1, !a0color, bitpos);
      a0 = a2;
    }
  }
}

bool CCodec_FaxEncoder::Encode(uint8_t*& dest_buf, uint32_t& dest_size) {
  const uint32_t pitch = static_cast<uint32_t>(m_Pitch);
  // A row codes in at most 8 bits a pixel and a few codes more; the code buffer holds that and the carried byte.
  const uint64_t line_buf_size = static_cast<uint64_t>(pitch) * 8 + 16;
  if (line_buf_size > 0x7FFFFFFFu) return false;
  m_LineBufSize = static_cast<uint32_t>(line_buf_size);
  m_pRefLine = static_cast<uint8_t*>(TV_Alloc(pitch, 1, 0));
  m_pLineBuf = static_cast<uint8_t*>(TV_Alloc(m_LineBufSize, 1, 0));
  if (!m_pRefLine || !m_pLineBuf) return false;
  std::memset(m_pRefLine, 0xFF, pitch);
  m_DestBuf.EstimateSize(0, 10240);
  const uint32_t row_bytes = static_cast<uint32_t>((static_cast<uint64_t>(m_Cols) + 7) / 8);
  int64_t bitpos = 0;
  uint8_t last_byte = 0;
  int64_t expected = 0;
  for (int32_t row = 0; row < m_Rows; ++row) {
    const uint8_t* src = m_pSrcBuf + static_cast<size_t>(row) * pitch;
    std::memset(m_pLineBuf, 0, m_LineBufSize);
    m_pLineBuf[0] = last_byte;
    Encode2DLine(src, bitpos);
    if (m_Overflow) return false;
    const int32_t whole = static_cast<int32_t>(bitpos / 8);
    m_DestBuf.AppendBlock(m_pLineBuf, whole);
    expected += whole;
    last_byte = m_pLineBuf[whole];
    bitpos %= 8;
    std::memcpy(m_pRefLine, src, row_bytes);
  }
  if (bitpos) {
    m_DestBuf.AppendByte(last_byte);
    ++expected;
  }
  // A growth of the output that failed would leave codes out.
  if (m_DestBuf.GetSize() != expected || expected > 0x7FFFFFFF) return false;
  dest_buf = m_DestBuf.GetBuffer();
  dest_size = static_cast<uint32_t>(m_DestBuf.GetSize());
  m_DestBuf.DetachBuffer();
  return true;
}

}  // namespace

bool CCodec_FaxModule::Encode(const uint8_t* src_buf, int32_t width, int32_t height, int32_t pitch,
                              uint8_t*& dest_buf, uint32_t& dest_size) {
  dest_buf = nullptr;
  dest_size = 0;
  if (!src_buf || width <= 0 || height <= 0 || pitch < (static_cast<int64_t>(width) + 7) / 8) return false;
  CCodec_FaxEncoder encoder(src_buf, width, height, pitch);
  return encoder.Encode(dest_buf, dest_size);
}
