// Row compositors whose source colours are converted before compositing: RGB and ARGB sources through an ICC
// transform, CMYK and CMYKA sources through the CMYK table or an ICC transform. The converted colours go to the
// compositor's scratch row as 3-byte blue, green, red pixels, which the RGB row compositors then take as an opaque
// 3-byte source (with the source's alpha beside it where it has one). The row entries of the RGB table 64-79 and
// of the CMYK table 16-31 and 80-95.
#include <cstring>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvhal/tvhal_simdcomp.h"

// Each compositor first fills the scratch row with converted colours and then hands that row, in
// place of the source, to an existing row compositor, which does the blending, clipping and alpha
// work. RGB sources are converted by TranslateRgb. CMYK sources are converted by ConvertCmyk,
// whose template flag fixes at compile time whether the ICC transform is tried before the table.
// An ARGB source's alpha either travels as its own alpha row, is spread back beside the colours in
// the scratch row, or is gathered in 64-pixel pieces so the row is composited piece by piece. The
// row entries run the scalar compositor when use_simd is false, and otherwise mostly convert the
// same way and pass the scratch row to a SIMD compositor.
bool tvge_composite::IccTranslate(CCodec_IccTransform* icc_transform, uint8_t* dest, const uint8_t* src,
                                  int32_t pixels) {
  // The engine's ICC module is looked up on every call rather than held.
  ICodec_IccModule* icc = TV_GetEngineIccModule();
  // A false result tells the caller there is no module or no transform, so it can fall back to a
  // plain copy or to the CMYK table.
  if (!icc || !icc_transform) return false;
  // A row of zero or negative width still returns true, so callers take no fallback for it;
  // TranslateScanline is simply not called.
  if (pixels > 0) icc->TranslateScanline(icc_transform, dest, src, pixels);
  return true;
}

