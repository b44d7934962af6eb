#include "tvge/ge/tv_fontmgr.h"

#include <ft2build.h>
#include FT_MODULE_H

#include <cstring>

#include "tvge/ge/tv_builtin_fonts.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_systemfontinfo.h"

namespace {

// FreeType's memory callbacks, routed to the core memory manager.
void* FTAlloc(FT_Memory, long size) { return size > 0 ? TVMem_DefaultAlloc(static_cast<size_t>(size), 0) : nullptr; }

void FTFree(FT_Memory, void* block) { TV_Free(block, 0); }

void* FTRealloc(FT_Memory, long, long newSize, void* block) {
  return newSize > 0 ? TVMem_DefaultRealloc(block, static_cast<size_t>(newSize), 0) : nullptr;
}

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutBE32(uint8_t* p, uint32_t v) {
  PutBE16(p, v >> 16);
  PutBE16(p + 2, v);
}

constexpr uint32_t kTagCff = 0x43464620;   // 'CFF '
constexpr uint32_t kTagCmap = 0x636D6170;  // 'cmap'

uint32_t Align4(uint32_t n) { return (n + 3) & ~3u; }

// The directory entry of a table of an OpenType font, when the table lies inside the data; null otherwise.
const uint8_t* FindTableEntry(const uint8_t* data, uint32_t size, uint32_t tag) {
  if (!data || size < 12) return nullptr;
  const uint32_t tables = GetBE16(data + 4);
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i) {
    const uint8_t* entry = data + 12 + 16 * i;
    if (GetBE32(entry) != tag) continue;
    const uint32_t offset = GetBE32(entry + 8), length = GetBE32(entry + 12);
    return offset <= size && length <= size - offset ? entry : nullptr;
  }
  return nullptr;
}

// The subtable of a character map for a platform and encoding, and its length; null when there is none inside
// the map.
const uint8_t* FindCmapSubtable(const uint8_t* cmap, uint32_t size, uint32_t platform, uint32_t encoding,
                                uint32_t* length) {
  if (size < 4) return nullptr;
  const uint32_t count = GetBE16(cmap + 2);
  for (uint32_t i = 0; i < count && 4 + 8 * (i + 1) <= size; ++i) {
    const uint8_t* record = cmap + 4 + 8 * i;
    if (GetBE16(record) != platform || GetBE16(record + 2) != encoding) continue;
    const uint32_t offset = GetBE32(record + 4);
    if (offset > size || size - offset < 8) return nullptr;
    const uint8_t* subtable = cmap + offset;
    // Formats below 8 give a 16-bit length after the format, the others a 32-bit one after a reserved word.
    const uint32_t subtableLength = GetBE16(subtable) < 8 ? GetBE16(subtable + 2) : GetBE32(subtable + 4);
    if (subtableLength < 4 || subtableLength > size - offset) return nullptr;
    *length = subtableLength;
    return subtable;
  }
  return nullptr;
}

// The segments of the face's current character map, in rising order of codes: each run of consecutive codes that
// gives consecutive glyphs is one segment (start, end, 16-bit glyph delta); codes above 0xFFFE are left out.
// Calls segment() for each and returns their number.
template <class Segment>
uint32_t WalkSegments(FT_Face face, Segment segment) {
  uint32_t count = 0, start = 0, end = 0, delta = 0;
  bool open = false;
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= 0xFFFE;
       code = FT_Get_Next_Char(face, code, &glyph)) {
    const uint32_t codeDelta = (static_cast<uint32_t>(glyph) - static_cast<uint32_t>(code)) & 0xFFFF;
    if (open && code == end + 1 && codeDelta == delta) {
      end = static_cast<uint32_t>(code);
      continue;
    }
    if (open) segment(count++, start, end, delta);
    start = end = static_cast<uint32_t>(code);
    delta = codeDelta;
    open = true;
  }
  if (open) segment(count++, start, end, delta);
  return count;
}

