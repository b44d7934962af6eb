// The PNG module: a pull decoder over a stream, a buffer or a file; push decoding of bytes as they arrive, with
// the header and each row handed to callbacks; and encoding of a bitmap. Failures leave their message in the
// module's last-error text.
#ifndef TVCODEC_CODEC_CODEC_PNG_H
#define TVCODEC_CODEC_CODEC_PNG_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CTV_DIBSource;
class ITV_FileRead;
class ITV_FileWrite;
struct CTV_ImageAttribute;
struct CPngProgressiveContext;

// PNG colour types.
enum : int32_t {
  TV_PNG_COLOR_GRAY = 0,
  TV_PNG_COLOR_RGB = 2,
  TV_PNG_COLOR_PALETTE = 3,
  TV_PNG_COLOR_GRAY_ALPHA = 4,
  TV_PNG_COLOR_RGB_ALPHA = 6,
};

// The pull decoder. Right after it is made, the getters report the file's own values; the Set operations only
// record requests, which ReadHeader applies; after ReadHeader the getters report the delivered form.
class ICodec_PngDecoder : public CTV_Object {
 public:
  virtual ~ICodec_PngDecoder() = default;

  // Reads one row of one interlace pass into `buffer` (row bytes long); the rows of a pass combine into the row
  // they are read into, so after the last pass every row is complete.
  virtual bool ReadScanline(int32_t pass, int32_t line, uint8_t* buffer) = 0;
  // The whole image, height x row bytes, owned by the decoder; null on failure.
  virtual uint8_t* ReadImage() = 0;
  // 1, or 7 for an Adam7-interlaced image.
  virtual int32_t GetNumberOfPasses() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetChannels() = 0;
  virtual int32_t GetBitDepth() = 0;
  virtual int32_t GetRowBytes() = 0;
  virtual int32_t GetColorType() = 0;
  virtual void SetScreenGamma(double gamma) = 0;
  // 16-bit samples cut to 8.
  virtual void SetStrip16() = 0;
  virtual void SetStripAlpha() = 0;
  // Gray below 8 bits widened to 8.
  virtual void SetExpandGray() = 0;
  virtual void SetPaletteToRgb() = 0;
  virtual void SetGrayToRgb() = 0;
  // Blue, green, red order.
  virtual void SetBgr() = 0;
  // Alpha before the colour samples.
  virtual void SetSwapAlpha() = 0;
  // 16-bit samples little-endian.
  virtual void SetSwap16() = 0;
  // A filler sample before (0) or after (1) the colour samples.
  virtual void SetFiller(int32_t position, uint32_t value) = 0;
  virtual void SetTrnsToAlpha() = 0;
  // Compositing on a background: gray bits 0-7, red 8-15, green 16-23, blue 24-31.
  virtual void SetBackground(uint32_t color) = 0;
  // Applies the recorded requests (and always the gamma and the file's own background) and refreshes the
  // image description.
  virtual bool ReadHeader() = 0;
};

// Push decoding: the header callback receives the file's colour type and gamma 1.0 and writes the colour type it
// wants delivered and its screen gamma; the row-buffer callback supplies the buffer of a row (null: not wanted);
// the completion callback tells that a pass's pixels of a row are in its buffer. False from either of the first
// two stops the decode.
typedef bool (*Codec_PngReadHeaderCallback)(void* user, int32_t width, int32_t height, int32_t bpc, int32_t pass,
                                            int32_t* color_type, double* gamma);
typedef bool (*Codec_PngAskScanlineBufCallback)(void* user, int32_t line, uint8_t** buffer);
typedef void (*Codec_PngFillScanlineBufCompletedCallback)(void* user, int32_t pass, int32_t line);

class ICodec_PngModule : public CTV_Object {
 public:
  virtual ~ICodec_PngModule() = default;

  // Over a stream, released by the decoder when bTakeOver is nonzero.
  virtual ICodec_PngDecoder* CreateDecoder(ITV_FileRead* file, int32_t bTakeOver, CTV_ImageAttribute* attribute) = 0;
  // Over the caller's bytes, which must stay valid while the decoder lives.
  virtual ICodec_PngDecoder* CreateDecoder(const uint8_t* data, uint32_t size, CTV_ImageAttribute* attribute) = 0;
  virtual ICodec_PngDecoder* CreateDecoder(const char16_t* path, CTV_ImageAttribute* attribute) = 0;
  virtual ICodec_PngDecoder* CreateDecoder(const char* path, CTV_ImageAttribute* attribute) = 0;

