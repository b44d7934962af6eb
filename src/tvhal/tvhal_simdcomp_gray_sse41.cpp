#include "tvhal/tvhal_simdcomp_gray.h"

#include <type_traits>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcrt/tv_extension.h"
#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_frame.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"
#include "tvhal/tvhal_simdcomp_transform.h"

namespace {

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) { return _mm_blendv_epi8(no, yes, mask); }

// The blends of a gray over a gray beyond the separable ones: Luminosity takes the source gray, Hue, Saturation
// and Color keep the backdrop's.
struct GrayOpTakeSource {
  static constexpr bool kTakesSource = true;
  static __m128i Apply(__m128i s, __m128i) { return s; }
};
struct GrayOpKeepBackdrop {
  static constexpr bool kTakesSource = false;
  static __m128i Apply(__m128i, __m128i b) { return b; }
};

// How a pixel's result is made:
// kOntoGray: no destination alpha; d' = mix of d toward the blend by the coverage a.
// kOntoGrayaWithAlpha: a source with alpha onto gray with alpha; a clear backdrop takes the source gray.
// kOntoGrayaOpaque: an opaque source onto gray with alpha; under a blend other than Normal a clear backdrop takes
//   the source gray whatever the coverage.
// kOntoGrayaCmykNoAlpha: a CMYK row without its alpha row onto gray with alpha; full coverage takes the source gray.
enum Rule { kOntoGray, kOntoGrayaWithAlpha, kOntoGrayaOpaque, kOntoGrayaCmykNoAlpha };

// Eight pixels of one half of a step.
// The source gray is the luminosity of r, g, b, or, for a row through the ICC transform, the transform's gray
// given in r.
template <class Op, Rule kRule, bool kSrcAlpha, bool kTranslated>
inline void Pixels(__m128i r, __m128i g, __m128i b, __m128i d, __m128i c, __m128i s, __m128i da,
                   __m128i clear_takes_gray, __m128i* out, __m128i* out_alpha) {
  const __m128i zero = _mm_setzero_si128();
  __m128i gray = r;
  if (!kTranslated) TVHAL_SIMD_Luminosity16(&r, &b, &g, &gray);
  __m128i a = c;
  if (kSrcAlpha) {
    const __m128i covered = _mm_mullo_epi16(c, s);
    a = TVHAL_SIMD_DivideBy255(&covered);
  }
  const __m128i blended = Op::Apply(gray, d);
  if (kRule == kOntoGray) {
    *out = TVHAL_SIMDComp_Lerp(a, d, blended);
    return;
  }
  const __m128i ra = TVHAL_SIMD_AlphaUnion(&da, &a);
  const __m128i num = _mm_mullo_epi16(a, TVHAL_SIMD_255());
  const __m128i uncovered = _mm_cmpeq_epi16(a, zero);
  const __m128i ratio = _mm_andnot_si128(uncovered, TVHAL_SIMD_Divide(&num, &ra));
  __m128i result = TVHAL_SIMDComp_Lerp(ratio, d, blended);
  const __m128i clear = _mm_cmpeq_epi16(da, zero);
  if (kRule == kOntoGrayaWithAlpha && !Op::kTakesSource) {
    result = Select(_mm_andnot_si128(uncovered, clear), gray, result);
  } else if (kRule == kOntoGrayaOpaque) {
    result = Select(_mm_and_si128(clear, clear_takes_gray), gray, result);
  } else if (kRule == kOntoGrayaCmykNoAlpha) {
    result = Select(_mm_cmpeq_epi16(a, TVHAL_SIMD_255()), gray, result);
  }
  *out = result;
  *out_alpha = ra;
}

// The kernel over alignedWidth pixels, 16 a step.
template <class Op, Rule kRule, bool kSrcAlpha, bool kTranslated>
void GrayKernel(const CTVHAL_SIMDContext_Base* c, bool clearTakesGray) {
  const __m128i clear_takes_gray = clearTakesGray ? _mm_set1_epi16(-1) : _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  const int32_t count = c->alignedWidth;
  const uint8_t* const src_r = kTranslated ? c->destPlaneB : c->srcPlaneR;
  const uint8_t* const src_g = kTranslated ? c->destPlaneB : c->srcPlaneG;
  const uint8_t* const src_b = kTranslated ? c->destPlaneB : c->srcPlaneB;
  const uint8_t* const src_alpha = c->srcAlphaPlane;
  const uint8_t* const clip_plane = c->clipPlane;
  uint8_t* const dest_gray = c->destPlaneG;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i r = TVHAL_SIMDComp_Load(src_r + i), g = TVHAL_SIMDComp_Load(src_g + i),
                  b = TVHAL_SIMDComp_Load(src_b + i);
    const __m128i d = TVHAL_SIMDComp_Load(dest_gray + i), clip = TVHAL_SIMDComp_Load(clip_plane + i);
    const __m128i s = kSrcAlpha ? TVHAL_SIMDComp_Load(src_alpha + i) : zero;
    const __m128i da = kRule != kOntoGray ? TVHAL_SIMDComp_Load(dest_alpha + i) : zero;
    __m128i out[2], out_alpha[2];
    for (int h = 0; h < 2; ++h) {
      auto half = [h](__m128i v) { return h ? TVHAL_SIMD_WidenHigh(v) : TVHAL_SIMD_WidenLow(v); };
      Pixels<Op, kRule, kSrcAlpha, kTranslated>(half(r), half(g), half(b), half(d), half(clip), half(s), half(da), clear_takes_gray,
                                   &out[h], &out_alpha[h]);
    }
    TVHAL_SIMDComp_Store(dest_gray + i, _mm_packus_epi16(out[0], out[1]));
    if (kRule != kOntoGray) TVHAL_SIMDComp_Store(dest_alpha + i, _mm_packus_epi16(out_alpha[0], out_alpha[1]));
  }
}

