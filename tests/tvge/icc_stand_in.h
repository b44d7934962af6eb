// ICC stand-ins for the engine tests: a module whose transforms are whatever a test's TranslateScanline makes of
// a transform handle, and the engine module holding it through its codec module manager.
#ifndef TESTS_TVGE_ICC_STAND_IN_H
#define TESTS_TVGE_ICC_STAND_IN_H

#include <cstdint>

#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvge/ge/tv_ge_module.h"

namespace tvgetest {

// An ICC module that reads no profiles and makes no transforms; a test derives it and translates rows as it likes.
class ScanlineIccModule : public ICodec_IccModule {
 public:
  uint32_t GetProfileColorSpace(ITV_FileRead*) override { return 0; }
  uint32_t GetProfileColorSpace(const uint8_t*, uint32_t) override { return 0; }
  CCodec_IccTransform* CreateTransform(const CCodec_IccProfileDesc*, const CCodec_IccProfileDesc*,
                                       const CCodec_IccProfileDesc*, uint32_t, uint32_t, uint32_t,
                                       uint32_t) override {
    return nullptr;
  }
  CCodec_IccTransform* CreateTransform_sRGB(const uint8_t*, uint32_t, int32_t, int32_t, uint32_t) override {
    return nullptr;
  }
  CCodec_IccTransform* CreateTransform_CMYK(const uint8_t*, uint32_t, int32_t, const uint8_t*, uint32_t, int32_t,
                                            uint32_t, uint32_t) override {
    return nullptr;
  }
  void DestroyTransform(CCodec_IccTransform*) override {}
  void Translate(CCodec_IccTransform*, const float*, float*) override {}
};

// The engine module holding a codec module manager whose ICC module is the given one, for as long as it lives; the
// manager's own module is put back before the manager goes.
class EngineWithIccModule {
 public:
  explicit EngineWithIccModule(ICodec_IccModule* icc) {
    CTV_GEModule::Create();
    manager_ = CCodec_ModuleManager::Create();
    if (!CTV_GEModule::Get() || !manager_) return;
    CTV_GEModule::Get()->SetCodecModule(manager_);
    real_icc_ = manager_->m_pIccModule;
    manager_->m_pIccModule = icc;
  }
  ~EngineWithIccModule() {
    if (manager_) {
      manager_->m_pIccModule = real_icc_;
      CCodec_ModuleManager::Destroy(manager_);
    }
    CTV_GEModule::Destroy();
  }
  EngineWithIccModule(const EngineWithIccModule&) = delete;
  EngineWithIccModule& operator=(const EngineWithIccModule&) = delete;

  bool ok() const { return CTV_GEModule::Get() && manager_; }

  CCodec_ModuleManager* manager_ = nullptr;
  ICodec_IccModule* real_icc_ = nullptr;  // the manager's own module
};

}  // namespace tvgetest

#endif  // TESTS_TVGE_ICC_STAND_IN_H
