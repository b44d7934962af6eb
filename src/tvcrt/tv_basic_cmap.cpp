/*
 * Walks and empties the compact byte-string map. Positions handed to callers are slot indexes plus
 * one, so the first slot's position is not null and a null position ends the walk.
 * GetStartPosition and GetNextAssoc find the slots in use through FindUsed, which skips null slots
 * and slots marked free. RemoveAll releases each long key's out-of-line characters before the
 * segmented array is emptied.
 */
#include "tvcrt/tv_basic_cmap.h"

namespace {

// A position is the slot index + 1, so that the first slot is not null.
TV_POSITION PositionOf(int index) { return reinterpret_cast<TV_POSITION>(static_cast<uintptr_t>(index) + 1); }

}  // namespace

CTV_CMapByteStringToPtr::CTV_CMapByteStringToPtr(ITV_Allocator* pAllocator)
    : m_Buffer(sizeof(TV_CMapSlot), 16, 4, pAllocator) {}

CTV_CMapByteStringToPtr::~CTV_CMapByteStringToPtr() { RemoveAll(); }

TV_POSITION CTV_CMapByteStringToPtr::FindUsed(int index) const {
  for (int i = index; i < m_Buffer.GetSize(); ++i) {
    const TV_CMapSlot* slot = static_cast<const TV_CMapSlot*>(m_Buffer.GetAt(i));
    // A slot counts as in use unless its marker byte says free; short and long keys both qualify.
    if (slot && slot->m_CompactKey.m_Marker != TV_COMPACT_FREE) return PositionOf(i);
  }
  return nullptr;
}

TV_POSITION CTV_CMapByteStringToPtr::GetStartPosition() const { return FindUsed(0); }

void* CTV_CMapByteStringToPtr::GetNextAssoc(TV_POSITION& rNextPosition) const {
  const uintptr_t position = reinterpret_cast<uintptr_t>(rNextPosition);
  // Positions 1 to the array's size are accepted; 0 or anything larger ends the walk, e.g. with 3
  // slots, position 4 yields null.
  if (position == 0 || position > static_cast<uintptr_t>(m_Buffer.GetSize())) {
    rNextPosition = nullptr;
    return nullptr;
  }
  const int index = static_cast<int>(position - 1);
  const TV_CMapSlot* slot = static_cast<const TV_CMapSlot*>(m_Buffer.GetAt(index));
  rNextPosition = FindUsed(index + 1);
  return slot ? slot->m_pValue : nullptr;
}

void CTV_CMapByteStringToPtr::FreeKey(TV_CompactString* pKey) {
  // Only a long key owns a block; a short key keeps its characters inline and needs no freeing.
  if (pKey->m_Marker != TV_COMPACT_LONG) return;
  TV_AllocatorFree(pKey->m_pBuffer, m_Buffer.m_pAllocator);
  pKey->m_pBuffer = nullptr;
  pKey->m_Marker = TV_COMPACT_FREE;
}

void CTV_CMapByteStringToPtr::RemoveAll() {
  for (int i = 0; i < m_Buffer.GetSize(); ++i) {
    TV_CMapSlot* slot = static_cast<TV_CMapSlot*>(m_Buffer.GetAt(i));
    if (slot) FreeKey(&slot->m_CompactKey);
  }
  m_Buffer.RemoveAll();
}
