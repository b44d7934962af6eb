// Gives any bitmap source a CTV_DIBitmap view, for drivers and transforms that need a pixel buffer: a view over
// the source's own buffer when it has one, else a copy.
#ifndef TVGE_GE_TV_DIB_HOLDER_H
#define TVGE_GE_TV_DIB_HOLDER_H

#include "tvcrt/tv_memmgr.h"

class CTV_DIBSource;
class CTV_DIBitmap;

class CTV_DIBSourceHolder : public CTV_Object {
 public:
  explicit CTV_DIBSourceHolder(const CTV_DIBSource* src);
  ~CTV_DIBSourceHolder();

  // The held bitmap, owned by the holder; null when it could not be made.
  CTV_DIBitmap* m_pBitmap;

 private:
  CTV_DIBSourceHolder(const CTV_DIBSourceHolder&) = delete;
  CTV_DIBSourceHolder& operator=(const CTV_DIBSourceHolder&) = delete;
};

#endif  // TVGE_GE_TV_DIB_HOLDER_H
