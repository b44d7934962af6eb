// The GIF module over outside bytes: the header given in pieces whose size the file's last byte picks, the
// record scan given the rest at once, then each frame decoded from the data position it reports, its data again
// in pieces. Rows must be as wide as the frame the decoder announced.
#include <cstdint>
#include <cstdlib>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_gif.h"
#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

namespace {

constexpr int32_t kMaxFrames = 64;

struct State {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t offset = 0;
  size_t given = 0;
  CCodec_GifModule* module = nullptr;
  CGifContext* context = nullptr;
  uint32_t frame_position = 0;
  int32_t width = 0;
};

void CurrentPosition(void* user, uint32_t* position) {
  State* s = static_cast<State*>(user);
  *position = static_cast<uint32_t>(s->offset + s->given - s->module->GetAvailInput(s->context, nullptr));
}

uint8_t* PaletteBuffer(void*, int32_t, int32_t size) {
  if (size <= 0 || size > 768) std::abort();
  return static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size), 1, 0));
}

bool FrameBegins(void* user, uint32_t position, const TV_RECT* rect, int32_t, uint8_t*, int32_t, int32_t, int32_t,
                 int32_t, int32_t) {
  State* s = static_cast<State*>(user);
  s->frame_position = position;
  s->width = rect->right - rect->left;
  return true;
}

void Row(void* user, int32_t, uint8_t* data) {
  const State* s = static_cast<const State*>(user);
  // Touch the whole row: it must be as wide as the frame.
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < s->width; ++i) sum = static_cast<uint8_t>(sum + data[i]);
}

bool Feed(State* s, size_t start, size_t avail, size_t piece) {
  if (start >= s->size || (avail > 0 && start + avail >= s->size)) return false;
  const size_t n = avail + piece < s->size - start ? avail + piece : s->size - start;
  s->module->Input(s->context, s->data + start, static_cast<uint32_t>(n));
  s->offset = start;
  s->given = n;
  return true;
}

bool FeedMore(State* s, size_t piece) {
  const size_t avail = s->module->GetAvailInput(s->context, nullptr);
  return Feed(s, s->offset + s->given - avail, avail, piece);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static CCodec_GifModule module;
  module.RecordCurrentPositionCallback = CurrentPosition;
  module.AskLocalPaletteBufCallback = PaletteBuffer;
  module.InputRecordPositionBufCallback = FrameBegins;
  module.ReadScanlineCallback = Row;
  const size_t piece = 1 + data[size - 1] * 11u;
  State s;
  s.data = data;
  s.size = size;
  s.module = &module;
  s.context = module.Start(&s);
  if (!s.context) return 0;
  int32_t width, height, entries, background, frames = 0;
  void* palette;
  int32_t result;
  while ((result = module.ReadHeader(s.context, &width, &height, &entries, &palette, &background, 0)) == 2) {
    if (!FeedMore(&s, piece)) break;
  }
  if (result == 1) {
    FeedMore(&s, size);
    while ((result = module.LoadFrameInfo(s.context, &frames)) == 2) {
      if (!FeedMore(&s, size)) break;
    }
  }
  for (int32_t i = 0; result == 1 && i < frames && i < kMaxFrames; ++i) {
    CTV_ImageAttribute attribute;
    bool first = true;
    while (module.LoadFrame(s.context, i, &attribute) == 2) {
      const bool fed = first ? Feed(&s, s.frame_position, 0, piece) : FeedMore(&s, piece);
      first = false;
      if (!fed) break;
    }
  }
  module.Finish(s.context);
  return 0;
}
