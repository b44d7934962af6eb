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
  // Decoding aids: per prefix length, the first code and the lines of that length in line order.
  int32_t m_nMaxLen = 0;
  uint32_t* m_pFirstCode = nullptr;   // m_nMaxLen + 1 entries
  uint32_t* m_pLenStart = nullptr;    // m_nMaxLen + 2 entries
  uint32_t* m_pLinesByLen = nullptr;  // m_nLines entries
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
