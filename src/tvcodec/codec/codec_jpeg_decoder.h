// The JPEG module's line decoder over a JPEG held in memory, with output scaled down by 1, 2, 4 or 8.
#ifndef TVCODEC_CODEC_CODEC_JPEG_DECODER_H
#define TVCODEC_CODEC_CODEC_JPEG_DECODER_H

#include <csetjmp>
#include <cstdint>

#include "tvcodec/codec/codec_jpeg_glue.h"
#include "tvcodec/codec/codec_scanline.h"

class ICodec_JpegProvider;

// The scale factor for an output of at most about the requested size: 8, 4, 2 or 1, the largest not above the
// smaller of the two ratios. A requested size of 0 gives 1.
int32_t Codec_JpegChooseScale(int32_t image_width, int32_t image_height, int32_t width, int32_t height);

class CCodec_JpegDecoder final : public CCodec_ScanlineDecoder {
 public:
  CCodec_JpegDecoder();
  ~CCodec_JpegDecoder() override;

  // Opens the decoder over the caller's bytes, which it only reads (data without an EOI marker at the end decode as
  // if they had one); false when the data are no JPEG of at least the given components and width.
  bool Create(const uint8_t* data, uint32_t size, int32_t width, int32_t height, int32_t components,
              int32_t colorTransform);
  // Hands the decoder's work to a provider; false when the provider makes no context.
  bool CreateWithProvider(ICodec_JpegProvider* provider, const uint8_t* data, uint32_t size, int32_t width,
                          int32_t height, int32_t components, int32_t colorTransform);

  int32_t GetSrcOffset() override;

  // Destroys the decoder.
  virtual void Release() { delete this; }

 protected:
  bool RewindImpl() override;
  const uint8_t* DecodeNextLine() override;
  void DownScaleImpl(int32_t dest_width, int32_t dest_height) override;

 private:
  // Creates the decompressor and reads the header; false on failure.
  bool InitDecode();
  void DestroyDecompressor();

  jmp_buf m_JmpBuf;
  jpeg_decompress_struct m_Cinfo;
  jpeg_error_mgr m_Jerr;
  jpeg_source_mgr m_Src;
  jpeg_progress_mgr m_Progress;
  const uint8_t* m_SrcBuf;
  uint32_t m_SrcSize;
  uint8_t* m_pScanlineBuf;
  int32_t m_bInited;
  // Lines can be read: decompression started and no library error since.
  int32_t m_bStarted;
  // The decompressor has only read its header; a start would not need a fresh one.
  int32_t m_bFresh;
  int32_t m_bJpegTransform;
  ICodec_JpegProvider* m_pExtProvider;
  void* m_pExtContext;
  uint32_t m_nDefaultScaleDenom;
};

#endif  // TVCODEC_CODEC_CODEC_JPEG_DECODER_H
