// Bitmap and mask compositing: what is refused, how the area is clipped (to both bitmaps, to a clip region's box
// and by its coverage mask), a failed scratch allocation, and the SIMD hand-off seen through a recording
// factory: the kind and channel counts asked for, and the per-row operations used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dib_test_util.h"
#include "simd_recording.h"
#include "tvcrt/failing_heap.h"
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_scanline_compositor.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::FillRandom;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;
using tvgetest::RecordingFactory;
using tvgetest::SimdRecord;

// A 1920-pixel-wide pair of bitmaps of the formats, filled with random pixels, and a full coverage mask.
struct Scene {
  BitmapPtr dest, src;
  CTV_DIBitmapRef mask;
};

Scene MakeScene(TVDIB_Format dest_format, TVDIB_Format src_format, int width, int height) {
  Scene scene;
  scene.dest = MakeBitmap(width, height, dest_format);
  scene.src = MakeBitmap(width, height, src_format);
  if (scene.dest && (dest_format == TVDIB_Rgba)) scene.dest->BuildAlphaMask();
  if (scene.src && (src_format == TVDIB_Rgba)) scene.src->BuildAlphaMask();
  if (scene.dest) FillRandom(*scene.dest, 11);
  if (scene.src) FillRandom(*scene.src, 12);
  CTV_DIBitmap* coverage = scene.mask.New();
  if (coverage && coverage->Create(width, height, TVDIB_8bppMask)) FillRandom(*coverage, 13);
  return scene;
}

struct KindCase {
  TVDIB_Format dest, src;
  int blend;
  bool clip;
  bool rgb_byte_order;
  int row_index;
  int kind;  // TVHAL_SIMDCOMP_NONE when none is asked for
  int src_channels, dest_channels;
  const char* op;  // the set-line operation of each row, when a kind is asked for
};

const KindCase kKindCases[] = {
    // Default byte order, row indices 0-15.
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, false, 0, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 4, "SetArgbLine"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_MULTIPLY, false, false, 1, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, 3, 4,
     "SetRgb2ArgbLine"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, false, 2, TVHAL_SIMDCOMP_ARGB2RGB_BLEND, 4, 3,
     "SetArgb2RgbLine"},
    {TVDIB_Rgb, TVDIB_Rgb32, TVDIB_BLEND_MULTIPLY, false, false, 3, TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, 4, 3,
     "SetLineNoClip"},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, false, 4, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_DARKEN, false, false, 0, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_COLORDODGE, false, false, 0, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Rgba, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, false, 4, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 3,
     "SetArgbLine destalpha"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, false, 5, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, false, 6, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, false, 7, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, true, false, 8, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 4, "SetArgbLine clip"},
    {TVDIB_Rgba, TVDIB_Rgb, TVDIB_BLEND_SCREEN, true, false, 9, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, 3, 3,
     "SetRgb2ArgbLine clip destalpha"},
    {TVDIB_Rgb32, TVDIB_Rgba, TVDIB_BLEND_HUE, true, false, 10, TVHAL_SIMDCOMP_ARGB2RGB_BLEND, 3, 4,
     "SetArgb2RgbLine clip srcalpha"},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_MULTIPLY, true, false, 11, TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP, 3, 3,
     "SetLine clip"},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_NORMAL, true, false, 12, TVHAL_SIMDCOMP_ARGB2ARGB, 4, 4, "SetArgbLine clip"},
    {TVDIB_Argb, TVDIB_Rgb32, TVDIB_BLEND_NORMAL, true, false, 13, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP, 4, 4,
     "SetRgb2ArgbLine clip"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, true, false, 14, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Rgb, TVDIB_Rgba, TVDIB_BLEND_NORMAL, true, false, 14, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, 3, 3,
     "SetArgb2RgbLine clip srcalpha"},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, true, false, 15, TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP, 3, 3,
     "SetLine clip"},
    // RGB byte order, row indices 0-15.
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, true, 0, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, 4, 4,
     "SetLine"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_MULTIPLY, false, true, 1, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP_RGBBYTEORDER, 3,
     4, "SetLineNoClip"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, false, true, 2, TVHAL_SIMDCOMP_ARGB2RGB_BLEND_RGBBYTEORDER, 4, 3,
     "SetLine"},
    {TVDIB_Rgb32, TVDIB_Rgb, TVDIB_BLEND_MULTIPLY, false, true, 3, TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP_RGBBYTEORDER, 3,
     4, "SetLineNoClip"},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, true, 4, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, 4, 4,
     "SetLine"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, true, 5, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, false, true, 6, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_RGBBYTEORDER, 4, 3,
     "SetLine"},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, false, true, 7, TVHAL_SIMDCOMP_NONE, 0, 0, nullptr},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, true, true, 8, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, 4, 4,
     "SetLine clip"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_MULTIPLY, true, true, 9, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP_RGBBYTEORDER, 3, 4,
     "SetLine clip"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_MULTIPLY, true, true, 10, TVHAL_SIMDCOMP_ARGB2RGB_BLEND_RGBBYTEORDER, 4, 3,
     "SetLine clip"},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_MULTIPLY, true, true, 11, TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP_RGBBYTEORDER, 3, 3,
     "SetLine clip"},
    {TVDIB_Argb, TVDIB_Argb, TVDIB_BLEND_NORMAL, true, true, 12, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, 4, 4,
     "SetLine clip"},
    {TVDIB_Argb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, true, true, 13, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP_RGBBYTEORDER, 3, 4,
     "SetLine clip"},
    {TVDIB_Rgb, TVDIB_Argb, TVDIB_BLEND_NORMAL, true, true, 14, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_RGBBYTEORDER, 4, 3,
     "SetLine clip"},
    {TVDIB_Rgb, TVDIB_Rgb, TVDIB_BLEND_NORMAL, true, true, 15, TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP_RGBBYTEORDER, 3, 3,
     "SetLine clip"},
};

