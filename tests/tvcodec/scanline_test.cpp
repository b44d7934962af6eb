#include <gtest/gtest.h>

#include <vector>

#include "tvcodec/codec/codec_scanline.h"
#include "tvge/ge/tv_dib.h"

namespace {

// A decoder of `height` lines of `pitch` bytes, line i filled with the byte i, that counts its work.
class CountingDecoder : public CCodec_ScanlineDecoder {
 public:
  // One component of 8 bits, so a line's pitch in bytes equals its width, and the output geometry
  // starts out equal to the original.
  CountingDecoder(int32_t width, int32_t height) : m_Line(static_cast<size_t>(width)) {
    m_OrigWidth = m_OutputWidth = width;
    m_OrigHeight = m_OutputHeight = height;
    m_nComps = 1;
    m_bpc = 8;
    m_Pitch = width;
  }

  int rewinds = 0;
  int decodes = 0;
  bool rewind_fails = false;
  std::vector<int32_t> decoded;  // lines decoded, in order

 protected:
  // A failed rewind is still counted but leaves m_Position alone, so the line after the last one
  // decoded can still follow without a rewind.
  bool RewindImpl() override {
    ++rewinds;
    if (rewind_fails) return false;
    m_Position = 0;
    return true;
  }
  // The position is recorded before the end check, so attempts past the last line also show in
  // `decoded`. Every call fills the same buffer, so a pointer from an earlier line is overwritten.
  const uint8_t* DecodeNextLine() override {
    ++decodes;
    decoded.push_back(m_Position);
    if (m_Position >= m_OrigHeight) return nullptr;
    std::fill(m_Line.begin(), m_Line.end(), static_cast<uint8_t>(m_Position));
    ++m_Position;
    return m_Line.data();
  }
  // Output sizes are clamped to the original, and the recorded pair is what the base class passed
  // in.
  void DownScaleImpl(int32_t width, int32_t height) override {
    m_OutputWidth = width < m_OrigWidth ? width : m_OrigWidth;
    m_OutputHeight = height < m_OrigHeight ? height : m_OrigHeight;
    m_Pitch = m_OrigWidth;  // lines keep their decoded length
    downscales.push_back({width, height});
  }

 public:
  std::vector<std::pair<int32_t, int32_t>> downscales;

 private:
  int32_t m_Position = 0;
  std::vector<uint8_t> m_Line;
};

// Gives the same answer every time and counts how often it is asked.
class CountingPause : public ITV_Pause {
 public:
  explicit CountingPause(bool answer) : m_answer(answer) {}
  bool NeedToPause() override {
    ++asked;
    return m_answer;
  }
  int asked = 0;