// A format 4 subtable of the face's current character map: a new block of *length bytes, or null when the map
// has more segments than the format holds or memory runs out.
uint8_t* MakeFormat4Subtable(FT_Face face, uint32_t* length) {
  // The map's segments and the closing one at 0xFFFF.
  const uint32_t segments = WalkSegments(face, [](uint32_t, uint32_t, uint32_t, uint32_t) {}) + 1;
  if (segments > 8000) return nullptr;
  const uint32_t size = 16 + 8 * segments;
  uint8_t* table = static_cast<uint8_t*>(TV_Alloc(size, 1, TV_ALLOC_MAYFAIL));
  if (!table) return nullptr;
  std::memset(table, 0, size);
  uint32_t range = 1, selector = 0;
  while (range * 2 <= segments) {
    range *= 2;
    ++selector;
  }
  PutBE16(table, 4);
  PutBE16(table + 2, size);
  PutBE16(table + 6, 2 * segments);
  PutBE16(table + 8, 2 * range);
  PutBE16(table + 10, selector);
  PutBE16(table + 12, 2 * (segments - range));
  uint8_t* ends = table + 14;
  uint8_t* starts = ends + 2 * segments + 2;  // after the reserved word
  uint8_t* deltas = starts + 2 * segments;    // the range offsets after them stay 0
  WalkSegments(face, [&](uint32_t i, uint32_t start, uint32_t end, uint32_t delta) {
    if (i + 1 >= segments) return;
    PutBE16(ends + 2 * i, end);
    PutBE16(starts + 2 * i, start);
    PutBE16(deltas + 2 * i, delta);
  });
  PutBE16(ends + 2 * (segments - 1), 0xFFFF);
  PutBE16(starts + 2 * (segments - 1), 0xFFFF);
  PutBE16(deltas + 2 * (segments - 1), 1);
  *length = size;
  return table;
}

CTV_ByteString SingleFaceKey(const CTV_ByteString& faceName, int weight, bool italic) {
  CTV_ByteString key(faceName);
  key += ',';
  key += CTV_ByteString::FormatInteger(weight);
  key += italic ? 'I' : 'N';
  return key;
}

CTV_ByteString CollectionKey(uint32_t collectionSize, uint32_t checksum) {
  CTV_ByteString key;
  key.Format("%d:%d", collectionSize, checksum);
  return key;
}

// A face over memory at the pixel size the engine works with; the caller holds the engine lock and the library
// exists.
FT_Face NewMemoryFace(FT_Library library, const uint8_t* data, uint32_t size, int faceIndex) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), faceIndex, &face) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 64, 64) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

}  // namespace

bool TV_NewFTLibrary(FT_Library* library, FT_Memory* memory) {
  *library = nullptr;
  *memory = nullptr;
  FT_Memory record = static_cast<FT_Memory>(TVMem_DefaultAlloc(sizeof(*record), 0));
  if (!record) return false;
  record->user = nullptr;
  record->alloc = FTAlloc;
  record->free = FTFree;
  record->realloc = FTRealloc;
  if (FT_New_Library(record, library) != 0) {
    *library = nullptr;
    TV_Free(record, 0);
    return false;
  }
  FT_Add_Default_Modules(*library);
  FT_Set_Default_Properties(*library);
  *memory = record;
  return true;
}

void TV_DoneFTLibrary(FT_Library library, FT_Memory memory) {
  if (library) FT_Done_Library(library);
  TV_Free(memory, 0);
}

CTV_CachedFontFace::CTV_CachedFontFace(int kind, uint8_t* data) : m_Type(kind), m_pFontData(data), m_RefCount(1) {
  std::memset(&m_TTCFace, 0, sizeof(m_TTCFace));
  if (kind == 1) {
    m_SingleFace.m_bItalic = 0;
    m_SingleFace.m_Weight = 0;
    m_SingleFace.m_Face = nullptr;
  }
}

CTV_CachedFontFace::~CTV_CachedFontFace() {
  if (m_Type == 1) {
    if (m_SingleFace.m_Face) FT_Done_Face(m_SingleFace.m_Face);
  } else {
    for (FT_Face face : m_TTCFace.m_TTCFaces)
      if (face) FT_Done_Face(face);
  }
  TV_Free(m_pFontData, 0);
}

