// Line-by-line decoders: the interface that the codec modules hand out, and the base that owns the geometry,
// the position, an optional cache of decoded lines and the logic of random line access, rewinding and pausable
// skipping. A concrete decoder supplies only a restart at line 0, the decoding of the next line and the
// adaptation of its output to a requested size.
#ifndef TVCODEC_CODEC_CODEC_SCANLINE_H
#define TVCODEC_CODEC_CODEC_SCANLINE_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class ITV_Pause;

class ICodec_ScanlineDecoder : public CTV_Object {
 public:
  virtual ~ICodec_ScanlineDecoder() = default;

  // Source bytes consumed so far; -1 when the decoder cannot tell.
  virtual int32_t GetSrcOffset() = 0;

  // Asks for a smaller output (negative sizes count as their absolute values) and turns the line cache on.
  virtual void DownScale(int32_t dest_width, int32_t dest_height) = 0;

  // Line `line` of the output, or null when it cannot be produced. The pointer stays valid until the next call
  // on the decoder (a cached line: until the cache is freed or replaced).
  virtual const uint8_t* GetScanline(int32_t line) = 0;

  // Decodes ahead so that `line` comes next, asking the pause object after every line; true when it stopped to
  // pause (call again with the same line to go on).
  virtual bool SkipToScanline(int32_t line, ITV_Pause* pause) = 0;

  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t CountComponents() = 0;
  virtual int32_t GetBitsPerComponent() = 0;
  virtual bool IsColorTransformed() = 0;

  // Frees the line cache.
  virtual void ClearImageData() = 0;
};

// The line cache: one block holding its header and then height x pitch bytes of lines, filled in order from
// line 0.
struct CCodec_ImageDataCache {
  int32_t m_Width;
  int32_t m_Height;
  int32_t m_nCachedLines;

  uint8_t* GetLines() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class CCodec_ScanlineDecoder : public ICodec_ScanlineDecoder {
 public:
  CCodec_ScanlineDecoder();
  ~CCodec_ScanlineDecoder() override;

  int32_t GetSrcOffset() override { return -1; }
  void DownScale(int32_t dest_width, int32_t dest_height) override;
  const uint8_t* GetScanline(int32_t line) override;
  bool SkipToScanline(int32_t line, ITV_Pause* pause) override;
  int32_t GetWidth() override { return m_OutputWidth; }
  int32_t GetHeight() override { return m_OutputHeight; }
  int32_t CountComponents() override { return m_nComps; }
  int32_t GetBitsPerComponent() override { return m_bpc; }
  bool IsColorTransformed() override { return m_bColorTransformed != 0; }
  void ClearImageData() override;

 protected:
  // Restarts decoding at line 0; false when that is impossible.
  virtual bool RewindImpl() = 0;
  // The next line in the decoder's own line buffer, or null when no line can be produced.
  virtual const uint8_t* DecodeNextLine() = 0;
  // Adapts the output width, height and pitch to a requested size (both non-negative).
  virtual void DownScaleImpl(int32_t dest_width, int32_t dest_height) = 0;

  int32_t m_OrigWidth;
  int32_t m_OrigHeight;
  int32_t m_DownScale;
  int32_t m_OutputWidth;
  int32_t m_OutputHeight;
  int32_t m_nComps;
  int32_t m_bpc;
  int32_t m_Pitch;
  int32_t m_bColorTransformed;
  // The line that the next DecodeNextLine produces; -1 before any line was decoded.
  int32_t m_NextLine;
  const uint8_t* m_pLastScanline;
  CCodec_ImageDataCache* m_pDataCache;

 private:
  // Decodes the next line and caches it when it is the next one the cache lacks.
  const uint8_t* ReadNextLine();
  bool IsCached(int32_t line) const { return m_pDataCache && line < m_pDataCache->m_nCachedLines; }
  uint8_t* CachedLine(int32_t line) const;

  CCodec_ScanlineDecoder(const CCodec_ScanlineDecoder&) = delete;
  CCodec_ScanlineDecoder& operator=(const CCodec_ScanlineDecoder&) = delete;
};

#endif  // TVCODEC_CODEC_CODEC_SCANLINE_H