namespace {

using tvge_composite::IccTranslate;

// Pixels whose source alpha is gathered into a row of its own at a time.
constexpr int32_t kAlphaChunk = 64;

// Translate-RGB: the colours of an RGB source through the transform into the scratch row. A 4-byte source's
// colour bytes are gathered first and translated in place, so the row takes one call and the fourth byte plays
// no part. Without an ICC module the colours are copied as they are.
void TranslateRgb(uint8_t* scratch, const uint8_t* src, int32_t width, int32_t src_Bpp,
                  CCodec_IccTransform* icc_transform) {
  // With width 0 or less nothing is written, and the scratch row keeps whatever it held before.
  if (width <= 0) return;
  // A 3-byte source is translated straight from src into scratch; without a module or transform,
  // width*3 bytes are copied instead, e.g. 10 pixels copy 30 bytes.
  if (src_Bpp == 3) {
    if (!IccTranslate(icc_transform, scratch, src, width)) std::memcpy(scratch, src, static_cast<size_t>(width) * 3);
    return;
  }
  // Pixel i's bytes 4i..4i+2 land at 3i..3i+2: for width 2, source bytes 0-2 and 4-6 become
  // scratch bytes 0-5, and bytes 3 and 7 are dropped.
  for (int32_t i = 0; i < width; ++i) {
    scratch[i * 3] = src[i * 4];
    scratch[i * 3 + 1] = src[i * 4 + 1];
    scratch[i * 3 + 2] = src[i * 4 + 2];
  }
  // The result is ignored because without a module or transform the gathered, untranslated colours
  // already sitting in scratch are the output.
  IccTranslate(icc_transform, scratch, scratch, width);
}

// Table-CMYK: each C, M, Y, K pixel to blue, green, red through the CMYK table.
void TableCmyk(uint8_t* scratch, const uint8_t* src, int32_t width) {
  // Reads 4 bytes and writes 3 per pixel; for width 0 or less the loop does not run.
  for (int32_t i = 0; i < width; ++i) {
    const uint8_t* s = src + i * 4;
    uint8_t* d = scratch + i * 3;
    // The three outputs are stored in reverse, d[2] first, giving the blue, green, red order the
    // scratch row keeps for translated rows as well.
    Codec_CmykToRgbTable(s[0], s[1], s[2], s[3], &d[2], &d[1], &d[0]);
  }
}

// Translate-CMYK: the whole row through the transform in one call; without an ICC module, the CMYK table.
void TranslateCmyk(uint8_t* scratch, const uint8_t* src, int32_t width, CCodec_IccTransform* icc_transform) {
  // A zero-width row makes neither an ICC call nor a table pass.
  if (width <= 0) return;
  // The table is used only when IccTranslate returns false, that is with no engine ICC module or a
  // null transform.
  if (!IccTranslate(icc_transform, scratch, src, width)) TableCmyk(scratch, src, width);
}

// kTransform is fixed per instantiation, so the false versions always use the table and never look
// at icc_transform, while the true versions try the transform and fall back to the table.
template <bool kTransform>
void ConvertCmyk(uint8_t* scratch, const uint8_t* src, int32_t width, CCodec_IccTransform* icc_transform) {
  if (kTransform) TranslateCmyk(scratch, src, width, icc_transform);
  else TableCmyk(scratch, src, width);
}

// Spreads translated 3-byte colours to 4-byte pixels in place, from the end of the row, with alpha i taken from
// alpha[i * alpha_stride].
void SpreadWithAlpha(uint8_t* scratch, int32_t width, const uint8_t* alpha, int32_t alpha_stride) {
  // Walking from the last pixel matters because pixel i's 4-byte output overlaps later pixels'
  // 3-byte input. For width 2, pixel 1 reads bytes 3-5 and writes 4-7, then pixel 0 reads 0-2 and
  // writes 0-3. Going forward, pixel 0's alpha at byte 3 would overwrite pixel 1's blue before it
  // was read. The scratch row must hold width*4 bytes.
  for (int32_t i = width - 1; i >= 0; --i) {
    // All three colours are read into locals before any write, since pixel i's output starting at
    // byte 4i can cover its own input: pixel 1 reads bytes 3-5 and then writes bytes 4-7.
    const uint8_t b = scratch[i * 3], g = scratch[i * 3 + 1], r = scratch[i * 3 + 2];
    scratch[i * 4] = b;
    scratch[i * 4 + 1] = g;
    scratch[i * 4 + 2] = r;
    // The intptr_t cast keeps the index product wide. Stride 1 reads a separate alpha row; stride
    // 4 with alpha = src + 3 reads byte 4i+3 of each 4-byte source pixel.
    scratch[i * 4 + 3] = alpha[static_cast<intptr_t>(i) * alpha_stride];
  }
}

// Runs row(x, count, alpha) over the row in pieces, alpha holding the alpha bytes (byte 3) of the 4-byte source
// pixels x .. x + count - 1, so that translated colours can be composited with their source's alpha as a 3-byte
// source with an alpha row.
template <typename Row>
void WithSourceAlphaRows(const uint8_t* src, int32_t width, Row row) {
  // The alpha buffer lives on the stack and holds a single piece, which is why the row is split
  // rather than gathered whole.
  uint8_t alpha[kAlphaChunk];
  for (int32_t x = 0; x < width; x += kAlphaChunk) {
    // The last piece is shorter: width 150 gives pieces at x = 0, 64 and 128 with counts 64, 64
    // and 22. For width 0 or less no piece runs and row is never called.
    const int32_t count = width - x < kAlphaChunk ? width - x : kAlphaChunk;
    // The alpha of pixel x+i sits at byte 4(x+i)+3 of the source, while the buffer index restarts
    // at 0 for each piece.
    for (int32_t i = 0; i < count; ++i) alpha[i] = src[(x + i) * 4 + 3];
    // The callback must offset its own destination, colour and clip pointers by x; only the alpha
    // buffer already starts at pixel x.
    row(x, count, alpha);
  }
}

// The source of an ARGB row through a transform, prepared in the scratch row for every layout but a 4-byte
// source onto a destination with an alpha row: a 3-byte source with its alpha row stays so onto an alpha row,
// and is spread to 4-byte pixels with alpha otherwise; a 4-byte source becomes 4-byte pixels with its alpha.
struct PreparedSource {
  // The colour row to composite is always the scratch row: 3 bytes per pixel when src_alpha is
  // set, and 4-byte pixels carrying their alpha when it is null.
  const uint8_t* src;
  // This is the separate alpha row, or null when the alpha sits in byte 3 of each prepared pixel.
  const uint8_t* src_alpha;
};

PreparedSource PrepareArgbSource(const uint8_t* src_scan, int32_t width, const uint8_t* src_alpha_scan,
                                 bool dest_alpha_row, uint8_t* scratch, CCodec_IccTransform* icc_transform) {
  // A separate source alpha row means src_scan holds 3-byte colours, so they are translated as a
  // 3-byte source.
  if (src_alpha_scan) {
    TranslateRgb(scratch, src_scan, width, 3, icc_transform);
    // Onto a destination with an alpha row, the source alpha row is passed through unchanged
    // beside the 3-byte scratch colours.
    if (dest_alpha_row) return {scratch, src_alpha_scan};
    // Otherwise the alpha row is woven into the scratch row, so the scratch row must hold width*4
    // bytes.
    SpreadWithAlpha(scratch, width, src_alpha_scan, 1);
    return {scratch, nullptr};
  }
  // A 4-byte source is gathered to 3-byte colours and translated, and then each pixel gets back
  // byte 3 of its own source pixel; this also needs width*4 scratch bytes.
  TranslateRgb(scratch, src_scan, width, 4, icc_transform);
  SpreadWithAlpha(scratch, width, src_scan + 3, 4);
  return {scratch, nullptr};
}

// Shifts an optional row such as the clip row to pixel x while keeping null as null, so a piece of
// an unclipped row stays unclipped.
const uint8_t* Offset(const uint8_t* row, int32_t x) { return row ? row + x : nullptr; }

}  // namespace

