/*
 * Collects a producer's rows into a bitmap the storer owns. SetInfo creates the bitmap, and rows
 * arrive either by copy through ComposeScanline or built in place through GetScanlineBuffer.
 * Detach hands the bitmap over, and one never detached is deleted with the storer.
 */
#include "tvge/ge/tv_bitmap_storer.h"

#include <cstring>

CTV_BitmapStorer::CTV_BitmapStorer() : m_pBitmap(nullptr) {}

CTV_BitmapStorer::~CTV_BitmapStorer() { delete m_pBitmap; }

CTV_DIBitmap* CTV_BitmapStorer::Detach() {
  CTV_DIBitmap* bitmap = m_pBitmap;
  m_pBitmap = nullptr;
  return bitmap;
}

bool CTV_BitmapStorer::SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t* palette) {
  // A repeated SetInfo discards the bitmap and every row it holds. After a failed Create no bitmap
  // is held, so later rows are dropped and GetScanlineBuffer returns null.
  delete m_pBitmap;
  m_pBitmap = new CTV_DIBitmap;
  if (!m_pBitmap) return false;
  if (!m_pBitmap->Create(width, height, format)) {
    delete m_pBitmap;
    m_pBitmap = nullptr;
    return false;
  }
  if (palette) m_pBitmap->CopyPalette(palette, 256);
  return true;
}

void CTV_BitmapStorer::ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t* alpha_scanline) {
  if (!m_pBitmap || !scanline || line < 0 || line >= m_pBitmap->GetHeight()) return;
  uint8_t* row = m_pBitmap->GetScanline(line);
  // A row built in place is already there.
  if (row != scanline) std::memcpy(row, scanline, static_cast<size_t>(m_pBitmap->GetPitch()));
  CTV_DIBitmap* mask = m_pBitmap->GetAlphaMask();
  if (mask && alpha_scanline)
    std::memcpy(mask->GetScanline(line), alpha_scanline, static_cast<size_t>(mask->GetPitch()));
}

uint8_t* CTV_BitmapStorer::GetScanlineBuffer(int32_t line) {
  if (!m_pBitmap || line < 0 || line >= m_pBitmap->GetHeight()) return nullptr;
  return m_pBitmap->GetScanline(line);
}
