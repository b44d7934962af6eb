/*
 * Wraps the JPEG library for one-shot header reading, encoding from a bitmap and pull-style
 * progressive decoding. When m_pProvider is set, each public entry hands the call to it instead.
 * Library errors come back through setjmp: each entry that calls into the library first sets the
 * jump buffer at the head of the state the client data point at, and a return of -1 means failure.
 * The progressive calls share one CJpegProgressiveContext: StartProgressive, InputProgressive
 * whenever ReadHeader, StartScanline or ReadScanline run out of bytes, GetAvailInput for the
 * unread rest, and FinishProgressive at the end.
 */
#include "tvcodec/codec/codec_jpeg.h"

#include <csetjmp>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_jpeg_decoder.h"
#include "tvcodec/codec/codec_jpeg_glue.h"
#include "tvcodec/codec/codec_memory.h"
#include "tvge/ge/tv_dib.h"

// One pull-style decode. The decompressor's client data point at the context, whose jump buffer comes first.
struct CJpegProgressiveContext {
  // Keep as the first member: moving it would stop the client-data address from also being the
  // jump buffer's address.
  jmp_buf m_JumpBuf;
  jpeg_decompress_struct m_Info;
  jpeg_error_mgr m_ErrMgr;
  jpeg_source_mgr m_SrcMgr;
  // Bytes that the library asked to skip beyond the input given so far.
  uint32_t m_SkipSize;
  void* (*m_AllocFunc)(uint32_t);
  void (*m_FreeFunc)(void*);
  jpeg_progress_mgr m_Progress;
  // A library error ended a call: the decompressor is fit only for FinishProgressive, and every later call fails
  // without entering the library again.
  int32_t m_bFailed;
};

namespace {

// The encoder's output grows by this much whenever the library has filled it.
constexpr uint32_t kEncodeGrowth = 0x100000;
// The largest block the encoder allocates or grows to; the first size estimate is clamped to it as
// well.
constexpr uint64_t kLargestBlock = 0x7FFFFFFF;

// A skip beyond the bytes at hand empties the input and keeps the rest for the next InputProgressive.
void Codec_JpegSkipInputDataProgressive(j_decompress_ptr cinfo, long num_bytes) {
  // A zero or negative skip does nothing.
  if (num_bytes <= 0) return;
  CJpegProgressiveContext* context = static_cast<CJpegProgressiveContext*>(cinfo->client_data);
  jpeg_source_mgr* src = cinfo->src;
  const unsigned long skip = static_cast<unsigned long>(num_bytes);
  // Example: with 10 bytes in the buffer and a skip of 25, the buffer is emptied and m_SkipSize
  // becomes 15, to be taken from the next input.
  if (skip > src->bytes_in_buffer) {
    const unsigned long rest = skip - src->bytes_in_buffer;
    // A remainder beyond 32 bits is capped at 0xFFFFFFFF.
    context->m_SkipSize = rest > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(rest);
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    return;
  }
  src->next_input_byte += skip;
  src->bytes_in_buffer -= skip;
}

// The information reader's library state, kept in the caller's frame of the function that sets the recovery
// point.
struct JpegInfoReader {
  jmp_buf m_JumpBuf;
  jpeg_decompress_struct m_Info;
  jpeg_error_mgr m_ErrMgr;
  jpeg_source_mgr m_SrcMgr;
  jpeg_progress_mgr m_Progress;
};

// Reads only the header and the saved markers. Each out-pointer may be null and is then skipped;
// the ICC profile is taken only when both iccBuffer and iccLength are given.
bool LoadInfoImpl(JpegInfoReader* reader, const uint8_t* data, uint32_t size, int32_t* width, int32_t* height,
                  int32_t* components, int32_t* bitsPerComponent, int32_t* colorTransform, uint8_t** iccBuffer,
                  uint32_t* iccLength, CTV_ImageAttribute* attribute) {
  jpeg_decompress_struct* cinfo = &reader->m_Info;
  cinfo->err = &reader->m_ErrMgr;
  // Here the client data are the jump buffer itself, while the other states point them at a struct
  // whose first member is the jump buffer.
  cinfo->client_data = &reader->m_JumpBuf;
  Codec_JpegInitErrorMgr(&reader->m_ErrMgr);
  // First recovery point: an error before the decompressor exists returns without destroying it.
  if (setjmp(reader->m_JumpBuf) == -1) return false;
  jpeg_create_decompress(cinfo);
  Codec_JpegInitMemorySource(&reader->m_SrcMgr, data, size);
  cinfo->src = &reader->m_SrcMgr;
  Codec_JpegSetLimits(cinfo, &reader->m_Progress);
  // Set again once the decompressor exists, so errors from here on destroy it before returning.
  if (setjmp(reader->m_JumpBuf) == -1) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  // Markers are kept only for what was asked: APP2 for the ICC profile, APP1 and APP3 for the
  // attribute. A length limit of 0xFFFF keeps each whole marker.
  if (iccBuffer && iccLength) jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  if (attribute) {
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 3, 0xFFFF);
  }
  // Any result but JPEG_HEADER_OK fails, after the decompressor is destroyed.
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  if (width) *width = static_cast<int32_t>(cinfo->image_width);
  if (height) *height = static_cast<int32_t>(cinfo->image_height);
  if (components) *components = cinfo->num_components;
  if (bitsPerComponent) *bitsPerComponent = cinfo->data_precision;
  // Example: a YCbCr or YCCK stream gives 1; any other colour space gives 0.
  if (colorTransform)
    *colorTransform = cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_YCCK ? 1 : 0;
  Codec_JpegLoadAttribute(cinfo, attribute);
  if (iccBuffer && iccLength) Codec_JpegLoadIccProfile(cinfo, iccBuffer, iccLength);
  Codec_JpegReadApp3(cinfo, attribute);
  // Destroyed on success too, once the markers have been read out.
  jpeg_destroy_decompress(cinfo);
  return true;
}

