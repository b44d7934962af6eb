// The RGB row compositors (default and RGB byte order) against one reference formula per function, over rows
// that mix chosen and random sources, backdrops, alphas and clip values, for every blend type and layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_composite_rows.h"

namespace {

// One enumerator per compositor signature, shared by the BGR and RGB byte-order functions.
// DestHasAlpha and the test's loop rely on this order: the five families writing a destination
// with alpha come first, and kRgb2RgbNoBlendClip must stay last.
enum Family {
  kArgb2Argb,
  kRgb2ArgbBlendNoClip,
  kRgb2ArgbBlendClip,
  kRgb2ArgbNoBlendClip,
  kRgb2ArgbNoBlendNoClip,
  kArgb2RgbBlend,
  kArgb2RgbNoBlend,
  kRgb2RgbBlendNoClip,
  kRgb2RgbBlendClip,
  kRgb2RgbNoBlendNoClip,
  kRgb2RgbNoBlendClip,
};

// One combination of argument shapes. src_bpp and dest_bpp are bytes per pixel (3 or 4), used as
// the step between pixels of a row.
struct Layout {
  int src_bpp;
  bool src_alpha_row;  // 3-byte source with a separate alpha row
  int dest_bpp;
  bool dest_alpha_row;  // 3-byte destination with a separate alpha row
  bool clip;
  bool rgb_order;
};

// Every buffer holds width + 1 pixels; the extra pixel is a guard. The alpha and clip rows are
// filled even when the layout does not pass them, so they must come back unchanged.
struct Rows {
  std::vector<uint8_t> src, src_alpha, dest, dest_alpha, clip;
};

bool SourceHasAlpha(Family f) { return f == kArgb2Argb || f == kArgb2RgbBlend || f == kArgb2RgbNoBlend; }
// Relies on the enum order: every enumerator up to kRgb2ArgbNoBlendNoClip writes a destination
// with alpha.
bool DestHasAlpha(Family f) { return f <= kRgb2ArgbNoBlendNoClip; }

// The blended colour B of a pixel, blue, green, red.
void Blended(int blend, const int* s, const int* b, int* out) {
  // Blend numbers from TVDIB_BLEND_HUE up mix whole pixels through the non-separable helper; lower
  // numbers, including -1, go channel by channel.
  if (blend >= TVDIB_BLEND_HUE) {
    const uint8_t sp[3] = {uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2])};
    const uint8_t bp[3] = {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
    TV_BlendNonSeparable(blend, sp, bp, out);
    return;
  }
  // TV_BlendChannel takes the backdrop channel before the source channel.
  for (int c = 0; c < 3; ++c) out[c] = TV_BlendChannel(blend, b[c], s[c]);
}

// The compositing step onto a backdrop with alpha; false when the pixel is left.
bool Step(int sa, int ba, int blend, const int* s, const int* b, int* out, int* out_alpha) {
  // Leaving the pixel when sa is 0 also keeps ra above zero, since callers handle ba == 0 before
  // calling.
  if (sa == 0) return false;
  const int ra = sa - ba * sa / 255 + ba;
  const int ratio = sa * 255 / ra;
  int bl[3];
  Blended(blend, s, b, bl);
  for (int c = 0; c < 3; ++c) {
    // Outside Normal, the source is first mixed toward the blended colour by the backdrop's alpha:
    // ba = 0 keeps s, and ba = 255 gives the blended colour.
    const int sp = blend != TVDIB_BLEND_NORMAL ? ((255 - ba) * s[c] + ba * bl[c]) / 255 : s[c];
    // Each division truncates where the compositor's does, so the result must match bit for bit,
    // not merely approximately.
    out[c] = (sp * ratio + b[c] * (255 - ratio)) / 255;
  }
  *out_alpha = ra;
  return true;
}

