// The JPEG 2000 module: decodes JP2-family files and raw codestreams held in memory into a caller's interleaved
// 8-bit buffer, in steps between which a pause object may stop the work.
#ifndef TVCODEC_CODEC_CODEC_JPX_H
#define TVCODEC_CODEC_CODEC_JPX_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class ITV_Pause;
struct CTV_ImageAttribute;
struct CJpxContext;

// Results of ContinueDecode.
enum : int32_t {
  CODEC_JPX_PAUSED = 1,
  CODEC_JPX_FAILED = 4,
  CODEC_JPX_FINISHED = 5,
};

// JP2 enumerated colour spaces as GetImageInfo reports them; 0 for a raw codestream or a space not named here.
enum : uint32_t {
  CODEC_JPX_SPACE_CMYK = 12,
  CODEC_JPX_SPACE_CIELAB = 14,
  CODEC_JPX_SPACE_SRGB = 16,
  CODEC_JPX_SPACE_GRAY = 17,
  CODEC_JPX_SPACE_SYCC = 18,
  CODEC_JPX_SPACE_ESYCC = 24,
};

class ICodec_JpxModule : public CTV_Object {
 public:
  virtual ~ICodec_JpxModule() = default;

  // A decoder over the caller's bytes, which must stay valid while it lives; null, with the reason as the
  // last-error text, when they are neither a JP2-family file nor a codestream, when the codestream the decoding
  // library would read declares more than 16,384 tiles times components or has anything but its image and tile
  // size marker after its start, or when the library refuses them. With colorSpaceFlag set, every codestream
  // component becomes one channel as it stands; otherwise a JP2 file's channels are those its header describes,
  // converted to sRGB where its colour box (colr) asks for that (sYCC, e-sYCC, CIELab, an ICC profile).
  virtual CJpxContext* CreateDecoder(const uint8_t* data, uint32_t size, int32_t colorSpaceFlag) = 0;
  // Width, height, the number of channels that StartDecode delivers and the JP2 colour space (0 for a raw
  // codestream); a JP2-family file also gives the attribute's aspect-ratio field its display resolution.
  virtual void GetImageInfo(CJpxContext* context, uint32_t* width, uint32_t* height, uint32_t* components,
                            uint32_t* colorSpace, CTV_ImageAttribute* attribute) = 0;
  // Prepares decoding into `destination` (height rows of `pitch` bytes); offsets give each channel's byte within
  // a pixel, whose size is the channel count of GetImageInfo; an offset not below it is refused. `flag` is not
  // read.
  virtual bool StartDecode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t flag,
                           const uint8_t* offsets) = 0;
  // One or more steps: CODEC_JPX_PAUSED when the pause object asked, CODEC_JPX_FINISHED at the end,
  // CODEC_JPX_FAILED with the whole destination set to 255.
  virtual int32_t ContinueDecode(CJpxContext* context, ITV_Pause* pause) = 0;
  // StartDecode and the whole decode without pause; true when it finished.
  virtual bool Decode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t flag,
                      const uint8_t* offsets) = 0;
  // Null is allowed.
  virtual void DestroyDecoder(CJpxContext* context) = 0;
  // Why the last refusal or failure of this module and its decoders happened: the decoding library's message, or
  // the module's own reason where the library said nothing or was not asked (a codestream declaring too many
  // tiles, an image too large to deliver, wrong arguments). It stays until the next failure replaces it.
  virtual const char* GetLastError() = 0;
};

class CCodec_JpxModule final : public ICodec_JpxModule {
 public:
  CCodec_JpxModule();
  ~CCodec_JpxModule() override = default;

  CJpxContext* CreateDecoder(const uint8_t* data, uint32_t size, int32_t colorSpaceFlag) override;
  void GetImageInfo(CJpxContext* context, uint32_t* width, uint32_t* height, uint32_t* components,
                    uint32_t* colorSpace, CTV_ImageAttribute* attribute) override;
  bool StartDecode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t flag,
                   const uint8_t* offsets) override;
  int32_t ContinueDecode(CJpxContext* context, ITV_Pause* pause) override;
  bool Decode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t flag,
              const uint8_t* offsets) override;
  void DestroyDecoder(CJpxContext* context) override;
  const char* GetLastError() override { return m_szLastError; }

 private:
  // Makes the formatted reason the last-error text; false.
  bool Refuse(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  char m_szLastError[256];
};

#endif  // TVCODEC_CODEC_CODEC_JPX_H