// The encoder's library state and buffers, kept in the caller's frame of the function that sets the recovery
// point.
struct JpegEncoder {
  // First member, so the client data, which point at the encoder, also serve as the jump buffer.
  jmp_buf m_JumpBuf;
  jpeg_compress_struct m_Info;
  jpeg_error_mgr m_ErrMgr;
  jpeg_destination_mgr m_DestMgr;
  // m_pOutput and m_OutputSize describe the whole current block; the destination manager tracks
  // its unused tail.
  uint8_t* m_pOutput;
  uint32_t m_OutputSize;
  uint8_t* m_pRow;
  // Records whether jpeg_create_compress ran, so FreeEncoder destroys only a compressor that was
  // created.
  bool m_bCreated;
};

// Nothing is needed at start or end: the block is ready beforehand, and the written length is read
// from free_in_buffer afterwards.
void Codec_JpegNoDestinationOp(j_compress_ptr) {}

// The output is full: it grows, and the library goes on writing into the new part.
boolean Codec_JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
  JpegEncoder* encoder = static_cast<JpegEncoder*>(cinfo->client_data);
  // Example: a 16024-byte block grows to 16024 + 1048576 = 1064600 bytes, and writing resumes at
  // offset 16024 with 1048576 bytes free. A size past kLargestBlock is treated like a refused
  // allocation.
  const uint64_t grown = static_cast<uint64_t>(encoder->m_OutputSize) + kEncodeGrowth;
  uint8_t* output =
      grown > kLargestBlock ? nullptr : static_cast<uint8_t*>(TV_Realloc(encoder->m_pOutput, static_cast<uint32_t>(grown), 1, 0));
  // A refused or too-large growth raises the library's out-of-memory error.
  if (!output) Codec_JpegRaise(reinterpret_cast<j_common_ptr>(cinfo), JERR_OUT_OF_MEMORY);
  encoder->m_pOutput = output;
  cinfo->dest->next_output_byte = output + encoder->m_OutputSize;
  cinfo->dest->free_in_buffer = kEncodeGrowth;
  encoder->m_OutputSize = static_cast<uint32_t>(grown);
  return TRUE;
}

