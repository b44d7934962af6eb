// The PDF module manager: a process-wide object that holds the codec module manager and three default modules
// (page, render, debug) whose operations do nothing. Its remaining state is created empty and destroyed.
#ifndef TVCODEC_CODEC_CODEC_PDF_MANAGER_H
#define TVCODEC_CODEC_CODEC_PDF_MANAGER_H

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_cmap.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_private_data.h"
#include "tvcrt/tvcrt_windows.h"

class CCodec_ModuleManager;

// The default page module: every operation returns null or nothing.
class CPDF_PageModuleDef : public CTV_Object {
 public:
  virtual ~CPDF_PageModuleDef() {}
  virtual void* Lookup(void*) { return nullptr; }
  virtual void Release(void*) {}
  virtual void Clear(void*) {}
  virtual void* Current() { return nullptr; }
  virtual void Attach(void*) {}
  virtual void Reset() {}
  virtual void* Find(void*) { return nullptr; }
};

// The default render module: every operation returns null or nothing.
class CPDF_RenderModuleDef : public CTV_Object {
 public:
  virtual ~CPDF_RenderModuleDef() {}
  virtual void* Lookup(void*) { return nullptr; }
  virtual void Release(void*) {}
  virtual void Clear(void*) {}
  virtual void* Current() { return nullptr; }
  virtual void* Find(void*) { return nullptr; }
  virtual void Attach(void*) {}
  virtual void Reset() {}
  virtual void* Config() { return nullptr; }
};

// The default debug module. It has no virtual destructor: its owner frees its memory without destroying it,
// which its empty state allows.
class CPDF_DebugModuleDef : public CTV_Object {
 public:
  virtual void Trace(void*) {}
};

// A handler that the manager may hold; nothing in this system installs one. The manager releases the first at
// its destruction.
class IPDF_ModuleHandler {
 public:
  virtual void Reserved() = 0;
  virtual void Release() = 0;

 protected:
  ~IPDF_ModuleHandler() = default;
};

class CPDF_ModuleManager : public CTV_Object {
 public:
  // Creates the one manager, stores it where Get finds it and initialises it; nothing exists when it cannot be
  // allocated.
  static void Create();
  // The manager, null before Create and after Destroy.
  static CPDF_ModuleManager* Get();
  // Destroys and frees the manager when there is one, and clears the pointer.
  static void Destroy();

  int32_t m_nSetting;                    // 512
  CCodec_ModuleManager* m_pCodecModule;  // not owned; set by the creator
  CPDF_RenderModuleDef* m_pRenderModule;
  CPDF_PageModuleDef* m_pPageModule;
  CPDF_DebugModuleDef* m_pDebugModule;
  IPDF_ModuleHandler* m_pHandlers[4];
  CTV_ByteString m_String;
  CTV_CMapByteStringToPtr m_StringMap;  // values: CTV_ByteString objects owned by the map
  CTV_MapByteStringToPtr m_Map;
  TVMem_Manager* m_pMemoryManager;
  CTV_PrivateData m_PrivateData;
  TV_MUTEX m_Mutex;  // initialised and destroyed, never taken

 private:
  CPDF_ModuleManager();
  ~CPDF_ModuleManager();
  CPDF_ModuleManager(const CPDF_ModuleManager&) = delete;
  CPDF_ModuleManager& operator=(const CPDF_ModuleManager&) = delete;

  void Initialize();
};

#endif  // TVCODEC_CODEC_CODEC_PDF_MANAGER_H
