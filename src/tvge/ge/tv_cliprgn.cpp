/*
 * Counts references to a shared bitmap: each reference points at one heap block holding the bitmap
 * and its count, which starts at 1, is raised by copies and is lowered by SetNull, which deletes
 * the block once the count falls below 1. A clip region given a null mask takes the box-only type.
 */
#include "tvge/ge/tv_cliprgn.h"

#include "tvge/ge/tv_dib.h"

struct CTV_DIBitmapRef::CountedBitmap : public CTV_Object {
  CTV_DIBitmap m_Bitmap;
  int32_t m_RefCount = 1;
};

CTV_DIBitmapRef::CTV_DIBitmapRef(const CTV_DIBitmapRef& other) : m_pObject(other.m_pObject) {
  if (m_pObject) ++m_pObject->m_RefCount;
}

CTV_DIBitmapRef& CTV_DIBitmapRef::operator=(const CTV_DIBitmapRef& other) {
  // Raising the count before dropping the old reference lets self-assignment survive: a count of 1
  // becomes 2, SetNull brings it back to 1, and nothing is deleted.
  CountedBitmap* object = other.m_pObject;
  if (object) ++object->m_RefCount;
  SetNull();
  m_pObject = object;
  return *this;
}

CTV_DIBitmapRef::~CTV_DIBitmapRef() { SetNull(); }

CTV_DIBitmap* CTV_DIBitmapRef::New() {
  SetNull();
  m_pObject = new CountedBitmap;
  return m_pObject ? &m_pObject->m_Bitmap : nullptr;
}

void CTV_DIBitmapRef::SetNull() {
  if (!m_pObject) return;
  if (--m_pObject->m_RefCount < 1) delete m_pObject;
  m_pObject = nullptr;
}

CTV_DIBitmap* CTV_DIBitmapRef::GetObject() const { return m_pObject ? &m_pObject->m_Bitmap : nullptr; }

int32_t CTV_DIBitmapRef::GetRefCount() const { return m_pObject ? m_pObject->m_RefCount : 0; }

CTV_ClipRgn::CTV_ClipRgn(const TV_RECT& box) : m_Type(RectI), m_Box(box) {}

CTV_ClipRgn::CTV_ClipRgn(const TV_RECT& box, const CTV_DIBitmapRef& mask)
    : m_Type(mask.IsNull() ? RectI : MaskF), m_Box(box), m_Mask(mask) {}
