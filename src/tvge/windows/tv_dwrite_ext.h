// The engine's DirectWrite glue: a custom font-file loader whose reference key is the font file's bytes, the
// stream it makes over them, and the record of the platform data that holds a factory and the loader's
// registration and releases them at engine shut-down.
#ifndef TVGE_WINDOWS_TV_DWRITE_EXT_H
#define TVGE_WINDOWS_TV_DWRITE_EXT_H

#include <dwrite.h>

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

// Releases the interface when there is one and forgets it.
template <class T>
void TV_SafeRelease(T** object) {
  if (*object) {
    (*object)->Release();
    *object = nullptr;
  }
}

// The process-wide loader. The key given with it is the font file itself (its bytes, the key size being the file
// size); streams read the key memory in place, so the font data must outlive every stream made over it.
class CDwFontFileLoader final : public IDWriteFontFileLoader, public CTV_Object {
 public:
  // The instance, made on first use with no reference taken; null when it cannot be allocated.
  static CDwFontFileLoader* GetInstance();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateStreamFromKey(void const* key, UINT32 key_size,
                                                IDWriteFontFileStream** stream) override;

 private:
  CDwFontFileLoader() : m_RefCount(0) {}
  ~CDwFontFileLoader() = default;

  LONG volatile m_RefCount;
};

// A font file in memory, served in place.
class CDwFontFileStream final : public IDWriteFontFileStream, public CTV_Object {
 public:
  CDwFontFileStream(const void* data, uint32_t size) : m_RefCount(0), m_pData(data), m_Size(size) {}
  ~CDwFontFileStream() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE ReadFileFragment(void const** fragment_start, UINT64 file_offset, UINT64 fragment_size,
                                             void** fragment_context) override;
  void STDMETHODCALLTYPE ReleaseFileFragment(void* fragment_context) override;
  HRESULT STDMETHODCALLTYPE GetFileSize(UINT64* file_size) override;
  HRESULT STDMETHODCALLTYPE GetLastWriteTime(UINT64* last_write_time) override;

 private:
  LONG volatile m_RefCount;
  const void* m_pData;
  uint32_t m_Size;
};

// The loader's registration with a factory: unregistered at teardown unless another party registered it.
class CDwLoaderRegistration : public CTV_Object {
 public:
  CDwLoaderRegistration() : m_bRegisteredElsewhere(0), m_pFactory(nullptr) {}
  ~CDwLoaderRegistration();

  int32_t m_bRegisteredElsewhere;
  IDWriteFactory* m_pFactory;  // an owned reference

 private:
  CDwLoaderRegistration(const CDwLoaderRegistration&) = delete;
  CDwLoaderRegistration& operator=(const CDwLoaderRegistration&) = delete;
};

// The DirectWrite part of the platform data. Nothing in the system fills it; an empty record tears down without
// calling anything.
struct CDWriteExt {
  CDWriteExt() : m_Reserved1(0), m_pFactory(nullptr), m_pRegistration(nullptr), m_Reserved2(0) {}
  ~CDWriteExt();

  int32_t m_Reserved1;
  IUnknown* m_pFactory;  // an owned reference
  CDwLoaderRegistration* m_pRegistration;
  int32_t m_Reserved2;

 private:
  CDWriteExt(const CDWriteExt&) = delete;
  CDWriteExt& operator=(const CDWriteExt&) = delete;
};

#endif  // TVGE_WINDOWS_TV_DWRITE_EXT_H
