#include "tvcodec/bmp/bmp_decoder.h"

#include <algorithm>
#include <cstring>

#include "tvcodec/codec/codec_memory.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
// The widest row held: 16 million pixels at 32 bits. A header that asks for more is refused as an allocation
// would be, before any memory is taken for it.
constexpr int64_t kMaxRowBytes = int64_t{1} << 26;

[[noreturn]] void Fail(BmpDecoderContext* decoder, const char* message) {
  CCodec_ErrorPoint* point = &decoder->m_Error;
  if (point->m_ErrorFunc) point->m_ErrorFunc(point, message);
  Codec_GifBmpError(point, message);
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Where each bit-field mask lies: its lowest bit and the bits from there to its highest, for blue, green and red.
// The masks of 32-bit pixels in the usual order (blue in the first byte, green, red) leave the pixels as stored.
void SetMaskFields(BmpDecoderContext* decoder) {
  const uint32_t masks[3] = {decoder->m_BlueMask, decoder->m_GreenMask, decoder->m_RedMask};
  for (int c = 0; c < 3; ++c) {
    const uint32_t mask = masks[c];
    decoder->m_MaskShift[c] = mask ? __builtin_ctz(mask) : 0;
    decoder->m_MaskWidth[c] = mask ? 32 - __builtin_clz(mask) - decoder->m_MaskShift[c] : 0;
  }
  decoder->m_bApplyMasks = decoder->m_BitsPerPixel == 16 ||
                           (decoder->m_BitsPerPixel == 32 && decoder->m_Compression == BMP_BITFIELDS &&
                            (decoder->m_BlueMask != 0xFF || decoder->m_GreenMask != 0xFF00 ||
                             decoder->m_RedMask != 0xFF0000));
}

// One channel of a pixel by its mask: the masked bits moved down by the mask's shift, then widened to the top of
// the byte (the low bits staying 0) or, for a mask wider than 8 bits, cut to its top 8 bits.
inline uint8_t MaskedSample(uint32_t pixel, uint32_t mask, int32_t shift, int32_t width) {
  const uint32_t value = (pixel & mask) >> shift;
  return static_cast<uint8_t>(width <= 8 ? value << (8 - width) : value >> (width - 8));
}

// Hands the row buffer over with its row number in the image and counts it.
void DeliverRow(BmpDecoderContext* decoder) {
  const int32_t row = decoder->m_bTopDown ? decoder->m_CurrentRow : decoder->m_Height - 1 - decoder->m_CurrentRow;
  if (decoder->m_RowFunc) decoder->m_RowFunc(decoder, row, decoder->m_pOutRow);
  decoder->m_CurrentRow++;
}

// Notes that the RLE decoders wrote `pixels` bytes of the row buffer from the current column on.
void MarkWritten(BmpDecoderContext* decoder, int32_t pixels) {
  if (pixels <= 0) return;
  const int32_t end = decoder->m_Column + pixels;
  if (decoder->m_WrittenEnd == 0 || decoder->m_Column < decoder->m_WrittenStart)
    decoder->m_WrittenStart = decoder->m_Column;
  if (end > decoder->m_WrittenEnd) decoder->m_WrittenEnd = end;
}

// Clears what was written into the row buffer since it was last cleared: the buffer is all zero again.
void ClearRow(BmpDecoderContext* decoder) {
  if (decoder->m_WrittenEnd > decoder->m_WrittenStart) {
    std::memset(decoder->m_pOutRow + decoder->m_WrittenStart, 0,
                static_cast<size_t>(decoder->m_WrittenEnd - decoder->m_WrittenStart));
  }
  decoder->m_WrittenStart = 0;
  decoder->m_WrittenEnd = 0;
}

// The file header and the information header; 1 when both are in, 2 when more input is needed.
int32_t ReadInfoHeader(BmpDecoderContext* decoder) {
  CCodec_PushInput* input = &decoder->m_Input;
  const uint32_t start = input->m_Pending;
  const uint8_t* file_header = Codec_PushRead(input, kFileHeaderSize);
  if (!file_header) return 2;
  std::memcpy(decoder->m_pFileHeader, file_header, kFileHeaderSize);
  decoder->m_Type = U16(file_header);
  decoder->m_FileSize = U32(file_header + 2);
  decoder->m_DataOffset = U32(file_header + 10);
  if (decoder->m_Type != 0x4D42) Fail(decoder, "Not A Bmp Image");

  const uint8_t* size_field = Codec_PushRead(input, 4);
  if (!size_field) {
    input->m_Pending = start;
    return 2;
  }
  const uint32_t header_size = U32(size_field);
  input->m_Pending -= 4;
  decoder->m_InfoHeaderSize = header_size;
  if (header_size == kCoreHeaderSize) {
    const uint8_t* header = Codec_PushRead(input, kCoreHeaderSize);
    if (!header) {
      input->m_Pending = start;
      return 2;
    }
    decoder->m_bCoreHeader = 1;
    decoder->m_Width = U16(header + 4);
    decoder->m_Height = U16(header + 6);
    decoder->m_BitsPerPixel = U16(header + 10);
    decoder->m_Compression = BMP_RGB;
    decoder->m_bTopDown = 0;
    return 1;
  }
  if (header_size < kInfoHeaderSize) Fail(decoder, "Unsupported Bmp File");
  const uint8_t* header = Codec_PushRead(input, header_size);
  if (!header) {
    input->m_Pending = start;
    return 2;
  }
  decoder->m_bCoreHeader = 0;
  decoder->m_Width = static_cast<int32_t>(U32(header + 4));
  int32_t height = static_cast<int32_t>(U32(header + 8));
  decoder->m_BitsPerPixel = U16(header + 14);
  decoder->m_Compression = U32(header + 16);
  decoder->m_XResolution = static_cast<int32_t>(U32(header + 24));
  decoder->m_YResolution = static_cast<int32_t>(U32(header + 28));
  decoder->m_ColorsUsed = U32(header + 32);
  decoder->m_bTopDown = 0;
  if (height < 0) {
    // The one negative height without a positive counterpart cannot describe an image.
    if (height == INT32_MIN) Fail(decoder, "The Bmp File Is Corrupt");
    height = -height;
    decoder->m_bTopDown = 1;
  }
  decoder->m_Height = height;
  if (header_size > kInfoHeaderSize) {
    const uint16_t planes = U16(header + 12);
    if (decoder->m_Compression != BMP_RGB || planes != 1 || decoder->m_ColorsUsed != 0)
      Fail(decoder, "Unsupported Bmp File");
  }
  return 1;
}

// Checks the image description and prepares the row sizes and the row buffer.
void PrepareRows(BmpDecoderContext* decoder) {
  const uint16_t bpp = decoder->m_BitsPerPixel;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    Fail(decoder, "The Bmp File Is Corrupt");
  if (bpp != 32 && decoder->m_ColorsUsed > (uint32_t{1} << bpp)) Fail(decoder, "The Bmp File Is Corrupt");
  if (decoder->m_Width < 1 || decoder->m_Compression > BMP_BITFIELDS) Fail(decoder, "The Bmp File Is Corrupt");
  // Run-length data come in one depth each: RLE8 at 8 bits a pixel, RLE4 at 4.
  if ((decoder->m_Compression == BMP_RLE8 && bpp != 8) || (decoder->m_Compression == BMP_RLE4 && bpp != 4))
    Fail(decoder, "The Bmp File Is Corrupt");

  const int64_t width = decoder->m_Width;
  const int64_t src_row_bytes = (width * bpp + 31) / 32 * 4;
  int64_t out_row_bytes = src_row_bytes;
  if (bpp <= 8) {
    decoder->m_Components = 1;
    out_row_bytes = (width * 8 + 31) / 32 * 4;
  } else if (bpp <= 24) {
    decoder->m_Components = 3;
    out_row_bytes = (width * 24 + 31) / 32 * 4;
  } else {
    decoder->m_Components = 4;
  }
  if (src_row_bytes > kMaxRowBytes || out_row_bytes > kMaxRowBytes) Fail(decoder, "Out Of Memory");
  decoder->m_SrcRowBytes = static_cast<int32_t>(src_row_bytes);
  decoder->m_OutRowBytes = static_cast<int32_t>(out_row_bytes);
  Codec_Free(decoder->m_pOutRow);
  decoder->m_pOutRow = static_cast<uint8_t*>(Codec_Malloc(static_cast<uint32_t>(out_row_bytes)));
  if (!decoder->m_pOutRow) Fail(decoder, "Out Of Memory");
  std::memset(decoder->m_pOutRow, 0, static_cast<size_t>(out_row_bytes));
  decoder->m_WrittenStart = 0;
  decoder->m_WrittenEnd = 0;
}

// The palette or the bit-field masks; 1 when they are in, 2 when more input is needed.
int32_t ReadPaletteOrMasks(BmpDecoderContext* decoder) {
  CCodec_PushInput* input = &decoder->m_Input;
  const uint32_t start = input->m_Pending;
  uint64_t least_offset = uint64_t{kFileHeaderSize} + decoder->m_InfoHeaderSize;
  if (decoder->m_Compression != BMP_BITFIELDS) {
    if (decoder->m_BitsPerPixel == 16) {
      decoder->m_RedMask = 0x7C00;
      decoder->m_GreenMask = 0x03E0;
      decoder->m_BlueMask = 0x001F;
    }
    if (decoder->m_BitsPerPixel < 16) {
      const uint32_t entries = decoder->m_ColorsUsed ? decoder->m_ColorsUsed : uint32_t{1} << decoder->m_BitsPerPixel;
      const uint32_t entry_size = decoder->m_bCoreHeader ? 3 : 4;
      const uint8_t* bytes = Codec_PushRead(input, entries * entry_size);
      if (!bytes) {
        input->m_Pending = start;
        return 2;
      }
      // A palette shorter than the pixels can index is padded with black entries, so that every index reads a
      // defined colour.
      const uint32_t padded = std::max(entries, uint32_t{1} << decoder->m_BitsPerPixel);
      Codec_Free(decoder->m_pPalette);
      decoder->m_PaletteEntries = 0;
      decoder->m_pPalette = static_cast<uint32_t*>(Codec_Malloc(padded * 4));
      if (!decoder->m_pPalette) Fail(decoder, "Out Of Memory");
      for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = bytes + i * entry_size;
        uint32_t value = entry[0] | entry[1] << 8 | static_cast<uint32_t>(entry[2]) << 16;
        if (entry_size == 4) value |= static_cast<uint32_t>(entry[3]) << 24;
        decoder->m_pPalette[i] = value;
      }
      for (uint32_t i = entries; i < padded; ++i) decoder->m_pPalette[i] = 0;
      decoder->m_PaletteEntries = static_cast<int32_t>(padded);
      least_offset += uint64_t{entries} * entry_size;
    }
  } else {
    if (decoder->m_BitsPerPixel != 16 && decoder->m_BitsPerPixel != 32) Fail(decoder, "The Bmp File Is Corrupt");
    const uint8_t* masks = Codec_PushRead(input, 12);
    if (!masks) {
      input->m_Pending = start;
      return 2;
    }
    decoder->m_RedMask = U32(masks);
    decoder->m_GreenMask = U32(masks + 4);
    decoder->m_BlueMask = U32(masks + 8);
    if ((decoder->m_RedMask & decoder->m_GreenMask) || (decoder->m_RedMask & decoder->m_BlueMask) ||
        (decoder->m_GreenMask & decoder->m_BlueMask))
      Fail(decoder, "The Bitfield Bmp File Is Corrupt");
    least_offset += 12;
  }
  // The headers were all read, so their sizes fit the input's 32-bit length.
  if (decoder->m_DataOffset < least_offset) decoder->m_DataOffset = static_cast<uint32_t>(least_offset);
  SetMaskFields(decoder);
  return 1;
}

