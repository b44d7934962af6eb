/*
 * Builds JBIG2 Huffman tables and decodes values with them. A table is a list of lines in the
 * order ordinary lines, lower range, upper range and, with HTOOB, an out-of-band line. The lines
 * come from the standard arrays below or are read from a tables segment, and Finish passes their
 * prefix lengths to JBig2CanonicalCode. That object keeps the canonical codes as per-length first
 * codes, starts and items, plus a lookup of the first bits when codes fit 32 bits. Decode reads a
 * code to find a line, then reads the line's range bits and offsets its low value by them.
 */
#include "tvcodec/jbig2/jbig2_huffman.h"

#include <cstring>

#include "tvcodec/jbig2/jbig2_bitstream.h"

namespace {

// T.88 Annex B. Lines: ordinary, lower range, upper range, out-of-band.
constexpr JBig2TableLine kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}};
// Tables flagged HTOOB in kJBig2StandardTables end in their out-of-band line, with no range bits.
// A range line whose prefix length is 0, such as the lower lines of B.1, B.4 and B.11 to B.13 or
// both range lines of B.14, receives no code and is never decoded.
constexpr JBig2TableLine kB2[] = {{1, 0, 0}, {2, 0, 1},   {3, 0, 2},    {4, 3, 3},
                                  {5, 6, 11}, {0, 32, -1}, {6, 32, 75}, {6, 0, 0}};
constexpr JBig2TableLine kB3[] = {{8, 8, -256}, {1, 0, 0},  {2, 0, 1},      {3, 0, 2},   {4, 3, 3},
                                  {5, 6, 11},   {8, 32, -257}, {7, 32, 75}, {6, 0, 0}};
constexpr JBig2TableLine kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {0, 32, -1}, {5, 32, 76}};
constexpr JBig2TableLine kB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},     {3, 0, 3},
                                  {4, 3, 4},    {5, 6, 12}, {7, 32, -256}, {6, 32, 76}};
constexpr JBig2TableLine kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512},   {4, 7, -256}, {5, 6, -128},
                                  {5, 5, -64},    {4, 5, -32},   {2, 7, 0},      {3, 7, 128},  {3, 8, 256},
                                  {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}};
constexpr JBig2TableLine kB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256},  {5, 6, -128},   {5, 5, -64},
                                  {4, 5, -32},   {4, 5, 0},    {5, 5, 32},    {5, 6, 64},     {4, 7, 128},
                                  {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}};
constexpr JBig2TableLine kB8[] = {{8, 3, -15}, {9, 1, -7},   {8, 1, -5},   {9, 0, -3},   {7, 0, -2},  {4, 0, -1},
                                  {2, 1, 0},   {5, 0, 2},    {6, 0, 3},    {3, 4, 4},    {6, 1, 20},  {4, 4, 22},
                                  {4, 5, 38},  {5, 6, 70},   {5, 7, 134},  {6, 7, 262},  {7, 8, 390}, {6, 10, 646},
                                  {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}};
constexpr JBig2TableLine kB9[] = {{8, 4, -31},  {9, 2, -15},    {8, 2, -11},    {9, 1, -7},  {7, 1, -5},  {4, 1, -3},
                                  {3, 1, -1},   {3, 1, 1},      {5, 1, 3},      {6, 1, 5},   {3, 5, 7},   {6, 2, 39},
                                  {4, 5, 43},   {4, 6, 75},     {5, 7, 139},    {5, 8, 267}, {6, 8, 523}, {7, 9, 779},
                                  {6, 11, 1291}, {9, 32, -32}, {9, 32, 3339}, {2, 0, 0}};
constexpr JBig2TableLine kB10[] = {{7, 4, -21},    {8, 0, -5},   {7, 0, -4},   {5, 0, -3},   {2, 2, -2},
                                   {5, 0, 2},      {6, 0, 3},    {7, 0, 4},    {8, 0, 5},    {2, 6, 6},
                                   {5, 5, 70},     {6, 5, 102},  {6, 6, 134},  {6, 7, 198},  {6, 8, 326},
                                   {6, 9, 582},    {6, 10, 1094}, {7, 11, 2118}, {8, 32, -22}, {8, 32, 4166},
                                   {2, 0, 0}};
constexpr JBig2TableLine kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},  {6, 2, 13},
                                   {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}};