// Each Rgb wrapper below translates into scratch and then calls the matching compositor with the
// scratch row and a source Bpp of 3, since translated colours are always 3 bytes per pixel
// whatever src_Bpp was.
void CompositeRow_Rgb2Argb_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t blend_type, int32_t src_Bpp, uint8_t* dest_alpha_scan,
                                                  uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Argb_Blend_NoClip(dest_scan, scratch_scan, width, blend_type, 3, dest_alpha_scan);
}

// Only the source row is replaced; clip_scan and dest_alpha_scan reach the compositor unchanged.
void CompositeRow_Rgb2Argb_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                int32_t blend_type, int32_t src_Bpp, const uint8_t* clip_scan,
                                                uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                                CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Argb_Blend_Clip(dest_scan, scratch_scan, width, blend_type, 3, clip_scan, dest_alpha_scan);
}

void CompositeRow_Rgb2Argb_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t src_Bpp, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                                  uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Argb_NoBlend_Clip(dest_scan, scratch_scan, width, 3, clip_scan, dest_alpha_scan);
}

void CompositeRow_Rgb2Argb_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t src_Bpp, uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                                    CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Argb_NoBlend_NoClip(dest_scan, scratch_scan, width, 3, dest_alpha_scan);
}

// dest_Bpp is kept as given; only the source pixel size changes, from src_Bpp to 3.
void CompositeRow_Rgb2Rgb_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                 int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp,
                                                 uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Rgb_Blend_NoClip(dest_scan, scratch_scan, width, blend_type, dest_Bpp, 3);
}

void CompositeRow_Rgb2Rgb_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                               int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp,
                                               const uint8_t* clip_scan, uint8_t* scratch_scan,
                                               CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Rgb_Blend_Clip(dest_scan, scratch_scan, width, blend_type, dest_Bpp, 3, clip_scan);
}

void CompositeRow_Rgb2Rgb_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   int32_t dest_Bpp, int32_t src_Bpp, uint8_t* scratch_scan,
                                                   CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Rgb_NoBlend_NoClip(dest_scan, scratch_scan, width, dest_Bpp, 3);
}

void CompositeRow_Rgb2Rgb_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                 int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan,
                                                 uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  CompositeRow_Rgb2Rgb_NoBlend_Clip(dest_scan, scratch_scan, width, dest_Bpp, 3, clip_scan);
}