// Calls fn with the gray operation of a blend type: the separable blend below 12, the source gray for Luminosity
// and the backdrop gray for the other non-separable types.
template <class Fn>
void WithGrayOp(int32_t blendType, Fn&& fn) {
  if (TVHAL_SIMD_WithSeparableOp(blendType, fn)) return;
  if (blendType == TVDIB_BLEND_LUMINOSITY)
    fn(GrayOpTakeSource());
  else
    fn(GrayOpKeepBackdrop());
}

// Points plane at row in place or copies width bytes of it into scratch.
void TakeRow(const CTVHAL_SIMDContext_Base* c, uint8_t** plane, uint8_t* scratch, const uint8_t* row) {
  if (c->inPlace) {
    *plane = TVHAL_SIMDComp_RowPlane(row);
  } else {
    *plane = scratch;
    TV_memcpy32(scratch, row, static_cast<uint32_t>(c->width));
  }
}

}  // namespace

int32_t CTVHAL_SIMDComp_Context_Gray::Init(int32_t blend, int32_t w, int32_t srcChannels, int32_t, void* param) {
  // A blend type without a function or a source pixel size the class cannot read is refused: the engine then
  // composites the call with its scalar rows.
  if (!TVHAL_SIMD_IsKnownBlend(blend)) return 0;
  if (source_ == kCmyk ? srcChannels != 4 : srcChannels != 3 && srcChannels != 4) return 0;
  blendType = blend;
  srcChannelNum = srcChannels;
  dstChannelNum = 1;
  // The three source planes lie one after the other: a row of 4-byte pixels for the transform is packed there.
  TVHAL_SIMDComp_Plane planes[8] = {{&srcPlaneB, 1}, {&srcPlaneG, 1}, {&srcPlaneR, 1}, {&destPlaneB, 1},
                                    {&destPlaneG, 1}};
  int32_t count = 5;
  if (source_ != kRgb) planes[count++] = {&srcAlphaPlane, 1};
  if (destAlpha_ || source_ == kCmyk) planes[count++] = {&destAlphaPlane, 1};
  planes[count++] = {&clipPlane, 1};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, 0, nullptr)) return 0;
  iccTransform = param;
  destScratch_ = destPlaneG;
  destAlphaScratch_ = destAlphaPlane;
  srcAlphaScratch_ = srcAlphaPlane;
  clipScratch_ = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Gray::LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                              uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha) {
  if (!scratchBlock || !src || !dest || (destAlpha_ && !destExtraAlpha)) return 0;
  // The alpha of a 3-byte ARGB row comes only with its alpha row; byte 3 of its pixels is the next pixel's blue.
  if (source_ == kArgb && !srcExtraAlpha && srcChannelNum != 4) return 0;
  // Through the transform: one gray a pixel, the row in one call (4-byte B, G, R pixels packed first; C, M, Y, K
  // pixels as they are). Without the engine's ICC module the weights give the grays.
  rowTranslated_ = iccTransform && TVHAL_SIMDComp_TranslateRow(iccTransform, destPlaneB, srcPlaneB, src,
                                                               source_ != kCmyk && srcChannelNum == 4, width);
  if (!rowTranslated_ && source_ == kCmyk) {
    for (int32_t i = 0; i < width; ++i) {
      const uint8_t* p = src + 4 * i;
      Codec_CmykToRgbTable(p[0], p[1], p[2], p[3], srcPlaneR + i, srcPlaneG + i, srcPlaneB + i);
    }
  } else if (!rowTranslated_) {
    TVHAL_SIMDComp_ExtractChannel(srcPlaneB, src, srcChannelNum, 0, width);
    TVHAL_SIMDComp_ExtractChannel(srcPlaneG, src, srcChannelNum, 1, width);
    TVHAL_SIMDComp_ExtractChannel(srcPlaneR, src, srcChannelNum, 2, width);
  }
  rowSrcAlpha_ = source_ == kArgb || (source_ == kCmyk && srcExtraAlpha);
  if (rowSrcAlpha_) {
    if (srcExtraAlpha) {
      TakeRow(this, &srcAlphaPlane, srcAlphaScratch_, srcExtraAlpha);
    } else {
      srcAlphaPlane = srcAlphaScratch_;
      TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
    }
  }
  TakeRow(this, &destPlaneG, destScratch_, dest);
  rowDestAlpha_ = destExtraAlpha && destAlphaScratch_;
  if (rowDestAlpha_) TakeRow(this, &destAlphaPlane, destAlphaScratch_, destExtraAlpha);
  // A row without clip is a row whose coverage is 255 everywhere.
  if (clip) {
    TakeRow(this, &clipPlane, clipScratch_, clip);
  } else {
    clipPlane = clipScratch_;
    TV_memset32(clipPlane, 0xFFFFFFFFu, static_cast<uint32_t>(width));
  }
  return 1;
}

