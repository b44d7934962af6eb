/*
 * A reference CCITT fax decoder for tests, covering two-dimensional (Group 4) rows,
 * one-dimensional rows, and the mixed form where a tag bit picks the kind for each row. Code
 * tables built once from bit strings give a 13-bit lookup for decoding. A BitReader walks the
 * source, Codec_FaxGetRun reads runs, and Codec_FaxG4GetRow finds b1 and b2 on the reference row
 * to place each change. Rows start white (all 1 bits), and black runs clear bits.
 * ReferenceFaxG4Decode decodes a whole image in one call, while ReferenceFaxDecoder keeps the bit
 * position and reference row between DecodeNextLine calls until Rewind resets them.
 */
#include "fax_reference.h"

#include <algorithm>
#include <cstring>

namespace faxtest {

namespace {


// The colours are the pixel bit values, so a set bit is white. They also index the per-colour
// tables.
constexpr int kWhite = 1;
constexpr int kBlack = 0;

// The run-length codes: terminating codes for 0 to 63 in order, then the make-up codes for 64 to 1728.
struct FaxCode {
  const char* bits;
};

// Index i below 64 holds the terminating code of run i. Indexes 64 to 90 hold the make-up code of
// run (i - 63) * 64, covering 64 to 1728.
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

// Thirteen bits cover the longest code of either colour, so one lookup decides each code.
constexpr int kLookupBits = 13;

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

  FaxTables() : decode(), terminating(), makeup() {
    for (int colour = 0; colour < 2; ++colour) {
      const FaxCode* codes = colour == kWhite ? kWhiteCodes : kBlackCodes;
      // The make-up index i maps to run (i - 63) * 64: index 64 gives 64 and index 90 gives 1728.
      // The extended codes then continue from 1792 in steps of 64, up to 2560.
      for (int i = 0; i < 91; ++i) Add(colour, codes[i].bits, i < 64 ? i : (i - 63) * 64);
      for (int i = 0; i < 13; ++i) Add(colour, kExtendedCodes[i].bits, 1792 + i * 64);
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
    // The code fills every lookup slot that begins with it. White "0111", run 2 with length 4,
    // fills slots 7 << 9 = 3584 to 4095 with 4 << 16 | 2. Every entry has a nonzero length, even
    // for run 0, so 0 means no code.
    const uint32_t first = static_cast<uint32_t>(code) << (kLookupBits - length);
    const uint32_t count = 1u << (kLookupBits - length);
    for (uint32_t k = 0; k < count; ++k)
      decode[colour][first + k] = static_cast<uint32_t>(length) << 16 | static_cast<uint32_t>(run);
  }
};

// Built on first use, in static storage.
const FaxTables& Tables() {
  // A function-local static is initialised only once, even when several threads call this.
  static const FaxTables tables;
  return tables;
}

// The source bits, read most significant first; reads past the end give 0 and do not move.
struct BitReader {
  const uint8_t* src;
  int64_t bitsize;
  int64_t pos;

