/*
 * Gives each font cache one face cache per FreeType face, or per extension-font handle, with a
 * user count, and drops a face's entry from every font cache as FreeType closes that face. Each
 * font cache links itself into a process-wide registry when built and unlinks itself when
 * destroyed. The first GetCachedFace for a face sets FaceClosed as that face's generic finalizer.
 * FaceClosed walks the registry under its lock and takes each cache's lock in turn, which fixes
 * the lock order as registry first, then cache. Face caches build glyph paths on demand under
 * their own lock.
 */
#include "tvge/ge/tv_fontcache.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_path.h"

namespace {

// The face cache is deleted first, then its counted record; the caller still removes the map entry
// and clears lastFaceCache if it pointed here.
void DestroyCounted(CTV_CountedFaceCache* counted) {
  delete counted->m_Obj;
  delete counted;
}

// Every font cache of the process, for the faces that close. Built on first use and never destroyed, so that
// faces closed during exit, in whatever order, still find it.
struct FontCacheRegistry {
  TV_MUTEX lock;
  CTV_FontCache* first;
};

FontCacheRegistry& Registry() {
  // The registry is built in place in static storage and never destroyed, so no exit-time
  // destructor can run before a late FaceClosed; the lambda runs once, under the language's rule
  // for local statics.
  alignas(FontCacheRegistry) static unsigned char storage[sizeof(FontCacheRegistry)];
  static FontCacheRegistry* registry = [] {
    FontCacheRegistry* made = new (storage) FontCacheRegistry;
    TV_Mutex_Initialize(&made->lock);
    made->first = nullptr;
    return made;
  }();
  return *registry;
}

// Drops the face's entry of one font cache, whatever its count.
void DropFace(CTV_FontCache* cache, FT_Face face) {
  // Called with the registry's lock held: registry then cache, the order GetCachedFace keeps by
  // watching the face before locking.
  CTV_AutoLock hold(&cache->m_Lock);
  void* value = nullptr;
  if (!cache->m_FTFaceMap.Lookup(face, value)) return;
  CTV_CountedFaceCache* counted = static_cast<CTV_CountedFaceCache*>(value);
  if (counted) {
    // Without this, the next GetCachedFace would call GetCachedSize on the deleted cache.
    if (cache->lastFaceCache == counted->m_Obj) cache->lastFaceCache = nullptr;
    DestroyCounted(counted);
  }
  // A key whose value is null is removed as well.
  cache->m_FTFaceMap.RemoveKey(face);
}

// FreeType calls this as it closes a face that a font cache has seen.
void FaceClosed(void* object) {
  FT_Face face = static_cast<FT_Face>(object);
  FontCacheRegistry& registry = Registry();
  CTV_AutoLock hold(&registry.lock);
  for (CTV_FontCache* cache = registry.first; cache; cache = cache->m_pNextCache) DropFace(cache, face);
}

// Makes sure the font caches hear of the face's close; false when the face's finalizer is someone else's.
bool WatchFace(FT_Face face) {
  FontCacheRegistry& registry = Registry();
  CTV_AutoLock hold(&registry.lock);
  // A second font cache seeing the same face: the one FaceClosed already walks every cache.
  if (face->generic.finalizer == FaceClosed) return true;
  // An existing finalizer is left in place, and the face is refused.
  if (face->generic.finalizer) return false;
  face->generic.finalizer = FaceClosed;
  return true;
}

}  // namespace

TV_GlyphPathKey::TV_GlyphPathKey(const CTV_Font* font, uint32_t glyphIndex, int destWidth)
    : glyph(glyphIndex), weight(0), angle(0), width(0), flags(0), scale(0.0f) {
  // Without a substitute every field but the glyph stays 0, flags included, so such a key never
  // equals one made with a substitute, whose flags always have bit 1. Example: a multiple-master
  // substitute, charset 128, horizontal, destWidth 500 gives flags 1|2|4 = 7 and width 500;
  // without multiple-master the width is 0, so all destination widths share one path.
  if (const CTV_FontSubstitute* s = font->substitute) {
    const bool mm = (s->m_SubstFlags & TVFONT_SUBST_MM) != 0;
    weight = s->m_Weight;
    angle = s->m_ItalicAngle;
    width = mm ? destWidth : 0;
    flags = 1u | (mm ? 2u : 0u) | (s->m_Charset == 128 ? 4u : 0u) | (font->vertical ? 8u : 0u);
    scale = s->m_Scale;
  }
}

