// Outside bytes as font data: a single face cached by the font manager (with a few glyphs loaded), a TrueType
// collection whose faces are opened by the offsets its header gives, and a font object reading them through a
// stream. Nothing may crash, leak, or read outside the data.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <cstdint>
#include <cstring>

#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

uint8_t* CoreCopy(const uint8_t* data, size_t size) {
  uint8_t* copy = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size), 1, TV_ALLOC_MAYFAIL));
  if (copy) std::memcpy(copy, data, size);
  return copy;
}

uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void Exercise(FT_Face face) {
  const FT_Long glyphs = face->num_glyphs < 8 ? face->num_glyphs : 8;
  for (FT_Long g = 0; g < glyphs; ++g) FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
  if (FT_HAS_MULTIPLE_MASTERS(face)) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) == 0) FT_Done_MM_Var(CTV_GEModule::Get()->GetFontMgr()->GetFTLibrary(), mm);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    CTV_GEModule::Create();
    return CTV_GEModule::Get() && CTV_GEModule::Get()->GetFontMgr();
  }();
  if (!ready || size == 0 || size > (1u << 20)) return 0;
  CTV_FontMgr* mgr = CTV_GEModule::Get()->GetFontMgr();
  const uint32_t length = static_cast<uint32_t>(size);

  // A single face; the manager owns the copy.
  if (uint8_t* copy = CoreCopy(data, size)) {
    FT_Face face = mgr->CacheFace("fuzz", 400, false, copy, length, 0);
    if (face) {
      Exercise(face);
      uint8_t* found = nullptr;
      if (mgr->LookupFace("fuzz", 400, false, found) == face) mgr->ReleaseFace(face);
      mgr->ReleaseFace(face);
    }
  }

  // A collection opened at the offsets of its header (and one it does not hold).
  if (uint8_t* copy = CoreCopy(data, size)) {
    uint32_t checksum = 0;
    for (size_t i = 0; i + 4 <= size && i < 1024; i += 4) checksum += BE32(data + i);
    const uint32_t first = size >= 16 ? BE32(data + 12) : 0;
    FT_Face face = mgr->CacheCollectionFace(length, checksum, copy, length, first);
    if (face) {
      Exercise(face);
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t offset = 16 + 4 * i + 4 <= size ? BE32(data + 16 + 4 * i) : 0xFFFFFFFFu;
        uint8_t* found = nullptr;
        FT_Face other = mgr->LookupCollectionFace(length, checksum, offset, found);
        if (other) {
          Exercise(other);
          mgr->ReleaseFace(other);
        }
      }
      mgr->ReleaseFace(face);
    }
  }

  // A font object over a stream of the bytes.
  ITV_MemoryStream* stream = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
  if (stream) {
    {
      CTV_Font font;
      int faces = 0;
      if (font.LoadFile(stream, 0, &faces)) {
        font.IsItalic();
        font.IsBold();
        font.IsFixedWidth();
        font.GetFamilyName();
        Exercise(font.face);
        CTV_Font second;
        if (faces > 1) second.LoadFile(stream, faces - 1);
      }
    }
    stream->Release();
  }
  return 0;
}
