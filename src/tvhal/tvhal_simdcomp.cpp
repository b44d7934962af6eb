/*
 * Turns a composite kind into a ready row compositor and drives it one row at a time.
 * TVHAL_SIMDComp_CreateContext finds the kind in the file-level creator table and returns null on
 * the plain instruction-set path. Otherwise it builds the compositor from the blend type and
 * initialises it, discarding it if Init fails. Each per-row function then makes three virtual
 * calls in a fixed order: a set-line operation that takes the row's pointers and scalars,
 * Composite, and a result operation that writes back through dest. Every call reads the creator
 * table, and TVHAL_SIMDComp_Testing_SetCreator overwrites its entries in place, so a swap affects
 * every later CreateContext.
 */
#include "tvhal/tvhal_simdcomp.h"

#include "tvhal/tvhal_simdcomp_argb2argb.h"
#include "tvhal/tvhal_simdcomp_argb2rgb.h"
#include "tvhal/tvhal_simdcomp_bitmask.h"
#include "tvhal/tvhal_simdcomp_bytemask.h"
#include "tvhal/tvhal_simdcomp_gray.h"
#include "tvhal/tvhal_simdcomp_mask.h"
#include "tvhal/tvhal_simdcomp_palette.h"
#include "tvhal/tvhal_simdcomp_rect.h"
#include "tvhal/tvhal_simdcomp_rgb2argb.h"
#include "tvhal/tvhal_simdcomp_rgb2rgb.h"
#include "tvhal/tvhal_simdcomp_testing.h"
#include "tvhal/tvhal_simdcomp_transform.h"
#include "tvisa/tv_isa.h"

// Virtual and empty, so deleting a compositor through a CTVHAL_SIMDContext pointer runs the
// derived destructors first. CreateContext does this after a failed Init.
CTVHAL_SIMDContext::~CTVHAL_SIMDContext() {}

// Because this default returns 0, a compositor that keeps it always fails in
// TVHAL_SIMDComp_CreateContext, which then releases and deletes it and returns null.
int32_t CTVHAL_SIMDContext::Init(int32_t, int32_t, int32_t, int32_t, void*) { return 0; }
// CreateContext ignores the value Release returns, so this 0 does not change its outcome.
int32_t CTVHAL_SIMDContext::Release() { return 0; }
int32_t CTVHAL_SIMDContext::SetRectLine(const uint8_t*, uint8_t*, uint8_t*, const void*, const void*, int32_t) {
  return 0;
}
int32_t CTVHAL_SIMDContext::Reserved4(void*, void*, void*, void*) { return 0; }
// The mask per-row functions below pass -1 in each of gray, srcBitOffset and c0..c2 that their
// kind leaves out. An override receives that -1 as it stands.
int32_t CTVHAL_SIMDContext::SetMaskLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t,
                                        int32_t, int32_t, int32_t, int32_t) {
  return 0;
}
// The 1bpp functions pass a real bit offset with a null source extra-alpha row. The 8bpp ones pass
// -1 as the offset together with a source extra-alpha row.
int32_t CTVHAL_SIMDContext::SetPalRgbLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, const uint8_t*,
                                          const uint32_t*, int32_t) {
  return 0;
}
int32_t CTVHAL_SIMDContext::SetPalGrayLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, const uint8_t*,
                                           const uint8_t*, int32_t) {
  return 0;
}
int32_t CTVHAL_SIMDContext::SetPalRgbLineRgbByteOrder(const uint8_t*, uint8_t*, const uint8_t*, const uint32_t*,
                                                      int32_t) {
  return 0;
}
int32_t CTVHAL_SIMDContext::SetArgbLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*, const uint8_t*) {
  return 0;
}
int32_t CTVHAL_SIMDContext::SetArgb2RgbLine(const uint8_t*, uint8_t*, const uint8_t*, const uint8_t*) { return 0; }
int32_t CTVHAL_SIMDContext::SetRgb2ArgbLine(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*) { return 0; }
// Reached from both TVHAL_SIMDComp_Line and TVHAL_SIMDComp_Line_DestFirst with the same three
// pointers.
int32_t CTVHAL_SIMDContext::SetLine(const uint8_t*, uint8_t*, const uint8_t*) { return 0; }
int32_t CTVHAL_SIMDContext::Reserved13(void*, void*, void*) { return 0; }
// Called by TVHAL_SIMDComp_LineNoClip, which passes no clip row at all.
int32_t CTVHAL_SIMDContext::SetLineNoClip(const uint8_t*, uint8_t*) { return 0; }
int32_t CTVHAL_SIMDContext::SetRgb2MaskLine(uint8_t*, const uint8_t*) { return 0; }
// Chosen by the per-row functions whose signature carries a destination extra-alpha row; the
// others finish with GetResult.
int32_t CTVHAL_SIMDContext::GetResultWithAlpha(uint8_t*, uint8_t*) { return 0; }
int32_t CTVHAL_SIMDContext::GetResult(uint8_t*) { return 0; }

