// Row compositors onto 32-bpp CMYK destinations (opaque, or with a separate alpha row): CMYK sources as they
// are or through an ICC transform, and RGB sources through a transform that yields CMYK. All four inks are
// composited alike; separable blends work on the inverted (additive) values. None of them uses the SIMD layer.
#include <cstring>

#include "tvge/ge/tv_composite_families.h"
#include "tvge/ge/tv_composite_kernels.h"

using tvge_composite::BlendCmyk;
using tvge_composite::IccTranslate;
using tvge_composite::Lerp;
using tvge_composite::Mul255;
using tvge_composite::SourceShare;
using tvge_composite::UnionAlpha;

namespace {

// The source alpha of pixel i, read every alpha_stride bytes, times the clip.
inline uint16_t AlphaAt(const uint8_t* alpha, int32_t alpha_stride, const uint8_t* clip_scan, int32_t i) {
  // Alpha bytes sit alpha_stride bytes apart. Stride 1 reads a separate alpha row; stride 4 with
  // alpha pointing at src_scan + 3 reads byte 3 of interleaved pixels, so i = 2 reads
  // src_scan[11]. Without a clip row the alpha is used as it is; with one, the clip value is
  // folded in through Mul255.
  const uint16_t a = alpha[i * alpha_stride];
  return clip_scan ? Mul255(clip_scan[i], a) : a;
}

// A source with alpha onto a destination with alpha.
void Cmyka2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                 const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* alpha, int32_t alpha_stride) {
  // Both colour rows hold 4-byte pixels. The destination alpha row has one byte per pixel and is
  // read as the backdrop alpha, then rewritten with the result alpha.
  for (int32_t i = 0; i < width; ++i) {
    uint8_t* d = dest_scan + i * 4;
    const uint8_t* s = src_scan + i * 4;
    const uint16_t sa = AlphaAt(alpha, alpha_stride, clip_scan, i);
    const uint16_t ba = dest_alpha_scan[i];
    // A fully transparent destination has no backdrop to blend with, so the source inks and alpha
    // are taken as they are. This test comes before the sa check, so even a source alpha of 0
    // overwrites the inks of such a pixel, leaving its alpha at 0.
    if (ba == 0) {
      std::memcpy(d, s, 4);
      dest_alpha_scan[i] = static_cast<uint8_t>(sa);
      continue;
    }
    // A transparent source over a visible backdrop changes neither inks nor alpha.
    if (sa == 0) continue;
    // ra, the union of the two alphas, becomes the new destination alpha. ratio, the source's part
    // of ra, weights the source's contribution against the destination ink in the final Lerp.
    const uint16_t ra = UnionAlpha(sa, ba);
    dest_alpha_scan[i] = static_cast<uint8_t>(ra);
    const uint16_t ratio = SourceShare(sa, ra);
    if (blend_type != TVDIB_BLEND_NORMAL) {
      int32_t blended[4];
      // BlendCmyk takes the source first, then the destination. Its result is mixed with the
      // source ink by the backdrop alpha ba, and that mix is in turn mixed with the destination
      // ink by ratio.
      BlendCmyk(blend_type, s, d, blended);
      for (int c = 0; c < 4; ++c) {
        d[c] = static_cast<uint8_t>(Lerp(d[c], Lerp(s[c], static_cast<uint16_t>(blended[c]), ba), ratio));
      }
    } else {
      // The normal type needs no blend: each ink is mixed straight between destination and source
      // by ratio.
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], s[c], ratio));
    }
  }
}

// A source with alpha onto an opaque destination: each ink mixed with B (blending) or the source's ink.
void Cmyka2Cmyk(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                const uint8_t* clip_scan, const uint8_t* alpha, int32_t alpha_stride) {
  // The destination has no alpha row and counts as opaque, so no alpha is written and a serves
  // directly as the mix weight, with no union step.
  for (int32_t i = 0; i < width; ++i) {
    uint8_t* d = dest_scan + i * 4;
    const uint8_t* s = src_scan + i * 4;
    const uint16_t a = AlphaAt(alpha, alpha_stride, clip_scan, i);
    if (a == 0) continue;
    if (blend_type != TVDIB_BLEND_NORMAL) {
      int32_t blended[4];
      // Over an opaque backdrop the blended ink is not first mixed with the source ink by a
      // backdrop alpha, as it is in Cmyka2Cmyka; it is mixed with the destination ink by a alone.
      BlendCmyk(blend_type, s, d, blended);
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], static_cast<uint16_t>(blended[c]), a));
    } else {
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], s[c], a));
    }
  }
}

