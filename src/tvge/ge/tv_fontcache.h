// The font and face caches: one face cache per FreeType face (or per extension font), reached through the
// process-wide font cache, holding the glyph paths made from the face, keyed by glyph and by the synthetic-style
// parameters of the font, and room for glyph bitmaps of given sizes.
#ifndef TVGE_GE_TV_FONTCACHE_H
#define TVGE_GE_TV_FONTCACHE_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tvcrt_windows.h"
#include "tvge/ge/tv_dib.h"

class CTV_Font;
class CTV_PathData;

// The path key: every parameter that shapes a glyph's outline, side by side, so that no two requests share a key
// unless they give the same path. The destination width only matters to multiple-master instances.
struct TV_GlyphPathKey {
  TV_GlyphPathKey(const CTV_Font* font, uint32_t glyphIndex, int destWidth);

  // The key's bytes, looked up without a copy.
  CTV_ByteStringC Bytes() const {
    return CTV_ByteStringC(reinterpret_cast<const char*>(this), static_cast<int32_t>(sizeof(*this)));
  }

  uint32_t glyph;
  int32_t weight;
  int32_t angle;
  int32_t width;
  uint32_t flags;
  float scale;
};
static_assert(sizeof(TV_GlyphPathKey) == 24, "the path key has no padding");

// A glyph bitmap of one size: its position relative to the pen and its pixels.
class CTV_GlyphBitmap : public CTV_Object {
 public:
  int m_Left = 0;
  int m_Top = 0;
  CTV_DIBitmap m_Bitmap;
};

// The glyph bitmaps of one size, by glyph index.
class CTV_SizeGlyphCache : public CTV_Object {
 public:
  CTV_SizeGlyphCache() : m_GlyphMap(10) {}
  ~CTV_SizeGlyphCache();
  CTV_SizeGlyphCache(const CTV_SizeGlyphCache&) = delete;
  CTV_SizeGlyphCache& operator=(const CTV_SizeGlyphCache&) = delete;

  CTV_MapPtrToPtr m_GlyphMap;
};

class CTV_FaceCache : public CTV_Object {
 public:
  explicit CTV_FaceCache(FT_Face face);
  ~CTV_FaceCache();
  CTV_FaceCache(const CTV_FaceCache&) = delete;
  CTV_FaceCache& operator=(const CTV_FaceCache&) = delete;

  // The glyph's path for the font's synthetic style and the destination width, made on first request and owned
  // by the cache (a glyph that cannot be loaded is remembered as null). Null for glyph 0xFFFFFFFF or a cache
  // without a face.
  const CTV_PathData* LoadGlyphPath(const CTV_Font* font, uint32_t glyph, int destWidth);

  // Bytes held: glyph bitmaps, 12 per point of every path, the bitmap.
  uint32_t GetCachedSize() const;

  FT_Face GetFace() const { return m_Face; }

  TV_MUTEX m_Lock;
  FT_Face m_Face;
  CTV_MapByteStringToPtr m_SizeMap;
  // Paths by TV_GlyphPathKey.
  CTV_MapByteStringToPtr m_PathMap;
  CTV_DIBitmap* m_pBitmap;
};

// A face cache and its count: one more than the number of users (a new entry starts at 2, a release never goes
// below 1).
class CTV_CountedFaceCache : public CTV_Object {
 public:
  CTV_FaceCache* m_Obj = nullptr;
  uint32_t m_nCount = 0;
};

// The face caches of FreeType faces are keyed by the face, and a face cache never outlives its face: when FreeType
// closes a face (whoever closes it: a font, the font manager, the mapper, the library at the end), the face's
// entry goes from every font cache, with its paths, whatever its count. So a face opened later at the same
// address never finds the glyphs of the one that was there. The caches learn of the close through the face's
// generic finalizer, which the first font cache to see a face takes.
class CTV_FontCache : public CTV_Object {
 public:
  CTV_FontCache();
  ~CTV_FontCache();
  CTV_FontCache(const CTV_FontCache&) = delete;
  CTV_FontCache& operator=(const CTV_FontCache&) = delete;

  // The font's face cache, made on first use; each call adds a user. Null when it cannot be made, or for a face
  // whose generic finalizer belongs to someone else (its close could not be seen).
  CTV_FaceCache* GetCachedFace(const CTV_Font* font);
  // Removes a user.
  void ReleaseCachedFace(const CTV_Font* font);
  // Frees the face caches without users, or all; does nothing while another holder has the lock.
  void FreeCache(bool all = false);

  TV_MUTEX m_Lock;
  uint32_t memoryTotal;
  CTV_FaceCache* lastFaceCache;
  CTV_MapPtrToPtr m_FTFaceMap;
  CTV_MapPtrToPtr m_ExtFaceMap;
  // The next font cache of the process (the list the face finalizer walks).
  CTV_FontCache* m_pNextCache;
};

// Gives back its font's face cache when it goes.
class CTV_FaceCacheHolder {
 public:
  CTV_FaceCacheHolder(CTV_FontCache* cache, const CTV_Font* font) : m_pCache(cache), m_pFont(font) {}
  ~CTV_FaceCacheHolder() {
    if (m_pCache) m_pCache->ReleaseCachedFace(m_pFont);
  }
  CTV_FaceCacheHolder(const CTV_FaceCacheHolder&) = delete;
  CTV_FaceCacheHolder& operator=(const CTV_FaceCacheHolder&) = delete;

 private:
  CTV_FontCache* m_pCache;
  const CTV_Font* m_pFont;
};

// pitch * height + 4 * palette entries; 0 for no bitmap or one without a buffer.
uint32_t TV_GetBitmapMemorySize(const CTV_DIBitmap* bitmap);

#endif  // TVGE_GE_TV_FONTCACHE_H
