#include "tvcodec/codec/codec_tiff_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_exif.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_pushinput.h"
#include "tvcodec/codec/codec_tiff.h"
#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_stream.h"

namespace {

// libtiff's errors on one handle land in the module's last-error text as "module: message"; its warnings are
// dropped. Both stop libtiff from passing the message on to the process-wide handlers.
int ErrorHandler(TIFF*, void* context, const char* module, const char* format, va_list args) {
  char message[CODEC_LAST_ERROR_SIZE];
  int used = 0;
  if (module && *module) used = std::snprintf(message, sizeof(message), "%s: ", module);
  if (used < 0 || used >= static_cast<int>(sizeof(message))) used = 0;
  std::vsnprintf(message + used, sizeof(message) - static_cast<size_t>(used), format, args);
  static_cast<CTiffContext*>(context)->OnLibraryError(message);
  return 1;
}

int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

CTiffContext* Self(thandle_t handle) { return static_cast<CTiffContext*>(static_cast<void*>(handle)); }

// A NUL-terminated copy of a text tag from the core memory manager, or null.
char* CopyText(const char* text) {
  const size_t length = std::strlen(text);
  if (length >= 0x7FFFFFFF) return nullptr;
  char* copy = static_cast<char*>(TV_Alloc(static_cast<uint32_t>(length + 1), 1, 0));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

// The colour space of an ICC profile's header (bytes 16 to 19) says CMYK.
bool IsCmykProfile(const uint8_t* profile, uint32_t size) {
  return size >= 128 && std::memcmp(profile + 16, "CMYK", 4) == 0;
}

template <class T>
void StoreValue(CTV_ExifInfo* exif, uint16_t tag, T value) {
  T* stored = static_cast<T*>(TV_Alloc(sizeof(T), 1, 0));
  if (!stored) return;
  *stored = value;
  exif->SetTiffTag(tag, stored);
}

}  // namespace

CTiffContext::CTiffContext(ITV_FileRead* file, ITV_FileStream* stream, ICodec_IccModule* iccModule, char* errorText)
    : m_pFile(stream ? static_cast<ITV_FileRead*>(stream) : file),
      m_pWriter(stream),
      m_Offset(0),
      m_pTiff(nullptr),
      m_pIccTransform(nullptr),
      m_FrameCount(0),
      m_FramesWritten(0),
      m_pIccModule(iccModule),
      m_pErrorText(errorText),
      m_bLibraryError(false),
      m_FreshFrame(-1),
      m_CurrentFrame(-1) {}

CTiffContext::~CTiffContext() {
  DestroyTransform();
  if (m_pTiff) TIFFClose(m_pTiff);
}

void CTiffContext::SetError(const char* message) {
  if (m_pErrorText && !m_bLibraryError) Codec_SetLastError(m_pErrorText, message);
}

void CTiffContext::OnLibraryError(const char* message) {
  if (m_pErrorText) Codec_SetLastError(m_pErrorText, message);
  m_bLibraryError = true;
}

void CTiffContext::DestroyTransform() {
  if (m_pIccTransform && m_pIccModule) m_pIccModule->DestroyTransform(m_pIccTransform);
  m_pIccTransform = nullptr;
}

bool CTiffContext::Open(int32_t frameCount) {
  m_FrameCount = frameCount;
  if (!m_pFile) {
    SetError("No stream");
    return false;
  }
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    SetError("No space for the open options");
    return false;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, CODEC_TIFF_MAX_SINGLE_ALLOC);
  TIFFOpenOptionsSetErrorHandlerExtR(options, ErrorHandler, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, WarningHandler, nullptr);
  m_pTiff = TIFFClientOpenExt("Tiff Image", m_pWriter ? "a" : "r", static_cast<thandle_t>(static_cast<void*>(this)),
                              ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!m_pTiff) {
    SetError("Not a TIFF file");
    return false;
  }
  // A reader starts with the first directory read.
  if (!m_pWriter) m_FreshFrame = m_CurrentFrame = 0;
  return true;
}

// The client procedures work on the context's 64-bit offset. A read near the end delivers the bytes that exist and
// reports their count, so that libtiff sees a short read for what it is.
tmsize_t CTiffContext::ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  CTiffContext* self = Self(handle);
  if (size <= 0) return 0;
  const int64_t total = self->m_pFile->GetSize();
  if (total < 0 || self->m_Offset >= static_cast<uint64_t>(total)) return 0;
  uint64_t count = static_cast<uint64_t>(total) - self->m_Offset;
  if (count > static_cast<uint64_t>(size)) count = static_cast<uint64_t>(size);
  if (!self->m_pFile->ReadBlock(buffer, static_cast<int64_t>(self->m_Offset), static_cast<size_t>(count))) return 0;
  self->m_Offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t CTiffContext::WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  CTiffContext* self = Self(handle);
  if (!self->m_pWriter || size < 0 || self->m_Offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  if (!self->m_pWriter->WriteBlock(buffer, static_cast<int64_t>(self->m_Offset), static_cast<size_t>(size))) return 0;
  self->m_Offset += static_cast<uint64_t>(size);
  return size;
}

