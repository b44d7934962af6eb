// Chained hash maps: CTV_MapPtrToPtr keyed by a pointer-sized value, its typed wrapper CTV_MapPtrTemplate, and
// CTV_MapByteStringToPtr keyed by a byte string. Associations come from blocks of the plex allocator and go back
// to a free list; an emptied map returns all of its memory.
#ifndef TVCRT_TV_BASIC_MAP_H
#define TVCRT_TV_BASIC_MAP_H

#include <cstdint>
#include <cstring>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_memmgr.h"

// A position in an iteration: an association, TV_BEFORE_START_POSITION before the first, null after the last.
typedef void* TV_POSITION;
#define TV_BEFORE_START_POSITION (reinterpret_cast<TV_POSITION>(~static_cast<uintptr_t>(0)))

// A block of units of one size, preceded by the link to the next block. Blocks are freed all together.
struct CTV_Plex {
  CTV_Plex* pNext;

  void* data() { return this + 1; }

  // Allocates a block of nMax units of cbElement bytes and links it in front of the chain at head; null when the
  // block cannot be had.
  static CTV_Plex* Create(ITV_Allocator* pAllocator, CTV_Plex*& head, int nMax, uint32_t cbElement);

  // Frees this block and every block after it.
  void FreeDataChain(ITV_Allocator* pAllocator);
};

// The storage that both chained maps share: the bucket table, the count, and the associations, which come from
// plex blocks and go back to a free list. Every association starts with its link to the next one in its bucket.
class CTV_HashMapBase : public CTV_Object {
 public:
  CTV_HashMapBase(const CTV_HashMapBase&) = delete;
  CTV_HashMapBase& operator=(const CTV_HashMapBase&) = delete;

  int GetCount() const { return m_nCount; }
  bool IsEmpty() const { return m_nCount == 0; }
  TV_POSITION GetStartPosition() const { return m_nCount > 0 ? TV_BEFORE_START_POSITION : nullptr; }

  uint32_t GetHashTableSize() const { return m_nHashTableSize; }
  // Sets the number of buckets and, when asked, allocates the table now. Refused (reported) while the map holds
  // associations or for a size of 0.
  void InitHashTable(uint32_t hashSize, bool bAllocNow = true);

 protected:
  struct CLink {
    CLink* pNext;
  };

  // nBlockSize associations are taken from the allocator at a time (at least 1).
  CTV_HashMapBase(int nBlockSize, ITV_Allocator* pAllocator);
  ~CTV_HashMapBase();

  // Raw memory for one association of assocSize bytes, counted in; null when no block can be had.
  CLink* TakeAssoc(uint32_t assocSize);
  // Returns an association to the free list; when it was the last, all memory goes back.
  void ReturnAssoc(CLink* pAssoc);
  // Frees the table and the blocks and forgets every association; the table size is kept.
  void FreeStorage();
  // The head of the first non-empty bucket at or after bucket, or null.
  CLink* BucketHeadFrom(uint32_t bucket) const;
  // The association at an iteration position, or null (and the position becomes null) when none is left.
  CLink* AssocAtPosition(TV_POSITION& rPosition) const;
  // The table, allocated on first need; false when it cannot be.
  bool EnsureTable();
  void LinkAtHead(uint32_t bucket, CLink* pAssoc) {
    pAssoc->pNext = m_pHashTable[bucket];
    m_pHashTable[bucket] = pAssoc;
  }
  // Unlinks the first association of the bucket that match accepts and returns it, or null.
  template <class Match>
  CLink* Unlink(uint32_t bucket, Match match) {
    if (!m_pHashTable) return nullptr;
    CLink** link = &m_pHashTable[bucket];
    for (CLink* cur = *link; cur; cur = cur->pNext) {
      if (match(cur)) {
        *link = cur->pNext;
        return cur;
      }
      link = &cur->pNext;
    }
    return nullptr;
  }
  // A value slot for an insertion that could not be made: it reads 0 and writes to it are lost.
  void*& ScratchSlot() {
    m_Scratch = nullptr;
    return m_Scratch;
  }

  ITV_Allocator* m_pAllocator;
  CLink** m_pHashTable;
  uint32_t m_nHashTableSize;
  int m_nCount;
  CLink* m_pFreeList;
  CTV_Plex* m_pBlocks;
  int m_nBlockSize;
  void* m_Scratch;
};

class CTV_MapPtrToPtr : public CTV_HashMapBase {
 protected:
  struct CAssoc : CLink {
    void* key;
    void* value;
  };

