// The application object: start-up links one codec module manager to the engine and the PDF module manager,
// names the application and shows its dialog; shut-down takes everything down in order, also after a start-up
// that ended early.
#include <gtest/gtest.h>

#include <string>

#include "afx/afx_test_util.h"
#include "app/app_langfile.h"
#include "app/app_language.h"
#include "app/app_utils.h"
#include "app/main_app.h"
#include "app_test_util.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/codec/codec_pdf_manager.h"
#include "tvcodec/recording_heap.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

using tvtest::U16;

class StartupTest : public tvtest::BuiltInLanguageTest {
 protected:
  // Runs start-up; the about dialog it shows is looked at and closed with OK, then the registration dialog is
  // cancelled.
  BOOL StartUp(CMainApp* app) {
    afxtest::IdleScript script({[this] {
                                  HWND dialog = GetActiveWindow();
                                  dialogCaption_ = afxtest::TextOf(dialog);
                                  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                                },
                                [] { PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); }});
    return app->InitInstance();
  }

  tvtest::ScopedRegistry registry_;
  tvtest::ScopedProgramFolder program_;
  std::u16string dialogCaption_;
};

TEST_F(StartupTest, OneCodecModuleManagerForAll) {
  CMainApp* app = new CMainApp;
  ASSERT_TRUE(StartUp(app));
  ASSERT_NE(nullptr, app->m_pCodecModule);
  ASSERT_NE(nullptr, CTV_GEModule::Get());
  ASSERT_NE(nullptr, CPDF_ModuleManager::Get());
  EXPECT_EQ(app->m_pCodecModule, CTV_GEModule::Get()->GetCodecModule());
  EXPECT_EQ(app->m_pCodecModule, CPDF_ModuleManager::Get()->m_pCodecModule);
  EXPECT_EQ(CPDF_ModuleManager::Get(), app->m_pPDFModule);
  // Without a language file the name is the string resource, and the dialog was shown.
  EXPECT_EQ(u"Tavrin Reader", std::u16string(app->m_pszAppName));
  EXPECT_EQ(u"About Tavrin Reader", dialogCaption_);
  delete app;
  EXPECT_EQ(nullptr, CTV_GEModule::Get());
  EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
}

TEST_F(StartupTest, NameFromTheLanguageFile) {
  RegWriteString(HKEY_CURRENT_USER, kLanguagePrefsKey, u"nChooseLan", u"49116");
  tvtest::ScopedProgramFolder::Put(tvtest::U8(GetLanguageFilePath(49116)), tvtest::PlainLanguageFile());
  CMainApp* app = new CMainApp;
  ASSERT_TRUE(StartUp(app));
  EXPECT_EQ(49116, g_nLangId);
  EXPECT_EQ(u"Tavrin Leser", std::u16string(app->m_pszAppName));
  // The dialog came up localised from the same file.
  EXPECT_EQ(u"\u00DCber Tavrin Leser", dialogCaption_);
  delete app;
  EXPECT_EQ(nullptr, g_pLangDocument);
}

TEST_F(StartupTest, ShutDownOrder) {
  tvtest::RecordingHeap heap;
  CMainApp* app = new CMainApp;
  ASSERT_TRUE(StartUp(app));
  void* codec = app->m_pCodecModule;
  void* engine = CTV_GEModule::Get();
  void* pdf = CPDF_ModuleManager::Get();
  const size_t before = heap.frees().size();
  delete app;
  int pdfFreed = heap.FreeIndex(pdf, before);
  int engineFreed = heap.FreeIndex(engine, before);
  int codecFreed = heap.FreeIndex(codec, before);
  ASSERT_GE(pdfFreed, 0);
  ASSERT_GE(engineFreed, 0);
  ASSERT_GE(codecFreed, 0);
  EXPECT_LT(pdfFreed, engineFreed);
  EXPECT_LT(engineFreed, codecFreed);
}

TEST_F(StartupTest, ObjectDestroyedBeforeStartUp) {
  CMainApp* app = new CMainApp;
  EXPECT_EQ(nullptr, app->m_pCodecModule);
  EXPECT_EQ(nullptr, app->m_pPDFModule);
  delete app;
  EXPECT_EQ(nullptr, CTV_GEModule::Get());
  EXPECT_EQ(nullptr, CPDF_ModuleManager::Get());
}

// Every allocation of start-up fails in turn: start-up either ends early with FALSE or goes on without what it
// could not get, and shut-down leaves nothing behind either way.
TEST_F(StartupTest, EarlyEndsReleaseWhatWasMade) {
  int earlyEnds = 0;
  for (int request = 0;; ++request) {
    tvtest::RecordingHeap heap;
    heap.FailOnly(request);
    CMainApp* app = new CMainApp;
    BOOL started = StartUp(app);
    if (!started) {
      ++earlyEnds;
      EXPECT_EQ(nullptr, app->m_pPDFModule);
    } else {
      EXPECT_NE(nullptr, app->m_pCodecModule);
    }
    delete app;
    EXPECT_EQ(nullptr, CTV_GEModule::Get()) << request;
    EXPECT_EQ(nullptr, CPDF_ModuleManager::Get()) << request;
    EXPECT_EQ(0, heap.live()) << request;
    if (heap.failures() == 0) break;
    ASSERT_LT(request, 100000);
  }
  // The first request is the codec module manager's own.
  EXPECT_GT(earlyEnds, 0);
}

TEST_F(StartupTest, HelpCommandReachesTheFramework) {
  CMainApp app;
  EXPECT_TRUE(app.OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, nullptr));
}

}  // namespace