  // Into the caller's stream, released at the end when bTakeOver is nonzero.
  virtual bool Encode(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace, int32_t bTakeOver,
                      CTV_ImageAttribute* attribute) = 0;
  // Into a new buffer that the caller frees with TV_Free; also a failed encode hands over what was written.
  virtual bool Encode(const CTV_DIBSource* source, uint8_t*& buffer, uint32_t& size, int32_t interlace,
                      CTV_ImageAttribute* attribute) = 0;
  virtual bool Encode(const CTV_DIBSource* source, const char16_t* path, int32_t interlace,
                      CTV_ImageAttribute* attribute) = 0;
  virtual bool Encode(const CTV_DIBSource* source, const char* path, int32_t interlace,
                      CTV_ImageAttribute* attribute) = 0;

  // The message of the last failure; it stays until the next failure replaces it.
  virtual const char* GetLastError() = 0;

  // Push decoding, with the callbacks of the module stored before the start.
  virtual CPngProgressiveContext* StartProgressive(void* user) = 0;
  virtual void FinishProgressive(CPngProgressiveContext* context) = 0;
  // True when the bytes were taken, whether or not the image is complete.
  virtual bool InputProgressive(CPngProgressiveContext* context, const uint8_t* data, uint32_t size,
                                CTV_ImageAttribute* attribute) = 0;
};

class CCodec_PngModule final : public ICodec_PngModule {
 public:
  CCodec_PngModule();
  ~CCodec_PngModule() override = default;

  ICodec_PngDecoder* CreateDecoder(ITV_FileRead* file, int32_t bTakeOver, CTV_ImageAttribute* attribute) override;
  ICodec_PngDecoder* CreateDecoder(const uint8_t* data, uint32_t size, CTV_ImageAttribute* attribute) override;
  ICodec_PngDecoder* CreateDecoder(const char16_t* path, CTV_ImageAttribute* attribute) override;
  ICodec_PngDecoder* CreateDecoder(const char* path, CTV_ImageAttribute* attribute) override;
  bool Encode(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace, int32_t bTakeOver,
              CTV_ImageAttribute* attribute) override;
  bool Encode(const CTV_DIBSource* source, uint8_t*& buffer, uint32_t& size, int32_t interlace,
              CTV_ImageAttribute* attribute) override;
  bool Encode(const CTV_DIBSource* source, const char16_t* path, int32_t interlace,
              CTV_ImageAttribute* attribute) override;
  bool Encode(const CTV_DIBSource* source, const char* path, int32_t interlace, CTV_ImageAttribute* attribute) override;
  const char* GetLastError() override { return m_szLastError; }
  CPngProgressiveContext* StartProgressive(void* user) override;
  void FinishProgressive(CPngProgressiveContext* context) override;
  bool InputProgressive(CPngProgressiveContext* context, const uint8_t* data, uint32_t size,
                        CTV_ImageAttribute* attribute) override;

  // The push-decoding callbacks, stored by the user of push decoding before StartProgressive. A decode that
  // reaches a header or row-buffer callback that is not set fails as if the callback had refused.
  Codec_PngReadHeaderCallback ReadHeaderCallback;
  Codec_PngAskScanlineBufCallback AskScanlineBufCallback;
  Codec_PngFillScanlineBufCompletedCallback FillScanlineBufCompletedCallback;

 private:
  // The decoder over a file the path forms opened, or null with "File Open Failed!" when there is none.
  ICodec_PngDecoder* CreateFileDecoder(ITV_FileRead* file, CTV_ImageAttribute* attribute);
  // The encode into a file the path forms created (and the encode then releases), or false with
  // "File Open Failed!" when there is none.
  bool EncodeFile(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace, CTV_ImageAttribute* attribute);
  // Runs one encode into `file`; releases the file at the end when bOwnFile.
  bool EncodeStream(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace, bool bOwnFile,
                    CTV_ImageAttribute* attribute);

  char m_szLastError[256];
};

#endif  // TVCODEC_CODEC_CODEC_PNG_H
