// The LZW decoder against the byte-at-a-time reference: the same status, output, and bytes consumed, counting and
// writing, over well-formed streams, streams with codes beyond the table, and noise; and the longest strings that
// 12-bit codes make decoded whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec_test_util.h"
#include "lzw_reference.h"
#include "recording_heap.h"
#include "tvcodec/codec/codec_flate.h"
#include "tvcodec/codec/codec_lzw.h"

namespace {

using codectest::Bytes;

// Codes written most significant bit first at the width the decoder reads them, tracking the table as it grows.
class CodeWriter {
 public:
  explicit CodeWriter(int early) : m_Early(early) {}
  void Put(uint32_t code) {
    m_Acc = (m_Acc << m_Width) | code;
    m_Bits += m_Width;
    while (m_Bits >= 8) {
      m_Out.push_back(static_cast<uint8_t>(m_Acc >> (m_Bits - 8)));
      m_Bits -= 8;
    }
    m_Acc &= (uint64_t{1} << m_Bits) - 1;
    if (code == 256) {
      m_Entries = 0;
      m_Width = 9;
      m_HavePrev = false;
      return;
    }
    if (m_HavePrev && m_Entries + static_cast<uint32_t>(m_Early) < 4094) {
      ++m_Entries;
      const uint32_t filled = m_Entries + static_cast<uint32_t>(m_Early);
      if (filled == 254 || filled == 766 || filled == 1790) ++m_Width;
    }
    m_HavePrev = true;
  }
  uint32_t NextCode() const { return 258 + m_Entries; }
  Bytes Finish() {
    if (m_Bits) m_Out.push_back(static_cast<uint8_t>(m_Acc << (8 - m_Bits)));
    return m_Out;
  }

 private:
  int m_Early;
  uint32_t m_Width = 9;
  uint32_t m_Entries = 0;
  bool m_HavePrev = false;
  uint64_t m_Acc = 0;
  int m_Bits = 0;
  Bytes m_Out;
};

// Random codes: mostly literals and table codes, with a share (of 1000) of codes at and beyond the next code,
// clear codes and end codes.
Bytes RandomCodes(std::mt19937* random, int early, size_t count, int odd) {
  CodeWriter writer(early);
  writer.Put(256);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t roll = (*random)() % 1000;
    uint32_t code;
    if (roll < static_cast<uint32_t>(odd) / 8) {
      code = 256 + (*random)() % 2;
    } else if (roll < static_cast<uint32_t>(odd)) {
      code = std::min<uint32_t>(writer.NextCode() + (*random)() % 4, 4095);
    } else if (writer.NextCode() > 258 && roll % 2) {
      code = 258 + (*random)() % (writer.NextCode() - 258);
    } else {
      code = (*random)() % 256;
    }
    writer.Put(code);
  }
  writer.Put(257);
  return writer.Finish();
}

// Runs a decode on a thread of its own, whose kept scratch memory starts empty: the output grows from the first
// guess, and the decode goes on where each fill stopped it.
template <typename Decode>
void OnNewThread(Decode decode) {
  std::thread thread(decode);
  thread.join();
}

