// Printer escapes and the test printer's record.
#include <gtest/gtest.h>

#include "gdi_fixture.h"

namespace {

// Asks through QUERYESCSUPPORT whether the context implements an escape: the escape's number is
// the 4-byte input, and a nonzero answer means yes.
int Query(HDC dc, int escape) {
  return ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&escape), 0, nullptr);
}

TEST(Printer, PostScriptPrinterAnswersTheProbes) {
  standin::TestDevice device;
  device.answers = standin::PostScriptAnswers(3);
  HDC dc = standin::CreateTestDC(device);
  EXPECT_EQ(Query(dc, GET_PS_FEATURESETTING), 1);
  EXPECT_EQ(Query(dc, POSTSCRIPT_IDENTIFY), 1);
  EXPECT_EQ(Query(dc, POSTSCRIPT_DATA), 1);
  EXPECT_EQ(Query(dc, 12345), 0);
  // out starts at 2, so reading 3 after the call shows the escape wrote the level given to
  // PostScriptAnswers.
  int in = FEATURESETTING_PSLEVEL, out = 2;
  EXPECT_GT(ExtEscape(dc, GET_PS_FEATURESETTING, 4, reinterpret_cast<LPCSTR>(&in), 4, reinterpret_cast<LPSTR>(&out)),
            0);
  EXPECT_EQ(out, 3);
  in = PSIDENT_GDICENTRIC;
  EXPECT_GT(ExtEscape(dc, POSTSCRIPT_IDENTIFY, 4, reinterpret_cast<LPCSTR>(&in), 0, nullptr), 0);
  const std::vector<standin::EscapeRecord> log = standin::EscapeLog(dc);
  // The four probes come first, then the two escapes proper, so log[4] is the feature query and
  // log[5] the identify call, whose input PSIDENT_GDICENTRIC is zero.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].escape, QUERYESCSUPPORT);
  EXPECT_EQ(log[0].input, (std::vector<unsigned char>{0x19, 0x10, 0, 0}));  // 4121, little-endian
  EXPECT_EQ(log[4].escape, GET_PS_FEATURESETTING);
  EXPECT_EQ(log[4].outputSize, 4);
  EXPECT_EQ(log[5].input, (std::vector<unsigned char>{0, 0, 0, 0}));
  DeleteDC(dc);
}

TEST(Printer, PassThroughIsRecordedByteForByte) {
  standin::TestDevice device;
  device.answers = standin::PostScriptAnswers(2);
  HDC dc = standin::CreateTestDC(device);
  std::string text(2500, ' ');
  // The text cycles through 90 printable characters from '!', so a chunk put in the wrong place
  // shows in the comparison.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('!' + i % 90);
  // Chunks of at most 1024 bytes behind a 16-bit count, as a PostScript driver sends them.
  std::vector<char> block(1026);
  for (size_t done = 0; done < text.size();) {
    // 2500 bytes go as 1024, 1024 and 452; the count is copied in host order and read back from
    // the log as little-endian.
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(1024, text.size() - done));
    std::memcpy(block.data(), &n, 2);
    std::memcpy(block.data() + 2, text.data() + done, n);
    // The answer counts the bytes passed, without the two of the count.
    EXPECT_EQ(ExtEscape(dc, PASSTHROUGH, n + 2, block.data(), 0, nullptr), n);
    done += n;
  }
  EXPECT_EQ(standin::PassthroughData(dc), text);
  const std::vector<standin::EscapeRecord> log = standin::EscapeLog(dc);
  ASSERT_EQ(log.size(), 3u);
  const int counts[3] = {1024, 1024, 452};
  size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].escape, PASSTHROUGH);
    ASSERT_EQ(log[i].input.size(), static_cast<size_t>(counts[i] + 2));
    EXPECT_EQ(log[i].input[0] | log[i].input[1] << 8, counts[i]);
    EXPECT_EQ(std::string(log[i].input.begin() + 2, log[i].input.end()), text.substr(offset, counts[i]));
    offset += counts[i];
  }
  // A count larger than the block is an error and passes nothing.
  const uint16_t lying = 100;
  std::memcpy(block.data(), &lying, 2);
  // Ten bytes hold the count and eight more, so a count of 100 reaches past the block; the
  // gathered data keeps its 2500 bytes.
  EXPECT_EQ(ExtEscape(dc, PASSTHROUGH, 10, block.data(), 0, nullptr), SP_ERROR);
  EXPECT_EQ(standin::PassthroughData(dc).size(), text.size());
  standin::ClearEscapeLog(dc);
  EXPECT_TRUE(standin::EscapeLog(dc).empty());
  DeleteDC(dc);
}

TEST(Printer, RasterPrintersAndOtherContextsImplementNoPostScriptEscape) {
  standin::TestDevice raster;
  HDC printer = standin::CreateTestDC(raster);
  HDC screen = standin::CreateDisplayDC();
  // Both contexts get the same three probes and the same passthrough block.
  for (HDC dc : {printer, screen}) {
    for (int e : {GET_PS_FEATURESETTING, POSTSCRIPT_IDENTIFY, POSTSCRIPT_DATA}) EXPECT_EQ(Query(dc, e), 0) << e;
    const char block[4] = {2, 0, 'h', 'i'};
    EXPECT_EQ(ExtEscape(dc, PASSTHROUGH, 4, block, 0, nullptr), 0);
  }
  // The raster printer records all four escapes even though it implements none of them, while the
  // display context records nothing.
  EXPECT_EQ(standin::EscapeLog(printer).size(), 4u);
  EXPECT_TRUE(standin::EscapeLog(screen).empty());
  // No context at all answers SP_ERROR, not 0.
  EXPECT_EQ(ExtEscape(nullptr, QUERYESCSUPPORT, 0, nullptr, 0, nullptr), SP_ERROR);
  // Printers start with a white page and draw what they are sent.
  EXPECT_EQ(standin::DCPixel(printer, 0, 0), 0xFFFFFFu);
  RECT r = {0, 0, 2, 2};
  FillRect(printer, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(standin::DCPixel(printer, 1, 1), 0u);
  DeleteDC(printer);
  DeleteDC(screen);
}

}  // namespace
