// The red and blue exchange of the TIFF module: every vector version gives the plain version's bytes.
#include <gtest/gtest.h>

#include <vector>

#include "tvcodec/codec/codec_tiff_swap.h"
#include "tvisa/tv_isa.h"

namespace {

TEST(TiffSwap, VectorVersionsMatchThePlainOnes) {
  uint32_t state = 99;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  const TV_Isa machine = TV_MachineIsa();
  for (TV_Isa isa : {TV_Isa::Plain, TV_Isa::Sse41, TV_Isa::Avx2}) {
    if (static_cast<int32_t>(isa) > static_cast<int32_t>(machine)) continue;
    const TV_Isa previous = TV_SetIsaForTesting(isa);
    for (size_t bytes : {3u, 4u}) {
      for (size_t count = 0; count < 80; ++count) {
        for (size_t offset = 0; offset < 4; ++offset) {
          // Guard bytes around the pixels must stay as they were.
          std::vector<uint8_t> buffer(offset + count * bytes + 8);
          for (uint8_t& b : buffer) b = next();
          std::vector<uint8_t> expected = buffer;
          if (bytes == 4) {
            Codec_SwapRedBlue32_Plain(expected.data() + offset, count);
            Codec_SwapRedBlue32(buffer.data() + offset, count);
          } else {
            Codec_SwapRedBlue24_Plain(expected.data() + offset, count);
            Codec_SwapRedBlue24(buffer.data() + offset, count);
          }
          ASSERT_EQ(expected, buffer) << TV_IsaName(isa) << ", " << bytes << " bytes, " << count << " pixels";
        }
      }
    }
    TV_SetIsaForTesting(previous);
  }
  // The plain version exchanges the first and third byte of every pixel and nothing else.
  uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Codec_SwapRedBlue32_Plain(pixels, 2);
  EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}), std::vector<uint8_t>(pixels, pixels + 8));
  uint8_t triples[] = {1, 2, 3, 4, 5, 6, 7};
  Codec_SwapRedBlue24_Plain(triples, 2);
  EXPECT_EQ((std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 7}), std::vector<uint8_t>(triples, triples + 7));
}

}  // namespace