// The reference: what one pixel becomes, written as the function's description reads. Returns false when the
// pixel is left as it is.
bool Reference(Family f, int blend, const int* s, int src_alpha, const int* b, int ba, int clip, int* out,
               int* out_alpha) {
  *out_alpha = ba;
  // The default keeps the backdrop alpha for families that write colour only, or that leave the
  // pixel.
  switch (f) {
    case kArgb2Argb: {
      // A clip of -1 means no clip row. Otherwise the clip scales the alpha, e.g. clip 100 on
      // alpha 200 gives 200*100/255 = 78.
      const int sa = clip >= 0 ? clip * src_alpha / 255 : src_alpha;
      // A transparent backdrop is replaced outright, colour and clipped alpha, whatever the blend,
      // as WorkedValues checks.
      if (ba == 0) {
        for (int c = 0; c < 3; ++c) out[c] = s[c];
        *out_alpha = sa;
        return true;
      }
      return Step(sa, ba, blend, s, b, out, out_alpha);
    }
    // With an opaque source the result is always opaque; the backdrop alpha only decides how far
    // the blended colour replaces the source.
    case kRgb2ArgbBlendNoClip: {
      int bl[3];
      Blended(blend, s, b, bl);
      for (int c = 0; c < 3; ++c) out[c] = ba == 0 ? s[c] : ((255 - ba) * s[c] + ba * bl[c]) / 255;
      *out_alpha = 255;
      return true;
    }
    // The clip value serves as the source's alpha.
    case kRgb2ArgbBlendClip:
      if (ba == 0) {
        for (int c = 0; c < 3; ++c) out[c] = s[c];
        *out_alpha = clip;
        return true;
      }
      return Step(clip, ba, blend, s, b, out, out_alpha);
    // No blend. A clip of 255 copies outright; a clip of 0 leaves the pixel. Any clip between them
    // mixes by the union alpha as in Step, and over ba = 0 the ratio comes to 255, a plain copy.
    case kRgb2ArgbNoBlendClip: {
      const int a = clip;
      if (a >= 255) {
        for (int c = 0; c < 3; ++c) out[c] = s[c];
        *out_alpha = 255;
        return true;
      }
      if (a == 0) return false;
      const int ra = (a - ba * a / 255 + ba) & 0xff;
      const int ratio = a * 255 / ra;
      for (int c = 0; c < 3; ++c) out[c] = (s[c] * ratio + b[c] * (255 - ratio)) / 255;
      *out_alpha = ra;
      return true;
    }
    case kRgb2ArgbNoBlendNoClip:
      for (int c = 0; c < 3; ++c) out[c] = s[c];
      *out_alpha = 255;
      return true;
    // The destination has no alpha, so the backdrop counts as opaque and the blended colour is
    // weighted by the clipped source alpha alone.
    case kArgb2RgbBlend: {
      const int a = clip >= 0 ? src_alpha * clip / 255 : src_alpha;
      if (a == 0) return false;
      int bl[3];
      Blended(blend, s, b, bl);
      for (int c = 0; c < 3; ++c) out[c] = ((255 - a) * b[c] + a * bl[c]) / 255;
      return true;
    }
    case kArgb2RgbNoBlend: {
      const int a = clip >= 0 ? src_alpha * clip / 255 : src_alpha;
      if (a == 0) return false;
      for (int c = 0; c < 3; ++c) out[c] = a == 255 ? s[c] : (b[c] * (255 - a) + s[c] * a) / 255;
      return true;
    }
    // Without a clip every pixel takes the blended colour directly.
    case kRgb2RgbBlendNoClip:
      Blended(blend, s, b, out);
      return true;
    // The clip weights the blended colour against the backdrop; a clip of 0 leaves the pixel.
    case kRgb2RgbBlendClip: {
      if (clip == 0) return false;
      int bl[3];
      Blended(blend, s, b, bl);
      for (int c = 0; c < 3; ++c) out[c] = ((255 - clip) * b[c] + clip * bl[c]) / 255;
      return true;
    }
    case kRgb2RgbNoBlendNoClip:
      for (int c = 0; c < 3; ++c) out[c] = s[c];
      return true;
    case kRgb2RgbNoBlendClip:
      if (clip == 0) return false;
      for (int c = 0; c < 3; ++c) out[c] = clip >= 255 ? s[c] : (s[c] * clip + (255 - clip) * b[c]) / 255;
      return true;
  }
  return false;
}

