/*
 * Checks that CTV_DIBitmapRef counts the holders of one bitmap through copy, assignment,
 * self-assignment and scope exit. Also checks that CTV_ClipRgn reports a rectangle type when built
 * without a mask, and a mask type holding its own reference when built with one.
 */
#include <gtest/gtest.h>

#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"

namespace {

TEST(DIBitmapRef, CountsItsReferences) {
  CTV_DIBitmapRef ref;
  EXPECT_TRUE(ref.IsNull());
  EXPECT_EQ(ref.GetObject(), nullptr);
  EXPECT_EQ(ref.GetRefCount(), 0);
  CTV_DIBitmap* bitmap = ref.New();
  ASSERT_NE(bitmap, nullptr);
  ASSERT_TRUE(bitmap->Create(4, 4, TVDIB_8bppMask));
  EXPECT_EQ(ref.GetRefCount(), 1);
  {
    CTV_DIBitmapRef copy(ref);
    EXPECT_EQ(copy.GetObject(), bitmap);
    EXPECT_EQ(ref.GetRefCount(), 2);
    CTV_DIBitmapRef assigned;
    assigned = copy;
    CTV_DIBitmapRef& same = assigned;
    // Self-assignment through a reference leaves the count at 3.
    assigned = same;
    EXPECT_EQ(ref.GetRefCount(), 3);
    EXPECT_EQ(assigned->GetWidth(), 4);
  }
  EXPECT_EQ(ref.GetRefCount(), 1);
  ref.SetNull();
  EXPECT_TRUE(ref.IsNull());
}

TEST(ClipRgn, BoxAndMask) {
  const TV_RECT box = {2, 3, 8, 7};
  const CTV_ClipRgn rect(box);
  EXPECT_EQ(rect.GetType(), CTV_ClipRgn::RectI);
  EXPECT_EQ(rect.GetBox().right, 8);
  EXPECT_TRUE(rect.GetMask().IsNull());

  CTV_DIBitmapRef mask;
  ASSERT_NE(mask.New(), nullptr);
  ASSERT_TRUE(mask->Create(6, 4, TVDIB_8bppMask));
  CTV_ClipRgn masked(box, mask);
  mask.SetNull();
  EXPECT_EQ(masked.GetType(), CTV_ClipRgn::MaskF);
  CTV_DIBitmapRef taken = masked.GetMask();
  // ref was cleared, so the two holders are the region and taken.
  EXPECT_EQ(taken.GetRefCount(), 2);
  EXPECT_EQ(taken->GetWidth(), 6);
}

}  // namespace