// The source's alpha reaches CompositeRow_Argb2Argb either as a separate row beside 3-byte colours
// or inside 4-byte prepared pixels, depending on which alpha rows exist.
void CompositeRow_Argb2Argb_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                      const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                      const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                      CCodec_IccTransform* icc_transform) {
  // This is the one layout PrepareArgbSource does not cover: 4-byte source pixels onto a
  // destination with an alpha row. The colours are translated to 3-byte form once, and the alpha
  // is passed in 64-pixel pieces so each piece is composited as a 3-byte source with an alpha row.
  if (!src_alpha_scan && dest_alpha_scan) {
    // Alpha in the source pixels, onto 3-byte pixels with an alpha row.
    TranslateRgb(scratch_scan, src_scan, width, 4, icc_transform);
    WithSourceAlphaRows(src_scan, width, [&](int32_t x, int32_t count, const uint8_t* alpha) {
      // Destination pixels are 3 bytes apart here because the destination's alpha lives in
      // dest_alpha_scan. Piece x starts at dest_scan + 3x, scratch + 3x, dest_alpha_scan + x and
      // clip + x.
      CompositeRow_Argb2Argb(dest_scan + x * 3, scratch_scan + x * 3, count, blend_type, Offset(clip_scan, x),
                             dest_alpha_scan + x, alpha);
    });
    return;
  }
  // Every other layout gets its source from the same preparation the SIMD row entry uses.
  const PreparedSource prepared =
      PrepareArgbSource(src_scan, width, src_alpha_scan, dest_alpha_scan != nullptr, scratch_scan, icc_transform);
  CompositeRow_Argb2Argb(dest_scan, prepared.src, width, blend_type, clip_scan, dest_alpha_scan, prepared.src_alpha);
}

namespace {

// An ARGB source through a transform onto an opaque destination, with Argb2Rgb_Blend or Argb2Rgb_NoBlend.
template <typename Composite>
void Argb2RgbTransform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                       const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                       CCodec_IccTransform* icc_transform, Composite composite) {
  // With a separate alpha row, the 3-byte colours are translated and composited in a single call
  // over the whole row.
  if (src_alpha_scan) {
    TranslateRgb(scratch_scan, src_scan, width, 3, icc_transform);
    composite(dest_scan, scratch_scan, width, clip_scan, src_alpha_scan);
    return;
  }
  // Without a separate alpha row the source pixels are 4 bytes. The colours are gathered and
  // translated into 3-byte scratch, and the alpha bytes follow in 64-pixel pieces.
  TranslateRgb(scratch_scan, src_scan, width, 4, icc_transform);
  WithSourceAlphaRows(src_scan, width, [&](int32_t x, int32_t count, const uint8_t* alpha) {
    // Destination pixels advance by dest_Bpp, scratch by 3 bytes, and clip and alpha by 1: piece x
    // = 64 with dest_Bpp 4 starts at destination byte 256 and scratch byte 192.
    composite(dest_scan + x * dest_Bpp, scratch_scan + x * 3, count, Offset(clip_scan, x), alpha);
  });
}

}  // namespace

void CompositeRow_Argb2Rgb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                           int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                                           const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                           CCodec_IccTransform* icc_transform) {
  // The lambda binds blend_type and dest_Bpp, so Argb2RgbTransform only supplies the pointers and
  // count for each piece.
  Argb2RgbTransform(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan, icc_transform,
                    [&](uint8_t* dest, const uint8_t* src, int32_t count, const uint8_t* clip, const uint8_t* alpha) {
                      CompositeRow_Argb2Rgb_Blend(dest, src, count, blend_type, dest_Bpp, clip, alpha);
                    });
}

void CompositeRow_Argb2Rgb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             int32_t dest_Bpp, const uint8_t* clip_scan,
                                             const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform) {
  // Same shape as the blending version, with no blend mode bound.
  Argb2RgbTransform(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan, icc_transform,
                    [&](uint8_t* dest, const uint8_t* src, int32_t count, const uint8_t* clip, const uint8_t* alpha) {
                      CompositeRow_Argb2Rgb_NoBlend(dest, src, count, dest_Bpp, clip, alpha);
                    });
}

namespace {

// The converted 3-byte colours are paired with src_alpha_scan as the source's alpha row. This is
// the same pairing PrepareArgbSource produces when both alpha rows exist.
template <bool kTransform>
void Cmyka2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan,
                uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  CompositeRow_Argb2Argb(dest_scan, scratch_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan);
}

// Plain CMYK has no alpha, so the scratch row is composited as an opaque 3-byte RGB source; a null
// clip_scan selects the NoClip compositor.
template <bool kTransform>
void Cmyk2ArgbBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                    const uint8_t* clip_scan, uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                    CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  if (clip_scan)
    CompositeRow_Rgb2Argb_Blend_Clip(dest_scan, scratch_scan, width, blend_type, 3, clip_scan, dest_alpha_scan);
  else
    CompositeRow_Rgb2Argb_Blend_NoClip(dest_scan, scratch_scan, width, blend_type, 3, dest_alpha_scan);
}