TEST_F(RecordingFactory, KindForEveryRowIndexAtWidths639And640) {
  const int kHeight = 3;
  for (const KindCase& c : kKindCases) {
    for (const int width : {639, 640}) {
      record_ = SimdRecord();
      Scene scene = MakeScene(c.dest, c.src, width, kHeight);
      ASSERT_TRUE(scene.dest && scene.src);
      const CTV_ClipRgn clip({0, 0, width, kHeight}, scene.mask);
      const std::string what = "row index " + std::to_string(c.row_index) + (c.rgb_byte_order ? " byte order" : "") +
                               " dest " + std::to_string(c.dest) + " src " + std::to_string(c.src) + " width " +
                               std::to_string(width);
      ASSERT_TRUE(scene.dest->CompositeBitmap(0, 0, width, kHeight, scene.src.get(), 0, 0, c.blend,
                                              c.clip ? &clip : nullptr, c.rgb_byte_order))
          << what;
      ExpectRequests(width, c.blend, nullptr, kHeight, {c.kind, c.src_channels, c.dest_channels, c.op}, what);
    }
  }
}

TEST_F(RecordingFactory, MainPathNeverAsksForSimd) {
  // An ARGB bitmap onto a 24-bpp read-back with Normal and no clip runs the scalar row at any width.
  for (const int width : {640, 1920}) {
    Scene scene = MakeScene(TVDIB_Rgb, TVDIB_Argb, width, 2);
    BitmapPtr expected(scene.dest->Clone());
    ASSERT_TRUE(scene.dest->CompositeBitmap(0, 0, width, 2, scene.src.get(), 0, 0));
    EXPECT_TRUE(record_.requests.empty());
    for (int y = 0; y < 2; ++y)
      CompositeRow_Argb2Rgb_NoBlend(expected->GetScanline(y), scene.src->GetScanline(y), width, 3, nullptr, nullptr);
    tvgetest::ExpectEqualBitmaps(*scene.dest, *expected);
  }
}

