// The engine's font object: one FreeType face, opened from a random-access read stream that FreeType reads through
// a callback, plus the facts about it the rest of the engine asks for; the description of a substitute font that
// the font mapper fills; and the optional extension that answers for fonts without a face.
#ifndef TVGE_GE_TV_FONT_H
#define TVGE_GE_TV_FONT_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_buffer.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"

class CTV_Font;
class CTV_PathData;

// Substitution flags of CTV_FontSubstitute::m_SubstFlags.
enum : uint32_t {
  TVFONT_SUBST_MM = 0x1,          // a multiple-master face stands in; weight and angle describe the instance
  TVFONT_SUBST_NONSYMBOL = 0x20,  // a non-symbol face was chosen for the request
  TVFONT_SUBST_EXACT = 0x40,      // the chosen face matches the requested name exactly
  TVFONT_SUBST_STANDARD = 0x80,   // a standard or built-in face was chosen
  TVFONT_SUBST_ALIAS = 0x100,     // the requested name is an alias of one of the fourteen standard names
};

// What the font mapper found for a request and how the renderer must imitate what it did not find. The caller
// creates it, hands it to the mapper and owns it (a font deletes its own).
class CTV_FontSubstitute : public CTV_Object {
 public:
  CTV_FontSubstitute();

  uintptr_t m_hFont;  // the system font handle the system font info retained, or 0
  CTV_ByteString m_Family;
  int m_Charset;
  uint32_t m_SubstFlags;
  int m_Weight;
  int m_ItalicAngle;  // degrees; negative slants to the right
  int m_bSubstOfCJK;
  int m_WeightCJK;
  int m_bItalicCJK;
  float m_Scale;  // 0 unless a caller sets it; a glyph path's unit is multiplied by it
};

// Answers for fonts that have no FreeType face. The engine holds one only when something installs it.
class ITV_FontExtension {
 public:
  virtual bool IsItalic(const CTV_Font* font) = 0;
  virtual bool IsBold(const CTV_Font* font) = 0;
  // A path the caller's face cache then owns, or null.
  virtual CTV_PathData* GetGlyphPath(uintptr_t handle, uint32_t glyph, const CTV_Font* font) = 0;

 protected:
  ~ITV_FontExtension() = default;
};

// A font's face lives in the font manager's FreeType library: fonts are destroyed before the engine module.
class CTV_Font : public CTV_Object {
 public:
  CTV_Font();
  ~CTV_Font();
  CTV_Font(const CTV_Font&) = delete;
  CTV_Font& operator=(const CTV_Font&) = delete;

  // Opens face `faceIndex` of the font file; stores the number of faces in the file into faceCount when given.
  // The file must stay open as long as the font.
  bool LoadFile(ITV_FileRead* file, int faceIndex = 0, int* faceCount = nullptr);

  // Closes the face; the caller holds the engine lock.
  void DeleteFace();

  bool IsTTFont() const;
  bool IsItalic() const;
  bool IsBold() const;
  // 0, or FT_FACE_FLAG_FIXED_WIDTH (4) for a monospaced face.
  int IsFixedWidth() const;
  CTV_ByteString GetFamilyName() const;

  // The outline of a glyph in em units (one em is 1.0, y up), with the synthetic slant, emboldening and
  // multiple-master width of the substitute; a new path the caller owns, or null.
  CTV_PathData* LoadGlyphPath(uint32_t glyph, int destWidth) const;

  FT_Face face;
  CTV_FontSubstitute* substitute;
  uint8_t* fontData;
  uint32_t fontDataSize;
  CTV_BinaryBuf otfBuffer;
  int embedded;
  int vertical;
  int sharedFace;
  FT_StreamRec* stream;
  int cachedFace;
  uint8_t* extraData;
};

// Opens face `faceIndex` of a read stream in `library`. The stream record (allocated here, with the blocks of the
// file that FreeType's small reads are served from) goes back through streamOut when given; without streamOut the
// caller hands the record to the face (it clears FT_FACE_FLAG_EXTERNAL_STREAM so that FT_Done_Face frees it). The
// caller holds the engine lock.
bool LoadFileFace(FT_Library library, FT_Face* face, ITV_FileRead* file, FT_StreamRec** streamOut, int faceIndex);

// The read callback of the stream records: the bytes of the file in the record's descriptor at the offset, through
// the record's blocks when LoadFileFace made it, else by a positioned read; 0 when they cannot all be read.
unsigned long FTStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count);

// Whether a read through a stream record that LoadFileFace made has failed since the last call, which forgets it;
// false for any other record. FreeType goes on with some of the pieces it cannot read (a glyph's metrics), so a
// glyph loaded while a read failed is not the font's.
bool FTStreamTakeFailure(FT_Stream stream);

#endif  // TVGE_GE_TV_FONT_H