void FreeEncoder(JpegEncoder* encoder) {
  // Each release is guarded and its pointer or flag cleared, so a partly built encoder frees only
  // what it has.
  if (encoder->m_bCreated) jpeg_destroy_compress(&encoder->m_Info);
  encoder->m_bCreated = false;
  if (encoder->m_pRow) TV_Free(encoder->m_pRow, 0);
  encoder->m_pRow = nullptr;
  if (encoder->m_pOutput) TV_Free(encoder->m_pOutput, 0);
  encoder->m_pOutput = nullptr;
}

// Runs the compression of the prepared encoder; false (with the encoder's state to be freed) on a library error.
bool EncodeImpl(JpegEncoder* encoder, const CTV_DIBSource* source, int32_t components, int32_t quality,
                const uint8_t* icc, uint32_t iccLength, CTV_ImageAttribute* attribute) {
  jpeg_compress_struct* cinfo = &encoder->m_Info;
  cinfo->err = &encoder->m_ErrMgr;
  cinfo->client_data = encoder;
  Codec_JpegInitErrorMgr(&encoder->m_ErrMgr);
  // An error before or during create returns false here; Encode then cleans up through
  // FreeEncoder, which checks m_bCreated.
  if (setjmp(encoder->m_JumpBuf) == -1) return false;
  jpeg_create_compress(cinfo);
  encoder->m_bCreated = true;
  // The destination starts as the whole prepared block; Codec_JpegEmptyOutputBuffer extends it
  // whenever it fills.
  encoder->m_DestMgr.next_output_byte = encoder->m_pOutput;
  encoder->m_DestMgr.free_in_buffer = encoder->m_OutputSize;
  encoder->m_DestMgr.init_destination = Codec_JpegNoDestinationOp;
  encoder->m_DestMgr.empty_output_buffer = Codec_JpegEmptyOutputBuffer;
  encoder->m_DestMgr.term_destination = Codec_JpegNoDestinationOp;
  cinfo->dest = &encoder->m_DestMgr;
  cinfo->image_width = static_cast<JDIMENSION>(source->GetWidth());
  cinfo->image_height = static_cast<JDIMENSION>(source->GetHeight());
  cinfo->input_components = components;
  // 1 component is gray, 3 is RGB, and anything else (4 from Encode) is CMYK.
  cinfo->in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Defaults come first, because jpeg_set_defaults would overwrite the density and quality set
  // after it.
  jpeg_set_defaults(cinfo);
  if (attribute) {
    // Example: a DPI of -5 is written as 0 and 70000 as 65535.
    auto density = [](int32_t value) -> UINT16 {
      return static_cast<UINT16>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
    };
    cinfo->X_density = density(attribute->m_nXDPI);
    cinfo->Y_density = density(attribute->m_nYDPI);
    cinfo->density_unit = static_cast<UINT8>(attribute->m_wDPIUnit);
  }
  // 75 is the quality that jpeg_set_defaults already sets, so the call is skipped for it. TRUE
  // keeps the quantization values within baseline limits.
  if (quality != 75) jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  // The profile and attribute markers are written between jpeg_start_compress and the first
  // scanline.
  Codec_JpegEmbedIccProfile(cinfo, icc, iccLength);
  Codec_JpegWriteExif(cinfo, attribute);
  Codec_JpegWriteApp3(cinfo, attribute);

  // Example: a 32-bit bitmap gives 4 bytes a pixel, so the RGB copy below steps 4 bytes and drops
  // the fourth byte.
  const int32_t bytes_per_pixel = source->GetBPP() / 8;
  const uint32_t width = cinfo->image_width;
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint8_t* line = source->GetScanline(static_cast<int32_t>(cinfo->next_scanline));
    // A missing source row raises a library error, which lands at the recovery point above.
    if (!line) Codec_JpegRaise(reinterpret_cast<j_common_ptr>(cinfo), JERR_BAD_BUFFER_MODE);
    JSAMPROW row = const_cast<uint8_t*>(line);
    if (components == 3) {
      row = encoder->m_pRow;
      for (uint32_t x = 0; x < width; ++x, line += bytes_per_pixel) {
        // Bitmap rows hold B, G, R and the file wants R, G, B, so bytes 2, 1 and 0 are copied in
        // that order.
        row[x * 3] = line[2];
        row[x * 3 + 1] = line[1];
        row[x * 3 + 2] = line[0];
      }
    } else if (components == 4) {
      // The bitmap keeps CMYK as ink amounts; the file carries them inverted, as Adobe's writers do.
      row = encoder->m_pRow;
      // Example: an ink amount of 0 is written as 255, and 200 as 55.
      for (uint32_t i = 0; i < width * 4; ++i) row[i] = static_cast<uint8_t>(255 - line[i]);
    }
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  // Flushes the remaining data; Encode then derives the written length from free_in_buffer.
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

ICodec_ScanlineDecoder* CCodec_JpegModule::CreateDecoder(const uint8_t* data, uint32_t size, int32_t width,
                                                         int32_t height, int32_t components,
                                                         int32_t colorTransform) {
  // Empty input fails before any decoder is made.
  if (!data || size == 0) return nullptr;
  CCodec_JpegDecoder* decoder = new CCodec_JpegDecoder;
  if (!decoder) return nullptr;
  // A set provider builds the decoder instead of the built-in path; either way, a failed create
  // deletes the decoder.
  const bool created =
      m_pProvider ? decoder->CreateWithProvider(m_pProvider, data, size, width, height, components, colorTransform)
                  : decoder->Create(data, size, width, height, components, colorTransform);
  if (!created) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

bool CCodec_JpegModule::LoadInfo(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height,
                                 int32_t* components, int32_t* bitsPerComponent, int32_t* colorTransform,
                                 uint8_t** iccBuffer, uint32_t* iccLength, CTV_ImageAttribute* attribute) {
  if (m_pProvider)
    return m_pProvider->LoadInfo(data, size, width, height, components, bitsPerComponent, colorTransform,
                                 iccBuffer, iccLength, attribute);
  if (!data) return false;
  Codec_JpegSkipToSOI(data, size);
  JpegInfoReader reader;
  // Zeroed so the library state starts clean. It lives in this frame, which stays active through
  // every library call LoadInfoImpl makes.
  std::memset(&reader, 0, sizeof(reader));
  return LoadInfoImpl(&reader, data, size, width, height, components, bitsPerComponent, colorTransform, iccBuffer,
                      iccLength, attribute);
}

bool CCodec_JpegModule::Encode(const CTV_DIBSource* source, uint8_t** buffer, uint32_t* size, int32_t quality,
                               const uint8_t* icc, uint32_t iccLength, CTV_ImageAttribute* attribute) {
  if (m_pProvider) return m_pProvider->Encode(source, buffer, size, quality, icc, iccLength, attribute);
  if (!source || !buffer || !size) return false;
  // Bitmaps with fewer than 8 bits a pixel, or with a palette, are refused.
  if (source->GetBPP() < 8 || source->GetPalette()) return false;
  const int32_t bytes_per_pixel = source->GetBPP() / 8;
  // Example: 8 bits a pixel gives 1 component, and 24 or 32 bits give 3, or 4 when the bitmap is
  // CMYK.
  const int32_t components = bytes_per_pixel < 3 ? 1 : source->IsCmykImage() ? 4 : 3;
  if (source->GetWidth() < 1 || source->GetHeight() < 1) return false;
  // A 4-component row is read as four bytes a pixel.
  if (components == 4 && bytes_per_pixel < 4) return false;

  JpegEncoder encoder;
  std::memset(&encoder, 0, sizeof(encoder));
  // Example: a 100 x 50 RGB bitmap estimates 100 * 50 * 3 + 1024 = 16024 bytes. An embedded
  // profile adds its length plus 4590. The block grows later if the estimate is too small.
  uint64_t estimate = static_cast<uint64_t>(source->GetWidth()) * static_cast<uint64_t>(source->GetHeight()) *
                          static_cast<uint64_t>(components) +
                      1024;
  if (icc && iccLength) estimate += static_cast<uint64_t>(iccLength) + 4590;
  uint32_t output_size = static_cast<uint32_t>(estimate > kLargestBlock ? kLargestBlock : estimate);
  // A refused block is halved until one is granted; reaching 0 fails the encode.
  while (output_size > 0) {
    encoder.m_pOutput = static_cast<uint8_t*>(TV_Alloc(output_size, 1, 0));
    if (encoder.m_pOutput) break;
    output_size /= 2;
  }
  if (!encoder.m_pOutput) return false;
  encoder.m_OutputSize = output_size;
  if (components > 1) {
    // The RGB and CMYK paths convert each row into this buffer of width * components bytes, while
    // gray rows go straight from the bitmap.
    encoder.m_pRow = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(source->GetWidth()), components, 0));
    if (!encoder.m_pRow) {
      FreeEncoder(&encoder);
      return false;
    }
  }
  if (!EncodeImpl(&encoder, source, components, quality, icc, iccLength, attribute)) {
    FreeEncoder(&encoder);
    return false;
  }
  // Example: a 16024-byte block with 10000 bytes still free holds 16024 - 10000 = 6024 bytes of
  // JPEG.
  const uint32_t written = encoder.m_OutputSize - static_cast<uint32_t>(encoder.m_DestMgr.free_in_buffer);
  uint8_t* output = encoder.m_pOutput;
  // The caller gets a block of the exact size when it can be had.
  if (written > 0 && written < encoder.m_OutputSize) {
    // If the shrink is refused, the larger block is handed over; it still holds the data.
    uint8_t* shrunk = static_cast<uint8_t*>(TV_Realloc(output, written, 1, 0));
    if (shrunk) output = shrunk;
  }
  // Cleared before FreeEncoder so the block handed to the caller is not freed with the rest.
  encoder.m_pOutput = nullptr;
  FreeEncoder(&encoder);
  *buffer = output;
  *size = written;
  return true;
}