constexpr JBig2TableLine kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
                                   {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {0, 32, 0}, {8, 32, 73}};
constexpr JBig2TableLine kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},  {6, 1, 15},
                                   {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}};
constexpr JBig2TableLine kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}, {0, 32, -3}, {0, 32, 3}};
constexpr JBig2TableLine kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2},    {3, 0, -1},
                                   {1, 0, 0},   {3, 0, 1},  {4, 0, 2},  {5, 1, 3},     {6, 2, 5},
                                   {7, 4, 9},   {7, 32, -25}, {7, 32, 25}};

// A table entry: the array, its line count taken from the array's size, and the HTOOB flag.
#define JBIG2_TABLE(t, oob) {t, sizeof(t) / sizeof(t[0]), oob}

}  // namespace

// Indexed by table number, so entry 0 is an empty placeholder that the standard-table constructor
// never reaches.
const JBig2StandardTable kJBig2StandardTables[16] = {
    {nullptr, 0, false},      JBIG2_TABLE(kB1, false),  JBIG2_TABLE(kB2, true),   JBIG2_TABLE(kB3, true),
    JBIG2_TABLE(kB4, false),  JBIG2_TABLE(kB5, false),  JBIG2_TABLE(kB6, false),  JBIG2_TABLE(kB7, false),
    JBIG2_TABLE(kB8, true),   JBIG2_TABLE(kB9, true),   JBIG2_TABLE(kB10, true),  JBIG2_TABLE(kB11, false),
    JBIG2_TABLE(kB12, false), JBIG2_TABLE(kB13, false), JBIG2_TABLE(kB14, false), JBIG2_TABLE(kB15, false),
};

// Example: lengths {1, 2, 3, 3} give codes 0, 2 (10), 6 (110) and 7 (111).
bool JBig2_AssignCodes(const int32_t* lengths, uint32_t* codes, uint32_t count) {
  uint32_t lenCount[256] = {};
  int32_t lenMax = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The check comes before the count is indexed, so lenCount's 256 slots are never overrun.
    if (lengths[i] < 0 || lengths[i] > 255) return false;
    ++lenCount[lengths[i]];
    if (lengths[i] > lenMax) lenMax = lengths[i];
  }
  // Length-0 entries were counted above, but they must not move the first code of length 1.
  lenCount[0] = 0;
  uint32_t firstCode = 0;
  for (int32_t len = 1; len <= lenMax; ++len) {
    // Each length's first code follows the previous length's codes, doubled. In the example: len 2
    // gives (0 + 1) << 1 = 2, and len 3 gives (2 + 1) << 1 = 6.
    firstCode = (firstCode + lenCount[len - 1]) << 1;
    uint32_t code = firstCode;
    for (uint32_t i = 0; i < count; ++i) {
      if (lengths[i] == len) codes[i] = code++;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    // No pass above reaches length 0 (len starts at 1), so those entries are set to 0 here.
    if (lengths[i] == 0) codes[i] = 0;
  }
  return true;
}

CJBig2_HuffmanTable::CJBig2_HuffmanTable(uint32_t nStandard) {
  // Numbers outside 1 to 15 leave the table with no lines and m_bOK false.
  if (nStandard < 1 || nStandard > 15) return;
  const JBig2StandardTable& table = kJBig2StandardTables[nStandard];
  if (!Grow(table.count)) return;
  for (uint32_t i = 0; i < table.count; ++i) {
    m_pLines[i].PREFLEN = table.lines[i].PREFLEN;
    m_pLines[i].RANGELEN = table.lines[i].RANGELEN;
    m_pLines[i].RANGELOW = table.lines[i].RANGELOW;
  }
  m_nLines = table.count;
  m_bHTOOB = table.HTOOB;
  m_bOK = Finish();
}

