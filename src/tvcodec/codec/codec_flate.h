// The Flate module: zlib-format compression of whole buffers, of a caller-driven deflate stream and, with the
// PNG and TIFF predictors, decompression of whole buffers and line by line; and the decoding of LZW data. It
// has no state. Buffers it hands out are freed by the caller with TV_Free.
#ifndef TVCODEC_CODEC_CODEC_FLATE_H
#define TVCODEC_CODEC_CODEC_FLATE_H

#include <cstdint>

#include "tvcodec/codec/codec_predictor.h"
#include "tvcodec/codec/codec_scanline.h"
#include "tvcrt/tv_memmgr.h"

// The most bytes that a whole-buffer Flate or LZW decode hands out; a source that decodes to more fails as when
// memory runs out. A gigabyte is far more than any real stream holds (pictures that large are read line by line,
// which this does not limit), and it keeps a source of a megabyte from filling the allocator's largest block.
constexpr uint64_t kCodecMaxDecodedSize = uint64_t{1} << 30;

// Inflates a whole source into a new buffer (estimated_size, when not 0, sizes the first part of it) of at most
// max_size bytes with a 0 after them. Returns the source bytes consumed, with a null buffer and size 0 when the
// output would pass max_size or memory runs out. A damaged stream yields what came before the damage.
uint32_t Codec_FlateDecodeToBuffer(const uint8_t* src_buf, uint32_t src_size, uint32_t estimated_size,
                                   uint64_t max_size, uint8_t*& dest_buf, uint32_t& dest_size);

class ICodec_FlateModule : public CTV_Object {
 public:
  virtual ~ICodec_FlateModule() = default;

  // A line decoder of Flate data followed by a predictor (2 TIFF, 10 and above PNG, others none). Colors,
  // BitsPerComponent and Columns describe the predictor's rows; all three 0 means the image's own. The source
  // must outlive the decoder. Null when a buffer cannot be allocated or the geometry is unusable.
  virtual ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width,
                                                int32_t height, int32_t nComps, int32_t bpc, int32_t predictor,
                                                int32_t Colors, int32_t BitsPerComponent, int32_t Columns) = 0;
  // Decodes a whole LZW or Flate source into a new buffer and undoes the predictor. Returns the source bytes
  // consumed (the buffer null on failure), or -1 when LZW decoding fails or the predictor's rows are unusable.
  virtual int64_t FlateOrLZWDecode(bool bLZW, const uint8_t* src_buf, uint32_t src_size, bool bEarlyChange,
                                   int32_t predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns,
                                   uint32_t estimated_size, uint8_t*& dest_buf, uint32_t& dest_size) = 0;
  // A complete zlib-format stream of the source in a new buffer; false (and a null buffer) on failure.
  virtual bool Encode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf, uint32_t& dest_size) = 0;
  // Applies the predictor to a copy of the source, then encodes it as Encode does.
  virtual bool EncodeWithPredictor(const uint8_t* src_buf, uint32_t src_size, int32_t predictor, int32_t Colors,
                                   int32_t BitsPerComponent, int32_t Columns, uint8_t*& dest_buf,
                                   uint32_t& dest_size) = 0;
  // A caller-driven deflate stream: a new handle (null when zlib refuses), its next input, one step of output
  // into the caller's bytes (dest_size: capacity in, bytes produced out; the result is zlib's code), the output
  // space the last step left free, and the end of the stream.
  virtual void* StartEncode() = 0;
  virtual void SetEncodeInput(void* context, const uint8_t* src_buf, uint32_t src_size) = 0;
  virtual int32_t EncodeChunk(void* context, uint8_t* dest_buf, uint32_t& dest_size, bool bFinish) = 0;
  virtual uint32_t GetEncodeAvailOut(void* context) = 0;
  virtual void EndEncode(void* context) = 0;
};

class CCodec_FlateModule : public ICodec_FlateModule {
 public:
  ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height,
                                        int32_t nComps, int32_t bpc, int32_t predictor, int32_t Colors,
                                        int32_t BitsPerComponent, int32_t Columns) override;
  int64_t FlateOrLZWDecode(bool bLZW, const uint8_t* src_buf, uint32_t src_size, bool bEarlyChange,
                           int32_t predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns,
                           uint32_t estimated_size, uint8_t*& dest_buf, uint32_t& dest_size) override;
  bool Encode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf, uint32_t& dest_size) override;
  bool EncodeWithPredictor(const uint8_t* src_buf, uint32_t src_size, int32_t predictor, int32_t Colors,
                           int32_t BitsPerComponent, int32_t Columns, uint8_t*& dest_buf,
                           uint32_t& dest_size) override;
  void* StartEncode() override;
  void SetEncodeInput(void* context, const uint8_t* src_buf, uint32_t src_size) override;
  int32_t EncodeChunk(void* context, uint8_t* dest_buf, uint32_t& dest_size, bool bFinish) override;
  uint32_t GetEncodeAvailOut(void* context) override;
  void EndEncode(void* context) override;
};

class CCodec_FlateScanlineDecoder : public CCodec_ScanlineDecoder {
 public:
  CCodec_FlateScanlineDecoder();
  ~CCodec_FlateScanlineDecoder() override;

  // False when a buffer cannot be allocated or the geometry is unusable.
  bool Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height, int32_t nComps,
              int32_t bpc, int32_t predictor, int32_t Colors, int32_t BitsPerComponent, int32_t Columns);
  virtual void Release() { delete this; }

  int32_t GetSrcOffset() override;

 protected:
  bool RewindImpl() override;
  const uint8_t* DecodeNextLine() override;
  void DownScaleImpl(int32_t, int32_t) override {}

 private:
  // Decodes one predictor row into `dest` (R bytes) and, for PNG, into the previous row.
  void DecodePredictorRow(uint8_t* dest);

  void* m_pFlate;
  const uint8_t* m_SrcBuf;
  uint32_t m_SrcSize;
  uint8_t* m_pScanline;
  uint8_t* m_pLastLine;
  uint8_t* m_pPredictBuffer;
  uint8_t* m_pPredictRaw;
  int32_t m_Predictor;
  CCodec_PredictorRow m_Row;
  uint32_t m_LeftOver;
};

#endif  // TVCODEC_CODEC_CODEC_FLATE_H