CJpegProgressiveContext* CCodec_JpegModule::StartProgressive() {
  if (m_pProvider) return m_pProvider->StartProgressive();
  CJpegProgressiveContext* context =
      static_cast<CJpegProgressiveContext*>(TV_Alloc(sizeof(CJpegProgressiveContext), 1, 0));
  if (!context) return nullptr;
  std::memset(context, 0, sizeof(*context));
  context->m_AllocFunc = Codec_Malloc;
  context->m_FreeFunc = Codec_Free;
  context->m_Info.err = &context->m_ErrMgr;
  context->m_Info.client_data = context;
  Codec_JpegInitErrorMgr(&context->m_ErrMgr);
  // The source starts empty. InputProgressive supplies the bytes, and the custom skip keeps any
  // part of a skip that runs past them.
  Codec_JpegInitMemorySource(&context->m_SrcMgr, nullptr, 0);
  context->m_SrcMgr.skip_input_data = Codec_JpegSkipInputDataProgressive;
  // An error inside jpeg_create_decompress lands here and frees the context.
  if (setjmp(context->m_JumpBuf) == -1) {
    context->m_FreeFunc(context);
    return nullptr;
  }
  jpeg_create_decompress(&context->m_Info);
  context->m_Info.src = &context->m_SrcMgr;
  Codec_JpegSetLimits(&context->m_Info, &context->m_Progress);
  context->m_SkipSize = 0;
  return context;
}

