// The component-object basics: interface identifiers, the HRESULT values, and IUnknown, the root of every
// interface with its reference counting and QueryInterface.
#ifndef TV_WINAPI_COM_H
#define TV_WINAPI_COM_H

#include <cstring>

#include "winapi/types.h"

// The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding, which the static_assert below checks;
// the byte compare in IsEqualGUID depends on that.
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte wire structure");
typedef GUID IID;
typedef const IID& REFIID;

// Compares all 16 bytes at once, so two identifiers are equal only when every field matches.
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }

#define STDMETHODCALLTYPE
#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Protected and non-virtual, so code holding an interface pointer cannot delete the object
  // through it; the object's life ends only through Release.
  ~IUnknown() = default;
};

#endif  // TV_WINAPI_COM_H