TEST(CompositeBitmap, Refusals) {
  BitmapPtr argb = MakeBitmap(8, 8, TVDIB_Argb);
  BitmapPtr mask = MakeBitmap(8, 8, TVDIB_8bppMask);
  BitmapPtr one_bpp = MakeBitmap(8, 8, TVDIB_1bppRgb);
  CTV_DIBitmap empty;
  EXPECT_FALSE(empty.CompositeBitmap(0, 0, 8, 8, argb.get(), 0, 0));
  EXPECT_FALSE(argb->CompositeBitmap(0, 0, 8, 8, mask.get(), 0, 0));  // masks go to CompositeMask
  EXPECT_FALSE(one_bpp->CompositeBitmap(0, 0, 8, 8, argb.get(), 0, 0));
  EXPECT_FALSE(argb->CompositeBitmap(0, 0, 8, 8, nullptr, 0, 0));
  EXPECT_FALSE(argb->CompositeMask(0, 0, 8, 8, argb.get(), 0xFF000000, 0, 0));  // not a mask
  // An RGB source onto CMYK without a transform.
  BitmapPtr cmyk = MakeBitmap(8, 8, TVDIB_Cmyk);
  EXPECT_FALSE(cmyk->CompositeBitmap(0, 0, 8, 8, argb.get(), 0, 0));
}

