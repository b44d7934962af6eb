#include "tvcodec/gif/gif_decoder.h"

#include <cstring>
#include <new>

#include "tvcodec/codec/codec_memory.h"

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
// Row steps of the four interlace passes; each pass starts at half its step.
constexpr int32_t kInterlaceStep[4] = {8, 8, 4, 2};

[[noreturn]] void Fail(GifDecoderContext* decoder, const char* message) {
  CCodec_ErrorPoint* point = &decoder->m_Error;
  if (point->m_ErrorFunc) point->m_ErrorFunc(point, message);
  Codec_GifBmpError(point, message);
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A zero-filled block, or null.
void* AllocZeroed(uint32_t size) {
  void* block = Codec_Malloc(size);
  if (block) std::memset(block, 0, size);
  return block;
}

// Takes a chain of data sub-blocks up to its zero size byte; false, with the bytes read still pending, when the
// input ends first. `first` receives the first size byte's address and `total` the data length.
bool TakeSubBlocks(CCodec_PushInput* input, const uint8_t** first, uint32_t* total) {
  const uint8_t* size = Codec_PushRead(input, 1);
  if (!size) return false;
  *first = size;
  *total = 0;
  while (*size) {
    if (!Codec_PushRead(input, *size)) return false;
    *total += *size;
    size = Codec_PushRead(input, 1);
    if (!size) return false;
  }
  return true;
}

// Joins the data of a chain of sub-blocks taken whole into `text`; false when memory runs out.
bool JoinSubBlocks(const uint8_t* first, uint32_t total, CTV_ByteString* text) {
  text->Empty();
  if (total == 0) return true;
  char* buffer = text->GetBuffer(static_cast<int32_t>(total));
  if (!buffer) return false;
  uint32_t at = 0;
  for (const uint8_t* block = first; *block; block += 1 + *block) {
    std::memcpy(buffer + at, block + 1, *block);
    at += *block;
  }
  text->ReleaseBuffer(static_cast<int32_t>(total));
  return true;
}

void FreePlainText(GifPlainTextRecord* record) {
  Codec_Free(record->m_pGraphicControl);
  record->m_Text.~CTV_ByteString();
  Codec_Free(record);
}

void FreeFrame(GifDecoderContext* decoder, GifFrameRecord* record) {
  Codec_Free(record->m_pGraphicControl);
  if (record->m_pLocalPalette != decoder->m_pGlobalPalette) Codec_Free(record->m_pLocalPalette);
  Codec_Free(record->m_pImageInfo);
  Codec_Free(record->m_pRowBuffer);
  Codec_Free(record);
}

int32_t ReadExtension(GifDecoderContext* decoder) {
  CCodec_PushInput* input = &decoder->m_Input;
  const uint32_t start = input->m_Pending;
  const uint8_t* first = nullptr;
  uint32_t total = 0;
  switch (input->m_State) {
    case GIF_STATE_COMMENT:
      if (!TakeSubBlocks(input, &first, &total)) break;
      if (!JoinSubBlocks(first, total, &decoder->m_Comment)) Fail(decoder, "Out Of Memory");
      Codec_PushCommit(input, GIF_STATE_RECORD);
      return 1;
    case GIF_STATE_GRAPHIC_CONTROL: {
      const uint8_t* block = Codec_PushRead(input, 6);
      if (!block) break;
      if (!decoder->m_pGraphicControl) {
        decoder->m_pGraphicControl = static_cast<GifGraphicControl*>(AllocZeroed(sizeof(GifGraphicControl)));
        if (!decoder->m_pGraphicControl) Fail(decoder, "Out Of Memory");
      }
      decoder->m_pGraphicControl->m_BlockSize = block[0];
      decoder->m_pGraphicControl->m_Flags = block[1];
      decoder->m_pGraphicControl->m_Delay = U16(block + 2);
      decoder->m_pGraphicControl->m_TransIndex = block[4];
      Codec_PushCommit(input, GIF_STATE_RECORD);
      return 1;
    }
    case GIF_STATE_PLAIN_TEXT: {
      // The whole extension is taken before the record is made, so that a pending graphic control stays
      // pending when the input runs out inside it.
      const uint8_t* header = Codec_PushRead(input, 13);
      if (!header || !TakeSubBlocks(input, &first, &total)) break;
      GifPlainTextRecord* record = static_cast<GifPlainTextRecord*>(AllocZeroed(sizeof(GifPlainTextRecord)));
      if (!record) Fail(decoder, "Out Of Memory");
      new (&record->m_Text) CTV_ByteString();
      GifPlainTextHeader& h = record->m_Header;
      h.m_BlockSize = header[0];
      h.m_GridLeft = U16(header + 1);
      h.m_GridTop = U16(header + 3);
      h.m_GridWidth = U16(header + 5);
      h.m_GridHeight = U16(header + 7);
      h.m_CellWidth = header[9];
      h.m_CellHeight = header[10];
      h.m_Foreground = header[11];
      h.m_Background = header[12];
      if (!JoinSubBlocks(first, total, &record->m_Text) || !decoder->m_PlainTexts.Add(record)) {
        FreePlainText(record);
        Fail(decoder, "Out Of Memory");
      }
      record->m_pGraphicControl = decoder->m_pGraphicControl;
      decoder->m_pGraphicControl = nullptr;
      Codec_PushCommit(input, GIF_STATE_RECORD);
      return 1;
    }
    default:
      if (!TakeSubBlocks(input, &first, &total)) break;
      Codec_PushCommit(input, GIF_STATE_RECORD);
      return 1;
  }
  input->m_Pending = start;
  return 2;
}

// 1 when a frame record was made, 0 when the frame was dropped, 2 when more input is needed.
int32_t ReadImageInfo(GifDecoderContext* decoder) {
  if (decoder->m_ScreenWidth == 0 || decoder->m_ScreenHeight == 0) Fail(decoder, "No Image Header Info");
  CCodec_PushInput* input = &decoder->m_Input;
  const uint32_t start = input->m_Pending;
  const uint8_t* descriptor = Codec_PushRead(input, 9);
  if (!descriptor) return 2;
  GifFrameRecord* record = static_cast<GifFrameRecord*>(AllocZeroed(sizeof(GifFrameRecord)));
  if (!record) Fail(decoder, "Out Of Memory");
  GifImageInfo* info = static_cast<GifImageInfo*>(AllocZeroed(sizeof(GifImageInfo)));
  if (!info) {
    Codec_Free(record);
    Fail(decoder, "Out Of Memory");
  }
  record->m_pImageInfo = info;
  info->m_Left = U16(descriptor);
  info->m_Top = U16(descriptor + 2);
  info->m_Width = U16(descriptor + 4);
  info->m_Height = U16(descriptor + 6);
  info->m_Flags = descriptor[8];
  if (info->m_Left + info->m_Width > decoder->m_ScreenWidth || info->m_Top + info->m_Height > decoder->m_ScreenHeight) {
    FreeFrame(decoder, record);
    Codec_PushCommit(input, GIF_STATE_RECORD);
    return 0;
  }
  if (info->m_Flags & 0x80) {
    const uint32_t size = (2u << (info->m_Flags & 7)) * 3;
    const uint8_t* palette = Codec_PushRead(input, size);
    if (!palette) {
      input->m_Pending = start;
      FreeFrame(decoder, record);
      return 2;
    }
    uint8_t* buffer =
        decoder->m_PaletteFunc
            ? decoder->m_PaletteFunc(decoder, decoder->m_Frames.GetSize(), static_cast<int32_t>(size))
            : nullptr;
    if (buffer) {
      std::memcpy(buffer, palette, size);
      record->m_pLocalPalette = buffer;
    }
  }
  const uint8_t* code_size = Codec_PushRead(input, 1);
  if (!code_size) {
    input->m_Pending = start;
    FreeFrame(decoder, record);
    return 2;
  }
  record->m_CodeSize = *code_size;
  uint32_t position = 0;
  if (decoder->m_PositionFunc) decoder->m_PositionFunc(decoder, &position);
  record->m_DataPosition = position + input->m_Pending;
  record->m_pGraphicControl = decoder->m_pGraphicControl;
  decoder->m_pGraphicControl = nullptr;
  if (!decoder->m_Frames.Add(record)) {
    FreeFrame(decoder, record);
    Fail(decoder, "Out Of Memory");
  }
  Codec_PushCommit(input, GIF_STATE_IMAGE_DATA);
  return 1;
}

// Skips the data sub-blocks of a frame during the scan, committing after each.
int32_t SkipImageData(GifDecoderContext* decoder) {
  CCodec_PushInput* input = &decoder->m_Input;
  for (;;) {
    const uint32_t start = input->m_Pending;
    const uint8_t* size = Codec_PushRead(input, 1);
    if (!size) return 2;
    if (*size == 0) {
      Codec_PushCommit(input, GIF_STATE_RECORD);
      return 1;
    }
    if (!Codec_PushRead(input, *size)) {
      input->m_Pending = start;
      return 2;
    }
    Codec_PushCommit(input, GIF_STATE_IMAGE_DATA);
  }
}

// The row that comes after the current one, in interlaced order when the frame is interlaced. Past the last
// pass the row stays at the frame height.
void NextRow(GifDecoderContext* decoder, GifFrameRecord* record) {
  const GifImageInfo* info = record->m_pImageInfo;
  if (!(info->m_Flags & 0x40)) {
    if (record->m_CurrentRow < INT32_MAX) record->m_CurrentRow++;
    return;
  }
  const int32_t height = info->m_Height;
  if (decoder->m_InterlacePass > 3) return;
  record->m_CurrentRow += kInterlaceStep[decoder->m_InterlacePass];
  // Passes that would start beyond a short frame hold no rows and are passed over.
  while (record->m_CurrentRow >= height) {
    if (decoder->m_InterlacePass == 3) {
      record->m_CurrentRow = height;
      decoder->m_InterlacePass = 4;
      return;
    }
    decoder->m_InterlacePass++;
    record->m_CurrentRow = kInterlaceStep[decoder->m_InterlacePass] / 2;
  }
}

// Hands the row buffer over as the current row. Only rows of the frame go out: when the data go on past the last
// row, or the end code follows a complete last row, the row number lies at or beyond the frame height and nothing
// is delivered.
void DeliverRow(GifDecoderContext* decoder, GifFrameRecord* record) {
  const GifImageInfo* info = record->m_pImageInfo;
  if (decoder->m_RowFunc && info->m_Width && record->m_CurrentRow < info->m_Height)
    decoder->m_RowFunc(decoder, record->m_CurrentRow, record->m_pRowBuffer);
}

// The end of a frame's data: the row under way goes out (a last row cut short keeps the bytes decoded into it)
// and the frame is done.
int32_t EndFrame(GifDecoderContext* decoder, GifFrameRecord* record) {
  DeliverRow(decoder, record);
  Codec_Free(record->m_pRowBuffer);
  record->m_pRowBuffer = nullptr;
  Codec_PushCommit(&decoder->m_Input, GIF_STATE_END);
  return 1;
}

// Begins decoding a frame: its row buffer, the caller told where its data lie, the LZW decoder started.
void BeginFrame(GifDecoderContext* decoder, GifFrameRecord* record) {
  const GifImageInfo* info = record->m_pImageInfo;
  Codec_Free(record->m_pRowBuffer);
  // A frame without width still gets a byte, so that its data can be decoded and dropped; the LZW decoder may
  // write a few bytes behind the row.
  record->m_pRowBuffer =
      static_cast<uint8_t*>(Codec_Malloc((info->m_Width ? info->m_Width : 1u) + GIF_LZW_OUTPUT_SLACK));
  if (!record->m_pRowBuffer) Fail(decoder, "Out Of Memory");
  CCodec_PushInput* input = &decoder->m_Input;
  input->m_Size = 0;
  input->m_Pending = 0;
  const GifGraphicControl* control = record->m_pGraphicControl;
  const int32_t palette_entries = info->m_Flags & 0x80 ? 2 << (info->m_Flags & 7) : 0;
  const bool accepted =
      decoder->m_FrameFunc &&
      decoder->m_FrameFunc(decoder, record->m_DataPosition, info->m_Left, info->m_Top, info->m_Width, info->m_Height,
                           palette_entries, record->m_pLocalPalette, control ? control->m_Delay : 0,
                           control ? (control->m_Flags >> 1) & 1 : 0,
                           control && (control->m_Flags & 1) ? control->m_TransIndex : -1,
                           control ? (control->m_Flags >> 2) & 7 : 0, (info->m_Flags >> 6) & 1);
  if (!accepted) {
    Codec_Free(record->m_pRowBuffer);
    record->m_pRowBuffer = nullptr;
    Fail(decoder, "Error Read Record Position Data");
  }
  if (!decoder->m_pLZW) {
    // Every field the decoder reads is set by GifLZW_Init, so the large block needs no clearing.
    decoder->m_pLZW = static_cast<GifLZWDecoder*>(Codec_Malloc(sizeof(GifLZWDecoder)));
    if (!decoder->m_pLZW) Fail(decoder, "Out Of Memory");
    decoder->m_pLZW->m_pErrorText = decoder->m_Error.m_pErrorText;
  }
  GifLZW_Init(decoder->m_pLZW, record->m_CodeSize);
  decoder->m_RowOffset = 0;
  decoder->m_RowSpace = 0;
  decoder->m_InterlacePass = 0;
  decoder->m_bFrameDataBegun = 0;
  record->m_CurrentRow = 0;
  Codec_PushCommit(input, GIF_STATE_IMAGE_DATA);
}

// Takes the next data sub-block and hands it to the LZW decoder; 1 when given, 2 when more input is needed, 0 at
// the zero size that ends the data.
int32_t TakeDataBlock(GifDecoderContext* decoder) {
  CCodec_PushInput* input = &decoder->m_Input;
  const uint8_t* size = Codec_PushRead(input, 1);
  if (!size) return 2;
  if (*size == 0) return 0;
  const uint8_t* data = Codec_PushRead(input, *size);
  if (!data) {
    input->m_Pending = 0;
    return 2;
  }
  GifLZW_Input(decoder->m_pLZW, data, *size);
  Codec_PushCommit(input, GIF_STATE_IMAGE_DATA);
  decoder->m_bFrameDataBegun = 1;
  decoder->m_RowOffset += decoder->m_RowSpace;
  return 1;
}

}  // namespace

