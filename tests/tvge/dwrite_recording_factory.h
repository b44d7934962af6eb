// A DirectWrite factory for tests: it counts its references and records the loaders registered and unregistered
// with it.
#ifndef TESTS_TVGE_DWRITE_RECORDING_FACTORY_H
#define TESTS_TVGE_DWRITE_RECORDING_FACTORY_H

#include <dwrite.h>

#include <vector>

namespace tvgetest {

class RecordingDWriteFactory : public IDWriteFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDWriteFactory)) {
      *object = static_cast<IDWriteFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE RegisterFontFileLoader(IDWriteFontFileLoader* loader) override {
    registered.push_back(loader);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterFontFileLoader(IDWriteFontFileLoader* loader) override {
    unregistered.push_back(loader);
    return S_OK;
  }

  // The factory lives on the test's stack; its count shows the references others still hold.
  int references = 0;
  std::vector<IDWriteFontFileLoader*> registered;
  std::vector<IDWriteFontFileLoader*> unregistered;
};

}  // namespace tvgetest

#endif  // TESTS_TVGE_DWRITE_RECORDING_FACTORY_H