// Same conversion and clip choice as the blending version, without a blend mode.
template <bool kTransform>
void Cmyk2ArgbNoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan,
                      uint8_t* dest_alpha_scan, uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  if (clip_scan) CompositeRow_Rgb2Argb_NoBlend_Clip(dest_scan, scratch_scan, width, 3, clip_scan, dest_alpha_scan);
  else CompositeRow_Rgb2Argb_NoBlend_NoClip(dest_scan, scratch_scan, width, 3, dest_alpha_scan);
}

// The converted colours are paired with the separate source alpha row and composited onto a
// destination with no alpha row.
template <bool kTransform>
void Cmyka2RgbBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                    int32_t dest_Bpp, const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                    CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  CompositeRow_Argb2Rgb_Blend(dest_scan, scratch_scan, width, blend_type, dest_Bpp, clip_scan, src_alpha_scan);
}

template <bool kTransform>
void Cmyka2RgbNoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                      const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                      CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  CompositeRow_Argb2Rgb_NoBlend(dest_scan, scratch_scan, width, dest_Bpp, clip_scan, src_alpha_scan);
}

// The converted row is an opaque 3-byte source; the presence of clip_scan decides between the Clip
// and NoClip RGB compositors.
template <bool kTransform>
void Cmyk2RgbBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t dest_Bpp,
                   const uint8_t* clip_scan, uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  if (clip_scan) CompositeRow_Rgb2Rgb_Blend_Clip(dest_scan, scratch_scan, width, blend_type, dest_Bpp, 3, clip_scan);
  else CompositeRow_Rgb2Rgb_Blend_NoClip(dest_scan, scratch_scan, width, blend_type, dest_Bpp, 3);
}

template <bool kTransform>
void Cmyk2RgbNoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                     const uint8_t* clip_scan, uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  if (clip_scan) CompositeRow_Rgb2Rgb_NoBlend_Clip(dest_scan, scratch_scan, width, dest_Bpp, 3, clip_scan);
  else CompositeRow_Rgb2Rgb_NoBlend_NoClip(dest_scan, scratch_scan, width, dest_Bpp, 3);
}

}  // namespace

// The table-only instantiation; nullptr is passed for the transform, and ConvertCmyk<false> would
// not read it anyway.
void CompositeRow_Cmyka2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                             const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan,
                             uint8_t* scratch_scan) {
  Cmyka2Argb<false>(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan, scratch_scan,
                    nullptr);
}

// The ICC instantiation, which falls back to the table when the engine has no ICC module or
// icc_transform is null.
void CompositeRow_Cmyka2Argb_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                       const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                       const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                       CCodec_IccTransform* icc_transform) {
  Cmyka2Argb<true>(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan, scratch_scan,
                   icc_transform);
}

void CompositeRow_Cmyk2Argb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                  const uint8_t* clip_scan, uint8_t* dest_alpha_scan, uint8_t* scratch_scan) {
  Cmyk2ArgbBlend<false>(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, scratch_scan, nullptr);
}

void CompositeRow_Cmyk2Argb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                            uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  Cmyk2ArgbBlend<true>(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, scratch_scan,
                       icc_transform);
}

void CompositeRow_Cmyk2Argb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                    const uint8_t* clip_scan, uint8_t* dest_alpha_scan, uint8_t* scratch_scan) {
  Cmyk2ArgbNoBlend<false>(dest_scan, src_scan, width, clip_scan, dest_alpha_scan, scratch_scan, nullptr);
}

void CompositeRow_Cmyk2Argb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                              uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  Cmyk2ArgbNoBlend<true>(dest_scan, src_scan, width, clip_scan, dest_alpha_scan, scratch_scan, icc_transform);
}

void CompositeRow_Cmyka2Rgb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                  int32_t dest_Bpp, const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                                  uint8_t* scratch_scan) {
  Cmyka2RgbBlend<false>(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan,
                        nullptr);
}

void CompositeRow_Cmyka2Rgb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                                            const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                            CCodec_IccTransform* icc_transform) {
  Cmyka2RgbBlend<true>(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan,
                       icc_transform);
}

void CompositeRow_Cmyka2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                                    const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* scratch_scan) {
  Cmyka2RgbNoBlend<false>(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan, nullptr);
}

void CompositeRow_Cmyka2Rgb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              int32_t dest_Bpp, const uint8_t* clip_scan,
                                              const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                              CCodec_IccTransform* icc_transform) {
  Cmyka2RgbNoBlend<true>(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan,
                         icc_transform);
}

