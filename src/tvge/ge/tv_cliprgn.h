// The clip region of compositing: a box in destination coordinates, optionally with an 8-bpp coverage mask
// whose pixel (0, 0) lies at the box's top-left corner. The mask is shared through counted references.
#ifndef TVGE_GE_TV_CLIPRGN_H
#define TVGE_GE_TV_CLIPRGN_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

class CTV_DIBitmap;

// A counted reference to a bitmap: copies share the bitmap, and dropping the last reference deletes it.
class CTV_DIBitmapRef {
 public:
  CTV_DIBitmapRef() : m_pObject(nullptr) {}
  CTV_DIBitmapRef(const CTV_DIBitmapRef& other);
  CTV_DIBitmapRef& operator=(const CTV_DIBitmapRef& other);
  ~CTV_DIBitmapRef();

  // Drops the current bitmap and refers to a new empty one; null when it cannot be allocated.
  CTV_DIBitmap* New();

  // Drops the reference.
  void SetNull();

  CTV_DIBitmap* GetObject() const;
  CTV_DIBitmap* operator->() const { return GetObject(); }
  bool IsNull() const { return m_pObject == nullptr; }

  // The number of references to the bitmap (0 for a null reference).
  int32_t GetRefCount() const;

 private:
  struct CountedBitmap;

  CountedBitmap* m_pObject;
};

class CTV_ClipRgn : public CTV_Object {
 public:
  // Type 0: the region is its box; type 1: the box and a coverage mask.
  enum { RectI = 0, MaskF = 1 };

  explicit CTV_ClipRgn(const TV_RECT& box);
  CTV_ClipRgn(const TV_RECT& box, const CTV_DIBitmapRef& mask);

  int32_t GetType() const { return m_Type; }
  const TV_RECT& GetBox() const { return m_Box; }

  // A new reference to the coverage mask (null for a box-only region).
  CTV_DIBitmapRef GetMask() const { return m_Mask; }

 private:
  int32_t m_Type;
  TV_RECT m_Box;
  CTV_DIBitmapRef m_Mask;
};

#endif  // TVGE_GE_TV_CLIPRGN_H