void CCodec_JpegModule::FinishProgressive(CJpegProgressiveContext* context) {
  if (m_pProvider) {
    m_pProvider->FinishProgressive(context);
    return;
  }
  if (!context) return;
  // The decompressor is destroyed whether or not an earlier call failed, and the block is freed
  // after it.
  jpeg_destroy_decompress(&context->m_Info);
  context->m_FreeFunc(context);
}

void CCodec_JpegModule::InputProgressive(CJpegProgressiveContext* context, const uint8_t* data, uint32_t size) {
  if (m_pProvider) {
    m_pProvider->InputProgressive(context, data, size);
    return;
  }
  if (!context) return;
  // Example: with m_SkipSize 15, an input of 8 bytes is swallowed whole with 7 left to skip. A
  // later input of 20 bytes then starts 7 bytes in, giving 13 bytes.
  if (context->m_SkipSize) {
    if (context->m_SkipSize > size) {
      context->m_SkipSize -= size;
      context->m_SrcMgr.next_input_byte = nullptr;
      context->m_SrcMgr.bytes_in_buffer = 0;
      return;
    }
    data += context->m_SkipSize;
    size -= context->m_SkipSize;
    context->m_SkipSize = 0;
  }
  // The new bytes replace the source's window, so any unread bytes of the previous input drop out
  // of it. GetAvailInput reports those bytes before this call.
  context->m_SrcMgr.next_input_byte = data;
  context->m_SrcMgr.bytes_in_buffer = size;
}