// An RGB row of src_Bpp bytes per pixel translated into 4-byte CMYK pixels in the scratch row.
void TranslateRgbRow(const uint8_t* src_scan, int32_t src_Bpp, int32_t width, uint8_t* scratch_scan,
                     CCodec_IccTransform* icc_transform) {
  // scratch_scan must hold width * 4 bytes. The source row is const, so with src_Bpp 4 its fourth
  // bytes stay readable as alpha after translation.
  tvge_composite::IccTranslateBgr(icc_transform, scratch_scan, 4, src_scan, src_Bpp, width);
}

// The source of an ARGB row translated into the scratch row, and where its alpha is read: its alpha row, or
// byte 3 of each 4-byte pixel.
struct TranslatedArgb {
  // Points into the untranslated source row, never into the scratch row, which after translation
  // holds only the 4-byte CMYK pixels.
  const uint8_t* alpha;
  // 1 for a separate alpha row, 4 for alpha interleaved in 4-byte pixels; AlphaAt multiplies the
  // pixel index by it.
  int32_t alpha_stride;
};

TranslatedArgb TranslateArgbRow(const uint8_t* src_scan, const uint8_t* src_alpha_scan, int32_t width,
                                uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  // A separate alpha row means the colour pixels are 3 bytes wide. Without one, each pixel carries
  // its alpha in byte 3, so pixel 5's alpha is read at src_scan[3 + 5 * 4] = src_scan[23].
  if (src_alpha_scan) {
    TranslateRgbRow(src_scan, 3, width, scratch_scan, icc_transform);
    return {src_alpha_scan, 1};
  }
  TranslateRgbRow(src_scan, 4, width, scratch_scan, icc_transform);
  return {src_scan + 3, 4};
}

}  // namespace

void CompositeRow_Cmyka2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                              const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan) {
  // The source alpha here always comes as a separate row of one byte per pixel, hence stride 1.
  Cmyka2Cmyka(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan, 1);
}

void CompositeRow_Cmyk2Cmyka_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                          int32_t blend_type, uint8_t* dest_alpha_scan) {
  // The source is opaque, so every destination pixel ends fully opaque. The old alpha is read into
  // ba before its slot is overwritten, because the mix below still needs it.
  for (int32_t i = 0; i < width; ++i) {
    uint8_t* d = dest_scan + i * 4;
    const uint8_t* s = src_scan + i * 4;
    const uint16_t ba = dest_alpha_scan[i];
    dest_alpha_scan[i] = 255;
    // Over a transparent destination the source is copied unblended, since there is no backdrop.
    if (ba == 0) {
      std::memcpy(d, s, 4);
      continue;
    }
    int32_t blended[4];
    BlendCmyk(blend_type, s, d, blended);
    // With an opaque source the destination ink does not enter the result directly. The result
    // lies between the source ink and the blended ink, weighted by the backdrop alpha ba.
    for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Lerp(s[c], static_cast<uint16_t>(blended[c]), ba));
  }
}

// Reuses the general source-with-alpha path; nullptr in the clip slot keeps the clip from being
// applied a second time.
void CompositeRow_Cmyk2Cmyka_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  // The clip value is the source alpha.
  Cmyka2Cmyka(dest_scan, src_scan, width, blend_type, nullptr, dest_alpha_scan, clip_scan, 1);
}

void CompositeRow_Cmyk2Cmyka_NoBlend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            uint8_t* dest_alpha_scan) {
  // Converting a negative width to size_t would give a huge length, so widths of 0 or less return
  // before any copy.
  if (width <= 0) return;
  // An opaque source with neither clip nor blend covers the destination entirely: its inks replace
  // the destination's and every alpha becomes 255.
  std::memcpy(dest_scan, src_scan, static_cast<size_t>(width) * 4);
  std::memset(dest_alpha_scan, 255, static_cast<size_t>(width));
}

