#include "tvcodec/codec/codec_manager.h"

#include "tvcodec/codec/codec_basic.h"
#include "tvcodec/codec/codec_bmp.h"
#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/codec/codec_flate.h"
#include "tvcodec/codec/codec_gif.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_jbig2.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvcodec/codec/codec_jpx.h"
#include "tvcodec/codec/codec_png.h"
#include "tvcodec/codec/codec_tiff.h"

CCodec_ModuleManager::CCodec_ModuleManager()
    : m_pBasicModule(nullptr),
      m_pFaxModule(nullptr),
      m_pJpegModule(nullptr),
      m_pJpxModule(nullptr),
      m_pJbig2Module(nullptr),
      m_pIccModule(nullptr),
      m_pFlateModule(nullptr),
      m_pPngModule(nullptr),
      m_pGifModule(nullptr),
      m_pBmpModule(nullptr),
      m_pTiffModule(nullptr),
      m_pReserved(nullptr) {}

// The modules are constructed in the order Basic, Fax, Jpeg, Jpx, Jbig2, Icc, Png, Gif, Bmp, Tiff, Flate, each by
// an allocation of its own; a failed one leaves its field null and the next is constructed all the same.
CCodec_ModuleManager* CCodec_ModuleManager::Create() {
  CCodec_ModuleManager* manager = new CCodec_ModuleManager;
  if (!manager) return nullptr;
  manager->m_pReserved = nullptr;
  manager->m_pBasicModule = new CCodec_BasicModule;
  manager->m_pFaxModule = new CCodec_FaxModule;
  manager->m_pJpegModule = new CCodec_JpegModule;
  manager->m_pJpxModule = new CCodec_JpxModule;
  manager->m_pJbig2Module = new CCodec_Jbig2Module;
  manager->m_pIccModule = new CCodec_IccModule;
  manager->m_pPngModule = new CCodec_PngModule;
  manager->m_pGifModule = new CCodec_GifModule;
  manager->m_pBmpModule = new CCodec_BmpModule;
  manager->m_pTiffModule = new CCodec_TiffModule(manager->m_pIccModule);
  manager->m_pFlateModule = new CCodec_FlateModule;
  return manager;
}

// The modules are destroyed in the order Basic, Fax, Jpeg, Flate, Icc, Jpx, Jbig2, Tiff, Png, Gif, Bmp, each
// through its virtual destructor; the spare field is left alone.
void CCodec_ModuleManager::Destroy(CCodec_ModuleManager* pManager) {
  if (!pManager) return;
  delete pManager->m_pBasicModule;
  delete pManager->m_pFaxModule;
  delete pManager->m_pJpegModule;
  delete pManager->m_pFlateModule;
  delete pManager->m_pIccModule;
  delete pManager->m_pJpxModule;
  delete pManager->m_pJbig2Module;
  delete pManager->m_pTiffModule;
  delete pManager->m_pPngModule;
  delete pManager->m_pGifModule;
  delete pManager->m_pBmpModule;
  delete pManager;
}
