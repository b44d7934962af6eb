#include "tvge/ge/tv_ge_module.h"

#include <cmath>
#include <cstring>

#include "tvcodec/codec/codec_manager.h"
#include "tvcrt/tv_geometry.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"

namespace {

CTV_GEModule* g_pGEModule = nullptr;

}  // namespace

CTV_GEModule::CTV_GEModule()
    : m_pFontCache(nullptr),
      m_pExtension(nullptr),
      m_pFontMgr(nullptr),
      m_pCodecModule(nullptr),
      m_pPlatformData(nullptr),
      m_nAllocThreshold(TVDIB_DEFAULT_ALLOC_THRESHOLD) {
  std::memset(m_GammaValue, 0, sizeof(m_GammaValue));
  TV_Mutex_Initialize(&m_Lock);
}

CTV_GEModule::~CTV_GEModule() {
  delete m_pFontCache;
  m_pFontCache = nullptr;
  delete m_pFontMgr;
  m_pFontMgr = nullptr;
  TV_Mutex_Destroy(&m_Lock);
  DestroyPlatform();
}

void CTV_GEModule::Create() {
  g_pGEModule = new CTV_GEModule;
  if (!g_pGEModule) return;
  // Without a font manager the engine runs without fonts: the platform step has nowhere to install the system
  // font info and skips it.
  g_pGEModule->m_pFontMgr = new CTV_FontMgr;
  g_pGEModule->InitPlatform();
  g_pGEModule->SetTextGamma(2.2f);
}

CTV_GEModule* CTV_GEModule::Get() { return g_pGEModule; }

void CTV_GEModule::Destroy() {
  delete g_pGEModule;
  g_pGEModule = nullptr;
}

void CTV_GEModule::SetTextGamma(float gamma) {
  // The ratio is formed in double against the float value of 2.2, then kept as a float; with gamma 2.2 it is
  // exactly 1 and the table is the identity.
  const float ratio = static_cast<float>(gamma / static_cast<double>(2.2f));
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i / 255.0);
    const float y = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(ratio)));
    // A gamma of 0 or below would send values past 255 (or to infinity): they saturate.
    const int32_t v = TVSYS_SaturateToInt(y * 255.0 + 0.5);
    m_GammaValue[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

CTV_FontCache* CTV_GEModule::GetFontCache() {
  if (!m_pFontCache) m_pFontCache = new CTV_FontCache;
  return m_pFontCache;
}

TV_MUTEX* TV_GetEngineLock() {
  CTV_GEModule* module = CTV_GEModule::Get();
  return module ? module->GetLock() : nullptr;
}

ICodec_IccModule* TV_GetEngineIccModule() {
  const CTV_GEModule* module = CTV_GEModule::Get();
  const CCodec_ModuleManager* manager = module ? module->GetCodecModule() : nullptr;
  return manager ? manager->m_pIccModule : nullptr;
}
