// The GIF decoder's LZW decompressor against the byte-at-a-time reference: the same results, the same counts and
// the same bytes, call for call, over well-formed streams, streams with codes beyond the table, and noise, fed in
// sub-blocks and drained into outputs of every size.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gif_lzw_reference.h"
#include "tvcodec/codec/codec_pushinput.h"
#include "tvcodec/gif/gif_lzw.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Codes written least significant bit first at the width the decoder reads them. `odd` is the share (of 1000) of
// codes that are not plain table codes: the next code, codes beyond it, clear codes.
Bytes CodeStream(std::mt19937* random, int code_size, size_t codes, int odd) {
  const uint32_t clear = 1u << code_size, end = clear + 1;
  uint32_t length = code_size + 1, next = end + 1;
  bool have_prev = false;
  Bytes out;
  uint64_t acc = 0;
  int acc_bits = 0;
  auto emit = [&](uint32_t code) {
    acc |= static_cast<uint64_t>(code) << acc_bits;
    acc_bits += static_cast<int>(length);
    while (acc_bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      acc_bits -= 8;
    }
  };
  emit(clear);
  for (size_t i = 0; i < codes; ++i) {
    const uint32_t roll = (*random)() % 1000;
    uint32_t code;
    if (roll < static_cast<uint32_t>(odd) / 4) {
      code = clear;
    } else if (roll < static_cast<uint32_t>(odd)) {
      code = next + (*random)() % 3;
      if (code >= (1u << length)) code = (1u << length) - 1;
      if (code == clear || code == end) code = 0;
    } else if (next > end + 1 && roll % 3) {
      code = end + 1 + (*random)() % (next - end - 1);
    } else {
      code = (*random)() % clear;
    }
    emit(code);
    if (code == clear) {
      length = code_size + 1;
      next = end + 1;
      have_prev = false;
      continue;
    }
    if (have_prev && next < 4096) {
      ++next;
      if (next < 4096 && (next >> length) != 0) ++length;
    }
    have_prev = true;
  }
  emit(end);
  if (acc_bits) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Both decoders over one stream, its sub-blocks and output sizes drawn from the generator; every call compared.
void Compare(const Bytes& stream, int code_size, std::mt19937* random, const char* what) {
  std::unique_ptr<GifLZWDecoder> ours(new GifLZWDecoder);
  std::memset(ours.get(), 0, sizeof(GifLZWDecoder));
  char error[CODEC_LAST_ERROR_SIZE] = {};
  ours->m_pErrorText = error;
  GifLZW_Init(ours.get(), static_cast<uint8_t>(code_size));
  std::unique_ptr<giftest::ReferenceGifLzw> reference(new giftest::ReferenceGifLzw(static_cast<uint8_t>(code_size)));
  size_t at = 0;
  size_t calls = 0;
  while (calls < 200000) {
    const size_t block = std::min<size_t>(stream.size() - at, 1 + (*random)() % 255);
    if (block == 0) break;
    GifLZW_Input(ours.get(), stream.data() + at, static_cast<uint32_t>(block));
    reference->Input(stream.data() + at, static_cast<uint32_t>(block));
    at += block;
    for (;;) {
      ++calls;
      const uint32_t capacity = (*random)() % 4 == 0 ? (*random)() % 5000 : (*random)() % 40;
      Bytes out_ours(capacity + GIF_LZW_OUTPUT_SLACK, 0xEE), out_reference(capacity + 1, 0xEE);
      uint32_t size_ours = capacity, size_reference = capacity;
      const int32_t result_ours = GifLZW_Decode(ours.get(), out_ours.data(), &size_ours);
      const int32_t result_reference = reference->Decode(out_reference.data(), &size_reference);
      ASSERT_EQ(result_reference, result_ours) << what << " call " << calls;
      if (result_ours == GIF_LZW_ERROR) {
        EXPECT_EQ(reference->Error(), std::string(error)) << what;
        return;
      }
      ASSERT_EQ(size_reference, size_ours) << what << " call " << calls;
      ASSERT_TRUE(std::equal(out_reference.begin(), out_reference.begin() + size_ours, out_ours.begin()))
          << what << " call " << calls;
      if (result_ours == GIF_LZW_END) return;
      if (result_ours == GIF_LZW_NEED_INPUT) break;
    }
  }
}

TEST(GifLzw, WellFormedStreamsMatchTheReference) {
  std::mt19937 random(1);
  for (int round = 0; round < 42; ++round) {
    const int code_size = 2 + round % 7;
    Compare(CodeStream(&random, code_size, 500 + random() % 8000, 0), code_size, &random, "well-formed");
  }
}

TEST(GifLzw, OddCodesMatchTheReference) {
  std::mt19937 random(2);
  for (int round = 0; round < 200; ++round) {
    const int code_size = 2 + round % 7;
    const int odd = 1 + static_cast<int>(random() % 400);
    Compare(CodeStream(&random, code_size, 200 + random() % 5000, odd), code_size, &random, "odd codes");
  }
}

TEST(GifLzw, NoiseMatchesTheReference) {
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    Bytes noise(1 + random() % 6000);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    // Noise that starts with a clear code, so that the table fills before the first end code.
    const int code_size = 2 + round % 7;
    if (round % 2) noise[0] = static_cast<uint8_t>(1u << code_size), noise[1] &= static_cast<uint8_t>(~1u);
    Compare(noise, code_size, &random, "noise");
  }
}

// A long run of one byte makes strings thousands of bytes long, each written in pieces across many outputs.
TEST(GifLzw, LongStringsMatchTheReference) {
  std::mt19937 random(4);
  for (int round = 0; round < 4; ++round) {
    const int code_size = 2 + round % 7;
    const uint32_t clear = 1u << code_size, end = clear + 1;
    // Codes end + 1, end + 2, ... each one longer than the one before: the string of a single repeated byte.
    Bytes out;
    uint64_t acc = 0;
    int acc_bits = 0;
    uint32_t length = code_size + 1, next = end + 1;
    auto emit = [&](uint32_t code) {
      acc |= static_cast<uint64_t>(code) << acc_bits;
      acc_bits += static_cast<int>(length);
      while (acc_bits >= 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        acc_bits -= 8;
      }
    };
    emit(clear);
    emit(random() % clear);
    // The first round fills the whole table, so that the longest strings meet the stack's size.
    const uint32_t last = round == 0 ? 4096u : end + 1 + 300u * static_cast<uint32_t>(round);
    for (uint32_t code = end + 1; code < last; ++code) {
      emit(code);
      ++next;
      if (next < 4096 && (next >> length) != 0) ++length;
    }
    emit(end);
    if (acc_bits) out.push_back(static_cast<uint8_t>(acc));
    Compare(out, code_size, &random, "long strings");
  }
}

}  // namespace