void CompositeRow_Cmyk2Cmyka_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                          const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  for (int32_t i = 0; i < width; ++i) {
    uint8_t* d = dest_scan + i * 4;
    const uint8_t* s = src_scan + i * 4;
    // The clip value serves as the source alpha; pixels it excludes entirely keep both inks and
    // alpha.
    const uint16_t a = clip_scan[i];
    if (a == 0) continue;
    // There is no separate branch for a destination alpha of 0: such a pixel goes through the same
    // UnionAlpha and SourceShare steps as any other.
    const uint16_t ra = UnionAlpha(a, dest_alpha_scan[i]);
    dest_alpha_scan[i] = static_cast<uint8_t>(ra);
    const uint16_t ratio = SourceShare(a, ra);
    for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], s[c], ratio));
  }
}

void CompositeRow_Cmyka2Cmyk_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                   const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  Cmyka2Cmyk(dest_scan, src_scan, width, blend_type, clip_scan, src_alpha_scan, 1);
}

void CompositeRow_Cmyka2Cmyk_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                     const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  // Fixing the type to normal sends every pixel through the plain mix and never into BlendCmyk.
  Cmyka2Cmyk(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, clip_scan, src_alpha_scan, 1);
}

void CompositeRow_Cmyk2Cmyk_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         int32_t blend_type) {
  // Opaque onto opaque: each ink becomes BlendCmyk's result outright, with no alpha to mix by. A
  // width of 0 or less leaves the row untouched.
  for (int32_t i = 0; i < width; ++i) {
    uint8_t* d = dest_scan + i * 4;
    int32_t blended[4];
    BlendCmyk(blend_type, src_scan + i * 4, d, blended);
    for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(blended[c]);
  }
}

void CompositeRow_Cmyk2Cmyk_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t blend_type, const uint8_t* clip_scan) {
  // The clip row stands in for the alpha of an opaque source, and nullptr keeps it from scaling
  // itself a second time.
  Cmyka2Cmyk(dest_scan, src_scan, width, blend_type, nullptr, clip_scan, 1);
}

void CompositeRow_Cmyk2Cmyk_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         const uint8_t* clip_scan) {
  // Same as the blend variant with the type fixed to normal, so only the plain mix by clip value
  // runs.
  Cmyka2Cmyk(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, nullptr, clip_scan, 1);
}

void CompositeRow_Cmyka2Cmyka_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                        const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                        CCodec_IccTransform* icc_transform) {
  // Each transform variant first translates the source row into scratch_scan and then runs the
  // matching plain compositor on it, passing the alpha and clip rows on untouched. The compositor
  // reads scratch_scan as 4-byte pixels, so it must hold width * 4 bytes.
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyka2Cmyka(dest_scan, scratch_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan);
}

void CompositeRow_Cmyk2Cmyka_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t blend_type, uint8_t* dest_alpha_scan,
                                                    uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyk2Cmyka_Blend_NoClip(dest_scan, scratch_scan, width, blend_type, dest_alpha_scan);
}

void CompositeRow_Cmyk2Cmyka_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t blend_type, const uint8_t* clip_scan,
                                                  uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                                  CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyk2Cmyka_Blend_Clip(dest_scan, scratch_scan, width, blend_type, clip_scan, dest_alpha_scan);
}

void CompositeRow_Cmyk2Cmyka_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                      uint8_t* dest_alpha_scan, CCodec_IccTransform* icc_transform) {
  if (width <= 0) return;
  // Without blend or clip the translated pixels are final, so they are written straight into the
  // destination and no scratch row is used.
  IccTranslate(icc_transform, dest_scan, src_scan, width);
  std::memset(dest_alpha_scan, 255, static_cast<size_t>(width));
}

void CompositeRow_Cmyk2Cmyka_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                                    uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyk2Cmyka_NoBlend_Clip(dest_scan, scratch_scan, width, clip_scan, dest_alpha_scan);
}

