// CObject and its run-time classes, CCmdTarget's message-map lookup and command routing, and the framework's
// state.
#include <cstdlib>
#include <new>

#include "afx_state.h"

namespace afx_internal {

State& S() {
  // Built on first use and never destroyed: the application object is constructed before main and destroyed by
  // the exit list, and the framework must serve it at both ends.
  static State* state = new (std::nothrow) State();
  return *state;
}

namespace {

// Deletes the wrappers of a map after each has let go of its handle, so that its destructor deletes nothing.
template <class Map, class Release>
void FreeAll(Map* map, Release release) {
  Map taken = std::move(*map);
  map->clear();
  for (auto& entry : taken) {
    release(entry.second);
    delete entry.second;
  }
}

}  // namespace

void FreeTemporaries() {
  State& s = S();
  if (s.dispatchDepth > 0) return;
  FreeAll(&s.tempWindows, [](CWnd* w) { w->m_hWnd = nullptr; });
  FreeAll(&s.tempDcs, [](CDC* dc) { dc->m_hDC = dc->m_hAttribDC = nullptr; });
  FreeAll(&s.tempGdiObjects, [](CGdiObject* o) { o->m_hObject = nullptr; });
}

}  // namespace afx_internal

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void* CObject::operator new(size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }
void* CObject::operator new[](size_t size) noexcept { return std::malloc(size != 0 ? size : 1); }
void CObject::operator delete(void* p) noexcept { std::free(p); }
void CObject::operator delete[](void* p) noexcept { std::free(p); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  if (pBaseClass == nullptr) return FALSE;
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == pBaseClass) return TRUE;
  return FALSE;
}

CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
  return pObject != nullptr && pObject->IsKindOf(pClass) ? pObject : nullptr;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID) {
  for (; map != nullptr; map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e != nullptr && e->nSig != AfxSig_end; ++e) {
      if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID) return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void*, void*) {
  // Plain commands and control notifications arrive as WM_COMMAND entries; a notification reflected to the
  // control it concerns carries WM_REFLECT_BASE + WM_COMMAND in the high word of nCode.
  UINT message = WM_COMMAND;
  UINT code = static_cast<UINT>(nCode);
  if (HIWORD(code) == WM_REFLECT_BASE + WM_COMMAND) {
    message = WM_REFLECT_BASE + WM_COMMAND;
    code = LOWORD(code);
  }
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e != nullptr && e->nSig != AfxSig_end; ++e) {
      if (e->nMessage != message || e->nCode != code || nID < e->nID || nID > e->nLastID) continue;
      if (e->nSig == AfxSigCmd_v) {
        e->pfn(this, 0, 0, 0);
        return TRUE;
      }
      // A handler answering FALSE passes the command on to the next entry that matches.
      if (e->nSig == AfxSigCmd_b && e->pfn(this, 0, 0, 0) != 0) return TRUE;
    }
  }
  return FALSE;
}
