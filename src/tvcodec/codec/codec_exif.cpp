/*
 * Implements the tag store: each map is keyed by the tag number itself, turned into a pointer, and
 * owns its heap values, which are freed when they are replaced, cleared, or the store is
 * destroyed.
 */
#include "tvcodec/codec/codec_exif.h"

namespace {

void* TagKey(uint16_t tag) { return reinterpret_cast<void*>(static_cast<uintptr_t>(tag)); }

void FreeValues(CTV_MapPtrToPtr& map) {
  TV_POSITION position = map.GetStartPosition();
  while (position) {
    void* key = nullptr;
    void* value = nullptr;
    map.GetNextAssoc(position, key, value);
    if (value) TV_Free(value, 0);
  }
  map.RemoveAll();
}

}  // namespace

CTV_ExifInfo::CTV_ExifInfo() : m_pExifData(nullptr), m_dwExifDataLen(0) {}

CTV_ExifInfo::~CTV_ExifInfo() { Clear(); }

bool CTV_ExifInfo::GetInfo(uint16_t tag, void*& value) {
  // The TIFF map is searched first, so a tag held in both maps yields its TIFF value.
  return m_TiffTagMap.Lookup(TagKey(tag), value) || m_TagMap.Lookup(TagKey(tag), value);
}

void CTV_ExifInfo::SetTiffTag(uint16_t tag, void* value) {
  void* old = nullptr;
  // Storing the same pointer again must not free it.
  if (m_TiffTagMap.Lookup(TagKey(tag), old) && old && old != value) TV_Free(old, 0);
  m_TiffTagMap[TagKey(tag)] = value;
  // A map that could not make room for the tag wrote into a scratch slot: the value is then not kept.
  void* stored = nullptr;
  if (value && (!m_TiffTagMap.Lookup(TagKey(tag), stored) || stored != value)) TV_Free(value, 0);
}

void CTV_ExifInfo::Clear() {
  if (m_pExifData) TV_Free(m_pExifData, 0);
  // Reset so that a later Clear, such as the destructor's, does not free the block twice.
  m_pExifData = nullptr;
  FreeValues(m_TagMap);
  FreeValues(m_TiffTagMap);
}