// Rows of width pixels and one guard pixel beyond, with chosen values mixed into random ones.
Rows MakeRows(const Layout& layout, int width, uint32_t seed) {
  std::mt19937 rng(seed);
  // Values where the formulas branch or round near their edges: 0 and 255 take shortcuts, and 127
  // and 128 straddle half.
  static const uint8_t kChosen[] = {0, 1, 127, 128, 254, 255};
  auto value = [&]() -> uint8_t {
    const uint32_t r = rng();
    // The low bit picks a chosen value or a random byte, so about half of all bytes are edge
    // values.
    return (r & 1) ? kChosen[(r >> 1) % 6] : static_cast<uint8_t>(r >> 8);
  };
  Rows rows;
  // The guard pixel: all buffers, guard included, hold random bytes, so a write past the width
  // changes a byte the reference leaves.
  const size_t n = static_cast<size_t>(width) + 1;
  rows.src.resize(n * layout.src_bpp);
  rows.dest.resize(n * layout.dest_bpp);
  rows.src_alpha.resize(n);
  rows.dest_alpha.resize(n);
  rows.clip.resize(n);
  for (auto* v : {&rows.src, &rows.dest, &rows.src_alpha, &rows.dest_alpha, &rows.clip})
    for (uint8_t& byte : *v) byte = value();
  return rows;
}

// Applies Reference to the expected copy pixel by pixel, placing colours and alpha where the
// function under test would.
void ApplyReference(Family f, const Layout& layout, int blend, int width, Rows& rows) {
  const bool rgb = layout.rgb_order;
  for (int i = 0; i < width; ++i) {
    const uint8_t* sp = &rows.src[static_cast<size_t>(i) * layout.src_bpp];
    uint8_t* dp = &rows.dest[static_cast<size_t>(i) * layout.dest_bpp];
    // The source is always read as blue, green, red; only the destination swaps in RGB byte order.
    const int s[3] = {sp[0], sp[1], sp[2]};
    const int b[3] = {dp[rgb ? 2 : 0], dp[1], dp[rgb ? 0 : 2]};
    // Families without a source or destination alpha treat it as 255.
    int src_alpha = 255;
    if (SourceHasAlpha(f)) src_alpha = layout.src_alpha_row ? rows.src_alpha[i] : sp[3];
    int ba = 255;
    if (DestHasAlpha(f)) ba = layout.dest_alpha_row ? rows.dest_alpha[i] : dp[3];
    // -1 tells Reference there is no clip row, which differs from a clip of 0.
    const int clip = layout.clip ? rows.clip[i] : -1;
    int out[3];
    int out_alpha;
    // Skipped pixels keep their random bytes, the fourth byte included.
    if (!Reference(f, blend, s, src_alpha, b, ba, clip, out, &out_alpha)) continue;
    dp[rgb ? 2 : 0] = static_cast<uint8_t>(out[0]);
    dp[1] = static_cast<uint8_t>(out[1]);
    dp[rgb ? 0 : 2] = static_cast<uint8_t>(out[2]);
    // A 4-byte destination without alpha keeps its fourth byte untouched.
    if (DestHasAlpha(f)) {
      if (layout.dest_alpha_row) rows.dest_alpha[i] = static_cast<uint8_t>(out_alpha);
      else dp[3] = static_cast<uint8_t>(out_alpha);
    }
  }
  // A plain copy between pixels of one size copies the fourth byte too.
  if (f == kRgb2RgbNoBlendNoClip && !rgb && layout.src_bpp == 4 && layout.dest_bpp == 4) {
    // Only the BGR copy does this; the RgbByteOrder copy is expected to leave the fourth byte.
    for (int i = 0; i < width; ++i) rows.dest[i * 4 + 3] = rows.src[i * 4 + 3];
  }
}

// Binds a compositor to its layout-dependent arguments, so the test calls every function alike;
// the NoBlend calls drop the blend.
typedef std::function<void(Rows&, int width, int blend)> RowCall;

struct FunctionCase {
  const char* name;
  Family family;
  bool rgb_order;
  RowCall call;
};

// Null when the layout has no clip, as the compositors take it.
const uint8_t* Clip(Rows& r, const Layout& l) { return l.clip ? r.clip.data() : nullptr; }

