// The stand-ins' call record: calls kept as formats and values read as the C library would have formatted them,
// the oldest falling off past the limit, long texts cut and statuses written after them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/trace_log.h"

namespace {

void __attribute__((format(printf, 3, 4))) Record(standin::TraceLog* log, int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->Add(status, format, args);
  va_end(args);
}

std::string __attribute__((format(printf, 1, 2))) Printed(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

TEST(TraceLog, CallsReadAsTheCLibraryFormatsThem) {
  standin::TraceLog log(100, 512);
  std::vector<std::string> expected;
  // Every conversion the stand-ins use, and the others the record takes.
#define BOTH(...)                       \
  do {                                  \
    Record(&log, 0, __VA_ARGS__);       \
    expected.push_back(Printed(__VA_ARGS__)); \
  } while (0)
  BOTH("BeginPath()");
  BOTH("LineTo(%d,%d,%d,%d)", -5, 0, 2147483647, -2147483647 - 1);
  BOTH("FillRect(%d,%d,%d,%d,0x%06x)", 1, 2, 3, 4, 0xABCDEFu);
  BOTH("GdipCreatePen1(0x%08x,%g,%d)", 0xFF102030u, 1.5, 2);
  BOTH("GdipCreateMatrix2(%g,%g,%g,%g,%g,%g)", 0.001, -1e20, 3.0, 0.0, 1.0 / 3, -0.0);
  BOTH("EndPath(%zu) %zd %td %jd %ju", static_cast<size_t>(12345678901234), static_cast<ptrdiff_t>(-7),
       static_cast<ptrdiff_t>(8), static_cast<intmax_t>(-9), static_cast<uintmax_t>(10));
  BOTH("%hhd %hhu %hd %hu %ld %lu %lld %llu", static_cast<signed char>(-3), static_cast<unsigned char>(250),
       static_cast<short>(-30000), static_cast<unsigned short>(60000), -4L, 5UL, -6LL, 7ULL);
  BOTH("SelectObject(%s) %s %-6s| %.2s", "brush", "", "pen", "bitmap");
  BOTH("%c%c %5.1f %e %a %G %o %X %#x %+d % d", 'o', 'k', 2.25, 12345.678, 1.0, 1e-10, 8u, 255u, 16u, 3, 4);
  BOTH("100%% %p", static_cast<void*>(&log));
  BOTH("%s", "a string longer than sixteen bytes, over several words of the record");
#undef BOTH
  EXPECT_EQ(log.Lines(), expected);
  EXPECT_EQ(log.Size(), expected.size());
  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(log.Size(), 0u);
}

TEST(TraceLog, KeepsTheLatestCallsCutsLongTextsAndAddsStatuses) {
  standin::TraceLog log(3, 12);
  for (int i = 0; i < 5; ++i) Record(&log, i == 4 ? 7 : 0, "Call(%d,%s)", i, i == 2 ? "a longer text" : "x");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Call(2,a lo", "Call(3,x)", "Call(4,x)=7"}));
  EXPECT_EQ(log.Size(), 3u);
  // Long after the first calls fell off, the latest are still there.
  for (int i = 5; i < 20000; ++i) Record(&log, 0, "Call(%d,%s)", i, i % 2 ? "odd" : "an even number");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Call(19997,", "Call(19998,", "Call(19999,"}));
}

}  // namespace