CTVHAL_SIMDContext_Base::CTVHAL_SIMDContext_Base()
    : width(0),
      alignedWidth(0),
      dstChannelNum(0),
      srcChannelNum(0),
      blendType(0),
      maskAlpha(0),
      gray(0),
      color0(0),
      color1(0),
      color2(0),
      scratchBlock(nullptr),
      destAlphaPlane(nullptr),
      srcAlphaPlane(nullptr),
      destColorPlane(nullptr),
      srcColorPlane(nullptr),
      clipPlane(nullptr),
      srcPlaneR(nullptr),
      srcPlaneG(nullptr),
      srcPlaneB(nullptr),
      destPlaneR(nullptr),
      destPlaneG(nullptr),
      destPlaneB(nullptr),
      iccBuffer(nullptr),
      iccTransform(nullptr),
      inPlace(0) {}

// The pointer is checked because Release may already have freed the block and set it to null.
CTVHAL_SIMDContext_Base::~CTVHAL_SIMDContext_Base() {
  if (scratchBlock) TV_Free(scratchBlock, 0);
}

int32_t CTVHAL_SIMDContext_Base::Release() {
  if (scratchBlock) TV_Free(scratchBlock, 0);
  // Without this reset, the destructor would free the block a second time after Release.
  scratchBlock = nullptr;
  // Every scratch plane is cut from scratchBlock, so each is cleared here rather than left
  // pointing into freed memory.
  destAlphaPlane = nullptr;
  srcAlphaPlane = nullptr;
  destColorPlane = nullptr;
  srcColorPlane = nullptr;
  clipPlane = nullptr;
  srcPlaneR = nullptr;
  srcPlaneG = nullptr;
  srcPlaneB = nullptr;
  destPlaneR = nullptr;
  destPlaneG = nullptr;
  destPlaneB = nullptr;
  iccBuffer = nullptr;
  // iccTransform is not owned, so it is dropped without a free.
  iccTransform = nullptr;
  // Unlike the root class's default, this override reports success.
  return 1;
}

