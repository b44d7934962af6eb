// The image attribute record: resolution, author, time and format-specific details that the image decoders fill
// and the encoders read. Callers own it and pass it by pointer (null: none); the codec layer never makes one.
#ifndef TVCODEC_CODEC_CODEC_ATTRIBUTE_H
#define TVCODEC_CODEC_CODEC_ATTRIBUTE_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"

class CTV_ExifInfo;

// Resolution units.
enum : uint16_t {
  TV_RESUNIT_NONE = 0,
  TV_RESUNIT_INCH = 1,
  TV_RESUNIT_CENTIMETER = 2,
  TV_RESUNIT_METER = 3,
};

// The size of the time text, its NUL included.
#define TV_IMAGE_TIME_SIZE 20

struct CTV_ImageAttribute {
  int32_t m_nXDPI = 0;
  int32_t m_nYDPI = 0;
  float m_fAspectRatio = 0;
  uint16_t m_wDPIUnit = TV_RESUNIT_NONE;
  CTV_ByteString m_strAuthor;
  // "%4d:%2d:%2d %2d:%2d:%2d", NUL-terminated.
  char m_strTime[TV_IMAGE_TIME_SIZE] = {};
  int32_t m_nGifLeft = 0;
  int32_t m_nGifTop = 0;
  uint32_t m_Reserved1 = 0;
  uint32_t m_Reserved2 = 0;
  uint32_t m_nBmpCompressType = 0;
  CTV_ExifInfo* m_pExifInfo = nullptr;
};

#endif  // TVCODEC_CODEC_CODEC_ATTRIBUTE_H