void ConvertRow(BmpDecoderContext* decoder, const uint8_t* src) {
  uint8_t* out = decoder->m_pOutRow;
  const int32_t width = decoder->m_Width;
  switch (decoder->m_BitsPerPixel) {
    case 1:
      for (int32_t x = 0; x < width; ++x) out[x] = (src[x / 8] >> (7 - x % 8)) & 1;
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x) out[x] = x % 2 ? src[x / 2] & 0x0F : src[x / 2] >> 4;
      break;
    case 16:
    case 32: {
      if (!decoder->m_bApplyMasks) {
        std::memcpy(out, src, static_cast<size_t>(decoder->m_SrcRowBytes));
        break;
      }
      // Blue, green and red by their masks, whatever the masks' order; 32-bit pixels keep a fourth byte of 0.
      const uint32_t bm = decoder->m_BlueMask, gm = decoder->m_GreenMask, rm = decoder->m_RedMask;
      const int32_t* shift = decoder->m_MaskShift;
      const int32_t* bits = decoder->m_MaskWidth;
      const int32_t step = decoder->m_BitsPerPixel / 8;
      const int32_t out_step = decoder->m_Components;
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t v = step == 2 ? U16(src + 2 * x) : U32(src + 4 * x);
        uint8_t* pixel = out + out_step * x;
        pixel[0] = MaskedSample(v, bm, shift[0], bits[0]);
        pixel[1] = MaskedSample(v, gm, shift[1], bits[1]);
        pixel[2] = MaskedSample(v, rm, shift[2], bits[2]);
        if (out_step == 4) pixel[3] = 0;
      }
      break;
    }
    default:
      std::memcpy(out, src, static_cast<size_t>(decoder->m_SrcRowBytes));
      break;
  }
}