bool CTV_CachedFontFace::Holds(FT_Face face) const {
  if (m_Type == 1) return m_SingleFace.m_Face == face;
  for (FT_Face slot : m_TTCFace.m_TTCFaces)
    if (slot == face) return true;
  return false;
}

CTV_FontMgr::CTV_FontMgr() : mapper(nullptr), faceMap(10), library(nullptr), m_pFTMemory(nullptr) {
  TV_Mutex_Initialize(&lock);
  for (auto& slot : standardFonts) {
    slot.data = nullptr;
    slot.size = 0;
  }
  for (auto& made : m_SymbolFonts) {
    made.data = nullptr;
    made.size = 0;
    made.tried = false;
  }
  mapper = new CTV_FontMapper(this);
}

CTV_FontMgr::~CTV_FontMgr() {
  delete mapper;
  mapper = nullptr;
  TV_POSITION pos = faceMap.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    faceMap.GetNextAssoc(pos, key, value);
    delete static_cast<CTV_CachedFontFace*>(value);
  }
  faceMap.RemoveAll();
  TV_DoneFTLibrary(library, m_pFTMemory);
  library = nullptr;
  m_pFTMemory = nullptr;
  // After the library: faces over these bytes went with it.
  for (auto& made : m_SymbolFonts) TV_Free(made.data, 0);
  TV_Mutex_Destroy(&lock);
}

void CTV_FontMgr::SetSystemFontInfo(ITV_SystemFontInfo* info) {
  if (mapper)
    mapper->SetSystemFontInfo(info);
  else if (info)
    info->Release();  // a manager without a mapper has no use for it
}

bool CTV_FontMgr::GetStandardFont(const uint8_t*& data, uint32_t& size, uint32_t index) {
  if (index >= TVFONT_STANDARD_COUNT) return false;
  if (standardFonts[index].data) {
    data = standardFonts[index].data;
    size = standardFonts[index].size;
    return true;
  }
  const uint8_t* builtin = nullptr;
  uint32_t builtinSize = 0;
  if (!TV_GetBuiltinFont(index, &builtin, &builtinSize)) return false;
  if (index == TVFONT_STANDARD_SYMBOL || index == TVFONT_STANDARD_DINGBATS) {
    // The character map of these files claims Unicode and gives byte codes: made once with both maps, the
    // built-in bytes serving when that cannot be done.
    auto& made = m_SymbolFonts[index - TVFONT_STANDARD_SYMBOL];
    CTV_AutoLock hold(&lock);
    if (!made.tried) {
      made.tried = true;
      CTV_AutoLock engine(TV_GetEngineLock());
      if (InitFTLibrary()) TV_MakeSymbolFontMaps(library, builtin, builtinSize, &made.data, &made.size);
    }
    if (made.data) {
      builtin = made.data;
      builtinSize = made.size;
    }
  }
  data = builtin;
  size = builtinSize;
  return true;
}

bool CTV_FontMgr::InitFTLibrary() {
  if (library) return true;
  return TV_NewFTLibrary(&library, &m_pFTMemory);
}

FT_Face CTV_FontMgr::OpenMemoryFace(const uint8_t* data, uint32_t size, int faceIndex) {
  CTV_AutoLock hold(TV_GetEngineLock());
  if (!data || !InitFTLibrary()) return nullptr;
  return NewMemoryFace(library, data, size, faceIndex);
}

FT_Face CTV_FontMgr::LookupFace(const CTV_ByteString& faceName, int weight, bool italic, uint8_t*& data) {
  const CTV_ByteString key = SingleFaceKey(faceName, weight, italic);
  CTV_AutoLock hold(&lock);
  void* value = nullptr;
  if (!faceMap.Lookup(key, value) || !value) return nullptr;
  CTV_CachedFontFace* record = static_cast<CTV_CachedFontFace*>(value);
  data = record->m_pFontData;
  ++record->m_RefCount;
  return record->m_SingleFace.m_Face;
}

