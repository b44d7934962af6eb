/*
 * Drives a CCodec_BmpModule the way a caller would, and builds BMP files for it to read. Decode
 * points the module's two callbacks at a State it owns, starts a context, and feeds the file in
 * growing pieces each time ReadHeader or LoadImage answers 2. It collects the header, palette,
 * rows and any requested seek position into a Decoded. MakeBmp writes the file header, information
 * header, masks, palette and pixels, all little-endian, and PaddedRows lays out uncompressed row
 * data for it.
 */
#include "bmp_test_util.h"

#include <algorithm>
#include <cstring>

namespace bmptest {

namespace {

// Shared by both callbacks and by Decode's feed step. The module receives it as the user pointer
// passed to Start.
struct State {
  CCodec_BmpModule* module = nullptr;
  Decoded* out = nullptr;
  int32_t out_row_bytes = 0;
  bool refuse_position = false;
  bool position_asked = false;
  uint32_t position = 0;
};

// Records where the module wants to read next, and feed restarts input there. Returning false
// refuses the seek.
bool Position(void* user, uint32_t position) {
  State* state = static_cast<State*>(user);
  state->position_asked = true;
  state->position = position;
  return !state->refuse_position;
}

void Row(void* user, int32_t row, uint8_t* data) {
  State* state = static_cast<State*>(user);
  state->out->order.push_back(row);
  // A row delivered twice replaces its bytes in rows, while order lists both deliveries.
  // out_row_bytes has to be set before the first row arrives.
  state->out->rows[row] = Bytes(data, data + state->out_row_bytes);
}

int32_t OutRowBytes(int32_t width, int32_t components) {
  const int64_t bits = components == 1 ? 8 : components == 3 ? 24 : 32;
  // Rounds the bits up to whole 32-bit words. Width 2 with 3 components gives (48 + 31) / 32 * 4 =
  // 8 bytes. Any component count other than 1 or 3 counts as 32 bits.
  return static_cast<int32_t>((width * bits + 31) / 32 * 4);
}

void Put16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

Decoded Decode(CCodec_BmpModule* module, const Bytes& file, size_t piece, bool refuse_position) {
  Decoded out;
  State state;
  state.module = module;
  state.out = &out;
  state.refuse_position = refuse_position;
  module->InputImagePositionCallback = Position;
  module->ReadScanlineCallback = Row;
  CBmpContext* context = module->Start(&state);
  if (!context) return out;
  // A piece of 0 gives the whole file in the first input. An empty file still asks for a piece of
  // 1.
  if (piece == 0) piece = file.size() ? file.size() : 1;
  // The file position of the last input given and its length.
  size_t offset = 0;
  size_t given = 0;
  auto feed = [&]() {
    const size_t avail = module->GetAvailInput(context, nullptr);
    // The bytes the module has not consumed are the tail of the last input, so they start at
    // offset + given - avail. A position the module asked for replaces that start.
    size_t start = offset + given - avail;
    if (state.position_asked) {
      state.position_asked = false;
      start = state.position;
    }
    // There is nothing more to give once the start is past the file, or once the unread bytes
    // already reach its end.
    if (start >= file.size() || (avail > 0 && start + avail >= file.size())) return false;
    // Gives the unread bytes again plus piece new ones, cut at the file's end. With piece 4, avail
    // 2 and start 10 in a 100-byte file, this gives bytes 10 to 15.
    const size_t n = std::min(avail + piece, file.size() - start);
    module->Input(context, file.data() + start, static_cast<uint32_t>(n));
    offset = start;
    given = n;
    return true;
  };
  int32_t palette_entries = 0;
  uint32_t* palette = nullptr;
  int32_t result;
  while ((result = module->ReadHeader(context, &out.width, &out.height, &out.top_down, &out.components,
                                      &palette_entries, &palette, &out.attribute)) == 2) {
    if (!feed()) break;
  }
  if (result == 1) {
    if (palette) out.palette.assign(palette, palette + palette_entries);
    state.out_row_bytes = OutRowBytes(out.width, out.components);
    while ((result = module->LoadImage(context)) == 2) {
      // Read before feed, because feed clears the request.
      if (state.position_asked) out.data_position = state.position;
      if (!feed()) break;
    }
  }
  out.result = result;
  if (result == 0) out.error = module->GetLastError();
  module->Finish(context);
  return out;
}

Bytes MakeBmp(const BmpFixture& f) {
  Bytes info;
  const bool core = f.header_size == 12;
  Put32(&info, f.header_size);
  if (core) {
    Put16(&info, static_cast<uint32_t>(f.width));
    Put16(&info, static_cast<uint32_t>(f.height));
    Put16(&info, f.planes);
    Put16(&info, f.bpp);
  } else {
    Put32(&info, static_cast<uint32_t>(f.width));
    Put32(&info, static_cast<uint32_t>(f.height));
    Put16(&info, f.planes);
    Put16(&info, f.bpp);
    Put32(&info, f.compression);
    Put32(&info, static_cast<uint32_t>(f.pixels.size()));
    Put32(&info, static_cast<uint32_t>(f.x_resolution));
    Put32(&info, static_cast<uint32_t>(f.y_resolution));
    Put32(&info, f.colors_used);
    Put32(&info, 0);
    // Resizes the 40 bytes written so far to header_size, so 108- and 124-byte headers end in
    // zeros.
    info.resize(f.header_size, 0);
  }
  for (uint32_t mask : f.masks) Put32(&info, mask);
  for (uint32_t entry : f.palette) {
    if (core) {
      info.push_back(static_cast<uint8_t>(entry));
      info.push_back(static_cast<uint8_t>(entry >> 8));
      info.push_back(static_cast<uint8_t>(entry >> 16));
    } else {
      Put32(&info, entry);
    }
  }
  Bytes file;
  // Without a data_offset, the pixels follow the masks and palette directly.
  const uint32_t offset = f.data_offset ? f.data_offset : static_cast<uint32_t>(14 + info.size());
  file.push_back('B');
  file.push_back('M');
  Put32(&file, static_cast<uint32_t>(14 + info.size() + f.pixels.size()));
  Put32(&file, 0);
  Put32(&file, offset);
  file.insert(file.end(), info.begin(), info.end());
  // When data_offset lies beyond the headers, zeros fill the gap. A smaller offset still has the
  // pixels written right after the headers.
  if (offset > file.size()) file.resize(offset, 0);
  file.insert(file.end(), f.pixels.begin(), f.pixels.end());
  return file;
}

Bytes PaddedRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    // Each row ends on a multiple of 4 counted from the start of out, so rows of 6 bytes take 8
    // bytes each.
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

}  // namespace bmptest
