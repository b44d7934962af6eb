// Growable arrays: the untyped CTV_BasicArray of fixed-size units, the typed arrays over it for plain values
// (CTV_ArrayTemplate) and for constructed objects (CTV_ObjectArray), and the segmented array whose units sit in
// fixed segments reached through an index tree.
#ifndef TVCRT_TV_BASIC_ARRAY_H
#define TVCRT_TV_BASIC_ARRAY_H

#include <cstdint>
#include <new>
#include <type_traits>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_memmgr.h"

// An array never holds more than this many bytes of units in use.
#define TV_ARRAY_MAX_BYTES 0x10000000

class CTV_BasicArray : public CTV_Object {
 public:
  // A unit size outside 1 ... TV_ARRAY_MAX_BYTES is replaced by 4. A null allocator means the default manager.
  explicit CTV_BasicArray(int unit_size, ITV_Allocator* pAllocator = nullptr);
  ~CTV_BasicArray();

  CTV_BasicArray(const CTV_BasicArray&) = delete;
  CTV_BasicArray& operator=(const CTV_BasicArray&) = delete;

  // Resizes to nNewSize units; new units read zero. A grow-by of 0 or more becomes the growth step (0: automatic),
  // -1 keeps it. A negative size or one beyond TV_ARRAY_MAX_BYTES / unit size empties the array and fails; a
  // failed allocation leaves the units as they were.
  bool SetSize(int nNewSize, int nGrowBy);

  // Opens count zeroed units at index (past the end: the array grows to index + count) and returns the first,
  // or null when the arguments are bad or the array cannot grow.
  void* InsertSpaceAt(int nIndex, int nCount);

  // Closes the gap of count units at index; false (and nothing changed) unless the whole run is in use.
  bool RemoveAt(int nIndex, int nCount);

  // The unit at index, or null outside 0 ... size - 1.
  void* GetDataPtr(int index) const;

  int GetSize() const { return m_nSize; }
  int GetUnitSize() const { return m_nUnitSize; }
  int GetMaxUnits() const { return TV_ARRAY_MAX_BYTES / m_nUnitSize; }

 protected:
  ITV_Allocator* m_pAllocator;
  uint8_t* m_pData;
  int32_t m_nSize;
  int32_t m_nMaxSize;
  int32_t m_nGrowBy;
  int32_t m_nUnitSize;

 private:
  void FreeAll();
};

// Array of plain values (pointers, integers, floats, rectangles) stored by copying their bytes.
template <class T>
class CTV_ArrayTemplate : public CTV_BasicArray {
  static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                "CTV_ArrayTemplate holds plain values; use CTV_ObjectArray for objects");

 public:
  explicit CTV_ArrayTemplate(ITV_Allocator* pAllocator = nullptr) : CTV_BasicArray(sizeof(T), pAllocator) {}

  T* GetData() { return reinterpret_cast<T*>(m_pData); }
  const T* GetData() const { return reinterpret_cast<const T*>(m_pData); }

  bool SetSize(int nNewSize, int nGrowBy = -1) { return CTV_BasicArray::SetSize(nNewSize, nGrowBy); }
  void RemoveAll() { CTV_BasicArray::SetSize(0, -1); }

  // Appends a copy of value, which may be one of the array's own elements (copied before the array grows). Within
  // the capacity the unit is simply overwritten.
  bool Add(const T& value) {
    const T copy = value;
    if (m_nSize < m_nMaxSize) {
      m_nSize++;
    } else if (!CTV_BasicArray::SetSize(m_nSize + 1, -1)) {
      return false;
    }
    GetData()[m_nSize - 1] = copy;
    return true;
  }

  // The element at index; outside 0 ... size - 1 the call is reported and gives a zero value.
  T GetAt(int index) const {
    if (!CheckIndex(index)) return T();
    return GetData()[index];
  }

  // Stores value at index; false for an index outside 0 ... size - 1.
  bool SetAt(int index, const T& value) {
    if (index < 0 || index >= m_nSize) return false;
    GetData()[index] = value;
    return true;
  }

  // The element at index; outside 0 ... size - 1 the call is reported and gives a zeroed scratch element of the
  // calling thread, so a stray write lands nowhere in any array.
  T& operator[](int index) {
    if (!CheckIndex(index)) return Scratch();
    return GetData()[index];
  }
  const T& operator[](int index) const {
    if (!CheckIndex(index)) return Scratch();
    return GetData()[index];
  }

  // The index of the first element equal to value at or after start (a negative start counts as 0), or -1.
  int Find(const T& value, int start = 0) const {
    for (int i = start < 0 ? 0 : start; i < m_nSize; ++i)
      if (GetData()[i] == value) return i;
    return -1;
  }

 private:
  bool CheckIndex(int index) const {
    return TV_ASSERT(index >= 0, "tv_basic") && TV_ASSERT(index < m_nSize, "tv_basic");
  }
  static T& Scratch() {
    static thread_local T scratch;
    scratch = T();
    return scratch;
  }
};

