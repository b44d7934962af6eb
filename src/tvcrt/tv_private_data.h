// An owner's list of private data items, each released by its own rule when the list is cleared or destroyed.
#ifndef TVCRT_TV_PRIVATE_DATA_H
#define TVCRT_TV_PRIVATE_DATA_H

#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_memmgr.h"

// Base of data objects that the list deletes itself, through their virtual destructor.
class CTV_DestructObject : public CTV_Object {
 public:
  virtual ~CTV_DestructObject() {}
};

typedef void (*TV_PD_CALLBACK_FREEDATA)(void* pData);

struct TV_PRIVATEDATA {
  void* m_pModuleId;                    // the owner's key
  void* m_pData;
  TV_PD_CALLBACK_FREEDATA m_pCallback;  // releases m_pData, or null
  int32_t m_bSelfDestruct;              // nonzero: m_pData is a CTV_DestructObject the list deletes

  // Releases the data: nothing for null data; a self-destructing object is deleted; otherwise the callback,
  // when one is set, is given the data.
  void FreeData();
};

class CTV_PrivateData : public CTV_Object {
 public:
  CTV_PrivateData() {}
  ~CTV_PrivateData();

  CTV_PrivateData(const CTV_PrivateData&) = delete;
  CTV_PrivateData& operator=(const CTV_PrivateData&) = delete;

  // Releases every item in order and empties the list.
  void ClearAll();

 protected:
  CTV_ArrayTemplate<TV_PRIVATEDATA> m_DataList;
};

#endif  // TVCRT_TV_PRIVATE_DATA_H
