/*
 * Releases private data items: each item's FreeData either deletes the object or hands it to its
 * callback, and ClearAll runs them in list order before emptying the list.
 */
#include "tvcrt/tv_private_data.h"

void TV_PRIVATEDATA::FreeData() {
  if (!m_pData) return;
  if (m_bSelfDestruct) {
    delete static_cast<CTV_DestructObject*>(m_pData);
  } else if (m_pCallback) {
    m_pCallback(m_pData);
  }
}

CTV_PrivateData::~CTV_PrivateData() { ClearAll(); }

void CTV_PrivateData::ClearAll() {
  const int count = m_DataList.GetSize();
  for (int i = 0; i < count; ++i) m_DataList.GetData()[i].FreeData();
  m_DataList.SetSize(0, -1);
}