// Array of objects with constructors and destructors: every unit in use holds a constructed T, and the array
// destroys what it drops. The units move by their bytes, so T must not point into itself.
template <class T>
class CTV_ObjectArray : protected CTV_BasicArray {
 public:
  // The array itself is a heap object like any other.
  using CTV_BasicArray::operator new;
  using CTV_BasicArray::operator delete;

  explicit CTV_ObjectArray(ITV_Allocator* pAllocator = nullptr) : CTV_BasicArray(sizeof(T), pAllocator) {}
  ~CTV_ObjectArray() { RemoveAll(); }

  int GetSize() const { return m_nSize; }

  // Appends a copy of value; the new element or null. The value may be one of the array's own elements, which
  // growing moves: it is then copied first.
  T* Add(const T& value) {
    const T* first = m_nSize ? static_cast<const T*>(GetDataPtr(0)) : nullptr;
    if (first && &value >= first && &value < first + m_nSize) {
      const T copy(value);
      void* unit = Grow();
      return unit ? new (unit) T(copy) : nullptr;
    }
    void* unit = Grow();
    return unit ? new (unit) T(value) : nullptr;
  }

  // Appends a default-constructed element; the new element or null.
  T* AddSpace() {
    void* unit = Grow();
    return unit ? new (unit) T() : nullptr;
  }

  // The element at index, or null outside 0 ... size - 1.
  T* GetAt(int index) const { return static_cast<T*>(GetDataPtr(index)); }

  // Resizes with the rule of CTV_BasicArray::SetSize, destroying the elements that are dropped (all of them when a
  // bad size empties the array) and default-constructing the ones that are added.
  bool SetSize(int nNewSize, int nGrowBy = -1) {
    const int old_size = m_nSize;
    if (nNewSize < 0 || nNewSize > GetMaxUnits()) {
      Destroy(0, old_size);
      return CTV_BasicArray::SetSize(nNewSize, nGrowBy);
    }
    if (nNewSize < old_size) Destroy(nNewSize, old_size);
    if (!CTV_BasicArray::SetSize(nNewSize, nGrowBy)) return false;
    for (int i = old_size; i < nNewSize; ++i) new (GetDataPtr(i)) T();
    return true;
  }

  void RemoveAll() {
    Destroy(0, m_nSize);
    CTV_BasicArray::SetSize(0, -1);
  }

 private:
  // One more unit at the end, through the size rule (which empties the array when it is full to the limit).
  void* Grow() {
    if (m_nSize >= GetMaxUnits()) {
      SetSize(-1, -1);
      return nullptr;
    }
    return InsertSpaceAt(m_nSize, 1);
  }
  void Destroy(int from, int to) {
    for (int i = from; i < to; ++i) static_cast<T*>(GetDataPtr(i))->~T();
  }
};

// Units in segments of a fixed number of units; with more than one segment, the segments hang from an index tree
// whose nodes hold a fixed number (the fan-out) of child pointers. The tree's shape is open so that an owner can
// lay out units itself; the array frees every node and segment it finds.
class CTV_SegmentedArray : public CTV_Object {
 public:
  CTV_SegmentedArray(int unit_size, int segment_units, int index_size, ITV_Allocator* pAllocator = nullptr);
  ~CTV_SegmentedArray();

  CTV_SegmentedArray(const CTV_SegmentedArray&) = delete;
  CTV_SegmentedArray& operator=(const CTV_SegmentedArray&) = delete;

  // The unit at index, or null outside 0 ... size - 1 or where the tree has no segment.
  void* GetAt(int index) const;

  // Frees every segment and index node and returns to the empty state.
  void RemoveAll();

  int GetSize() const { return m_DataSize; }

  ITV_Allocator* m_pAllocator;
  int32_t m_UnitSize;
  uint16_t m_SegmentSize;  // units per segment
  uint8_t m_IndexSize;     // child pointers per index node
  uint8_t m_IndexDepth;    // 0: the root is the one segment
  int32_t m_DataSize;      // units in use
  void* m_pIndex;          // the root: a segment (depth 0) or the top index node

 private:
  uint64_t SegmentsBelow(int levels) const;
  void FreeTree(void* node, int level);
};

#endif  // TVCRT_TV_BASIC_ARRAY_H