TEST(CompositeBitmap, ByteOrderRefusedWhereItsRowsDoNotFit) {
  BitmapPtr argb = MakeBitmap(8, 8, TVDIB_Argb);
  BitmapPtr rgb = MakeBitmap(8, 8, TVDIB_Rgb);
  BitmapPtr cmyk = MakeBitmap(8, 8, TVDIB_Cmyk);
  BitmapPtr gray = MakeBitmap(8, 8, TVDIB_8bppRgb);
  BitmapPtr rgba = MakeBitmap(8, 8, TVDIB_Rgba);
  ASSERT_TRUE(rgba->BuildAlphaMask());
  FillRandom(*gray, 1);
  BitmapPtr gray_before(gray->Clone());
  // Onto an 8-bpp destination the byte-order rows would write 3 or 4 bytes per 1-byte pixel.
  EXPECT_FALSE(gray->CompositeBitmap(0, 0, 8, 8, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  EXPECT_FALSE(gray->CompositeBitmap(0, 0, 8, 8, cmyk.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  tvgetest::ExpectEqualBitmaps(*gray, *gray_before);
  // CMYK destinations have no byte-order rows.
  EXPECT_FALSE(cmyk->CompositeBitmap(0, 0, 8, 8, cmyk.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  // The byte-order rows carry alpha in byte 3 of 4-byte pixels: 3-byte pixels with an alpha mask do not fit.
  EXPECT_FALSE(rgba->CompositeBitmap(0, 0, 8, 8, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  EXPECT_FALSE(argb->CompositeBitmap(0, 0, 8, 8, rgba.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  EXPECT_TRUE(argb->CompositeBitmap(0, 0, 8, 8, rgb.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
}

TEST(CompositeBitmap, ByteOrderSwapsChannels) {
  BitmapPtr src = MakeBitmap(4, 2, TVDIB_Rgb);
  BitmapPtr dest = MakeBitmap(4, 2, TVDIB_Argb);
  tvgetest::SetPixel(*src, 1, 1, 0x1E140A);  // B, G, R = 10, 20, 30
  ASSERT_TRUE(dest->CompositeBitmap(0, 0, 4, 2, src.get(), 0, 0, TVDIB_BLEND_NORMAL, nullptr, true));
  EXPECT_EQ(GetPixel(*dest, 1, 1), 0xFF0A141Eu);  // R, G, B, A = 30, 20, 10, 255
}

TEST(CompositeBitmap, EmptyOverlapSucceedsWithNothingDone) {
  Scene scene = MakeScene(TVDIB_Argb, TVDIB_Argb, 16, 16);
  BitmapPtr before(scene.dest->Clone());
  EXPECT_TRUE(scene.dest->CompositeBitmap(20, 0, 4, 4, scene.src.get(), 0, 0));
  EXPECT_TRUE(scene.dest->CompositeBitmap(0, 0, 0, 4, scene.src.get(), 0, 0));
  EXPECT_TRUE(scene.dest->CompositeBitmap(0, 0, 4, 4, scene.src.get(), 16, 0));
  const CTV_ClipRgn outside({30, 30, 40, 40});
  EXPECT_TRUE(scene.dest->CompositeBitmap(0, 0, 16, 16, scene.src.get(), 0, 0, TVDIB_BLEND_NORMAL, &outside));
  tvgetest::ExpectEqualBitmaps(*scene.dest, *before);
}

// Rgb onto Rgb with Normal through a clip: each covered pixel becomes (s*a + (255 - a)*b) / 255 with a the
// coverage byte under it; everything outside the clipped area stays.
void CheckClippedComposite(const CTV_ClipRgn* clip, const CTV_DIBitmap* coverage) {
  const int kW = 40, kH = 30;
  BitmapPtr dest = MakeBitmap(kW, kH, TVDIB_Rgb);
  BitmapPtr src = MakeBitmap(25, 20, TVDIB_Rgb);
  FillRandom(*dest, 5);
  FillRandom(*src, 6);
  BitmapPtr before(dest->Clone());
  // 30 x 30 pixels from (3, 2) of the source to (10, 8): the source clips them to 22 x 18, the box further.
  ASSERT_TRUE(dest->CompositeBitmap(10, 8, 30, 30, src.get(), 3, 2, TVDIB_BLEND_NORMAL, clip));
  TV_RECT box = {0, 0, kW, kH};
  if (clip) box = clip->GetBox();
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 10 && x < 10 + 22 && y >= 8 && y < 8 + 18 && x >= box.left && x < box.right &&
                          y >= box.top && y < box.bottom;
      const uint32_t b = GetPixel(*before, x, y);
      uint32_t expected = b;
      if (inside) {
        const uint32_t s = GetPixel(*src, x - 10 + 3, y - 8 + 2);
        const int a = coverage ? coverage->GetScanline(y - box.top)[x - box.left] : 255;
        expected = 0;
        for (int c = 0; c < 3; ++c) {
          const int sc = (s >> (8 * c)) & 0xff, bc = (b >> (8 * c)) & 0xff;
          const int v = a >= 255 ? sc : (a == 0 ? bc : (sc * a + (255 - a) * bc) / 255);
          expected |= static_cast<uint32_t>(v) << (8 * c);
        }
      }
      ASSERT_EQ(GetPixel(*dest, x, y), expected) << x << "," << y;
    }
  }
}

TEST(CompositeBitmap, ClippedToBothBitmaps) { CheckClippedComposite(nullptr, nullptr); }

TEST(CompositeBitmap, ClipRegionBoxOnly) {
  // A region of type 0 clips to its box; no coverage applies.
  const CTV_ClipRgn clip({12, 5, 27, 20});
  CheckClippedComposite(&clip, nullptr);
}

TEST(CompositeBitmap, ClipRegionWithCoverageMask) {
  CTV_DIBitmapRef mask;
  CTV_DIBitmap* coverage = mask.New();
  ASSERT_TRUE(coverage && coverage->Create(15, 15, TVDIB_8bppMask));
  FillRandom(*coverage, 9);
  for (int x = 0; x < 15; ++x) {
    coverage->GetScanline(0)[x] = 0;
    coverage->GetScanline(1)[x] = 255;
  }
  const CTV_ClipRgn clip({12, 5, 27, 20}, mask);
  mask.SetNull();  // the region keeps its own reference
  CheckClippedComposite(&clip, clip.GetMask().GetObject());
}

TEST(CompositeBitmap, SourceAndDestinationAlphaMasks) {
  // 0x218 onto 0x218: colours of 3 bytes, alpha in the masks, composited as Argb2Argb with both alpha rows.
  Scene scene = MakeScene(TVDIB_Rgba, TVDIB_Rgba, 70, 3);
  BitmapPtr expected(scene.dest->Clone());
  ASSERT_TRUE(scene.dest->CompositeBitmap(0, 0, 70, 3, scene.src.get(), 0, 0, TVDIB_BLEND_SCREEN));
  for (int y = 0; y < 3; ++y) {
    CompositeRow_Argb2Argb(expected->GetScanline(y), scene.src->GetScanline(y), 70, TVDIB_BLEND_SCREEN, nullptr,
                           expected->GetAlphaMask()->GetScanline(y), scene.src->GetAlphaMask()->GetScanline(y));
  }
  tvgetest::ExpectEqualBitmaps(*scene.dest, *expected);
}

TEST(CompositeBitmap, FailedScratchAllocationWritesNothing) {
  Scene scene = MakeScene(TVDIB_Rgb, TVDIB_Argb, 50, 4);
  BitmapPtr before(scene.dest->Clone());
  {
    tvtest::ScopedFailingHeap heap;
    EXPECT_FALSE(scene.dest->CompositeBitmap(0, 0, 50, 4, scene.src.get(), 0, 0, TVDIB_BLEND_MULTIPLY));
    EXPECT_GT(heap.failures(), 0);
  }
  tvgetest::ExpectEqualBitmaps(*scene.dest, *before);
}

TEST(CompositeBitmap, AlphaFormatWithoutItsMaskIsRefused) {
  // A caller's buffer keeps a 0x218 bitmap even when its alpha mask cannot be made; such a bitmap would be read
  // and written as 4-byte pixels, past its rows.
  std::vector<uint8_t> pixels(16 * 4 * 3);
  CTV_DIBitmap rgba;
  {
    tvtest::ScopedFailingHeap heap;
    ASSERT_TRUE(rgba.Create(16, 4, TVDIB_Rgba, pixels.data()));
  }
  ASSERT_EQ(rgba.GetAlphaMask(), nullptr);
  BitmapPtr argb = MakeBitmap(16, 4, TVDIB_Argb);
  EXPECT_FALSE(argb->CompositeBitmap(0, 0, 16, 4, &rgba, 0, 0));
  EXPECT_FALSE(rgba.CompositeBitmap(0, 0, 16, 4, argb.get(), 0, 0));
  BitmapPtr mask = MakeBitmap(16, 4, TVDIB_8bppMask);
  EXPECT_FALSE(rgba.CompositeMask(0, 0, 16, 4, mask.get(), 0xFF000000, 0, 0));
}

TEST(ScanlineCompositor, ScratchRowIsMadeByInitAndKeptWhenItCannotGrow) {
  CTV_ScanlineCompositor compositor;
  ASSERT_TRUE(compositor.Init(TVDIB_Rgb, TVDIB_Argb, 10, nullptr, 0, TVDIB_BLEND_MULTIPLY, false, false, 0, nullptr));
  EXPECT_EQ(compositor.GetScratchSize(), 3u * 10 + 4);
  {
    tvtest::ScopedFailingHeap heap;
    EXPECT_FALSE(compositor.EnsureScratch(1000));
  }
  // The old row stays (and is freed with the compositor); a later growth works.
  EXPECT_EQ(compositor.GetScratchSize(), 3u * 10 + 4);
  EXPECT_TRUE(compositor.EnsureScratch(1000));
  EXPECT_EQ(compositor.GetScratchSize(), 1000u);
}

TEST(CompositeMask, ZeroAlphaAndEmptyAreaSucceedUntouched) {
  BitmapPtr dest = MakeBitmap(8, 8, TVDIB_Argb);
  BitmapPtr mask = MakeBitmap(8, 8, TVDIB_8bppMask);
  FillRandom(*dest, 3);
  BitmapPtr before(dest->Clone());
  EXPECT_TRUE(dest->CompositeMask(0, 0, 8, 8, mask.get(), 0x00FF0000, 0, 0));
  // The alpha flag's alpha wins when its bits 8-15 are set.
  EXPECT_TRUE(dest->CompositeMask(0, 0, 8, 8, mask.get(), 0xFFFF0000, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, 0x100));
  EXPECT_TRUE(dest->CompositeMask(8, 8, 8, 8, mask.get(), 0xFFFF0000, 0, 0));
  tvgetest::ExpectEqualBitmaps(*dest, *before);
}

}  // namespace
