// The engine's font manager: the process's one FreeType library (its memory routed to the core memory manager),
// the font mapper, a reference-counted cache of faces made from font data in memory (single fonts keyed by name,
// weight and slant; TrueType collections by size and checksum), and the sixteen built-in standard fonts.
#ifndef TVGE_GE_TV_FONTMGR_H
#define TVGE_GE_TV_FONTMGR_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tvcrt_windows.h"

class CTV_FontMapper;
class ITV_SystemFontInfo;

// The number of built-in standard fonts: the fourteen standard PostScript faces (Courier, Courier-Bold,
// Courier-BoldOblique, Courier-Oblique, Helvetica and its three styles, Times-Roman, Times-Bold,
// Times-BoldItalic, Times-Italic, Symbol, ZapfDingbats), then the serif (14) and sans (15) multiple-master fonts.
#define TVFONT_STANDARD_COUNT 16
#define TVFONT_STANDARD_SYMBOL 12
#define TVFONT_STANDARD_DINGBATS 13
#define TVFONT_STANDARD_SERIF_MM 14
#define TVFONT_STANDARD_SANS_MM 15

// The face slots of a collection record: faces of index 16 or more are refused.
#define TVFONT_COLLECTION_SLOTS 16

class CTV_CachedFontFace : public CTV_Object {
 public:
  // kind 1: one face of a single font; kind 2: the faces of a collection, made on demand.
  CTV_CachedFontFace(int kind, uint8_t* data);
  // Closes every face (the caller holds the engine lock where the font code requires it) and frees the data.
  ~CTV_CachedFontFace();
  CTV_CachedFontFace(const CTV_CachedFontFace&) = delete;
  CTV_CachedFontFace& operator=(const CTV_CachedFontFace&) = delete;

  bool Holds(FT_Face face) const;

  int m_Type;
  union {
    struct {
      int m_bItalic;
      int m_Weight;
      FT_Face m_Face;
    } m_SingleFace;
    struct {
      FT_Face m_TTCFaces[TVFONT_COLLECTION_SLOTS];
    } m_TTCFace;
  };
  uint8_t* m_pFontData;
  int m_RefCount;
};

class CTV_FontMgr : public CTV_Object {
 public:
  CTV_FontMgr();
  // Deletes the mapper, closes and frees every cached face, then the library. Takes no lock.
  ~CTV_FontMgr();
  CTV_FontMgr(const CTV_FontMgr&) = delete;
  CTV_FontMgr& operator=(const CTV_FontMgr&) = delete;

  // Hands the system font info to the mapper, which owns it from then on (without a mapper it is released).
  void SetSystemFontInfo(ITV_SystemFontInfo* info);
  CTV_FontMapper* GetMapper() const { return mapper; }

  // The standard font of an index (0 to 15): the override slot when filled, else the built-in font. False, with
  // the outputs untouched, for a higher index. The built-in Symbol (12) and ZapfDingbats (13) come with the
  // character maps of symbol fonts: Unicode (the map FreeType starts with) from the names of their glyphs, and
  // their byte codes as the symbol map (FT_ENCODING_MS_SYMBOL). Those two are made on first use.
  bool GetStandardFont(const uint8_t*& data, uint32_t& size, uint32_t index);

  // A face over bytes that stay the caller's, at a pixel size of 64; null on any FreeType error. Takes the
  // engine lock.
  FT_Face OpenMemoryFace(const uint8_t* data, uint32_t size, int faceIndex);

  // A cached face of a single font: adds a reference and gives its data; null when not cached.
  FT_Face LookupFace(const CTV_ByteString& faceName, int weight, bool italic, uint8_t*& data);
  // Caches a face over `data`, which the manager owns from now on whatever the result; null (data freed) when
  // FreeType rejects it. When the key is cached already, the cached face gets one more reference and is returned.
  FT_Face CacheFace(const CTV_ByteString& faceName, int weight, bool italic, uint8_t* data, uint32_t size,
                    int faceIndex);

  // The face of a cached collection whose table directory lies at faceOffset: adds a reference; null when the
  // collection is not cached or the face cannot be opened (then without a reference).
  FT_Face LookupCollectionFace(uint32_t collectionSize, uint32_t checksum, uint32_t faceOffset, uint8_t*& data);
  // Caches a collection over `data` (collectionSize bytes, owned by the manager from now on whatever the result)
  // and opens the face at faceOffset; null, and no record kept, when that face cannot be opened.
  FT_Face CacheCollectionFace(uint32_t collectionSize, uint32_t checksum, uint8_t* data, uint32_t size,
                              uint32_t faceOffset);

  // Drops one reference of the record holding the face; the last reference closes its faces and frees its data.
  void ReleaseFace(FT_Face face);

  // Creates the library when there is none yet; the caller holds the engine lock. False when it cannot be made.
  bool InitFTLibrary();
  FT_Library GetFTLibrary() const { return library; }

  TV_MUTEX lock;
  CTV_FontMapper* mapper;
  CTV_MapByteStringToPtr faceMap;
  FT_Library library;
  struct {
    const uint8_t* data;
    uint32_t size;
  } standardFonts[TVFONT_STANDARD_COUNT];

 private:
  FT_Face OpenCollectionSlot(CTV_CachedFontFace* record, uint32_t collectionSize, uint32_t faceOffset);

  FT_Memory m_pFTMemory;
  // The built-in Symbol and ZapfDingbats with their character maps made (owned; null until made or when they
  // cannot be, and then the built-in bytes serve), and whether making them was tried.
  struct {
    uint8_t* data;
    uint32_t size;
    bool tried;
  } m_SymbolFonts[2];
};

// A copy of an OpenType font with CFF outlines (the built-in Symbol or ZapfDingbats) whose character map holds
// the Unicode map that FreeType derives from the names of the glyphs of its CFF font (3,1) and, as the symbol map
// (3,0), the font's own Unicode map, which gives its glyphs by byte code. The copy is a new block of the core
// memory manager; false when the font has no such tables or memory runs out. The caller holds the engine lock.
bool TV_MakeSymbolFontMaps(FT_Library library, const uint8_t* data, uint32_t size, uint8_t** out, uint32_t* outSize);

// The face index of the collection face whose table directory lies at faceOffset: the first index of the offset
// table holding it, else 0. The header's font count is bounded by the data, so nothing outside it is read.
uint32_t TV_GetCollectionFaceIndex(const uint8_t* data, uint32_t size, uint32_t faceOffset);

// A FreeType library whose every allocation goes through the core memory manager, with the default modules and
// properties; false (library null) when it cannot be made. TV_DoneFTLibrary ends it and its memory record.
bool TV_NewFTLibrary(FT_Library* library, FT_Memory* memory);
void TV_DoneFTLibrary(FT_Library library, FT_Memory memory);

#endif  // TVGE_GE_TV_FONTMGR_H