GifDecoderContext* GifDecoder_Create() {
  GifDecoderContext* decoder = static_cast<GifDecoderContext*>(AllocZeroed(sizeof(GifDecoderContext)));
  if (!decoder) return nullptr;
  new (&decoder->m_Frames) CTV_ArrayTemplate<GifFrameRecord*>();
  new (&decoder->m_Comment) CTV_ByteString();
  new (&decoder->m_PlainTexts) CTV_ArrayTemplate<GifPlainTextRecord*>();
  decoder->m_Input.m_State = GIF_STATE_RECORD;
  return decoder;
}

void GifDecoder_Destroy(GifDecoderContext* decoder) {
  if (!decoder) return;
  for (int32_t i = 0; i < decoder->m_Frames.GetSize(); ++i) FreeFrame(decoder, decoder->m_Frames[i]);
  for (int32_t i = 0; i < decoder->m_PlainTexts.GetSize(); ++i) FreePlainText(decoder->m_PlainTexts[i]);
  Codec_Free(decoder->m_pGlobalPalette);
  Codec_Free(decoder->m_pLZW);
  Codec_Free(decoder->m_pGraphicControl);
  decoder->m_Frames.~CTV_ArrayTemplate<GifFrameRecord*>();
  decoder->m_Comment.~CTV_ByteString();
  decoder->m_PlainTexts.~CTV_ArrayTemplate<GifPlainTextRecord*>();
  Codec_Free(decoder);
}

