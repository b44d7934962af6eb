// The JPEG module: a line decoder over a JPEG in memory with output scaled by 1, 2, 4 or 8; an information reader
// (size, components, precision, colour transform, the ICC profile from its APP2 chunks, resolution, Exif data and
// the author-and-time block); an encoder of a bitmap into a new buffer; and a pull-style context that is fed the
// input as it arrives. An optional provider takes every operation over.
#ifndef TVCODEC_CODEC_CODEC_JPEG_H
#define TVCODEC_CODEC_CODEC_JPEG_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CTV_DIBSource;
class ICodec_ScanlineDecoder;
struct CTV_ImageAttribute;
struct CJpegProgressiveContext;

// Results of ReadHeader on a pull-style context.
enum : int32_t {
  CODEC_JPEG_HEADER_READ = 0,
  CODEC_JPEG_HEADER_FAILED = 1,
  CODEC_JPEG_HEADER_NEED_DATA = 2,
};

// An outside JPEG implementation to which the module forwards its work. The decoder operations work on a context
// of the provider's own; the others have the module's arguments and results.
class ICodec_JpegProvider {
 public:
  virtual ~ICodec_JpegProvider() = default;

  virtual void* CreateDecoder(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                              int32_t components, int32_t colorTransform) = 0;
  virtual void DestroyDecoder(void* context) = 0;
  virtual void DownScale(void* context, int32_t width, int32_t height) = 0;
  virtual bool Rewind(void* context) = 0;
  virtual const uint8_t* DecodeNextLine(void* context) = 0;
  virtual uint32_t GetSrcOffset(void* context) = 0;

  virtual bool LoadInfo(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height, int32_t* components,
                        int32_t* bitsPerComponent, int32_t* colorTransform, uint8_t** iccBuffer,
                        uint32_t* iccLength, CTV_ImageAttribute* attribute) = 0;
  virtual bool Encode(const CTV_DIBSource* source, uint8_t** buffer, uint32_t* size, int32_t quality,
                      const uint8_t* icc, uint32_t iccLength, CTV_ImageAttribute* attribute) = 0;
  virtual CJpegProgressiveContext* StartProgressive() = 0;
  virtual void FinishProgressive(CJpegProgressiveContext* context) = 0;
  virtual void InputProgressive(CJpegProgressiveContext* context, const uint8_t* data, uint32_t size) = 0;
  virtual int32_t ReadHeader(CJpegProgressiveContext* context, int32_t* width, int32_t* height,
                             int32_t* components, CTV_ImageAttribute* attribute) = 0;
  virtual bool StartScanline(CJpegProgressiveContext* context, int32_t scaleDenominator) = 0;
  virtual bool ReadScanline(CJpegProgressiveContext* context, uint8_t* destination) = 0;
  virtual uint32_t GetAvailInput(CJpegProgressiveContext* context, uint8_t** availableData) = 0;
};

class ICodec_JpegModule : public CTV_Object {
 public:
  virtual ~ICodec_JpegModule() = default;

  // Hands every later operation to the provider; null returns to the built-in code.
  virtual void SetProvider(ICodec_JpegProvider* provider) = 0;

  // A line decoder over the caller's bytes, which must stay valid while it lives and which it never writes: data
  // that do not end with an EOI marker decode as if they had one. The image must have at least `components`
  // components and be at least `width` wide. colorTransform 0 delivers a three-component image without an Adobe
  // marker in the file's own colour space. Null on failure.
  virtual ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                                int32_t components, int32_t colorTransform) = 0;

  // The image's description; the ICC profile (both outputs given) comes back in a block the caller frees with
  // TV_Free, or null with length 0 when the file has none or its chunks do not fit together.
  virtual bool LoadInfo(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height, int32_t* components,
                        int32_t* bitsPerComponent, int32_t* colorTransform, uint8_t** iccBuffer,
                        uint32_t* iccLength, CTV_ImageAttribute* attribute) = 0;

  // Encodes a bitmap of 8 bits per pixel or more without palette into a new buffer that the caller frees with
  // TV_Free.
  virtual bool Encode(const CTV_DIBSource* source, uint8_t** buffer, uint32_t* size, int32_t quality,
                      const uint8_t* icc, uint32_t iccLength, CTV_ImageAttribute* attribute) = 0;

  // The pull-style context: StartProgressive, InputProgressive with the first bytes, ReadHeader until it gives
  // 0, StartScanline until true, ReadScanline once a line (each false or 2 asking for more input while the data
  // are incomplete), FinishProgressive.
  virtual CJpegProgressiveContext* StartProgressive() = 0;
  virtual void FinishProgressive(CJpegProgressiveContext* context) = 0;
  virtual void InputProgressive(CJpegProgressiveContext* context, const uint8_t* data, uint32_t size) = 0;
  virtual int32_t ReadHeader(CJpegProgressiveContext* context, int32_t* width, int32_t* height,
                             int32_t* components, CTV_ImageAttribute* attribute) = 0;
  virtual bool StartScanline(CJpegProgressiveContext* context, int32_t scaleDenominator) = 0;
  virtual bool ReadScanline(CJpegProgressiveContext* context, uint8_t* destination) = 0;
  // The count of input bytes not consumed yet; availableData, when given, receives the first of them (null when
  // none remain).
  virtual uint32_t GetAvailInput(CJpegProgressiveContext* context, uint8_t** availableData) = 0;
};

class CCodec_JpegModule final : public ICodec_JpegModule {
 public:
  CCodec_JpegModule() : m_pProvider(nullptr) {}
  ~CCodec_JpegModule() override = default;

  void SetProvider(ICodec_JpegProvider* provider) override { m_pProvider = provider; }
  ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                        int32_t components, int32_t colorTransform) override;
  bool LoadInfo(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height, int32_t* components,
                int32_t* bitsPerComponent, int32_t* colorTransform, uint8_t** iccBuffer, uint32_t* iccLength,
                CTV_ImageAttribute* attribute) override;
  bool Encode(const CTV_DIBSource* source, uint8_t** buffer, uint32_t* size, int32_t quality, const uint8_t* icc,
              uint32_t iccLength, CTV_ImageAttribute* attribute) override;
  CJpegProgressiveContext* StartProgressive() override;
  void FinishProgressive(CJpegProgressiveContext* context) override;
  void InputProgressive(CJpegProgressiveContext* context, const uint8_t* data, uint32_t size) override;
  int32_t ReadHeader(CJpegProgressiveContext* context, int32_t* width, int32_t* height, int32_t* components,
                     CTV_ImageAttribute* attribute) override;
  bool StartScanline(CJpegProgressiveContext* context, int32_t scaleDenominator) override;
  bool ReadScanline(CJpegProgressiveContext* context, uint8_t* destination) override;
  uint32_t GetAvailInput(CJpegProgressiveContext* context, uint8_t** availableData) override;

 private:
  ICodec_JpegProvider* m_pProvider;
};

#endif  // TVCODEC_CODEC_CODEC_JPEG_H
