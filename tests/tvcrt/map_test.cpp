/*
 * Checks the pointer-keyed hash map, its typed template, the private-data list, the compact
 * byte-string map and the byte-string map. Probe subclasses expose the protected hashing, bucket
 * lookup and table pointers so tests can check where each association sits. The Walk helpers drain
 * GetStartPosition and GetNextAssoc into vectors in iteration order. A counting allocator passed
 * at construction records every block a map takes and can refuse requests, which drives the tests
 * of failure and of memory returned on emptying. The default table has 16 buckets, so a bucket is
 * the hash modulo 16.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "counting_allocator.h"
#include "tvcrt/tv_basic_cmap.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr_testing.h"
#include "tvcrt/tv_private_data.h"

namespace {

// Keys are only hashed and compared, never dereferenced, so any integer serves.
void* Key(uintptr_t k) { return reinterpret_cast<void*>(k); }

// Exposes the hashing and the table for checks of where associations sit.
class MapProbe : public CTV_MapPtrToPtr {
 public:
  using CTV_MapPtrToPtr::CTV_MapPtrToPtr;
  // GetAssocAt reports the bucket through its out-parameter even when no association is found,
  // which lets this work on an empty map.
  uint32_t Bucket(void* key) const {
    uint32_t b;
    GetAssocAt(key, b);
    return b;
  }
  uint32_t Hash(void* key) const { return HashKey(key); }
  bool HasTable() const { return m_pHashTable != nullptr; }
  bool HasBlocks() const { return m_pBlocks != nullptr; }
  // Reads m_pHashTable directly, so it needs a table, that is at least one insert since the map
  // was last emptied.
  std::vector<uintptr_t> Chain(uint32_t bucket) const {
    std::vector<uintptr_t> keys;
    for (CLink* a = m_pHashTable[bucket]; a; a = a->pNext)
      keys.push_back(reinterpret_cast<uintptr_t>(static_cast<CAssoc*>(a)->key));
    return keys;
  }
};

std::vector<std::pair<uintptr_t, uintptr_t>> Walk(const CTV_MapPtrToPtr& map) {
  std::vector<std::pair<uintptr_t, uintptr_t>> out;
  TV_POSITION pos = map.GetStartPosition();
  while (pos) {
    void* k = nullptr;
    void* v = nullptr;
    map.GetNextAssoc(pos, k, v);
    out.emplace_back(reinterpret_cast<uintptr_t>(k), reinterpret_cast<uintptr_t>(v));
  }
  return out;
}

// The expected values take the low 16 bits times 1313 plus the next 16 bits: 0x00010002 gives 2 ×
// 1313 + 1 = 2627, and 2627 mod 16 = 3; 0xFFFFFFFF gives 65535 × 1314 = 86112990, which is 14 mod
// 16. On a 32-bit build the last key truncates to the first one.
TEST(MapPtrToPtr, PointerKeysHashByTheirLow32Bits) {
  MapProbe map;
  struct Case {
    uintptr_t key;
    uint32_t hash, bucket;
  } cases[] = {
      {0x00010002, 2 * 1313 + 1, 3},
      {0x00020001, 1313 + 2, 3},
      {0, 0, 0},
      {0xFFFFFFFF, 0xFFFFu * 1313u + 0xFFFFu, (0xFFFFu * 1313u + 0xFFFFu) % 16},
      {static_cast<uintptr_t>(0x1234500010002ull), 2 * 1313 + 1, 3},  // the high half is not hashed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.Hash(Key(c.key)), c.hash) << std::hex << c.key;
    EXPECT_EQ(map.Bucket(Key(c.key)), c.bucket) << std::hex << c.key;
  }
}

// 0x00020001 hashes to 1315, also bucket 3, and the third key hashes to 2627 like the first, so
// one chain holds all three and lookups must compare whole keys. 0x00030000 hashes to 3, so its
// failed lookup walks that full chain.
TEST(MapPtrToPtr, CollidingKeysShareABucketAndAreBothFound) {
  MapProbe map;
  map[Key(0x00010002)] = Key(1);
  map[Key(0x00020001)] = Key(2);
  map[Key(0x1234500010002ull)] = Key(3);  // same low half as the first key, a different key
  EXPECT_EQ(map.GetCount(), 3);
  // Each new association goes to the head of its chain.
  EXPECT_EQ(map.Chain(3), (std::vector<uintptr_t>{0x1234500010002ull, 0x00020001, 0x00010002}));
  void* v = nullptr;
  ASSERT_TRUE(map.Lookup(Key(0x00010002), v));
  EXPECT_EQ(v, Key(1));
  ASSERT_TRUE(map.Lookup(Key(0x00020001), v));
  EXPECT_EQ(v, Key(2));
  ASSERT_TRUE(map.Lookup(Key(0x1234500010002ull), v));
  EXPECT_EQ(v, Key(3));
  EXPECT_FALSE(map.Lookup(Key(0x00030000), v));
}

// operator[] inserts a null value on first use and returns a reference into the association, so a
// write through slot is seen later; SetAt on an existing key overwrites without adding.
TEST(MapPtrToPtr, OperatorBracketInsertsZeroOnceAndKeepsTheSlot) {
  CTV_MapPtrToPtr map;
  void*& slot = map[Key(7)];
  EXPECT_EQ(slot, nullptr);
  slot = Key(70);
  EXPECT_EQ(map[Key(7)], Key(70));
  EXPECT_EQ(map.GetCount(), 1);
  map.SetAt(Key(7), Key(71));
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_EQ(map[Key(7)], Key(71));
}

TEST(MapPtrToPtr, IterationGoesBucketByBucketAlongEachChain) {
  CTV_MapPtrToPtr map;
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  // Keys 1..4 hash to 1313 × k: buckets 1, 2, 3, 4; keys 0x10000 and 0x20000 hash to 1 and 2.
  for (uintptr_t k : {4u, 0x10000u, 1u, 3u, 0x20000u, 2u}) map[Key(k)] = Key(k + 100);
  const std::vector<std::pair<uintptr_t, uintptr_t>> expect = {
      {1, 101}, {0x10000, 0x10064},  // bucket 1: newest first
      {2, 102}, {0x20000, 0x20064},  // bucket 2
      {3, 103},                      // bucket 3
      {4, 104},                      // bucket 4
  };
  EXPECT_EQ(Walk(map), expect);
}

// Keys are random 20-bit values, so some repeat; ref keeps one value per key, and matching sizes
// show the walk reports no association twice and misses none.
TEST(MapPtrToPtr, IterationVisitsEveryAssociationOnce) {
  // The argument sets the associations per block, so 2000 inserts span many blocks.
  CTV_MapPtrToPtr map(7);
  std::map<uintptr_t, uintptr_t> ref;
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    uintptr_t k = rng() & 0xFFFFF;
    map[Key(k)] = Key(i);
    ref[k] = i;
  }
  auto walked = Walk(map);
  std::map<uintptr_t, uintptr_t> seen(walked.begin(), walked.end());
  EXPECT_EQ(walked.size(), ref.size());
  EXPECT_EQ(seen, ref);
  EXPECT_EQ(map.GetCount(), static_cast<int>(ref.size()));
}

TEST(MapPtrToPtr, RemovalUnlinksFromAnyPlaceInTheChain) {
  MapProbe map;
  for (uintptr_t k : {0x00010002u, 0x00020001u, 0x00040000u + 0x3u}) map[Key(k)] = Key(k);
  // 0x40003: 3 × 1313 + 4 = 3943, bucket 7; the other two share bucket 3.
  EXPECT_FALSE(map.RemoveKey(Key(0x99)));
  // Unlinking the tail must patch the link of the node before it, which the chain check below
  // confirms.
  EXPECT_TRUE(map.RemoveKey(Key(0x00010002)));  // the tail of bucket 3's chain
  EXPECT_FALSE(map.RemoveKey(Key(0x00010002)));
  EXPECT_EQ(map.Chain(3), (std::vector<uintptr_t>{0x00020001}));
  EXPECT_TRUE(map.RemoveKey(Key(0x00020001)));  // the head
  EXPECT_TRUE(map.Chain(3).empty());
  EXPECT_EQ(map.GetCount(), 1);
  void* v;
  EXPECT_TRUE(map.Lookup(Key(0x40003), v));
}

TEST(MapPtrToPtr, RemovingTheLastAssociationReturnsAllMemory) {
  tvtest::CountingAllocator alloc;
  // Three associations per block: seven inserts take ceil(7/3) = 3 blocks plus the table, the four
  // allocations counted below.
  MapProbe map(3, alloc.get());
  EXPECT_FALSE(map.RemoveKey(Key(1)));  // no table yet
  for (uintptr_t k = 1; k <= 7; ++k) map[Key(k)] = Key(k);
  EXPECT_EQ(alloc.allocs, 1 + 3) << "one table and three blocks of three";
  // The table is taken first and holds 16 pointers; each block is a CTV_Plex header followed by
  // three associations of three pointers each.
  EXPECT_EQ(alloc.sizes[0], 16 * sizeof(void*));
  EXPECT_EQ(alloc.sizes[1], sizeof(CTV_Plex) + 3 * 3 * sizeof(void*));

  // A freed association is used again before a new block is taken.
  map.RemoveKey(Key(3));
  // Key 8 takes the association freed by key 3, so the count stays at 4.
  map[Key(8)] = Key(8);
  EXPECT_EQ(alloc.allocs, 4);

  for (uintptr_t k : {1u, 2u, 4u, 5u, 6u, 7u, 8u}) ASSERT_TRUE(map.RemoveKey(Key(k)));
  EXPECT_EQ(map.GetCount(), 0);
  // Emptying the map by removal frees both the table and the blocks, leaving the allocator with
  // nothing live.
  EXPECT_FALSE(map.HasTable());
  EXPECT_FALSE(map.HasBlocks());
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(map.GetStartPosition(), nullptr);

  map[Key(9)] = Key(90);
  EXPECT_TRUE(map.HasTable());
  // Refilling takes a fresh table and block, 4 + 2 = 6 allocations, at the default 16 buckets.
  EXPECT_EQ(alloc.allocs, 6);
  EXPECT_EQ(map.GetHashTableSize(), 16u);
}

TEST(MapPtrToPtr, AChosenTableSizeIsKept) {
  MapProbe map;
  // Passing false records the size without allocating, so the table appears only at the first
  // insert.
  map.InitHashTable(101, false);
  EXPECT_FALSE(map.HasTable());
  map[Key(1)] = Key(1);
  // 1313 = 13 × 101, so key 1 lands in bucket 0.
  EXPECT_EQ(map.Bucket(Key(1)), 1313u % 101);
  map.RemoveAll();
  // RemoveAll keeps the chosen size for the next table.
  EXPECT_EQ(map.GetHashTableSize(), 101u);
}

TEST(MapPtrToPtr, ANewTableIsRefusedWhileTheMapHoldsAssociations) {
  tvtest::ScopedAssertCapture capture;
  MapProbe map;
  map[Key(5)] = Key(50);
  // Each call made while the map holds an association raises one assertion and is ignored, so the
  // size stays 16 and key 5 is still found.
  map.InitHashTable(64);
  map.InitHashTable(0);
  EXPECT_EQ(capture.count(), 2u);
  EXPECT_EQ(map.GetHashTableSize(), 16u);
  void* v = nullptr;
  EXPECT_TRUE(map.Lookup(Key(5), v));
}

TEST(MapPtrToPtr, FailedTableLeavesTheMapEmptyAndWritesGoNowhere) {
  tvtest::CountingAllocator alloc;
  MapProbe map(10, alloc.get());
  // With failAfter at 0 the table request is refused.
  alloc.failAfter = 0;
  // operator[] still returns a usable reference, to a scratch slot rather than an association, so
  // the write below is dropped and the count stays 0.
  void*& slot = map[Key(1)];
  slot = Key(123);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_FALSE(map.HasTable());
  void* v = nullptr;
  EXPECT_FALSE(map.Lookup(Key(1), v));
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  EXPECT_EQ(map[Key(2)], nullptr) << "the scratch slot reads 0 each time";

  // -1 lifts the refusal, and the same key then inserts normally.
  alloc.failAfter = -1;
  map[Key(1)] = Key(5);
  EXPECT_EQ(map.GetCount(), 1);
}

TEST(MapPtrToPtr, FailedBlockLeavesTheOtherAssociations) {
  tvtest::CountingAllocator alloc;
  CTV_MapPtrToPtr map(2, alloc.get());
  map[Key(1)] = Key(10);
  map[Key(2)] = Key(20);
  // Two associations fill the first block of two, so key 3 needs a new block, which is refused;
  // the existing associations and their iteration are untouched.
  alloc.failAfter = 0;
  map[Key(3)] = Key(30);
  EXPECT_EQ(map.GetCount(), 2);
  void* v = nullptr;
  EXPECT_FALSE(map.Lookup(Key(3), v));
  ASSERT_TRUE(map.Lookup(Key(2), v));
  EXPECT_EQ(v, Key(20));
  EXPECT_EQ(Walk(map).size(), 2u);
}

TEST(MapPtrTemplate, ConvertsKeysAndValues) {
  CTV_MapPtrTemplate<uint32_t, int32_t> map;
  // The template stores keys and values as pointers and converts them back, so the negative value
  // returns intact as -5.
  map.SetAt(0x10002u, -5);
  map.SetAt(7u, 70);
  int32_t v = 0;
  ASSERT_TRUE(map.Lookup(0x10002u, v));
  EXPECT_EQ(v, -5);
  EXPECT_FALSE(map.Lookup(8u, v));

  std::map<uint32_t, int32_t> seen;
  TV_POSITION pos = map.GetStartPosition();
  while (pos) {
    uint32_t k;
    int32_t val;
    map.GetNextAssoc(pos, k, val);
    seen[k] = val;
  }
  EXPECT_EQ(seen, (std::map<uint32_t, int32_t>{{7u, 70}, {0x10002u, -5}}));
  EXPECT_TRUE(map.RemoveKey(7u));
  EXPECT_EQ(map.GetCount(), 1);
}

// Private data: the list's owner adds items straight into the array.
class PrivateDataOwner : public CTV_PrivateData {
 public:
  // Appends straight to the protected list; the self-destruct flag is stored as 1 or 0.
  void Add(void* module, void* data, TV_PD_CALLBACK_FREEDATA callback, bool selfDestruct) {
    m_DataList.Add(TV_PRIVATEDATA{module, data, callback, selfDestruct ? 1 : 0});
  }
  int Count() const { return m_DataList.GetSize(); }
};

// Pointed at each test's local log before use; the Destructing destructor and LogFree append to
// it.
std::vector<std::string>* g_log;

class Destructing : public CTV_DestructObject {
 public:
  explicit Destructing(const char* name) : name_(name) {}
  ~Destructing() override { g_log->push_back(std::string("delete ") + name_); }

 private:
  const char* name_;
};

void LogFree(void* data) { g_log->push_back(std::string("callback ") + static_cast<const char*>(data)); }

TEST(PrivateData, ClearAllReleasesEachItemByItsRule) {
  std::vector<std::string> log;
  g_log = &log;
  static char textA[] = "a";
  static char textB[] = "b";
  PrivateDataOwner owner;
  owner.Add(Key(1), new Destructing("x"), nullptr, true);
  owner.Add(Key(2), textA, &LogFree, false);
  owner.Add(Key(3), nullptr, &LogFree, false);  // null data: skipped
  owner.Add(Key(4), nullptr, nullptr, true);    // null data: skipped
  owner.Add(Key(5), textB, nullptr, false);     // no callback: left alone
  owner.Add(Key(6), new Destructing("y"), &LogFree, true);  // self-destruct wins over the callback
  owner.Add(Key(7), textB, &LogFree, false);
  // Items are released in list order: self-destruct data is deleted through its virtual
  // destructor, otherwise a callback receives the data, and items with null data or no callback
  // are passed over, so seven items give four log entries.
  owner.ClearAll();
  EXPECT_EQ(log, (std::vector<std::string>{"delete x", "callback a", "delete y", "callback b"}));
  EXPECT_EQ(owner.Count(), 0);
  // The first call emptied the list, so a second adds nothing to the log.
  owner.ClearAll();
  EXPECT_EQ(log.size(), 4u);
}

TEST(PrivateData, DestructionClearsTheList) {
  std::vector<std::string> log;
  g_log = &log;
  {
    PrivateDataOwner owner;
    // The owner's destructor releases its items by the same rules as ClearAll.
    owner.Add(Key(1), new Destructing("z"), nullptr, true);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"delete z"}));
}

// The compact map: its owner lays out slots by hand in its segmented array.
class CMapOwner : public CTV_CMapByteStringToPtr {
 public:
  // buffer() exposes the segmented array so slots can be built by hand rather than through
  // inserts.
  explicit CMapOwner(ITV_Allocator* a) : CTV_CMapByteStringToPtr(a) {}
  CTV_SegmentedArray& buffer() { return m_Buffer; }
};

// A compact key is 8 bytes of marker and low word beside a pointer, and a slot adds one value
// pointer.
TEST(CMapByteStringToPtr, SlotsHaveTheCompactLayout) {
  EXPECT_EQ(sizeof(TV_CompactString), 8 + sizeof(void*));
  EXPECT_EQ(sizeof(TV_CMapSlot), 8 + 2 * sizeof(void*));
}

TEST(CMapByteStringToPtr, IteratesTheValuesOfTheSlotsInUse) {
  tvtest::CountingAllocator alloc;
  CMapOwner map(alloc.get());
  EXPECT_EQ(map.GetStartPosition(), nullptr);

  // Two segments of 16 slots under one index node (depth 1).
  CTV_SegmentedArray& buf = map.buffer();
  // The hand-built layout below relies on this geometry: one index node of 4 entries, each able to
  // point to a segment of 16 slots.
  ASSERT_EQ(buf.m_UnitSize, static_cast<int32_t>(sizeof(TV_CMapSlot)));
  ASSERT_EQ(buf.m_SegmentSize, 16);
  ASSERT_EQ(buf.m_IndexSize, 4);
  // Everything is taken from the map's own allocator, so RemoveAll returns it there and alloc.live
  // can confirm nothing is left.
  void** node = static_cast<void**>(alloc.Alloc(4 * sizeof(void*)));
  for (int i = 0; i < 4; ++i) node[i] = nullptr;
  for (int s = 0; s < 2; ++s) {
    TV_CMapSlot* seg = static_cast<TV_CMapSlot*>(alloc.Alloc(16 * sizeof(TV_CMapSlot)));
    for (int i = 0; i < 16; ++i) {
      seg[i] = TV_CMapSlot{};
      seg[i].m_CompactKey.m_Marker = TV_COMPACT_FREE;
    }
    node[s] = seg;
  }
  buf.m_pIndex = node;
  buf.m_IndexDepth = 1;
  // Slots 0 to 19 count as data: all of segment 0 and slots 16 to 19 of segment 1.
  buf.m_DataSize = 20;

  auto slot = [&](int i) { return static_cast<TV_CMapSlot*>(buf.GetAt(i)); };
  const char shortKey[] = "ab";
  // Slot 17 sits at offset 1 of the second segment; each of these slots gets marker 2 with "ab"
  // packed into the low word, first byte lowest.
  for (int i : {2, 3, 17}) {
    slot(i)->m_CompactKey.m_Marker = 2;
    slot(i)->m_CompactKey.m_LoWord = static_cast<uint32_t>(shortKey[0] | shortKey[1] << 8);
    slot(i)->m_pValue = Key(100 + i);
  }
  // A long key owns its characters.
  slot(19)->m_CompactKey.m_Marker = TV_COMPACT_LONG;
  // 40 matches the size of the buffer allocated for this key.
  slot(19)->m_CompactKey.m_LoWord = 40;
  slot(19)->m_CompactKey.m_pBuffer = static_cast<uint8_t*>(alloc.Alloc(40));
  slot(19)->m_pValue = Key(119);

  std::vector<uintptr_t> values;
  TV_POSITION pos = map.GetStartPosition();
  EXPECT_EQ(pos, reinterpret_cast<TV_POSITION>(3)) << "first slot in use is 2";
  while (pos) values.push_back(reinterpret_cast<uintptr_t>(map.GetNextAssoc(pos)));
  // Iteration skips free slots and follows index order across the segment boundary.
  EXPECT_EQ(values, (std::vector<uintptr_t>{102, 103, 117, 119}));

  map.RemoveAll();
  EXPECT_TRUE(alloc.live.empty()) << "long key, segments and node freed";
  EXPECT_EQ(map.GetStartPosition(), nullptr);
}

}  // namespace

namespace {

class StringMapProbe : public CTV_MapByteStringToPtr {
 public:
  using CTV_MapByteStringToPtr::CTV_MapByteStringToPtr;
  uint32_t Hash(const CTV_ByteStringC& key) const { return HashKey(key); }
  uint32_t Bucket(const CTV_ByteStringC& key) const {
    uint32_t b;
    GetAssocAt(key, b);
    return b;
  }
  bool HasTable() const { return m_pHashTable != nullptr; }
};

std::vector<std::pair<std::string, uintptr_t>> WalkStrings(const CTV_MapByteStringToPtr& map) {
  std::vector<std::pair<std::string, uintptr_t>> out;
  TV_POSITION pos = map.GetStartPosition();
  while (pos) {
    CTV_ByteString k;
    void* v = nullptr;
    map.GetNextAssoc(pos, k, v);
    out.emplace_back(std::string(k.GetCStr(), k.GetLength()), reinterpret_cast<uintptr_t>(v));
  }
  return out;
}

// Each step multiplies by 31 and adds the unsigned byte: "abc" gives (97 × 31 + 98) × 31 + 99 =
// 96354, and 96354 mod 16 = 2, the bucket checked at the end.
TEST(MapByteStringToPtr, KeysHashByte31) {
  StringMapProbe map;
  struct Case {
    std::string key;
    uint32_t hash;
  } cases[] = {
      {"abc", 96354},
      {"", 0},
      {"a", 97},
      {"\xFF", 255},  // bytes are unsigned
      {std::string("a\0b", 3), (97u * 31 + 0) * 31 + 98},
      {"hello world, long enough to wrap", 0},
  };
  // The last hash wraps in 32 bits; compute it the long way.
  uint32_t h = 0;
  // unsigned char keeps bytes above 0x7F positive, and uint32_t wraps modulo 2^32.
  for (unsigned char c : cases[5].key) h = h * 31 + c;
  cases[5].hash = h;
  for (const Case& c : cases) {
    const CTV_ByteStringC view(c.key.data(), static_cast<int32_t>(c.key.size()));
    EXPECT_EQ(map.Hash(view), c.hash) << c.key;
    EXPECT_EQ(map.Bucket(view), c.hash % 16) << c.key;
  }
  EXPECT_EQ(map.Bucket("abc"), 2u);
}

TEST(MapByteStringToPtr, BinaryAndEmptyKeysAreKeysLikeAnyOther) {
  CTV_MapByteStringToPtr map;
  const std::string k1("a\0b", 3), k2("a\0c", 3);
  map[CTV_ByteStringC(k1.data(), 3)] = Key(1);
  map[CTV_ByteStringC(k2.data(), 3)] = Key(2);
  map[""] = Key(3);
  map["a"] = Key(4);
  EXPECT_EQ(map.GetCount(), 4);
  void* v = nullptr;
  ASSERT_TRUE(map.Lookup(CTV_ByteStringC(k1.data(), 3), v));
  EXPECT_EQ(v, Key(1));
  ASSERT_TRUE(map.Lookup(CTV_ByteStringC(k2.data(), 3), v));
  EXPECT_EQ(v, Key(2));
  ASSERT_TRUE(map.Lookup("", v));
  EXPECT_EQ(v, Key(3));
  EXPECT_FALSE(map.Lookup("b", v));
  // Length is part of the key, so embedded zero bytes count and a two-byte prefix of k1 is not
  // found.
  EXPECT_FALSE(map.Lookup(CTV_ByteStringC(k1.data(), 2), v)) << "a prefix is another key";
}

TEST(MapByteStringToPtr, IterationFollowsTheBucketsAndTheChains) {
  CTV_MapByteStringToPtr map;
  // "a" 97 -> bucket 1, "q" 113 -> 1, "b" 98 -> 2, "abc" -> 2, "" -> 0.
  for (const char* k : {"a", "b", "abc", "q", ""}) map[k] = Key(std::strlen(k) + 10);
  // Bucket 0 holds "", bucket 1 holds "q" before "a" because it was inserted later, and bucket 2
  // holds "abc" before "b"; each value is the key length plus 10.
  const std::vector<std::pair<std::string, uintptr_t>> expect = {
      {"", 10}, {"q", 11}, {"a", 11}, {"abc", 13}, {"b", 11}};
  EXPECT_EQ(WalkStrings(map), expect);
}

TEST(MapByteStringToPtr, GetNextAssocHandsOutSharedKeys) {
  CTV_MapByteStringToPtr map;
  map["key"] = Key(1);
  TV_POSITION pos = map.GetStartPosition();
  CTV_ByteString k1, k2;
  void* v;
  map.GetNextAssoc(pos, k1, v);
  EXPECT_EQ(pos, nullptr);
  pos = map.GetStartPosition();
  map.GetNextAssoc(pos, k2, v);
  // GetNextAssoc assigns the map's stored key to the out-parameter, so both copies point at the
  // same characters.
  EXPECT_EQ(k1.GetCStr(), k2.GetCStr()) << "both share the map's record";
  map.RemoveAll();
  EXPECT_TRUE(k1 == "key") << "and keep it alive after the map lets go";
}

TEST(MapByteStringToPtr, RemovalAndRefill) {
  tvtest::CountingAllocator alloc;
  // Two associations per block, so the keys spread over many blocks.
  StringMapProbe map(2, alloc.get());
  std::map<std::string, uintptr_t> ref;
  for (int i = 0; i < 300; ++i) {
    // 7919 mod 1000 = 919 is coprime with 1000, so i × 7919 mod 1000 differs for every i below
    // 1000 and all 300 keys are distinct.
    std::string k = "key" + std::to_string(i * 7919 % 1000);
    map[k.c_str()] = Key(i);
    ref[k] = i;
  }
  EXPECT_EQ(map.GetCount(), static_cast<int>(ref.size()));
  // Walking ref in sorted order, each pass removes one key and skips the next, so half remain;
  // each removal must succeed once and then fail.
  for (auto it = ref.begin(); it != ref.end();) {
    EXPECT_TRUE(map.RemoveKey(it->first.c_str()));
    EXPECT_FALSE(map.RemoveKey(it->first.c_str()));
    it = ref.erase(it);
    if (it != ref.end()) ++it;  // every other key
  }
  auto walked = WalkStrings(map);
  const std::map<std::string, uintptr_t> seen(walked.begin(), walked.end());
  EXPECT_EQ(seen, ref);
  for (auto& kv : ref) EXPECT_TRUE(map.RemoveKey(kv.first.c_str()));
  EXPECT_EQ(map.GetCount(), 0);
  // Removing the last association frees the table, and the insert below then starts from nothing.
  EXPECT_FALSE(map.HasTable());
  EXPECT_TRUE(alloc.live.empty());
  map["again"] = Key(1);
  EXPECT_EQ(map.GetCount(), 1);
}

// A system table over the C heap that refuses every request while `refuse` is set.
bool g_refuse = false;
// Allocation and reallocation return null while g_refuse is set; frees always go to the C heap.
void* RefusingAlloc(TVMem_SystemMgr*, uint32_t size, uint32_t) { return g_refuse ? nullptr : std::malloc(size); }
void* RefusingAllocDebug(TVMem_SystemMgr* t, uint32_t size, uint32_t f, const char*, int32_t) {
  return RefusingAlloc(t, size, f);
}
void* RefusingRealloc(TVMem_SystemMgr*, void* p, uint32_t size, uint32_t) {
  return g_refuse ? nullptr : std::realloc(p, size);
}
void* RefusingReallocDebug(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t f, const char*, int32_t) {
  return RefusingRealloc(t, p, size, f);
}
void RefusingFree(TVMem_SystemMgr*, void* p, uint32_t) { std::free(p); }

TEST(MapByteStringToPtr, AKeyThatCannotBeCopiedIsNotInserted) {
  // Entries are positional; the nulls fill the slots this table does not use.
  TVMem_SystemMgr table = {RefusingAlloc, RefusingAllocDebug, RefusingRealloc, RefusingReallocDebug,
                           nullptr,       nullptr,            RefusingFree,    nullptr};
  tvtest::CountingAllocator alloc;  // the map's own blocks still come
  StringMapProbe map(4, alloc.get());
  map["kept"] = Key(1);
  // The key copy comes from the default manager, so swapping its system table makes only the copy
  // fail.
  TVMem_SystemMgr* previous = TVMem_Testing_SetDefaultSystemMgr(&table);
  g_refuse = true;
  // With the copy refused, operator[] returns a slot outside the map, so the write is lost.
  void*& slot = map["lost"];
  slot = Key(99);
  g_refuse = false;
  // Restored at once so nothing after this point sees the refusing table.
  TVMem_Testing_SetDefaultSystemMgr(previous);
  EXPECT_EQ(map.GetCount(), 1);
  void* v = nullptr;
  EXPECT_FALSE(map.Lookup("lost", v));
  EXPECT_FALSE(map.Lookup("", v)) << "no association under an empty key either";
  ASSERT_TRUE(map.Lookup("kept", v));
  EXPECT_EQ(v, Key(1));
}

TEST(MapByteStringToPtr, FailedTableLeavesTheMapEmpty) {
  tvtest::CountingAllocator alloc;
  StringMapProbe map(4, alloc.get());
  // As with pointer keys, a refused table leaves neither a table nor an association.
  alloc.failAfter = 0;
  map["x"] = Key(1);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_FALSE(map.HasTable());
  EXPECT_EQ(map.GetStartPosition(), nullptr);
}

}  // namespace
