// DirectWrite: the custom font-file loader interfaces (a loader that makes streams from reference keys, and the
// stream that serves fragments of a font file) and the factory with which a loader is registered and
// unregistered. Only what a loader implements and what its owner calls is declared here.
#ifndef TV_PLATFORM_DWRITE_H
#define TV_PLATFORM_DWRITE_H

#include "windows.h"

// {6D4865FE-0AB8-4D91-8F62-5DD6BE34A3E0}
inline constexpr IID IID_IDWriteFontFileStream = {
    0x6D4865FE, 0x0AB8, 0x4D91, {0x8F, 0x62, 0x5D, 0xD6, 0xBE, 0x34, 0xA3, 0xE0}};
// {727CAD4E-D6AF-4C9E-8A08-D695B11CAA49}
inline constexpr IID IID_IDWriteFontFileLoader = {
    0x727CAD4E, 0xD6AF, 0x4C9E, {0x8A, 0x08, 0xD6, 0x95, 0xB1, 0x1C, 0xAA, 0x49}};
// {B859EE5A-D838-4B5B-A2E8-1ADC7D93DB48}
inline constexpr IID IID_IDWriteFactory = {
    0xB859EE5A, 0xD838, 0x4B5B, {0xA2, 0xE8, 0x1A, 0xDC, 0x7D, 0x93, 0xDB, 0x48}};

// A font file's bytes as DirectWrite reads them: fragments handed out in place, released when read.
struct IDWriteFontFileStream : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ReadFileFragment(void const** fragmentStart, UINT64 fileOffset, UINT64 fragmentSize,
                                                     void** fragmentContext) = 0;
  virtual void STDMETHODCALLTYPE ReleaseFileFragment(void* fragmentContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileSize(UINT64* fileSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastWriteTime(UINT64* lastWriteTime) = 0;

 protected:
  ~IDWriteFontFileStream() = default;
};

// Makes a stream over the font file that a reference key names; the key's format is the loader's own.
struct IDWriteFontFileLoader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateStreamFromKey(void const* fontFileReferenceKey,
                                                        UINT32 fontFileReferenceKeySize,
                                                        IDWriteFontFileStream** fontFileStream) = 0;

 protected:
  ~IDWriteFontFileLoader() = default;
};

// The factory, as far as custom loaders are concerned: a registered loader is known to the factory until it is
// unregistered.
struct IDWriteFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterFontFileLoader(IDWriteFontFileLoader* fontFileLoader) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFontFileLoader(IDWriteFontFileLoader* fontFileLoader) = 0;

 protected:
  ~IDWriteFactory() = default;
};

#endif  // TV_PLATFORM_DWRITE_H