// The layouts a family accepts. For Argb2Argb in BGR order there are 2 clips x 2 sources x 2
// destinations = 8.
std::vector<Layout> LayoutsOf(Family f, bool rgb_order) {
  std::vector<Layout> layouts;
  // The ARGB sources take a clip row or none; the other functions always or never take one.
  const bool optional_clip = SourceHasAlpha(f);
  const bool needs_clip = f == kRgb2ArgbBlendClip || f == kRgb2ArgbNoBlendClip || f == kRgb2RgbBlendClip ||
                          f == kRgb2RgbNoBlendClip;
  for (const bool clip : {false, true}) {
    // Families with a fixed clip use only the pass that matches it.
    if (!optional_clip && clip != needs_clip) continue;
    // Sources: with alpha in byte 3 or in a row; opaque of 3 or 4 bytes. Destinations likewise.
    std::vector<std::pair<int, bool>> srcs, dests;
    // The RGB byte-order functions take no separate alpha rows, so alpha lives only in a fourth
    // byte there.
    if (SourceHasAlpha(f)) srcs = rgb_order ? std::vector<std::pair<int, bool>>{{4, false}}
                                            : std::vector<std::pair<int, bool>>{{4, false}, {3, true}};
    else srcs = {{3, false}, {4, false}};
    if (DestHasAlpha(f)) dests = rgb_order ? std::vector<std::pair<int, bool>>{{4, false}}
                                           : std::vector<std::pair<int, bool>>{{4, false}, {3, true}};
    else dests = {{3, false}, {4, false}};
    for (const auto& src : srcs)
      for (const auto& dest : dests)
        layouts.push_back({src.first, src.second, dest.first, dest.second, clip, rgb_order});
  }
  return layouts;
}

