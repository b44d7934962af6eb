// Huffman tables of JBIG2, standard (the fifteen of T.88 Annex B) or read from a tables segment, and the value
// decoder over a bit stream. Codes are the canonical prefix codes of T.88 Annex B.3.
#ifndef TVCODEC_JBIG2_JBIG2_HUFFMAN_H
#define TVCODEC_JBIG2_JBIG2_HUFFMAN_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;

// One line of a standard table.
struct JBig2TableLine {
  int32_t PREFLEN;
  int32_t RANGELEN;
  int32_t RANGELOW;
};

// The standard tables B.1 to B.15: their lines in the order ordinary lines, lower range, upper range, and (when
// HTOOB is 1) out-of-band.
struct JBig2StandardTable {
  const JBig2TableLine* lines;
  uint32_t count;
  bool HTOOB;
};
// Index 1 to 15; index 0 is unused.
extern const JBig2StandardTable kJBig2StandardTables[16];

// Assigns the canonical codes of T.88 B.3 to count entries of the given prefix lengths (a length of 0 receives
// no code); codes are computed in 32 bits as the procedure writes them. False when a length is negative or
// above 255 (none can be read).
bool JBig2_AssignCodes(const int32_t* lengths, uint32_t* codes, uint32_t count);

// The canonical codes of T.88 B.3 arranged for decoding: the codes of one prefix length are consecutive from that
// length's first code, in item order, so a code read with that many bits names its item by its distance from the
// first code. Lengths of 0 receive no code.
class JBig2CanonicalCode {
 public:
  // False when memory is refused or a length lies outside 0 to 255.
  bool Build(CJBig2_Module* pModule, const int32_t* lengths, uint32_t count);
  void Release(CJBig2_Module* pModule);
  int32_t MaxLen() const { return m_nMaxLen; }
  // The item whose code of length len (1 to MaxLen) is code, or -1.
  int64_t Find(int32_t len, uint32_t code) const {
    const uint32_t index = code - m_pFirstCode[len];
    return index < m_pStart[len + 1] - m_pStart[len] ? static_cast<int64_t>(m_pItems[m_pStart[len] + index]) : -1;
  }
  // The item of the next code of the stream, which moves past it; -1 when the stream ends before a code is
  // complete (the stream then moves to its end) or none of MaxLen bits is one (it moves past them).
  int64_t Read(CJBig2_BitStream* pStream) const;
  uint64_t Footprint() const {
    return static_cast<uint64_t>(m_nMaxLen + 2) * 8 + static_cast<uint64_t>(m_nCount) * 4 +
           (m_pLookup ? uint64_t{4} << m_nLookupBits : 0);
  }

  // The most bits the lookup of a code's first bits takes.
  static constexpr int32_t kLookupBits = 10;

 private:
  // Fills the lookup from the codes of up to m_nLookupBits bits.
  void BuildLookup();

  int32_t m_nMaxLen = 0;
  uint32_t m_nCount = 0;
  uint32_t* m_pFirstCode = nullptr;  // MaxLen + 2 entries
  uint32_t* m_pStart = nullptr;      // MaxLen + 2 entries
  uint32_t* m_pItems = nullptr;      // count entries
  // Indexed by the next m_nLookupBits bits: (item + 1) << 8 | length of the shortest code they begin with, 0 when
  // none of up to that many bits is one; null when the codes take more than 32 bits.
  int32_t m_nLookupBits = 0;
  uint32_t* m_pLookup = nullptr;
};

class CJBig2_HuffmanTable : public CJBig2_Object {
 public:
  // A standard table (1 to 15); always usable unless memory runs out.
  explicit CJBig2_HuffmanTable(uint32_t nStandard);
  // The table of a tables segment, read from the stream; unusable when the data are short or unsound.
  explicit CJBig2_HuffmanTable(CJBig2_BitStream* pStream);
  ~CJBig2_HuffmanTable();

  bool IsOK() const { return m_bOK; }
  bool HTOOB() const { return m_bHTOOB; }
  uint32_t Size() const { return m_nLines; }
  // Approximate bytes the table holds, for the decoder's memory accounting.
  uint64_t Footprint() const;

  // 0 with the value, 1 for out-of-band, -1 when no code can be completed from the stream or the value does not
  // fit 32 bits.
  int32_t Decode(CJBig2_BitStream* pStream, int32_t* nResult) const;

  // The largest number of lines a tables segment may describe.
  static constexpr uint32_t kMaxLines = 65536;

 private:
  struct Line {
    int32_t PREFLEN;
    int32_t RANGELEN;
    int64_t RANGELOW;
  };
  bool Finish();
  bool Grow(uint32_t capacity);

  bool m_bOK = false;
  bool m_bHTOOB = false;
  uint32_t m_nLines = 0;
  uint32_t m_nCapacity = 0;
  Line* m_pLines = nullptr;
  JBig2CanonicalCode m_Codes;
};

// Decodes values of any table from one bit stream.
class CJBig2_HuffmanDecoder : public CJBig2_Object {
 public:
  explicit CJBig2_HuffmanDecoder(CJBig2_BitStream* pStream) : m_pStream(pStream) {}
  // 0 with the value, 1 for out-of-band, -1 when the stream ran out (or the value is unusable).
  int32_t DecodeValue(const CJBig2_HuffmanTable* pTable, int32_t* nResult) { return pTable->Decode(m_pStream, nResult); }

 private:
  CJBig2_BitStream* m_pStream;
};

#endif  // TVCODEC_JBIG2_JBIG2_HUFFMAN_H
