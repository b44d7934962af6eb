/*
 * Drives libjpeg over a JPEG held in memory to hand out one line at a time, or forwards every call
 * to a provider once CreateWithProvider succeeded. Create skips to the SOI marker, reads the
 * header through InitDecode and sizes a line buffer for the full image width. RewindImpl then
 * starts decompression at the scale DownScaleImpl picked, rebuilding the decompressor unless it
 * has only read its header, and DecodeNextLine reads into that buffer. Each library call is
 * guarded by a setjmp on m_JmpBuf, to which the error manager jumps with -1.
 */
#include "tvcodec/codec/codec_jpeg_decoder.h"

#include <cstring>

#include "tvcodec/codec/codec_jpeg.h"
#include "tvcrt/tv_assert.h"

namespace {

constexpr const char* kAssertFile = "codec_jpeg";

}  // namespace

// Example: a 1000x800 image asked for 300x100 gives ratios 3 and 8; the smaller, 3, yields a scale
// of 2.
int32_t Codec_JpegChooseScale(int32_t image_width, int32_t image_height, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 1;
  const int32_t ratio_x = image_width / width;
  const int32_t ratio_y = image_height / height;
  const int32_t ratio = ratio_x < ratio_y ? ratio_x : ratio_y;
  if (ratio >= 8) return 8;
  if (ratio >= 4) return 4;
  if (ratio >= 2) return 2;
  return 1;
}

CCodec_JpegDecoder::CCodec_JpegDecoder()
    : m_SrcBuf(nullptr),
      m_SrcSize(0),
      m_pScanlineBuf(nullptr),
      m_bInited(0),
      m_bStarted(0),
      m_bFresh(0),
      m_bJpegTransform(0),
      m_pExtProvider(nullptr),
      m_pExtContext(nullptr),
      m_nDefaultScaleDenom(1) {
  std::memset(&m_Cinfo, 0, sizeof(m_Cinfo));
  std::memset(&m_Jerr, 0, sizeof(m_Jerr));
  std::memset(&m_Src, 0, sizeof(m_Src));
  std::memset(&m_Progress, 0, sizeof(m_Progress));
  m_DownScale = 1;
}

// A provider-backed decoder never allocated a line buffer or a decompressor, so only the
// provider's context is released.
CCodec_JpegDecoder::~CCodec_JpegDecoder() {
  if (m_pExtProvider) {
    m_pExtProvider->DestroyDecoder(m_pExtContext);
    return;
  }
  if (m_pScanlineBuf) TV_Free(m_pScanlineBuf, 0);
  DestroyDecompressor();
}

void CCodec_JpegDecoder::DestroyDecompressor() {
  if (m_bInited) jpeg_destroy_decompress(&m_Cinfo);
  m_bInited = 0;
  m_bStarted = 0;
  m_bFresh = 0;
}

bool CCodec_JpegDecoder::CreateWithProvider(ICodec_JpegProvider* provider, const uint8_t* data, uint32_t size,
                                            int32_t width, int32_t height, int32_t components,
                                            int32_t colorTransform) {
  m_pExtContext = provider->CreateDecoder(data, size, width, height, components, colorTransform);
  if (!m_pExtContext) return false;
  m_pExtProvider = provider;
  return true;
}

bool CCodec_JpegDecoder::Create(const uint8_t* data, uint32_t size, int32_t width, int32_t height,
                                int32_t components, int32_t colorTransform) {
  // data moves to the first FF D8 pair, so m_SrcBuf, m_SrcSize and GetSrcOffset all count from the
  // SOI marker rather than from the caller's first byte.
  Codec_JpegSkipToSOI(data, size);
  m_SrcBuf = data;
  m_SrcSize = size;
  m_bJpegTransform = colorTransform;
  m_OrigWidth = m_OutputWidth = width;
  m_OrigHeight = m_OutputHeight = height;
  if (!InitDecode()) return false;
  if (m_Cinfo.num_components < components || m_Cinfo.image_width < static_cast<uint32_t>(width < 0 ? 0 : width))
    return false;
  // Rows pad to a multiple of 4 bytes and are computed in 64 bits so a huge width cannot wrap:
  // width 101 with 3 components gives 303, padded to 304. Sized for the full width, the buffer
  // also holds any scaled line, which RewindImpl keeps no wider.
  const uint64_t pitch = (static_cast<uint64_t>(m_Cinfo.image_width) * m_Cinfo.num_components + 3) / 4 * 4;
  if (pitch > 0x7FFFFFFF) return false;
  m_Pitch = static_cast<int32_t>(pitch);
  m_pScanlineBuf = static_cast<uint8_t*>(TV_Alloc(m_Pitch, 1, 0));
  if (!m_pScanlineBuf) return false;
  m_nComps = m_Cinfo.num_components;
  m_bpc = 8;
  m_bColorTransformed = 0;
  m_bStarted = 0;
  return true;
}

