/*
 * Checks the engine module's lifetime (Create, Get, Destroy) and its text gamma table: the
 * defaults after creation, the table for other gammas, and that it saturates.
 */
#include <gtest/gtest.h>

#include "tvge/ge/tv_ge_module.h"

namespace {

TEST(GEModule, CreateGetAndDestroy) {
  // No module may exist yet, so every test that creates one has to destroy it before it ends.
  EXPECT_EQ(CTV_GEModule::Get(), nullptr);
  CTV_GEModule::Create();
  CTV_GEModule* module = CTV_GEModule::Get();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetAllocThreshold(), 12000000);
  EXPECT_EQ(module->GetCodecModule(), nullptr);
  EXPECT_EQ(module->GetFontExtension(), nullptr);
  // Text gamma 2.2: the identity.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(module->GetTextGammaTable()[i], i);

  // The engine lock is ready for use.
  ASSERT_NE(TV_Mutex_TryLock(module->GetLock()), 0);
  TV_Mutex_Unlock(module->GetLock());

  // The value is only stored and read back for comparison, never called through.
  CCodec_ModuleManager* manager = reinterpret_cast<CCodec_ModuleManager*>(&module);
  module->SetCodecModule(manager);
  EXPECT_EQ(CTV_GEModule::Get()->GetCodecModule(), manager);

  CTV_GEModule::Destroy();
  EXPECT_EQ(CTV_GEModule::Get(), nullptr);
  CTV_GEModule::Destroy();  // a second time does nothing
  EXPECT_EQ(CTV_GEModule::Get(), nullptr);
}

TEST(GEModule, TextGammaTables) {
  CTV_GEModule::Create();
  CTV_GEModule* module = CTV_GEModule::Get();
  ASSERT_NE(module, nullptr);
  module->SetTextGamma(1.0f);
  const uint8_t* table = module->GetTextGammaTable();
  struct Case {
    int index, value;
  } cases[] = {{0, 0}, {1, 21}, {64, 136}, {128, 186}, {255, 255}};
  for (const Case& c : cases) EXPECT_EQ(table[c.index], c.value) << c.index;
  for (int i = 1; i < 256; ++i) ASSERT_GE(table[i], table[i - 1]);

  // Gammas that would leave 0..255 saturate.
  module->SetTextGamma(-1.0f);
  EXPECT_EQ(module->GetTextGammaTable()[0], 255);
  EXPECT_EQ(module->GetTextGammaTable()[255], 255);
  // 77 maps to 77 again after -1.0 made every entry 255, so each call rebuilds the whole table
  // from the gamma alone.
  module->SetTextGamma(2.2f);
  EXPECT_EQ(module->GetTextGammaTable()[77], 77);
  // Destroyed so the next test again finds no module.
  CTV_GEModule::Destroy();
}

}  // namespace