// The case is chosen once per row; every per-pixel choice inside it is a lane mask.
int32_t CTVHAL_SIMDComp_Context_Gray::Composite() {
  if (!scratchBlock) return 1;
  const bool clear_takes_gray = blendType != TVDIB_BLEND_NORMAL;
  const auto run = [&](auto translated) {
    constexpr bool kTranslated = decltype(translated)::value;
    WithGrayOp(blendType, [&](auto op) {
      using Op = decltype(op);
      if (!rowDestAlpha_) {
        if (rowSrcAlpha_)
          GrayKernel<Op, kOntoGray, true, kTranslated>(this, false);
        else
          GrayKernel<Op, kOntoGray, false, kTranslated>(this, false);
      } else if (rowSrcAlpha_) {
        GrayKernel<Op, kOntoGrayaWithAlpha, true, kTranslated>(this, false);
      } else if (source_ == kCmyk && destAlpha_) {
        GrayKernel<Op, kOntoGrayaCmykNoAlpha, false, kTranslated>(this, false);
      } else {
        GrayKernel<Op, kOntoGrayaOpaque, false, kTranslated>(this, clear_takes_gray);
      }
    });
  };
  if (rowTranslated_) run(std::true_type());
  else run(std::false_type());
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Gray::StoreRow(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!scratchBlock || !dest) return 0;
  if (inPlace) return 1;
  TV_memcpy32(dest, destPlaneG, static_cast<uint32_t>(width));
  if (rowDestAlpha_ && destExtraAlpha) TV_memcpy32(destExtraAlpha, destAlphaPlane, static_cast<uint32_t>(width));
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Argb2Graya::SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                        uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, destExtraAlpha, srcExtraAlpha);
}
int32_t CTVHAL_SIMDComp_Context_Argb2Graya::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Context_Argb2Gray::SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t*,
                                                       const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, nullptr, srcExtraAlpha);
}
int32_t CTVHAL_SIMDComp_Context_Argb2Gray::GetResult(uint8_t* dest) { return StoreRow(dest, nullptr); }

int32_t CTVHAL_SIMDComp_Context_Rgb2Graya::SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                       uint8_t* destExtraAlpha, const uint8_t*) {
  return LoadRow(src, dest, clip, destExtraAlpha, nullptr);
}
int32_t CTVHAL_SIMDComp_Context_Rgb2Graya::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Gray::SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) {
  return LoadRow(src, dest, clip, nullptr, nullptr);
}
int32_t CTVHAL_SIMDComp_Context_Rgb2Gray::GetResult(uint8_t* dest) { return StoreRow(dest, nullptr); }

int32_t CTVHAL_SIMDComp_Cmyka2Graya::SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                 uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, destExtraAlpha, srcExtraAlpha);
}
int32_t CTVHAL_SIMDComp_Cmyka2Graya::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Cmyka2Gray::SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                    const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, nullptr, srcExtraAlpha);
}
int32_t CTVHAL_SIMDComp_Cmyka2Gray::SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, destExtraAlpha, srcExtraAlpha);
}
int32_t CTVHAL_SIMDComp_Cmyka2Gray::GetResult(uint8_t* dest) { return StoreRow(dest, nullptr); }
int32_t CTVHAL_SIMDComp_Cmyka2Gray::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Graya(int32_t) { return new CTVHAL_SIMDComp_Context_Argb2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Gray(int32_t) { return new CTVHAL_SIMDComp_Context_Argb2Gray; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Graya(int32_t) { return new CTVHAL_SIMDComp_Context_Rgb2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Gray(int32_t) { return new CTVHAL_SIMDComp_Context_Rgb2Gray; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Cmyka2Graya(int32_t) { return new CTVHAL_SIMDComp_Cmyka2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Cmyka2Gray(int32_t) { return new CTVHAL_SIMDComp_Cmyka2Gray; }
