/*
 * Checks the blend helpers of tv_blend.h against worked integer values, whole input ranges and
 * identities between modes. TV_BlendChannel is run through a table of traced cases, through the
 * rows where a mode's quotient has a zero divisor, and through a sweep of every backdrop and
 * source byte that checks range, argument symmetry, Overlay as swapped Hard Light and neutral
 * sources. The saturation and luminosity helpers get traced values. TV_BlendNonSeparable and
 * TV_BlendNonSeparableCmyk are checked on fixed and random pixels, the CMYK form against the RGB
 * form of the complemented inks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tvge/ge/tv_blend.h"

namespace {

// Each row gives the type, the backdrop byte, the source byte and the expected result. Results are
// the integer formulas truncated: Multiply of 128 and 128 is 16384 / 255 = 64.25, giving 64, and
// Screen is 128 + 128 - 64 = 192.
TEST(BlendChannel, WorkedValues) {
  struct Case {
    int type, back, src, result;
  } cases[] = {
      {TVDIB_BLEND_NORMAL, 10, 200, 200},
      {TVDIB_BLEND_MULTIPLY, 128, 128, 64},
      {TVDIB_BLEND_MULTIPLY, 255, 77, 77},
      {TVDIB_BLEND_SCREEN, 128, 128, 192},
      {TVDIB_BLEND_OVERLAY, 200, 50, 167},       // HardLight(50, 200) = 50 + 145 - 50 * 145 / 255
      {TVDIB_BLEND_HARDLIGHT, 50, 200, 167},
      {TVDIB_BLEND_HARDLIGHT, 200, 127, 199},    // 2 * 200 * 127 / 255 = 199.2
      {TVDIB_BLEND_HARDLIGHT, 200, 128, 201},    // the screen branch with s' = 1: 200 - 200 / 255 + 1
      {TVDIB_BLEND_HARDLIGHT, 255, 128, 255},    // 255 - 1 + 1
      {TVDIB_BLEND_DARKEN, 10, 200, 10},
      {TVDIB_BLEND_LIGHTEN, 10, 200, 200},
      {TVDIB_BLEND_COLORDODGE, 0, 255, 255},
      {TVDIB_BLEND_COLORDODGE, 100, 200, 255},   // 100 * 255 / 55 = 463, limited
      {TVDIB_BLEND_COLORDODGE, 100, 100, 164},   // 25500 / 155
      {TVDIB_BLEND_COLORBURN, 255, 0, 0},
      {TVDIB_BLEND_COLORBURN, 100, 200, 58},     // 255 - 155 * 255 / 200
      {TVDIB_BLEND_COLORBURN, 10, 20, 0},        // q = 3123, limited to 255
      {TVDIB_BLEND_SOFTLIGHT, 100, 50, 64},      // 100 - (155 * 155 * 100 / 255) / 255
      {TVDIB_BLEND_SOFTLIGHT, 100, 200, 134},    // 100 + (D(100) - 100) * 145 / 255, D(100) = 160
      {TVDIB_BLEND_SOFTLIGHT, 64, 255, 128},     // D(64)
      {TVDIB_BLEND_DIFFERENCE, 10, 200, 190},
      {TVDIB_BLEND_DIFFERENCE, 200, 10, 190},
      {TVDIB_BLEND_EXCLUSION, 128, 128, 128},    // 128 - 32768 / 255 + 128
      {TVDIB_BLEND_EXCLUSION, 255, 255, 0},
      {12, 10, 200, 200},                        // unassigned types give the source
      {20, 10, 200, 200},
      {-1, 10, 200, 200},
  };
  // The message names type, backdrop and source, so a failing row can be found.
  for (const Case& c : cases)
    EXPECT_EQ(TV_BlendChannel(c.type, c.back, c.src), c.result) << c.type << " " << c.back << " " << c.src;
}

// Dodge with source 255 and Burn with source 0 are the rows where the divisors in the worked cases
// are 0 (255 - source for Dodge, source for Burn). Each must still give its limit for every
// backdrop.
TEST(BlendChannel, EdgeRows) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(TV_BlendChannel(TVDIB_BLEND_COLORDODGE, b, 255), 255);
    EXPECT_EQ(TV_BlendChannel(TVDIB_BLEND_COLORBURN, b, 0), 0);
  }
  // Soft Light keeps the extreme backdrops 0 and 255 whatever the source.
  for (int s = 0; s < 256; ++s) {
    EXPECT_EQ(TV_BlendChannel(TVDIB_BLEND_SOFTLIGHT, 0, s), 0);
    EXPECT_EQ(TV_BlendChannel(TVDIB_BLEND_SOFTLIGHT, 255, s), 255);
  }
}

// Runs all 65536 backdrop and source pairs. ASSERT stops at the first failure, so one wrong
// formula does not flood the output.
TEST(BlendChannel, RangeAndSymmetry) {
  // Modes whose result must not depend on which argument is the backdrop.
  const int symmetric[] = {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_SCREEN,     TVDIB_BLEND_DARKEN,
                           TVDIB_BLEND_LIGHTEN,  TVDIB_BLEND_DIFFERENCE, TVDIB_BLEND_EXCLUSION};
  for (int b = 0; b < 256; ++b) {
    for (int s = 0; s < 256; ++s) {
      // Types 0 to 24 include unassigned values. Each result must be a byte, and every type above
      // Exclusion must hand back the source byte.
      for (int t = 0; t <= 24; ++t) {
        const int v = TV_BlendChannel(t, b, s);
        ASSERT_GE(v, 0) << t << " " << b << " " << s;
        ASSERT_LE(v, 255) << t << " " << b << " " << s;
        if (t > TVDIB_BLEND_EXCLUSION) {
          ASSERT_EQ(v, s);
        }
      }
      for (int t : symmetric) ASSERT_EQ(TV_BlendChannel(t, b, s), TV_BlendChannel(t, s, b)) << t;
      // Overlay is Hard Light with backdrop and source exchanged, as in the worked case
      // Overlay(200, 50) = HardLight(50, 200) = 167.
      ASSERT_EQ(TV_BlendChannel(TVDIB_BLEND_OVERLAY, b, s), TV_BlendChannel(TVDIB_BLEND_HARDLIGHT, s, b));
    }
    // Neutral sources leave the backdrop.
    ASSERT_EQ(TV_BlendChannel(TVDIB_BLEND_MULTIPLY, b, 255), b);
    ASSERT_EQ(TV_BlendChannel(TVDIB_BLEND_SCREEN, b, 0), b);
    ASSERT_EQ(TV_BlendChannel(TVDIB_BLEND_DIFFERENCE, b, 0), b);
    ASSERT_EQ(TV_BlendChannel(TVDIB_BLEND_EXCLUSION, b, 0), b);
    // Soft Light's neutral source is 128: the worked cases show a source of 50 darkening 100 to 64
    // and a source of 200 lightening it to 134.
    ASSERT_EQ(TV_BlendChannel(TVDIB_BLEND_SOFTLIGHT, b, 128), b);
  }
}

TEST(BlendAuxiliary, WorkedValues) {
  // SetSat puts the largest component at the new saturation, the smallest at 0, and scales the
  // middle one by its place between them. Two equal largest components both take 50, and a gray
  // input, with no range to scale, comes out all 0.
  TV_RGB sat = TV_SetSat(TV_RGB{200, 200, 100}, 50);
  EXPECT_EQ(sat.red, 50);
  EXPECT_EQ(sat.green, 50);
  EXPECT_EQ(sat.blue, 0);
  sat = TV_SetSat(TV_RGB{90, 90, 90}, 50);
  EXPECT_EQ(sat.red, 0);
  EXPECT_EQ(sat.green, 0);
  EXPECT_EQ(sat.blue, 0);
  sat = TV_SetSat(TV_RGB{10, 40, 30}, 100);  // max G, min R, middle B = 20 * 100 / 30
  EXPECT_EQ(sat.red, 0);
  EXPECT_EQ(sat.green, 100);
  EXPECT_EQ(sat.blue, 66);

  // Lum weighs red by 30 per hundred, so red 100 alone gives 30, while white stays 255. Sat is the
  // largest minus the smallest component: 200 - 5 = 195.
  EXPECT_EQ(TV_Lum(TV_RGB{255, 255, 255}), 255);
  EXPECT_EQ(TV_Lum(TV_RGB{100, 0, 0}), 30);
  EXPECT_EQ(TV_Sat(TV_RGB{5, 200, 50}), 195);

  // l = 10, n = -5: each component c becomes 10 + (c - 10) * 10 / 15, truncated toward zero (3 gives 6).
  const TV_RGB clipped = TV_ClipColor(TV_RGB{-5, 19, 3});
  // The smallest component lands exactly on 0: 10 + (-15) * 10 / 15 = 0.
  EXPECT_EQ(clipped.red, 0);
  EXPECT_EQ(clipped.green, 16);
  EXPECT_EQ(clipped.blue, 6);
  // Above 255: l = 233, x = 300, so c becomes 233 + (c - 233) * 22 / 67.
  const TV_RGB high = TV_ClipColor(TV_RGB{300, 200, 230});
  // The largest component lands on 255. Green gives -33 * 22 / 67 = -10.8, truncated to -10, so
  // 223; blue's -66 / 67 truncates to 0, leaving 233.
  EXPECT_EQ(high.red, 255);
  EXPECT_EQ(high.green, 223);
  EXPECT_EQ(high.blue, 233);

  // SetLum adds the difference between the new and the old luminosity to each component, so black
  // plus 255 is white with nothing to clip.
  const TV_RGB lum = TV_SetLum(TV_RGB{0, 0, 0}, 255);
  EXPECT_EQ(lum.red, 255);
  EXPECT_EQ(lum.green, 255);
  EXPECT_EQ(lum.blue, 255);
}

TEST(BlendNonSeparable, WorkedValues) {
  int out[3];
  const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  // Arguments are type, source, backdrop and output. Luminosity puts the source's luminosity on
  // the backdrop's hue, and black raised to luminosity 255 is white.
  TV_BlendNonSeparable(TVDIB_BLEND_LUMINOSITY, white, black, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 255);

  // Blue, green, red bytes in; blue, green, red out. Color takes the source's hue and saturation at the
  // backdrop's luminosity: red (255, 0, 0) moved to luminosity 100 is (279, 24, 24), clipped to (255, 35, 35).
  const uint8_t red[3] = {0, 0, 255}, gray[3] = {100, 100, 100};
  TV_BlendNonSeparable(TVDIB_BLEND_COLOR, red, gray, out);
  // Output index 2 is red. Green and blue are 100 + (-76) * 155 / 179, which truncates to 35, with
  // luminosity 100 and largest component 279 in the clip.
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[1], 35);
  EXPECT_EQ(out[0], 35);
  // Saturation from a gray source leaves no saturation: gray at the backdrop's luminosity.
  TV_BlendNonSeparable(TVDIB_BLEND_SATURATION, gray, red, out);
  // Red's luminosity is 255 * 30 / 100 = 76 after truncation, so all three channels come out 76.
  EXPECT_EQ(out[0], 76);
  EXPECT_EQ(out[1], 76);
  EXPECT_EQ(out[2], 76);
  // Other types give the source.
  TV_BlendNonSeparable(TVDIB_BLEND_MULTIPLY, red, gray, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 255);
}

TEST(BlendNonSeparable, RangeOverRandomPixels) {
  std::mt19937 rng(3);
  // The non-separable types are taken as the run of values from Hue to Luminosity.
  for (int t = TVDIB_BLEND_HUE; t <= TVDIB_BLEND_LUMINOSITY; ++t) {
    for (int n = 0; n < 20000; ++n) {
      // Four bytes each, so the CMYK call has its black byte; the RGB call reads only the first
      // three, as blue, green and red.
      uint8_t src[4], back[4];
      const uint32_t a = rng(), b = rng();
      std::memcpy(src, &a, 4);
      std::memcpy(back, &b, 4);
      int out[3];
      TV_BlendNonSeparable(t, src, back, out);
      for (int i = 0; i < 3; ++i) {
        ASSERT_GE(out[i], 0) << t;
        ASSERT_LE(out[i], 255) << t;
      }
      // Each CMYK blend is the RGB blend of the complements, complemented again.
      const uint8_t src_bgr[3] = {uint8_t(255 - src[2]), uint8_t(255 - src[1]), uint8_t(255 - src[0])};
      const uint8_t back_bgr[3] = {uint8_t(255 - back[2]), uint8_t(255 - back[1]), uint8_t(255 - back[0])};
      // cmyk starts at -1, so an output channel the call leaves unwritten fails the comparison.
      int rgb[3], cmyk[4] = {-1, -1, -1, -1};
      TV_BlendNonSeparable(t, src_bgr, back_bgr, rgb);
      TV_BlendNonSeparableCmyk(t, src, back, cmyk);
      ASSERT_EQ(cmyk[0], 255 - rgb[2]);
      ASSERT_EQ(cmyk[1], 255 - rgb[1]);
      ASSERT_EQ(cmyk[2], 255 - rgb[0]);
      // Black is the source's for Luminosity and the backdrop's for every other non-separable
      // type.
      ASSERT_EQ(cmyk[3], t == TVDIB_BLEND_LUMINOSITY ? src[3] : back[3]);
    }
  }
}

TEST(BlendNonSeparable, CmykBlackIsNeverBlended) {
  const uint8_t src[4] = {10, 20, 30, 40}, back[4] = {50, 60, 70, 80};
  struct Case {
    int type, black;
  } cases[] = {{TVDIB_BLEND_HUE, 80}, {TVDIB_BLEND_SATURATION, 80}, {TVDIB_BLEND_COLOR, 80},
               {TVDIB_BLEND_LUMINOSITY, 40}, {TVDIB_BLEND_MULTIPLY, 99}, {0, 99}};
  for (const Case& c : cases) {
    // Multiply and type 0 are not non-separable, so the preset 99 in out[3] must survive the call.
    int out[4] = {0, 0, 0, 99};
    TV_BlendNonSeparableCmyk(c.type, src, back, out);
    EXPECT_EQ(out[3], c.black) << c.type;
  }
  // A type that is not non-separable gives the source's C, M and Y.
  int out[4] = {0, 0, 0, 0};
  TV_BlendNonSeparableCmyk(TVDIB_BLEND_NORMAL, src, back, out);
  // The source's C, M and Y bytes.
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], 30);
}

}  // namespace
