// The fax module: decoding of bilevel images coded with the CCITT Group 3 one-dimensional, Group 3
// two-dimensional and Group 4 schemes, line by line, a whole-image Group 4 decode for the JBIG2 decoder's MMR
// regions, and Group 4 encoding. Inside the codec a bit 1 is white and 0 black, bits run from the most
// significant bit of each byte, and a row of c pixels occupies the first c bits of its row buffer.
#ifndef TVCODEC_CODEC_CODEC_FAX_H
#define TVCODEC_CODEC_CODEC_FAX_H

#include <cstdint>

#include "tvcodec/codec/codec_scanline.h"
#include "tvcrt/tv_memmgr.h"

class ICodec_FaxModule : public CTV_Object {
 public:
  virtual ~ICodec_FaxModule() = default;

  // A line decoder; K < 0 Group 4, K = 0 Group 3 one-dimensional, K > 0 Group 3 mixed. Columns and rows, when
  // nonzero, give the image size instead of width and height. The source must outlive the decoder. Null when
  // a buffer cannot be allocated or the geometry is unusable.
  virtual ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width,
                                                int32_t height, int32_t K, bool EndOfLine, bool EncodedByteAlign,
                                                bool BlackIs1, int32_t Columns, int32_t Rows, int32_t bpc) = 0;
  // Group 4 codes of 1-bit rows (bit 1 white), pitch bytes apart, with no end-of-line or end-of-block codes,
  // the last byte filled with 0 bits, in a new buffer that the caller frees with TV_Free; false on failure.
  virtual bool Encode(const uint8_t* src_buf, int32_t width, int32_t height, int32_t pitch, uint8_t*& dest_buf,
                      uint32_t& dest_size) = 0;
};

class CCodec_FaxModule : public ICodec_FaxModule {
 public:
  ICodec_ScanlineDecoder* CreateDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height,
                                        int32_t K, bool EndOfLine, bool EncodedByteAlign, bool BlackIs1,
                                        int32_t Columns, int32_t Rows, int32_t bpc) override;
  bool Encode(const uint8_t* src_buf, int32_t width, int32_t height, int32_t pitch, uint8_t*& dest_buf,
              uint32_t& dest_size) override;
};

class CCodec_FaxDecoder : public CCodec_ScanlineDecoder {
 public:
  CCodec_FaxDecoder();
  ~CCodec_FaxDecoder() override;

  bool Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height, int32_t K, bool EndOfLine,
              bool EncodedByteAlign, bool BlackIs1, int32_t Columns, int32_t Rows, int32_t bpc);

  int32_t GetSrcOffset() override;

 protected:
  bool RewindImpl() override;
  const uint8_t* DecodeNextLine() override;
  void DownScaleImpl(int32_t, int32_t) override {}

 private:
  // Moves `bitpos` over zero fill bits to the next byte boundary.
  void AlignToByte(int64_t& bitpos, int64_t bitsize);

  int32_t m_Encoding;
  int32_t m_bEndOfLine;
  int32_t m_bByteAlign;
  int32_t m_bBlack;
  int64_t m_bitpos;
  const uint8_t* m_pSrcBuf;
  uint32_t m_SrcSize;
  uint8_t* m_pScanlineBuf;
  // The reference row's changing elements (the positions where its colour flips) and those of the row being
  // decoded, each room for the column count + 4 positions.
  int32_t* m_pRefChanges;
  int32_t* m_pRowChanges;
};

// Decodes height Group 4 rows into dest_buf, pitch bytes apart (0: (width + 7) / 8), starting at *pbitpos and
// leaving there the position where decoding stopped. Rows stay in the codec's convention (1 white). The
// context is not read.
void Codec_FaxG4Decode(void* context, const uint8_t* src_buf, uint32_t src_size, int32_t* pbitpos,
                       uint8_t* dest_buf, int32_t width, int32_t height, int32_t pitch);

#endif  // TVCODEC_CODEC_CODEC_FAX_H