void CompositeRow_Cmyka2Cmyk_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             int32_t blend_type, const uint8_t* clip_scan,
                                             const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyka2Cmyk_Blend(dest_scan, scratch_scan, width, blend_type, clip_scan, src_alpha_scan);
}

void CompositeRow_Cmyka2Cmyk_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                               const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                                               uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyka2Cmyk_NoBlend(dest_scan, scratch_scan, width, clip_scan, src_alpha_scan);
}

void CompositeRow_Cmyk2Cmyk_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   int32_t blend_type, uint8_t* scratch_scan,
                                                   CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyk2Cmyk_Blend_NoClip(dest_scan, scratch_scan, width, blend_type);
}

void CompositeRow_Cmyk2Cmyk_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                 int32_t blend_type, const uint8_t* clip_scan,
                                                 uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyk2Cmyk_Blend_Clip(dest_scan, scratch_scan, width, blend_type, clip_scan);
}

// The scratch row goes unused: with neither blend nor clip the translation lands directly in the
// destination.
void CompositeRow_Cmyk2Cmyk_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                     uint8_t*, CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, dest_scan, src_scan, width);
}

void CompositeRow_Cmyk2Cmyk_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   const uint8_t* clip_scan, uint8_t* scratch_scan,
                                                   CCodec_IccTransform* icc_transform) {
  IccTranslate(icc_transform, scratch_scan, src_scan, width);
  CompositeRow_Cmyk2Cmyk_NoBlend_Clip(dest_scan, scratch_scan, width, clip_scan);
}

void CompositeRow_Argb2Cmyka_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                       const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                       CCodec_IccTransform* icc_transform) {
  // The row is translated first, then its alpha is read from the original row where
  // TranslateArgbRow points, so the general compositor can also take interleaved alpha with stride
  // 4.
  const TranslatedArgb src = TranslateArgbRow(src_scan, src_alpha_scan, width, scratch_scan, icc_transform);
  Cmyka2Cmyka(dest_scan, scratch_scan, width, blend_type, clip_scan, dest_alpha_scan, src.alpha, src.alpha_stride);
}

void CompositeRow_Rgb2Cmyka_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, const uint8_t* clip_scan, int32_t src_Bpp,
                                            uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                            CCodec_IccTransform* icc_transform) {
  // An RGB source has no alpha; once translated it is an opaque CMYK row, handed to the clip or
  // no-clip routine for opaque sources.
  TranslateRgbRow(src_scan, src_Bpp, width, scratch_scan, icc_transform);
  if (clip_scan) {
    CompositeRow_Cmyk2Cmyka_Blend_Clip(dest_scan, scratch_scan, width, blend_type, clip_scan, dest_alpha_scan);
  } else {
    CompositeRow_Cmyk2Cmyka_Blend_NoClip(dest_scan, scratch_scan, width, blend_type, dest_alpha_scan);
  }
}

void CompositeRow_Rgb2Cmyka_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              const uint8_t* clip_scan, int32_t src_Bpp, uint8_t* dest_alpha_scan,
                                              uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  TranslateRgbRow(src_scan, src_Bpp, width, scratch_scan, icc_transform);
  if (clip_scan) {
    CompositeRow_Cmyk2Cmyka_NoBlend_Clip(dest_scan, scratch_scan, width, clip_scan, dest_alpha_scan);
  } else {
    CompositeRow_Cmyk2Cmyka_NoBlend_NoClip(dest_scan, scratch_scan, width, dest_alpha_scan);
  }
}

void CompositeRow_Argb2Cmyk_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, const uint8_t* clip_scan,
                                            const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                            CCodec_IccTransform* icc_transform) {
  const TranslatedArgb src = TranslateArgbRow(src_scan, src_alpha_scan, width, scratch_scan, icc_transform);
  // Opaque destination: the translated inks are mixed by the source alpha, scaled by any clip, as
  // in Cmyka2Cmyk.
  Cmyka2Cmyk(dest_scan, scratch_scan, width, blend_type, clip_scan, src.alpha, src.alpha_stride);
}