 public:
  explicit CTV_MapPtrToPtr(int nBlockSize = 10, ITV_Allocator* pAllocator = nullptr);
  ~CTV_MapPtrToPtr();

  bool Lookup(void* key, void*& rValue) const;

  // The value of key, inserted as 0 when absent. When the map cannot grow, the reference is to a scratch slot of
  // this map: it reads 0 and what is written there is lost.
  void*& operator[](void* key);
  void SetAt(void* key, void* newValue) { (*this)[key] = newValue; }

  bool RemoveKey(void* key);
  void RemoveAll();

  // Reports the association at the position and moves it on: along the bucket's chain, then to the next
  // non-empty bucket, then to null.
  void GetNextAssoc(TV_POSITION& rNextPosition, void*& rKey, void*& rValue) const;

 protected:
  // Hashes the key's low 32 bits.
  uint32_t HashKey(void* key) const;
  CAssoc* NewAssoc();
  void FreeAssoc(CAssoc* pAssoc);
  // The association of key or null; the bucket the key hashes to comes back even without a table.
  CAssoc* GetAssocAt(void* key, uint32_t& nHash) const;
};

// The pointer map over keys and values of any type no wider than a pointer (pointers, integers).
template <class KeyType, class ValueType>
class CTV_MapPtrTemplate : public CTV_MapPtrToPtr {
  static_assert(sizeof(KeyType) <= sizeof(void*) && sizeof(ValueType) <= sizeof(void*),
                "keys and values must fit in a pointer");

 public:
  explicit CTV_MapPtrTemplate(int nBlockSize = 10, ITV_Allocator* pAllocator = nullptr)
      : CTV_MapPtrToPtr(nBlockSize, pAllocator) {}

  bool Lookup(KeyType key, ValueType& rValue) const {
    void* value = nullptr;
    if (!CTV_MapPtrToPtr::Lookup(ToWord(key), value)) return false;
    rValue = FromWord<ValueType>(value);
    return true;
  }
  void SetAt(KeyType key, ValueType newValue) { CTV_MapPtrToPtr::SetAt(ToWord(key), ToWord(newValue)); }
  bool RemoveKey(KeyType key) { return CTV_MapPtrToPtr::RemoveKey(ToWord(key)); }

  void GetNextAssoc(TV_POSITION& rNextPosition, KeyType& rKey, ValueType& rValue) const {
    void* key = nullptr;
    void* value = nullptr;
    CTV_MapPtrToPtr::GetNextAssoc(rNextPosition, key, value);
    rKey = FromWord<KeyType>(key);
    rValue = FromWord<ValueType>(value);
  }

 private:
  template <class T>
  static void* ToWord(T v) {
    uintptr_t word = 0;
    std::memcpy(&word, &v, sizeof(T));
    return reinterpret_cast<void*>(word);
  }
  template <class T>
  static T FromWord(void* p) {
    const uintptr_t word = reinterpret_cast<uintptr_t>(p);
    T v;
    std::memcpy(&v, &word, sizeof(T));
    return v;
  }
};

// Keys are byte strings of any bytes, compared as such; each association remembers the bucket it hangs in.
class CTV_MapByteStringToPtr : public CTV_HashMapBase {
 protected:
  struct CAssoc : CLink {
    uint32_t nHashValue;  // the bucket
    CTV_ByteString key;
    void* value;
  };

 public:
  explicit CTV_MapByteStringToPtr(int nBlockSize = 10, ITV_Allocator* pAllocator = nullptr);
  ~CTV_MapByteStringToPtr();

  bool Lookup(const CTV_ByteStringC& key, void*& rValue) const;

  // The value of key, inserted as 0 when absent. When the map cannot grow, the reference is to a scratch slot of
  // this map: it reads 0 and what is written there is lost.
  void*& operator[](const CTV_ByteStringC& key);
  void SetAt(const CTV_ByteStringC& key, void* newValue) { (*this)[key] = newValue; }

  bool RemoveKey(const CTV_ByteStringC& key);
  void RemoveAll();

  // As for the pointer map; the key comes out as a string sharing the map's.
  void GetNextAssoc(TV_POSITION& rNextPosition, CTV_ByteString& rKey, void*& rValue) const;

 protected:
  uint32_t HashKey(const CTV_ByteStringC& key) const;
  CAssoc* NewAssoc();
  void FreeAssoc(CAssoc* pAssoc);
  CAssoc* GetAssocAt(const CTV_ByteStringC& key, uint32_t& nHash) const;
};

#endif  // TVCRT_TV_BASIC_MAP_H
