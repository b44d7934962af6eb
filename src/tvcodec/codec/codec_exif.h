// An image's tag store, supplied by the caller inside a CTV_ImageAttribute: the raw Exif block of a file, a map of
// the tags read from Exif data and a map of TIFF tags, each from the tag number to a value on the heap.
#ifndef TVCODEC_CODEC_CODEC_EXIF_H
#define TVCODEC_CODEC_CODEC_EXIF_H

#include <cstdint>

#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"

class CTV_ExifInfo : public CTV_Object {
 public:
  CTV_ExifInfo();
  virtual ~CTV_ExifInfo();

  // The stored value of one tag, looked for among the TIFF tags and then among the Exif tags; false when the
  // tag is in neither.
  virtual bool GetInfo(uint16_t tag, void*& value);

  // Frees the raw block (its size stays as it was) and every value of both maps, then empties the maps.
  void Clear();

  // Stores a TIFF tag's value (allocated with TV_Alloc; the store owns it from now on), freeing the value the tag
  // had; a value that cannot be stored is freed. Numbers are kept in the tag's own type (SHORT as uint16_t,
  // RATIONAL as float), texts NUL-terminated.
  void SetTiffTag(uint16_t tag, void* value);

  // The raw Exif block, allocated with TV_Alloc and owned, and its size.
  uint8_t* m_pExifData;
  uint32_t m_dwExifDataLen;
  // Tag number to a value allocated with TV_Alloc.
  CTV_MapPtrToPtr m_TagMap;
  CTV_MapPtrToPtr m_TiffTagMap;

 private:
  CTV_ExifInfo(const CTV_ExifInfo&) = delete;
  CTV_ExifInfo& operator=(const CTV_ExifInfo&) = delete;
};

#endif  // TVCODEC_CODEC_CODEC_EXIF_H