CJBig2_HuffmanTable::CJBig2_HuffmanTable(CJBig2_BitStream* pStream) {
  uint8_t flags;
  uint32_t low, high;
  // HTLOW and HTHIGH are read as 32-bit words and taken as signed below. Any failed read leaves
  // m_bOK false.
  if (pStream->Read1Byte(&flags) != 0 || pStream->ReadInteger(&low) != 0 || pStream->ReadInteger(&high) != 0) return;
  m_bHTOOB = flags & 1;
  // Both sizes are a 3-bit field plus one, so each prefix length and each range length takes 1 to
  // 8 bits.
  const uint32_t HTPS = ((flags >> 1) & 7) + 1;
  const uint32_t HTRS = ((flags >> 4) & 7) + 1;
  const int64_t HTLOW = static_cast<int32_t>(low);
  const int64_t HTHIGH = static_cast<int32_t>(high);
  // Every line reads at least two bits and a read at the end of the data fails, so the loop ends with the data;
  // the line count is capped besides.
  int64_t CURRANGELOW = HTLOW;
  // One line is read even when HTLOW is not below HTHIGH. Example: HTLOW 0, HTHIGH 20, range
  // lengths 3 then 4 give lines from 0 and from 8, and the next low value, 24, ends the loop.
  do {
    // Room is kept for this line and the up to three lines after the loop, so those are written
    // without checking capacity.
    if (m_nLines + 4 > kMaxLines) return;
    // Growing by 16 whenever fewer than four slots are free keeps that room. The kMaxLines cap
    // keeps Grow's 32-bit byte count small.
    if (m_nLines + 4 > m_nCapacity && !Grow(m_nCapacity + 16)) return;
    uint32_t prefLen, rangeLen;
    if (pStream->ReadNBits(HTPS, &prefLen) != 0 || pStream->ReadNBits(HTRS, &rangeLen) != 0) return;
    Line& line = m_pLines[m_nLines++];
    line.PREFLEN = static_cast<int32_t>(prefLen);
    line.RANGELEN = static_cast<int32_t>(rangeLen);
    line.RANGELOW = CURRANGELOW;
    CURRANGELOW += static_cast<int64_t>(1) << (rangeLen & 31);
  } while (CURRANGELOW < HTHIGH);
  uint32_t lowPrefLen, highPrefLen;
  if (pStream->ReadNBits(HTPS, &lowPrefLen) != 0 || pStream->ReadNBits(HTPS, &highPrefLen) != 0) return;
  // The lower range line starts one below HTLOW. Decode subtracts its offset, so its values run
  // downward from HTLOW - 1.
  m_pLines[m_nLines++] = {static_cast<int32_t>(lowPrefLen), 32, HTLOW - 1};
  m_pLines[m_nLines++] = {static_cast<int32_t>(highPrefLen), 32, HTHIGH};
  if (m_bHTOOB) {
    uint32_t oobPrefLen;
    if (pStream->ReadNBits(HTPS, &oobPrefLen) != 0) return;
    m_pLines[m_nLines++] = {static_cast<int32_t>(oobPrefLen), 0, 0};
  }
  m_bOK = Finish();
}

CJBig2_HuffmanTable::~CJBig2_HuffmanTable() {
  // JBig2CanonicalCode has no destructor, so its blocks are freed here through the same module.
  GetModule()->Free(m_pLines);
  m_Codes.Release(GetModule());
}

uint64_t CJBig2_HuffmanTable::Footprint() const {
  // Counts the allocated capacity, not only the lines in use.
  return sizeof(*this) + static_cast<uint64_t>(m_nCapacity) * sizeof(Line) + m_Codes.Footprint();
}

bool CJBig2_HuffmanTable::Grow(uint32_t capacity) {
  // The members change only when the reallocation succeeds.
  Line* lines = static_cast<Line*>(GetModule()->Realloc(m_pLines, capacity * static_cast<uint32_t>(sizeof(Line))));
  if (!lines) return false;
  m_pLines = lines;
  m_nCapacity = capacity;
  return true;
}

bool CJBig2_HuffmanTable::Finish() {
  CJBig2_Module* module = GetModule();
  // At least one element is requested, so an empty table still gets a block to pass to Build.
  int32_t* lengths = static_cast<int32_t*>(module->Malloc2(sizeof(int32_t), m_nLines ? m_nLines : 1));
  if (!lengths) return false;
  for (uint32_t i = 0; i < m_nLines; ++i) lengths[i] = m_pLines[i].PREFLEN;
  const bool ok = m_Codes.Build(module, lengths, m_nLines);
  module->Free(lengths);
  return ok;
}

