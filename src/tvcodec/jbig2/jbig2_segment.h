// The segment layer's records: a segment (header and result), the growable pointer list the context keeps them
// in, the page information record and the region segment information field.
#ifndef TVCODEC_JBIG2_JBIG2_SEGMENT_H
#define TVCODEC_JBIG2_JBIG2_SEGMENT_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_Image;
class CJBig2_SymbolDict;
class CJBig2_PatternDict;
class CJBig2_HuffmanTable;

enum JBig2ResultType : uint32_t {
  JBIG2_VOID_POINTER = 0,
  JBIG2_IMAGE_POINTER = 1,
  JBIG2_SYMBOL_DICT_POINTER = 2,
  JBIG2_PATTERN_DICT_POINTER = 3,
  JBIG2_HUFFMAN_TABLE_POINTER = 4,
};

class CJBig2_Segment : public CJBig2_Object {
 public:
  CJBig2_Segment() = default;
  CJBig2_Segment(const CJBig2_Segment&) = delete;
  CJBig2_Segment& operator=(const CJBig2_Segment&) = delete;
  // Frees the referred-to numbers and the result by its type.
  ~CJBig2_Segment();

  uint32_t Type() const { return m_cFlags & 63; }
  // Drops the result (destroying it) and leaves the segment without one.
  void ClearResult();

  uint32_t m_dwNumber = 0;
  uint8_t m_cFlags = 0;
  int32_t m_nReferred_to_segment_count = 0;
  uint32_t* m_pReferred_to_segment_numbers = nullptr;
  uint32_t m_dwPage_association = 0;
  uint32_t m_dwData_length = 0;
  uint32_t m_nResultType = JBIG2_VOID_POINTER;
  // Set once the segment's data were decoded successfully; only such segments can be referred to.
  bool m_bDataParsed = false;
  // Set when the last segment to refer to this one marked it as no longer needed: its result is kept, and counted
  // against the decode's memory, until that memory is wanted; a later segment may still refer to it.
  bool m_bRetired = false;
  // Set when its result was given up because the decode's memory ran short: it can no longer be referred to, and
  // a segment that still refers to it is told so.
  bool m_bReleased = false;
  // The retention flags: bit 0 this segment's, bit i + 1 that of its i-th referred-to segment (0: no later
  // segment needs that one any more).
  uint8_t m_RetainBits[9] = {};
  bool Retains(int32_t nReferred) const {
    const int32_t bit = nReferred + 1;
    return (m_RetainBits[bit >> 3] >> (bit & 7)) & 1;
  }
  union {
    void* vd;
    CJBig2_Image* im;
    CJBig2_SymbolDict* sd;
    CJBig2_PatternDict* pd;
    CJBig2_HuffmanTable* ht;
  } m_Result = {nullptr};
};

// A growable array of owned object pointers, grown through the module by half its size (at least 8 entries), so
// that a long list costs linear time.
template <class T>
class CJBig2_List : public CJBig2_Object {
 public:
  explicit CJBig2_List(int32_t nCapacity) : m_nCapacity(0), m_pArray(nullptr), m_nSize(0) { Reserve(nCapacity); }
  CJBig2_List(const CJBig2_List&) = delete;
  CJBig2_List& operator=(const CJBig2_List&) = delete;
  ~CJBig2_List() {
    Clear();
    GetModule()->Free(m_pArray);
  }

  // False, with the list unchanged, when it cannot grow; the caller still owns the object then.
  bool Append(T* pItem) {
    if (m_nSize >= m_nCapacity && !Reserve(m_nCapacity + (m_nCapacity / 2 > 8 ? m_nCapacity / 2 : 8))) return false;
    m_pArray[m_nSize++] = pItem;
    return true;
  }
  // Destroys every object and empties the list.
  void Clear() {
    for (int32_t i = 0; i < m_nSize; ++i) delete m_pArray[i];
    m_nSize = 0;
  }
  T* GetAt(int32_t i) const { return i >= 0 && i < m_nSize ? m_pArray[i] : nullptr; }
  T* GetLast() const { return m_nSize > 0 ? m_pArray[m_nSize - 1] : nullptr; }
  int32_t GetLength() const { return m_nSize; }

 private:
  bool Reserve(int32_t nCapacity) {
    if (nCapacity <= m_nCapacity) return true;
    if (nCapacity > 0x10000000) return false;
    T** array = static_cast<T**>(GetModule()->Realloc(m_pArray, static_cast<uint32_t>(nCapacity) * sizeof(T*)));
    if (!array) return false;
    m_pArray = array;
    m_nCapacity = nCapacity;
    return true;
  }

  int32_t m_nCapacity;
  T** m_pArray;
  int32_t m_nSize;
};

// The data of a page information segment.
struct CJBig2_PageInfo : public CJBig2_Object {
  uint32_t m_dwWidth = 0;
  uint32_t m_dwHeight = 0;
  uint32_t m_dwResolutionX = 0;
  uint32_t m_dwResolutionY = 0;
  uint8_t m_cFlags = 0;
  bool m_bIsStriped = false;
  uint16_t m_wMaxStripeSize = 0;
  // The page's default pixel value (flags bit 2).
  bool DefaultPixel() const { return (m_cFlags & 4) != 0; }
};

// The region segment information field at the start of every region segment's data.
struct JBig2RegionInfo {
  int32_t width;
  int32_t height;
  int32_t x;
  int32_t y;
  uint8_t flags;
};

#endif  // TVCODEC_JBIG2_JBIG2_SEGMENT_H