int32_t GifDecoder_ReadHeader(GifDecoderContext* decoder) {
  if (!decoder) return 0;
  CCodec_PushInput* input = &decoder->m_Input;
  const uint32_t start = input->m_Pending;
  const uint8_t* signature = Codec_PushRead(input, 6);
  if (!signature) return 2;
  if (std::memcmp(signature, "GIF8", 4) != 0 || signature[5] != 'a') Fail(decoder, "Not A Gif Image");
  const uint8_t* screen = Codec_PushRead(input, 7);
  if (!screen) {
    input->m_Pending = start;
    return 2;
  }
  const uint8_t flags = screen[4];
  if (flags & 0x80) {
    const int32_t entries = 2 << (flags & 7);
    const uint8_t* palette = Codec_PushRead(input, static_cast<uint32_t>(entries) * 3);
    if (!palette) {
      input->m_Pending = start;
      return 2;
    }
    decoder->m_GlobalSortFlag = (flags >> 3) & 1;
    decoder->m_ColorResolution = (flags >> 4) & 7;
    Codec_Free(decoder->m_pGlobalPalette);
    decoder->m_GlobalPaletteEntries = 0;
    decoder->m_pGlobalPalette = static_cast<uint8_t*>(Codec_Malloc(static_cast<uint32_t>(entries) * 3));
    if (!decoder->m_pGlobalPalette) Fail(decoder, "Out Of Memory");
    std::memcpy(decoder->m_pGlobalPalette, palette, static_cast<size_t>(entries) * 3);
    decoder->m_GlobalPaletteEntries = entries;
  }
  decoder->m_ScreenWidth = U16(screen);
  decoder->m_ScreenHeight = U16(screen + 2);
  decoder->m_BackgroundIndex = screen[5];
  decoder->m_PixelAspect = screen[6];
  // The header is consumed here, so that input given afterwards continues behind it.
  Codec_PushCommit(input, input->m_State);
  return 1;
}

