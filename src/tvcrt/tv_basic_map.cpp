/*
 * Implements the chained hash maps on the storage of CTV_HashMapBase. TakeAssoc carves
 * associations from plex blocks into a free list and ReturnAssoc pushes them back; when the count
 * reaches 0, the table and every block are freed, and the next insertion allocates them again
 * through EnsureTable. Each typed map takes its hash modulo the table size as the bucket, searches
 * that chain, links new associations at its head and removes them with Unlink. A walk starts at
 * the before-start sentinel and follows a chain, then the next non-empty bucket. An insertion that
 * cannot allocate hands back the scratch slot.
 */
#include "tvcrt/tv_basic_map.h"

#include <new>

#include "tvcrt/tv_assert.h"

namespace {
const char kFile[] = "tv_basic";
}

CTV_Plex* CTV_Plex::Create(ITV_Allocator* pAllocator, CTV_Plex*& head, int nMax, uint32_t cbElement) {
  // The total, including the chain link, must fit a signed 32-bit size; e.g. 10 units of 24 bytes
  // after an 8-byte link need 248 bytes.
  if (nMax < 1 || cbElement == 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(nMax) * cbElement + sizeof(CTV_Plex);
  if (bytes > 0x7FFFFFFF) return nullptr;
  CTV_Plex* p = static_cast<CTV_Plex*>(TV_AllocatorAlloc(static_cast<uint32_t>(bytes), pAllocator));
  if (!p) return nullptr;
  // The new block becomes the head, so FreeDataChain called on the head reaches every block.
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

CTV_HashMapBase::CTV_HashMapBase(int nBlockSize, ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_pHashTable(nullptr),
      m_nHashTableSize(16),
      m_nCount(0),
      m_pFreeList(nullptr),
      m_pBlocks(nullptr),
      m_nBlockSize(nBlockSize < 1 ? 1 : nBlockSize),
      m_Scratch(nullptr) {}

CTV_HashMapBase::~CTV_HashMapBase() { FreeStorage(); }

void CTV_HashMapBase::InitHashTable(uint32_t hashSize, bool bAllocNow) {
  // A new table would orphan the associations of the old one; a table of no buckets cannot hold any.
  if (!TV_ASSERT(m_nCount == 0, kFile) || !TV_ASSERT(hashSize > 0, kFile)) return;
  // The old table goes even when bAllocNow is false; EnsureTable allocates the new one on the
  // first insertion.
  TV_AllocatorFree(m_pHashTable, m_pAllocator);
  m_pHashTable = nullptr;
  // An oversized or failed table still records the size, so every later EnsureTable retries that
  // size and fails, sending insertions to the scratch slot; the memset starts each bucket empty.
  if (bAllocNow && static_cast<uint64_t>(hashSize) * sizeof(CLink*) <= 0x7FFFFFFF) {
    const uint32_t bytes = hashSize * static_cast<uint32_t>(sizeof(CLink*));
    m_pHashTable = static_cast<CLink**>(TV_AllocatorAlloc(bytes, m_pAllocator));
    if (m_pHashTable) std::memset(m_pHashTable, 0, bytes);
  }
  m_nHashTableSize = hashSize;
}

void CTV_HashMapBase::FreeStorage() {
  TV_AllocatorFree(m_pHashTable, m_pAllocator);
  m_pHashTable = nullptr;
  // The free list points into the blocks freed next, so it must be dropped with them.
  m_nCount = 0;
  m_pFreeList = nullptr;
  if (m_pBlocks) m_pBlocks->FreeDataChain(m_pAllocator);
  m_pBlocks = nullptr;
}

CTV_HashMapBase::CLink* CTV_HashMapBase::TakeAssoc(uint32_t assocSize) {
  if (!m_pFreeList) {
    CTV_Plex* block = CTV_Plex::Create(m_pAllocator, m_pBlocks, m_nBlockSize, assocSize);
    if (!block) return nullptr;
    // Pushed from the last to the first, so that the block's first association comes out first.
    uint8_t* first = static_cast<uint8_t*>(block->data());
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      CLink* link = reinterpret_cast<CLink*>(first + static_cast<size_t>(i) * assocSize);
      link->pNext = m_pFreeList;
      m_pFreeList = link;
    }
  }
  CLink* link = m_pFreeList;
  m_pFreeList = link->pNext;
  // The count rises when an association is taken, before it is linked, so a caller that cannot
  // complete the insertion must give it back through ReturnAssoc.
  m_nCount++;
  return link;
}

void CTV_HashMapBase::ReturnAssoc(CLink* pAssoc) {
  pAssoc->pNext = m_pFreeList;
  m_pFreeList = pAssoc;
  m_nCount--;
  // Removing the last association frees the table as well, so a map that empties holds no memory
  // until the next insertion.
  if (m_nCount == 0) FreeStorage();
}

CTV_HashMapBase::CLink* CTV_HashMapBase::BucketHeadFrom(uint32_t bucket) const {
  if (!m_pHashTable) return nullptr;
  for (uint32_t b = bucket; b < m_nHashTableSize; ++b)
    if (m_pHashTable[b]) return m_pHashTable[b];
  return nullptr;
}

CTV_HashMapBase::CLink* CTV_HashMapBase::AssocAtPosition(TV_POSITION& rPosition) const {
  if (!rPosition) return nullptr;
  // The sentinel resolves to the head of the first non-empty bucket; any other non-null position
  // is taken as an association.
  CLink* link = rPosition == TV_BEFORE_START_POSITION ? BucketHeadFrom(0) : static_cast<CLink*>(rPosition);
  if (!link) rPosition = nullptr;
  return link;
}

bool CTV_HashMapBase::EnsureTable() {
  if (!m_pHashTable) InitHashTable(m_nHashTableSize, true);
  return m_pHashTable != nullptr;
}

CTV_MapPtrToPtr::CTV_MapPtrToPtr(int nBlockSize, ITV_Allocator* pAllocator)
    : CTV_HashMapBase(nBlockSize, pAllocator) {}

CTV_MapPtrToPtr::~CTV_MapPtrToPtr() { RemoveAll(); }

uint32_t CTV_MapPtrToPtr::HashKey(void* key) const {
  const uint32_t k = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
  // E.g. key 0x00020003 gives 3 * 1313 + 2 = 3941, bucket 3941 % 16 = 5 with the default 16
  // buckets.
  return (k & 0xFFFF) * 1313u + (k >> 16);
}

void CTV_MapPtrToPtr::RemoveAll() { FreeStorage(); }

CTV_MapPtrToPtr::CAssoc* CTV_MapPtrToPtr::NewAssoc() {
  CLink* raw = TakeAssoc(sizeof(CAssoc));
  if (!raw) return nullptr;
  CAssoc* assoc = static_cast<CAssoc*>(raw);
  assoc->key = nullptr;
  assoc->value = nullptr;
  return assoc;
}

void CTV_MapPtrToPtr::FreeAssoc(CAssoc* pAssoc) { ReturnAssoc(pAssoc); }

CTV_MapPtrToPtr::CAssoc* CTV_MapPtrToPtr::GetAssocAt(void* key, uint32_t& nHash) const {
  // The bucket is set before the table check, so operator[] can link into it after EnsureTable
  // creates the table.
  nHash = HashKey(key) % m_nHashTableSize;
  if (!m_pHashTable) return nullptr;
  for (CLink* link = m_pHashTable[nHash]; link; link = link->pNext) {
    CAssoc* assoc = static_cast<CAssoc*>(link);
    if (assoc->key == key) return assoc;
  }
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
  // An existing key returns before anything is allocated; only a new key needs the table and an
  // association.
  if (!EnsureTable()) return ScratchSlot();
  assoc = NewAssoc();
  if (!assoc) return ScratchSlot();
  assoc->key = key;
  LinkAtHead(bucket, assoc);
  return assoc->value;
}

bool CTV_MapPtrToPtr::RemoveKey(void* key) {
  // Without a table, Unlink finds nothing and the removal reports false.
  CLink* found =
      Unlink(HashKey(key) % m_nHashTableSize, [key](CLink* l) { return static_cast<CAssoc*>(l)->key == key; });
  if (!found) return false;
  FreeAssoc(static_cast<CAssoc*>(found));
  return true;
}

void CTV_MapPtrToPtr::GetNextAssoc(TV_POSITION& rNextPosition, void*& rKey, void*& rValue) const {
  CLink* link = AssocAtPosition(rNextPosition);
  if (!link) return;
  const CAssoc* assoc = static_cast<const CAssoc*>(link);
  rKey = assoc->key;
  rValue = assoc->value;
  // The chain goes on, or the walk moves to the bucket after this key's.
  CLink* next = assoc->pNext;
  // The bucket is recomputed from the key; it matches the one used at insertion because
  // InitHashTable refuses a new size while associations exist.
  if (!next) next = BucketHeadFrom(HashKey(assoc->key) % m_nHashTableSize + 1);
  rNextPosition = next;
}

CTV_MapByteStringToPtr::CTV_MapByteStringToPtr(int nBlockSize, ITV_Allocator* pAllocator)
    : CTV_HashMapBase(nBlockSize, pAllocator) {}

CTV_MapByteStringToPtr::~CTV_MapByteStringToPtr() { RemoveAll(); }

uint32_t CTV_MapByteStringToPtr::HashKey(const CTV_ByteStringC& key) const {
  uint32_t h = 0;
  const uint8_t* p = key.GetPtr();
  // E.g. "ab" gives 97 * 31 + 98 = 3105, bucket 3105 % 16 = 1; longer keys wrap modulo 2^32.
  for (int32_t i = 0; i < key.GetLength(); ++i) h = h * 31 + p[i];
  return h;
}

void CTV_MapByteStringToPtr::RemoveAll() {
  if (m_pHashTable) {
    for (uint32_t b = 0; b < m_nHashTableSize; ++b)
      for (CLink* link = m_pHashTable[b]; link; link = link->pNext) static_cast<CAssoc*>(link)->key.~CTV_ByteString();
  }
  FreeStorage();
}

CTV_MapByteStringToPtr::CAssoc* CTV_MapByteStringToPtr::NewAssoc() {
  CLink* raw = TakeAssoc(sizeof(CAssoc));
  if (!raw) return nullptr;
  CAssoc* assoc = static_cast<CAssoc*>(raw);
  assoc->nHashValue = 0;
  // The block memory is raw, so the key is built in place; its destructor runs in FreeAssoc or
  // RemoveAll.
  new (&assoc->key) CTV_ByteString();
  assoc->value = nullptr;
  return assoc;
}

void CTV_MapByteStringToPtr::FreeAssoc(CAssoc* pAssoc) {
  pAssoc->key.~CTV_ByteString();
  ReturnAssoc(pAssoc);
}

CTV_MapByteStringToPtr::CAssoc* CTV_MapByteStringToPtr::GetAssocAt(const CTV_ByteStringC& key,
                                                                   uint32_t& nHash) const {
  nHash = HashKey(key) % m_nHashTableSize;
  if (!m_pHashTable) return nullptr;
  for (CLink* link = m_pHashTable[nHash]; link; link = link->pNext) {
    CAssoc* assoc = static_cast<CAssoc*>(link);
    if (assoc->key.Equal(key)) return assoc;
  }
  return nullptr;
}

bool CTV_MapByteStringToPtr::Lookup(const CTV_ByteStringC& key, void*& rValue) const {
  uint32_t bucket;
  CAssoc* assoc = GetAssocAt(key, bucket);
  if (!assoc) return false;
  rValue = assoc->value;
  return true;
}

void*& CTV_MapByteStringToPtr::operator[](const CTV_ByteStringC& key) {
  uint32_t bucket;
  CAssoc* assoc = GetAssocAt(key, bucket);
  if (assoc) return assoc->value;
  if (!EnsureTable()) return ScratchSlot();
  assoc = NewAssoc();
  if (!assoc) return ScratchSlot();
  assoc->key = key;
  if (assoc->key.GetLength() != key.GetLength()) {
    // The key's copy could not be allocated: an association under a different key would be wrong.
    FreeAssoc(assoc);
    return ScratchSlot();
  }
  // Keeping the bucket lets GetNextAssoc move to the next bucket without hashing the key again.
  assoc->nHashValue = bucket;
  LinkAtHead(bucket, assoc);
  return assoc->value;
}

bool CTV_MapByteStringToPtr::RemoveKey(const CTV_ByteStringC& key) {
  CLink* found =
      Unlink(HashKey(key) % m_nHashTableSize, [&key](CLink* l) { return static_cast<CAssoc*>(l)->key.Equal(key); });
  if (!found) return false;
  FreeAssoc(static_cast<CAssoc*>(found));
  return true;
}

void CTV_MapByteStringToPtr::GetNextAssoc(TV_POSITION& rNextPosition, CTV_ByteString& rKey, void*& rValue) const {
  CLink* link = AssocAtPosition(rNextPosition);
  if (!link) return;
  const CAssoc* assoc = static_cast<const CAssoc*>(link);
  // The key comes out sharing the association's string record rather than copying its characters.
  rKey = assoc->key;
  rValue = assoc->value;
  CLink* next = assoc->pNext;
  if (!next) next = BucketHeadFrom(assoc->nHashValue + 1);
  rNextPosition = next;
}