int32_t DecodeRgb(BmpDecoderContext* decoder) {
  CCodec_PushInput* input = &decoder->m_Input;
  while (decoder->m_CurrentRow < decoder->m_Height) {
    const uint8_t* src = Codec_PushRead(input, static_cast<uint32_t>(decoder->m_SrcRowBytes));
    if (!src) return 2;
    Codec_PushCommit(input, BMP_STATE_DATA);
    ConvertRow(decoder, src);
    DeliverRow(decoder);
  }
  input->m_State = BMP_STATE_DONE;
  return 1;
}

// A run that reaches beyond the row: an error when its bytes would not fit the source row, otherwise the number
// of pixels it is cut to.
int32_t CutRle4Run(BmpDecoderContext* decoder, int32_t pixels) {
  if ((pixels + 1) / 2 + decoder->m_Column / 2 > decoder->m_SrcRowBytes) Fail(decoder, "The Bmp File Is Corrupt");
  const int32_t cut = decoder->m_OutRowBytes - decoder->m_Column - 1;
  return cut > 0 ? cut : 0;
}

// RLE8 and RLE4: commands of two bytes, each taken whole or not at all, so that decoding resumes at the same
// command once more input has arrived.
int32_t DecodeRle(BmpDecoderContext* decoder, bool bFourBits) {
  CCodec_PushInput* input = &decoder->m_Input;
  for (;;) {
    input->m_Pending = 0;
    const uint8_t* command = Codec_PushRead(input, 2);
    if (!command) return 2;
    const int32_t count = command[0];
    const uint8_t value = command[1];
    uint8_t* row = decoder->m_pOutRow;
    if (count > 0) {
      int32_t pixels = count;
      if (bFourBits) {
        if (pixels > decoder->m_OutRowBytes - decoder->m_Column) pixels = CutRle4Run(decoder, pixels);
        for (int32_t i = 0; i < pixels; ++i) row[decoder->m_Column + i] = i % 2 ? value & 0x0F : value >> 4;
      } else {
        if (pixels > decoder->m_SrcRowBytes - decoder->m_Column) Fail(decoder, "The Bmp File Is Corrupt");
        std::memset(row + decoder->m_Column, value, static_cast<size_t>(pixels));
      }
      MarkWritten(decoder, pixels);
      decoder->m_Column += pixels;
      Codec_PushCommit(input, BMP_STATE_DATA);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        if (decoder->m_CurrentRow >= decoder->m_Height) {
          input->m_State = BMP_STATE_DONE;
          Fail(decoder, "The Bmp File Is Corrupt");
        }
        DeliverRow(decoder);
        decoder->m_Column = 0;
        ClearRow(decoder);
        Codec_PushCommit(input, BMP_STATE_DATA);
        break;
      case 1:  // end of bitmap
        if (decoder->m_CurrentRow < decoder->m_Height) DeliverRow(decoder);
        Codec_PushCommit(input, BMP_STATE_DONE);
        return 1;
      case 2: {  // delta
        const uint8_t* delta = Codec_PushRead(input, 2);
        if (!delta) return 2;
        decoder->m_Column += delta[0];
        const int32_t dy = delta[1];
        if (decoder->m_Column >= decoder->m_OutRowBytes || decoder->m_CurrentRow + dy >= decoder->m_Height)
          Fail(decoder, "The Bmp File Is Corrupt Or Not Supported");
        for (int32_t i = 0; i < dy; ++i) {
          DeliverRow(decoder);
          ClearRow(decoder);
        }
        Codec_PushCommit(input, BMP_STATE_DATA);
        break;
      }
      default: {  // absolute run of `value` pixels, padded to whole 16-bit words
        int32_t pixels = value;
        if (bFourBits) {
          uint32_t bytes = (static_cast<uint32_t>(pixels) + 1) / 2;
          bytes += bytes & 1;
          const uint8_t* src = Codec_PushRead(input, bytes);
          if (!src) return 2;
          if (pixels > decoder->m_OutRowBytes - decoder->m_Column) pixels = CutRle4Run(decoder, pixels);
          for (int32_t i = 0; i < pixels; ++i)
            row[decoder->m_Column + i] = i % 2 ? src[i / 2] & 0x0F : src[i / 2] >> 4;
        } else {
          if (pixels > decoder->m_SrcRowBytes - decoder->m_Column) Fail(decoder, "The Bmp File Is Corrupt");
          const uint8_t* src = Codec_PushRead(input, static_cast<uint32_t>(pixels + (pixels & 1)));
          if (!src) return 2;
          std::memcpy(row + decoder->m_Column, src, static_cast<size_t>(pixels));
        }
        MarkWritten(decoder, pixels);
        decoder->m_Column += pixels;
        Codec_PushCommit(input, BMP_STATE_DATA);
        break;
      }
    }
  }
}

}  // namespace