void CompositeRow_Argb2Cmyk_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                                              uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  // The NoBlend routine is the blend routine with the normal type, so both share one path through
  // translation and alpha lookup.
  CompositeRow_Argb2Cmyk_Blend_Transform(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, clip_scan, src_alpha_scan,
                                         scratch_scan, icc_transform);
}

void CompositeRow_Rgb2Cmyk_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                           int32_t blend_type, const uint8_t* clip_scan, int32_t src_Bpp,
                                           uint8_t* scratch_scan, CCodec_IccTransform* icc_transform) {
  TranslateRgbRow(src_scan, src_Bpp, width, scratch_scan, icc_transform);
  if (clip_scan) {
    CompositeRow_Cmyk2Cmyk_Blend_Clip(dest_scan, scratch_scan, width, blend_type, clip_scan);
  } else {
    CompositeRow_Cmyk2Cmyk_Blend_NoClip(dest_scan, scratch_scan, width, blend_type);
  }
}

void CompositeRow_Rgb2Cmyk_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             const uint8_t* clip_scan, int32_t src_Bpp, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform) {
  // This guard must come before the memcpy below, whose length width * 4 would be huge for a
  // negative width after the size_t conversion; it also skips translating an empty row.
  if (width <= 0) return;
  TranslateRgbRow(src_scan, src_Bpp, width, scratch_scan, icc_transform);
  if (clip_scan) {
    CompositeRow_Cmyk2Cmyk_NoBlend_Clip(dest_scan, scratch_scan, width, clip_scan);
  } else {
    // No clip: the translated opaque row replaces the destination as it is.
    std::memcpy(dest_scan, scratch_scan, static_cast<size_t>(width) * 4);
  }
}

// Row entries. Slots sharing a function differ only in the clip row they pass.
void TV_RowEntry_Cmyka2Cmyka(TV_ROW_ENTRY_PARAMS) {
  // Each entry takes the shared parameter list and passes on only the arguments its compositor
  // uses; the others are ignored.
  CompositeRow_Cmyka2Cmyka(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan);
}
void TV_RowEntry_Cmyk2Cmyka_Blend_NoClip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_Blend_NoClip(dest_scan, src_scan, width, blend_type, dest_alpha_scan);
}
void TV_RowEntry_Cmyk2Cmyka_Blend_Clip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_Blend_Clip(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan);
}
void TV_RowEntry_Cmyka2Cmyk_Blend(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyka2Cmyk_Blend(dest_scan, src_scan, width, blend_type, clip_scan, src_alpha_scan);
}
void TV_RowEntry_Cmyk2Cmyk_Blend_NoClip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_Blend_NoClip(dest_scan, src_scan, width, blend_type);
}
void TV_RowEntry_Cmyk2Cmyk_Blend_Clip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_Blend_Clip(dest_scan, src_scan, width, blend_type, clip_scan);
}
void TV_RowEntry_Cmyk2Cmyka_NoBlend_NoClip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_NoBlend_NoClip(dest_scan, src_scan, width, dest_alpha_scan);
}
void TV_RowEntry_Cmyk2Cmyka_NoBlend_Clip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_NoBlend_Clip(dest_scan, src_scan, width, clip_scan, dest_alpha_scan);
}
void TV_RowEntry_Cmyka2Cmyk_NoBlend(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyka2Cmyk_NoBlend(dest_scan, src_scan, width, clip_scan, src_alpha_scan);
}
void TV_RowEntry_Cmyk2Cmyk_Copy(TV_ROW_ENTRY_PARAMS) {
  // Opaque CMYK onto opaque CMYK with neither blend nor clip is a plain copy of width 4-byte
  // pixels; no blend type or alpha is consulted.
  if (width > 0) std::memcpy(dest_scan, src_scan, static_cast<size_t>(width) * 4);
}
void TV_RowEntry_Cmyk2Cmyk_NoBlend_Clip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_NoBlend_Clip(dest_scan, src_scan, width, clip_scan);
}