void CompositeRow_Cmyk2Rgb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                 int32_t dest_Bpp, const uint8_t* clip_scan, uint8_t* scratch_scan) {
  Cmyk2RgbBlend<false>(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, scratch_scan, nullptr);
}

void CompositeRow_Cmyk2Rgb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                           int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                                           uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  Cmyk2RgbBlend<true>(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, scratch_scan, icc_transform);
}

void CompositeRow_Cmyk2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                                   const uint8_t* clip_scan, uint8_t* scratch_scan) {
  Cmyk2RgbNoBlend<false>(dest_scan, src_scan, width, dest_Bpp, clip_scan, scratch_scan, nullptr);
}

void CompositeRow_Cmyk2Rgb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             int32_t dest_Bpp, const uint8_t* clip_scan, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform) {
  Cmyk2RgbNoBlend<true>(dest_scan, src_scan, width, dest_Bpp, clip_scan, scratch_scan, icc_transform);
}

// Row entries through an ICC transform. With use_simd the row is translated as the scalar function would and the
// translated row goes to the SIMD compositor, except where the compositor translates the source itself.

void TV_RowEntry_Argb2Argb_Transform(TV_ROW_ENTRY_PARAMS) {
  // Without SIMD the scalar compositor does the whole job, translation included.
  if (!use_simd) {
    CompositeRow_Argb2Argb_Transform(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan,
                                     src_alpha_scan, scratch_scan, icc_transform);
    return;
  }
  // For 4-byte source pixels onto a destination with an alpha row, the raw source row goes to the
  // SIMD compositor with a null source alpha row and no scratch preparation. The scalar path
  // instead splits this layout into 64-pixel pieces.
  if (!src_alpha_scan && dest_alpha_scan) {
    TVHAL_SIMDComp_ArgbLine(ctx, src_scan, dest_scan, clip_scan, dest_alpha_scan, nullptr);
    return;
  }
  // In every other layout the SIMD compositor receives the same prepared source row as the scalar
  // path.
  const PreparedSource prepared =
      PrepareArgbSource(src_scan, width, src_alpha_scan, dest_alpha_scan != nullptr, scratch_scan, icc_transform);
  TVHAL_SIMDComp_ArgbLine(ctx, prepared.src, dest_scan, clip_scan, dest_alpha_scan, prepared.src_alpha);
}

// The SIMD compositors here are given ctx and row pointers only; width, blend_type and dest_Bpp
// are not passed to them.
void TV_RowEntry_Rgb2Argb_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Rgb2Argb_Blend_NoClip_Transform(dest_scan, src_scan, width, blend_type, src_Bpp, dest_alpha_scan,
                                                 scratch_scan, icc_transform);
    return;
  }
  // The translation is the same as in the scalar path, so the SIMD compositor sees 3-byte colours.
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(ctx, scratch_scan, dest_scan, dest_alpha_scan);
}

void TV_RowEntry_Argb2Rgb_Blend_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Argb2Rgb_Blend_Transform(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan,
                                          src_alpha_scan, scratch_scan, icc_transform);
    return;
  }
  // With a separate alpha row, the translated 3-byte colours and that alpha row go to the SIMD
  // compositor.
  if (src_alpha_scan) {
    TranslateRgb(scratch_scan, src_scan, width, 3, icc_transform);
    TVHAL_SIMDComp_Argb2RgbLine(ctx, scratch_scan, dest_scan, clip_scan, src_alpha_scan);
    return;
  }
  // Without a separate alpha row, the raw 4-byte source row goes to the SIMD compositor with a
  // null source alpha row, and nothing is written to scratch.
  TVHAL_SIMDComp_ArgbLine_NoDestAlpha(ctx, src_scan, dest_scan, clip_scan, nullptr);
}

void TV_RowEntry_Rgb2Rgb_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Rgb2Rgb_Blend_NoClip_Transform(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp,
                                                scratch_scan, icc_transform);
    return;
  }
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  TVHAL_SIMDComp_LineNoClip(ctx, scratch_scan, dest_scan);
}

// use_simd is not consulted, so this layout always takes the scalar path.
void TV_RowEntry_Rgb2Argb_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Argb_NoBlend_NoClip_Transform(dest_scan, src_scan, width, src_Bpp, dest_alpha_scan, scratch_scan,
                                                 icc_transform);
}

