#include "tvcodec/codec/codec_cmyk.h"

#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_tiff_context.h"

static_assert(CODEC_CMYK_GRID_ENTRIES ==
                  CODEC_CMYK_GRID_SIZE * CODEC_CMYK_GRID_SIZE * CODEC_CMYK_GRID_SIZE * CODEC_CMYK_GRID_SIZE,
              "grid entry count");

namespace {

// Where one ink value sits in the grid: the nearest index, the grid offset from that entry to the neighbour
// toward which the value is interpolated, and the interpolation weight (the signed distance of the value from
// the nearest grid value, in 1/8192 of a grid step, oriented so that a term (X0 - Xn) * weight / 32 moves the
// result toward the neighbour in 1/256 units of a colour level).
struct InkStep {
  int32_t nearest;
  int32_t neighbourOffset;
  int32_t weight;
};

constexpr InkStep MakeInkStep(int32_t value, int32_t stride) {
  const int32_t scaled = value * 256;
  const int32_t nearest = (scaled + 4096) >> 13;
  const int32_t floor = scaled >> 13;
  int32_t neighbour = floor;
  if (floor == nearest) neighbour = nearest == CODEC_CMYK_GRID_SIZE - 1 ? nearest - 1 : floor + 1;
  return {nearest * stride, (neighbour - nearest) * stride * 3, (scaled - nearest * 8192) * (nearest - neighbour)};
}

// One table per ink, indexed by the ink value; strides are in grid entries.
struct InkTables {
  InkStep c[256];
  InkStep m[256];
  InkStep y[256];
  InkStep k[256];
};

constexpr InkTables MakeInkTables() {
  InkTables tables{};
  for (int32_t v = 0; v < 256; ++v) {
    tables.c[v] = MakeInkStep(v, CODEC_CMYK_GRID_SIZE * CODEC_CMYK_GRID_SIZE * CODEC_CMYK_GRID_SIZE);
    tables.k[v] = MakeInkStep(v, 1);
    tables.m[v] = MakeInkStep(v, CODEC_CMYK_GRID_SIZE * CODEC_CMYK_GRID_SIZE);
    tables.y[v] = MakeInkStep(v, CODEC_CMYK_GRID_SIZE);
  }
  return tables;
}

constexpr InkTables kInkTables = MakeInkTables();

// The last conversion of this thread; its initial key, CMYK 0, 0, 0, 0, converts to white.
struct CmykCache {
  uint32_t key;
  uint8_t rgb[3];
};
thread_local CmykCache t_CmykCache = {0, {255, 255, 255}};

inline int32_t Term(int32_t base, const uint8_t* neighbour, int32_t weight) {
  return (base - *neighbour) * weight / 32;
}

}  // namespace

void Codec_CmykToRgbTable(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* R, uint8_t* G, uint8_t* B) {
  const uint32_t key = static_cast<uint32_t>(c) << 24 | static_cast<uint32_t>(m) << 16 |
                       static_cast<uint32_t>(y) << 8 | k;
  CmykCache& cache = t_CmykCache;
  if (key != cache.key) {
    const InkStep& sc = kInkTables.c[c];
    const InkStep& sm = kInkTables.m[m];
    const InkStep& sy = kInkTables.y[y];
    const InkStep& sk = kInkTables.k[k];
    const uint8_t* base = g_Codec_CmykGrid + 3 * (sc.nearest + sm.nearest + sy.nearest + sk.nearest);
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t x0 = base[ch];
      int32_t sum = x0 * 256 + Term(x0, base + sc.neighbourOffset + ch, sc.weight) +
                    Term(x0, base + sm.neighbourOffset + ch, sm.weight) +
                    Term(x0, base + sy.neighbourOffset + ch, sy.weight) +
                    Term(x0, base + sk.neighbourOffset + ch, sk.weight);
      // The grid is ours, so the sum is clamped on both sides.
      if (sum < 0) sum = 0;
      if (sum > 255 * 256) sum = 255 * 256;
      cache.rgb[ch] = static_cast<uint8_t>(sum >> 8);
    }
    cache.key = key;
  }
  *R = cache.rgb[0];
  *G = cache.rgb[1];
  *B = cache.rgb[2];
}

int32_t Codec_TiffCmykToRgb(CTiffContext* context, uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* R,
                            uint8_t* G, uint8_t* B) {
  if (!context) return 0;
  CCodec_IccTransform* transform = context->GetIccTransform();
  ICodec_IccModule* module = context->GetIccModule();
  if (transform && module) {
    // The transform writes blue, green, red.
    const uint8_t cmyk[4] = {c, m, y, k};
    uint8_t bgr[3] = {0, 0, 0};
    module->TranslateScanline(transform, bgr, cmyk, 1);
    *R = bgr[2];
    *G = bgr[1];
    *B = bgr[0];
  } else {
    Codec_CmykToRgbTable(c, m, y, k, R, G, B);
  }
  return 1;
}