bool CCodec_JpegDecoder::InitDecode() {
  m_Cinfo.err = &m_Jerr;
  m_Cinfo.client_data = &m_JmpBuf;
  Codec_JpegInitErrorMgr(&m_Jerr);
  // A failure inside jpeg_create_decompress lands here before m_bInited is set, so nothing is
  // destroyed.
  if (setjmp(m_JmpBuf) == -1) return false;
  jpeg_create_decompress(&m_Cinfo);
  // The library always meets an EOI marker at the end of the data, so that a file cut short still decodes to
  // its last line; the source supplies it.
  Codec_JpegInitEndingSource(&m_Src, m_SrcBuf, m_SrcSize);
  m_Cinfo.src = &m_Src;
  Codec_JpegSetLimits(&m_Cinfo, &m_Progress);
  m_bInited = 1;
  if (setjmp(m_JmpBuf) == -1) {
    DestroyDecompressor();
    return false;
  }
  if (jpeg_read_header(&m_Cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (m_Cinfo.saw_Adobe_marker) m_bJpegTransform = 1;
  // Without the transform the three components come out in the file's own colour space instead of
  // the library's default conversion.
  if (m_Cinfo.num_components == 3 && !m_bJpegTransform) m_Cinfo.out_color_space = m_Cinfo.jpeg_color_space;
  m_OrigWidth = static_cast<int32_t>(m_Cinfo.image_width);
  m_OrigHeight = static_cast<int32_t>(m_Cinfo.image_height);
  // Kept so RewindImpl can multiply it by the chosen scale: a denominator of 1 with m_DownScale 4
  // asks libjpeg for quarter-size output.
  m_nDefaultScaleDenom = m_Cinfo.scale_denom;
  m_bFresh = 1;
  return true;
}

bool CCodec_JpegDecoder::RewindImpl() {
  if (m_pExtProvider) return m_pExtProvider->Rewind(m_pExtContext);
  // A decompressor that already started is rebuilt; one that has only read its header is reused as
  // it is.
  if (!m_bFresh) {
    DestroyDecompressor();
    if (!InitDecode()) return false;
  }
  m_bFresh = 0;
  m_bStarted = 0;
  if (setjmp(m_JmpBuf) == -1) return false;
  m_Cinfo.scale_num = 1;
  m_Cinfo.scale_denom = m_nDefaultScaleDenom * static_cast<uint32_t>(m_DownScale);
  if (!jpeg_start_decompress(&m_Cinfo)) {
    DestroyDecompressor();
    return false;
  }
  // A line wider than the header's width would not fit the line buffer allocated in Create.
  if (m_Cinfo.output_width > static_cast<uint32_t>(m_OrigWidth)) {
    TV_ASSERT(FALSE, kAssertFile);
    return false;
  }
  m_bStarted = 1;
  return true;
}

const uint8_t* CCodec_JpegDecoder::DecodeNextLine() {
  if (m_pExtProvider) return m_pExtProvider->DecodeNextLine(m_pExtContext);
  if (!m_bStarted) return nullptr;
  // A library error while reading leaves the decompressor fit only for a restart.
  if (setjmp(m_JmpBuf) == -1) {
    m_bStarted = 0;
    return nullptr;
  }
  JSAMPROW row = m_pScanlineBuf;
  // After the last line jpeg_read_scanlines gives 0, and the caller gets null.
  if (jpeg_read_scanlines(&m_Cinfo, &row, 1) != 1) return nullptr;
  return m_pScanlineBuf;
}

void CCodec_JpegDecoder::DownScaleImpl(int32_t dest_width, int32_t dest_height) {
  if (m_pExtProvider) {
    m_pExtProvider->DownScale(m_pExtContext, dest_width, dest_height);
    return;
  }
  const int32_t old_scale = m_DownScale;
  m_DownScale = Codec_JpegChooseScale(m_OrigWidth, m_OrigHeight, dest_width, dest_height);
  // Sizes round up: width 1001 at scale 4 gives 251 pixels, and with 3 components the 753 bytes
  // pad to a pitch of 756.
  m_OutputWidth = (m_OrigWidth + m_DownScale - 1) / m_DownScale;
  m_OutputHeight = (m_OrigHeight + m_DownScale - 1) / m_DownScale;
  m_Pitch = (m_OutputWidth * m_nComps + 3) / 4 * 4;
  if (old_scale != m_DownScale) m_NextLine = -1;
}

int32_t CCodec_JpegDecoder::GetSrcOffset() {
  if (m_pExtProvider) return static_cast<int32_t>(m_pExtProvider->GetSrcOffset(m_pExtContext));
  if (!m_bInited) return 0;
  // Once the source hands out its own end marker, all the data were consumed.
  const uint32_t left = m_Src.bytes_in_buffer <= m_SrcSize &&
                                m_Src.next_input_byte >= m_SrcBuf && m_Src.next_input_byte <= m_SrcBuf + m_SrcSize
                            ? static_cast<uint32_t>(m_Src.bytes_in_buffer)
                            : 0;
  // Example: 1000 bytes with 300 still buffered give offset 700; once next_input_byte points into
  // the two-byte end marker outside the caller's buffer, left is 0 and the offset is the full
  // size.
  return static_cast<int32_t>(m_SrcSize - left);
}
