// The system's own BMP decoder over pushed input: the file and information headers, the palette or the bit-field
// masks, then uncompressed, RLE8 or RLE4 pixel data, each row handed over as soon as its bytes are in, with its
// row number in the image (top row 0).
#ifndef TVCODEC_BMP_BMP_DECODER_H
#define TVCODEC_BMP_BMP_DECODER_H

#include <cstdint>

#include "tvcodec/codec/codec_pushinput.h"

// Compression kinds of the information header.
enum : uint32_t {
  BMP_RGB = 0,
  BMP_RLE8 = 1,
  BMP_RLE4 = 2,
  BMP_BITFIELDS = 3,
};

// Decode states.
enum : int32_t {
  BMP_STATE_DONE = 0,
  BMP_STATE_HEADER = 1,
  BMP_STATE_PALETTE = 2,
  BMP_STATE_DATA_POSITION = 3,
  BMP_STATE_DATA = 4,
};

struct BmpDecoderContext;
// Asks the caller for the input from a file position on; false refuses.
typedef bool (*BmpPositionFunc)(BmpDecoderContext* decoder, uint32_t position);
// One decoded row.
typedef void (*BmpRowFunc)(BmpDecoderContext* decoder, int32_t row, uint8_t* data);

struct BmpDecoderContext {
  CCodec_ErrorPoint m_Error;
  void* m_pUser;
  // The 14-byte file header as read: the type at byte 0, the file size at 2, the pixel data offset at 10.
  uint8_t* m_pFileHeader;
  uint16_t m_Type;
  uint32_t m_DataOffset;
  int32_t m_Width;
  int32_t m_Height;
  uint32_t m_Compression;
  // Output components (1: palette index, 3: blue, green, red, 4: the file's four bytes) and row sizes.
  int32_t m_Components;
  int32_t m_SrcRowBytes;
  int32_t m_OutRowBytes;
  uint8_t* m_pOutRow;
  uint16_t m_BitsPerPixel;
  uint32_t m_ColorsUsed;
  int32_t m_bTopDown;
  int32_t m_PaletteEntries;
  int32_t m_bCoreHeader;
  // Entries as blue | green << 8 | red << 16 | reserved << 24.
  uint32_t* m_pPalette;
  uint32_t m_FileSize;
  uint32_t m_InfoHeaderSize;
  // Rows delivered so far, and where the RLE decoders write next in the row.
  int32_t m_CurrentRow;
  int32_t m_Column;
  // The bytes of the row buffer the RLE decoders wrote since it was last cleared: [start, end), empty when end is
  // 0. Only they are cleared for the next row, so that rows skipped by deltas and ends of line cost what the
  // file writes, not the declared row width each.
  int32_t m_WrittenStart;
  int32_t m_WrittenEnd;
  int32_t m_XResolution;
  int32_t m_YResolution;
  uint32_t m_RedMask;
  uint32_t m_GreenMask;
  uint32_t m_BlueMask;
  // Each mask's lowest bit and the width from there to its highest, for blue, green and red; whether the pixels
  // are decoded by the masks (16 bits, and 32-bit bit fields other than the usual byte order) or copied.
  int32_t m_MaskShift[3];
  int32_t m_MaskWidth[3];
  int32_t m_bApplyMasks;
  BmpPositionFunc m_PositionFunc;
  BmpRowFunc m_RowFunc;
  CCodec_PushInput m_Input;
};

// A zero-filled decoder in the header state with its file header block; null when memory runs out.
BmpDecoderContext* BmpDecoder_Create();
// Frees the row buffer, the palette, the file header block and the decoder; nothing for null.
void BmpDecoder_Destroy(BmpDecoderContext* decoder);

// The decoder operations run under the recovery point that their caller set on the decoder's error point; an
// error jumps back there. Results: 1 done, 2 more input needed, 0 (only without a decoder) failure.
// Headers and palette or masks: from the header state to the data position state.
int32_t BmpDecoder_ReadHeader(BmpDecoderContext* decoder);
// The pixel data: asks for the data position first and returns 2; then decodes rows until the image is done.
int32_t BmpDecoder_DecodeImage(BmpDecoderContext* decoder);

#endif  // TVCODEC_BMP_BMP_DECODER_H