namespace {

// The creator of each kind, named TVHAL_SIMDComp_Create_<class> after the compositor class it builds. A kind
// joins the table together with its compositor class; an empty entry yields no context, and the engine then
// composites that call with its scalar row functions.
TVHAL_SIMDComp_Creator g_Creators[TVHAL_SIMDCOMP_KIND_COUNT] = {
    nullptr,                                       // 0: none
    TVHAL_SIMDComp_Create_Argb2Argb,               // 1
    TVHAL_SIMDComp_Create_Cmyka2Mask,              // 2
    TVHAL_SIMDComp_Create_Argb2Mask,               // 3
    TVHAL_SIMDComp_Create_Rgba2Mask,               // 4
    TVHAL_SIMDComp_Create_Rgb2Mask,                // 5
    TVHAL_SIMDComp_Create_Rgb2Argb_Blend_NoClip,   // 6
    TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip,     // 7
    nullptr,                                       // 8: none
    TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend,        // 9
    TVHAL_SIMDComp_Create_Rgb2Argb_NoBlend_Clip,   // 10
    TVHAL_SIMDComp_Create_Argb2Rgb_Blend,          // 11
    TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_NoClip,    // 12
    TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_Clip,      // 13
    TVHAL_SIMDComp_Create_Rgb2Rgb_NoBlend_Clip,    // 14
    TVHAL_SIMDComp_Create_Argb2Argb_Transform,       // 15
    TVHAL_SIMDComp_Create_Argb2Rgb_Blend_Transform,  // 16
    TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend_Transform,  // 17
    TVHAL_SIMDComp_Create_Argb2Argb_RgbByteOrder,  // 18
    TVHAL_SIMDComp_Create_Rgb2Argb_Blend_NoClip_RgbByteOrder,  // 19
    TVHAL_SIMDComp_Create_Argb2Rgb_Blend_RgbByteOrder,         // 20
    TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_NoClip_RgbByteOrder,   // 21
    TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend_RgbByteOrder,       // 22
    TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip_RgbByteOrder,    // 23
    TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_Clip_RgbByteOrder,     // 24
    TVHAL_SIMDComp_Create_Rgb2Argb_NoBlend_Clip_RgbByteOrder,  // 25
    TVHAL_SIMDComp_Create_Rgb2Rgb_NoBlend_Clip_RgbByteOrder,   // 26
    TVHAL_SIMDComp_Create_Argb2Graya,                          // 27
    TVHAL_SIMDComp_Create_Argb2Gray,                           // 28
    TVHAL_SIMDComp_Create_Rgb2Graya,                           // 29
    TVHAL_SIMDComp_Create_Rgb2Gray,                            // 30
    TVHAL_SIMDComp_Create_Cmyka2Graya,                         // 31
    TVHAL_SIMDComp_Create_Cmyka2Gray,                          // 32
    TVHAL_SIMDComp_Create_BitMask2Graya,                 // 33
    TVHAL_SIMDComp_Create_BitMask2Gray,                  // 34
    TVHAL_SIMDComp_Create_BitMask2Mask,                  // 35
    TVHAL_SIMDComp_Create_BitMask2Argb,                  // 36
    TVHAL_SIMDComp_Create_BitMask2Argb_RgbByteOrder,     // 37
    TVHAL_SIMDComp_Create_BitMask2Rgb,                   // 38
    TVHAL_SIMDComp_Create_BitMask2Rgb_RgbByteOrder,      // 39
    TVHAL_SIMDComp_Create_ByteMask2Mask,                 // 40
    TVHAL_SIMDComp_Create_ByteMask2Graya,                // 41
    TVHAL_SIMDComp_Create_ByteMask2Gray,                 // 42
    TVHAL_SIMDComp_Create_ByteMask2Argb,                 // 43
    TVHAL_SIMDComp_Create_ByteMask2Rgba,                 // 44
    TVHAL_SIMDComp_Create_ByteMask2Argb_RgbByteOrder,    // 45
    TVHAL_SIMDComp_Create_ByteMask2Rgb,                  // 46
    TVHAL_SIMDComp_Create_ByteMask2Rgb_RgbByteOrder,     // 47
    TVHAL_SIMDComp_Create_DIBitmapCompositeRect,        // 48
    TVHAL_SIMDComp_Create_1bppPal2Graya,                 // 49
    TVHAL_SIMDComp_Create_1bppPal2Gray,                  // 50
    TVHAL_SIMDComp_Create_1bppRgb2Argb_NoBlend,          // 51
    TVHAL_SIMDComp_Create_1bppRgb2Argb_NoBlend_RgbByteOrder,  // 52
    TVHAL_SIMDComp_Create_1bppRgb2Rgba_NoBlend,          // 53
    TVHAL_SIMDComp_Create_1bppRgb2Rgb_NoBlend,           // 54
    TVHAL_SIMDComp_Create_1bppRgb2Rgb_NoBlend_RgbByteOrder,  // 55
    TVHAL_SIMDComp_Create_8bppPal2Graya,                 // 56
    TVHAL_SIMDComp_Create_8bppPal2Gray,                  // 57
    TVHAL_SIMDComp_Create_8bppRgb2Argb_NoBlend,          // 58
    TVHAL_SIMDComp_Create_8bppRgb2Argb_NoBlend_RgbByteOrder,  // 59
    TVHAL_SIMDComp_Create_8bppRgb2Rgba_NoBlend,          // 60
    TVHAL_SIMDComp_Create_8bppRgb2Rgb_NoBlend,           // 61
    TVHAL_SIMDComp_Create_8bppRgb2Rgb_NoBlend_RgbByteOrder,  // 62
};

// The rest of a row after a successful set-line operation.
int32_t CompositeAndGet(CTVHAL_SIMDContext* ctx, uint8_t* dest) {
  // Composite runs only after the set-line operation has succeeded. If Composite fails, the result
  // operation is skipped and nothing is read back into dest here.
  if (!ctx->Composite()) return 0;
  // The conditional folds any nonzero success into 1; for example, a GetResult that returns 16
  // yields 1.
  return ctx->GetResult(dest) ? 1 : 0;
}

// Same sequence, but the result is taken together with the extra-alpha row. destExtraAlpha is
// passed on as given, null included.
int32_t CompositeAndGetWithAlpha(CTVHAL_SIMDContext* ctx, uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!ctx->Composite()) return 0;
  return ctx->GetResultWithAlpha(dest, destExtraAlpha) ? 1 : 0;
}

}  // namespace

