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
  TV_Mutex_Destroy(&lock);
}

void CTV_FontMgr::SetSystemFontInfo(ITV_SystemFontInfo* info) {
  if (mapper)
    mapper->SetSystemFontInfo(info);
  else if (info)
    info->Release();  // a manager without a mapper has no use for it
}

bool CTV_FontMgr::GetStandardFont(const uint8_t*& data, uint32_t& size, uint32_t index) const {
  if (index >= TVFONT_STANDARD_COUNT) return false;
  if (standardFonts[index].data) {
    data = standardFonts[index].data;
    size = standardFonts[index].size;
    return true;
  }
  const uint8_t* builtin = nullptr;
  uint32_t builtinSize = 0;
  if (!TV_GetBuiltinFont(index, &builtin, &builtinSize)) return false;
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