// Builds all 22 cases for one layout; the test keeps only those whose family and byte order match
// it.
std::vector<FunctionCase> Functions(const Layout& l) {
  // Each call passes what its function takes; absent rows are null.
  auto sa = [l](Rows& r) { return l.src_alpha_row ? r.src_alpha.data() : nullptr; };
  auto da = [l](Rows& r) { return l.dest_alpha_row ? r.dest_alpha.data() : nullptr; };
  const int sb = l.src_bpp, db = l.dest_bpp;
  return {
      {"Argb2Argb", kArgb2Argb, false,
       [=](Rows& r, int w, int blend) {
         // Argument order: destination, source, width, blend, clip, destination alpha row, source
         // alpha row.
         CompositeRow_Argb2Argb(r.dest.data(), r.src.data(), w, blend, Clip(r, l), da(r), sa(r));
       }},
      {"Rgb2Argb_Blend_NoClip", kRgb2ArgbBlendNoClip, false,
       [=](Rows& r, int w, int blend) {
         // sb gives the source's bytes per pixel; the Argb2Rgb calls pass the destination's (db)
         // instead.
         CompositeRow_Rgb2Argb_Blend_NoClip(r.dest.data(), r.src.data(), w, blend, sb, da(r));
       }},
      {"Rgb2Argb_Blend_Clip", kRgb2ArgbBlendClip, false,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Rgb2Argb_Blend_Clip(r.dest.data(), r.src.data(), w, blend, sb, Clip(r, l), da(r));
       }},
      {"Rgb2Argb_NoBlend_Clip", kRgb2ArgbNoBlendClip, false,
       [=](Rows& r, int w, int) {
         CompositeRow_Rgb2Argb_NoBlend_Clip(r.dest.data(), r.src.data(), w, sb, Clip(r, l), da(r));
       }},
      {"Rgb2Argb_NoBlend_NoClip", kRgb2ArgbNoBlendNoClip, false,
       [=](Rows& r, int w, int) { CompositeRow_Rgb2Argb_NoBlend_NoClip(r.dest.data(), r.src.data(), w, sb, da(r)); }},
      {"Argb2Rgb_Blend", kArgb2RgbBlend, false,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Argb2Rgb_Blend(r.dest.data(), r.src.data(), w, blend, db, Clip(r, l), sa(r));
       }},
      {"Argb2Rgb_NoBlend", kArgb2RgbNoBlend, false,
       [=](Rows& r, int w, int) {
         CompositeRow_Argb2Rgb_NoBlend(r.dest.data(), r.src.data(), w, db, Clip(r, l), sa(r));
       }},
      {"Rgb2Rgb_Blend_NoClip", kRgb2RgbBlendNoClip, false,
       [=](Rows& r, int w, int blend) {
         // The Rgb2Rgb functions take the destination's bytes per pixel before the source's.
         CompositeRow_Rgb2Rgb_Blend_NoClip(r.dest.data(), r.src.data(), w, blend, db, sb);
       }},
      {"Rgb2Rgb_Blend_Clip", kRgb2RgbBlendClip, false,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Rgb2Rgb_Blend_Clip(r.dest.data(), r.src.data(), w, blend, db, sb, Clip(r, l));
       }},
      {"Rgb2Rgb_NoBlend_NoClip", kRgb2RgbNoBlendNoClip, false,
       [=](Rows& r, int w, int) { CompositeRow_Rgb2Rgb_NoBlend_NoClip(r.dest.data(), r.src.data(), w, db, sb); }},
      {"Rgb2Rgb_NoBlend_Clip", kRgb2RgbNoBlendClip, false,
       [=](Rows& r, int w, int) {
         CompositeRow_Rgb2Rgb_NoBlend_Clip(r.dest.data(), r.src.data(), w, db, sb, Clip(r, l));
       }},
      {"Argb2Argb_RgbByteOrder", kArgb2Argb, true,
       [=](Rows& r, int w, int blend) {
         // The RgbByteOrder variants take no alpha-row pointers, which matches LayoutsOf.
         CompositeRow_Argb2Argb_RgbByteOrder(r.dest.data(), r.src.data(), w, blend, Clip(r, l));
       }},
      {"Rgb2Argb_Blend_NoClip_RgbByteOrder", kRgb2ArgbBlendNoClip, true,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder(r.dest.data(), r.src.data(), w, blend, sb);
       }},
      {"Rgb2Argb_Blend_Clip_RgbByteOrder", kRgb2ArgbBlendClip, true,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder(r.dest.data(), r.src.data(), w, blend, sb, Clip(r, l));
       }},
      {"Rgb2Argb_NoBlend_Clip_RgbByteOrder", kRgb2ArgbNoBlendClip, true,
       [=](Rows& r, int w, int) {
         CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder(r.dest.data(), r.src.data(), w, sb, Clip(r, l));
       }},
      {"Rgb2Argb_NoBlend_NoClip_RgbByteOrder", kRgb2ArgbNoBlendNoClip, true,
       [=](Rows& r, int w, int) {
         CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(r.dest.data(), r.src.data(), w, sb);
       }},
      {"Argb2Rgb_Blend_RgbByteOrder", kArgb2RgbBlend, true,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Argb2Rgb_Blend_RgbByteOrder(r.dest.data(), r.src.data(), w, blend, db, Clip(r, l));
       }},
      {"Argb2Rgb_NoBlend_RgbByteOrder", kArgb2RgbNoBlend, true,
       [=](Rows& r, int w, int) {
         CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder(r.dest.data(), r.src.data(), w, db, Clip(r, l));
       }},
      {"Rgb2Rgb_Blend_NoClip_RgbByteOrder", kRgb2RgbBlendNoClip, true,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder(r.dest.data(), r.src.data(), w, blend, db, sb);
       }},
      {"Rgb2Rgb_Blend_Clip_RgbByteOrder", kRgb2RgbBlendClip, true,
       [=](Rows& r, int w, int blend) {
         CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder(r.dest.data(), r.src.data(), w, blend, db, sb, Clip(r, l));
       }},
      {"Rgb2Rgb_NoBlend_NoClip_RgbByteOrder", kRgb2RgbNoBlendNoClip, true,
       [=](Rows& r, int w, int) {
         CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(r.dest.data(), r.src.data(), w, db, sb);
       }},
      {"Rgb2Rgb_NoBlend_Clip_RgbByteOrder", kRgb2RgbNoBlendClip, true,
       [=](Rows& r, int w, int) {
         CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(r.dest.data(), r.src.data(), w, db, sb, Clip(r, l));
       }},
  };
}

// Families that take a blend argument; the others are only run with Normal.
bool Blends(Family f) {
  return f == kArgb2Argb || f == kRgb2ArgbBlendNoClip || f == kRgb2ArgbBlendClip || f == kArgb2RgbBlend ||
         f == kRgb2RgbBlendNoClip || f == kRgb2RgbBlendClip;
}

