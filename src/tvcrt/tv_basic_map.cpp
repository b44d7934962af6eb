#include "tvcrt/tv_basic_map.h"

#include "tvcrt/tv_assert.h"

namespace {
const char kFile[] = "tv_basic";
}

CTV_Plex* CTV_Plex::Create(ITV_Allocator* pAllocator, CTV_Plex*& head, int nMax, uint32_t cbElement) {
  if (nMax < 1 || cbElement == 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(nMax) * cbElement + sizeof(CTV_Plex);
  if (bytes > 0x7FFFFFFF) return nullptr;
  CTV_Plex* p = static_cast<CTV_Plex*>(TV_AllocatorAlloc(static_cast<uint32_t>(bytes), pAllocator));
  if (!p) return nullptr;
  p->pNext = head;
  head = p;
  return p;
}

void CTV_Plex::FreeDataChain(ITV_Allocator* pAllocator) {
  CTV_Plex* p = this;
  while (p) {
    CTV_Plex* next = p->pNext;
    TV_AllocatorFree(p, pAllocator);
    p = next;
  }
}

CTV_MapPtrToPtr::CTV_MapPtrToPtr(int nBlockSize, ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_pHashTable(nullptr),
      m_nHashTableSize(16),
      m_nCount(0),
      m_pFreeList(nullptr),
      m_pBlocks(nullptr),
      m_nBlockSize(nBlockSize < 1 ? 1 : nBlockSize),
      m_Scratch(nullptr) {}

CTV_MapPtrToPtr::~CTV_MapPtrToPtr() { RemoveAll(); }

uint32_t CTV_MapPtrToPtr::HashKey(void* key) const {
  const uint32_t k = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
  return (k & 0xFFFF) * 1313u + (k >> 16);
}

void CTV_MapPtrToPtr::InitHashTable(uint32_t hashSize, bool bAllocNow) {
  // A new table would orphan the associations of the old one; a table of no buckets cannot hold any.
  if (!TV_ASSERT(m_nCount == 0, kFile) || !TV_ASSERT(hashSize > 0, kFile)) return;
  TV_AllocatorFree(m_pHashTable, m_pAllocator);
  m_pHashTable = nullptr;
  if (bAllocNow && static_cast<uint64_t>(hashSize) * sizeof(CAssoc*) <= 0x7FFFFFFF) {
    const uint32_t bytes = hashSize * static_cast<uint32_t>(sizeof(CAssoc*));
    m_pHashTable = static_cast<CAssoc**>(TV_AllocatorAlloc(bytes, m_pAllocator));
    if (m_pHashTable) std::memset(m_pHashTable, 0, bytes);
  }
  m_nHashTableSize = hashSize;
}

void CTV_MapPtrToPtr::RemoveAll() {
  TV_AllocatorFree(m_pHashTable, m_pAllocator);
  m_pHashTable = nullptr;
  m_nCount = 0;
  m_pFreeList = nullptr;
  if (m_pBlocks) m_pBlocks->FreeDataChain(m_pAllocator);
  m_pBlocks = nullptr;
}

CTV_MapPtrToPtr::CAssoc* CTV_MapPtrToPtr::NewAssoc() {
  if (!m_pFreeList) {
    CTV_Plex* block = CTV_Plex::Create(m_pAllocator, m_pBlocks, m_nBlockSize, sizeof(CAssoc));
    if (!block) return nullptr;
    // Pushed from the last to the first, so that the block's first association comes out first.
    CAssoc* assoc = static_cast<CAssoc*>(block->data()) + (m_nBlockSize - 1);
    for (int i = m_nBlockSize - 1; i >= 0; --i, --assoc) {
      assoc->pNext = m_pFreeList;
      m_pFreeList = assoc;
    }
  }
  CAssoc* assoc = m_pFreeList;
  m_pFreeList = assoc->pNext;
  m_nCount++;
  assoc->key = nullptr;
  assoc->value = nullptr;
  return assoc;
}

void CTV_MapPtrToPtr::FreeAssoc(CAssoc* pAssoc) {
  pAssoc->pNext = m_pFreeList;
  m_pFreeList = pAssoc;
  m_nCount--;
  if (m_nCount == 0) RemoveAll();
}

CTV_MapPtrToPtr::CAssoc* CTV_MapPtrToPtr::GetAssocAt(void* key, uint32_t& nHash) const {
  nHash = HashKey(key) % m_nHashTableSize;
  if (!m_pHashTable) return nullptr;
  for (CAssoc* assoc = m_pHashTable[nHash]; assoc; assoc = assoc->pNext)
    if (assoc->key == key) return assoc;
  return nullptr;
}

bool CTV_MapPtrToPtr::Lookup(void* key, void*& rValue) const {
  uint32_t bucket;
  CAssoc* assoc = GetAssocAt(key, bucket);
  if (!assoc) return false;
  rValue = assoc->value;
  return true;
}

void*& CTV_MapPtrToPtr::operator[](void* key) {
  uint32_t bucket;
  CAssoc* assoc = GetAssocAt(key, bucket);
  if (assoc) return assoc->value;
  if (!m_pHashTable) {
    InitHashTable(m_nHashTableSize, true);
    if (!m_pHashTable) {
      m_Scratch = nullptr;
      return m_Scratch;
    }
  }
  assoc = NewAssoc();
  if (!assoc) {
    m_Scratch = nullptr;
    return m_Scratch;
  }
  assoc->key = key;
  assoc->pNext = m_pHashTable[bucket];
  m_pHashTable[bucket] = assoc;
  return assoc->value;
}

bool CTV_MapPtrToPtr::RemoveKey(void* key) {
  if (!m_pHashTable) return false;
  CAssoc** link = &m_pHashTable[HashKey(key) % m_nHashTableSize];
  for (CAssoc* assoc = *link; assoc; assoc = assoc->pNext) {
    if (assoc->key == key) {
      *link = assoc->pNext;
      FreeAssoc(assoc);
      return true;
    }
    link = &assoc->pNext;
  }
  return false;
}

void CTV_MapPtrToPtr::GetNextAssoc(TV_POSITION& rNextPosition, void*& rKey, void*& rValue) const {
  CAssoc* assoc = static_cast<CAssoc*>(rNextPosition);
  if (!assoc || !m_pHashTable) {
    rNextPosition = nullptr;
    return;
  }
  if (rNextPosition == TV_BEFORE_START_POSITION) {
    assoc = nullptr;
    for (uint32_t b = 0; b < m_nHashTableSize && !assoc; ++b) assoc = m_pHashTable[b];
    if (!assoc) {
      rNextPosition = nullptr;
      return;
    }
  }
  rKey = assoc->key;
  rValue = assoc->value;
  CAssoc* next = assoc->pNext;
  if (!next) {
    for (uint32_t b = HashKey(assoc->key) % m_nHashTableSize + 1; b < m_nHashTableSize && !next; ++b)
      next = m_pHashTable[b];
  }
  rNextPosition = next;
}
