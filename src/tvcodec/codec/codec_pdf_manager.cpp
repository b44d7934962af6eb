/*
 * Keeps the single PDF module manager in a file-local pointer. Create allocates it, publishes it
 * and only then initialises it. Get reads the pointer, and Destroy deletes the manager and clears
 * the pointer.
 */
#include "tvcodec/codec/codec_pdf_manager.h"

namespace {

CPDF_ModuleManager* g_pPDFModuleManager = nullptr;

}  // namespace

CPDF_ModuleManager::CPDF_ModuleManager()
    : m_nSetting(512),
      m_pCodecModule(nullptr),
      m_pRenderModule(nullptr),
      m_pPageModule(nullptr),
      m_pDebugModule(nullptr),
      m_pHandlers{nullptr, nullptr, nullptr, nullptr},
      m_Map(10),
      m_pMemoryManager(nullptr),
      m_Mutex() {}

// Repeats the constructor's values (setting, null handlers) and makes the three default modules;
// the codec module stays null for its creator to set.
void CPDF_ModuleManager::Initialize() {
  m_pCodecModule = nullptr;
  m_pPageModule = new CPDF_PageModuleDef;
  m_pRenderModule = new CPDF_RenderModuleDef;
  m_pDebugModule = new CPDF_DebugModuleDef;
  for (IPDF_ModuleHandler*& handler : m_pHandlers) handler = nullptr;
  m_pMemoryManager = TVMem_GetDefaultManager();
  m_nSetting = 512;
  TV_Mutex_Initialize(&m_Mutex);
}

CPDF_ModuleManager::~CPDF_ModuleManager() {
  TV_POSITION pos = m_StringMap.GetStartPosition();
  while (pos) {
    // Each value is destroyed in place and its block returned with TV_Free, not delete; null
    // values are skipped.
    CTV_ByteString* value = static_cast<CTV_ByteString*>(m_StringMap.GetNextAssoc(pos));
    if (!value) continue;
    value->~CTV_ByteString();
    TV_Free(value, 0);
  }
  delete m_pPageModule;
  delete m_pRenderModule;
  // The debug module has no virtual destructor; only its memory goes back.
  if (m_pDebugModule) CTV_Object::operator delete(m_pDebugModule);
  // Only the first handler slot is released; the other three are left alone.
  if (m_pHandlers[0]) m_pHandlers[0]->Release();
  TV_Mutex_Destroy(&m_Mutex);
}

void CPDF_ModuleManager::Create() {
  CPDF_ModuleManager* manager = new CPDF_ModuleManager;
  g_pPDFModuleManager = manager;
  if (manager) manager->Initialize();
}

CPDF_ModuleManager* CPDF_ModuleManager::Get() { return g_pPDFModuleManager; }

void CPDF_ModuleManager::Destroy() {
  delete g_pPDFModuleManager;
  g_pPDFModuleManager = nullptr;
}