 private:
  bool m_answer;
};

TEST(ScanlineDecoder, FreshDecoderReportsGeometryAndNoSourceOffset) {
  CountingDecoder decoder(5, 8);
  EXPECT_EQ(decoder.GetWidth(), 5);
  EXPECT_EQ(decoder.GetHeight(), 8);
  EXPECT_EQ(decoder.CountComponents(), 1);
  EXPECT_EQ(decoder.GetBitsPerComponent(), 8);
  EXPECT_FALSE(decoder.IsColorTransformed());
  EXPECT_EQ(decoder.GetSrcOffset(), -1);
}

TEST(ScanlineDecoder, FirstLineRewindsOnceAndSameLineDecodesOnce) {
  CountingDecoder decoder(4, 8);
  const uint8_t* line = decoder.GetScanline(0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line[0], 0);
  EXPECT_EQ(decoder.rewinds, 1);
  EXPECT_EQ(decoder.decodes, 1);
  EXPECT_EQ(decoder.GetScanline(0), line);
  EXPECT_EQ(decoder.decodes, 1);
  const uint8_t* three = decoder.GetScanline(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three[3], 3);
  EXPECT_EQ(decoder.rewinds, 1);
  EXPECT_EQ(decoder.decodes, 4);
}

TEST(ScanlineDecoder, GoingBackWithoutCacheRewindsAndDecodesAgain) {
  CountingDecoder decoder(4, 8);
  ASSERT_NE(decoder.GetScanline(5), nullptr);
  decoder.decoded.clear();
  const uint8_t* two = decoder.GetScanline(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(decoder.rewinds, 2);
  EXPECT_EQ(decoder.decoded, (std::vector<int32_t>{0, 1, 2}));
}

TEST(ScanlineDecoder, OutOfRangeLinesGiveNullWithoutDecoding) {
  CountingDecoder decoder(4, 8);
  for (int32_t line : {-1, 8, 1000, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(decoder.GetScanline(line), nullptr) << line;
    EXPECT_FALSE(decoder.SkipToScanline(line, nullptr)) << line;
  }
  EXPECT_EQ(decoder.rewinds, 0);
  EXPECT_EQ(decoder.decodes, 0);
}

TEST(ScanlineDecoder, FailedRewindGivesNullAndKeepsPosition) {
  CountingDecoder decoder(4, 8);
  ASSERT_NE(decoder.GetScanline(4), nullptr);
  decoder.rewind_fails = true;
  EXPECT_EQ(decoder.GetScanline(1), nullptr);
  CountingPause pause(false);
  EXPECT_FALSE(decoder.SkipToScanline(2, &pause));
  EXPECT_EQ(pause.asked, 0);
  EXPECT_EQ(decoder.decodes, 5);
  // The position is unchanged: the line after the last one decoded comes without a rewind.
  const uint8_t* five = decoder.GetScanline(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five[0], 5);
  EXPECT_EQ(decoder.rewinds, 3);
}

TEST(ScanlineDecoder, DownScaleCachesLinesInOrder) {
  CountingDecoder decoder(4, 8);
  // The sizes reach DownScaleImpl as 4 and 6.
  decoder.DownScale(-4, -6);
  ASSERT_EQ(decoder.downscales.size(), 1u);
  EXPECT_EQ(decoder.downscales[0], std::make_pair(4, 6));
  EXPECT_EQ(decoder.GetHeight(), 6);
  for (int32_t i = 0; i < 6; ++i) ASSERT_NE(decoder.GetScanline(i), nullptr);
  const int decodes = decoder.decodes;
  for (int32_t i = 0; i < 6; ++i) {
    const uint8_t* line = decoder.GetScanline(i);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[3], i);
  }
  EXPECT_EQ(decoder.decodes, decodes);
  // The same output size keeps the cache; a new size replaces it.
  decoder.DownScale(4, 6);
  EXPECT_NE(decoder.GetScanline(0), nullptr);
  EXPECT_EQ(decoder.decodes, decodes);
  decoder.DownScale(4, 3);
  EXPECT_EQ(decoder.GetHeight(), 3);
  ASSERT_NE(decoder.GetScanline(0), nullptr);
  EXPECT_EQ(decoder.decodes, decodes + 1);
  // ClearImageData drops the cache: going back decodes again.
  decoder.ClearImageData();
  ASSERT_NE(decoder.GetScanline(2), nullptr);
  ASSERT_NE(decoder.GetScanline(1), nullptr);
  EXPECT_GT(decoder.decodes, decodes + 3);
}

TEST(ScanlineDecoder, CacheSkipsLinesThatWereNotDecodedInOrder) {
  CountingDecoder decoder(4, 8);
  ASSERT_NE(decoder.GetScanline(2), nullptr);
  decoder.DownScale(4, 8);
  // The position is past line 0, so nothing enters the cache until a rewind.
  ASSERT_NE(decoder.GetScanline(3), nullptr);
  const int decodes = decoder.decodes;
  ASSERT_NE(decoder.GetScanline(0), nullptr);
  EXPECT_EQ(decoder.decodes, decodes + 1);
  ASSERT_NE(decoder.GetScanline(1), nullptr);
  ASSERT_NE(decoder.GetScanline(0), nullptr);
  EXPECT_EQ(decoder.decodes, decodes + 2);
}

TEST(ScanlineDecoder, SkipPausesAfterEveryLine) {
  CountingDecoder decoder(4, 8);
  CountingPause pause(true);
  int calls = 0;
  while (decoder.SkipToScanline(5, &pause)) ++calls;
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(decoder.decodes, 5);
  EXPECT_EQ(pause.asked, 5);
  EXPECT_FALSE(decoder.SkipToScanline(5, &pause));
  EXPECT_EQ(decoder.decodes, 5);
  const uint8_t* five = decoder.GetScanline(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five[0], 5);
  EXPECT_EQ(decoder.decodes, 6);
}

TEST(ScanlineDecoder, SkipWithoutPauseDecodesUpToTheLine) {
  CountingDecoder decoder(4, 8);
  EXPECT_FALSE(decoder.SkipToScanline(3, nullptr));
  EXPECT_EQ(decoder.decodes, 3);
  // Already at line 3 (or just past it): nothing to do.
  EXPECT_FALSE(decoder.SkipToScanline(3, nullptr));
  EXPECT_FALSE(decoder.SkipToScanline(2, nullptr));
  EXPECT_EQ(decoder.decodes, 3);
  // The line skipped past last is still the last line.
  const uint8_t* two = decoder.GetScanline(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(decoder.decodes, 3);
}

TEST(ScanlineDecoder, CacheNeverGrowsPastItsLines) {
  // The decoder's own lines outnumber the output: decoding on does not write beyond the cache.
  CountingDecoder decoder(4, 8);
  decoder.DownScale(4, 2);
  ASSERT_NE(decoder.GetScanline(1), nullptr);
  EXPECT_EQ(decoder.GetScanline(2), nullptr);
  EXPECT_NE(decoder.GetScanline(0), nullptr);
}

}  // namespace
