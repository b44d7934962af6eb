/*
 * Implements a DirectWrite loader and stream that serve in-memory font files, and the teardown of
 * the factory and loader registration. The loader is a lazily made singleton whose global pointer
 * is cleared at a count of zero. CreateStreamFromKey wraps the key bytes in a stream that holds
 * one reference and returns pointers into those bytes without copying.
 */
#include "tvge/windows/tv_dwrite_ext.h"

namespace {

// The process-wide loader. Set and cleared on the engine's one thread; the reference counts themselves change
// atomically, since DirectWrite may take and drop references from its own threads.
CDwFontFileLoader* g_pDwFontFileLoader = nullptr;

// Both classes answer IUnknown and their own interface with themselves, one reference added.
HRESULT QueryOwnInterface(IUnknown* self, REFIID own, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, own)) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace

CDwFontFileLoader* CDwFontFileLoader::GetInstance() {
  // Each call after the count has fallen to zero makes a fresh instance, because Release clears
  // the pointer.
  if (!g_pDwFontFileLoader) g_pDwFontFileLoader = new CDwFontFileLoader;
  return g_pDwFontFileLoader;
}

HRESULT CDwFontFileLoader::QueryInterface(REFIID riid, void** object) {
  return QueryOwnInterface(static_cast<IDWriteFontFileLoader*>(this), IID_IDWriteFontFileLoader, riid, object);
}

ULONG CDwFontFileLoader::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_RefCount)); }

ULONG CDwFontFileLoader::Release() {
  const LONG count = InterlockedDecrement(&m_RefCount);
  if (count == 0) {
    // The global is forgotten before deleting, so a later GetInstance makes a new loader instead
    // of returning the freed one.
    if (g_pDwFontFileLoader == this) g_pDwFontFileLoader = nullptr;
    delete this;
  }
  return static_cast<ULONG>(count);
}

HRESULT CDwFontFileLoader::CreateStreamFromKey(void const* key, UINT32 key_size, IDWriteFontFileStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  CDwFontFileStream* made = new CDwFontFileStream(key, key_size);
  if (!made) return E_OUTOFMEMORY;
  if (!key) {
    delete made;
    return E_FAIL;
  }
  // The stream starts at zero, so this AddRef is the caller's single reference; its Release to
  // zero deletes the stream.
  made->AddRef();
  *stream = made;
  return S_OK;
}

HRESULT CDwFontFileStream::QueryInterface(REFIID riid, void** object) {
  return QueryOwnInterface(static_cast<IDWriteFontFileStream*>(this), IID_IDWriteFontFileStream, riid, object);
}

ULONG CDwFontFileStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_RefCount)); }

ULONG CDwFontFileStream::Release() {
  const LONG count = InterlockedDecrement(&m_RefCount);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CDwFontFileStream::ReadFileFragment(void const** fragment_start, UINT64 file_offset, UINT64 fragment_size,
                                            void** fragment_context) {
  if (!fragment_start || !fragment_context) return E_POINTER;
  // Checked as offset, then remaining length, so no sum can overflow: size 100, offset 90 and
  // fragment 20 fails because 20 > 10.
  if (file_offset > m_Size || fragment_size > m_Size - file_offset) {
    *fragment_start = nullptr;
    *fragment_context = nullptr;
    return E_FAIL;
  }
  // The fragment is the key memory itself; nothing is copied, so releasing it has nothing to do.
  *fragment_start = static_cast<const uint8_t*>(m_pData) + file_offset;
  *fragment_context = nullptr;
  return S_OK;
}

void CDwFontFileStream::ReleaseFileFragment(void* /*fragment_context*/) {}

HRESULT CDwFontFileStream::GetFileSize(UINT64* file_size) {
  if (!file_size) return E_POINTER;
  *file_size = m_Size;
  return S_OK;
}

HRESULT CDwFontFileStream::GetLastWriteTime(UINT64* last_write_time) {
  if (!last_write_time) return E_POINTER;
  *last_write_time = 0;
  // No write time is known: the output is zeroed and E_NOTIMPL is returned.
  return E_NOTIMPL;
}

CDwLoaderRegistration::~CDwLoaderRegistration() {
  // Skipped when another party registered the loader; the factory reference is released either
  // way.
  if (m_pFactory && !m_bRegisteredElsewhere) m_pFactory->UnregisterFontFileLoader(CDwFontFileLoader::GetInstance());
  TV_SafeRelease(&m_pFactory);
}

CDWriteExt::~CDWriteExt() {
  // The registration is deleted before the factory reference is released; an empty record skips
  // both.
  if (m_pRegistration) {
    delete m_pRegistration;
    m_pRegistration = nullptr;
  }
  TV_SafeRelease(&m_pFactory);
}
