/*
 * Implements the untyped growable array, plus lookup and teardown for the segmented array.
 * CTV_BasicArray keeps m_nSize units in use inside m_nMaxSize allocated units. SetSize does all
 * resizing, and InsertSpaceAt and RemoveAt build on it or work within the capacity, so every unit
 * brought into use reads zero. CTV_SegmentedArray only reads and frees here: GetAt walks the index
 * tree from the root down to a segment, and RemoveAll frees the tree from the leaves up.
 */
#include "tvcrt/tv_basic_array.h"

#include <climits>
#include <cstring>

CTV_BasicArray::CTV_BasicArray(int unit_size, ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator), m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0), m_nUnitSize(unit_size) {
  // A unit size of 0 would make GetMaxUnits divide by zero.
  if (unit_size < 1 || unit_size > TV_ARRAY_MAX_BYTES) m_nUnitSize = 4;
}

CTV_BasicArray::~CTV_BasicArray() { TV_AllocatorFree(m_pData, m_pAllocator); }

void CTV_BasicArray::FreeAll() {
  TV_AllocatorFree(m_pData, m_pAllocator);
  m_pData = nullptr;
  m_nSize = 0;
  m_nMaxSize = 0;
}

bool CTV_BasicArray::SetSize(int nNewSize, int nGrowBy) {
  // A bad size empties the array as well as being refused; CTV_ObjectArray relies on this and
  // destroys its elements first.
  if (nNewSize < 0 || nNewSize > GetMaxUnits()) {
    FreeAll();
    return false;
  }
  if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
  if (nNewSize == 0) {
    FreeAll();
    return true;
  }
  const uint32_t unit = static_cast<uint32_t>(m_nUnitSize);
  if (!m_pData) {
    // The first allocation is exact.
    const uint32_t bytes = static_cast<uint32_t>(nNewSize) * unit;
    m_pData = static_cast<uint8_t*>(TV_AllocatorAlloc(bytes, m_pAllocator));
    if (!m_pData) {
      m_nSize = 0;
      m_nMaxSize = 0;
      return false;
    }
    std::memset(m_pData, 0, bytes);
    m_nSize = nNewSize;
    m_nMaxSize = nNewSize;
    return true;
  }
  if (nNewSize <= m_nMaxSize) {
    // Units past the size may hold what RemoveAt left there: clear the ones that come into use.
    if (nNewSize > m_nSize)
      std::memset(m_pData + static_cast<uint32_t>(m_nSize) * unit, 0,
                  static_cast<uint32_t>(nNewSize - m_nSize) * unit);
    m_nSize = nNewSize;
    return true;
  }
  // The automatic step is one eighth of the size, held to 4 ... 1024. For example, size 100 gives
  // 12, size 20 gives 4 and size 20000 gives 1024.
  int32_t step = m_nGrowBy;
  if (step == 0) {
    step = m_nSize / 8;
    if (step < 4) step = 4;
    if (step > 1024) step = 1024;
  }
  // Uses int64 so capacity plus step cannot overflow. A request beyond the step is met exactly:
  // with capacity 10 and step 4, a request for 20 gives 20 and a request for 12 gives 14.
  int64_t new_max = static_cast<int64_t>(m_nMaxSize) + step;
  if (nNewSize >= new_max) new_max = nNewSize;
  // The step may carry the capacity past the limit on units in use; no more is ever needed.
  if (new_max > GetMaxUnits()) new_max = GetMaxUnits();
  const uint32_t new_bytes = static_cast<uint32_t>(new_max) * unit;
  uint8_t* grown = static_cast<uint8_t*>(TV_AllocatorRealloc(m_pData, new_bytes, m_pAllocator));
  if (!grown) return false;
  m_pData = grown;
  const uint32_t used = static_cast<uint32_t>(m_nSize) * unit;
  // Zeroes from the old size rather than the old capacity, because units between the two may still
  // hold bytes that RemoveAt left behind.
  std::memset(m_pData + used, 0, new_bytes - used);
  m_nMaxSize = static_cast<int32_t>(new_max);
  m_nSize = nNewSize;
  return true;
}

