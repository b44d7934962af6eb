#include <gtest/gtest.h>
#include "tvge/ge/tv_blend.h"
TEST(Blend, Placeholder) { EXPECT_EQ(TV_BlendChannel(0, 1, 2), 2); }