FT_Face CTV_FontMgr::CacheFace(const CTV_ByteString& faceName, int weight, bool italic, uint8_t* data, uint32_t size,
                               int faceIndex) {
  CTV_CachedFontFace* record = new CTV_CachedFontFace(1, data);
  if (!record) {
    TV_Free(data, 0);
    return nullptr;
  }
  record->m_SingleFace.m_bItalic = italic;
  record->m_SingleFace.m_Weight = weight;
  const CTV_ByteString key = SingleFaceKey(faceName, weight, italic);
  // The map is written under the manager lock; FreeType work inside it under the engine lock.
  CTV_AutoLock hold(&lock);
  void* existing = nullptr;
  if (faceMap.Lookup(key, existing) && existing) {
    // Faces of the earlier record are in use: it stays, and serves this request too.
    delete record;
    CTV_CachedFontFace* cached = static_cast<CTV_CachedFontFace*>(existing);
    ++cached->m_RefCount;
    return cached->m_SingleFace.m_Face;
  }
  {
    CTV_AutoLock engine(TV_GetEngineLock());
    if (data && InitFTLibrary()) record->m_SingleFace.m_Face = NewMemoryFace(library, data, size, faceIndex);
    if (!record->m_SingleFace.m_Face) {
      delete record;
      return nullptr;
    }
  }
  faceMap.SetAt(key, record);
  return record->m_SingleFace.m_Face;
}

FT_Face CTV_FontMgr::OpenCollectionSlot(CTV_CachedFontFace* record, uint32_t collectionSize, uint32_t faceOffset) {
  const uint32_t index = TV_GetCollectionFaceIndex(record->m_pFontData, collectionSize, faceOffset);
  if (index >= TVFONT_COLLECTION_SLOTS) return nullptr;
  if (!record->m_TTCFace.m_TTCFaces[index])
    record->m_TTCFace.m_TTCFaces[index] = OpenMemoryFace(record->m_pFontData, collectionSize, static_cast<int>(index));
  return record->m_TTCFace.m_TTCFaces[index];
}

FT_Face CTV_FontMgr::LookupCollectionFace(uint32_t collectionSize, uint32_t checksum, uint32_t faceOffset,
                                          uint8_t*& data) {
  const CTV_ByteString key = CollectionKey(collectionSize, checksum);
  CTV_AutoLock hold(&lock);
  void* value = nullptr;
  if (!faceMap.Lookup(key, value) || !value) return nullptr;
  CTV_CachedFontFace* record = static_cast<CTV_CachedFontFace*>(value);
  data = record->m_pFontData;
  FT_Face face = OpenCollectionSlot(record, collectionSize, faceOffset);
  // A face that cannot be had takes no reference.
  if (face) ++record->m_RefCount;
  return face;
}

FT_Face CTV_FontMgr::CacheCollectionFace(uint32_t collectionSize, uint32_t checksum, uint8_t* data, uint32_t size,
                                         uint32_t faceOffset) {
  (void)size;  // the collection size is the size of the data
  CTV_CachedFontFace* record = new CTV_CachedFontFace(2, data);
  if (!record) {
    TV_Free(data, 0);
    return nullptr;
  }
  const CTV_ByteString key = CollectionKey(collectionSize, checksum);
  CTV_AutoLock hold(&lock);
  void* existing = nullptr;
  if (faceMap.Lookup(key, existing) && existing) {
    delete record;
    CTV_CachedFontFace* cached = static_cast<CTV_CachedFontFace*>(existing);
    FT_Face face = OpenCollectionSlot(cached, collectionSize, faceOffset);
    if (face) ++cached->m_RefCount;
    return face;
  }
  FT_Face face = OpenCollectionSlot(record, collectionSize, faceOffset);
  if (!face) {
    CTV_AutoLock engine(TV_GetEngineLock());
    delete record;
    return nullptr;
  }
  faceMap.SetAt(key, record);
  return face;
}

void CTV_FontMgr::ReleaseFace(FT_Face face) {
  if (!face) return;
  CTV_AutoLock hold(&lock);
  TV_POSITION pos = faceMap.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    faceMap.GetNextAssoc(pos, key, value);
    CTV_CachedFontFace* record = static_cast<CTV_CachedFontFace*>(value);
    if (!record || !record->Holds(face)) continue;
    if (--record->m_RefCount == 0) {
      {
        CTV_AutoLock engine(TV_GetEngineLock());
        delete record;
      }
      faceMap.RemoveKey(key);
    }
  }
}

