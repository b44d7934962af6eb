/*
 * Unit tests for CTV_DIBitmap and the CTV_DIBSource calls it exposes: creation over owned or
 * caller buffers, Clear, palette and alpha-mask handling, overlap clipping, bitmap transfer and
 * scanline down-sampling. Bitmaps are built with the helpers' MakeBitmap and read back through
 * GetPixel. Expected values come either from the shared format table or from a Clone taken before
 * an operation. One test swaps the default memory manager's system table for a recording copy and
 * restores it afterwards, so that swap must stay paired within the test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "dib_test_util.h"
#include "tvcrt/tv_memmgr_testing.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

using tvgetest::AllBytes;
using tvgetest::AllFormats;
using tvgetest::BitmapPtr;
using tvgetest::FormatInfo;
using tvgetest::GetPixel;
using tvgetest::MakeBitmap;
using tvgetest::SetPixel;

// Worked pitch check: rows are padded to whole 32-bit words, so 3 pixels at 24 bpp need 72 bits,
// (72 + 31) / 32 = 3 words, which is 12 bytes; at 1 bpp, 3 bits still take one word, which is 4
// bytes.
TEST(DIBitmapCreate, OwnBufferPerFormat) {
  for (const FormatInfo& f : AllFormats()) {
    SCOPED_TRACE(f.format);
    BitmapPtr bitmap = MakeBitmap(3, 2, f.format);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetFormat(), f.format);
    EXPECT_EQ(bitmap->GetBPP(), f.bpp);
    // The format flags are expected to be the bits above the low byte of the format value.
    EXPECT_EQ(bitmap->GetFormatFlags(), f.format >> 8);
    EXPECT_EQ(bitmap->GetWidth(), 3);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    EXPECT_EQ(bitmap->GetPitch(), (f.bpp * 3 + 31) / 32 * 4);
    EXPECT_FALSE(bitmap->IsExternalBuffer());
    EXPECT_EQ(bitmap->GetPalette(), nullptr);
    EXPECT_EQ(bitmap->GetPaletteSize(), f.palette_size);
    // The buffer and its four bytes of slack are zero.
    EXPECT_TRUE(AllBytes(bitmap->GetBuffer(), static_cast<size_t>(bitmap->GetPitch()) * 2 + 4, 0));
    // Scanlines are laid out top to bottom, one pitch apart, with no gap or reordering.
    EXPECT_EQ(bitmap->GetScanline(1), bitmap->GetBuffer() + bitmap->GetPitch());
    CTV_DIBitmap* mask = bitmap->GetAlphaMask();
    // Only formats marked separate_mask in the table get a second 8-bpp bitmap for alpha.
    ASSERT_EQ(mask != nullptr, f.separate_mask);
    if (mask) {
      EXPECT_EQ(mask->GetFormat(), TVDIB_8bppMask);
      EXPECT_EQ(mask->GetWidth(), 3);
      EXPECT_EQ(mask->GetHeight(), 2);
      // A new mask starts fully opaque, every byte 0xFF.
      EXPECT_TRUE(AllBytes(mask->GetBuffer(), static_cast<size_t>(mask->GetPitch()) * 2, 0xFF));
    }
  }
}

// One 1-bpp pixel still takes a whole 4-byte word. Three Rgb pixels (9 bytes) round up to 12. Rgba
// carries a separate mask the bitmap's size, while Argb keeps alpha inline and has none.
TEST(DIBitmapCreate, EdgeSizes) {
  BitmapPtr one = MakeBitmap(1, 1, TVDIB_1bppRgb);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->GetPitch(), 4);
  BitmapPtr rgb = MakeBitmap(3, 2, TVDIB_Rgb);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->GetPitch(), 12);
  BitmapPtr mask = MakeBitmap(10, 10, TVDIB_Rgba);
  ASSERT_TRUE(mask && mask->GetAlphaMask());
  EXPECT_EQ(mask->GetAlphaMask()->GetWidth(), 10);
  EXPECT_EQ(MakeBitmap(10, 10, TVDIB_Argb)->GetAlphaMask(), nullptr);
}

// A pitch of 16 covers the widest row here, 3 pixels at 32 bpp = 12 bytes, so every format accepts
// it.
TEST(DIBitmapCreate, CallerBufferPerFormat) {
  for (const FormatInfo& f : AllFormats()) {
    SCOPED_TRACE(f.format);
    const int pitch = 16;
    // The 0xAB fill shows whether Create writes anything into a caller's buffer.
    std::vector<uint8_t> buffer(pitch * 2, 0xAB);
    BitmapPtr bitmap = MakeBitmap(3, 2, f.format, buffer.data(), pitch);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->IsExternalBuffer());
    EXPECT_EQ(bitmap->GetBuffer(), buffer.data());
    EXPECT_EQ(bitmap->GetPitch(), pitch);
    EXPECT_EQ(bitmap->GetScanline(1), buffer.data() + pitch);
    // Nothing is cleared; the alpha mask is still the bitmap's own.
    EXPECT_TRUE(AllBytes(buffer.data(), buffer.size(), 0xAB));
    EXPECT_EQ(bitmap->GetAlphaMask() != nullptr, f.separate_mask);
  }
  // With pitch 0 the default pitch applies to a caller's buffer too.
  std::vector<uint8_t> buffer(12 * 2);
  // Rgb32 at 3 pixels gives 3 × 4 = 12 bytes, a pitch already on a word boundary.
  BitmapPtr bitmap = MakeBitmap(3, 2, TVDIB_Rgb32, buffer.data());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->GetPitch(), 12);
}

// Every case must make Create fail and leave width, height, pitch, buffer and scanlines zero or
// null. The last size case overflows by pitch times height: 400 × (0x7FFFFFFF / 400 + 1) exceeds
// 0x7FFFFFFF.
TEST(DIBitmapCreate, RefusesBadSizes) {
  struct Case {
    int width, height;
    TVDIB_Format format;
    int pitch;
  } cases[] = {
      {0, 1, TVDIB_Rgb, 0},
      {1, 0, TVDIB_Rgb, 0},
      {-3, 1, TVDIB_Rgb, 0},
      {1, -3, TVDIB_Rgb, 0},
      {1, 1, TVDIB_Rgb, -4},
      {0x7FFFFFE0 / 32 + 1, 1, TVDIB_Argb, 0},   // a row of more than 0x7FFFFFE0 bits
      {1, 0x7FFFFFFF / 4 + 1, TVDIB_Argb, 0},    // more than 0x7FFFFFFF bytes
      {100, 0x7FFFFFFF / 400 + 1, TVDIB_8bppMask, 400},
      {3, 1, 0x000, 0},                          // no bits per pixel
      {10, 1, TVDIB_Rgb, 29},                    // a pitch shorter than the row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.format << " " << c.pitch);
    // A fresh bitmap per case, so each refusal is seen from a never-created state.
    CTV_DIBitmap bitmap;
    EXPECT_FALSE(bitmap.Create(c.width, c.height, c.format, nullptr, c.pitch));
    EXPECT_EQ(bitmap.GetBuffer(), nullptr);
    EXPECT_EQ(bitmap.GetWidth(), 0);
    EXPECT_EQ(bitmap.GetHeight(), 0);
    EXPECT_EQ(bitmap.GetPitch(), 0);
    EXPECT_EQ(bitmap.GetScanline(0), nullptr);
  }
}

// A system table that records the size and flags of every request and refuses those of a megabyte or more.
struct RecordingTable {
  // The table that was installed before this one. Accepted requests are forwarded to it, and the
  // test puts it back afterwards.
  static TVMem_SystemMgr* previous;
  static uint32_t last_size;
  static uint32_t last_flags;
  // Matches the Alloc slot of TVMem_SystemMgr, so it can replace that slot in a copied table.
  static void* Alloc(TVMem_SystemMgr*, uint32_t size, uint32_t flags) {
    last_size = size;
    last_flags = flags;
    // All the test's requests are around 12 MB, so each is refused and Create fails. Only the
    // recorded size and flags are checked, and no large block is really taken.
    if (size >= (1u << 20)) return nullptr;
    return previous->Alloc(previous, size, flags);
  }
};
TVMem_SystemMgr* RecordingTable::previous = nullptr;
uint32_t RecordingTable::last_size = 0;
uint32_t RecordingTable::last_flags = 0;

// The boundary lies at 12,000,000 bytes: 4 × 2999999 + 4 = 12000000 carries TV_ALLOC_MAYFAIL, and
// 4 bytes fewer carries no flags.
TEST(DIBitmapCreate, LargeBuffersAreRequestedWithTheMayFailFlag) {
  struct Case {
    int height;  // rows of a 4-pixel 8-bpp mask: 4 bytes each, plus 4 bytes of slack
    uint32_t expected_flags;
  } cases[] = {
      {2999998, 0},                  // 11999996 bytes
      {2999999, TV_ALLOC_MAYFAIL},   // 12000000 bytes
      {3500000, TV_ALLOC_MAYFAIL},
  };
  // The same flags are expected whether or not the engine module exists.
  for (bool with_module : {false, true}) {
    SCOPED_TRACE(with_module ? "with the engine module" : "without the engine module");
    if (with_module) CTV_GEModule::Create();
    // A copy of the current system table, so only Alloc differs from it.
    TVMem_SystemMgr table = *TVMem_GetDefaultManager()->m_pSystemMgr;
    table.Alloc = RecordingTable::Alloc;
    // Installs the copy and keeps what it replaced, for forwarding in Alloc and for restoring at
    // the end of the pass.
    RecordingTable::previous = TVMem_Testing_SetDefaultSystemMgr(&table);
    for (const Case& c : cases) {
      CTV_DIBitmap bitmap;
      EXPECT_FALSE(bitmap.Create(4, c.height, TVDIB_8bppMask));
      EXPECT_EQ(RecordingTable::last_size, 4u * c.height + 4);
      EXPECT_EQ(RecordingTable::last_flags, c.expected_flags) << c.height;
      EXPECT_EQ(bitmap.GetBuffer(), nullptr);
      EXPECT_EQ(bitmap.GetWidth(), 0);
    }
    // Restored before the module is destroyed, undoing the setup in reverse order.
    TVMem_Testing_SetDefaultSystemMgr(RecordingTable::previous);
    if (with_module) CTV_GEModule::Destroy();
  }
}

TEST(DIBitmapCreate, SecondCreateReleasesTheFirst) {
  CTV_DIBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 4, TVDIB_8bppRgba));
  // Writing one entry makes a palette exist, so the next Create has a palette to release.
  bitmap.SetPaletteEntry(3, 0xFF123456);
  ASSERT_NE(bitmap.GetPalette(), nullptr);
  ASSERT_NE(bitmap.GetAlphaMask(), nullptr);
  bitmap.Clear(0xFFFFFFFF);

  // Over a caller's buffer: the owned buffer, the palette and the mask of the first Create are released.
  std::vector<uint8_t> buffer(4 * 4 * 3, 0x11);
  ASSERT_TRUE(bitmap.Create(4, 4, TVDIB_Rgb, buffer.data()));
  EXPECT_TRUE(bitmap.IsExternalBuffer());
  EXPECT_EQ(bitmap.GetPalette(), nullptr);
  EXPECT_EQ(bitmap.GetAlphaMask(), nullptr);

  // Back to an owned buffer: the external flag is cleared, so the new buffer is freed with the bitmap.
  ASSERT_TRUE(bitmap.Create(2, 2, TVDIB_8bppRgb));
  EXPECT_FALSE(bitmap.IsExternalBuffer());
  EXPECT_NE(bitmap.GetBuffer(), buffer.data());
  // The caller's buffer keeps its 0x11 bytes, so re-creating an owned buffer neither clears nor
  // frees it.
  EXPECT_TRUE(AllBytes(buffer.data(), buffer.size(), 0x11));
  // 2 × 2 at 8 bpp has pitch 4, so two rows are 8 zeroed bytes.
  EXPECT_TRUE(AllBytes(bitmap.GetBuffer(), 8, 0));

  // A failed Create leaves the bitmap empty.
  EXPECT_FALSE(bitmap.Create(0, 2, TVDIB_8bppRgb));
  EXPECT_EQ(bitmap.GetBuffer(), nullptr);
}

// Expected bytes per format. For 8bppCmyk, 0x30 becomes 0xFF − 0x30 = 0xCF, the same inversion the
// default CMYK palette shows. For Rgb, padding is filled only when all three colour bytes match
// (0x40 here); otherwise it stays zero.
TEST(DIBitmapClear, PerFormat) {
  struct Case {
    TVDIB_Format format;
    uint32_t color;
    std::vector<uint8_t> pixel;  // the bytes of every pixel (a whole byte for 1 bpp)
    bool whole_pitch;            // padding bytes are filled too
  } cases[] = {
      {TVDIB_1bppRgb, 0xFFFFFFFF, {0xFF}, true},
      {TVDIB_1bppRgb, 0xFF000000, {0x00}, true},
      {TVDIB_1bppCmyk, 0x000000FF, {0x00}, true},   // full black is entry 0
      {TVDIB_1bppCmyk, 0x00000000, {0xFF}, true},
      {TVDIB_8bppRgb, 0xFF102030, {0x30}, true},
      {TVDIB_8bppRgba, 0xFF102030, {0x30}, true},
      {TVDIB_8bppCmyk, 0x00000030, {0xCF}, true},
      {TVDIB_8bppCmyka, 0x00000030, {0xCF}, true},
      {TVDIB_1bppMask, 0x01000000, {0xFF}, true},
      {TVDIB_1bppMask, 0x00FFFFFF, {0x00}, true},
      {TVDIB_8bppMask, 0x7F000000, {0x7F}, true},
      {TVDIB_Rgb, 0xFF404040, {0x40, 0x40, 0x40}, true},
      {TVDIB_Rgb, 0xFF102030, {0x30, 0x20, 0x10}, false},
      {TVDIB_Rgba, 0x00102030, {0x30, 0x20, 0x10}, false},
      {TVDIB_Rgb32, 0x80102030, {0x30, 0x20, 0x10, 0x80}, false},
      {TVDIB_Argb, 0x80102030, {0x30, 0x20, 0x10, 0x80}, false},
      {TVDIB_Cmyk, 0x11223344, {0x11, 0x22, 0x33, 0x44}, false},
      {TVDIB_Cmyka, 0x11223344, {0x11, 0x22, 0x33, 0x44}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.color);
    const int width = 5, height = 3;
    BitmapPtr bitmap = MakeBitmap(width, height, c.format);
    ASSERT_TRUE(bitmap);
    bitmap->Clear(c.color);
    const int pitch = bitmap->GetPitch();
    const size_t n = c.pixel.size();
    // For 5 pixels: at 1 bpp, (5 + 7) / 8 = 1 byte; at Rgb, 5 × 3 = 15 of the 16 pitch bytes,
    // leaving one padding byte.
    const int pixel_bytes = bitmap->GetBPP() == 1 ? (width + 7) / 8 : width * static_cast<int>(n);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bitmap->GetScanline(y);
      for (int i = 0; i < pixel_bytes; ++i) ASSERT_EQ(row[i], c.pixel[i % n]) << "row " << y << " byte " << i;
      // Padding repeats the first pixel byte when whole_pitch is set, and is zero otherwise.
      for (int i = pixel_bytes; i < pitch; ++i) ASSERT_EQ(row[i], c.whole_pitch ? c.pixel[0] : 0);
    }
    // The slack after the last row and the separate mask are left alone.
    EXPECT_TRUE(AllBytes(bitmap->GetBuffer() + pitch * height, 4, 0));
    // Clear writes colour only; a separate mask keeps its initial 0xFF.
    if (CTV_DIBitmap* mask = bitmap->GetAlphaMask()) {
      EXPECT_TRUE(AllBytes(mask->GetBuffer(), static_cast<size_t>(mask->GetPitch()) * height, 0xFF));
    }
  }
}

TEST(DIBitmapClear, PaletteColours) {
  // A palette without the colour: FindPalette gives -1, which fills every bit or byte.
  BitmapPtr mono = MakeBitmap(9, 2, TVDIB_1bppRgb);
  mono->SetPaletteEntry(0, 0xFF000000);
  mono->SetPaletteEntry(1, 0xFF00FF00);
  mono->Clear(0xFF123456);
  EXPECT_TRUE(AllBytes(mono->GetBuffer(), 8, 0xFF));
  mono->Clear(0xFF000000);
  // Black is entry 0 of this palette, so every bit is cleared.
  EXPECT_TRUE(AllBytes(mono->GetBuffer(), 8, 0x00));

  BitmapPtr gray = MakeBitmap(4, 2, TVDIB_8bppRgb);
  gray->SetPaletteEntry(7, 0xFF00FF00);
  gray->Clear(0xFF00FF00);
  // The colour sits at entry 7, so each byte is that index.
  EXPECT_TRUE(AllBytes(gray->GetBuffer(), 8, 7));
  gray->Clear(0xFF123456);
  EXPECT_TRUE(AllBytes(gray->GetBuffer(), 8, 0xFF));

  // Clear on a bitmap with no buffer does nothing and creates none.
  CTV_DIBitmap empty;
  empty.Clear(0xFFFFFFFF);
  EXPECT_EQ(empty.GetBuffer(), nullptr);
}

// Default palettes: the 8-bpp RGB one is an opaque gray ramp (index 0x80 → 0xFF808080), and the
// 8-bpp CMYK one is inverted (index 200 → 255 − 200 = 55).
TEST(DIBSourcePalette, DefaultEntriesAndLookups) {
  struct Case {
    TVDIB_Format format;
    int index;
    uint32_t entry;
  } entries[] = {
      {TVDIB_1bppRgb, 0, 0xFF000000},  {TVDIB_1bppRgb, 1, 0xFFFFFFFF},  {TVDIB_8bppRgb, 0, 0xFF000000},
      {TVDIB_8bppRgb, 0x80, 0xFF808080}, {TVDIB_8bppRgb, 255, 0xFFFFFFFF}, {TVDIB_1bppCmyk, 0, 0xFF},
      {TVDIB_1bppCmyk, 1, 0},          {TVDIB_8bppCmyk, 0, 0xFF},       {TVDIB_8bppCmyk, 200, 55},
  };
  for (const Case& c : entries) {
    BitmapPtr bitmap = MakeBitmap(2, 2, c.format);
    // The default value without a palette equals the entry of the palette built on demand.
    EXPECT_EQ(bitmap->GetPaletteEntry(c.index), c.entry) << c.format << " " << c.index;
    // Writing another index forces the palette to be built, which must not change the entry under
    // test.
    bitmap->SetPaletteEntry(c.index == 0 ? 1 : 0, 0x12345678);
    ASSERT_NE(bitmap->GetPalette(), nullptr);
    EXPECT_EQ(bitmap->GetPaletteEntry(c.index), c.entry) << c.format << " " << c.index;
  }

  // Lookups without an explicit palette. For 8bppCmyk, 0x42 maps to 0xFF − 0x42 = 0xBD.
  struct Find {
    TVDIB_Format format;
    uint32_t color;
    int index;
  } finds[] = {
      {TVDIB_1bppRgb, 0xFFFFFFFF, 1}, {TVDIB_1bppRgb, 0xFF0000FE, 0}, {TVDIB_1bppCmyk, 0xFFFFFFFF, 0},
      {TVDIB_1bppCmyk, 0x000000FE, 1}, {TVDIB_8bppRgb, 0xFF000042, 0x42}, {TVDIB_8bppCmyk, 0x00000042, 0xBD},
  };
  for (const Find& c : finds) {
    BitmapPtr bitmap = MakeBitmap(2, 2, c.format);
    EXPECT_EQ(bitmap->FindPalette(c.color), c.index) << c.format << " " << std::hex << c.color;
  }

  BitmapPtr bitmap = MakeBitmap(2, 2, TVDIB_8bppRgb);
  bitmap->SetPaletteEntry(10, 0xFFABCDEF);
  bitmap->SetPaletteEntry(20, 0xFFABCDEF);
  // With a duplicate at 10 and 20, the lower index is returned.
  EXPECT_EQ(bitmap->FindPalette(0xFFABCDEF), 10);
  EXPECT_EQ(bitmap->FindPalette(0xFF0B0B0B), 11);  // the rest of the built gray ramp
  // Zero alpha matches no ramp entry, so the result is -1.
  EXPECT_EQ(bitmap->FindPalette(0x00000001), -1);
  EXPECT_EQ(bitmap->GetPaletteEntry(11), 0xFF0B0B0Bu);
  // Indices outside the palette are ignored.
  bitmap->SetPaletteEntry(256, 1);
  bitmap->SetPaletteEntry(-1, 1);
  // Reading outside the palette gives 0.
  EXPECT_EQ(bitmap->GetPaletteEntry(256), 0u);
}

TEST(DIBSourcePalette, CopyPalette) {
  const uint32_t colors[4] = {1, 2, 3, 4};
  BitmapPtr mono = MakeBitmap(2, 2, TVDIB_1bppRgb);
  // A 1-bpp palette holds two entries, so only colors[0] and colors[1] are expected to land.
  mono->CopyPalette(colors, 256);
  ASSERT_NE(mono->GetPalette(), nullptr);
  EXPECT_EQ(mono->GetPaletteEntry(0), 1u);
  EXPECT_EQ(mono->GetPaletteEntry(1), 2u);

  BitmapPtr gray = MakeBitmap(2, 2, TVDIB_8bppRgb);
  gray->SetPaletteEntry(5, 0xFF555555);
  gray->CopyPalette(colors, 3);  // copies three entries into the existing palette
  EXPECT_EQ(gray->GetPaletteEntry(2), 3u);
  // Entries past the copied count keep the gray ramp, here 0xFF030303.
  EXPECT_EQ(gray->GetPaletteEntry(3), 0xFF030303u);
  EXPECT_EQ(gray->GetPaletteEntry(5), 0xFF555555u);
  // A null source drops the palette entirely.
  gray->CopyPalette(nullptr, 256);
  EXPECT_EQ(gray->GetPalette(), nullptr);

  // Formats without a palette ignore both CopyPalette and SetPaletteEntry.
  BitmapPtr rgb = MakeBitmap(2, 2, TVDIB_Rgb);
  rgb->CopyPalette(colors, 4);
  EXPECT_EQ(rgb->GetPalette(), nullptr);
  rgb->SetPaletteEntry(0, 1);
  EXPECT_EQ(rgb->GetPalette(), nullptr);
}

TEST(DIBSourceAlphaMask, BuildAndCopy) {
  BitmapPtr rgba = MakeBitmap(3, 2, TVDIB_Rgba);
  CTV_DIBitmap* mask = rgba->GetAlphaMask();
  // The mask already exists, so building it keeps the same object.
  EXPECT_TRUE(rgba->BuildAlphaMask());
  EXPECT_EQ(rgba->GetAlphaMask(), mask);

  // A source mask of exactly its width per row, cut by a clip box to this bitmap's size.
  const int src_width = 8, src_height = 4;
  // Each source byte equals its offset, so a value shows where it was copied from.
  std::vector<uint8_t> src_pixels(src_width * src_height);
  for (size_t i = 0; i < src_pixels.size(); ++i) src_pixels[i] = static_cast<uint8_t>(i);
  BitmapPtr src = MakeBitmap(src_width, src_height, TVDIB_8bppMask, src_pixels.data(), src_width);
  ASSERT_TRUE(src);
  const TV_RECT clip = {5, 2, 10, 9};  // the box becomes {5, 2, 8, 4}: 3 x 2 at the rows' ends
  ASSERT_TRUE(rgba->CopyAlphaMask(src.get(), &clip));
  // Mask pixel (x, y) must equal source byte (y + 2) × 8 + x + 5; for (0, 0) that is 21.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(*mask, x, y), src_pixels[(y + 2) * src_width + x + 5]);

  // The clipped box is 4 × 2, not the mask's 3 × 2, so the copy is refused.
  const TV_RECT wrong = {0, 0, 4, 2};
  EXPECT_FALSE(rgba->CopyAlphaMask(src.get(), &wrong));
  EXPECT_FALSE(rgba->CopyAlphaMask(src.get()));  // without a clip the sizes must agree
  const TV_RECT outside = {20, 20, 30, 30};
  EXPECT_FALSE(rgba->CopyAlphaMask(src.get(), &outside));

  // A null source resets the mask to opaque.
  ASSERT_TRUE(rgba->CopyAlphaMask(nullptr));
  EXPECT_EQ(GetPixel(*mask, 0, 0), 0xFFu);

  // Only formats with a separate mask take one.
  BitmapPtr argb = MakeBitmap(3, 2, TVDIB_Argb);
  // Argb keeps alpha in its pixels and has no separate mask to copy into.
  EXPECT_FALSE(argb->CopyAlphaMask(nullptr));
  EXPECT_EQ(argb->GetAlphaMask(), nullptr);
  BitmapPtr rgb = MakeBitmap(3, 2, TVDIB_Rgb);
  EXPECT_FALSE(rgb->CopyAlphaMask(nullptr));
  // A format without a separate mask can still be given one by BuildAlphaMask.
  EXPECT_TRUE(rgb->BuildAlphaMask());
  EXPECT_NE(rgb->GetAlphaMask(), nullptr);
}

// Worked case: dest_left −5 with width 10 loses 5 columns on the left, so the width becomes 5 and
// src_left moves from 0 to 5. At 15,8 in a 20 × 10 bitmap, 10 × 10 shrinks to 5 × 2.
TEST(DIBSourceOverlap, ClipsToBothBitmapsAndTheRegion) {
  BitmapPtr dest = MakeBitmap(20, 10, TVDIB_Rgb);
  struct Case {
    int dest_left, dest_top, width, height, src_width, src_height, src_left, src_top;
    bool clip;
    int out_dest_left, out_dest_top, out_width, out_height, out_src_left, out_src_top;
  } cases[] = {
      {-5, 0, 10, 4, 30, 30, 0, 0, false, 0, 0, 5, 4, 5, 0},
      {2, 3, 4, 4, 30, 30, 1, 1, false, 2, 3, 4, 4, 1, 1},
      {15, 8, 10, 10, 30, 30, 0, 0, false, 15, 8, 5, 2, 0, 0},
      {0, 0, 10, 10, 30, 30, 25, 28, false, 0, 0, 5, 2, 25, 28},   // the source ends first
      {0, 0, 0, 10, 30, 30, 0, 0, false, 0, 0, 0, 10, 0, 0},       // nothing to copy: unchanged
      {21, 0, 10, 10, 30, 30, 0, 0, false, 21, 0, 0, 0, 0, 0},     // right of the bitmap
      {0, 0, 20, 10, 30, 30, 0, 0, true, 2, 3, 6, 4, 2, 3},        // the region's box {2, 3, 8, 7}
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, false, 0, 0, 0, 0, 0, 0},
      {0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX - 5, INT_MAX - 5, false, 0, 0, 5, 5, INT_MAX - 5,
       INT_MAX - 5},
  };
  // The region's box is 2,3 to 8,7, so clipping to it gives 6 × 4 at 2,3. The source moves by the
  // same amount.
  const CTV_ClipRgn region(TV_RECT{2, 3, 8, 7});
  for (const Case& c : cases) {
    int dest_left = c.dest_left, dest_top = c.dest_top, width = c.width, height = c.height;
    int src_left = c.src_left, src_top = c.src_top;
    dest->GetOverlapRect(dest_left, dest_top, width, height, c.src_width, c.src_height, src_left, src_top,
                         c.clip ? &region : nullptr);
    SCOPED_TRACE(testing::Message() << c.dest_left << "," << c.dest_top << " " << c.width << "x" << c.height);
    EXPECT_EQ(width, c.out_width);
    EXPECT_EQ(height, c.out_height);
    // Positions are only compared when the area is not empty.
    if (c.out_width && c.out_height) {
      EXPECT_EQ(dest_left, c.out_dest_left);
      EXPECT_EQ(dest_top, c.out_dest_top);
      EXPECT_EQ(src_left, c.out_src_left);
      EXPECT_EQ(src_top, c.out_src_top);
    }
  }
}

TEST(DIBitmapTransfer, SameFormatCopiesTheClippedArea) {
  for (const FormatInfo& f : AllFormats()) {
    SCOPED_TRACE(f.format);
    BitmapPtr src = MakeBitmap(7, 5, f.format);
    BitmapPtr dest = MakeBitmap(9, 6, f.format);
    tvgetest::FillRandom(*src, 1);
    tvgetest::FillRandom(*dest, 2);
    // A snapshot of the destination, to check pixels outside the copied area.
    BitmapPtr before(dest->Clone());
    // Six columns from source column 3 into destination column 5: clipped to four at the source's edge.
    ASSERT_TRUE(dest->TransferBitmap(5, -1, 6, 4, src.get(), 3, 1));
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 9; ++x) {
        const bool copied = x >= 5 && x < 9 && y < 3;
        const uint32_t expected = copied ? GetPixel(*src, x - 2, y + 2) : GetPixel(*before, x, y);
        ASSERT_EQ(GetPixel(*dest, x, y), expected) << x << "," << y;
      }
    }
    // The separate alpha mask is not part of the copy.
    if (dest->GetAlphaMask()) {
      // Column 6 of row 0 is inside the copied area, so its unchanged mask value shows the mask
      // was not copied.
      EXPECT_EQ(GetPixel(*dest->GetAlphaMask(), 6, 0), GetPixel(*before->GetAlphaMask(), 6, 0));
    }
    // A transfer with no overlap still reports success.
    EXPECT_TRUE(dest->TransferBitmap(20, 0, 6, 4, src.get(), 0, 0));  // no overlap: nothing to do
  }
}

TEST(DIBitmapTransfer, OneBitRunsKeepTheirNeighbours) {
  struct Case {
    int dest_left, src_left, width;
  } cases[] = {{3, 0, 5}, {3, 3, 10}, {0, 5, 17}, {7, 1, 1}, {8, 8, 16}, {1, 6, 30}, {13, 2, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dest_left << " " << c.src_left << " " << c.width);
    BitmapPtr src = MakeBitmap(40, 2, TVDIB_1bppRgb);
    BitmapPtr dest = MakeBitmap(40, 2, TVDIB_1bppRgb);
    tvgetest::FillRandom(*src, 7);
    tvgetest::FillRandom(*dest, 8);
    BitmapPtr before(dest->Clone());
    ASSERT_TRUE(dest->TransferBitmap(c.dest_left, 0, c.width, 2, src.get(), c.src_left, 0));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 40; ++x) {
        // Each bit outside [dest_left, dest_left + width) must keep its value from before.
        const bool copied = x >= c.dest_left && x < c.dest_left + c.width;
        ASSERT_EQ(GetPixel(*dest, x, y), copied ? GetPixel(*src, x - c.dest_left + c.src_left, y)
                                                : GetPixel(*before, x, y))
            << x;
      }
  }
}

TEST(DIBitmapTransfer, Refusals) {
  BitmapPtr src = MakeBitmap(4, 4, TVDIB_Rgb);
  CTV_DIBitmap empty;
  // A bitmap with no buffer refuses any transfer.
  EXPECT_FALSE(empty.TransferBitmap(0, 0, 4, 4, src.get(), 0, 0));
  BitmapPtr palette = MakeBitmap(4, 4, TVDIB_8bppRgb);
  palette->SetPaletteEntry(0, 0);
  // A paletted destination with an Rgb source is refused.
  EXPECT_FALSE(palette->TransferBitmap(0, 0, 4, 4, src.get(), 0, 0));
}

// Four source pixels stretched to eight: output i comes from source i / 2, or 3 − i / 2 when
// flipped.
TEST(DIBitmapDownSample, RepeatsAndMirrorsSourcePixels) {
  struct Case {
    TVDIB_Format format;
    bool palette;
    int out_bytes;
  } cases[] = {
      {TVDIB_1bppRgb, false, 1}, {TVDIB_8bppRgb, false, 1}, {TVDIB_8bppRgb, true, 3}, {TVDIB_8bppCmyk, true, 4},
      {TVDIB_Rgb, false, 3},     {TVDIB_Argb, false, 4},    {TVDIB_Cmyk, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    BitmapPtr bitmap = MakeBitmap(4, 1, c.format);
    tvgetest::FillRandom(*bitmap, 3);
    if (c.palette)
      for (int i = 0; i < 256; ++i) bitmap->SetPaletteEntry(i, 0x01020304u * static_cast<uint32_t>(i + 1));
    // The bytes one source pixel gives.
    auto expected = [&](int sx) {
      std::vector<uint8_t> out;
      const uint32_t v = GetPixel(*bitmap, sx, 0);
      if (c.format == TVDIB_1bppRgb) {
        // A 1-bpp pixel becomes 0xFF when set and 0 when clear.
        out.push_back(v ? 0xFF : 0);
      } else if (c.palette) {
        const uint32_t e = bitmap->GetPaletteEntry(static_cast<int>(v));
        // Three-byte output takes the entry's low byte first; four-byte output takes its high byte
        // first.
        if (c.out_bytes == 3) out = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16)};
        else out = {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
      } else {
        for (int i = 0; i < c.out_bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
      }
      return out;
    };
    for (bool flip : {false, true}) {
      // 0xEE marks bytes that nothing wrote.
      std::vector<uint8_t> row(8 * c.out_bytes, 0xEE);
      bitmap->DownSampleScanline(0, row.data(), 0, 8, flip, 0, 8);
      for (int i = 0; i < 8; ++i) {
        const int sx = flip ? 3 - i / 2 : i / 2;
        const std::vector<uint8_t> want = expected(sx);
        ASSERT_EQ(std::vector<uint8_t>(row.begin() + i * c.out_bytes, row.begin() + (i + 1) * c.out_bytes), want)
            << "flip " << flip << " pixel " << i;
      }
    }
    // A clip writes only its own pixels, from the start of the destination.
    std::vector<uint8_t> row(3 * c.out_bytes, 0xEE);
    // Clip 5, width 2: outputs 5 and 6 come from sources 5 / 2 = 2 and 6 / 2 = 3, written at the
    // start of the row.
    bitmap->DownSampleScanline(0, row.data(), 0, 8, false, 5, 2);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + c.out_bytes), expected(2));
    EXPECT_EQ(std::vector<uint8_t>(row.begin() + c.out_bytes, row.begin() + 2 * c.out_bytes), expected(3));
    // The slot after the clip keeps its 0xEE.
    EXPECT_EQ(row[2 * c.out_bytes], 0xEE);
  }
}

TEST(DIBitmapDownSample, WideRowsPickTheRightPixels) {
  // (clip left + i) x width passes 2^32 here: the product must not wrap.
  const int width = 70000;
  BitmapPtr bitmap = MakeBitmap(width, 1, TVDIB_8bppMask);
  ASSERT_TRUE(bitmap);
  for (int x = 0; x < width; ++x) bitmap->GetBuffer()[x] = static_cast<uint8_t>(x * 7);
  uint8_t out[2];
  // At 1:1, pixel i comes from source i, and 69998 × 70000 ≈ 4.9 × 10⁹ exceeds 2³².
  bitmap->DownSampleScanline(0, out, 8, width, false, width - 2, 2);
  EXPECT_EQ(out[0], static_cast<uint8_t>((width - 2) * 7));
  EXPECT_EQ(out[1], static_cast<uint8_t>((width - 1) * 7));
  // Halved and flipped: clip 34999 maps to source 34999 × 70000 / 35000 = 69998, which mirrors to
  // 70000 − 1 − 69998 = 1.
  bitmap->DownSampleScanline(0, out, 8, width / 2, true, width / 2 - 1, 1);
  EXPECT_EQ(out[0], static_cast<uint8_t>(1 * 7));
}

}  // namespace
