/*
 * Implements the PNG module on top of libpng. Pull decoders are built by handing a stream to
 * CCodec_PngDecoder::Create; the stream is the caller's own, a memory stream over the caller's
 * bytes, or a file opened from a path. Each encode form goes through EncodeStream, which sets a
 * setjmp recovery point and lets WritePng emit the header, palette, attributes and rows. Push
 * decoding follows a fixed order: StartProgressive allocates a CPngProgressiveContext,
 * InputProgressive feeds bytes to png_process_data any number of times, and FinishProgressive
 * destroys the context. While bytes are fed, libpng calls back into this file, and those callbacks
 * reach the module's stored callbacks through the context. Every error message lands in the
 * module's shared m_szLastError.
 */
#include "tvcodec/codec/codec_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_memory.h"
#include "tvcodec/codec/codec_png_decoder.h"
#include "tvcodec/codec/codec_png_glue.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

// One push decode: libpng's structures, the module whose callbacks it calls, the caller's context and the
// allocation pair the context was made with.
struct CPngProgressiveContext {
  png_structp m_pPng;
  png_infop m_pInfo;
  CCodec_PngModule* m_pModule;
  void* m_pUserContext;
  void* (*m_AllocFunc)(uint32_t size);
  // DestroyProgressive frees the context itself through this pointer, so it must pair with the
  // allocator that made the context.
  void (*m_FreeFunc)(void* pointer);
  // Set by a failed input: libpng's state is then undefined, and the decode can only be finished.
  int32_t m_bFailed;
};

namespace {

// A stream handed over by the caller goes back when the work that owns it ends.
void ReleaseIfOwned(ITV_FileWrite* file, bool bOwnFile) {
  if (bOwnFile && file) file->Release();
}

void DestroyProgressive(CPngProgressiveContext* context) {
  // m_pInfo is null when info-struct creation failed in StartProgressive, and libpng then frees
  // only the read struct. Both fields are cleared before the context memory itself is freed.
  png_destroy_read_struct(&context->m_pPng, context->m_pInfo ? &context->m_pInfo : nullptr, nullptr);
  context->m_pPng = nullptr;
  context->m_pInfo = nullptr;
  context->m_FreeFunc(context);
}

CPngProgressiveContext* ProgressiveContextOf(png_structp png) {
  CPngProgressiveContext* context = static_cast<CPngProgressiveContext*>(png_get_progressive_ptr(png));
  // Null when libpng holds no progressive pointer or the context has no module; each callback then
  // returns without doing anything.
  return context && context->m_pModule ? context : nullptr;
}

// Called by libpng once the header chunks are in: asks the caller what to deliver and sets libpng up for it.
void Codec_PngProgressiveInfo(png_structp png, png_infop info) {
  CPngProgressiveContext* context = ProgressiveContextOf(png);
  if (!context) return;
  CCodec_PngModule* module = context->m_pModule;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int color = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color, nullptr, nullptr, nullptr);
  // Rows are always delivered at 8 bits per sample. 16-bit samples are cut, 1-, 2- and 4-bit gray
  // is widened, and a palette is expanded, which is why the header callback is told 8.
  if (depth > 8)
    png_set_strip_16(png);
  else if (depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  // This is 7 for an Adam7 file and 1 otherwise; the callback receives the count in its pass
  // parameter.
  const int passes = png_set_interlace_handling(png);
  // The callback starts from the file's colour type and gamma 1.0 and may change both. A false
  // return or an unset callback raises png_error, which jumps back to InputProgressive's recovery
  // point.
  int32_t wanted = color;
  double gamma = 1.0;
  if (!module->ReadHeaderCallback ||
      !module->ReadHeaderCallback(context->m_pUserContext, static_cast<int32_t>(width), static_cast<int32_t>(height), 8,
                                  passes, &wanted, &gamma))
    png_error(png, "Read Header Callback Error");
  png_set_gamma(png, gamma, Codec_PngFileGamma(png, info));
  switch (wanted) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // 0.299 and 0.587 are the red and green weights; libpng gives blue the remainder.
      if (color & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, 0.299, 0.587);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      // The expanded palette is delivered as blue, green, red.
      if (color != PNG_COLOR_TYPE_PALETTE) png_error(png, "Not Support Output Palette Now");
      png_set_bgr(png);
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
      png_set_bgr(png);
      break;
    default:
      break;
  }
  // Example: for an RGB file (2) where RGB_ALPHA (6) is wanted, the file has no alpha bit, so 0xFF
  // is appended to each pixel, giving blue, green, red, 0xFF. Where RGB is wanted from an RGBA
  // file, the alpha is stripped instead.
  if (!(wanted & PNG_COLOR_MASK_ALPHA))
    png_set_strip_alpha(png);
  else if (!(color & PNG_COLOR_MASK_ALPHA))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // Must follow every png_set_* call above, so that libpng's row layout matches the delivered
  // form.
  png_read_update_info(png, info);
}