void Compare(const Bytes& src, bool early, const std::string& what) {
  std::unique_ptr<CLZWDecoder> ours(new CLZWDecoder);
  std::unique_ptr<codectest::ReferenceLzw> theirs(new codectest::ReferenceLzw);
  uint64_t ours_count = 0, theirs_count = 0;
  uint32_t ours_used = static_cast<uint32_t>(src.size()), theirs_used = ours_used;
  const int32_t ours_status = ours->Decode(nullptr, ours_count, src.data(), ours_used, early);
  const int32_t theirs_status = theirs->Decode(nullptr, theirs_count, src.data(), theirs_used, early);
  ASSERT_EQ(theirs_status, ours_status) << what;
  if (ours_status != CLZWDecoder::kOk) return;
  ASSERT_EQ(theirs_count, ours_count) << what;
  ASSERT_EQ(theirs_used, ours_used) << what;
  // The decode into the decoder's own buffer gives the same, whether one pass fills it (output up to twice the
  // source) or the output is counted first; a limit one byte short of the output refuses it.
  if (ours_count) {
    uint8_t* refused = reinterpret_cast<uint8_t*>(1);
    uint64_t refused_size = 0;
    uint32_t refused_used = static_cast<uint32_t>(src.size());
    EXPECT_EQ(CLZWDecoder::kOutputFull,
              ours->DecodeToBuffer(refused, refused_size, ours_count - 1, src.data(), refused_used, early)) << what;
    EXPECT_EQ(nullptr, refused) << what;
  }
  Bytes reference_bytes(theirs_count + 1);
  uint64_t reference_size = theirs_count;
  uint32_t reference_used = theirs_used;
  theirs->Decode(reference_bytes.data(), reference_size, src.data(), reference_used, early);
  // On this thread the scratch memory left by earlier decodes is used; on a new one it grows from the first guess.
  for (bool new_thread : {false, true}) {
    for (uint64_t limit : {ours_count, uint64_t{1} << 30}) {
      uint8_t* grown = nullptr;
      uint64_t grown_size = 0;
      uint32_t grown_used = static_cast<uint32_t>(src.size());
      int32_t status = CLZWDecoder::kNoMemory;
      auto decode = [&] {
        status = ours->DecodeToBuffer(grown, grown_size, limit, src.data(), grown_used, early);
      };
      if (new_thread)
        OnNewThread(decode);
      else
        decode();
      const std::string where = what + (new_thread ? " on a new thread" : "");
      ASSERT_EQ(CLZWDecoder::kOk, status) << where;
      EXPECT_EQ(theirs_count, grown_size) << where;
      EXPECT_EQ(theirs_used, grown_used) << where;
      EXPECT_TRUE(std::equal(reference_bytes.begin(), reference_bytes.begin() + theirs_count, grown)) << where;
      EXPECT_EQ(0, grown[grown_size]) << where;
      TV_Free(grown, 0);
    }
  }
  // Writing, into exactly the counted size and into one a little short of it.
  for (uint64_t shortfall : {uint64_t{0}, uint64_t{3}}) {
    if (shortfall > ours_count) continue;
    Bytes ours_out(ours_count - shortfall + 1, 0xA5), theirs_out = ours_out;
    uint64_t ours_size = ours_count - shortfall, theirs_size = ours_size;
    uint32_t used = ours_used, their_used = theirs_used;
    const int32_t a = ours->Decode(ours_out.data(), ours_size, src.data(), used, early);
    const int32_t b = theirs->Decode(theirs_out.data(), theirs_size, src.data(), their_used, early);
    ASSERT_EQ(b, a) << what;
    // A decode stopped by a short output leaves its bytes unspecified.
    if (a != CLZWDecoder::kOk) continue;
    EXPECT_EQ(theirs_size, ours_size) << what;
    EXPECT_EQ(their_used, used) << what;
    EXPECT_EQ(theirs_out, ours_out) << what << " shortfall " << shortfall;
  }
}

TEST(LzwReference, EncodedDataMatch) {
  std::mt19937 random(21);
  for (int round = 0; round < 12; ++round) {
    Bytes data(1 + random() % 12000);
    const uint32_t alphabet = 2 + random() % 254;
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = random() % 4 ? static_cast<uint8_t>(random() % alphabet) : (i ? data[i - 1] : 0);
    for (int early : {0, 1}) Compare(codectest::LzwEncode(data, early), early != 0, "encoded " + std::to_string(round));
  }
}

// Runs of a few bytes: an output many times its source, which outgrows the decoder's first guess, so that the
// decode on a new thread stops and goes on at many kinds of code.
TEST(LzwReference, HighlyCompressedDataMatch) {
  std::mt19937 random(23);
  for (int round = 0; round < 12; ++round) {
    Bytes data(20000 + random() % 100000);
    const uint32_t alphabet = 2 + random() % 6;
    const uint32_t run = 4 + random() % 60;
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = i && random() % run ? data[i - 1] : static_cast<uint8_t>(random() % alphabet);
    for (int early : {0, 1}) {
      const Bytes coded = codectest::LzwEncode(data, early);
      ASSERT_GT(data.size(), coded.size() * 4);
      Compare(coded, early != 0, "runs " + std::to_string(round));
    }
  }
}

TEST(LzwReference, OddCodesAndNoiseMatch) {
  std::mt19937 random(22);
  for (int round = 0; round < 150; ++round) {
    const int early = round % 2;
    Compare(RandomCodes(&random, early, 10 + random() % 4000, static_cast<int>(random() % 300)), early != 0,
            "odd codes " + std::to_string(round));
    Bytes noise(1 + random() % 3000);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    Compare(noise, early != 0, "noise " + std::to_string(round));
  }
}

