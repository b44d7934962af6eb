// The graphics engine's one process-wide object: the text gamma table, the font manager and font cache, the
// engine lock, the Windows platform data, the codec module manager through which the engine reaches the ICC
// module and the encoders, and the size above which bitmap buffers are requested with the may-fail flag.
#ifndef TVGE_GE_TV_GE_MODULE_H
#define TVGE_GE_TV_GE_MODULE_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tvcrt_windows.h"

class CCodec_ModuleManager;
class CTV_FontCache;
class CTV_FontMgr;
class CWin32Platform;
class ICodec_IccModule;
class ITV_FontExtension;

class CTV_GEModule : public CTV_Object {
 public:
  // Creates the object and stores it where Get finds it; when the allocation fails nothing is stored.
  static void Create();

  // The object, or null before Create and after Destroy.
  static CTV_GEModule* Get();

  // Destroys the object when there is one and clears the global pointer.
  static void Destroy();

  // Fills the text gamma table for the given gamma (2.2 gives the identity).
  void SetTextGamma(float gamma);
  const uint8_t* GetTextGammaTable() const { return m_GammaValue; }

  // The application's codec module manager; the engine never owns it.
  void SetCodecModule(CCodec_ModuleManager* codec_module) { m_pCodecModule = codec_module; }
  CCodec_ModuleManager* GetCodecModule() const { return m_pCodecModule; }

  ITV_FontExtension* GetFontExtension() const { return m_pExtension; }
  CTV_FontMgr* GetFontMgr() const { return m_pFontMgr; }
  // The font cache, created on first use; null when it cannot be made.
  CTV_FontCache* GetFontCache();
  CWin32Platform* GetPlatformData() const { return m_pPlatformData; }

  int32_t GetAllocThreshold() const { return m_nAllocThreshold; }

  // Builds the Windows platform data (halftone flag, GDI+ loaded and started); Create calls it once. Without
  // memory for it the engine runs without platform data.
  void InitPlatform();
  // Deletes the platform data; the destructor calls it.
  void DestroyPlatform();

  // The engine lock: the font code takes it around the shared FreeType library and face work.
  TV_MUTEX* GetLock() { return &m_Lock; }

 private:
  CTV_GEModule();
  ~CTV_GEModule();
  CTV_GEModule(const CTV_GEModule&) = delete;
  CTV_GEModule& operator=(const CTV_GEModule&) = delete;

  uint8_t m_GammaValue[256];
  CTV_FontCache* m_pFontCache;
  TV_MUTEX m_Lock;
  ITV_FontExtension* m_pExtension;
  CTV_FontMgr* m_pFontMgr;
  CCodec_ModuleManager* m_pCodecModule;
  CWin32Platform* m_pPlatformData;
  int32_t m_nAllocThreshold;
};

// The ICC module of the engine module's codec module manager; null when there is no engine module, no manager or
// no ICC module, in which case the engine's operations work without colour management.
ICodec_IccModule* TV_GetEngineIccModule();

// The engine lock of the engine module; null without one (locking null does nothing).
TV_MUTEX* TV_GetEngineLock();

#endif  // TVGE_GE_TV_GE_MODULE_H
