// The font-file faces of the mapper: each file of the font-file source read just far enough to learn its faces'
// family, style, weight, pitch and charsets, one record per face, and the record that best fits a request.
#include <cstdlib>
#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

const char kAssertFile[] = "../../src/tvge/ge/tv_ge_fontmap";

// No bounds check: the caller supplies four readable bytes (two for GetBE16).
uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// `size` bytes at `offset`, inside the file; empty when they are not all there.
CTV_ByteString ReadAt(ITV_FileRead* file, uint64_t offset, uint32_t size) {
  // The offsets and sizes passed in come from 32-bit fields, so the 64-bit sum cannot wrap; a zero
  // size also returns empty, so an empty table looks like a missing one.
  const int64_t fileSize = file->GetSize();
  if (size == 0 || fileSize < 0 || offset + size > static_cast<uint64_t>(fileSize)) return CTV_ByteString();
  CTV_ByteString bytes;
  char* buffer = bytes.GetBuffer(static_cast<int32_t>(size));
  if (!buffer) return CTV_ByteString();
  // A failed read empties the buffer before returning, so no half-filled string is returned.
  if (!file->ReadBlock(buffer, static_cast<int64_t>(offset), size)) {
    bytes.ReleaseBuffer(0);
    return CTV_ByteString();
  }
  bytes.ReleaseBuffer(static_cast<int32_t>(size));
  return bytes;
}

// The charset bits of an OS/2 code-page range.
uint32_t CharsetsFromCodePageRange(uint32_t range) {
  // The listed bits pass through, 0x80000 and 0x200000 both fold into 0x80000, and the top bit
  // stays; these are the bit values TV_CharsetsFromCharmaps sets. Example: 0x200002 gives 0x80002;
  // 0x1 alone keeps nothing and becomes 0x200000.
  uint32_t charsets = range & (0x2 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x10000 | 0x20000 | 0x40000 | 0x100000);
  if (range & (0x80000 | 0x200000)) charsets |= 0x80000;
  if (range & 0x80000000u) charsets |= 0x80000000u;
  return charsets ? charsets : 0x200000;
}

}  // namespace

CTV_FontFileFace::CTV_FontFileFace()
    : m_pFile(nullptr),
      m_Face(nullptr),
      m_Charsets(0),
      m_FileSize(0),
      m_FontOffset(0),
      m_Weight(0),
      m_bItalic(0),
      m_PitchFamily(0),
      m_FaceIndex(0) {}

CTV_FontFileFace::~CTV_FontFileFace() {
  // The face MatchFontFile opened owns its stream record, so closing it frees that as well.
  if (m_Face) FT_Done_Face(m_Face);
}

CTV_ByteString TV_LoadTableFromFontFile(ITV_FileRead* file, const uint8_t* directory, uint32_t count, uint32_t tag) {
  // Each directory entry is 16 bytes: the tag, then the file offset at +8 and the length at +12;
  // the caller supplies count entries. The first entry with the tag wins, and ReadAt checks its
  // range against the file.
  if (!file || !directory) return CTV_ByteString();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = directory + 16 * i;
    if (GetBE32(entry) != tag) continue;
    return ReadAt(file, GetBE32(entry + 8), GetBE32(entry + 12));
  }
  return CTV_ByteString();
}

CTV_ByteString TV_ReadStringFromFile(ITV_FileRead* file, uint32_t size) {
  // Reads from the file's current position; sizes above 0x7FFFFFFF cannot be an int32 buffer
  // length. The string is cut to the bytes actually read.
  if (!file || size == 0 || size > 0x7FFFFFFF) return CTV_ByteString();
  CTV_ByteString bytes;
  char* buffer = bytes.GetBuffer(static_cast<int32_t>(size));
  if (!buffer) return CTV_ByteString();
  const size_t read = file->ReadBlock(buffer, static_cast<size_t>(size));
  bytes.ReleaseBuffer(static_cast<int32_t>(read));
  return bytes;
}

void TV_CharsetsFromCharmaps(FT_Face face, CTV_FontFileFace* record) {
  if (!face || !record) return;
  // Bits are only ORed in, never cleared; unlisted encodings add nothing.
  for (int i = 0; i < face->num_charmaps; ++i) {
    switch (face->charmaps[i]->encoding) {
      case FT_ENCODING_WANSUNG:
      case FT_ENCODING_JOHAB:
        record->m_Charsets |= 0x80000;
        break;
      case FT_ENCODING_BIG5:
        record->m_Charsets |= 0x100000;
        break;
      case FT_ENCODING_PRC:
        record->m_Charsets |= 0x40000;
        break;
      case FT_ENCODING_SJIS:
        record->m_Charsets |= 0x20000;
        break;
      case FT_ENCODING_MS_SYMBOL:
        record->m_Charsets |= 0x80000000u;
        break;
      case FT_ENCODING_ADOBE_STANDARD:
      case FT_ENCODING_ADOBE_EXPERT:
      case FT_ENCODING_ADOBE_LATIN_1:
      case FT_ENCODING_ADOBE_CUSTOM:
        record->m_Charsets |= 0x200000;
        break;
      default:
        break;
    }
  }
}