void* CTV_BasicArray::InsertSpaceAt(int nIndex, int nCount) {
  if (nIndex < 0 || nCount <= 0) return nullptr;
  // A total beyond int range is beyond the unit limit too; SetSize then applies its rule for that.
  auto clamp = [](int64_t total) { return total > INT_MAX ? INT_MAX : static_cast<int>(total); };
  const uint32_t unit = static_cast<uint32_t>(m_nUnitSize);
  // Past the end, the units between the old size and the index also come into use, zeroed by
  // SetSize: size 3, index 5, count 2 gives size 7.
  if (nIndex >= m_nSize) {
    if (!SetSize(clamp(static_cast<int64_t>(nIndex) + nCount), -1)) return nullptr;
  } else {
    const int old_size = m_nSize;
    if (!SetSize(clamp(static_cast<int64_t>(m_nSize) + nCount), -1)) return nullptr;
    // at is computed after SetSize, which may have moved the block.
    uint8_t* at = m_pData + static_cast<uint32_t>(nIndex) * unit;
    const uint32_t gap = static_cast<uint32_t>(nCount) * unit;
    // memmove is needed because the ranges overlap. The opened units still hold the tail's old
    // bytes, hence the memset after it.
    std::memmove(at + gap, at, static_cast<uint32_t>(old_size - nIndex) * unit);
    std::memset(at, 0, gap);
  }
  return m_pData + static_cast<uint32_t>(nIndex) * unit;
}

bool CTV_BasicArray::RemoveAt(int nIndex, int nCount) {
  if (nIndex < 0 || nCount <= 0 || static_cast<int64_t>(nIndex) + nCount > m_nSize) return false;
  const uint32_t unit = static_cast<uint32_t>(m_nUnitSize);
  const int after = m_nSize - nIndex - nCount;
  if (after > 0)
    std::memmove(m_pData + static_cast<uint32_t>(nIndex) * unit,
                 m_pData + static_cast<uint32_t>(nIndex + nCount) * unit, static_cast<uint32_t>(after) * unit);
  // Units past the new size keep their old bytes; SetSize clears them if they come back into use.
  m_nSize -= nCount;
  return true;
}

void* CTV_BasicArray::GetDataPtr(int index) const {
  if (index < 0 || index >= m_nSize || !m_pData) return nullptr;
  return m_pData + static_cast<uint32_t>(index) * static_cast<uint32_t>(m_nUnitSize);
}

CTV_SegmentedArray::CTV_SegmentedArray(int unit_size, int segment_units, int index_size, ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_UnitSize(unit_size),
      m_SegmentSize(static_cast<uint16_t>(segment_units)),
      m_IndexSize(static_cast<uint8_t>(index_size)),
      m_IndexDepth(0),
      m_DataSize(0),
      m_pIndex(nullptr) {}

CTV_SegmentedArray::~CTV_SegmentedArray() { RemoveAll(); }

void* CTV_SegmentedArray::GetAt(int index) const {
  if (index < 0 || index >= m_DataSize || !m_pIndex || m_UnitSize <= 0) return nullptr;
  const uint32_t unit = static_cast<uint32_t>(m_UnitSize);
  if (m_IndexDepth == 0) return static_cast<uint8_t*>(m_pIndex) + static_cast<uint32_t>(index) * unit;
  if (m_SegmentSize == 0 || m_IndexSize == 0) return nullptr;
  uint64_t segment = static_cast<uint32_t>(index) / m_SegmentSize;
  const uint32_t offset = static_cast<uint32_t>(index) % m_SegmentSize;
  // The root's fan-out times the segments under one child bounds the reachable segments. For
  // example, fan-out 4 at depth 2 reaches 16 segments, so segment 17 gives null before any walk.
  if (segment / SegmentsBelow(m_IndexDepth - 1) >= m_IndexSize) return nullptr;
  // From the top, each level picks the child whose span of segments holds the segment and goes on with the
  // remainder; the last node holds the segment pointers themselves.
  void* const* node = static_cast<void* const*>(m_pIndex);
  for (int k = m_IndexDepth - 1; k > 0; --k) {
    const uint64_t span = SegmentsBelow(k);
    node = static_cast<void* const*>(node[segment / span]);
    segment %= span;
    if (!node) return nullptr;
  }
  uint8_t* seg = static_cast<uint8_t*>(node[segment]);
  if (!seg) return nullptr;
  return seg + offset * unit;
}

uint64_t CTV_SegmentedArray::SegmentsBelow(int levels) const {
  // fan-out ^ levels, held at 2^32 once it passes every possible segment number (quotients by it are 0 then).
  const uint64_t cap = uint64_t{1} << 32;
  uint64_t span = 1;
  while (levels-- > 0 && span < cap) span *= m_IndexSize;
  return span < cap ? span : cap;
}

void CTV_SegmentedArray::FreeTree(void* node, int level) {
  // Level-0 nodes are segments and are freed without looking inside. Higher nodes have m_IndexSize
  // child slots, and null slots are skipped.
  if (level > 0) {
    void** children = static_cast<void**>(node);
    for (int i = 0; i < m_IndexSize; ++i)
      if (children[i]) FreeTree(children[i], level - 1);
  }
  TV_AllocatorFree(node, m_pAllocator);
}

void CTV_SegmentedArray::RemoveAll() {
  if (m_pIndex) FreeTree(m_pIndex, m_IndexDepth);
  m_IndexDepth = 0;
  m_DataSize = 0;
  m_pIndex = nullptr;
}