int32_t CCodec_JpegModule::ReadHeader(CJpegProgressiveContext* context, int32_t* width, int32_t* height,
                                      int32_t* components, CTV_ImageAttribute* attribute) {
  if (m_pProvider) return m_pProvider->ReadHeader(context, width, height, components, attribute);
  if (!context || context->m_bFailed) return CODEC_JPEG_HEADER_FAILED;
  // Each progressive step sets its own recovery point, since the one set by an earlier call
  // belongs to a frame that has already returned.
  if (setjmp(context->m_JumpBuf) == -1) {
    context->m_bFailed = 1;
    return CODEC_JPEG_HEADER_FAILED;
  }
  if (attribute) {
    jpeg_save_markers(&context->m_Info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&context->m_Info, JPEG_APP0 + 3, 0xFFFF);
  }
  const int result = jpeg_read_header(&context->m_Info, TRUE);
  // Suspension is not failure: the caller adds input and calls ReadHeader again.
  if (result == JPEG_SUSPENDED) return CODEC_JPEG_HEADER_NEED_DATA;
  if (result != JPEG_HEADER_OK) return CODEC_JPEG_HEADER_FAILED;
  if (width) *width = static_cast<int32_t>(context->m_Info.image_width);
  if (height) *height = static_cast<int32_t>(context->m_Info.image_height);
  if (components) *components = context->m_Info.num_components;
  Codec_JpegLoadAttribute(&context->m_Info, attribute);
  return CODEC_JPEG_HEADER_READ;
}

bool CCodec_JpegModule::StartScanline(CJpegProgressiveContext* context, int32_t scaleDenominator) {
  if (m_pProvider) return m_pProvider->StartScanline(context, scaleDenominator);
  if (!context || context->m_bFailed) return false;
  if (setjmp(context->m_JumpBuf) == -1) {
    context->m_bFailed = 1;
    return false;
  }
  // Set before jpeg_start_decompress, which fixes the output size from it; for example, 2 halves
  // each dimension.
  context->m_Info.scale_denom = static_cast<unsigned int>(scaleDenominator);
  // FALSE, including a suspension for more input, is reported as false without setting m_bFailed.
  return jpeg_start_decompress(&context->m_Info) != FALSE;
}

bool CCodec_JpegModule::ReadScanline(CJpegProgressiveContext* context, uint8_t* destination) {
  if (m_pProvider) return m_pProvider->ReadScanline(context, destination);
  if (!context || context->m_bFailed || !destination) return false;
  if (setjmp(context->m_JumpBuf) == -1) {
    context->m_bFailed = 1;
    return false;
  }
  JSAMPROW row = destination;
  // True only when exactly one row was produced; 0 rows means the library is waiting for input.
  return jpeg_read_scanlines(&context->m_Info, &row, 1) == 1;
}

uint32_t CCodec_JpegModule::GetAvailInput(CJpegProgressiveContext* context, uint8_t** availableData) {
  if (m_pProvider) return m_pProvider->GetAvailInput(context, availableData);
  if (!context) return 0;
  // The bytes the library has not yet consumed; the pointer is null when none are left.
  const size_t left = context->m_SrcMgr.bytes_in_buffer;
  if (availableData) *availableData = left ? const_cast<uint8_t*>(context->m_SrcMgr.next_input_byte) : nullptr;
  return static_cast<uint32_t>(left);
}
