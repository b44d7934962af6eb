// The JBIG2 module: the codec layer's entry to the own JBIG2 decoder. It decodes the first page of a stand-alone
// JBIG2 file or of an embedded stream (with optional global segments) into a 1-bit buffer, at once or in steps
// under a pause object.
#ifndef TVCODEC_CODEC_CODEC_JBIG2_H
#define TVCODEC_CODEC_CODEC_JBIG2_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_object.h"
#include "tvcrt/tv_memmgr.h"

class CJBig2_Context;
class CJBig2_Image;
class ITV_FileRead;
class ITV_Pause;

// Statuses of the progressive operations.
enum : int32_t {
  JBIG2_DECODE_FAILED = -1,
  JBIG2_DECODE_TOBECONTINUED = 3,
  JBIG2_DECODE_FINISHED = 4,
  JBIG2_DECODE_OUT_OF_MEMORY = 5,
  JBIG2_DECODE_NO_CONTEXT = 10,
};

// The largest file or stream the module accepts.
#define JBIG2_MAX_FILE_SIZE 0x10000000u

// The caller-held state of one resumable decode.
struct CJbig2ProgressiveContext {
  uint32_t m_width;
  uint32_t m_height;
  const uint8_t* m_src_buf;
  uint32_t m_src_size;
  const uint8_t* m_global_data;
  uint32_t m_global_size;
  uint8_t* m_dest_buf;
  uint32_t m_dest_pitch;
  uint32_t m_bFileReader;
  ITV_Pause* m_pPause;
  CJBig2_Context* m_pContext;
  CJBig2_Image* m_dest_image;
};

class ICodec_Jbig2Module : public CTV_Object {
 public:
  virtual ~ICodec_Jbig2Module() = default;

  // A whole file; on success the page's size, pitch and a buffer the caller frees with TV_Free (1 is black).
  virtual bool DecodeFile(ITV_FileRead* file_ptr, uint32_t* width, uint32_t* height, uint32_t* pitch,
                          uint8_t** dest_buf) = 0;
  // An embedded stream into the caller's buffer of height rows of dest_pitch bytes (a multiple of 4, at least
  // ((width + 31) / 32) * 4); on success 0 is black.
  virtual bool Decode(uint32_t width, uint32_t height, const uint8_t* src_buf, uint32_t src_size,
                      const uint8_t* global_data, uint32_t global_size, uint8_t* dest_buf, uint32_t dest_pitch) = 0;
  virtual CJbig2ProgressiveContext* CreateContext() = 0;
  virtual int32_t StartDecodeFile(CJbig2ProgressiveContext* pContext, ITV_FileRead* file_ptr, uint32_t* width,
                                  uint32_t* height, uint32_t* pitch, uint8_t** dest_buf, ITV_Pause* pPause) = 0;
  virtual int32_t StartDecode(CJbig2ProgressiveContext* pContext, uint32_t width, uint32_t height,
                              const uint8_t* src_buf, uint32_t src_size, const uint8_t* global_data,
                              uint32_t global_size, uint8_t* dest_buf, uint32_t dest_pitch, ITV_Pause* pPause) = 0;
  virtual int32_t ContinueDecode(CJbig2ProgressiveContext* pContext, ITV_Pause* pPause) = 0;
  virtual void DestroyContext(CJbig2ProgressiveContext* pContext) = 0;
};

// The decoder's allocation interface over the core allocator; reports go nowhere.
class CPDF_Jbig2Interface final : public CTV_Object, public CJBig2_Module {
 public:
  void* Malloc(uint32_t dwSize) override;
  void* Malloc2(uint32_t dwSize, uint32_t num) override;
  void* Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) override;
  void* Realloc(void* pMem, uint32_t dwSize) override;
  void Free(void* pMem) override;
  void ReportAssert(int32_t) override {}
  void ReportError(const char*, ...) override {}
  void ReportWarning(const char*, ...) override {}
  void ReportInfo(const char*, ...) override {}
};

class CCodec_Jbig2Module final : public ICodec_Jbig2Module {
 public:
  CCodec_Jbig2Module() = default;
  ~CCodec_Jbig2Module() override = default;

  bool DecodeFile(ITV_FileRead* file_ptr, uint32_t* width, uint32_t* height, uint32_t* pitch,
                  uint8_t** dest_buf) override;
  bool Decode(uint32_t width, uint32_t height, const uint8_t* src_buf, uint32_t src_size,
              const uint8_t* global_data, uint32_t global_size, uint8_t* dest_buf, uint32_t dest_pitch) override;
  CJbig2ProgressiveContext* CreateContext() override;
  int32_t StartDecodeFile(CJbig2ProgressiveContext* pContext, ITV_FileRead* file_ptr, uint32_t* width,
                          uint32_t* height, uint32_t* pitch, uint8_t** dest_buf, ITV_Pause* pPause) override;
  int32_t StartDecode(CJbig2ProgressiveContext* pContext, uint32_t width, uint32_t height, const uint8_t* src_buf,
                      uint32_t src_size, const uint8_t* global_data, uint32_t global_size, uint8_t* dest_buf,
                      uint32_t dest_pitch, ITV_Pause* pPause) override;
  int32_t ContinueDecode(CJbig2ProgressiveContext* pContext, ITV_Pause* pPause) override;
  void DestroyContext(CJbig2ProgressiveContext* pContext) override;

  // The module handed to every decoding context; tests and callers with their own module use the decoder
  // directly.
  CJBig2_Module* GetJbig2Module() { return &m_Module; }
  // A lower limit for the drawing work of every decode from now on (0: the decoder's own); the fuzz target holds
  // its inputs to a little work, as it holds them to a little memory, so that each ends quickly under the
  // sanitizers.
  void SetWorkLimit(uint64_t qwLimit) { m_qwWorkLimit = qwLimit; }

 private:
  // A decoding context of this module over the data, held to its work limit; null when memory is refused.
  CJBig2_Context* NewContext(const uint8_t* pGlobalData, uint32_t dwGlobalLength, const uint8_t* pData,
                             uint32_t dwLength, int32_t nStreamType, ITV_Pause* pPause);

  CPDF_Jbig2Interface m_Module;
  uint64_t m_qwWorkLimit = 0;
};

#endif  // TVCODEC_CODEC_CODEC_JBIG2_H
