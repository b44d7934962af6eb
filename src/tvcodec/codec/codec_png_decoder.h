// The PNG module's pull decoder over libpng. It reads the header when it is made, records the caller's output
// requests, applies them in ReadHeader, and hands out rows pass by pass or the whole image. Rows are taken from
// libpng in order; a request for an earlier row starts the read over from the stream's beginning.
#ifndef TVCODEC_CODEC_CODEC_PNG_DECODER_H
#define TVCODEC_CODEC_CODEC_PNG_DECODER_H

#include <png.h>

#include <cstdint>

#include "tvcodec/codec/codec_png.h"
#include "tvcodec/codec/codec_png_glue.h"

class CCodec_PngDecoder final : public ICodec_PngDecoder {
 public:
  // An open decoder over `file` whose failures are recorded in `last_error`, or null (the file is released then
  // when bOwnFile). A given attribute is filled from the header.
  static CCodec_PngDecoder* Create(char* last_error, ITV_FileRead* file, bool bOwnFile, CTV_ImageAttribute* attribute);

  ~CCodec_PngDecoder() override;

  bool ReadScanline(int32_t pass, int32_t line, uint8_t* buffer) override;
  uint8_t* ReadImage() override;
  int32_t GetNumberOfPasses() override;
  int32_t GetWidth() override { return m_Width; }
  int32_t GetHeight() override { return m_Height; }
  int32_t GetChannels() override { return m_Channels; }
  int32_t GetBitDepth() override { return m_BitDepth; }
  int32_t GetRowBytes() override { return m_RowBytes; }
  int32_t GetColorType() override { return m_ColorType; }
  void SetScreenGamma(double gamma) override { m_ScreenGamma = gamma; }
  void SetStrip16() override { m_bStrip16 = 1; }
  void SetStripAlpha() override { m_bStripAlpha = 1; }
  void SetExpandGray() override { m_bExpandGray = 1; }
  void SetPaletteToRgb() override { m_bPaletteToRgb = 1; }
  void SetGrayToRgb() override { m_bGrayToRgb = 1; }
  void SetBgr() override { m_bBgr = 1; }
  void SetSwapAlpha() override { m_bSwapAlpha = 1; }
  void SetSwap16() override { m_bSwap16 = 1; }
  void SetFiller(int32_t position, uint32_t value) override;
  void SetTrnsToAlpha() override { m_bTrnsToAlpha = 1; }
  void SetBackground(uint32_t color) override;
  bool ReadHeader() override;

 private:
  CCodec_PngDecoder(char* last_error, ITV_FileRead* file, bool bOwnFile);

  // Sets up a read from the stream's beginning up to the image data, filling the attribute when one is given;
  // false (with no libpng structures left) on failure.
  bool SetupRead(CTV_ImageAttribute* attribute);
  // Takes the prepared read when nothing has used it yet, else sets up a fresh one with the requests applied.
  bool StartRead();
  void DestroyRead();
  // Turns the recorded requests, the gamma and the background into libpng transforms; runs under ReadHeader's
  // recovery point.
  void ApplyRequests();
  // Width, height, bit depth, colour type, row bytes and channels from libpng's current description.
  void LoadImageInfo();
  bool Fail(const char* message);

  int32_t m_Width;
  int32_t m_Height;
  int32_t m_Channels;
  int32_t m_NumPasses;
  int32_t m_ColorType;
  int32_t m_BitDepth;
  int32_t m_RowBytes;
  uint8_t* m_pImage;
  char* m_pLastError;
  png_structp m_pPng;
  png_infop m_pInfo;
  // Rows taken from libpng since the current read began, counted across passes (pass x height + line of the
  // next row); -1 while no read is under way.
  int64_t m_RowsRead;
  // Set once a row or whole-image read has begun on the prepared read.
  int32_t m_bReadUsed;
  CCodec_PngReadSource m_Source;
  int32_t m_bOwnFile;
  // Set once ReadHeader was asked to apply the requests; a fresh read then applies them again.
  int32_t m_bHeaderApplied;

  int32_t m_bStrip16;
  int32_t m_bStripAlpha;
  int32_t m_bExpandGray;
  int32_t m_bGrayToRgb;
  int32_t m_bPaletteToRgb;
  int32_t m_bBgr;
  int32_t m_bSwapAlpha;
  int32_t m_bSwap16;
  int32_t m_bTrnsToAlpha;
  int32_t m_bFiller;
  int32_t m_FillerPosition;
  uint32_t m_FillerValue;
  int32_t m_bBackground;
  png_color_16 m_Background;
  double m_ScreenGamma;
};

#endif  // TVCODEC_CODEC_CODEC_PNG_DECODER_H
