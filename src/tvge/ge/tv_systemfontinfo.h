// The engine's view of the fonts installed in the system: the font mapper asks it to enumerate them, to make a
// system font for a name, style, character set and pitch, and to read a system font's data, face name and
// character set. Fonts are opaque handles of the implementation.
#ifndef TVGE_GE_TV_SYSTEMFONTINFO_H
#define TVGE_GE_TV_SYSTEMFONTINFO_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_memmgr.h"

class CTV_FontMapper;

class ITV_SystemFontInfo : public CTV_Object {
 public:
  // Destroys the object.
  virtual void Release() = 0;
  // Reports every installed face to the mapper (CTV_FontMapper::AddInstalledFont).
  virtual bool EnumFontList(CTV_FontMapper* mapper) = 0;
  // A system font for the request, or null; *exact becomes 1 when the name was one of the standard PostScript
  // names (and is left alone otherwise).
  virtual void* MapFont(int weight, int italic, int charset, int pitchFamily, const char* face, int* exact) = 0;
  // A system font of exactly the named family, or null.
  virtual void* GetFont(const char* face) = 0;
  // A table of the font (tag: four characters, big-endian; 0 for the whole font) into buffer (or, without one,
  // its size): the byte count, 0 on failure.
  virtual uint32_t GetFontData(void* font, uint32_t table, uint8_t* buffer, uint32_t size) = 0;
  virtual bool GetFaceName(void* font, CTV_ByteString& name) = 0;
  virtual bool GetFontCharset(void* font, int& charset) = 0;
  virtual int GetFaceIndex(void* font) = 0;
  virtual void DeleteFont(void* font) = 0;
  virtual void* RetainFont(void* font) = 0;

 protected:
  ~ITV_SystemFontInfo() = default;
};

// Told of every face while the system font info enumerates; nothing in the engine installs one.
class ITV_FontEnumObserver {
 public:
  virtual void OnFontFound(const char* face, int charset) = 0;
  virtual void OnEnumDone() = 0;

 protected:
  ~ITV_FontEnumObserver() = default;
};

// The system's default font info (over GDI), or null.
ITV_SystemFontInfo* TV_CreateDefaultFontInfo();

#endif  // TVGE_GE_TV_SYSTEMFONTINFO_H