// Replaces the creator of one kind and hands back the old one, so a test can put it back. It
// refuses kinds at or below TVHAL_SIMDCOMP_NONE, at or past TVHAL_SIMDCOMP_KIND_COUNT, and
// TVHAL_SIMDCOMP_EMPTY, returning null. That null looks the same as replacing a slot that held no
// creator.
TVHAL_SIMDComp_Creator TVHAL_SIMDComp_Testing_SetCreator(int32_t kind, TVHAL_SIMDComp_Creator creator) {
  if (kind <= TVHAL_SIMDCOMP_NONE || kind >= TVHAL_SIMDCOMP_KIND_COUNT || kind == TVHAL_SIMDCOMP_EMPTY) return nullptr;
  TVHAL_SIMDComp_Creator previous = g_Creators[kind];
  // Storing null here makes CreateContext return null for that kind from then on, which hands
  // those rows back to the engine's scalar path.
  g_Creators[kind] = creator;
  return previous;
}

// The checks run in this order: the kind's table slot, the active instruction set, the creator,
// then Init. For example, kind 8 has a null slot in the table as initialised and returns null
// without querying the instruction set. Kind 1 on the plain path returns null before anything is
// allocated.
CTVHAL_SIMDContext* TVHAL_SIMDComp_CreateContext(int32_t kind, int32_t blendType, int32_t width,
                                                 int32_t srcChannelNum, int32_t dstChannelNum, void* param) {
  // The lower bound is kind < 0, so index 0 passes the bounds test and is turned away only by its
  // null slot.
  if (kind < 0 || kind >= TVHAL_SIMDCOMP_KIND_COUNT || !g_Creators[kind]) return nullptr;
  // The compositors are vector code: on the plain path (a processor without SSE4.1, or the setting) the caller
  // composites with its own rows.
  if (TV_ActiveIsa() == TV_Isa::Plain) return nullptr;
  // The creator receives only the blend type; width, channel counts and param reach the compositor
  // through Init.
  CTVHAL_SIMDContext* ctx = g_Creators[kind](blendType);
  if (!ctx) return nullptr;
  // Init signals success with nonzero, the same convention as every other operation.
  if (ctx->Init(blendType, width, srcChannelNum, dstChannelNum, param)) return ctx;
  // A failed initialisation leaves nothing behind.
  ctx->Release();
  delete ctx;
  return nullptr;
}

// Makes the same calls as TVHAL_SIMDComp_Line; only the parameter order differs, with dest ahead
// of the source row.
int32_t TVHAL_SIMDComp_Line_DestFirst(CTVHAL_SIMDContext* ctx, uint8_t* dest, const uint8_t* clip,
                                      const uint8_t* src) {
  if (!ctx || !ctx->SetLine(src, dest, clip)) return 0;
  return CompositeAndGet(ctx, dest);
}

