/*
 * Tests the growable arrays of tvcrt: the CTV_BasicArray with its growth step, size limits and
 * zeroing, the typed CTV_ArrayTemplate, CTV_ObjectArray, which runs element constructors and
 * destructors, and CTV_SegmentedArray walked through trees built by hand. Probe and TypedProbe
 * subclass the arrays only to read the protected capacity, buffer and unit size.
 * tvtest::CountingAllocator records every allocation, reallocation and free and can be made to
 * fail. The allocation and failure tests depend on it, while ScopedAssertCapture collects
 * assertion reports instead of letting them stop the run.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "common/test_support.h"
#include "counting_allocator.h"
#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_geometry.h"

namespace {

// Reads the fields a user cannot see, to check capacities.
class Probe : public CTV_BasicArray {
 public:
  explicit Probe(int unit, ITV_Allocator* a = nullptr) : CTV_BasicArray(unit, a) {}
  int capacity() const { return m_nMaxSize; }
  const uint8_t* data() const { return m_pData; }
  int unit() const { return m_nUnitSize; }
};

template <class T>
class TypedProbe : public CTV_ArrayTemplate<T> {
 public:
  using CTV_ArrayTemplate<T>::CTV_ArrayTemplate;
  int capacity() const { return this->m_nMaxSize; }
};

TEST(BasicArray, AddingOneByOneGrowsByTheAutomaticStep) {
  TypedProbe<uint32_t> a;
  std::vector<int> caps;
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(a.Add(i * 10));
    caps.push_back(a.capacity());
  }
  // The first Add allocates exactly one unit. The next grows by the automatic step of four, so a
  // capacity of 1 + 4 = 5 also holds the following three adds.
  EXPECT_EQ(caps, (std::vector<int>{1, 5, 5, 5, 5}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.GetAt(i), static_cast<uint32_t>(i * 10));
}

TEST(BasicArray, GrowthStepIsAnEighthBetweenFourAnd1024) {
  struct Case {
    int size, growBy, capacityAfterOneMore;
  } cases[] = {
      {1, 0, 5},            // size / 8 = 0, raised to 4
      {40, 0, 45},          // 5
      {100, 0, 112},        // 12
      {10000, 0, 11024},    // 1250, held at 1024
      {100, 3, 103},        // a fixed step
      {100, 1000, 1100},
  };
  for (const Case& c : cases) {
    Probe a(4);
    ASSERT_TRUE(a.SetSize(c.size, c.growBy));
    EXPECT_EQ(a.capacity(), c.size) << "the first allocation is exact";
    // A step of -1 keeps the step given to the first SetSize, as the {100, 3, 103} case shows; a
    // step of 0 means the automatic step.
    ASSERT_TRUE(a.SetSize(c.size + 1, -1));
    EXPECT_EQ(a.capacity(), c.capacityAfterOneMore) << "size " << c.size << " step " << c.growBy;
    EXPECT_EQ(a.GetSize(), c.size + 1);
  }
}

TEST(BasicArray, AJumpPastTheStepAllocatesExactly) {
  Probe a(4);
  ASSERT_TRUE(a.SetSize(10, -1));
  // From 10 units the automatic step is four, which would reach 14. Since 50 lies past that,
  // exactly 50 units are allocated.
  ASSERT_TRUE(a.SetSize(50, -1));
  EXPECT_EQ(a.capacity(), 50);
}

TEST(BasicArray, NewUnitsReadZeroEvenWhereRemovedUnitsWere) {
  TypedProbe<uint32_t> a;
  // Over these eight adds the capacity runs 1, 5, 9.
  for (uint32_t i = 1; i <= 8; ++i) a.Add(i);
  ASSERT_TRUE(a.RemoveAt(2, 3));  // 1 2 6 7 8; the tail of the block still holds old values
  EXPECT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a.capacity(), 9);     // removal keeps the memory
  // Growing back into the old block must zero units 5 to 8, even though the removed values still
  // sit beyond the size.
  ASSERT_TRUE(a.SetSize(9, -1));
  const uint32_t expect[] = {1, 2, 6, 7, 8, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], expect[i]) << i;
}

TEST(BasicArray, ShrinkingKeepsTheMemoryAndZeroEmptiesIt) {
  Probe a(2);
  ASSERT_TRUE(a.SetSize(20, -1));
  ASSERT_TRUE(a.SetSize(3, -1));
  EXPECT_EQ(a.capacity(), 20);
  ASSERT_TRUE(a.SetSize(0, -1));
  // Size zero frees the block outright, unlike any other shrink.
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.data(), nullptr);
}

TEST(BasicArray, SizesBeyondTheLimitEmptyTheArray) {
  struct Case {
    int unit, size;
  } cases[] = {{1, 0x10000001}, {4, 0x04000001}, {16, 0x01000001}, {1, -1}, {4, INT_MIN}};
  // Each size is one unit past 0x10000000 bytes for its unit size (4 × 0x04000001 = 0x10000004),
  // and two sizes are negative. Every case fails and leaves the array empty rather than at its old
  // size 7.
  for (const Case& c : cases) {
    Probe a(c.unit);
    ASSERT_TRUE(a.SetSize(7, -1));
    EXPECT_FALSE(a.SetSize(c.size, -1)) << c.unit << " " << c.size;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(a.data(), nullptr);
  }
}

TEST(BasicArray, BadUnitSizesBecomeFour) {
  // A unit larger than 0x10000000 bytes, or of zero, falls back to 4; exactly 0x10000000 is kept.
  EXPECT_EQ(Probe(0x10000001).unit(), 4);
  EXPECT_EQ(Probe(0).unit(), 4);
  EXPECT_EQ(Probe(0x10000000).unit(), 0x10000000);
}

TEST(BasicArray, InsertSpaceOpensZeroedUnits) {
  TypedProbe<uint32_t> a;
  for (uint32_t v : {11u, 22u, 33u}) a.Add(v);

  void* p = a.InsertSpaceAt(5, 2);  // past the end: the gap and the new units are zero
  ASSERT_NE(p, nullptr);
  // The returned pointer is the first inserted unit, not the start of the zero gap before it.
  EXPECT_EQ(p, a.GetDataPtr(5));
  ASSERT_EQ(a.GetSize(), 7);
  const uint32_t afterGap[] = {11, 22, 33, 0, 0, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], afterGap[i]);

  a[3] = 44;
  p = a.InsertSpaceAt(1, 2);  // inside: the rest moves up
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, a.GetDataPtr(1));
  // The 44 at index 3 moves up two places, to index 5.
  const uint32_t afterMiddle[] = {11, 0, 0, 22, 33, 44, 0, 0, 0};
  ASSERT_EQ(a.GetSize(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], afterMiddle[i]) << i;
}

TEST(BasicArray, InsertSpaceRefusesBadArguments) {
  TypedProbe<uint32_t> a;
  a.Add(1);
  // A negative index, or a count of zero or less, returns null and leaves the size unchanged.
  EXPECT_EQ(a.InsertSpaceAt(-1, 1), nullptr);
  EXPECT_EQ(a.InsertSpaceAt(0, 0), nullptr);
  EXPECT_EQ(a.InsertSpaceAt(0, -3), nullptr);
  EXPECT_EQ(a.GetSize(), 1);
}

TEST(BasicArray, InsertSpaceWhoseTotalPassesTheLimitEmptiesWithoutOverflow) {
  // index + count and size + count both past INT_MAX: the total is beyond the limit, so the size rule applies.
  for (auto args : {std::pair<int, int>{INT_MAX, 5}, {0, INT_MAX}, {1, INT_MAX}}) {
    TypedProbe<uint32_t> a;
    a.Add(1);
    a.Add(2);
    // The array is emptied rather than left at size 2, the same rule SetSize follows beyond the
    // limit.
    EXPECT_EQ(a.InsertSpaceAt(args.first, args.second), nullptr);
    EXPECT_EQ(a.GetSize(), 0);
  }
}

TEST(BasicArray, RemoveAtChecksTheWholeRun) {
  struct Case {
    int index, count;
    bool ok;
    std::vector<uint32_t> left;
  } cases[] = {
      {1, 3, false, {1, 2, 3}},  // runs past the end
      {-1, 1, false, {1, 2, 3}},
      {0, 0, false, {1, 2, 3}},
      {1, INT_MAX, false, {1, 2, 3}},
      {1, 1, true, {1, 3}},
      {0, 3, true, {}},
      {2, 1, true, {1, 2}},
  };
  for (const Case& c : cases) {
    CTV_ArrayTemplate<uint32_t> a;
    for (uint32_t v : {1u, 2u, 3u}) a.Add(v);
    // A failed call removes nothing. A run must start at a valid index, have a positive count and
    // end within the size; a count of INT_MAX is refused as well.
    EXPECT_EQ(a.RemoveAt(c.index, c.count), c.ok) << c.index << "," << c.count;
    std::vector<uint32_t> left;
    for (int i = 0; i < a.GetSize(); ++i) left.push_back(a[i]);
    EXPECT_EQ(left, c.left);
  }
}

TEST(BasicArray, GetDataPtrIsNullOutsideTheUnitsInUse) {
  CTV_ArrayTemplate<uint32_t> a;
  // An empty array has no data pointer, even at index 0.
  EXPECT_EQ(a.GetDataPtr(0), nullptr);
  a.Add(5);
  a.Add(6);
  EXPECT_EQ(a.GetDataPtr(-1), nullptr);
  EXPECT_EQ(a.GetDataPtr(2), nullptr);
  ASSERT_NE(a.GetDataPtr(1), nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(a.GetDataPtr(1)), 6u);
}

TEST(BasicArray, AllocationGoesThroughTheAllocator) {
  tvtest::CountingAllocator alloc;
  {
    TypedProbe<uint32_t> a(alloc.get());
    a.Add(1);  // exact: 1 unit
    a.Add(2);  // 1 + 4 units
    // Two blocks of 4 and 20 bytes: one unit, then five units after the step of four.
    EXPECT_EQ(alloc.allocs, 1);
    EXPECT_EQ(alloc.reallocs, 1);
    EXPECT_EQ(alloc.sizes, (std::vector<uint32_t>{4, 20}));
  }
  // The destructor frees the one block, so nothing is left live.
  EXPECT_EQ(alloc.frees, 1);
  EXPECT_TRUE(alloc.live.empty());

  // The destructor calls Free even when there is nothing to free.
  { CTV_BasicArray empty(4, alloc.get()); }
  EXPECT_EQ(alloc.nullFrees, 1);
}

TEST(BasicArray, FailedGrowthKeepsTheOldUnits) {
  tvtest::CountingAllocator alloc;
  TypedProbe<uint32_t> a(alloc.get());
  for (uint32_t v : {7u, 8u}) a.Add(v);  // capacity 5
  for (uint32_t v : {9u, 10u, 11u}) a.Add(v);
  // With failAfter 0 the next allocation fails, so both the growth Add needs and the jump to 100
  // are refused.
  alloc.failAfter = 0;
  EXPECT_FALSE(a.Add(12));
  EXPECT_FALSE(a.SetSize(100, -1));
  // The size, the capacity and the units 7 to 11 are all untouched by the failures.
  ASSERT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a.capacity(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], static_cast<uint32_t>(7 + i));
}

TEST(BasicArray, FailedFirstAllocationLeavesItEmpty) {
  tvtest::CountingAllocator alloc;
  alloc.failAfter = 0;
  TypedProbe<uint32_t> a(alloc.get());
  // With no block yet, the first allocation fails for Add and for InsertSpaceAt alike.
  EXPECT_FALSE(a.Add(1));
  EXPECT_EQ(a.InsertSpaceAt(0, 3), nullptr);
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.capacity(), 0);
}

TEST(ArrayTemplate, HoldsRectanglesAndFloats) {
  CTV_ArrayTemplate<TV_RECT> rects;
  // Structures of several fields are copied whole into and out of the array.
  ASSERT_TRUE(rects.Add(TV_RECT{1, 2, 3, 4}));
  ASSERT_TRUE(rects.Add(TV_RECT{-5, -6, 7, 8}));
  TV_RECT r = rects.GetAt(1);
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.bottom, 8);

  CTV_ArrayTemplate<float> floats;
  // Twenty adds cross several growth steps, and every value must survive each move.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(floats.Add(i * 0.5f));
  EXPECT_EQ(floats.GetSize(), 20);
  EXPECT_FLOAT_EQ(floats.GetAt(19), 9.5f);
}

TEST(ArrayTemplate, SetAtRefusesIndexesOutsideTheArray) {
  CTV_ArrayTemplate<uint32_t> a;
  a.Add(1);
  EXPECT_TRUE(a.SetAt(0, 9));
  // SetAt checks the index and returns false instead of writing; the size never changes.
  EXPECT_FALSE(a.SetAt(1, 9));
  EXPECT_FALSE(a.SetAt(-1, 9));
  EXPECT_EQ(a[0], 9u);
  EXPECT_EQ(a.GetSize(), 1);
}

TEST(ArrayTemplate, AccessOutsideTheArrayIsReportedAndTouchesNothing) {
  tvtest::ScopedAssertCapture capture;
  CTV_ArrayTemplate<uint32_t> a;
  a.Add(0x11);
  a.Add(0x22);
  EXPECT_EQ(a.GetAt(2), 0u);
  EXPECT_EQ(a.GetAt(-1), 0u);
  a[5] = 0xDEAD;                // lands in a scratch element
  EXPECT_EQ(a[-3], 0u);         // which reads zero again on the next stray access
  EXPECT_EQ(a[0], 0x11u);
  EXPECT_EQ(a[1], 0x22u);
  EXPECT_EQ(a.GetSize(), 2);
  // There is one report per stray access. The first comes from the index past the size and the
  // second from the negative one.
  ASSERT_EQ(capture.count(), 4u);
  EXPECT_EQ(capture.reports()[0].expression, "index < m_nSize");
  EXPECT_EQ(capture.reports()[1].expression, "index >= 0");
  EXPECT_EQ(capture.reports()[0].file, "tv_basic");
}

// An element that counts its live copies.
struct Tracked {
  // Counts constructions minus destructions across every Tracked, so each test resets it first.
  static int live;
  int value;
  Tracked() : value(-1) { ++live; }
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value) { ++live; }
  ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(ObjectArray, ConstructsCopiesAndDestroysItsElements) {
  Tracked::live = 0;
  {
    CTV_ObjectArray<Tracked> a;
    Tracked source(5);
    for (int i = 0; i < 10; ++i) {
      Tracked* t = a.Add(Tracked(i));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->value, i);
    }
    // Ten elements plus source. Each temporary passed to Add has already been destroyed by this
    // point.
    EXPECT_EQ(Tracked::live, 11);
    EXPECT_EQ(a.GetAt(3)->value, 3);
    EXPECT_EQ(a.GetAt(10), nullptr);
    EXPECT_EQ(a.GetAt(-1), nullptr);

    ASSERT_TRUE(a.SetSize(4));
    // Shrinking to 4 destroys six elements. Growing to 6 then default-constructs two, whose value
    // is -1.
    EXPECT_EQ(Tracked::live, 5);
    ASSERT_TRUE(a.SetSize(6));
    EXPECT_EQ(Tracked::live, 7);
    EXPECT_EQ(a.GetAt(5)->value, -1);
    // AddSpace appends one default element and returns a pointer to it.
    ASSERT_NE(a.AddSpace(), nullptr);
    EXPECT_EQ(a.GetSize(), 7);
  }
  // The array's destructor destroys every remaining element.
  EXPECT_EQ(Tracked::live, 0);
}

TEST(ObjectArray, ByteStringsShareTheSourceRecordAndAreReleased) {
  CTV_ByteString source("shared text");
  {
    CTV_ObjectArray<CTV_ByteString> a;
    for (int i = 0; i < 20; ++i) ASSERT_NE(a.Add(source), nullptr);
    // The same pointer shows that the element shares the source's record rather than holding a
    // copy of the text.
    EXPECT_EQ(a.GetAt(19)->GetCStr(), source.GetCStr()) << "the element shares the source's record";
    *a.GetAt(3) += "!";  // a write makes that element private
    EXPECT_TRUE(*a.GetAt(3) == "shared text!");
    EXPECT_TRUE(source == "shared text");
    EXPECT_EQ(a.GetAt(20), nullptr);
  }
  // Every element let go of its reference: the source is the record's only owner again and may write in place.
  const char* before = source.GetCStr();
  source.SetAt(0, 'S');
  // The pointer is unchanged, so SetAt wrote in place, which it only does when no element still
  // holds a reference.
  EXPECT_EQ(source.GetCStr(), before);
}

// An array's own element may be added to it, also when the array grows (and moves its elements) to take it.
TEST(Arrays, AnElementOfTheirOwnIsAddedWhenTheyGrow) {
  CTV_ArrayTemplate<TV_RECT> rects;
  CTV_ObjectArray<CTV_ByteString> texts;
  ASSERT_TRUE(rects.Add(TV_RECT{1, 2, 3, 4}));
  ASSERT_NE(texts.Add(CTV_ByteString("first of all")), nullptr);
  for (int i = 1; i < 300; ++i) {
    // The argument is a reference into the array itself, and some of these adds reallocate. i / 2
    // is always an existing index, so every value traces back to the first element.
    ASSERT_TRUE(rects.Add(rects[i / 2]));
    ASSERT_NE(texts.Add(*texts.GetAt(i / 2)), nullptr);
  }
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(rects[i].right, 3) << i;
    EXPECT_TRUE(*texts.GetAt(i) == "first of all") << i;
  }
}

TEST(ObjectArray, LivesOnTheHeapLikeOtherObjects) {
  Tracked::live = 0;
  CTV_ObjectArray<Tracked>* a = new CTV_ObjectArray<Tracked>;
  ASSERT_NE(a, nullptr);
  a->Add(Tracked(1));
  // Deleting through the pointer runs the destructors of the elements.
  delete a;
  EXPECT_EQ(Tracked::live, 0);
}

TEST(ObjectArray, ABadSizeEmptiesItAndRunsTheDestructors) {
  Tracked::live = 0;
  CTV_ObjectArray<Tracked> a;
  for (int i = 0; i < 3; ++i) a.Add(Tracked(i));
  // A negative size fails, empties the array and destroys all three elements.
  EXPECT_FALSE(a.SetSize(-1));
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(Tracked::live, 0);

  for (int i = 0; i < 3; ++i) a.Add(Tracked(i));
  // 0x7FFFFFFF is also past the size limit at Tracked's unit size, with the same result.
  EXPECT_FALSE(a.SetSize(0x7FFFFFFF));
  EXPECT_EQ(Tracked::live, 0);
  // RemoveAll on an array that is already empty destroys nothing further.
  a.RemoveAll();
  EXPECT_EQ(Tracked::live, 0);
}

TEST(ObjectArray, FailedAddLeavesTheElements) {
  tvtest::CountingAllocator alloc;
  Tracked::live = 0;
  {
    CTV_ObjectArray<Tracked> a(alloc.get());
    a.Add(Tracked(1));
    alloc.failAfter = 0;
    // The failing growth returns null without constructing or losing an element.
    EXPECT_EQ(a.Add(Tracked(2)), nullptr);
    EXPECT_EQ(a.GetSize(), 1);
    EXPECT_EQ(Tracked::live, 1);
  }
  EXPECT_EQ(Tracked::live, 0);
  // Nothing remains allocated once the array's destructor has run.
  EXPECT_TRUE(alloc.live.empty());
}

// The segmented array never adds units itself; these tests lay out trees by hand through the allocator that
// the array frees them with.
class SegmentedTree {
 public:
  explicit SegmentedTree(tvtest::CountingAllocator* alloc) : alloc_(alloc) {}
  // A segment of n int32 units numbered from first.
  void* Segment(int first, int n) {
    // Blocks come from the same counting allocator the array frees with, so leaks and double frees
    // show in alloc.live and alloc.frees.
    int32_t* s = static_cast<int32_t*>(alloc_->Alloc(n * 4));
    for (int i = 0; i < n; ++i) s[i] = first + i;
    return s;
  }
  void** Node(int fan) {
    void** n = static_cast<void**>(alloc_->Alloc(fan * sizeof(void*)));
    // Null children stand for missing branches, which GetAt must treat as having no unit.
    for (int i = 0; i < fan; ++i) n[i] = nullptr;
    return n;
  }

 private:
  tvtest::CountingAllocator* alloc_;
};

TEST(SegmentedArray, EmptyArrayHasNoUnits) {
  CTV_SegmentedArray a(16, 16, 4);
  // There is no unit for any index, including negative indexes and indexes past the segment.
  for (int i : {-1, 0, 1, 15, 16, 1000}) EXPECT_EQ(a.GetAt(i), nullptr) << i;
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
}

TEST(SegmentedArray, DepthZeroIsOneSegment) {
  tvtest::CountingAllocator alloc;
  SegmentedTree t(&alloc);
  CTV_SegmentedArray a(4, 8, 4, alloc.get());
  // With the depth left at zero, the index is itself the only segment, and only 5 of its 8 units
  // count as data.
  a.m_pIndex = t.Segment(100, 8);
  a.m_DataSize = 5;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<int32_t*>(a.GetAt(i)), 100 + i);
  EXPECT_EQ(a.GetAt(5), nullptr);
  a.RemoveAll();
  EXPECT_TRUE(alloc.live.empty());
  EXPECT_EQ(a.m_pIndex, nullptr);
}

TEST(SegmentedArray, WalksEveryDepthOfAHandBuiltTree) {
  // Units per segment 2, fan-out 3. Depth 1 holds up to 3 segments, depth 2 up to 9, depth 3 up to 27; every
  // unit holds its own index.
  const int kSeg = 2, kFan = 3;
  for (int depth = 1; depth <= 3; ++depth) {
    tvtest::CountingAllocator alloc;
    SegmentedTree t(&alloc);
    int segments = 1;
    for (int d = 0; d < depth; ++d) segments *= kFan;
    // For example, depth 2 gives 9 segments, 17 units, and 9 + 3 + 1 = 13 blocks to free.
    const int units = segments * kSeg - 1;  // the last segment is not full

    // Build the tree level by level from the segments up.
    std::vector<void*> level;
    for (int s = 0; s < segments; ++s) level.push_back(t.Segment(s * kSeg, kSeg));
    for (int d = 0; d < depth; ++d) {
      std::vector<void*> up;
      // Groups of kFan blocks are joined under one parent until only the root remains. Because
      // segments is a power of kFan, every group is full.
      for (size_t i = 0; i < level.size(); i += kFan) {
        void** node = t.Node(kFan);
        for (int j = 0; j < kFan; ++j) node[j] = level[i + j];
        up.push_back(node);
      }
      level = up;
    }
    ASSERT_EQ(level.size(), 1u);

    CTV_SegmentedArray a(4, kSeg, kFan, alloc.get());
    a.m_pIndex = level[0];
    // The fields are set directly because the array never adds units itself.
    a.m_IndexDepth = static_cast<uint8_t>(depth);
    a.m_DataSize = units;
    for (int i = 0; i < units; ++i) {
      int32_t* u = static_cast<int32_t*>(a.GetAt(i));
      ASSERT_NE(u, nullptr) << "depth " << depth << " index " << i;
      EXPECT_EQ(*u, i) << "depth " << depth;
    }
    // The first index past m_DataSize gives null, even though the last segment still has room.
    EXPECT_EQ(a.GetAt(units), nullptr);
    const int blocks = static_cast<int>(alloc.live.size());
    a.RemoveAll();
    // RemoveAll frees nodes and segments alike, each exactly once.
    EXPECT_EQ(alloc.frees, blocks) << "every node and segment freed once";
    EXPECT_TRUE(alloc.live.empty());
    EXPECT_EQ(a.GetAt(0), nullptr);
  }
}

TEST(SegmentedArray, MissingBranchesGiveNull) {
  tvtest::CountingAllocator alloc;
  SegmentedTree t(&alloc);
  {
    CTV_SegmentedArray a(4, 2, 2, alloc.get());
    void** root = t.Node(2);
    void** left = t.Node(2);
    root[0] = left;  // root[1] missing
    left[0] = t.Segment(0, 2);  // left[1] missing
    a.m_pIndex = root;
    a.m_IndexDepth = 2;
    // Two-unit segments under a fan of two at depth 2 cover 8 units. Index 1 lies in left[0],
    // while index 2 needs left[1] and index 5 needs root[1], both of which are null.
    a.m_DataSize = 8;
    EXPECT_EQ(*static_cast<int32_t*>(a.GetAt(1)), 1);
    EXPECT_EQ(a.GetAt(2), nullptr);
    EXPECT_EQ(a.GetAt(5), nullptr);
  }  // the destructor frees what is there
  EXPECT_TRUE(alloc.live.empty());
}

}  // namespace
