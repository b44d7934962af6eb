// The BMP module: the system's own BMP decoder over input that the caller pushes in. ReadHeader reads the headers
// and the palette or masks; LoadImage asks the caller for the input from the pixel data's position on and then
// hands every decoded row to the row callback. Failures leave their message in the module's last-error text.
#ifndef TVCODEC_CODEC_CODEC_BMP_H
#define TVCODEC_CODEC_CODEC_BMP_H

#include <cstdint>

#include "tvcodec/codec/codec_pushinput.h"
#include "tvcrt/tv_memmgr.h"

struct CTV_ImageAttribute;
struct CBmpContext;

// The decoder needs the input from this file position on (the pixel data); false refuses.
typedef bool (*Codec_BmpInputImagePositionCallback)(void* user, uint32_t position);
// One decoded row, with its row number in the image (top row 0): one byte a pixel holding the palette index at
// 1, 4 and 8 bits, blue, green, red at 16 and 24 bits, the file's four bytes at 32 bits.
typedef void (*Codec_BmpReadScanlineCallback)(void* user, int32_t row, uint8_t* rowData);

class ICodec_BmpModule : public CTV_Object {
 public:
  virtual ~ICodec_BmpModule() = default;

  // The message of the last failure; it stays until the next failure replaces it.
  virtual const char* GetLastError() = 0;
  // A new decode, with the module's callbacks stored before; null when memory runs out.
  virtual CBmpContext* Start(void* user) = 0;
  virtual void Finish(CBmpContext* context) = 0;
  // The input not consumed yet: its address (null when none; the argument may be null) and its length.
  virtual uint32_t GetAvailInput(CBmpContext* context, uint8_t** availableData) = 0;
  // Replaces the input; the caller keeps the bytes valid until they are consumed.
  virtual void Input(CBmpContext* context, const uint8_t* data, uint32_t size) = 0;
  // 1 done, 2 more input needed, 0 failure. The palette stays owned by the decode.
  virtual int32_t ReadHeader(CBmpContext* context, int32_t* width, int32_t* height, int32_t* topDown,
                             int32_t* components, int32_t* paletteEntries, uint32_t** palette,
                             CTV_ImageAttribute* attribute) = 0;
  // 1 done, 2 more input needed, 0 failure.
  virtual int32_t LoadImage(CBmpContext* context) = 0;
};

class CCodec_BmpModule final : public ICodec_BmpModule {
 public:
  CCodec_BmpModule();
  ~CCodec_BmpModule() override = default;

  const char* GetLastError() override { return m_szLastError; }
  CBmpContext* Start(void* user) override;
  void Finish(CBmpContext* context) override;
  uint32_t GetAvailInput(CBmpContext* context, uint8_t** availableData) override;
  void Input(CBmpContext* context, const uint8_t* data, uint32_t size) override;
  int32_t ReadHeader(CBmpContext* context, int32_t* width, int32_t* height, int32_t* topDown, int32_t* components,
                     int32_t* paletteEntries, uint32_t** palette, CTV_ImageAttribute* attribute) override;
  int32_t LoadImage(CBmpContext* context) override;

  // Stored by the user of the module before Start. A position callback that is not set refuses.
  Codec_BmpInputImagePositionCallback InputImagePositionCallback;
  Codec_BmpReadScanlineCallback ReadScanlineCallback;

 private:
  char m_szLastError[CODEC_LAST_ERROR_SIZE];
};

#endif  // TVCODEC_CODEC_CODEC_BMP_H