uint32_t TV_GetCollectionFaceIndex(const uint8_t* data, uint32_t size, uint32_t faceOffset) {
  if (!data || size < 12) return 0;
  // Only offsets that lie inside the data are read, whatever count the header gives.
  const uint32_t count = GetBE32(data + 8);
  const uint32_t room = (size - 12) / 4;
  const uint32_t n = count < room ? count : room;
  for (uint32_t i = 0; i < n; ++i)
    if (GetBE32(data + 12 + 4 * i) == faceOffset) return i;
  return 0;
}

bool TV_MakeSymbolFontMaps(FT_Library library, const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* outSize) {
  *out = nullptr;
  *outSize = 0;
  if (!library || size > 0x10000000) return false;
  const uint8_t* cffEntry = FindTableEntry(data, size, kTagCff);
  const uint8_t* cmapEntry = FindTableEntry(data, size, kTagCmap);
  if (!cffEntry || !cmapEntry) return false;
  // The font's own Unicode map gives byte codes: it becomes the symbol map.
  uint32_t byteMapLength = 0;
  const uint8_t* byteMap =
      FindCmapSubtable(data + GetBE32(cmapEntry + 8), GetBE32(cmapEntry + 12), 3, 1, &byteMapLength);
  if (!byteMap) return false;
  // FreeType gives a CFF font without an OpenType wrapper the Unicode map of its glyph names.
  FT_Face cff = nullptr;
  if (FT_New_Memory_Face(library, data + GetBE32(cffEntry + 8), static_cast<FT_Long>(GetBE32(cffEntry + 12)), 0,
                         &cff) != 0)
    return false;
  uint32_t unicodeMapLength = 0;
  uint8_t* unicodeMap =
      FT_Select_Charmap(cff, FT_ENCODING_UNICODE) == 0 ? MakeFormat4Subtable(cff, &unicodeMapLength) : nullptr;
  FT_Done_Face(cff);
  if (!unicodeMap) return false;

  // The font as it is, and after it the new map, to which the directory entry of the map points.
  const uint32_t mapStart = Align4(size);
  const uint32_t byteMapOffset = 20, unicodeMapOffset = 20 + Align4(byteMapLength);
  const uint32_t mapLength = unicodeMapOffset + unicodeMapLength;
  const uint32_t total = mapStart + Align4(mapLength);
  uint8_t* font = static_cast<uint8_t*>(TV_Alloc(total, 1, TV_ALLOC_MAYFAIL));
  if (!font) {
    TV_Free(unicodeMap, 0);
    return false;
  }
  std::memset(font, 0, total);
  std::memcpy(font, data, size);
  uint8_t* map = font + mapStart;
  PutBE16(map + 2, 2);
  PutBE16(map + 4, 3);  // Windows symbol
  PutBE16(map + 6, 0);
  PutBE32(map + 8, byteMapOffset);
  PutBE16(map + 12, 3);  // Windows Unicode
  PutBE16(map + 14, 1);
  PutBE32(map + 16, unicodeMapOffset);
  std::memcpy(map + byteMapOffset, byteMap, byteMapLength);
  std::memcpy(map + unicodeMapOffset, unicodeMap, unicodeMapLength);
  TV_Free(unicodeMap, 0);
  uint32_t checksum = 0;
  for (uint32_t i = 0; i < Align4(mapLength); i += 4) checksum += GetBE32(map + i);
  uint8_t* entry = font + (cmapEntry - data);
  PutBE32(entry + 4, checksum);
  PutBE32(entry + 8, mapStart);
  PutBE32(entry + 12, mapLength);

  // FreeType must take it, starting with the Unicode map.
  FT_Face check = nullptr;
  bool usable = FT_New_Memory_Face(library, font, static_cast<FT_Long>(total), 0, &check) == 0;
  if (usable) {
    usable = check->charmap && check->charmap->encoding == FT_ENCODING_UNICODE;
    FT_Done_Face(check);
  }
  if (!usable) {
    TV_Free(font, 0);
    return false;
  }
  *out = font;
  *outSize = total;
  return true;
}
