// Receivers of produced rows: a producer announces the size and format once, then hands over row after row.
// CTV_BitmapStorer collects them into a new bitmap.
#ifndef TVGE_GE_TV_BITMAP_STORER_H
#define TVGE_GE_TV_BITMAP_STORER_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_dib.h"

class ITV_ScanlineComposer {
 public:
  // Takes destination row `line`; the alpha row is null when the rows carry no separate alpha.
  virtual void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t* alpha_scanline) = 0;

  // Announces the size, format and palette (256 colours, or null) of the rows to come; false stops the producer.
  virtual bool SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t* palette) = 0;

  // Where a producer may build row `line` (a whole row of the announced format's default pitch, zero-filled
  // until written) before handing it over with ComposeScanline, sparing a copy; the producer may read the rows
  // it handed over until it is done. Null when the receiver has no such place.
  virtual uint8_t* GetScanlineBuffer(int32_t line) {
    (void)line;
    return nullptr;
  }

 protected:
  ~ITV_ScanlineComposer() = default;
};

class CTV_BitmapStorer final : public ITV_ScanlineComposer, public CTV_Object {
 public:
  CTV_BitmapStorer();
  ~CTV_BitmapStorer();

  // Hands the collected bitmap to the caller; the storer forgets it.
  CTV_DIBitmap* Detach();

  void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t* alpha_scanline) override;
  bool SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t* palette) override;
  uint8_t* GetScanlineBuffer(int32_t line) override;

 private:
  CTV_BitmapStorer(const CTV_BitmapStorer&) = delete;
  CTV_BitmapStorer& operator=(const CTV_BitmapStorer&) = delete;

  CTV_DIBitmap* m_pBitmap;
};

#endif  // TVGE_GE_TV_BITMAP_STORER_H