// A run of one byte coded without clear codes: each code one byte longer than the last, until code 4095, then the
// longest code `repeats` times more. `size` receives the length of the run.
Bytes LongestStrings(int early, int repeats, uint64_t* size) {
  CodeWriter writer(early);
  writer.Put(256);
  writer.Put('A');
  uint64_t expected = 1;
  uint32_t last = 0;
  while (writer.NextCode() <= 4095) {
    last = writer.NextCode();
    expected += last - 256;
    writer.Put(last);
  }
  for (int i = 0; i < repeats; ++i) {
    writer.Put(last);
    expected += last - 256;
  }
  writer.Put(257);
  *size = expected;
  return writer.Finish();
}

// The longest strings of 12-bit codes come out whole.
TEST(LzwDecode, TheLongestStringsComeOutWhole) {
  for (int early : {0, 1}) {
    uint64_t expected = 0;
    const Bytes src = LongestStrings(early, 3, &expected);
    // The output grows many times from the first guess, each time in the middle of a long string.
    uint8_t* out = nullptr;
    uint32_t size = 0;
    int64_t result = 0;
    OnNewThread([&] {
      CCodec_FlateModule module;
      result = module.FlateOrLZWDecode(true, src.data(), static_cast<uint32_t>(src.size()), early != 0, 1, 1, 8, 1, 0,
                                       out, size);
    });
    ASSERT_EQ(static_cast<int64_t>(src.size()), result);
    ASSERT_EQ(expected, size);
    EXPECT_EQ(size, static_cast<uint32_t>(std::count(out, out + size, 'A')));
    TV_Free(out, 0);
  }
}

// A stream decoded again on the same thread finds its working memory in place: the only block asked for beyond
// the decoder object is the output, of its exact size with its 0.
TEST(LzwDecode, RepeatedDecodesAskOnlyForTheOutput) {
  // Noise grows under LZW: the output is smaller than the source.
  const Bytes data = codectest::Noise(300000, 3);
  const Bytes coded = codectest::LzwEncode(data, 1);
  ASSERT_GT(coded.size(), data.size());
  CCodec_FlateModule module;
  for (int round = 0; round < 2; ++round) {
    tvtest::RecordingHeap heap;
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(static_cast<int64_t>(coded.size()),
              module.FlateOrLZWDecode(true, coded.data(), static_cast<uint32_t>(coded.size()), true, 1, 1, 8, 1, 0,
                                      out, size));
    ASSERT_EQ(data, Bytes(out, out + size));
    EXPECT_EQ(0, out[size]);
    if (round == 1) {
      EXPECT_EQ(data.size() + 1, heap.largest());
      EXPECT_EQ(2u, heap.allocations().size());
      EXPECT_EQ(1, heap.live());
    }
    TV_Free(out, 0);
  }
}

// Working memory above the size that a thread keeps is not kept after the decode: only the output stays.
TEST(LzwDecode, LargeScratchIsGivenBack) {
  uint64_t expected = 0;
  const Bytes src = LongestStrings(1, 6000, &expected);
  ASSERT_GT(expected, uint64_t{24} << 20);
  tvtest::RecordingHeap heap;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  long live = 0;
  OnNewThread([&] {
    CCodec_FlateModule module;
    module.FlateOrLZWDecode(true, src.data(), static_cast<uint32_t>(src.size()), true, 1, 1, 8, 1, 0, out, size);
    live = heap.live();
  });
  ASSERT_NE(nullptr, out);
  ASSERT_EQ(expected, size);
  EXPECT_EQ(size, static_cast<uint32_t>(std::count(out, out + size, 'A')));
  EXPECT_EQ(0, out[size]);
  EXPECT_EQ(1, live);
  TV_Free(out, 0);
}

// Damaged data can make codes whose strings lead back to themselves: such a string is cut where the decode stack
// of 4096 bytes, the longest that 12-bit codes can make, is full. Here code 258 is added as 'B' behind code 259,
// which does not exist yet, and 259 then as 'C' behind 258.
TEST(LzwDecode, StringsThatLeadBackToThemselvesStopAtTheStack) {
  CodeWriter writer(0);
  writer.Put(256);
  writer.Put('A');
  writer.Put(259);  // not in the table yet: "AA"; adds 258 = A + A; 259 becomes the previous code
  writer.Put('B');  // adds 259 = 259's string + B: an entry behind itself
  writer.Put(259);  // now in the table: its string leads back to 259 for ever
  writer.Put(257);
  const Bytes src = writer.Finish();
  Compare(src, false, "self-reference");
  CCodec_FlateModule module;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_GT(module.FlateOrLZWDecode(true, src.data(), static_cast<uint32_t>(src.size()), false, 1, 1, 8, 1, 0, out,
                                    size),
            0);
  // "A", "AA", "B", then the cut string.
  EXPECT_EQ(4u + 4096u, size);
  TV_Free(out, 0);
}

}  // namespace