void TV_RowEntry_Argb2Rgb_NoBlend_Transform(TV_ROW_ENTRY_PARAMS) {
  // SIMD is used only when there is both a clip row and a separate source alpha row; every other
  // case, including use_simd without a clip row, takes the scalar path.
  if (use_simd && clip_scan && src_alpha_scan) {
    TranslateRgb(scratch_scan, src_scan, width, 3, icc_transform);
    TVHAL_SIMDComp_Argb2RgbLine(ctx, scratch_scan, dest_scan, clip_scan, src_alpha_scan);
    return;
  }
  CompositeRow_Argb2Rgb_NoBlend_Transform(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan,
                                          scratch_scan, icc_transform);
}

// This entry always takes the scalar path, whatever use_simd says.
void TV_RowEntry_Rgb2Rgb_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Rgb_NoBlend_NoClip_Transform(dest_scan, src_scan, width, dest_Bpp, src_Bpp, scratch_scan,
                                                icc_transform);
}

void TV_RowEntry_Rgb2Argb_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Rgb2Argb_Blend_Clip_Transform(dest_scan, src_scan, width, blend_type, src_Bpp, clip_scan,
                                               dest_alpha_scan, scratch_scan, icc_transform);
    return;
  }
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  // The AlphaClip variant takes the destination alpha row before the clip row; the ClipAlpha
  // variant below takes them in the opposite order.
  TVHAL_SIMDComp_Rgb2ArgbLine_AlphaClip(ctx, scratch_scan, dest_scan, dest_alpha_scan, clip_scan);
}

void TV_RowEntry_Rgb2Rgb_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Rgb2Rgb_Blend_Clip_Transform(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, clip_scan,
                                              scratch_scan, icc_transform);
    return;
  }
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  // Clipped RGB rows use the same SIMD Line call here as in the non-blending entry further down.
  TVHAL_SIMDComp_Line(ctx, scratch_scan, dest_scan, clip_scan);
}

void TV_RowEntry_Rgb2Argb_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Rgb2Argb_NoBlend_Clip_Transform(dest_scan, src_scan, width, src_Bpp, clip_scan, dest_alpha_scan,
                                                 scratch_scan, icc_transform);
    return;
  }
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  // Arguments here are in clip-row, destination-alpha-row order, the reverse of the AlphaClip call
  // above.
  TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(ctx, scratch_scan, dest_scan, clip_scan, dest_alpha_scan);
}

void TV_RowEntry_Rgb2Rgb_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    CompositeRow_Rgb2Rgb_NoBlend_Clip_Transform(dest_scan, src_scan, width, dest_Bpp, src_Bpp, clip_scan,
                                                scratch_scan, icc_transform);
    return;
  }
  TranslateRgb(scratch_scan, src_scan, width, src_Bpp, icc_transform);
  TVHAL_SIMDComp_Line(ctx, scratch_scan, dest_scan, clip_scan);
}

// Row entries of CMYK sources; with use_simd the row is converted first and the converted row goes to the SIMD
// compositor.
namespace {

// With use_simd, each entry converts through the same ConvertCmyk<kTransform> call as its scalar
// template, so both paths composite identical converted colours.
template <bool kTransform>
void CmykaToArgbEntry(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    Cmyka2Argb<kTransform>(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan,
                           scratch_scan, icc_transform);
    return;
  }
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  // src_alpha_scan is passed as given, beside the 3-byte converted colours.
  TVHAL_SIMDComp_ArgbLine(ctx, scratch_scan, dest_scan, clip_scan, dest_alpha_scan, src_alpha_scan);
}

template <bool kTransform>
void CmykToArgbBlendEntry(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    Cmyk2ArgbBlend<kTransform>(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, scratch_scan,
                               icc_transform);
    return;
  }
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  // The clip row's presence chooses between the AlphaClip and NoClip SIMD variants.
  if (clip_scan) TVHAL_SIMDComp_Rgb2ArgbLine_AlphaClip(ctx, scratch_scan, dest_scan, dest_alpha_scan, clip_scan);
  else TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(ctx, scratch_scan, dest_scan, dest_alpha_scan);
}

template <bool kTransform>
void CmykaToRgbBlendEntry(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    Cmyka2RgbBlend<kTransform>(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, src_alpha_scan,
                               scratch_scan, icc_transform);
    return;
  }
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  TVHAL_SIMDComp_Argb2RgbLine(ctx, scratch_scan, dest_scan, clip_scan, src_alpha_scan);
}