// Called by libpng for each row of each pass: the caller's buffer gathers the pass's pixels.
void Codec_PngProgressiveRow(png_structp png, png_bytep new_row, png_uint_32 row_num, int pass) {
  CPngProgressiveContext* context = ProgressiveContextOf(png);
  if (!context) return;
  CCodec_PngModule* module = context->m_pModule;
  const int32_t line = static_cast<int32_t>(row_num);
  uint8_t* buffer = nullptr;
  // An unset or refusing callback aborts the decode. A true return with a null buffer skips the
  // combine, but the completion callback still runs.
  if (!module->AskScanlineBufCallback || !module->AskScanlineBufCallback(context->m_pUserContext, line, &buffer))
    png_error(png, "Ask Scanline buffer Callback Error");
  // The combine merges this pass's pixels into what the buffer already holds, so for interlaced
  // images the caller's buffer must keep the pixels of earlier passes.
  if (buffer) png_progressive_combine_row(png, buffer, new_row);
  if (module->FillScanlineBufCompletedCallback)
    module->FillScanlineBufCompletedCallback(context->m_pUserContext, pass, line);
}

// Writes the whole file; runs under the encoder's recovery point. The palette it allocates is left in `palette`
// for the encoder to free, also when an error jumps out of here.
void WritePng(png_structp png, png_infop info, const CTV_DIBSource* source, int32_t interlace,
              CTV_ImageAttribute* attribute, png_colorp volatile* palette) {
  const int32_t bpp = source->GetBPP();
  // Bits per sample come from bits per pixel. Example: 32bpp gives 32/4 = 8, a 24bpp Rgb source
  // gives 24/3 = 8, and 1 or 8 bpp stays as it is.
  const int bit_depth = bpp == 32 ? bpp / 4 : (bpp > 8 ? bpp / 3 : bpp);
  // Every file carries a background chunk: white, palette entry 0, or gray 1 for a 1-bit gray image.
  png_color_16 background;
  background.index = 0;
  background.red = 255;
  background.green = 255;
  background.blue = 255;
  background.gray = bpp == 1 && !source->GetPalette() ? 1 : 255;
  png_set_bKGD(png, info, &background);

  int color_type = PNG_COLOR_TYPE_GRAY;
  switch (source->GetFormat()) {
    case TVDIB_1bppRgb:
    case TVDIB_8bppRgb:
      // A 1- or 8-bpp source with a palette is written as a palette image; without a palette it is
      // written as gray.
      color_type = source->GetPalette() ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
      break;
    case TVDIB_Rgb:
    case TVDIB_Rgb32:
      color_type = PNG_COLOR_TYPE_RGB;
      break;
    case TVDIB_1bppMask:
    case TVDIB_8bppMask:
      color_type = PNG_COLOR_TYPE_GRAY;
      break;
    case TVDIB_Argb:
      color_type = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    default:
      // png_error does not return: it ends in EncodeStream's recovery branch.
      png_error(png, "Source DIB Format Error");
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(source->GetWidth()), static_cast<png_uint_32>(source->GetHeight()),
               bit_depth, color_type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    const int32_t count = source->GetPaletteSize();
    if (count <= 0) png_error(png, "Source DIB Palette Error");
    // The pointer is stored before the null check so that EncodeStream's recovery branch sees it
    // and frees it.
    png_colorp entries = static_cast<png_colorp>(TV_Alloc(static_cast<uint32_t>(count), sizeof(png_color), 0));
    *palette = entries;
    if (!entries) png_error(png, "Not Enough Memory");
    const uint32_t* argb = source->GetPalette();
    for (int32_t i = 0; i < count; ++i) {
      // Palette entries are ARGB words, and the alpha byte is dropped. Example: 0xFF336699 gives
      // red 0x33, green 0x66, blue 0x99.
      entries[i].red = static_cast<png_byte>(argb[i] >> 16);
      entries[i].green = static_cast<png_byte>(argb[i] >> 8);
      entries[i].blue = static_cast<png_byte>(argb[i]);
    }
    png_set_PLTE(png, info, entries, count);
  }
  if (attribute) {
    // The DPI values are written unchanged. Any unit other than meter marks them as an aspect
    // ratio only.
    png_set_pHYs(png, info, static_cast<png_uint_32>(attribute->m_nXDPI), static_cast<png_uint_32>(attribute->m_nYDPI),
                 attribute->m_wDPIUnit == TV_RESUNIT_METER ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    // The time text is read as far as its field goes, whether or not the caller ended it.
    char time[TV_IMAGE_TIME_SIZE + 1];
    std::memcpy(time, attribute->m_strTime, TV_IMAGE_TIME_SIZE);
    time[TV_IMAGE_TIME_SIZE] = 0;
    png_text texts[2];
    std::memset(texts, 0, sizeof(texts));
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Time");
    texts[0].text = time;
    texts[0].text_length = std::strlen(time);
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Author");
    texts[1].text = const_cast<char*>(attribute->m_strAuthor.GetCStr());
    texts[1].text_length = std::strlen(texts[1].text);
    png_set_text(png, info, texts, 2);
  }
  // The header and ancillary chunks are written here. The filler and BGR settings below affect
  // only row data, so they must come after this call.
  png_write_info(png, info);

  // 0x020 leaves its fourth byte empty; every format stores blue first.
  if (source->GetFormat() == TVDIB_Rgb32) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_set_bgr(png);
  const int32_t height = source->GetHeight();
  if (height > 0x3FFFFFFF) png_error(png, "Image Too Large");
  // For Adam7 this is 7. Each pass walks every source row while libpng picks out the pixels that
  // pass needs, so the source is read seven times.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t row = 0; row < height; ++row) {
      uint8_t* scanline = source->GetScanline(row);
      if (!scanline) png_error(png, "Source DIB Format Error");
      png_write_row(png, scanline);
    }
  }
  png_write_end(png, nullptr);
}