void TV_RowEntry_Cmyka2Cmyka_Transform(TV_ROW_ENTRY_PARAMS) {
  // The transform entries also forward scratch_scan and icc_transform, so whoever fills the
  // parameters must supply a scratch row of width * 4 bytes when these entries are used.
  CompositeRow_Cmyka2Cmyka_Transform(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan,
                                     src_alpha_scan, scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyk2Cmyka_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_Blend_NoClip_Transform(dest_scan, src_scan, width, blend_type, dest_alpha_scan,
                                                 scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyk2Cmyka_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_Blend_Clip_Transform(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan,
                                               scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyka2Cmyk_Blend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyka2Cmyk_Blend_Transform(dest_scan, src_scan, width, blend_type, clip_scan, src_alpha_scan,
                                          scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyk2Cmyk_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_Blend_NoClip_Transform(dest_scan, src_scan, width, blend_type, scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyk2Cmyk_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_Blend_Clip_Transform(dest_scan, src_scan, width, blend_type, clip_scan, scratch_scan,
                                              icc_transform);
}
void TV_RowEntry_Cmyk2Cmyka_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  // This entry passes no scratch row, since its compositor translates straight into the
  // destination.
  CompositeRow_Cmyk2Cmyka_NoBlend_NoClip_Transform(dest_scan, src_scan, width, dest_alpha_scan, icc_transform);
}
void TV_RowEntry_Cmyk2Cmyka_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyka_NoBlend_Clip_Transform(dest_scan, src_scan, width, clip_scan, dest_alpha_scan,
                                                 scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyka2Cmyk_NoBlend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyka2Cmyk_NoBlend_Transform(dest_scan, src_scan, width, clip_scan, src_alpha_scan, scratch_scan,
                                            icc_transform);
}
void TV_RowEntry_Cmyk2Cmyk_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_NoBlend_NoClip_Transform(dest_scan, src_scan, width, scratch_scan, icc_transform);
}
void TV_RowEntry_Cmyk2Cmyk_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Cmyk2Cmyk_NoBlend_Clip_Transform(dest_scan, src_scan, width, clip_scan, scratch_scan, icc_transform);
}

void TV_RowEntry_Argb2Cmyka_Transform(TV_ROW_ENTRY_PARAMS) {
  // The Argb entries pass src_alpha_scan, which may be null; the compositor then reads alpha from
  // byte 3 of each source pixel.
  CompositeRow_Argb2Cmyka_Transform(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan,
                                    src_alpha_scan, scratch_scan, icc_transform);
}
void TV_RowEntry_Rgb2Cmyka_Blend_Transform(TV_ROW_ENTRY_PARAMS) {
  // The RGB entries pass src_Bpp, the byte width of each source pixel that the translation steps
  // by, and take no source alpha.
  CompositeRow_Rgb2Cmyka_Blend_Transform(dest_scan, src_scan, width, blend_type, clip_scan, src_Bpp,
                                         dest_alpha_scan, scratch_scan, icc_transform);
}
void TV_RowEntry_Rgb2Cmyka_NoBlend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Cmyka_NoBlend_Transform(dest_scan, src_scan, width, clip_scan, src_Bpp, dest_alpha_scan,
                                           scratch_scan, icc_transform);
}
void TV_RowEntry_Argb2Cmyk_Blend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Argb2Cmyk_Blend_Transform(dest_scan, src_scan, width, blend_type, clip_scan, src_alpha_scan,
                                         scratch_scan, icc_transform);
}
void TV_RowEntry_Argb2Cmyk_NoBlend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Argb2Cmyk_NoBlend_Transform(dest_scan, src_scan, width, clip_scan, src_alpha_scan, scratch_scan,
                                           icc_transform);
}
void TV_RowEntry_Rgb2Cmyk_Blend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Cmyk_Blend_Transform(dest_scan, src_scan, width, blend_type, clip_scan, src_Bpp, scratch_scan,
                                        icc_transform);
}
// Like the other Rgb2Cmyk routes, this one writes no alpha, because the destination has no alpha
// row.
void TV_RowEntry_Rgb2Cmyk_NoBlend_Transform(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Cmyk_NoBlend_Transform(dest_scan, src_scan, width, clip_scan, src_Bpp, scratch_scan,
                                          icc_transform);
}
