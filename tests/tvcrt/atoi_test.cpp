#include <gtest/gtest.h>

#include <string>

#include "tvcrt/tv_atoi.h"

namespace {

TEST(StrToInt, ReadsLikeTheSystemExpects) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-12ab", -12},
      {"+5", 0},
      {" 7", 0},
      {"-", 0},
      {"", 0},
      {"12\x80" "3", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Past 32 bits the value wraps.
      {"2147483648", INT32_MIN},
      {"4294967297", 1},
      {"99999999999", static_cast<int32_t>(99999999999ull & 0xFFFFFFFFu)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVSYS_atoi(c.text), c.value) << c.text;
    std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    EXPECT_EQ(TVSYS_wtoi(wide.c_str()), c.value) << c.text;
  }
  EXPECT_EQ(TVSYS_atoi(nullptr), 0);
  EXPECT_EQ(TVSYS_wtoi(nullptr), 0);
  // A wide unit whose low byte is a digit is still no digit.
  EXPECT_EQ(TVSYS_wtoi(u"4\u0135"), 4);
}

}  // namespace
