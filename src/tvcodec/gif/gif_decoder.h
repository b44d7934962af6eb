// The system's own GIF decoder over pushed input. A first pass reads the header, the global palette and every
// record, keeping for each frame its rectangle, local palette, graphic control, LZW code size and the file
// position of its data; a frame is then decoded on demand from that position, its rows handed over one by one.
#ifndef TVCODEC_GIF_GIF_DECODER_H
#define TVCODEC_GIF_GIF_DECODER_H

#include <cstdint>

#include "tvcodec/codec/codec_pushinput.h"
#include "tvcodec/gif/gif_lzw.h"
#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_bstring.h"

// Decode states.
enum : int32_t {
  GIF_STATE_RECORD = 1,
  GIF_STATE_END = 2,  // end of the data, or no frame under way
  GIF_STATE_EXTENSION = 3,
  GIF_STATE_COMMENT = 5,
  GIF_STATE_GRAPHIC_CONTROL = 6,
  GIF_STATE_PLAIN_TEXT = 7,
  GIF_STATE_OTHER_EXTENSION = 8,
  GIF_STATE_IMAGE_INFO = 9,
  GIF_STATE_IMAGE_DATA = 10,
};

struct GifGraphicControl {
  uint8_t m_BlockSize;
  // Bit 0 transparency, bit 1 user input, bits 2-4 disposal method.
  uint8_t m_Flags;
  uint16_t m_Delay;
  uint8_t m_TransIndex;
};

struct GifImageInfo {
  uint16_t m_Left;
  uint16_t m_Top;
  uint16_t m_Width;
  uint16_t m_Height;
  // Bit 7 local palette, bit 6 interlaced, bits 0-2 palette size.
  uint8_t m_Flags;
};

struct GifFrameRecord {
  GifGraphicControl* m_pGraphicControl;
  // Red, green, blue an entry; supplied by the caller's palette callback.
  uint8_t* m_pLocalPalette;
  GifImageInfo* m_pImageInfo;
  uint8_t m_CodeSize;
  uint32_t m_DataPosition;
  uint8_t* m_pRowBuffer;
  int32_t m_CurrentRow;
};

struct GifPlainTextHeader {
  uint8_t m_BlockSize;
  uint16_t m_GridLeft;
  uint16_t m_GridTop;
  uint16_t m_GridWidth;
  uint16_t m_GridHeight;
  uint8_t m_CellWidth;
  uint8_t m_CellHeight;
  uint8_t m_Foreground;
  uint8_t m_Background;
};

struct GifPlainTextRecord {
  GifGraphicControl* m_pGraphicControl;
  GifPlainTextHeader m_Header;
  CTV_ByteString m_Text;
};

struct GifDecoderContext;
typedef uint8_t* (*GifPaletteFunc)(GifDecoderContext* decoder, int32_t frame, int32_t size);
typedef void (*GifPositionFunc)(GifDecoderContext* decoder, uint32_t* position);
typedef void (*GifRowFunc)(GifDecoderContext* decoder, int32_t row, uint8_t* data);
typedef bool (*GifFrameFunc)(GifDecoderContext* decoder, uint32_t position, int32_t left, int32_t top, int32_t width,
                             int32_t height, int32_t palette_entries, uint8_t* palette, int32_t delay,
                             int32_t user_input, int32_t trans_index, int32_t disposal, int32_t interlace);

struct GifDecoderContext {
  CCodec_ErrorPoint m_Error;
  void* m_pUser;
  int32_t m_ScreenWidth;
  int32_t m_ScreenHeight;
  uint8_t* m_pGlobalPalette;
  int32_t m_GlobalPaletteEntries;
  uint8_t m_GlobalSortFlag;
  uint8_t m_ColorResolution;
  uint8_t m_BackgroundIndex;
  uint8_t m_PixelAspect;
  GifLZWDecoder* m_pLZW;
  int32_t m_RowOffset;
  int32_t m_RowSpace;
  uint8_t m_InterlacePass;
  CTV_ArrayTemplate<GifFrameRecord*> m_Frames;
  GifPaletteFunc m_PaletteFunc;
  CCodec_PushInput m_Input;
  GifPositionFunc m_PositionFunc;
  GifRowFunc m_RowFunc;
  GifFrameFunc m_FrameFunc;
  CTV_ByteString m_Comment;
  GifGraphicControl* m_pGraphicControl;
  CTV_ArrayTemplate<GifPlainTextRecord*> m_PlainTexts;
  // Set once the frame under way has had its first data sub-block: a zero size then ends its data.
  int32_t m_bFrameDataBegun;
};

// A decoder in the record state; null when memory runs out.
GifDecoderContext* GifDecoder_Create();
// Frees the decoder with everything it owns; nothing for null.
void GifDecoder_Destroy(GifDecoderContext* decoder);

// The decoder operations run under the recovery point that their caller set on the decoder's error point; an
// error jumps back there. Results: 1 done, 2 more input needed, 0 failure without message.
// The signature, the logical screen and the global palette, consumed without a change of state.
int32_t GifDecoder_ReadHeader(GifDecoderContext* decoder);
// Scans the records up to the trailer, or up to input that ends between records.
int32_t GifDecoder_GetFrame(GifDecoderContext* decoder);
// Decodes one frame from its data position.
int32_t GifDecoder_LoadFrame(GifDecoderContext* decoder, int32_t frame);

#endif  // TVCODEC_GIF_GIF_DECODER_H