int32_t GifDecoder_GetFrame(GifDecoderContext* decoder) {
  if (!decoder) return 0;
  CCodec_PushInput* input = &decoder->m_Input;
  for (;;) {
    switch (input->m_State) {
      case GIF_STATE_RECORD: {
        // Input that ends between records ends the data.
        if (input->m_Size - input->m_Pending == 0) {
          Codec_PushCommit(input, GIF_STATE_END);
          return 1;
        }
        const uint8_t* byte = Codec_PushRead(input, 1);
        if (!byte) return 2;
        if (*byte == kExtensionIntroducer) {
          Codec_PushCommit(input, GIF_STATE_EXTENSION);
        } else if (*byte == kImageSeparator) {
          Codec_PushCommit(input, GIF_STATE_IMAGE_INFO);
        } else if (*byte == kTrailer) {
          Codec_PushCommit(input, GIF_STATE_END);
          return 1;
        } else {
          Codec_PushCommit(input, GIF_STATE_RECORD);
        }
        break;
      }
      case GIF_STATE_END:
        return 1;
      case GIF_STATE_EXTENSION: {
        const uint8_t* label = Codec_PushRead(input, 1);
        if (!label) return 2;
        Codec_PushCommit(input, *label == 0x01   ? GIF_STATE_PLAIN_TEXT
                                : *label == 0xF9 ? GIF_STATE_GRAPHIC_CONTROL
                                : *label == 0xFE ? GIF_STATE_COMMENT
                                                 : GIF_STATE_OTHER_EXTENSION);
        break;
      }
      case GIF_STATE_COMMENT:
      case GIF_STATE_GRAPHIC_CONTROL:
      case GIF_STATE_PLAIN_TEXT:
      case GIF_STATE_OTHER_EXTENSION: {
        const int32_t result = ReadExtension(decoder);
        if (result != 1) return result;
        break;
      }
      case GIF_STATE_IMAGE_INFO:
        if (ReadImageInfo(decoder) == 2) return 2;
        break;
      case GIF_STATE_IMAGE_DATA: {
        const int32_t result = SkipImageData(decoder);
        if (result != 1) return result;
        break;
      }
      default:
        return 0;
    }
  }
}

