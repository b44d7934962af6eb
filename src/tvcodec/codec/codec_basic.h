// The basic module: the RunLength stream encoding (encode, and decode line by line) and ASCII85 (encode). It has
// no state. Both encoders hand back a new buffer that the caller frees with TV_Free.
#ifndef TVCODEC_CODEC_CODEC_BASIC_H
#define TVCODEC_CODEC_CODEC_BASIC_H

#include <cstdint>

#include "tvcodec/codec/codec_scanline.h"
#include "tvcrt/tv_memmgr.h"

class ITV_FileRead;

class ICodec_BasicModule : public CTV_Object {
 public:
  virtual ~ICodec_BasicModule() = default;

  // A new buffer holding the complete encoding, ending with the end-of-data byte 128; false (and a null buffer)
  // when the buffer cannot be allocated.
  virtual bool RunLengthEncode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf,
                               uint32_t& dest_size) = 0;
  // A new buffer of base-85 text in lines of 75 to 79 characters, ending with "~>"; false (and a null buffer)
  // when the buffer cannot be allocated.
  virtual bool A85Encode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf, uint32_t& dest_size) = 0;
  // A line decoder reading the stream from its start in chunks; the stream must outlive the decoder.
  virtual ICodec_ScanlineDecoder* CreateRunLengthDecoder(ITV_FileRead* file, int32_t width, int32_t height,
                                                         int32_t nComps, int32_t bpc) = 0;
  // A line decoder over the caller's buffer, which must outlive the decoder; null when the data decode to fewer
  // bytes than the image needs.
  virtual ICodec_ScanlineDecoder* CreateRunLengthDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width,
                                                         int32_t height, int32_t nComps, int32_t bpc) = 0;
};

class CCodec_BasicModule : public ICodec_BasicModule {
 public:
  bool RunLengthEncode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf, uint32_t& dest_size) override;
  bool A85Encode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf, uint32_t& dest_size) override;
  ICodec_ScanlineDecoder* CreateRunLengthDecoder(ITV_FileRead* file, int32_t width, int32_t height, int32_t nComps,
                                                 int32_t bpc) override;
  ICodec_ScanlineDecoder* CreateRunLengthDecoder(const uint8_t* src_buf, uint32_t src_size, int32_t width,
                                                 int32_t height, int32_t nComps, int32_t bpc) override;
};

// Decodes RunLength data line by line, from a buffer or from a stream read in chunks. Runs may span lines and,
// in the stream form, chunks.
class CCodec_RLScanlineDecoder : public CCodec_ScanlineDecoder {
 public:
  static constexpr uint32_t kChunkSize = 20480;

  CCodec_RLScanlineDecoder();
  ~CCodec_RLScanlineDecoder() override;

  // Buffer form; false when a buffer cannot be allocated, the geometry is unusable or the data are too short.
  bool Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height, int32_t nComps,
              int32_t bpc);
  // Stream form; false for a null stream, an unusable geometry or when a buffer cannot be allocated.
  bool Create(ITV_FileRead* file, int32_t width, int32_t height, int32_t nComps, int32_t bpc);

  int32_t GetSrcOffset() override;

 protected:
  bool RewindImpl() override;
  const uint8_t* DecodeNextLine() override;
  void DownScaleImpl(int32_t, int32_t) override {}

 private:
  bool SetGeometry(int32_t width, int32_t height, int32_t nComps, int32_t bpc);
  // Reads the chunk at the stream offset; false (and the end of data) when nothing more can be read.
  bool ReadChunk();
  // True when a source byte is available at the source offset, reading the next chunk in the stream form.
  bool HaveSourceByte();
  // Takes the next length byte, and for a repeat run its byte; 128 when the source is exhausted.
  void GetNextOperator();

  int32_t m_bStream;
  ITV_FileRead* m_pFile;
  uint64_t m_StreamOffset;
  uint64_t m_StreamSize;
  uint8_t* m_pChunk;
  uint32_t m_LineBytesFilled;
  int32_t m_bLineComplete;
  uint8_t* m_pScanline;
  const uint8_t* m_pSrcBuf;  // the caller's buffer, or the chunk buffer in the stream form
  uint32_t m_SrcSize;
  uint32_t m_dwLineBytes;
  // The next unread source byte.
  uint32_t m_SrcOffset;
  // Where the current run begins, less the literal bytes already handed out: the bytes consumed.
  uint32_t m_RunOffset;
  int32_t m_bEOD;
  // The current run's length byte: below 128 a literal run of m_Operator + 1 bytes, above 128 a repeat run of
  // 257 - m_Operator bytes, 128 the end. A repeat run cut by a line end keeps 257 - m_Operator bytes for the
  // next line, so its value can reach 256.
  uint32_t m_Operator;
  uint8_t m_RepeatByte;
  int32_t m_bNeedOperator;
};

#endif  // TVCODEC_CODEC_CODEC_BASIC_H