uint32_t TV_GetBitmapMemorySize(const CTV_DIBitmap* bitmap) {
  if (!bitmap || !bitmap->GetBuffer()) return 0;
  // Example: pitch 8, height 10 and 2 palette entries give 80 + 8 = 88 bytes.
  return static_cast<uint32_t>(bitmap->GetPitch()) * static_cast<uint32_t>(bitmap->GetHeight()) +
         4u * static_cast<uint32_t>(bitmap->GetPaletteSize());
}

// The glyph map owns its bitmaps; each is deleted before the map is emptied.
CTV_SizeGlyphCache::~CTV_SizeGlyphCache() {
  TV_POSITION pos = m_GlyphMap.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    m_GlyphMap.GetNextAssoc(pos, key, value);
    delete static_cast<CTV_GlyphBitmap*>(value);
  }
  m_GlyphMap.RemoveAll();
}

CTV_FaceCache::CTV_FaceCache(FT_Face face) : m_Face(face), m_SizeMap(10), m_PathMap(10), m_pBitmap(nullptr) {
  // The face is only borrowed: neither the constructor nor the destructor closes it.
  TV_Mutex_Initialize(&m_Lock);
}

CTV_FaceCache::~CTV_FaceCache() {
  TV_POSITION pos = m_SizeMap.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_SizeMap.GetNextAssoc(pos, key, value);
    delete static_cast<CTV_SizeGlyphCache*>(value);
  }
  m_SizeMap.RemoveAll();
  pos = m_PathMap.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_PathMap.GetNextAssoc(pos, key, value);
    delete static_cast<CTV_PathData*>(value);
  }
  m_PathMap.RemoveAll();
  delete m_pBitmap;
  m_pBitmap = nullptr;
  TV_Mutex_Destroy(&m_Lock);
}

const CTV_PathData* CTV_FaceCache::LoadGlyphPath(const CTV_Font* font, uint32_t glyph, int destWidth) {
  // Checked before the lock, so these requests never touch the map.
  if (!m_Face || !font || glyph == 0xFFFFFFFFu) return nullptr;
  CTV_AutoLock hold(&m_Lock);
  const TV_GlyphPathKey key(font, glyph, destWidth);
  void* value = nullptr;
  // A hit returns even a null value, so a glyph that failed to load is never retried.
  if (m_PathMap.Lookup(key.Bytes(), value)) return static_cast<CTV_PathData*>(value);
  CTV_PathData* path = font->LoadGlyphPath(glyph, destWidth);
  // Stored even when null and owned by the cache from here; the pointer stays valid until the face
  // closes or the entry is freed.
  m_PathMap.SetAt(key.Bytes(), path);
  return path;
}

// Reads the maps without taking m_Lock. Example: a path of 10 points counts 120 bytes.
uint32_t CTV_FaceCache::GetCachedSize() const {
  uint32_t size = 0;
  TV_POSITION pos = m_SizeMap.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_SizeMap.GetNextAssoc(pos, key, value);
    const CTV_SizeGlyphCache* sizes = static_cast<const CTV_SizeGlyphCache*>(value);
    TV_POSITION glyphs = sizes->m_GlyphMap.GetStartPosition();
    while (glyphs) {
      void* glyph = nullptr;
      void* bitmap = nullptr;
      sizes->m_GlyphMap.GetNextAssoc(glyphs, glyph, bitmap);
      if (bitmap) size += TV_GetBitmapMemorySize(&static_cast<const CTV_GlyphBitmap*>(bitmap)->m_Bitmap);
    }
  }
  pos = m_PathMap.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_PathMap.GetNextAssoc(pos, key, value);
    if (value) size += 12u * static_cast<uint32_t>(static_cast<const CTV_PathData*>(value)->GetPointCount());
  }
  return size + TV_GetBitmapMemorySize(m_pBitmap);
}