// The set-line call gets no source row, only dest and clip.
int32_t TVHAL_SIMDComp_Rgb2MaskLine(CTVHAL_SIMDContext* ctx, uint8_t* dest, const uint8_t* clip) {
  if (!ctx || !ctx->SetRgb2MaskLine(dest, clip)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Passes null as clip, so SetRgb2ArgbLine receives an unclipped row.
int32_t TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                           uint8_t* destExtraAlpha) {
  if (!ctx || !ctx->SetRgb2ArgbLine(src, dest, nullptr, destExtraAlpha)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// _AlphaClip and _ClipAlpha make identical calls; they differ only in where clip and
// destExtraAlpha sit in their parameter lists.
int32_t TVHAL_SIMDComp_Rgb2ArgbLine_AlphaClip(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                              uint8_t* destExtraAlpha, const uint8_t* clip) {
  if (!ctx || !ctx->SetRgb2ArgbLine(src, dest, clip, destExtraAlpha)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

int32_t TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                              const uint8_t* clip, uint8_t* destExtraAlpha) {
  if (!ctx || !ctx->SetRgb2ArgbLine(src, dest, clip, destExtraAlpha)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// Both extra-alpha rows go to SetArgbLine. The result is read back with GetResultWithAlpha even
// when the caller passed null for destExtraAlpha.
int32_t TVHAL_SIMDComp_ArgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetArgbLine(src, dest, clip, destExtraAlpha, srcExtraAlpha)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// Only src and dest are passed, so the compositor has no clip row to apply.
int32_t TVHAL_SIMDComp_LineNoClip(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest) {
  if (!ctx || !ctx->SetLineNoClip(src, dest)) return 0;
  return CompositeAndGet(ctx, dest);
}

int32_t TVHAL_SIMDComp_Line(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest, const uint8_t* clip) {
  if (!ctx || !ctx->SetLine(src, dest, clip)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Passes null for the destination extra-alpha row and finishes with GetResult, so no extra-alpha
// row is written back.
int32_t TVHAL_SIMDComp_ArgbLine_NoDestAlpha(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                            const uint8_t* clip, const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetArgbLine(src, dest, clip, nullptr, srcExtraAlpha)) return 0;
  return CompositeAndGet(ctx, dest);
}

// The source extra-alpha argument is null. The destination row is still used both in SetArgbLine
// and in the result.
int32_t TVHAL_SIMDComp_ArgbLine_NoSrcAlpha(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                           const uint8_t* clip, uint8_t* destExtraAlpha) {
  if (!ctx || !ctx->SetArgbLine(src, dest, clip, destExtraAlpha, nullptr)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// Argb2Rgb has a source extra-alpha row but no destination one, so it ends with GetResult.
int32_t TVHAL_SIMDComp_Argb2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                    const uint8_t* clip, const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetArgb2RgbLine(src, dest, clip, srcExtraAlpha)) return 0;
  return CompositeAndGet(ctx, dest);
}

// The caller gives srcBitOffset before maskAlpha, while SetMaskLine takes maskAlpha first, so this
// call swaps them into place. The three colours are -1.
int32_t TVHAL_SIMDComp_BitMask2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, uint8_t* destExtraAlpha, int32_t gray,
                                         int32_t srcBitOffset, int32_t maskAlpha) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, destExtraAlpha, gray, maskAlpha, srcBitOffset, -1, -1, -1))
    return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

int32_t TVHAL_SIMDComp_BitMask2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                        const uint8_t* clip, int32_t gray, int32_t srcBitOffset, int32_t maskAlpha) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, nullptr, gray, maskAlpha, srcBitOffset, -1, -1, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Neither gray nor the colours apply, so all four are -1; only maskAlpha and the bit offset carry
// values.
int32_t TVHAL_SIMDComp_BitMask2MaskLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                        const uint8_t* clip, int32_t srcBitOffset, int32_t maskAlpha) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, nullptr, -1, maskAlpha, srcBitOffset, -1, -1, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}

// In this colour form, gray is -1 and c0, c1 and c2 go through unchanged.
int32_t TVHAL_SIMDComp_BitMask2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                       const uint8_t* clip, int32_t srcBitOffset, int32_t maskAlpha, int32_t c0,
                                       int32_t c1, int32_t c2) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, nullptr, -1, maskAlpha, srcBitOffset, c0, c1, c2)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Byte masks take no bit offset, so srcBitOffset is -1 here and in every ByteMask function below.
int32_t TVHAL_SIMDComp_ByteMask2MaskLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, int32_t maskAlpha) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, nullptr, -1, maskAlpha, -1, -1, -1, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Gray with an extra-alpha row: gray and destExtraAlpha are both set, and the colours are -1.
int32_t TVHAL_SIMDComp_ByteMask2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                          const uint8_t* clip, uint8_t* destExtraAlpha, int32_t gray,
                                          int32_t maskAlpha) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, destExtraAlpha, gray, maskAlpha, -1, -1, -1, -1)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

int32_t TVHAL_SIMDComp_ByteMask2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, int32_t gray, int32_t maskAlpha) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, nullptr, gray, maskAlpha, -1, -1, -1, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Same call as TVHAL_SIMDComp_ByteMask2RgbaLine without the destination extra-alpha row, so it
// ends with GetResult.
int32_t TVHAL_SIMDComp_ByteMask2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                        const uint8_t* clip, int32_t maskAlpha, int32_t c0, int32_t c1, int32_t c2) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, nullptr, -1, maskAlpha, -1, c0, c1, c2)) return 0;
  return CompositeAndGet(ctx, dest);
}

