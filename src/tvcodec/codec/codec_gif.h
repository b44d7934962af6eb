// The GIF module: the system's own GIF decoder over input that the caller pushes in. ReadHeader and LoadFrameInfo
// read the file's header and scan its records; LoadFrame decodes one frame from its data position, which the
// caller is told when the frame begins, and hands its rows to the row callback. Failures leave their message in
// the module's last-error text.
#ifndef TVCODEC_CODEC_CODEC_GIF_H
#define TVCODEC_CODEC_CODEC_GIF_H

#include <cstdint>

#include "tvcodec/codec/codec_pushinput.h"
#include "tvcrt/tv_memmgr.h"

struct CTV_ImageAttribute;
struct CGifContext;
struct TV_RECT;

// Writes the file position of the first input byte not consumed yet: where the caller's last buffer began, plus
// its size, minus what GetAvailInput reports.
typedef void (*Codec_GifRecordCurrentPositionCallback)(void* user, uint32_t* position);
// A buffer of `size` bytes from TV_Alloc for the local palette of a frame; the decode owns it from then on. Null:
// the palette is not kept.
typedef uint8_t* (*Codec_GifAskLocalPaletteBufCallback)(void* user, int32_t frame, int32_t size);
// A frame's decoding begins: where its data lie, its rectangle, local palette (red, green, blue an entry),
// delay, user-input flag, transparent index (-1: none), disposal method and interlace flag. False refuses.
typedef bool (*Codec_GifInputRecordPositionBufCallback)(void* user, uint32_t position, const TV_RECT* rectangle,
                                                        int32_t paletteEntries, uint8_t* palette, int32_t delay,
                                                        int32_t userInput, int32_t transparentIndex,
                                                        int32_t disposal, int32_t interlace);
// One decoded row of the frame: width bytes of palette indices, its row number from 0 to the frame height - 1.
// Data beyond the frame's last row are decoded and dropped.
typedef void (*Codec_GifReadScanlineCallback)(void* user, int32_t row, uint8_t* rowData);

class ICodec_GifModule : public CTV_Object {
 public:
  virtual ~ICodec_GifModule() = default;

  // The message of the last failure; it stays until the next failure replaces it.
  virtual const char* GetLastError() = 0;
  // A new decode, with the module's callbacks stored before; null when memory runs out.
  virtual CGifContext* Start(void* user) = 0;
  virtual void Finish(CGifContext* context) = 0;
  // The input not consumed yet: its address (null when none; the argument may be null) and its length.
  virtual uint32_t GetAvailInput(CGifContext* context, uint8_t** availableData) = 0;
  // Replaces the input; the caller keeps the bytes valid until they are consumed.
  virtual void Input(CGifContext* context, const uint8_t* data, uint32_t size) = 0;
  // The logical screen, the global palette (red, green, blue an entry; owned by the decode) and the background
  // index. 1 done, 2 more input needed, 0 failure. The last argument is not read.
  virtual int32_t ReadHeader(CGifContext* context, int32_t* width, int32_t* height, int32_t* paletteEntries,
                             void** palette, int32_t* backgroundIndex, int32_t reserved) = 0;
  // Scans the records and gives the number of frames. Input that ends between records ends the scan.
  virtual int32_t LoadFrameInfo(CGifContext* context, int32_t* frameCount) = 0;
  // Decodes one frame; after a 2, give the input from the frame's data position on and call again.
  virtual int32_t LoadFrame(CGifContext* context, int32_t frame, CTV_ImageAttribute* attribute) = 0;
};

class CCodec_GifModule final : public ICodec_GifModule {
 public:
  CCodec_GifModule();
  ~CCodec_GifModule() override = default;

  const char* GetLastError() override { return m_szLastError; }
  CGifContext* Start(void* user) override;
  void Finish(CGifContext* context) override;
  uint32_t GetAvailInput(CGifContext* context, uint8_t** availableData) override;
  void Input(CGifContext* context, const uint8_t* data, uint32_t size) override;
  int32_t ReadHeader(CGifContext* context, int32_t* width, int32_t* height, int32_t* paletteEntries, void** palette,
                     int32_t* backgroundIndex, int32_t reserved) override;
  int32_t LoadFrameInfo(CGifContext* context, int32_t* frameCount) override;
  int32_t LoadFrame(CGifContext* context, int32_t frame, CTV_ImageAttribute* attribute) override;

  // Stored by the user of the module before Start. A frame callback that is not set refuses the frame.
  Codec_GifRecordCurrentPositionCallback RecordCurrentPositionCallback;
  Codec_GifAskLocalPaletteBufCallback AskLocalPaletteBufCallback;
  Codec_GifInputRecordPositionBufCallback InputRecordPositionBufCallback;
  Codec_GifReadScanlineCallback ReadScanlineCallback;

 private:
  char m_szLastError[CODEC_LAST_ERROR_SIZE];
};

#endif  // TVCODEC_CODEC_CODEC_GIF_H