// Offsets from the start, from the current position and from the end (size + offset), each as 64-bit unsigned
// arithmetic so that libtiff's negative relative offsets arrive as it meant them; a result beyond the signed
// 64-bit range fails.
toff_t CTiffContext::SeekProc(thandle_t handle, toff_t offset, int whence) {
  CTiffContext* self = Self(handle);
  uint64_t position;
  switch (whence) {
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position = self->m_Offset + offset;
      break;
    case SEEK_END: {
      const int64_t total = self->m_pFile->GetSize();
      if (total < 0) return static_cast<toff_t>(-1);
      position = static_cast<uint64_t>(total) + offset;
      break;
    }
    default:
      return static_cast<toff_t>(-1);
  }
  if (position > static_cast<uint64_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  self->m_Offset = position;
  return position;
}

int CTiffContext::CloseProc(thandle_t) { return 0; }

toff_t CTiffContext::SizeProc(thandle_t handle) {
  const int64_t total = Self(handle)->m_pFile->GetSize();
  return total < 0 ? 0 : static_cast<toff_t>(total);
}

int CTiffContext::MapProc(thandle_t, void**, toff_t*) { return 0; }

void CTiffContext::UnmapProc(thandle_t, void*, toff_t) {}

int32_t CTiffContext::CountFrames() {
  const tdir_t count = TIFFNumberOfDirectories(m_pTiff);
  m_FrameCount = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  return m_FrameCount;
}

bool CTiffContext::SelectFrame(int32_t frame) {
  if (frame >= 0 && frame == m_FreshFrame) return true;
  m_FreshFrame = -1;
  // The frame libtiff holds is read anew from its own directory's offset, and the one after it is read on from
  // there; any other is found by walking the chain of directories from the first, so that frames asked in order,
  // each perhaps more than once, cost one directory each.
  const bool held =
      m_CurrentFrame >= 0 && TIFFCurrentDirectory(m_pTiff) == static_cast<tdir_t>(m_CurrentFrame);
  const bool again = held && frame == m_CurrentFrame;
  const bool next = held && frame > 0 && frame - 1 == m_CurrentFrame;
  m_CurrentFrame = -1;
  bool read = false;
  if (again) {
    read = TIFFSetSubDirectory(m_pTiff, TIFFCurrentDirOffset(m_pTiff));
  } else if (next) {
    read = TIFFReadDirectory(m_pTiff);
  } else if (frame >= 0) {
    read = TIFFSetDirectory(m_pTiff, static_cast<tdir_t>(frame));
  }
  if (!read) {
    SetError("No such frame");
    return false;
  }
  m_CurrentFrame = frame;
  m_FreshFrame = frame;
  return true;
}

bool CTiffContext::LoadFrameInfo(int32_t frame, int32_t& width, int32_t& height, int32_t& components, int32_t& bpc,
                                 CTV_ImageAttribute* attribute) {
  if (!SelectFrame(frame)) return false;
  width = 0;
  height = 0;
  components = 0;
  DestroyTransform();

  uint32_t imageWidth = 0;
  uint32_t imageLength = 0;
  uint16_t samples = 0;
  uint16_t bitsPerSample = 0;
  uint32_t rowsPerStrip = 0;
  uint32_t iccSize = 0;
  void* iccData = nullptr;
  TIFFGetField(m_pTiff, TIFFTAG_IMAGEWIDTH, &imageWidth);
  TIFFGetField(m_pTiff, TIFFTAG_IMAGELENGTH, &imageLength);
  TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(m_pTiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (!TIFFGetField(m_pTiff, TIFFTAG_ICCPROFILE, &iccSize, &iccData)) iccData = nullptr;
  // Bitmaps measure their sides in 32-bit signed numbers.
  if (imageWidth > INT32_MAX || imageLength > INT32_MAX) {
    SetError("Image too large");
    return false;
  }

  if (attribute) {
    // TIFF counts its units from 1 (none, inch, centimetre).
    uint16_t unit = 0;
    if (!TIFFGetField(m_pTiff, TIFFTAG_RESOLUTIONUNIT, &unit))
      attribute->m_wDPIUnit = TV_RESUNIT_INCH;
    else
      attribute->m_wDPIUnit = static_cast<uint16_t>(unit > RESUNIT_NONE ? unit - 1 : 0);
    CTV_ExifInfo* exif = attribute->m_pExifInfo;
    if (exif) exif->Clear();
    uint16_t orientation = 0;
    if (TIFFGetField(m_pTiff, TIFFTAG_ORIENTATION, &orientation) && orientation && exif)
      StoreValue(exif, TIFFTAG_ORIENTATION, orientation);
    float resolution = 0;
    if (TIFFGetField(m_pTiff, TIFFTAG_XRESOLUTION, &resolution) && resolution != 0) {
      if (exif) StoreValue(exif, TIFFTAG_XRESOLUTION, resolution);
      attribute->m_nXDPI = TVSYS_SaturateToInt(static_cast<double>(resolution) + 0.5);
    }
    resolution = 0;
    if (TIFFGetField(m_pTiff, TIFFTAG_YRESOLUTION, &resolution) && resolution != 0) {
      if (exif) StoreValue(exif, TIFFTAG_YRESOLUTION, resolution);
      attribute->m_nYDPI = TVSYS_SaturateToInt(static_cast<double>(resolution) + 0.5);
    }
    if (exif) {
      static const uint16_t kTextTags[] = {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL};
      for (uint16_t tag : kTextTags) {
        const char* text = nullptr;
        if (!TIFFGetField(m_pTiff, tag, &text) || !text) continue;
        char* copy = CopyText(text);
        if (copy) exif->SetTiffTag(tag, copy);
      }
    }
  }

  bpc = bitsPerSample;
  // Only a profile of CMYK data makes a transform for CMYK pixels: a profile of another colour space would read
  // the four ink bytes as something else (a Lab profile as four doubles a pixel).
  if (iccData && samples == 4 && m_pIccModule && IsCmykProfile(static_cast<const uint8_t*>(iccData), iccSize))
    m_pIccTransform = m_pIccModule->CreateTransform_sRGB(static_cast<const uint8_t*>(iccData), iccSize, 4, 0, 0);
  if (imageLength < rowsPerStrip) TIFFSetField(m_pTiff, TIFFTAG_ROWSPERSTRIP, imageLength);

  width = static_cast<int32_t>(imageWidth);
  height = static_cast<int32_t>(imageLength);
  components = samples;
  return true;
}

// The coded strips (or tiles) of the frame back to back. Their byte counts come from the file: the sum is taken
// in 64 bits and may not exceed the file's size, so a hostile count cannot make the buffer huge.
bool CTiffContext::ReadRawData(int32_t frame, uint8_t*& buffer, uint32_t& size) {
  if (!SelectFrame(frame)) return false;
  m_FreshFrame = -1;
  const bool tiled = TIFFIsTiled(m_pTiff) != 0;
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(m_pTiff) : TIFFNumberOfStrips(m_pTiff);
  const int64_t fileSize = m_pFile->GetSize();
  uint64_t total = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    total += TIFFGetStrileByteCount(m_pTiff, i);
    if (fileSize < 0 || total > static_cast<uint64_t>(fileSize)) {
      SetError("Byte counts exceed the file");
      return false;
    }
  }
  const uint64_t length = total + size;
  if (length == 0 || length > 0x7FFFFFFF) {
    SetError(length == 0 ? "No image data" : "Image data too large");
    return false;
  }
  uint8_t* data = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(length), 1, 0));
  if (!data) {
    SetError("No space for the image data");
    return false;
  }
  uint64_t offset = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    const tmsize_t count = static_cast<tmsize_t>(TIFFGetStrileByteCount(m_pTiff, i));
    if (count == 0) continue;
    const tmsize_t read =
        tiled ? TIFFReadRawTile(m_pTiff, i, data + offset, count) : TIFFReadRawStrip(m_pTiff, i, data + offset, count);
    if (read != count) {
      TV_Free(data, 0);
      buffer = nullptr;
      SetError("Image data cut short");
      return false;
    }
    offset += static_cast<uint64_t>(count);
  }
  // The room the caller asked for behind the data holds zeros rather than whatever the block held before.
  if (length > offset) std::memset(data + offset, 0, static_cast<size_t>(length - offset));
  buffer = data;
  size = static_cast<uint32_t>(length);
  return true;
}

// TIFFGetField writes through as many pointers as the tag has values, plus a count for tags that carry one. The
// caller gives one pointer, so only tags of one value (or one text) are read.
int32_t CTiffContext::GetTag(int32_t frame, uint16_t tag, void* value) {
  if (!SelectFrame(frame)) return 0;
  const TIFFField* field = TIFFFindField(m_pTiff, tag, TIFF_ANY);
  if (!field || !value) {
    SetError("Unknown tag");
    return 0;
  }
  const bool text = TIFFFieldDataType(field) == TIFF_ASCII;
  if (TIFFFieldPassCount(field) || (TIFFFieldReadCount(field) != 1 && !text)) {
    SetError("Tag of several values");
    return 0;
  }
  TIFFGetField(m_pTiff, tag, value);
  return 1;
}
