/*
 * Drives a CCodec_GifModule over an in-memory file the way a streaming caller would, writes GIF
 * files byte by byte with its own LZW coder, and decodes with giflib for comparison. Decode
 * installs four callbacks that all reach one State through the user pointer given to Start. The
 * position callback turns the module's unconsumed input count into a file offset, and the frame
 * callbacks fill whichever FrameOut State::frame points at. Feed and FeedMore are the only places
 * input is handed over, and they keep State::offset and State::given in step with it.
 */
#include "gif_test_util.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

namespace giftest {

namespace {

// Shared by Decode and the callbacks: offset and given describe the last slice passed to Input, so
// offset + given minus the module's available input is the file position of the first unread byte.
struct State {
  const Bytes* file = nullptr;
  size_t offset = 0;
  size_t given = 0;
  CCodec_GifModule* module = nullptr;
  CGifContext* context = nullptr;
  FrameOut* frame = nullptr;
  int32_t width = 0;
};

// Example: 40 bytes given from offset 100 with 15 still unread report position 125.
void CurrentPosition(void* user, uint32_t* position) {
  State* s = static_cast<State*>(user);
  *position = static_cast<uint32_t>(s->offset + s->given - s->module->GetAvailInput(s->context, nullptr));
}

uint8_t* PaletteBuffer(void*, int32_t, int32_t size) { return static_cast<uint8_t*>(TV_Alloc(size, 1, 0)); }

bool FrameBegins(void* user, uint32_t position, const TV_RECT* rect, int32_t entries, uint8_t* palette, int32_t delay,
                 int32_t user_input, int32_t transparent, int32_t disposal, int32_t interlace) {
  State* s = static_cast<State*>(user);
  FrameOut* f = s->frame;
  f->position = position;
  f->left = rect->left;
  f->top = rect->top;
  f->right = rect->right;
  f->bottom = rect->bottom;
  if (palette) f->palette.assign(palette, palette + entries * 3);
  f->delay = delay;
  f->user_input = user_input;
  f->transparent = transparent;
  f->disposal = disposal;
  f->interlace = interlace;
  // Row copies this many bytes per scanline: left 2 and right 6 give rows of 4 bytes.
  s->width = rect->right - rect->left;
  return true;
}

void Row(void* user, int32_t row, uint8_t* data) {
  State* s = static_cast<State*>(user);
  // order keeps rows in the sequence the module delivered them, so interlaced frames show their
  // pass order; rows keeps one copy per index, and a repeated index replaces the earlier bytes.
  s->frame->order.push_back(row);
  s->frame->rows[row] = Bytes(data, data + s->width);
}

// Gives the module the unconsumed input and `piece` bytes more from `start` on; false at the end of the file.
bool Feed(State* s, size_t start, size_t avail, size_t piece) {
  // Nothing is left when start is past the end, or when the unread input already runs to the end.
  // Example: in a 100-byte file, start 40, avail 10 and piece 16 give bytes 40 to 65 (n = 26);
  // avail 60 returns false.
  if (start >= s->file->size() || (avail > 0 && start + avail >= s->file->size())) return false;
  const size_t n = std::min(avail + piece, s->file->size() - start);
  s->module->Input(s->context, s->file->data() + start, static_cast<uint32_t>(n));
  s->offset = start;
  s->given = n;
  return true;
}

bool FeedMore(State* s, size_t piece) {
  // offset + given - avail is the first byte not consumed, so each call re-sends the unread bytes
  // followed by `piece` new ones.
  const size_t avail = s->module->GetAvailInput(s->context, nullptr);
  return Feed(s, s->offset + s->given - avail, avail, piece);
}

// Codes go least significant bit first, as GIF requires: they are stacked above the `held` bits in
// `buffer`, and each full byte leaves low byte first. With under 8 bits held and codes of at most
// 12 bits, at most 19 bits are ever held.
void PutBits(Bytes* out, uint32_t* buffer, int* held, uint32_t code, int length) {
  *buffer |= code << *held;
  *held += length;
  while (*held >= 8) {
    out->push_back(static_cast<uint8_t>(*buffer));
    *buffer >>= 8;
    *held -= 8;
  }
}

int BitLength(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

Decoded Decode(CCodec_GifModule* module, const Bytes& file, size_t piece, size_t header_piece) {
  Decoded out;
  State s;
  s.file = &file;
  s.module = module;
  module->RecordCurrentPositionCallback = CurrentPosition;
  module->AskLocalPaletteBufCallback = PaletteBuffer;
  module->InputRecordPositionBufCallback = FrameBegins;
  module->ReadScanlineCallback = Row;
  s.context = module->Start(&s);
  if (!s.context) return out;
  // Chunk size meaning all the rest; at least 1, so an empty file still gets a nonzero piece.
  const size_t whole = file.size() ? file.size() : 1;
  void* palette = nullptr;
  int32_t entries = 0;
  // Result 2 asks for more input; the first call runs before anything is fed, so bytes are fed
  // only on demand, header_piece at a time.
  while ((out.header_result = module->ReadHeader(s.context, &out.width, &out.height, &entries, &palette,
                                                 &out.background, 0)) == 2) {
    if (!FeedMore(&s, header_piece ? header_piece : whole)) break;
  }
  if (out.header_result == 1) {
    if (palette) out.palette.assign(static_cast<uint8_t*>(palette), static_cast<uint8_t*>(palette) + entries * 3);
    // The scan is given all the rest at once: input that ends between records would end it.
    const size_t avail = module->GetAvailInput(s.context, nullptr);
    Feed(&s, s.offset + s.given - avail, avail, whole);
    // FeedMore returns false once the file is exhausted, and the last result, possibly still 2,
    // stays in scan_result.
    while ((out.scan_result = module->LoadFrameInfo(s.context, &out.frame_count)) == 2) {
      if (!FeedMore(&s, whole)) break;
    }
  }
  if (out.scan_result == 1) {
    out.frames.resize(static_cast<size_t>(out.frame_count));
    for (int32_t i = 0; i < out.frame_count; ++i) {
      FrameOut& f = out.frames[static_cast<size_t>(i)];
      s.frame = &f;
      bool first = true;
      while ((f.result = module->LoadFrame(s.context, i, &f.attribute)) == 2) {
        // The first feed starts afresh at f.position, which only FrameBegins writes, dropping
        // leftover input; later feeds extend the unread bytes by `piece`.
        const bool fed = first ? Feed(&s, f.position, 0, piece ? piece : whole) : FeedMore(&s, piece ? piece : whole);
        first = false;
        if (!fed) break;
      }
      if (f.result == 0 && out.error.empty()) out.error = module->GetLastError();
    }
  }
  // A header or scan failure replaces any message kept from a frame.
  if (out.header_result == 0 || out.scan_result == 0) out.error = module->GetLastError();
  module->Finish(s.context);
  return out;
}

Bytes LzwSubBlocks(const Bytes& pixels, int code_size, bool clear_when_full, bool end_code) {
  // Example with code_size 2: clear is 4, end is 5 and table entries start at 6.
  const uint32_t clear = 1u << code_size;
  const uint32_t end = clear + 1;
  Bytes codes;
  uint32_t buffer = 0;
  int held = 0;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = end + 1;
  uint32_t emitted = 0;  // codes since the last clear
  // Widths follow the decoder, whose table lags one entry behind: the first code after a clear
  // takes code_size + 1 bits, later ones BitLength(end + emitted). With code_size 2 the first
  // three codes take 3 bits and the fourth 4 (end + 3 = 8); widths stop at 12.
  auto length = [&]() { return emitted == 0 ? code_size + 1 : std::min(12, BitLength(std::min(end + emitted, 4095u))); };
  auto emit = [&](uint32_t code) {
    PutBits(&codes, &buffer, &held, code, std::max(code_size + 1, length()));
    ++emitted;
  };
  PutBits(&codes, &buffer, &held, clear, code_size + 1);
  bool have = false;
  uint32_t current = 0;
  for (uint8_t pixel : pixels) {
    if (!have) {
      current = pixel;
      have = true;
      continue;
    }
    auto found = table.find({current, pixel});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    // Codes end at 4095; once full, either a clear code at the current width resets table and
    // widths, or coding goes on with no new entries.
    if (next < 4096) {
      table[{current, pixel}] = next++;
    } else if (clear_when_full) {
      PutBits(&codes, &buffer, &held, clear, length());
      table.clear();
      next = end + 1;
      emitted = 0;
    }
    current = pixel;
  }
  if (have) emit(current);
  if (end_code) PutBits(&codes, &buffer, &held, end, std::max(code_size + 1, length()));
  if (held) codes.push_back(static_cast<uint8_t>(buffer));
  Bytes out;
  // Each sub-block is a length byte and at most 255 bytes: 600 code bytes become blocks of 255,
  // 255 and 90, then the zero terminator.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<ptrdiff_t>(at), codes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

Bytes MakeGif(const GifFile& g) {
  Bytes out = {'G', 'I', 'F', '8', static_cast<uint8_t>(g.version), 'a'};
  Put16(&out, g.width);
  Put16(&out, g.height);
  uint8_t flags = 0;
  // The size field n means 2^(n+1) entries: 4 entries give BitLength(4) - 2 = 1. This holds for a
  // power-of-two count from 2 up.
  if (!g.global_palette.empty()) flags = static_cast<uint8_t>(0x80 | (BitLength(g.global_palette.size() / 3) - 2));
  out.push_back(flags);
  out.push_back(g.background);
  out.push_back(g.aspect);
  out.insert(out.end(), g.global_palette.begin(), g.global_palette.end());
  for (const Bytes& record : g.records_before) out.insert(out.end(), record.begin(), record.end());
  for (const GifFrame& f : g.frames) {
    if (f.has_control) {
      const Bytes control = {0x21, 0xF9, 4, f.control_flags, static_cast<uint8_t>(f.delay),
                             static_cast<uint8_t>(f.delay >> 8), f.transparent, 0};
      out.insert(out.end(), control.begin(), control.end());
    }
    out.push_back(0x2C);
    Put16(&out, f.left);
    Put16(&out, f.top);
    Put16(&out, f.width);
    Put16(&out, f.height);
    uint8_t image_flags = f.interlace ? 0x40 : 0;
    if (!f.local_palette.empty())
      image_flags = static_cast<uint8_t>(image_flags | 0x80 | (BitLength(f.local_palette.size() / 3) - 2));
    out.push_back(image_flags);
    out.insert(out.end(), f.local_palette.begin(), f.local_palette.end());
    out.push_back(static_cast<uint8_t>(f.code_size));
    Bytes data = f.data;
    if (data.empty()) {
      Bytes ordered;
      if (f.interlace) {
        // The passes take rows 0, 8, 16...; 4, 12...; 2, 6, 10...; then the odd rows, so a 3-row
        // frame is written as rows 0, 2, 1. pixels must hold width * height bytes.
        const int starts[4] = {0, 4, 2, 1};
        const int steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int y = starts[pass]; y < f.height; y += steps[pass])
            ordered.insert(ordered.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      } else {
        ordered = f.pixels;
      }
      data = LzwSubBlocks(ordered, f.code_size);
    }
    out.insert(out.end(), data.begin(), data.end());
  }
  if (g.trailer) out.push_back(0x3B);
  return out;
}

Bytes CommentRecord(const std::string& text) {
  // Comment extension introducer and label, then the text in sub-blocks of up to 255 bytes and a
  // zero terminator; empty text gives just 21 FE 00.
  Bytes out = {0x21, 0xFE};
  for (size_t at = 0; at < text.size(); at += 255) {
    const size_t n = std::min<size_t>(255, text.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), text.begin() + static_cast<ptrdiff_t>(at), text.begin() + static_cast<ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

namespace {

struct MemoryInput {
  const Bytes* file;
  size_t at;
};

int ReadMemory(GifFileType* gif, GifByteType* data, int length) {
  MemoryInput* input = static_cast<MemoryInput*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(length), input->file->size() - input->at);
  std::memcpy(data, input->file->data() + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

}  // namespace

bool ReferenceDecode(const Bytes& file, Reference* out) {
  MemoryInput input = {&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    out->width = gif->SWidth;
    out->height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      Reference::Frame frame;
      frame.left = image.ImageDesc.Left;
      frame.top = image.ImageDesc.Top;
      frame.width = image.ImageDesc.Width;
      frame.height = image.ImageDesc.Height;
      frame.interlace = image.ImageDesc.Interlace;
      frame.pixels.assign(image.RasterBits, image.RasterBits + static_cast<size_t>(frame.width) * frame.height);
      out->frames.push_back(frame);
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

}  // namespace giftest