template <bool kTransform>
void CmykToRgbBlendEntry(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    Cmyk2RgbBlend<kTransform>(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, scratch_scan,
                              icc_transform);
    return;
  }
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  if (clip_scan) TVHAL_SIMDComp_Line(ctx, scratch_scan, dest_scan, clip_scan);
  else TVHAL_SIMDComp_LineNoClip(ctx, scratch_scan, dest_scan);
}

template <bool kTransform>
void CmykToArgbNoBlendEntry(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    Cmyk2ArgbNoBlend<kTransform>(dest_scan, src_scan, width, clip_scan, dest_alpha_scan, scratch_scan,
                                 icc_transform);
    return;
  }
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  // Without a clip row, the scalar compositor runs even under use_simd, on the already converted
  // scratch row, so the conversion is not repeated.
  if (clip_scan) TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(ctx, scratch_scan, dest_scan, clip_scan, dest_alpha_scan);
  else CompositeRow_Rgb2Argb_NoBlend_NoClip(dest_scan, scratch_scan, width, 3, dest_alpha_scan);
}

template <bool kTransform>
void CmykaToRgbNoBlendEntry(TV_ROW_ENTRY_PARAMS) {
  // As for the RGB entry, SIMD applies only with both a clip row and a source alpha row; otherwise
  // the scalar template converts and composites.
  if (use_simd && clip_scan && src_alpha_scan) {
    ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
    TVHAL_SIMDComp_Argb2RgbLine(ctx, scratch_scan, dest_scan, clip_scan, src_alpha_scan);
    return;
  }
  Cmyka2RgbNoBlend<kTransform>(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan, scratch_scan,
                               icc_transform);
}

template <bool kTransform>
void CmykToRgbNoBlendEntry(TV_ROW_ENTRY_PARAMS) {
  if (!use_simd) {
    Cmyk2RgbNoBlend<kTransform>(dest_scan, src_scan, width, dest_Bpp, clip_scan, scratch_scan, icc_transform);
    return;
  }
  ConvertCmyk<kTransform>(scratch_scan, src_scan, width, icc_transform);
  // Without a clip row the converted row goes to the scalar compositor, as in the ARGB no-blend
  // entry above.
  if (clip_scan) TVHAL_SIMDComp_Line(ctx, scratch_scan, dest_scan, clip_scan);
  else CompositeRow_Rgb2Rgb_NoBlend_NoClip(dest_scan, scratch_scan, width, dest_Bpp, 3);
}

}  // namespace

// Expands to a row entry with the shared parameter list and forwards every parameter to the chosen
// template instantiation. A transform of false gives a table-only entry; true tries the ICC
// transform first and falls back to the table.
#define TV_CMYK_ROW_ENTRY(name, entry, transform)                                                                 \
  void name(TV_ROW_ENTRY_PARAMS) {                                                                              \
    entry<transform>(ctx, dest_scan, src_scan, width, src_Bpp, dest_Bpp, blend_type, clip_scan, dest_alpha_scan, \
                     src_alpha_scan, scratch_scan, icc_transform, use_simd);                                     \
  }

// Each of the seven entry shapes appears twice: the first seven lines give the table-only entries
// and the next seven the ICC entries.
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyka2Argb, CmykaToArgbEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Argb_Blend, CmykToArgbBlendEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyka2Rgb_Blend, CmykaToRgbBlendEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Rgb_Blend, CmykToRgbBlendEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Argb_NoBlend, CmykToArgbNoBlendEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyka2Rgb_NoBlend, CmykaToRgbNoBlendEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Rgb_NoBlend, CmykToRgbNoBlendEntry, false)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyka2Argb_Transform, CmykaToArgbEntry, true)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Argb_Blend_Transform, CmykToArgbBlendEntry, true)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyka2Rgb_Blend_Transform, CmykaToRgbBlendEntry, true)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Rgb_Blend_Transform, CmykToRgbBlendEntry, true)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Argb_NoBlend_Transform, CmykToArgbNoBlendEntry, true)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyka2Rgb_NoBlend_Transform, CmykaToRgbNoBlendEntry, true)
TV_CMYK_ROW_ENTRY(TV_RowEntry_Cmyk2Rgb_NoBlend_Transform, CmykToRgbNoBlendEntry, true)

#undef TV_CMYK_ROW_ENTRY