// Nothing is needed at the end of the image; the context is released only by FinishProgressive.
void Codec_PngProgressiveEnd(png_structp, png_infop) {}

}  // namespace

CCodec_PngModule::CCodec_PngModule()
    : ReadHeaderCallback(nullptr), AskScanlineBufCallback(nullptr), FillScanlineBufCompletedCallback(nullptr) {
  // Decoders, the libpng error functions and the open failures all write into this buffer, so it
  // starts empty.
  std::memset(m_szLastError, 0, sizeof(m_szLastError));
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoder(ITV_FileRead* file, int32_t bTakeOver,
                                                   CTV_ImageAttribute* attribute) {
  // The decoder keeps a pointer to m_szLastError, so it writes into the module's buffer for as
  // long as it lives and must not outlive the module.
  return CCodec_PngDecoder::Create(m_szLastError, file, bTakeOver != 0, attribute);
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoder(const uint8_t* data, uint32_t size, CTV_ImageAttribute* attribute) {
  // The stream reads the caller's bytes in place and never writes them.
  ITV_FileRead* file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size, false);
  // The decoder owns the memory stream, but the bytes stay the caller's. A null stream makes
  // Create return null without setting an error.
  return CCodec_PngDecoder::Create(m_szLastError, file, true, attribute);
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoder(const char16_t* path, CTV_ImageAttribute* attribute) {
  // A null stream from the path becomes "File Open Failed!" in CreateFileDecoder.
  return CreateFileDecoder(TV_CreateFileRead(path), attribute);
}

ICodec_PngDecoder* CCodec_PngModule::CreateDecoder(const char* path, CTV_ImageAttribute* attribute) {
  return CreateFileDecoder(TV_CreateFileRead(path), attribute);
}

ICodec_PngDecoder* CCodec_PngModule::CreateFileDecoder(ITV_FileRead* file, CTV_ImageAttribute* attribute) {
  if (!file) {
    Codec_PngSetError(m_szLastError, "File Open Failed!");
    return nullptr;
  }
  return CCodec_PngDecoder::Create(m_szLastError, file, true, attribute);
}

bool CCodec_PngModule::Encode(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace, int32_t bTakeOver,
                              CTV_ImageAttribute* attribute) {
  return EncodeStream(source, file, interlace, bTakeOver != 0, attribute);
}

bool CCodec_PngModule::Encode(const CTV_DIBSource* source, uint8_t*& buffer, uint32_t& size, int32_t interlace,
                              CTV_ImageAttribute* attribute) {
  ITV_MemoryStream* stream = TV_CreateMemoryStream(true);
  if (!stream) return false;
  // The stream is kept here rather than handed over, so its buffer can still be taken after the
  // encode.
  const bool result = EncodeStream(source, stream, interlace, false, attribute);
  // Also a failed encode hands over what it wrote.
  buffer = stream->GetBuffer();
  size = static_cast<uint32_t>(stream->GetSize());
  // Detaching before Release keeps the buffer alive for the caller, who frees it with TV_Free.
  stream->DetachBuffer();
  stream->Release();
  return result;
}

bool CCodec_PngModule::Encode(const CTV_DIBSource* source, const char16_t* path, int32_t interlace,
                              CTV_ImageAttribute* attribute) {
  return EncodeFile(source, TV_CreateFileWrite(path), interlace, attribute);
}

bool CCodec_PngModule::Encode(const CTV_DIBSource* source, const char* path, int32_t interlace,
                              CTV_ImageAttribute* attribute) {
  return EncodeFile(source, TV_CreateFileWrite(path), interlace, attribute);
}

bool CCodec_PngModule::EncodeFile(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace,
                                  CTV_ImageAttribute* attribute) {
  if (!file) {
    Codec_PngSetError(m_szLastError, "File Open Failed!");
    return false;
  }
  // This stream was created from a path, so the encode owns it and releases it.
  return EncodeStream(source, file, interlace, true, attribute);
}

bool CCodec_PngModule::EncodeStream(const CTV_DIBSource* source, ITV_FileWrite* file, int32_t interlace, bool bOwnFile,
                                    CTV_ImageAttribute* attribute) {
  // An owned stream is released on every exit, including this early refusal.
  if (!source || !file) {
    ReleaseIfOwned(file, bOwnFile);
    return false;
  }
  png_structp png = Codec_PngCreateWriteStruct();
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    if (png) png_destroy_write_struct(&png, nullptr);
    ReleaseIfOwned(file, bOwnFile);
    return false;
  }
  // It is volatile so that the pointer WritePng stores after the setjmp is still read correctly
  // after the jump.
  png_colorp volatile palette = nullptr;
  // Every png_error raised in WritePng or in the write callbacks arrives here. The stream is
  // released, the palette freed and the libpng structures destroyed; whatever was already written
  // stays in the stream.
  if (setjmp(png_jmpbuf(png))) {
    ReleaseIfOwned(file, bOwnFile);
    if (palette) TV_Free(palette, 0);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, Codec_PngWriteData, Codec_PngFlushData);
  png_set_error_fn(png, m_szLastError, Codec_PngError, Codec_PngWarning);
  WritePng(png, info, source, interlace, attribute, &palette);
  png_destroy_write_struct(&png, &info);
  if (palette) TV_Free(palette, 0);
  ReleaseIfOwned(file, bOwnFile);
  return true;
}

CPngProgressiveContext* CCodec_PngModule::StartProgressive(void* user) {
  // The context is raw memory from Codec_Malloc, filled in field by field. Every field is set
  // before the first exit that could reach DestroyProgressive.
  CPngProgressiveContext* context =
      static_cast<CPngProgressiveContext*>(Codec_Malloc(static_cast<uint32_t>(sizeof(CPngProgressiveContext))));
  if (!context) return nullptr;
  context->m_pPng = nullptr;
  context->m_pInfo = nullptr;
  context->m_pModule = this;
  context->m_pUserContext = user;
  context->m_AllocFunc = Codec_Malloc;
  context->m_FreeFunc = Codec_Free;
  context->m_bFailed = 0;
  context->m_pPng = Codec_PngCreateReadStruct();
  if (!context->m_pPng) {
    context->m_FreeFunc(context);
    return nullptr;
  }
  context->m_pInfo = png_create_info_struct(context->m_pPng);
  if (!context->m_pInfo) {
    DestroyProgressive(context);
    return nullptr;
  }
  // This recovery point covers only the setup calls below. Each InputProgressive sets its own
  // recovery point before libpng processes any bytes.
  if (setjmp(png_jmpbuf(context->m_pPng))) {
    DestroyProgressive(context);
    return nullptr;
  }
  // The context becomes libpng's progressive pointer, which ProgressiveContextOf reads back inside
  // the callbacks.
  png_set_progressive_read_fn(context->m_pPng, context, Codec_PngProgressiveInfo, Codec_PngProgressiveRow,
                              Codec_PngProgressiveEnd);
  png_set_error_fn(context->m_pPng, m_szLastError, Codec_PngError, Codec_PngWarning);
  return context;
}

void CCodec_PngModule::FinishProgressive(CPngProgressiveContext* context) {
  if (context) DestroyProgressive(context);
}

bool CCodec_PngModule::InputProgressive(CPngProgressiveContext* context, const uint8_t* data, uint32_t size,
                                        CTV_ImageAttribute* attribute) {
  // After one failure every later input is refused, and only FinishProgressive remains.
  if (!context || !context->m_pPng || context->m_bFailed) return false;
  if (setjmp(png_jmpbuf(context->m_pPng))) {
    context->m_bFailed = 1;
    // When the header callback refused, the header chunks have already been read, so the attribute
    // can still be filled from them.
    if (attribute && std::strcmp(m_szLastError, "Read Header Callback Error") == 0)
      Codec_PngLoadAttribute(context->m_pPng, context->m_pInfo, attribute);
    return false;
  }
  // The bytes may arrive in any split. The info and row callbacks run inside this call whenever
  // enough data has gathered.
  png_process_data(context->m_pPng, context->m_pInfo, const_cast<uint8_t*>(data), size);
  return true;
}