int32_t CJBig2_HuffmanTable::Decode(CJBig2_BitStream* pStream, int32_t* nResult) const {
  const int64_t found = m_Codes.Read(pStream);
  if (found < 0) return -1;
  const uint32_t lineIndex = static_cast<uint32_t>(found);
  // With HTOOB the last line is out-of-band: it yields 1 and reads no range bits.
  if (m_bHTOOB && lineIndex == m_nLines - 1) return 1;
  const Line& line = m_pLines[lineIndex];
  uint32_t offset;
  if (pStream->ReadNBits(static_cast<uint32_t>(line.RANGELEN), &offset) != 0) return -1;
  // The lower range line is second from the end, or third with an out-of-band line after the upper
  // one.
  const uint32_t lowLine = m_bHTOOB ? m_nLines - 3 : m_nLines - 2;
  // Example: a lower line from -1 with offset 5 gives -6; an ordinary line from 8 with offset 5
  // gives 13.
  const int64_t value = lineIndex == lowLine ? line.RANGELOW - offset : line.RANGELOW + offset;
  // RANGELOW plus a 32-bit offset is formed in 64 bits and can pass the int32 range. Such values
  // fail.
  if (value < INT32_MIN || value > INT32_MAX) return -1;
  *nResult = static_cast<int32_t>(value);
  return 0;
}

int64_t JBig2CanonicalCode::Read(CJBig2_BitStream* pStream) const {
  const uint64_t left = pStream->GetBitsLeft();
  if (m_pLookup) {
    // Codes of up to 32 bits: the first bits looked up, the longer lengths tried in turn on the bits looked at.
    const uint64_t bits = pStream->PeekBits();
    // The next bits sit at the top of the peeked word, so the shift keeps the first m_nLookupBits
    // of them as the index.
    const uint32_t entry = m_pLookup[bits >> (64 - m_nLookupBits)];
    if (entry) {
      const uint32_t len = entry & 0xFF;
      // A code longer than the bits left cannot be complete, so the stream moves to its end and
      // reading fails.
      if (len > left) {
        pStream->SkipBits(static_cast<uint32_t>(left));
        return -1;
      }
      pStream->SkipBits(len);
      return static_cast<int64_t>(entry >> 8) - 1;
    }
    // Lengths within the lookup have already failed, so only longer ones are tried. The lookup
    // exists only when MaxLen is at most 32, so each prefix fits Find's 32-bit code.
    for (int32_t len = m_nLookupBits + 1; len <= m_nMaxLen; ++len) {
      if (static_cast<uint64_t>(len) > left) {
        pStream->SkipBits(static_cast<uint32_t>(left));
        return -1;
      }
      const int64_t found = Find(len, static_cast<uint32_t>(bits >> (64 - len)));
      if (found >= 0) {
        pStream->SkipBits(static_cast<uint32_t>(len));
        return found;
      }
    }
    // No code: the bits looked at, or as many as are left.
    const uint64_t skip = left < static_cast<uint64_t>(m_nMaxLen) ? left : static_cast<uint64_t>(m_nMaxLen);
    pStream->SkipBits(static_cast<uint32_t>(skip));
    return -1;
  }
  // Longer codes a bit at a time, the code kept in 32 bits as the codes were assigned.
  uint32_t code = 0;
  // Used when MaxLen is above 32 or there are too many items for the lookup. With MaxLen 0 no bit
  // is read and -1 is returned.
  for (int32_t len = 1; len <= m_nMaxLen; ++len) {
    uint32_t bit;
    if (pStream->Read1Bit(&bit) != 0) return -1;
    code = (code << 1) | bit;
    const int64_t found = Find(len, code);
    if (found >= 0) return found;
  }
  return -1;
}

