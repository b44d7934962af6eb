#include "tvge/ge/tv_dib_holder.h"

#include "tvge/ge/tv_dib.h"

CTV_DIBSourceHolder::CTV_DIBSourceHolder(const CTV_DIBSource* src) : m_pBitmap(nullptr) {
  if (!src) return;
  uint8_t* buffer = src->GetBuffer();
  if (!buffer) {
    m_pBitmap = src->Clone();
    return;
  }
  CTV_DIBitmap* view = new CTV_DIBitmap;
  if (!view) return;
  // The view keeps the source's own pitch, so that its rows are the source's rows.
  if (!view->Create(src->GetWidth(), src->GetHeight(), src->GetFormat(), buffer, src->GetPitch())) {
    delete view;
    return;
  }
  view->CopyPalette(src->GetPalette(), 256);
  view->CopyAlphaMask(src->GetAlphaMask());
  m_pBitmap = view;
}

CTV_DIBSourceHolder::~CTV_DIBSourceHolder() { delete m_pBitmap; }