int TV_GetFontFileFaceScore(const CTV_FontFileFace& record, int weight, bool italic, uint32_t charsetBits,
                            int pitchFamily, const CTV_ByteString& normalized) {
  // Example: charsets cover the request (90), the name contains it (45), pitch and italic match
  // (35), record weight 400 against 700 adds (900-300)/140 = 4, total 174. The weight term is at
  // most 6 and truncates toward zero; an empty charsetBits always earns the 90.
  int score = 0;
  if ((record.m_Charsets & charsetBits) == charsetBits) score += 90;
  if (TV_NormalizeFontName(record.m_FaceName).Find(normalized) >= 0) score += 45;
  if (record.m_PitchFamily == (pitchFamily & TVFONT_PITCH_FIXED)) score += 25;
  if (record.m_bItalic == (italic ? 1 : 0)) score += 10;
  score += static_cast<int>((900 - std::abs(record.m_Weight - weight)) / 140.0);
  return score;
}

bool CTV_FontMapper::UpdateFontFiles() {
  if (!m_pFontFileSource) return false;
  CTV_AutoLock hold(&m_Mutex);
  const int count = m_pFontFileSource->CountFiles();
  // Scans when nothing has been scanned yet or the source grew; a rescan walks every file again,
  // and ReportFace drops faces already known.
  if (m_nFilesScanned == 0 || m_nFilesScanned < count) ScanFontFiles();
  m_nFilesScanned = count;
  return true;
}

void CTV_FontMapper::ScanFontFiles() {
  // The caller holds m_Mutex.
  const int count = m_pFontFileSource->CountFiles();
  for (int i = 0; i < count; ++i) {
    ITV_FileRead* file = m_pFontFileSource->GetFile(i);
    if (file) ReportFontFile(file);
  }
}

void CTV_FontMapper::ReportFontFile(ITV_FileRead* file) {
  if (!TV_ASSERT_TEXT(file != nullptr, "pFile", kAssertFile)) return;
  const int64_t size64 = file->GetSize();
  // At least the 12-byte header, and at most what a uint32_t holds, since records keep the size in
  // 32 bits.
  if (size64 < 12 || size64 > 0xFFFFFFFFll) return;
  const uint32_t size = static_cast<uint32_t>(size64);
  uint8_t header[12];
  if (!file->ReadBlock(header, 0, sizeof(header))) return;
  if (GetBE32(header) != 0x74746366) {  // not 'ttcf'
    // A single font: one face, index 0, at offset 0.
    ReportFace(file, size, 0, 0);
    return;
  }
  // A collection: as many faces as the header gives and the file can hold offsets for.
  uint32_t faces = GetBE32(header + 8);
  // Example: a 40-byte file has room for (40-12)/4 = 7 offsets, so a header claiming 100 faces
  // yields 7.
  const uint32_t room = (size - 12) / 4;
  if (faces > room) faces = room;
  if (faces == 0) return;
  uint8_t* offsets = static_cast<uint8_t*>(TV_Alloc(faces, 4, TV_ALLOC_MAYFAIL));
  if (!offsets) return;
  if (file->ReadBlock(offsets, 12, static_cast<size_t>(faces) * 4)) {
    // Each offset is reported with its position, which is the face index LoadFile opens.
    for (uint32_t i = 0; i < faces; ++i) ReportFace(file, size, GetBE32(offsets + 4 * i), static_cast<int>(i));
  }
  TV_Free(offsets, 0);
}

