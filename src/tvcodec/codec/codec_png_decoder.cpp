#include "tvcodec/codec/codec_png_decoder.h"

#include <csetjmp>
#include <cstring>

#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_stream.h"

// Every entry point that drives libpng sets its own recovery point: libpng's errors, and those that the glue
// raises, record their message and jump back there. Between a setjmp and the jump no object with a destructor
// is alive, and no local changes after the setjmp unless it is volatile.

CCodec_PngDecoder::CCodec_PngDecoder(char* last_error, ITV_FileRead* file, bool bOwnFile)
    : m_Width(0),
      m_Height(0),
      m_Channels(0),
      m_NumPasses(-1),
      m_ColorType(0),
      m_BitDepth(0),
      m_RowBytes(0),
      m_pImage(nullptr),
      m_pLastError(last_error),
      m_pPng(nullptr),
      m_pInfo(nullptr),
      m_RowsRead(-1),
      m_bReadUsed(0),
      m_Source{0, file},
      m_bOwnFile(bOwnFile ? 1 : 0),
      m_bHeaderApplied(0),
      m_bStrip16(0),
      m_bStripAlpha(0),
      m_bExpandGray(0),
      m_bGrayToRgb(0),
      m_bPaletteToRgb(0),
      m_bBgr(0),
      m_bSwapAlpha(0),
      m_bSwap16(0),
      m_bTrnsToAlpha(0),
      m_bFiller(0),
      m_FillerPosition(0),
      m_FillerValue(0),
      m_bBackground(0),
      m_Background{},
      m_ScreenGamma(1.0) {}