bool JBig2CanonicalCode::Build(CJBig2_Module* pModule, const int32_t* lengths, uint32_t count) {
  m_nMaxLen = 0;
  m_nCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    // The lengths are checked before any block is taken.
    if (lengths[i] < 0 || lengths[i] > 255) return false;
    if (lengths[i] > m_nMaxLen) m_nMaxLen = lengths[i];
  }
  const uint32_t slots = static_cast<uint32_t>(m_nMaxLen) + 2;
  m_pFirstCode = static_cast<uint32_t*>(pModule->Malloc2(sizeof(uint32_t), slots));
  m_pStart = static_cast<uint32_t*>(pModule->Malloc2(sizeof(uint32_t), slots));
  m_pItems = static_cast<uint32_t*>(pModule->Malloc2(sizeof(uint32_t), count ? count : 1));
  uint32_t* fill = static_cast<uint32_t*>(pModule->Malloc2(sizeof(uint32_t), slots));
  // Blocks already taken stay in the members, to be freed by Release.
  if (!m_pFirstCode || !m_pStart || !m_pItems || !fill) {
    pModule->Free(fill);
    return false;
  }
  // Counts per length (m_pStart[len + 1] counts length len), then the first codes, then the starts.
  memset(m_pStart, 0, slots * sizeof(uint32_t));
  // Slot len + 1 counts length len. Its index is at most MaxLen + 1, so it stays within the slots.
  for (uint32_t i = 0; i < count; ++i) ++m_pStart[lengths[i] + 1];
  uint32_t firstCode = 0;
  m_pFirstCode[0] = 0;
  for (int32_t len = 1; len <= m_nMaxLen; ++len) {
    // m_pStart[len] holds the count of length len - 1. For length 1 those are the length-0
    // entries, which take no code, so 0 is used, as in JBig2_AssignCodes.
    const uint32_t previousCount = len == 1 ? 0 : m_pStart[len];
    firstCode = (firstCode + previousCount) << 1;
    m_pFirstCode[len] = firstCode;
  }
  m_pFirstCode[slots - 1] = 0;
  uint32_t start = 0;
  // Counts become starts in place: each slot's count is read before it is overwritten. For lengths
  // {1, 2, 3, 3}, counts [0, 0, 1, 1, 2] become starts [0, 0, 1, 2, 4].
  for (uint32_t len = 0; len < slots; ++len) {
    const uint32_t n = len + 1 < slots ? m_pStart[len + 1] : 0;
    m_pStart[len] = start;
    start += n;
  }
  memcpy(fill, m_pStart, slots * sizeof(uint32_t));
  // Items of each length are laid out in index order, matching their consecutive codes. Length-0
  // items fill the front, where Find never looks.
  for (uint32_t i = 0; i < count; ++i) m_pItems[fill[lengths[i]]++] = i;
  pModule->Free(fill);
  // A lookup entry keeps item + 1 above an 8-bit length in 32 bits, which needs fewer than 2^24
  // items.
  if (m_nMaxLen >= 1 && m_nMaxLen <= 32 && count < 0xFFFFFF) {
    m_nLookupBits = m_nMaxLen < kLookupBits ? m_nMaxLen : kLookupBits;
    m_pLookup = static_cast<uint32_t*>(pModule->Malloc2(sizeof(uint32_t), 1u << m_nLookupBits));
    if (!m_pLookup) return false;
    BuildLookup();
  }
  return true;
}

void JBig2CanonicalCode::BuildLookup() {
  const uint32_t size = 1u << m_nLookupBits;
  memset(m_pLookup, 0, size * sizeof(uint32_t));
  // Shorter codes first: where codes of several lengths begin alike (more codes than the lengths allow), reading
  // finds the shortest.
  for (int32_t len = 1; len <= m_nLookupBits; ++len) {
    const uint32_t n = m_pStart[len + 1] - m_pStart[len];
    // A code of len bits fills every index that begins with it: span entries starting at code *
    // span. Example: with 3 lookup bits, code 10 of length 2 fills indices 4 and 5.
    const uint32_t span = 1u << (m_nLookupBits - len);
    for (uint32_t i = 0; i < n; ++i) {
      // The code as Find matches it: in 32 bits, wrapping; one of more than len bits is never read.
      const uint32_t code = m_pFirstCode[len] + i;
      if (code >> len) continue;
      const uint32_t entry = (m_pItems[m_pStart[len] + i] + 1) << 8 | static_cast<uint32_t>(len);
      for (uint32_t k = code * span; k < (code + 1) * span; ++k)
        if (!m_pLookup[k]) m_pLookup[k] = entry;
    }
  }
}

void JBig2CanonicalCode::Release(CJBig2_Module* pModule) {
  pModule->Free(m_pFirstCode);
  pModule->Free(m_pStart);
  pModule->Free(m_pItems);
  pModule->Free(m_pLookup);
  // The pointers are cleared and the lengths zeroed, so a later Read finds no lookup and no
  // lengths and returns -1.
  m_pFirstCode = m_pStart = m_pItems = m_pLookup = nullptr;
  m_nMaxLen = 0;
  m_nLookupBits = 0;
}
