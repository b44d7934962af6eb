// The compact byte-string map: slots of a compact key and a value in a segmented array (16 slots a segment,
// index fan-out 4). Its owner constructs it, walks its values and destroys it; the values are not freed.
#ifndef TVCRT_TV_BASIC_CMAP_H
#define TVCRT_TV_BASIC_CMAP_H

#include <cstddef>
#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"

// A key in 8 + pointer-size bytes. Byte 4 says what the rest holds: 0xFE a free slot; 0xFF a long key whose
// length is the word at offset 0 and whose characters live in a block of their own at offset 8, freed with the
// map; any other value is the length of a short key whose characters fill the remaining bytes in order.
struct TV_CompactString {
  uint32_t m_LoWord;
  uint8_t m_Marker;
  uint8_t m_Mid[3];
  uint8_t* m_pBuffer;
};
static_assert(offsetof(TV_CompactString, m_Marker) == 4, "marker at offset 4");
static_assert(offsetof(TV_CompactString, m_pBuffer) == 8, "out-of-line characters at offset 8");

#define TV_COMPACT_FREE 0xFE
#define TV_COMPACT_LONG 0xFF

struct TV_CMapSlot {
  TV_CompactString m_CompactKey;
  void* m_pValue;
};

class CTV_CMapByteStringToPtr : public CTV_Object {
 public:
  explicit CTV_CMapByteStringToPtr(ITV_Allocator* pAllocator = nullptr);
  ~CTV_CMapByteStringToPtr();

  CTV_CMapByteStringToPtr(const CTV_CMapByteStringToPtr&) = delete;
  CTV_CMapByteStringToPtr& operator=(const CTV_CMapByteStringToPtr&) = delete;

  // Null when no slot is in use, else the position of the first slot in use.
  TV_POSITION GetStartPosition() const;
  // The value of the slot at the position; the position moves to the next slot in use, or null after the last.
  void* GetNextAssoc(TV_POSITION& rNextPosition) const;

  // Releases every long key and empties the array.
  void RemoveAll();

 protected:
  void FreeKey(TV_CompactString* pKey);
  // Position of the first slot in use at or after index, or null.
  TV_POSITION FindUsed(int index) const;

  CTV_SegmentedArray m_Buffer;
};

#endif  // TVCRT_TV_BASIC_CMAP_H
