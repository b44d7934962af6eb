/*
 * Tests the growable byte buffer CTV_BinaryBuf and its text forms CTV_ByteTextBuf and
 * CTV_WideTextBuf. The growth policy is measured through TestAllocator, which records every
 * successful request size, counts frees and can be told to refuse. Each failed growth must leave
 * the size, block and bytes as they were. Views from GetByteString and GetWideString point at the
 * buffer's own bytes, while the L copies are made through the buffer's allocator and are freed by
 * the caller.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_buffer.h"

namespace {

// An allocator over the C heap that records what it is asked and can be told to refuse.
struct TestAllocator {
  // Must stay the first member: Of casts the table pointer passed to each callback back to the
  // whole TestAllocator.
  ITV_Allocator table;
  bool refuse = false;
  std::vector<uint32_t> sizes;  // every successful (re)allocation
  int frees = 0;
};

// Recovers the TestAllocator from its table.
TestAllocator* Of(ITV_Allocator* self) { return reinterpret_cast<TestAllocator*>(self); }
// A refused request returns null without being recorded, so sizes lists only the blocks that were
// actually handed out.
void* TestAlloc(ITV_Allocator* self, uint32_t size) {
  if (Of(self)->refuse) return nullptr;
  Of(self)->sizes.push_back(size);
  return std::malloc(size);
}
void* TestAllocDebug(ITV_Allocator* self, uint32_t size, const char*, int32_t) { return TestAlloc(self, size); }
void* TestRealloc(ITV_Allocator* self, void* p, uint32_t size) {
  if (Of(self)->refuse) return nullptr;
  Of(self)->sizes.push_back(size);
  return std::realloc(p, size);
}
void* TestReallocDebug(ITV_Allocator* self, void* p, uint32_t size, const char*, int32_t) {
  return TestRealloc(self, p, size);
}
void TestFree(ITV_Allocator* self, void* p) {
  Of(self)->frees++;
  std::free(p);
}

struct ScopedAllocator : TestAllocator {
  // Fills the table with the test callbacks when the allocator is made.
  ScopedAllocator() { table = {TestAllocDebug, TestAlloc, TestReallocDebug, TestRealloc, TestFree}; }
  ITV_Allocator* get() { return &table; }
};

// A buffer with no fixed step grows only when an append does not fit, to the old size plus a
// quarter of it, but by at least 128: 640 gets 160 more to reach 800, and 800 gets 200 to reach
// 1000.
TEST(BinaryBuf, AutomaticStepGrowsByAQuarterButAtLeast128) {
  ScopedAllocator alloc;
  CTV_BinaryBuf buf(alloc.get());
  // The byte count at which each growth happens, and the block size it gives.
  const struct {
    int bytes;
    int32_t blockSize;
  } steps[] = {{1, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 384}, {513, 640}, {641, 800}, {801, 1000}};
  // Bytes are appended one at a time, so each growth happens at the first byte that no longer
  // fits.
  int appended = 0;
  for (const auto& step : steps) {
    while (appended < step.bytes) buf.AppendByte(static_cast<uint8_t>(appended++));
    EXPECT_EQ(buf.GetAllocSize(), step.blockSize) << "after " << step.bytes << " bytes";
  }
  // The growth to 512 happens between the listed steps, when byte 385 is appended.
  EXPECT_EQ(alloc.sizes, (std::vector<uint32_t>{128, 256, 384, 512, 640, 800, 1000}));
  EXPECT_EQ(buf.GetSize(), 801);
  for (int i = 0; i < 801; ++i) ASSERT_EQ(buf.GetBuffer()[i], static_cast<uint8_t>(i));
}

TEST(BinaryBuf, FixedStepRoundsUpToItsMultiple) {
  CTV_BinaryBuf buf;
  // EstimateSize(0, 1000) sets a fixed step of 1000 without allocating; later growth rounds the
  // needed size up to a multiple of it, so 1501 bytes take 2000.
  buf.EstimateSize(0, 1000);
  buf.AppendByte(1);
  EXPECT_EQ(buf.GetAllocSize(), 1000);
  // A null source reserves the bytes without copying anything into them.
  buf.AppendBlock(nullptr, 1500);
  EXPECT_EQ(buf.GetAllocSize(), 2000);
  EXPECT_EQ(buf.GetSize(), 1501);
  // EstimateSize gives exactly what it is asked for, and never shrinks.
  buf.EstimateSize(4321, 1000);
  // An explicit size is allocated as given, 4321 here, not rounded to the step.
  EXPECT_EQ(buf.GetAllocSize(), 4321);
  // A smaller size never shrinks the block, and the data size is unaffected.
  buf.EstimateSize(10, 0);
  EXPECT_EQ(buf.GetAllocSize(), 4321);
  EXPECT_EQ(buf.GetSize(), 1501);
}

TEST(BinaryBuf, AppendBlockCopiesAndNullSourceReserves) {
  CTV_BinaryBuf buf;
  buf.AppendBlock("abc", 3);
  buf.AppendBlock(nullptr, 2);
  buf.AppendBlock("de", 2);
  // Zero and negative lengths append nothing.
  buf.AppendBlock("ignored", 0);
  buf.AppendBlock("ignored", -4);
  ASSERT_EQ(buf.GetSize(), 7);
  EXPECT_EQ(std::memcmp(buf.GetBuffer(), "abc", 3), 0);
  EXPECT_EQ(std::memcmp(buf.GetBuffer() + 5, "de", 2), 0);
  // Clear resets the size but keeps the 128-byte block.
  buf.Clear();
  EXPECT_EQ(buf.GetSize(), 0);
  EXPECT_EQ(buf.GetAllocSize(), 128);
}

TEST(BinaryBuf, AppendingItsOwnBytesSurvivesGrowth) {
  CTV_BinaryBuf buf;
  for (int i = 0; i < 100; ++i) buf.AppendByte(static_cast<uint8_t>(i));
  // 200 bytes do not fit the 128-byte block: the source moves with it.
  buf.AppendBlock(buf.GetBuffer(), buf.GetSize());
  ASSERT_EQ(buf.GetSize(), 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(buf.GetBuffer()[i], static_cast<uint8_t>(i % 100));
}

// The block is exactly full at 128 bytes, so every later append needs growth, and each refusal
// must leave size, capacity, block address and contents untouched.
TEST(BinaryBuf, FailedGrowthLeavesEverythingAsItWas) {
  ScopedAllocator alloc;
  CTV_BinaryBuf buf(alloc.get());
  buf.AppendBlock("0123456789", 10);
  for (int i = 10; i < 128; ++i) buf.AppendByte('x');
  uint8_t* block = buf.GetBuffer();
  // ExpandBuf is checked here too: with growth refused it must not change the block.
  alloc.refuse = true;
  buf.AppendByte('y');
  buf.AppendBlock("abc", 3);
  buf.AppendBlock(nullptr, 3);
  buf.ExpandBuf(5);
  EXPECT_EQ(buf.GetSize(), 128);
  EXPECT_EQ(buf.GetAllocSize(), 128);
  EXPECT_EQ(buf.GetBuffer(), block);
  EXPECT_EQ(std::memcmp(buf.GetBuffer(), "0123456789", 10), 0);
  alloc.refuse = false;
  buf.AppendByte('y');
  EXPECT_EQ(buf.GetSize(), 129);
}

// A size that wraps past 32 bits, or that the step rounds past the manager's limit, is refused
// before any request reaches the allocator, so sizes keeps only the first 128.
TEST(BinaryBuf, GrowthBeyondTheLimitIsRefusedNotWrapped) {
  ScopedAllocator alloc;
  CTV_BinaryBuf buf(alloc.get());
  buf.AppendBlock("abcd", 4);
  // 4 + 0x7FFFFFFF overflows 32 bits; a step that rounds past the manager's limit is refused as well.
  buf.AppendBlock(nullptr, 0x7FFFFFFF);
  // With a step of 0x40000000, the 4 existing bytes plus 0x40000000 round up to 0x80000000.
  buf.EstimateSize(0, 0x40000000);
  buf.AppendBlock(nullptr, 0x40000000);
  EXPECT_EQ(buf.GetSize(), 4);
  EXPECT_EQ(buf.GetAllocSize(), 128);
  EXPECT_EQ(alloc.sizes, (std::vector<uint32_t>{128}));
}

// DetachBuffer gives the block to the caller: the buffer forgets it and its destructor no longer
// frees it.
TEST(BinaryBuf, DetachHandsOverTheBlock) {
  ScopedAllocator alloc;
  uint8_t* block;
  {
    CTV_BinaryBuf buf(alloc.get());
    buf.AppendBlock("xyz", 3);
    block = buf.GetBuffer();
    buf.DetachBuffer();
    EXPECT_EQ(buf.GetBuffer(), nullptr);
    EXPECT_EQ(buf.GetSize(), 0);
    EXPECT_EQ(buf.GetAllocSize(), 0);
  }
  // No free happened, so the block still holds "xyz" until the test frees it itself.
  EXPECT_EQ(alloc.frees, 0);
  EXPECT_EQ(std::memcmp(block, "xyz", 3), 0);
  TestFree(alloc.get(), block);
  {
    CTV_BinaryBuf buf(alloc.get());
    buf.AppendByte(1);
  }
  // One free by the test and one by the second buffer's destructor.
  EXPECT_EQ(alloc.frees, 2);
}

// Sizes are in bytes, two for each unit, while GetLength counts units: 65 units take 130 bytes,
// which needs the 256-byte block.
TEST(WideTextBuf, AppendCharCountsTwoBytesPerUnit) {
  ScopedAllocator alloc;
  CTV_WideTextBuf buf(alloc.get());
  for (char16_t c = u'a'; c < u'a' + 65; ++c) buf.AppendChar(c);
  EXPECT_EQ(buf.GetSize(), 130);
  EXPECT_EQ(buf.GetLength(), 65);
  EXPECT_EQ(buf.GetAllocSize(), 256);
  const char16_t* units = reinterpret_cast<const char16_t*>(buf.GetBuffer());
  EXPECT_EQ(units[0], u'a');
  EXPECT_EQ(units[64], char16_t(u'a' + 64));
  alloc.refuse = true;
  // The 256-byte block has room for 63 more units; after it fills, each append is refused and the
  // size stays at 256.
  for (int i = 0; i < 100; ++i) buf.AppendChar(u'z');
  EXPECT_EQ(buf.GetSize(), 256);
}

// An empty buffer's view has no pointer, so "" stands in for it when the string is built.
std::string Text(const CTV_BinaryBuf& buf) {
  CTV_ByteStringC view = buf.GetByteString();
  return std::string(view.GetCStr() ? view.GetCStr() : "", static_cast<size_t>(view.GetLength()));
}

// Under the failing heap of the default manager, appends to an unallocated buffer do nothing and
// the buffer keeps no block; it works again once the heap does.
TEST(BinaryBuf, FailedGrowthOnTheDefaultManager) {
  CTV_BinaryBuf buf;
  {
    tvtest::ScopedFailingHeap heap;
    buf.AppendBlock("abc", 3);
    buf.AppendByte('d');
    EXPECT_GE(heap.failures(), 2);
  }
  EXPECT_EQ(buf.GetSize(), 0);
  EXPECT_EQ(buf.GetBuffer(), nullptr);
  buf.AppendBlock("abc", 3);
  EXPECT_EQ(Text(buf), "abc");
}

// GetByteStringL copies through the buffer's allocator and the caller empties it with that same
// allocator.
TEST(BinaryBuf, ViewsAndAllocatorOwnedCopies) {
  ScopedAllocator alloc;
  CTV_BinaryBuf buf(alloc.get());
  EXPECT_EQ(buf.GetByteString().GetLength(), 0);
  buf.AppendBlock("hello", 5);
  CTV_ByteStringC view = buf.GetByteString();
  EXPECT_EQ(view.GetPtr(), buf.GetBuffer());
  EXPECT_EQ(view.GetLength(), 5);
  CTV_ByteStringL copy;
  buf.GetByteStringL(copy);
  ASSERT_NE(copy.m_Ptr, nullptr);
  EXPECT_STREQ(copy.m_Ptr, "hello");
  // The copy came from the buffer's allocator: its block and the copy's.
  EXPECT_EQ(alloc.sizes, (std::vector<uint32_t>{128, 6}));
  copy.Empty(alloc.get());
  EXPECT_EQ(alloc.frees, 1);
}

TEST(ByteTextBuf, AppendsTextAndNumbers) {
  CTV_ByteTextBuf buf;
  // Integers are written in decimal, including INT32_MIN.
  buf << "x=" << -42 << " " << 0 << "," << INT32_MIN << ";";
  EXPECT_EQ(Text(buf), "x=-42 0,-2147483648;");
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},           {3.14159265, "3.14159"}, {1e-9, "0"}, {-2.0, "-2"},
      {1234.5678, "1234.57"}, {100000.0, "100000"},    {0.5, "0.5"},
      // Beyond the float range the value is the infinity of its sign, which TV_ftoa writes as the int32 limit.
      {1e300, "2147483647"}, {-1e300, "-2147483647"},
  };
  // Doubles are written through the float formatting of TV_ftoa, so they keep six significant
  // digits.
  for (const auto& c : cases) {
    CTV_ByteTextBuf number;
    number << c.value;
    EXPECT_EQ(Text(number), c.text) << c.value;
  }
}

TEST(ByteTextBuf, AppendsBuffersIncludingItself) {
  CTV_ByteTextBuf a, b;
  a << "ab";
  b << "cd";
  a << b;
  EXPECT_EQ(Text(a), "abcd");
  // Each self-append doubles the buffer, so the 4 bytes of "abcd" become 4 * 64 = 256 after six
  // rounds, with the source read even when the block moves.
  for (int i = 0; i < 6; ++i) a << a;
  EXPECT_EQ(a.GetSize(), 4 * 64);
  EXPECT_EQ(Text(a).substr(248), "abcdabcd");
  // The operator returns the buffer itself, so appends chain, and an empty view adds nothing.
  EXPECT_EQ(&(a << CTV_ByteStringC()), &a);
  EXPECT_EQ(a.GetSize(), 256);
}

TEST(WideTextBuf, ViewsOfUnits) {
  ScopedAllocator alloc;
  CTV_WideTextBuf buf(alloc.get());
  EXPECT_EQ(buf.GetWideString().GetLength(), 0);
  buf << CTV_WideStringC(u"abc");
  // Three units take 6 bytes.
  EXPECT_EQ(buf.GetSize(), 6);
  CTV_WideStringC view = buf.GetWideString();
  EXPECT_EQ(view.GetLength(), 3);
  EXPECT_EQ(view, CTV_WideStringC(u"abc"));
  buf.AppendChar(u'\u20AC');
  CTV_WideStringL copy;
  buf.GetWideStringL(copy);
  ASSERT_EQ(copy.m_Length, 4);
  EXPECT_EQ(std::u16string(copy.m_Ptr), u"abc\u20AC");
  // The copy is 4 units plus a terminating unit, 5 * 2 = 10 bytes, and it is the last request made
  // to the allocator.
  EXPECT_EQ(alloc.sizes.back(), 10u);
  copy.Empty(alloc.get());
}

}  // namespace
