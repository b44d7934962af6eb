// One open TIFF file of the TIFF module: the stream and offset that libtiff's client procedures work on, the
// libtiff handle, and the selected frame's colour transform. The module creates, drives and destroys contexts;
// the CMYK hook reaches the transform through the context that libtiff hands it as client data.
#ifndef TVCODEC_CODEC_CODEC_TIFF_CONTEXT_H
#define TVCODEC_CODEC_CODEC_TIFF_CONTEXT_H

#include <tiffio.h>

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CCodec_IccTransform;
class CTV_DIBitmap;
class CTV_DIBSource;
class ICodec_IccModule;
class ITV_FileRead;
class ITV_FileStream;
class ITV_FileWrite;
struct CTV_ImageAttribute;

class CTiffContext : public CTV_Object {
 public:
  // A reader over `file`, or a writer over `stream`; neither is owned. Messages of libtiff and of the context go
  // to `errorText` (a module's 256-byte last-error text).
  CTiffContext(ITV_FileRead* file, ITV_FileStream* stream, ICodec_IccModule* iccModule, char* errorText);
  // Destroys the transform, then closes the libtiff handle (which flushes a file being written).
  ~CTiffContext();

  // Opens libtiff over the stream ("r" for a reader, "a" for a writer); false with the message recorded.
  bool Open(int32_t frameCount);

  // Reading.
  int32_t CountFrames();
  bool LoadFrameInfo(int32_t frame, int32_t& width, int32_t& height, int32_t& components, int32_t& bpc,
                     CTV_ImageAttribute* attribute);
  bool Decode(CTV_DIBitmap* bitmap);
  bool ReadRawData(int32_t frame, uint8_t*& buffer, uint32_t& size);
  int32_t GetTag(int32_t frame, uint16_t tag, void* value);

  // Writing: one directory per bitmap.
  bool EncodeFrame(const CTV_DIBSource* source, CTV_ImageAttribute* attribute);

  // The libtiff handle, for reading what the selected frame's directory holds now.
  TIFF* GetHandle() const { return m_pTiff; }

  // What the CMYK hook converts through.
  CCodec_IccTransform* GetIccTransform() const { return m_pIccTransform; }
  ICodec_IccModule* GetIccModule() const { return m_pIccModule; }

  // Starts an operation of the module: no libtiff error seen yet.
  void BeginOperation() { m_bLibraryError = false; }
  // Records a failure of the context in the last-error text, unless libtiff has already said what went wrong
  // during this operation.
  void SetError(const char* message);
  // Records one of libtiff's error messages.
  void OnLibraryError(const char* message);

  // libtiff's client procedures, with the context as client data.
  static tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size);
  static tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size);
  static toff_t SeekProc(thandle_t handle, toff_t offset, int whence);
  static int CloseProc(thandle_t handle);
  static toff_t SizeProc(thandle_t handle);
  static int MapProc(thandle_t handle, void** base, toff_t* size);
  static void UnmapProc(thandle_t handle, void* base, toff_t size);

 private:
  CTiffContext(const CTiffContext&) = delete;
  CTiffContext& operator=(const CTiffContext&) = delete;

  bool SelectFrame(int32_t frame);
  void DestroyTransform();

  // The decode paths (codec_tiff_decode.cpp).
  bool DecodeRgba(CTV_DIBitmap* bitmap);
  bool DecodeScanlines(CTV_DIBitmap* bitmap);

  ITV_FileRead* m_pFile;     // the stream read from (a writer's stream through its read side)
  ITV_FileWrite* m_pWriter;  // the stream written to, null for a reader
  uint64_t m_Offset;         // the client procedures' position
  TIFF* m_pTiff;
  CCodec_IccTransform* m_pIccTransform;  // CMYK to sRGB, from the selected frame's embedded profile
  int32_t m_FrameCount;                  // directories read, or frames announced for writing
  int32_t m_FramesWritten;
  ICodec_IccModule* m_pIccModule;
  char* m_pErrorText;
  bool m_bLibraryError;
  // The frame whose directory libtiff has just read and nothing has decoded from since (-1: none); selecting it
  // again needs no second reading.
  int32_t m_FreshFrame;
  // The frame whose directory libtiff holds (-1: not known).
  int32_t m_CurrentFrame;
};

#endif  // TVCODEC_CODEC_CODEC_TIFF_CONTEXT_H