TEST(CompositeRows, EveryFunctionMatchesItsFormula) {
  // Every blend type, and unassigned numbers, which blend as Normal.
  const int blends[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22, 23, 24, 12, 20, 25, -1};
  // Widths across the compositors' chunks of 64 pixels.
  const int widths[] = {1, 64, 150};
  // A new seed for every call, so no two cases see the same rows.
  uint32_t seed = 1;
  int checked = 0;
  for (const bool rgb_order : {false, true}) {
    for (int family = kArgb2Argb; family <= kRgb2RgbNoBlendClip; ++family) {
      const Family f = static_cast<Family>(family);
      for (const Layout& layout : LayoutsOf(f, rgb_order)) {
        for (const FunctionCase& fn : Functions(layout)) {
          // Functions returns every case for the layout; only the one for this family and byte
          // order is run.
          if (fn.family != f || fn.rgb_order != rgb_order) continue;
          for (const int blend : blends) {
            if (!Blends(f) && blend != TVDIB_BLEND_NORMAL) continue;
            for (const int width : widths) {
              Rows rows = MakeRows(layout, width, seed++);
              // Copied before the call, so the reference and the function start from identical
              // bytes.
              Rows expected = rows;
              ApplyReference(f, layout, blend, width, expected);
              fn.call(rows, width, blend);
              const std::string what = std::string(fn.name) + " src " + std::to_string(layout.src_bpp) +
                                       (layout.src_alpha_row ? "+row" : "") + " dest " +
                                       std::to_string(layout.dest_bpp) + (layout.dest_alpha_row ? "+row" : "") +
                                       (layout.clip ? " clip" : "") + " blend " + std::to_string(blend) +
                                       " width " + std::to_string(width);
              // Includes the guard pixel, so writes past the width fail here.
              ASSERT_EQ(rows.dest, expected.dest) << what;
              // Compared even when no alpha row was passed, which catches writes through a row the
              // function should not touch.
              ASSERT_EQ(rows.dest_alpha, expected.dest_alpha) << what;
              ++checked;
            }
          }
        }
      }
    }
  }
  // Guards against the filters above skipping every case.
  EXPECT_GT(checked, 1000);
}

TEST(CompositeRows, EveryAlphaPair) {
  // Every source alpha over every backdrop alpha, Normal and Multiply, against the formula.
  const int kWidth = 256 * 256;
  // The low byte of the pixel index gives the source alpha and the high byte the backdrop alpha,
  // so each of the 65536 pairs occurs once; index 300 has sa 44 and ba 1.
  for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY}) {
    std::vector<uint8_t> src(kWidth * 4), dest(kWidth * 4);
    std::mt19937 rng(static_cast<uint32_t>(blend) + 40);
    for (int i = 0; i < kWidth; ++i) {
      for (int c = 0; c < 3; ++c) {
        src[i * 4 + c] = static_cast<uint8_t>(rng());
        dest[i * 4 + c] = static_cast<uint8_t>(rng());
      }
      src[i * 4 + 3] = static_cast<uint8_t>(i & 255);
      dest[i * 4 + 3] = static_cast<uint8_t>(i >> 8);
    }
    std::vector<uint8_t> expected = dest;
    for (int i = 0; i < kWidth; ++i) {
      const int s[3] = {src[i * 4], src[i * 4 + 1], src[i * 4 + 2]};
      const int b[3] = {dest[i * 4], dest[i * 4 + 1], dest[i * 4 + 2]};
      int out[3], out_alpha;
      // No clip row, as in the call below.
      if (!Reference(kArgb2Argb, blend, s, src[i * 4 + 3], b, dest[i * 4 + 3], -1, out, &out_alpha)) continue;
      for (int c = 0; c < 3; ++c) expected[i * 4 + c] = static_cast<uint8_t>(out[c]);
      expected[i * 4 + 3] = static_cast<uint8_t>(out_alpha);
    }
    // Null clip and alpha rows: both alphas are read from the fourth bytes.
    CompositeRow_Argb2Argb(dest.data(), src.data(), kWidth, blend, nullptr, nullptr, nullptr);
    ASSERT_EQ(dest, expected) << blend;
  }
}