void CTV_FontMapper::ReportFace(ITV_FileRead* file, uint32_t fileSize, uint32_t faceOffset, int faceIndex) {
  CTV_Font font;
  // Only faces FreeType can open get a record.
  if (!font.LoadFile(file, faceIndex)) return;
  CTV_FontFileFace* record = new CTV_FontFileFace;
  if (!record) return;
  record->m_FileSize = fileSize;
  record->m_bItalic = font.IsItalic() ? 1 : 0;
  // Weight is only ever 700 or 400, pitch only 1 or 0.
  record->m_Weight = font.IsBold() ? 700 : 400;
  record->m_PitchFamily = font.IsFixedWidth() ? 1 : 0;
  record->m_FaceIndex = faceIndex;
  CTV_ByteString style, faceName;
  if (font.IsTTFont()) {
    // The 12-byte offset table at the face's offset; bytes 4-5 hold the table count, so the
    // directory below is at most 65535 * 16 bytes.
    const CTV_ByteString header = ReadAt(file, faceOffset, 12);
    if (header.IsEmpty()) {
      delete record;
      return;
    }
    const uint32_t tableCount = GetBE16(header.GetPtr() + 4);
    // The directory is read where this face's offset table says, not where the stream happens to stand.
    const CTV_ByteString tables = ReadAt(file, uint64_t(faceOffset) + 12, tableCount * 16);
    // With zero tables the directory is empty, no table is found, the name falls back to
    // "Untitled" and the charsets come from the character maps.
    if (tableCount > 0 && tables.IsEmpty()) {
      delete record;
      return;
    }
    const CTV_ByteString names = TV_LoadTableFromFontFile(file, tables.GetPtr(), tableCount, 0x6E616D65);
    style = TV_GetNameFromNameTable(names.GetPtr(), static_cast<uint32_t>(names.GetLength()), 2);
    faceName = TV_GetNameFromNameTable(names.GetPtr(), static_cast<uint32_t>(names.GetLength()), 1);
    record->m_pFile = file;
    record->m_FontTables = tables;
    record->m_FontOffset = faceOffset;
    const CTV_ByteString os2 = TV_LoadTableFromFontFile(file, tables.GetPtr(), tableCount, 0x4F532F32);
    // At least 86 bytes, so the 32-bit value at 78 lies inside.
    if (os2.GetLength() >= 86)
      record->m_Charsets = CharsetsFromCodePageRange(GetBE32(os2.GetPtr() + 78));
    else
      TV_CharsetsFromCharmaps(font.face, record);
  } else {
    // Faces that are not TrueType keep no directory, offset 0, and charsets from FreeType's
    // character maps.
    style = font.face->style_name ? font.face->style_name : "";
    faceName = font.GetFamilyName();
    record->m_pFile = file;
    record->m_FontOffset = 0;
    TV_CharsetsFromCharmaps(font.face, record);
  }
  if (faceName.IsEmpty()) faceName = "Untitled";
  // Example: family "Serif" with style "Bold Italic" becomes "Serif Bold Italic".
  if (!style.IsEmpty() && style != "Regular") {
    faceName += ' ';
    faceName += style;
  }
  record->m_FaceName = faceName;
  // The key joins name, raw table directory and numbers, so a face reported again by a rescan
  // finds its record and the new one is deleted. Example numbers: charsets 2, offset 0, size 5000,
  // upright, weight 400, pitch 0 print as "205000N4000".
  CTV_ByteString key(faceName);
  key += record->m_FontTables;
  CTV_ByteString numbers;
  numbers.Format("%u%u%u%s%d%d", record->m_Charsets, record->m_FontOffset, record->m_FileSize,
                 record->m_bItalic ? "I" : "N", record->m_Weight, record->m_PitchFamily);
  key += numbers;
  void* existing = nullptr;
  if (m_FileFaces.Lookup(key, existing)) {
    delete record;
    return;
  }
  // The map owns the record; m_pFile is the source's file, kept as given.
  m_FileFaces.SetAt(key, record);
}

CTV_FontFileFace* CTV_FontMapper::MatchFontFile(int weight, bool italic, int charset, int pitchFamily,
                                                const char* family) {
  // Scans first, so files added to the source since the last call take part.
  if (!UpdateFontFiles()) return nullptr;
  const CTV_ByteString normalized = TV_NormalizeFontName(family ? family : "");
  const uint32_t bits = TV_CodePageBitsFromCharset(charset);
  CTV_FontFileFace* best = nullptr;
  int bestScore = 0;
  TV_POSITION pos = m_FileFaces.GetStartPosition();
  while (pos) {
    CTV_ByteString key;
    void* value = nullptr;
    m_FileFaces.GetNextAssoc(pos, key, value);
    CTV_FontFileFace* record = static_cast<CTV_FontFileFace*>(value);
    const int score = TV_GetFontFileFaceScore(*record, weight, italic, bits, pitchFamily, normalized);
    // Ties keep the first record in map order.
    if (!best || score > bestScore) {
      best = record;
      bestScore = score;
    }
  }
  // A name match (45) or a charset match (90) passes; matching pitch, italic and weight alone
  // reach only 25 + 10 + 6 = 41 and are refused.
  if (!best || bestScore < 45 || !best->m_pFile) return nullptr;
  // The face is opened once, on the first match, under the engine lock in the font manager's
  // library, and kept on the record.
  if (!best->m_Face) {
    CTV_AutoLock engine(TV_GetEngineLock());
    if (!m_pFontMgr || !m_pFontMgr->InitFTLibrary()) return nullptr;
    FT_Face face = nullptr;
    if (!LoadFileFace(m_pFontMgr->GetFTLibrary(), &face, best->m_pFile, nullptr, best->m_FaceIndex)) return nullptr;
    // A width of 0 tells FreeType to use the height.
    FT_Set_Pixel_Sizes(face, 0, 64);
    // The face owns its stream record from now on: FT_Done_Face frees it.
    face->face_flags &= ~static_cast<FT_Long>(FT_FACE_FLAG_EXTERNAL_STREAM);
    best->m_Face = face;
  }
  return best;
}