  bool AtEnd() const { return pos >= bitsize; }
  int NextBit() {
    if (pos >= bitsize) return 0;
    // Bit 0 of each byte is its most significant bit.
    const int bit = (src[pos >> 3] >> (7 - (pos & 7))) & 1;
    ++pos;
    return bit;
  }
  // The next kLookupBits bits, zeros past the end.
  uint32_t Peek() const {
    uint32_t value = 0;
    int64_t byte = pos >> 3;
    const int64_t last = (bitsize + 7) >> 3;
    for (int k = 0; k < 3; ++k, ++byte) value = value << 8 | (byte < last ? src[byte] : 0);
    // Three bytes starting at the byte that holds pos contain at least 13 bits from any bit
    // offset. The shift 11 - (pos & 7) drops the bits after the window, and the mask drops those
    // before it.
    return (value >> (24 - kLookupBits - (pos & 7))) & ((1u << kLookupBits) - 1);
  }
};

// Pixel scans over a row: the first position at or after start whose bit equals colour, or limit.
int64_t Codec_FaxFindBit(const uint8_t* row, int64_t limit, int64_t start, int colour) {
  if (start < 0) start = 0;
  if (start >= limit) return limit;
  int64_t byte = start >> 3;
  // XOR with flip turns the bits of the wanted colour into 1 bits.
  const uint8_t flip = colour ? 0x00 : 0xFF;
  // The mask clears the bits before start in its byte.
  uint32_t bits = static_cast<uint8_t>((row[byte] ^ flip) & (0xFFu >> (start & 7)));
  if (!bits) {
    const int64_t byte_limit = (limit + 7) >> 3;
    // Whole bytes without any bit of the colour are skipped.
    for (++byte; byte < byte_limit && row[byte] == flip; ++byte) {
    }
    if (byte >= byte_limit) return limit;
    bits = static_cast<uint8_t>(row[byte] ^ flip);
  }
  // __builtin_clz of the byte in 32 bits, minus 24, gives its first 1 bit. For example, start 3
  // looking for black in 0xF0: 0x0F & 0x1F = 0x0F, clz is 28, so this gives pixel 4.
  const int64_t found = byte * 8 + (__builtin_clz(bits) - 24);
  // The found bit can lie in the byte's padding past limit, so the result is clipped.
  return std::min(found, limit);
}

void Codec_FaxG4FindB1B2(const uint8_t* ref, int64_t columns, int64_t a0, int a0color, int64_t* b1,
                         int64_t* b2) {
  // b1 is the first change on the reference row after a0 whose colour is the opposite of a0color,
  // and b2 is the next change after b1. An a0 of -1 stands before the row and is taken as white.
  const int ref_colour = a0 < 0 ? kWhite : ((ref[a0 >> 3] >> (7 - (a0 & 7))) & 1);
  int64_t found = Codec_FaxFindBit(ref, columns, a0 + 1, !ref_colour);
  if (found >= columns) {
    *b1 = *b2 = columns;
    return;
  }
  int found_colour = !ref_colour;
  // A change to a0's own colour cannot be b1, so the search moves on to the following change.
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

// Makes the pixels start to end - 1 black, both clipped to the row.
void Codec_FaxFillBits(uint8_t* row, int64_t columns, int64_t start, int64_t end) {
  start = std::max<int64_t>(start, 0);
  end = std::min(end, columns);
  if (start >= end) return;
  const int64_t first_byte = start >> 3;
  const int64_t last_byte = (end - 1) >> 3;
  // Start 3 and end 13 give head 0x1F and tail 0xF8. These clear pixels 3 to 7 in byte 0 and
  // pixels 8 to 12 in byte 1.
  const uint8_t head = static_cast<uint8_t>(0xFFu >> (start & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - ((end - 1) & 7)));
  if (first_byte == last_byte) {
    row[first_byte] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  row[first_byte] &= static_cast<uint8_t>(~head);
  if (last_byte > first_byte + 1) std::memset(row + first_byte + 1, 0, static_cast<size_t>(last_byte - first_byte - 1));
  row[last_byte] &= static_cast<uint8_t>(~tail);
}

// Longest code of each colour: the reading of an undecodable code gives up after this many bits.
constexpr int kMaxCodeBits[2] = {13, 12};
// Runs are summed no further than this, far beyond any row, so that hostile make-up codes cannot overflow.
constexpr int64_t kRunCap = int64_t{1} << 40;

// One run: make-up codes while they come, then a terminating code; -1 is added for a code that cannot be read.
int64_t Codec_FaxGetRun(BitReader& in, int colour) {
  const uint32_t* table = Tables().decode[colour];
  int64_t total = 0;
  while (true) {
    // A run cut off by the end of the source comes back as its partial total minus 1.
    if (in.AtEnd()) return total - 1;
    const uint32_t entry = table[in.Peek()];
    const int64_t length = entry >> 16;
    if (!entry) {
      // For an unknown code, the reader skips that colour's longest code length so that decoding
      // can move on.
      in.pos = std::min(in.pos + kMaxCodeBits[colour], in.bitsize);
      return total - 1;
    }
    // A code that would run past the source end moves pos to the end.
    if (in.pos + length > in.bitsize) {
      in.pos = in.bitsize;
      return total - 1;
    }
    in.pos += length;
    const int64_t run = entry & 0xFFFF;
    total = std::min(total + run, kRunCap);
    // A terminating code (run below 64) ends the run. Make-up codes, extended ones included, add
    // to the total and reading continues.
    if (run < 64) return total;
  }
}

// A two-dimensional row against the reference row; false when the source ran out inside it.
bool Codec_FaxG4GetRow(BitReader& in, uint8_t* dest, const uint8_t* ref, int64_t columns) {
  int64_t a0 = -1;
  int a0color = kWhite;
  while (true) {
    if (in.AtEnd()) return false;
    int64_t b1, b2;
    Codec_FaxG4FindB1B2(ref, columns, a0, a0color, &b1, &b2);
    int delta = 0;
    enum { kVertical, kPass, kHorizontal, kExtension, kEndOfLine } mode = kVertical;
    // Mode prefixes: 1 is V0; 01x is VR1 or VL1; 001 is horizontal; 0001 is pass; 00001x is VR2 or
    // VL2; 000001x is VR3 or VL3.
    if (in.NextBit()) {
      delta = 0;
    } else if (in.NextBit()) {
      delta = in.NextBit() ? 1 : -1;
    } else if (in.NextBit()) {
      mode = kHorizontal;
    } else if (in.NextBit()) {
      mode = kPass;
    } else if (in.NextBit()) {
      delta = in.NextBit() ? 2 : -2;
    } else if (in.NextBit()) {
      delta = in.NextBit() ? 3 : -3;
    } else {
      // After six zeros, a 1 starts an extension code with three more bits to skip. A 0 starts an
      // end-of-line code, whose remaining five bits are skipped.
      mode = in.NextBit() ? kExtension : kEndOfLine;
    }
    switch (mode) {
      case kExtension:
        in.pos = std::min(in.pos + 3, in.bitsize);
        continue;
      case kEndOfLine:
        in.pos = std::min(in.pos + 5, in.bitsize);
        return true;
      case kPass:
        // Pass mode moves a0 to b2 without changing colour, so a black a0 paints through to b2.
        if (a0color == kBlack) Codec_FaxFillBits(dest, columns, a0, b2);
        if (b2 >= columns) return true;
        a0 = b2;
        continue;
      case kHorizontal: {
        const int64_t run1 = Codec_FaxGetRun(in, a0color);
        const int64_t run2 = Codec_FaxGetRun(in, !a0color);
        // An a0 of -1 stands for the row start, so the first run counts from pixel 0.
        const int64_t start = std::max<int64_t>(a0, 0);
        const int64_t a1 = start + run1;
        const int64_t a2 = a1 + run2;
        // Of the two runs, only the black one is painted, because the row is already white.
        if (a0color == kBlack)
          Codec_FaxFillBits(dest, columns, start, a1);
        else
          Codec_FaxFillBits(dest, columns, a1, a2);
        if (a2 >= columns) return true;
        a0 = a2;
        continue;
      }
      case kVertical: {
        // a1 lies delta pixels from b1. After painting, a0 moves to a1 and the colour flips.
        const int64_t a1 = b1 + delta;
        if (a0color == kBlack) Codec_FaxFillBits(dest, columns, a0, a1);
        if (a1 >= columns) return true;
        a0 = a1;
        a0color = !a0color;
        continue;
      }
    }
  }
}

// A one-dimensional row; an undecodable code skips to just after the next 1 bit and ends the row.
void Codec_FaxGet1DLine(BitReader& in, uint8_t* dest, int64_t columns) {
  int64_t pos = 0;
  int colour = kWhite;
  while (pos < columns) {
    const int64_t run = Codec_FaxGetRun(in, colour);
    if (run < 0) {
      // After a failed run, the reader discards bits up to and including the next 1. Pixels not
      // yet decoded stay white.
      while (!in.AtEnd() && !in.NextBit()) {
      }
      return;
    }
    if (colour == kBlack) Codec_FaxFillBits(dest, columns, pos, pos + run);
    pos += run;
    colour = !colour;
  }
}

// Consumes an end-of-line code (at least 11 zero bits and a 1); anything else is left in place.
void Codec_FaxSkipEOL(BitReader& in) {
  const int64_t start = in.pos;
  int64_t zeros = 0;
  while (!in.AtEnd()) {
    if (in.NextBit()) {
      // Fewer than 11 zeros before the 1 is not an end-of-line, so pos goes back to where it
      // began. Zeros running to the end of the source are consumed.
      if (zeros < 11) in.pos = start;
      return;
    }
    ++zeros;
  }
}

}  // namespace

void ReferenceFaxG4Decode(const uint8_t* src_buf, uint32_t src_size, int32_t* pbitpos, uint8_t* dest_buf,
                          int32_t width, int32_t height, int32_t pitch) {
  // Bad arguments return without touching pbitpos or the output.
  if (!pbitpos || !dest_buf || (!src_buf && src_size) || width <= 0 || height <= 0) return;
  const int32_t row_bytes = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  if (pitch == 0) pitch = row_bytes;
  if (pitch < row_bytes) return;
  // The first row is decoded against an all-white reference row.
  std::vector<uint8_t> ref(static_cast<uint32_t>(pitch), 0xFF);
  // pbitpos is both where decoding starts (negative counts as 0) and where the end position is
  // written back. The bit count is capped at INT32_MAX so that the result fits.
  BitReader in = {src_buf, std::min<int64_t>(static_cast<int64_t>(src_size) * 8, INT32_MAX),
                  std::max<int32_t>(*pbitpos, 0)};
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* line = dest_buf + static_cast<size_t>(row) * static_cast<uint32_t>(pitch);
    std::memset(line, 0xFF, static_cast<uint32_t>(pitch));
    // Each row starts all white and becomes the reference for the next one, whether or not its
    // decoding ran out of source.
    Codec_FaxG4GetRow(in, line, ref.data(), width);
    std::memcpy(ref.data(), line, static_cast<uint32_t>(pitch));
  }
  *pbitpos = static_cast<int32_t>(std::min<int64_t>(in.pos, INT32_MAX));
}

bool ReferenceFaxDecoder::Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height,
                                 int32_t K, bool EndOfLine, bool EncodedByteAlign, bool BlackIs1, int32_t Columns,
                                 int32_t Rows, int32_t bpc) {
  m_Encoding = K;
  m_bEndOfLine = EndOfLine;
  m_bByteAlign = EncodedByteAlign;
  m_bBlack = BlackIs1;
  m_pSrcBuf = src_buf;
  m_SrcSize = src_size;
  // Nonzero Columns and Rows override width and height.
  m_Width = Columns ? Columns : width;
  m_Height = Rows ? Rows : height;
  if (m_Width <= 0 || bpc <= 0) return false;
  // Rows are padded to 32-bit words: 10 columns at 1 bit per component give (10 + 31) / 32 * 4 = 4
  // bytes.
  m_Pitch = static_cast<int32_t>((static_cast<uint64_t>(m_Width) * static_cast<uint64_t>(bpc) + 31) / 32 * 4);
  m_Scanline.assign(static_cast<size_t>(m_Pitch), 0);
  // The reference row starts white, as the row before the first one.
  m_Ref.assign(static_cast<size_t>(m_Pitch), 0xFF);
  return true;
}

void ReferenceFaxDecoder::Rewind() {
  std::fill(m_Ref.begin(), m_Ref.end(), 0xFF);
  m_bitpos = 0;
}

int32_t ReferenceFaxDecoder::SrcOffset() const {
  // Rounds the bits read up to bytes, capped at the source size. A bit position of 9 gives 2.
  return static_cast<int32_t>(std::min<int64_t>(m_SrcSize, (m_bitpos + 7) / 8));
}

void ReferenceFaxDecoder::AlignToByte(int64_t& bitpos, int64_t bitsize) {
  // Aligning is skipped when it is off, at the source end, or already on a byte boundary.
  if (!m_bByteAlign || bitpos >= bitsize || !(bitpos & 7)) return;
  const int64_t boundary = std::min((bitpos + 7) & ~int64_t{7}, bitsize);
  bool zeros = true;
  for (int64_t p = bitpos; p < boundary && zeros; ++p) zeros = !((m_pSrcBuf[p >> 3] >> (7 - (p & 7))) & 1);
  // Only zero fill bits are skipped to the boundary. Anything else turns byte alignment off for
  // every later line.
  if (zeros)
    bitpos = boundary;
  else
    m_bByteAlign = 0;
}

const uint8_t* ReferenceFaxDecoder::DecodeNextLine() {
  BitReader in = {m_pSrcBuf, static_cast<int64_t>(m_SrcSize) * 8, m_bitpos};
  const uint32_t pitch = static_cast<uint32_t>(m_Pitch);
  // A leading end-of-line is consumed first. A source that is exhausted here gives no line.
  Codec_FaxSkipEOL(in);
  m_bitpos = in.pos;
  if (in.AtEnd()) return nullptr;
  AlignToByte(in.pos, in.bitsize);
  std::fill(m_Scanline.begin(), m_Scanline.end(), 0xFF);
  // A negative K means every row is two-dimensional and 0 means every row is one-dimensional. A
  // positive K reads a tag bit before each row: 1 selects one-dimensional and 0 two-dimensional.
  if (m_Encoding < 0) {
    Codec_FaxG4GetRow(in, m_Scanline.data(), m_Ref.data(), m_Width);
    m_Ref = m_Scanline;
  } else if (m_Encoding == 0) {
    Codec_FaxGet1DLine(in, m_Scanline.data(), m_Width);
  } else {
    if (in.NextBit())
      Codec_FaxGet1DLine(in, m_Scanline.data(), m_Width);
    else
      Codec_FaxG4GetRow(in, m_Scanline.data(), m_Ref.data(), m_Width);
    // Every row of the G4 and mixed forms becomes the reference for the next row.
    m_Ref = m_Scanline;
  }
  if (m_bEndOfLine) Codec_FaxSkipEOL(in);
  AlignToByte(in.pos, in.bitsize);
  m_bitpos = in.pos;
  // With BlackIs1, all pitch bytes are inverted, padding included. The returned buffer is reused
  // by the next call.
  if (m_bBlack) {
    for (uint32_t i = 0; i < pitch; ++i) m_Scanline[i] = static_cast<uint8_t>(~m_Scanline[i]);
  }
  return m_Scanline.data();
}

}  // namespace faxtest