int32_t GifDecoder_LoadFrame(GifDecoderContext* decoder, int32_t frame) {
  if (!decoder || frame < 0 || frame >= decoder->m_Frames.GetSize()) return 0;
  GifFrameRecord* record = decoder->m_Frames[frame];
  if (record->m_CodeSize < 2 || record->m_CodeSize > 8) return 0;
  CCodec_PushInput* input = &decoder->m_Input;
  if (input->m_State == GIF_STATE_END) BeginFrame(decoder, record);
  // The data must belong to this frame's decode, begun above or by an earlier call.
  if (input->m_State != GIF_STATE_IMAGE_DATA || !record->m_pRowBuffer) Fail(decoder, "Decode Image Data Error");
  const int32_t width = record->m_pImageInfo->m_Width;
  int32_t taken = TakeDataBlock(decoder);
  if (taken == 2) return 2;
  if (taken == 0) {
    if (decoder->m_bFrameDataBegun) return EndFrame(decoder, record);
    Codec_PushCommit(input, GIF_STATE_END);
    Codec_Free(record->m_pRowBuffer);
    record->m_pRowBuffer = nullptr;
    Fail(decoder, "Decode Image Data Error");
  }
  decoder->m_RowSpace = width - decoder->m_RowOffset;
  for (;;) {
    uint32_t space = static_cast<uint32_t>(decoder->m_RowSpace);
    uint8_t* output = record->m_pRowBuffer + decoder->m_RowOffset;
    if (width == 0) {
      // A frame without width: its data are decoded into the row buffer's one byte and dropped, and no row goes
      // out.
      space = 1;
      output = record->m_pRowBuffer;
    }
    const int32_t result = GifLZW_Decode(decoder->m_pLZW, output, &space);
    decoder->m_RowSpace = width ? static_cast<int32_t>(space) : 0;
    switch (result) {
      case GIF_LZW_END:
        return EndFrame(decoder, record);
      case GIF_LZW_NEED_INPUT:
        taken = TakeDataBlock(decoder);
        if (taken == 2) return 2;
        if (taken == 0) return EndFrame(decoder, record);
        decoder->m_RowSpace = width - decoder->m_RowOffset;
        break;
      case GIF_LZW_OUTPUT_FULL:
        if (width == 0) break;
        DeliverRow(decoder, record);
        NextRow(decoder, record);
        decoder->m_RowOffset = 0;
        decoder->m_RowSpace = width;
        break;
      default:
        Codec_Free(record->m_pRowBuffer);
        record->m_pRowBuffer = nullptr;
        Codec_PushCommit(input, GIF_STATE_END);
        Fail(decoder, "Decode Image Data Error");
    }
  }
}