CCodec_PngDecoder* CCodec_PngDecoder::Create(char* last_error, ITV_FileRead* file, bool bOwnFile,
                                             CTV_ImageAttribute* attribute) {
  if (!file) return nullptr;
  CCodec_PngDecoder* decoder = new CCodec_PngDecoder(last_error, file, bOwnFile);
  if (!decoder) {
    if (bOwnFile) file->Release();
    return nullptr;
  }
  // A stream shorter than the signature is refused here: a file stream would answer the read in part.
  uint8_t signature[8];
  if (file->GetSize() < 8 || !file->ReadBlock(signature, 0, sizeof(signature))) {
    Codec_PngSetError(last_error, "Read Error");
    delete decoder;
    return nullptr;
  }
  if (png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
    Codec_PngSetError(last_error, "Not A PNG File");
    delete decoder;
    return nullptr;
  }
  if (!decoder->SetupRead(attribute)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

CCodec_PngDecoder::~CCodec_PngDecoder() {
  if (m_pImage) TV_Free(m_pImage, 0);
  DestroyRead();
  if (m_bOwnFile && m_Source.m_pFile) m_Source.m_pFile->Release();
}

void CCodec_PngDecoder::DestroyRead() {
  if (m_pPng) png_destroy_read_struct(&m_pPng, m_pInfo ? &m_pInfo : nullptr, nullptr);
  m_pPng = nullptr;
  m_pInfo = nullptr;
}

bool CCodec_PngDecoder::Fail(const char* message) {
  Codec_PngSetError(m_pLastError, message);
  m_RowsRead = -1;
  return false;
}

void CCodec_PngDecoder::LoadImageInfo() {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(m_pPng, m_pInfo, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  // libpng keeps both sizes below its user limits (a million), so every value fits.
  m_Width = static_cast<int32_t>(width);
  m_Height = static_cast<int32_t>(height);
  m_BitDepth = bit_depth;
  m_ColorType = color_type;
  m_RowBytes = static_cast<int32_t>(png_get_rowbytes(m_pPng, m_pInfo));
  m_Channels = png_get_channels(m_pPng, m_pInfo);
}

bool CCodec_PngDecoder::SetupRead(CTV_ImageAttribute* attribute) {
  DestroyRead();
  m_pPng = Codec_PngCreateReadStruct();
  if (!m_pPng) return false;
  m_pInfo = png_create_info_struct(m_pPng);
  if (!m_pInfo) {
    DestroyRead();
    return false;
  }
  png_structp png = m_pPng;
  png_infop info = m_pInfo;
  if (setjmp(png_jmpbuf(png))) {
    DestroyRead();
    return false;
  }
  m_Source.m_Offset = 8;
  png_set_read_fn(png, &m_Source, Codec_PngReadData);
  png_set_error_fn(png, m_pLastError, Codec_PngError, Codec_PngWarning);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  Codec_PngLoadAttribute(png, info, attribute);
  LoadImageInfo();
  m_NumPasses = png_set_interlace_handling(png);
  m_bReadUsed = 0;
  return true;
}

bool CCodec_PngDecoder::StartRead() {
  if (m_pPng && !m_bReadUsed) {
    m_bReadUsed = 1;
    return true;
  }
  // A fresh read delivers rows in the form the caller was told: the requests apply again when they applied to
  // the read it replaces.
  const bool reapply = m_bHeaderApplied != 0;
  if (!SetupRead(nullptr)) return false;
  if (reapply && !ReadHeader()) return false;
  m_bReadUsed = 1;
  return true;
}

void CCodec_PngDecoder::SetFiller(int32_t position, uint32_t value) {
  m_bFiller = 1;
  m_FillerPosition = position;
  m_FillerValue = value;
}

void CCodec_PngDecoder::SetBackground(uint32_t color) {
  m_bBackground = 1;
  m_Background.index = 0;
  m_Background.gray = static_cast<png_uint_16>(color & 0xFF);
  m_Background.red = static_cast<png_uint_16>((color >> 8) & 0xFF);
  m_Background.green = static_cast<png_uint_16>((color >> 16) & 0xFF);
  m_Background.blue = static_cast<png_uint_16>((color >> 24) & 0xFF);
}

bool CCodec_PngDecoder::ReadHeader() {
  if (!m_pPng || !m_pInfo) return false;
  m_bHeaderApplied = 1;
  if (setjmp(png_jmpbuf(m_pPng))) {
    // libpng's state is undefined after an error: the next row or image read starts over.
    m_bReadUsed = 1;
    m_RowsRead = -1;
    return false;
  }
  ApplyRequests();
  png_read_update_info(m_pPng, m_pInfo);
  LoadImageInfo();
  return true;
}

void CCodec_PngDecoder::ApplyRequests() {
  png_structp png = m_pPng;
  png_infop info = m_pInfo;
  const int32_t color = m_ColorType;
  const int32_t depth = m_BitDepth;
  if (m_bStrip16) png_set_strip_16(png);
  if (m_bStripAlpha) png_set_strip_alpha(png);
  if (m_bExpandGray && (color == PNG_COLOR_TYPE_GRAY || (color == PNG_COLOR_TYPE_GRAY_ALPHA && depth < 8)))
    png_set_expand_gray_1_2_4_to_8(png);
  if (m_bGrayToRgb) {
    if (depth < 8) png_set_expand(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  }
  if (m_bPaletteToRgb && color == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (m_bBgr) png_set_bgr(png);
  if (m_bSwapAlpha) png_set_swap_alpha(png);
  if (m_bSwap16) png_set_swap(png);
  if (m_bTrnsToAlpha && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (m_bFiller) png_set_filler(png, m_FillerValue, m_FillerPosition);
  const double file_gamma = Codec_PngFileGamma(png, info);
  png_set_gamma(png, m_ScreenGamma, file_gamma);
  // A file with a background chunk is delivered composited on it, even when the caller asked for nothing.
  png_color_16p file_background = nullptr;
  const bool own_background = !m_bBackground && png_get_bKGD(png, info, &file_background) && file_background;
  int background_gamma = PNG_BACKGROUND_GAMMA_FILE;
  int expand_background = 1;
  png_color_16 screen_background;
  // libpng composites the transparent value of a gray image below 8 bits only once that transparency has become
  // an alpha channel, and then takes the background only as a screen colour of 8 bits: the file's own is widened
  // and gamma-corrected here as libpng does for other images.
  if ((m_bBackground || own_background) && color == PNG_COLOR_TYPE_GRAY && depth < 8 &&
      png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    if (own_background) {
      screen_background = *file_background;
      screen_background.gray = Codec_PngScreenLevel(file_background->gray, depth, file_gamma, m_ScreenGamma);
      file_background = &screen_background;
      background_gamma = PNG_BACKGROUND_GAMMA_SCREEN;
      expand_background = 0;
    }
  }
  if (m_bBackground)
    png_set_background(png, &m_Background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  else if (own_background)
    png_set_background(png, file_background, background_gamma, expand_background, 1.0);
}

bool CCodec_PngDecoder::ReadScanline(int32_t pass, int32_t line, uint8_t* buffer) {
  if (!buffer) return Fail("Input Buffer Should Not Null");
  if (pass < 0 || pass >= m_NumPasses) return Fail("Error Input Pass Number");
  if (line < 0 || line >= m_Height) return Fail("Error Input Line Number");
  const int64_t height = m_Height;
  const int64_t target = pass * height + line;
  if (m_RowsRead == target + 1) return Fail("The Same Scanline You Read Last Time");
  if (m_RowsRead < 0 || m_RowsRead > target) {
    if (!StartRead()) {
      m_RowsRead = -1;
      return false;
    }
    m_RowsRead = 0;
  }
  png_structp png = m_pPng;
  if (setjmp(png_jmpbuf(png))) {
    m_RowsRead = -1;
    return false;
  }
  // The rest of the earlier passes: the requested line's row of each gathers that pass's pixels.
  while (m_RowsRead / height < pass) {
    png_read_row(png, m_RowsRead % height == line ? buffer : nullptr, nullptr);
    m_RowsRead++;
  }
  while (m_RowsRead % height < line) {
    png_read_row(png, nullptr, nullptr);
    m_RowsRead++;
  }
  png_read_row(png, buffer, nullptr);
  m_RowsRead++;
  return true;
}

uint8_t* CCodec_PngDecoder::ReadImage() {
  if (m_pImage) return m_pImage;
  m_RowsRead = -1;
  if (!StartRead()) return nullptr;
  png_structp png = m_pPng;
  uint8_t** volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    if (m_pImage) TV_Free(m_pImage, 0);
    m_pImage = nullptr;
    if (rows) TV_Free(rows, 0);
    return nullptr;
  }
  m_pImage = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_Height), static_cast<uint32_t>(m_RowBytes), 0));
  if (!m_pImage) png_error(png, "Not Enough Memory");
  std::memset(m_pImage, 0, static_cast<size_t>(m_Height) * static_cast<uint32_t>(m_RowBytes));
  rows = static_cast<uint8_t**>(TV_Alloc(static_cast<uint32_t>(m_Height), sizeof(uint8_t*), 0));
  if (!rows) png_error(png, "Not Enough Memory");
  for (int32_t i = 0; i < m_Height; ++i)
    rows[i] = m_pImage + static_cast<size_t>(i) * static_cast<uint32_t>(m_RowBytes);
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  TV_Free(rows, 0);
  // The read has handed out every row of every pass.
  m_RowsRead = static_cast<int64_t>(m_NumPasses) * m_Height;
  return m_pImage;
}

int32_t CCodec_PngDecoder::GetNumberOfPasses() {
  if (m_NumPasses == -1) Codec_PngSetError(m_pLastError, "Get Pass Number Fail");
  return m_NumPasses;
}