// The only mask form that carries both the three colours and a destination extra-alpha row.
int32_t TVHAL_SIMDComp_ByteMask2RgbaLine(CTVHAL_SIMDContext* ctx, const uint8_t* mask, uint8_t* dest,
                                         const uint8_t* clip, uint8_t* destExtraAlpha, int32_t maskAlpha,
                                         int32_t c0, int32_t c1, int32_t c2) {
  if (!ctx || !ctx->SetMaskLine(mask, dest, clip, destExtraAlpha, -1, maskAlpha, -1, c0, c1, c2)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// The 1bpp forms pass the caller's bit offset and null for the source extra-alpha row.
int32_t TVHAL_SIMDComp_1bppPal2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                         const uint8_t* clip, uint8_t* destExtraAlpha, const uint8_t* palette,
                                         int32_t srcBitOffset) {
  if (!ctx || !ctx->SetPalGrayLine(src, dest, clip, destExtraAlpha, nullptr, palette, srcBitOffset)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

int32_t TVHAL_SIMDComp_1bppPal2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint8_t* palette, int32_t srcBitOffset) {
  if (!ctx || !ctx->SetPalGrayLine(src, dest, clip, nullptr, nullptr, palette, srcBitOffset)) return 0;
  return CompositeAndGet(ctx, dest);
}

int32_t TVHAL_SIMDComp_1bppRgb2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                       const uint8_t* clip, const uint32_t* palette, int32_t srcBitOffset) {
  if (!ctx || !ctx->SetPalRgbLine(src, dest, clip, nullptr, nullptr, palette, srcBitOffset)) return 0;
  return CompositeAndGet(ctx, dest);
}

// The caller gives palette before destExtraAlpha, but SetPalRgbLine takes destExtraAlpha, then
// srcExtraAlpha (null here), then palette.
int32_t TVHAL_SIMDComp_1bppRgb2RgbaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint32_t* palette, uint8_t* destExtraAlpha,
                                        int32_t srcBitOffset) {
  if (!ctx || !ctx->SetPalRgbLine(src, dest, clip, destExtraAlpha, nullptr, palette, srcBitOffset)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// The RgbByteOrder set-line call has no extra-alpha parameters, so this form carries none either.
int32_t TVHAL_SIMDComp_1bppRgb2RgbLineRgbByteOrder(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                                   const uint8_t* clip, const uint32_t* palette,
                                                   int32_t srcBitOffset) {
  if (!ctx || !ctx->SetPalRgbLineRgbByteOrder(src, dest, clip, palette, srcBitOffset)) return 0;
  return CompositeAndGet(ctx, dest);
}

// The 8bpp forms pass -1 as the bit offset and forward the source extra-alpha row. Here, too,
// palette precedes destExtraAlpha in the parameters and is moved after both rows for
// SetPalGrayLine.
int32_t TVHAL_SIMDComp_8bppPal2GrayaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                         const uint8_t* clip, const uint8_t* palette, uint8_t* destExtraAlpha,
                                         const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetPalGrayLine(src, dest, clip, destExtraAlpha, srcExtraAlpha, palette, -1)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

int32_t TVHAL_SIMDComp_8bppPal2GrayLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint8_t* palette, const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetPalGrayLine(src, dest, clip, nullptr, srcExtraAlpha, palette, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Same shape as the 8bpp gray form, but it goes through SetPalRgbLine with a 32-bit palette.
int32_t TVHAL_SIMDComp_8bppRgb2RgbLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                       const uint8_t* clip, const uint32_t* palette, const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetPalRgbLine(src, dest, clip, nullptr, srcExtraAlpha, palette, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}

// Both extra-alpha rows are forwarded, with the palette moved after them.
int32_t TVHAL_SIMDComp_8bppRgb2RgbaLine(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                        const uint8_t* clip, const uint32_t* palette, uint8_t* destExtraAlpha,
                                        const uint8_t* srcExtraAlpha) {
  if (!ctx || !ctx->SetPalRgbLine(src, dest, clip, destExtraAlpha, srcExtraAlpha, palette, -1)) return 0;
  return CompositeAndGetWithAlpha(ctx, dest, destExtraAlpha);
}

// The 8bpp RgbByteOrder form passes -1 as the offset, has no extra-alpha rows, and ends with
// GetResult.
int32_t TVHAL_SIMDComp_8bppRgb2RgbLineRgbByteOrder(CTVHAL_SIMDContext* ctx, const uint8_t* src, uint8_t* dest,
                                                   const uint8_t* clip, const uint32_t* palette) {
  if (!ctx || !ctx->SetPalRgbLineRgbByteOrder(src, dest, clip, palette, -1)) return 0;
  return CompositeAndGet(ctx, dest);
}
