// The TIFF module: multi-frame TIFF files read and written over the core runtime's streams with libtiff. A decoder
// context is opened on a readable stream; the caller asks for the number of frames (directories), selects a frame
// by asking for its geometry and tags, then decodes it into a bitmap of that size or fetches its coded strips or
// tiles. An encoder context appends one directory per bitmap to a new file. Failures leave their message in the
// module's last-error text.
#ifndef TVCODEC_CODEC_CODEC_TIFF_H
#define TVCODEC_CODEC_CODEC_TIFF_H

#include <cstdint>

#include "tvcodec/codec/codec_pushinput.h"
#include "tvcrt/tv_memmgr.h"

class CTiffContext;
class CTV_DIBitmap;
class CTV_DIBSource;
class ICodec_IccModule;
class ITV_FileRead;
class ITV_FileStream;
struct CTV_ImageAttribute;

// The largest single block that libtiff may allocate for one file (its own allocations cannot come from the core
// memory manager, so they are bounded instead).
#define CODEC_TIFF_MAX_SINGLE_ALLOC (256 * 1024 * 1024)

class ICodec_TiffModule : public CTV_Object {
 public:
  virtual ~ICodec_TiffModule() = default;

  // A decoder over the stream, which the caller keeps alive and releases after DestroyDecoder; null when the
  // stream holds no readable TIFF file.
  virtual CTiffContext* CreateDecoder(ITV_FileRead* pFile) = 0;
  // The number of frames (directories) of the file.
  virtual void GetFrames(CTiffContext* pContext, int32_t& frames) = 0;
  // The frame's coded strips or tiles, in order, in one new buffer (freed by the caller with TV_Free) of `size`
  // plus their byte counts; `size` becomes that total. The caller sets `size` first, normally to 0.
  virtual bool ReadRawData(CTiffContext* pContext, int32_t frame, uint8_t*& pBuffer, uint32_t& size) = 0;
  // Selects the frame for Decode and reports its geometry, samples per pixel and bits per sample; with an
  // attribute, also its resolution and its orientation, resolution and description tags.
  virtual bool GetFrameInfo(CTiffContext* pContext, int32_t frame, int32_t& width, int32_t& height, int32_t& components,
                            int32_t& bitsPerComponent, CTV_ImageAttribute* pAttribute) = 0;
  // Decodes the selected frame into a bitmap of its size: 32 bits per pixel through the RGBA reader (blue, green,
  // red, alpha), or 1-bit, 8-bit palette and 24-bit RGB frames scanline by scanline.
  virtual bool Decode(CTiffContext* pContext, CTV_DIBitmap* pDIBitmap) = 0;
  // Closes the file; null does nothing.
  virtual void DestroyDecoder(CTiffContext* pContext) = 0;

  // Writes the bitmaps as the frames of a new TIFF file into the stream, each with its attribute when the
  // attribute array is given; true only when every frame was written.
  virtual bool EncodeFrames(ITV_FileStream* pFile, const CTV_DIBSource* const* ppSources, int32_t count,
                            CTV_ImageAttribute* const* ppAttributes) = 0;
  // An encoder over the stream for a file of `frames` frames; null when it cannot be opened.
  virtual CTiffContext* CreateEncoder(ITV_FileStream* pFile, int32_t frames) = 0;
  // Appends one frame. On failure the context is destroyed and must not be used again.
  virtual bool EncodeFrame(CTiffContext* pContext, const CTV_DIBSource* pSource, CTV_ImageAttribute* pAttribute) = 0;
  // Finishes the file and frees the encoder.
  virtual void DestroyEncoder(CTiffContext* pContext) = 0;

  // Selects the frame and reads one tag of a single value into `value` as libtiff's TIFFGetField fills it (a
  // uint16_t, uint32_t, float, ... or a char* for text). 1 when the frame was selected; 0 for a frame that cannot
  // be selected and for tags that carry a count or several values, which are refused.
  virtual int32_t GetTag(CTiffContext* pContext, int32_t frame, uint16_t tag, void* value) = 0;

  // The message of the last failure; it stays until the next failure replaces it.
  virtual const char* GetLastError() const = 0;
};

class CCodec_TiffModule final : public ICodec_TiffModule {
 public:
  // The ICC module converts frames with an embedded CMYK profile; without one they convert through the table.
  explicit CCodec_TiffModule(ICodec_IccModule* pIccModule = nullptr);
  ~CCodec_TiffModule() override = default;

  CTiffContext* CreateDecoder(ITV_FileRead* pFile) override;
  void GetFrames(CTiffContext* pContext, int32_t& frames) override;
  bool ReadRawData(CTiffContext* pContext, int32_t frame, uint8_t*& pBuffer, uint32_t& size) override;
  bool GetFrameInfo(CTiffContext* pContext, int32_t frame, int32_t& width, int32_t& height, int32_t& components,
                    int32_t& bitsPerComponent, CTV_ImageAttribute* pAttribute) override;
  bool Decode(CTiffContext* pContext, CTV_DIBitmap* pDIBitmap) override;
  void DestroyDecoder(CTiffContext* pContext) override;
  bool EncodeFrames(ITV_FileStream* pFile, const CTV_DIBSource* const* ppSources, int32_t count,
                    CTV_ImageAttribute* const* ppAttributes) override;
  CTiffContext* CreateEncoder(ITV_FileStream* pFile, int32_t frames) override;
  bool EncodeFrame(CTiffContext* pContext, const CTV_DIBSource* pSource, CTV_ImageAttribute* pAttribute) override;
  void DestroyEncoder(CTiffContext* pContext) override;
  int32_t GetTag(CTiffContext* pContext, int32_t frame, uint16_t tag, void* value) override;
  const char* GetLastError() const override { return m_szLastError; }

 private:
  CCodec_TiffModule(const CCodec_TiffModule&) = delete;
  CCodec_TiffModule& operator=(const CCodec_TiffModule&) = delete;

  ICodec_IccModule* m_pIccModule;
  char m_szLastError[CODEC_LAST_ERROR_SIZE];
};

#endif  // TVCODEC_CODEC_CODEC_TIFF_H
