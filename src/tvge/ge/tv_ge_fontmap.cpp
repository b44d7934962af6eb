#include "tvge/ge/tv_ge_fontmap.h"

#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_systemfontinfo.h"

namespace {

uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

CTV_ByteString TV_NormalizeFontName(const CTV_ByteStringC& name) {
  CTV_ByteString norm(name);
  norm.Remove(' ');
  norm.Remove('-');
  norm.Remove(',');
  const int32_t plus = norm.Find('+');
  if (plus > 0) norm = norm.Left(plus);
  norm.MakeLower();
  return norm;
}

CTV_ByteString TV_GetNameFromNameTable(const uint8_t* table, uint32_t size, uint32_t nameID) {
  if (!table || size < 6) return CTV_ByteString();
  const uint32_t count = GetBE16(table + 2);
  const uint32_t stringOffset = GetBE16(table + 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 6 + 12ull * i;
    if (at + 12 > size) break;
    const uint8_t* record = table + at;
    if (GetBE16(record) != 1 || GetBE16(record + 2) != 0 || GetBE16(record + 6) != nameID) continue;
    const uint32_t length = GetBE16(record + 8);
    const uint64_t start = uint64_t(stringOffset) + GetBE16(record + 10);
    if (start + length > size) return CTV_ByteString();
    return CTV_ByteString(table + start, static_cast<int32_t>(length));
  }
  return CTV_ByteString();
}

CTV_FontMapper::CTV_FontMapper(CTV_FontMgr* mgr)
    : m_pFontMgr(mgr),
      m_bListLoaded(0),
      m_MMFaces{nullptr, nullptr},
      m_pFontInfo(nullptr),
      m_StandardFaces{},
      m_pEnumObserver(nullptr) {}

CTV_FontMapper::~CTV_FontMapper() {
  CTV_AutoLock engine(TV_GetEngineLock());
  for (FT_Face& face : m_StandardFaces) {
    if (face) FT_Done_Face(face);
    face = nullptr;
  }
  for (FT_Face& face : m_MMFaces) {
    if (face) FT_Done_Face(face);
    face = nullptr;
  }
  if (m_pFontInfo) m_pFontInfo->Release();
  m_pFontInfo = nullptr;
}

void CTV_FontMapper::SetSystemFontInfo(ITV_SystemFontInfo* info) {
  if (!info) return;
  if (m_pFontInfo) m_pFontInfo->Release();
  m_pFontInfo = info;
}

void CTV_FontMapper::AddInstalledFont(const CTV_ByteString& name, int charset) {
  if (!m_pFontInfo) return;
  if (m_CharsetArray.Find(static_cast<uint32_t>(charset)) == -1) {
    m_CharsetArray.Add(static_cast<uint32_t>(charset));
    m_FaceArray.Add(name);
  }
  if (name == m_LastFamily) return;
  bool localized = false;
  for (int32_t i = 0; i < name.GetLength(); ++i) {
    if (static_cast<uint8_t>(name.GetAt(i)) > 0x80) {
      localized = true;
      break;
    }
  }
  if (localized) {
    // A name in another script: the PostScript name of its font goes before it, so that documents naming the
    // font in Latin letters find it.
    void* font = m_pFontInfo->GetFont(name.GetCStr());
    if (!font) {
      int exact = 0;
      font = m_pFontInfo->MapFont(0, 0, 1, 0, name.GetCStr(), &exact);
      if (!font) return;
    }
    CTV_ByteString psName = GetPostScriptName(font);
    if (!psName.IsEmpty()) {
      CTV_ByteString entry(" ");
      entry += psName;
      m_InstalledTTFonts.Add(entry);
    }
    m_pFontInfo->DeleteFont(font);
  }
  m_InstalledTTFonts.Add(name);
  m_LastFamily = name;
}

void CTV_FontMapper::LoadInstalledFonts() {
  if (!m_pFontInfo || m_bListLoaded) return;
  CTV_AutoLock hold(&m_Lock.m_Mutex);
  if (m_bListLoaded) return;
  m_pFontInfo->EnumFontList(this);
  m_bListLoaded = 1;
}

CTV_ByteString CTV_FontMapper::MatchInstalledFonts(const CTV_ByteString& normalized) {
  LoadInstalledFonts();
  for (int i = m_InstalledTTFonts.GetSize() - 1; i >= 0; --i) {
    const CTV_ByteString& entry = *m_InstalledTTFonts.GetAt(i);
    if (TV_NormalizeFontName(entry) != normalized) continue;
    if (entry.GetLength() > 0 && entry.GetAt(0) == ' ') {
      if (i + 1 < m_InstalledTTFonts.GetSize()) return *m_InstalledTTFonts.GetAt(i + 1);
      return CTV_ByteString();
    }
    return entry;
  }
  return CTV_ByteString();
}

CTV_ByteString CTV_FontMapper::GetPostScriptName(void* font) {
  const uint32_t nameTag = 0x6E616D65;  // 'name'
  const uint32_t size = m_pFontInfo ? m_pFontInfo->GetFontData(font, nameTag, nullptr, 0) : 0;
  if (size == 0) return CTV_ByteString();
  uint8_t* table = static_cast<uint8_t*>(TV_Alloc(size, 1, TV_ALLOC_MAYFAIL));
  if (!table) return CTV_ByteString();
  const uint32_t read = m_pFontInfo->GetFontData(font, nameTag, table, size);
  CTV_ByteString name = TV_GetNameFromNameTable(table, read < size ? read : size, 6);
  TV_Free(table, 0);
  return name;
}
