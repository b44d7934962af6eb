// The codec module manager: the one object through which the codec layer is reached. It owns one instance of
// every codec module; callers take a module from its field and call the module's interface.
#ifndef TVCODEC_CODEC_CODEC_MANAGER_H
#define TVCODEC_CODEC_CODEC_MANAGER_H

#include "tvcrt/tv_memmgr.h"

class ICodec_BasicModule;
class ICodec_FaxModule;
class ICodec_JpegModule;
class ICodec_JpxModule;
class ICodec_Jbig2Module;
class ICodec_IccModule;
class ICodec_FlateModule;
class ICodec_PngModule;
class ICodec_GifModule;
class ICodec_BmpModule;
class ICodec_TiffModule;

class CCodec_ModuleManager : public CTV_Object {
 public:
  // A new manager with every module constructed; null when the manager itself cannot be allocated. A module
  // that cannot be allocated leaves its field null, which every caller tests.
  static CCodec_ModuleManager* Create();
  // Destroys the modules and frees the manager; null does nothing.
  static void Destroy(CCodec_ModuleManager* pManager);

  ICodec_BasicModule* m_pBasicModule;  // RunLength, ASCII85
  ICodec_FaxModule* m_pFaxModule;      // CCITT fax
  ICodec_JpegModule* m_pJpegModule;
  ICodec_JpxModule* m_pJpxModule;  // JPEG 2000
  ICodec_Jbig2Module* m_pJbig2Module;
  ICodec_IccModule* m_pIccModule;
  ICodec_FlateModule* m_pFlateModule;  // Flate, LZW, predictors
  ICodec_PngModule* m_pPngModule;
  ICodec_GifModule* m_pGifModule;
  ICodec_BmpModule* m_pBmpModule;
  ICodec_TiffModule* m_pTiffModule;
  void* m_pReserved;  // always null

 private:
  CCodec_ModuleManager();
  ~CCodec_ModuleManager() = default;
  CCodec_ModuleManager(const CCodec_ModuleManager&) = delete;
  CCodec_ModuleManager& operator=(const CCodec_ModuleManager&) = delete;
};

#endif  // TVCODEC_CODEC_CODEC_MANAGER_H