TEST(CompositeRows, WorkedValues) {
  // Argb2Rgb_NoBlend: alpha 255 copies, alpha 0 leaves, alpha 128 of 255 over 0 gives 128.
  uint8_t src[12] = {10, 20, 30, 255, 40, 50, 60, 0, 255, 255, 255, 128};
  uint8_t dest[9] = {1, 2, 3, 4, 5, 6, 0, 0, 0};
  // Width 3 onto 3-byte pixels with no clip or alpha row. The third pixel gives (0*127 +
  // 255*128)/255 = 128.
  CompositeRow_Argb2Rgb_NoBlend(dest, src, 3, 3, nullptr, nullptr);
  const uint8_t expected[9] = {10, 20, 30, 4, 5, 6, 128, 128, 128};
  EXPECT_EQ(0, memcmp(dest, expected, 9));

  // A clip of 128 with source alpha 255: alpha 255 * 128 / 255 = 128.
  uint8_t opaque[4] = {255, 255, 255, 255};
  uint8_t black[3] = {0, 0, 0};
  const uint8_t clip128 = 128;
  CompositeRow_Argb2Rgb_NoBlend(black, opaque, 1, 3, &clip128, nullptr);
  EXPECT_EQ(black[0], 128);

  // Argb2Argb, Normal, sa = 128 over ba = 128: ra = 192, ratio = 170.
  uint8_t s1[4] = {255, 255, 255, 128};
  uint8_t d1[4] = {0, 0, 0, 128};
  CompositeRow_Argb2Argb(d1, s1, 1, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(d1[3], 192);
  EXPECT_EQ(d1[0], 170);

  // Onto a transparent pixel the clipped source replaces it whatever the blend.
  for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_DIFFERENCE, TVDIB_BLEND_HUE}) {
    uint8_t s2[4] = {10, 20, 30, 200};
    uint8_t d2[4] = {90, 90, 90, 0};
    const uint8_t clip = 100;
    CompositeRow_Argb2Argb(d2, s2, 1, blend, &clip, nullptr, nullptr);
    EXPECT_EQ(d2[0], 10);
    EXPECT_EQ(d2[2], 30);
    // 200*100/255 truncates to 78.
    EXPECT_EQ(d2[3], 200 * 100 / 255);
  }

  // Rgb2Argb_Blend_NoClip makes every pixel opaque.
  uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  uint8_t argb[8] = {9, 9, 9, 0, 9, 9, 9, 77};
  // A 3-byte source. Both pixels come out opaque, the transparent one (alpha 0) as well as the one
  // with alpha 77.
  CompositeRow_Rgb2Argb_Blend_NoClip(argb, rgb, 2, TVDIB_BLEND_MULTIPLY, 3, nullptr);
  EXPECT_EQ(argb[3], 255);
  EXPECT_EQ(argb[7], 255);

  // Rgb2Rgb_NoBlend_NoClip copies the fourth byte between 32-bpp rows, three bytes from 32 to 24 bpp.
  uint8_t s32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t d32[8] = {};
  CompositeRow_Rgb2Rgb_NoBlend_NoClip(d32, s32, 2, 4, 4);
  EXPECT_EQ(0, memcmp(d32, s32, 8));
  uint8_t d24[7] = {0, 0, 0, 0, 0, 0, 99};
  // A 3-byte destination from a 4-byte source: six bytes are written and the trailing 99 must
  // survive.
  CompositeRow_Rgb2Rgb_NoBlend_NoClip(d24, s32, 2, 3, 4);
  const uint8_t e24[7] = {1, 2, 3, 5, 6, 7, 99};
  EXPECT_EQ(0, memcmp(d24, e24, 7));
}

TEST(CompositeRows, ByteOrder) {
  // B, G, R = 10, 20, 30 copied opaquely lands as 30, 20, 10.
  const uint8_t src[4] = {10, 20, 30, 0};
  uint8_t dest[3] = {};
  // Both sizes are 3, so the source's fourth byte is not read.
  CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(dest, src, 1, 3, 3);
  EXPECT_EQ(dest[0], 30);
  EXPECT_EQ(dest[1], 20);
  EXPECT_EQ(dest[2], 10);
  // An RGB source onto a destination with alpha gives alpha 255, whatever a 32-bpp source's fourth byte holds.
  uint8_t argb[4] = {};
  // A 4-byte source whose fourth byte is 0 still gives alpha 255.
  CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(argb, src, 1, 4);
  EXPECT_EQ(argb[0], 30);
  EXPECT_EQ(argb[3], 255);
  uint8_t argb2[4] = {};
  CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(argb2, src, 1, 3);
  EXPECT_EQ(argb2[3], 255);
  uint8_t transparent[4] = {7, 7, 7, 0};
  // Over a transparent backdrop the blended-in source shows unchanged, so Screen yields the source
  // colour in swapped order.
  CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder(transparent, src, 1, TVDIB_BLEND_SCREEN, 4);
  EXPECT_EQ(transparent[0], 30);
  EXPECT_EQ(transparent[3], 255);
}

}  // namespace