CTV_FontCache::CTV_FontCache()
    : memoryTotal(0), lastFaceCache(nullptr), m_FTFaceMap(10), m_ExtFaceMap(10), m_pNextCache(nullptr) {
  // The mutex is ready before the cache joins the registry, since a closing face can reach the
  // cache as soon as it is listed.
  TV_Mutex_Initialize(&m_Lock);
  FontCacheRegistry& registry = Registry();
  CTV_AutoLock hold(&registry.lock);
  m_pNextCache = registry.first;
  registry.first = this;
}

CTV_FontCache::~CTV_FontCache() {
  {
    // Unlinked before anything is freed, so a face closing meanwhile no longer walks into this
    // cache.
    FontCacheRegistry& registry = Registry();
    CTV_AutoLock hold(&registry.lock);
    for (CTV_FontCache** link = &registry.first; *link; link = &(*link)->m_pNextCache) {
      if (*link == this) {
        *link = m_pNextCache;
        break;
      }
    }
  }
  FreeCache(true);
  TV_Mutex_Destroy(&m_Lock);
}

CTV_FaceCache* CTV_FontCache::GetCachedFace(const CTV_Font* font) {
  if (!font) return nullptr;
  // Outside the cache's lock: a face that closes takes the registry's lock and then each cache's.
  if (font->face && !WatchFace(font->face)) return nullptr;
  CTV_AutoLock hold(&m_Lock);
  // Faces key by their handle; faceless fonts key by the substitute's m_hFont, so all faceless
  // fonts without a substitute share key 0.
  void* key = font->face ? static_cast<void*>(font->face)
                         : reinterpret_cast<void*>(font->substitute ? font->substitute->m_hFont : 0);
  CTV_MapPtrToPtr& map = font->face ? m_FTFaceMap : m_ExtFaceMap;
  void* value = nullptr;
  // A null value counts as a miss and is replaced below.
  if (map.Lookup(key, value) && value) {
    CTV_CountedFaceCache* counted = static_cast<CTV_CountedFaceCache*>(value);
    ++counted->m_nCount;
    return counted->m_Obj;
  }
  CTV_FaceCache* cache = new CTV_FaceCache(font->face);
  if (!cache) return nullptr;
  CTV_CountedFaceCache* counted = new CTV_CountedFaceCache;
  if (!counted) {
    delete cache;
    return nullptr;
  }
  counted->m_Obj = cache;
  // One for the base of the count and one for this caller.
  counted->m_nCount = 2;
  map.SetAt(key, counted);
  // The previous newest face cache's size at this moment is added once, as it stops being the
  // newest; for example, one holding 3 paths of 10 points adds 360.
  if (lastFaceCache) memoryTotal += lastFaceCache->GetCachedSize();
  lastFaceCache = cache;
  return cache;
}

void CTV_FontCache::ReleaseCachedFace(const CTV_Font* font) {
  if (!font) return;
  CTV_AutoLock hold(&m_Lock);
  void* key = font->face ? static_cast<void*>(font->face)
                         : reinterpret_cast<void*>(font->substitute ? font->substitute->m_hFont : 0);
  CTV_MapPtrToPtr& map = font->face ? m_FTFaceMap : m_ExtFaceMap;
  void* value = nullptr;
  if (!map.Lookup(key, value) || !value) return;
  CTV_CountedFaceCache* counted = static_cast<CTV_CountedFaceCache*>(value);
  // The count stops at 1, so a released entry stays until FreeCache.
  if (counted->m_nCount > 1) --counted->m_nCount;
}

void CTV_FontCache::FreeCache(bool all) {
  // When another holder has the lock nothing is freed, the destructor's call included.
  if (!TV_Mutex_TryLock(&m_Lock)) return;
  for (CTV_MapPtrToPtr* map : {&m_FTFaceMap, &m_ExtFaceMap}) {
    TV_POSITION pos = map->GetStartPosition();
    while (pos) {
      void* key = nullptr;
      void* value = nullptr;
      map->GetNextAssoc(pos, key, value);
      CTV_CountedFaceCache* counted = static_cast<CTV_CountedFaceCache*>(value);
      // A count under 2 means no users remain.
      if (all || !counted || counted->m_nCount < 2) {
        if (counted) DestroyCounted(counted);
        map->RemoveKey(key);
      }
    }
  }
  // Cleared even when that cache survives, so its size is never added to memoryTotal later.
  lastFaceCache = nullptr;
  TV_Mutex_Unlock(&m_Lock);
}