BmpDecoderContext* BmpDecoder_Create() {
  BmpDecoderContext* decoder =
      static_cast<BmpDecoderContext*>(Codec_Malloc(static_cast<uint32_t>(sizeof(BmpDecoderContext))));
  if (!decoder) return nullptr;
  std::memset(static_cast<void*>(decoder), 0, sizeof(BmpDecoderContext));
  decoder->m_pFileHeader = static_cast<uint8_t*>(Codec_Malloc(kFileHeaderSize));
  if (!decoder->m_pFileHeader) {
    Codec_Free(decoder);
    return nullptr;
  }
  std::memset(decoder->m_pFileHeader, 0, kFileHeaderSize);
  decoder->m_Input.m_State = BMP_STATE_HEADER;
  return decoder;
}

void BmpDecoder_Destroy(BmpDecoderContext* decoder) {
  if (!decoder) return;
  Codec_Free(decoder->m_pOutRow);
  Codec_Free(decoder->m_pPalette);
  Codec_Free(decoder->m_pFileHeader);
  Codec_Free(decoder);
}

int32_t BmpDecoder_ReadHeader(BmpDecoderContext* decoder) {
  if (!decoder) return 0;
  CCodec_PushInput* input = &decoder->m_Input;
  if (input->m_State == BMP_STATE_HEADER) {
    const int32_t result = ReadInfoHeader(decoder);
    if (result != 1) return result;
    PrepareRows(decoder);
    Codec_PushCommit(input, BMP_STATE_PALETTE);
  }
  if (input->m_State == BMP_STATE_PALETTE) {
    const int32_t result = ReadPaletteOrMasks(decoder);
    if (result != 1) return result;
    Codec_PushCommit(input, BMP_STATE_DATA_POSITION);
  }
  return 1;
}

int32_t BmpDecoder_DecodeImage(BmpDecoderContext* decoder) {
  if (!decoder) return 0;
  CCodec_PushInput* input = &decoder->m_Input;
  if (input->m_State == BMP_STATE_DATA_POSITION) {
    input->m_Size = 0;
    input->m_Pending = 0;
    if (!decoder->m_PositionFunc || !decoder->m_PositionFunc(decoder, decoder->m_DataOffset)) {
      input->m_State = BMP_STATE_DONE;
      Fail(decoder, "The Bmp File Is Corrupt, Unexpected Stream Offset");
    }
    decoder->m_CurrentRow = 0;
    decoder->m_Column = 0;
    Codec_PushCommit(input, BMP_STATE_DATA);
  }
  if (input->m_State == BMP_STATE_DATA) {
    switch (decoder->m_Compression) {
      case BMP_RGB:
      case BMP_BITFIELDS:
        return DecodeRgb(decoder);
      case BMP_RLE8:
        return DecodeRle(decoder, false);
      case BMP_RLE4:
        return DecodeRle(decoder, true);
      default:
        break;
    }
  }
  Fail(decoder, "Any Uncontrol Error");
}
