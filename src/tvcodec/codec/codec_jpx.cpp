#include "tvcodec/codec/codec_jpx.h"

#include <openjpeg.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcrt/tv_assert.h"
#include "tvge/ge/tv_dib.h"

namespace {

constexpr const char* kAssertFile = "codec_jpx";

// The first 12 bytes of every JP2-family file.
constexpr uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// The most samples that one image may decode to: the decoder keeps every sample as 32 bits.
constexpr uint64_t kMaxSamples = uint64_t{1} << 28;

// About this many samples are written out between two questions to the pause object.
constexpr uint64_t kStepSamples = 100000;

// A compressed-data source over the caller's buffer.
struct CJpx_MemSource {
  const uint8_t* m_pBuf;  // null once closed
  uint64_t m_Size;
  uint64_t m_Pos;
};

OPJ_SIZE_T Jpx_Read(void* buffer, OPJ_SIZE_T count, void* user) {
  CJpx_MemSource* source = static_cast<CJpx_MemSource*>(user);
  const uint8_t* src_buf = source->m_pBuf;
  if (!TV_ASSERT(src_buf != NULL, kAssertFile)) return static_cast<OPJ_SIZE_T>(-1);
  if (source->m_Pos >= source->m_Size) return static_cast<OPJ_SIZE_T>(-1);
  const uint64_t left = source->m_Size - source->m_Pos;
  const OPJ_SIZE_T n = count < left ? count : static_cast<OPJ_SIZE_T>(left);
  std::memcpy(buffer, src_buf + source->m_Pos, n);
  source->m_Pos += n;
  return n;
}

OPJ_OFF_T Jpx_Skip(OPJ_OFF_T count, void* user) {
  CJpx_MemSource* source = static_cast<CJpx_MemSource*>(user);
  if (count < 0) {
    if (static_cast<uint64_t>(-count) > source->m_Pos) return -1;
    source->m_Pos -= static_cast<uint64_t>(-count);
    return count;
  }
  if (source->m_Pos + static_cast<uint64_t>(count) > source->m_Size) {
    source->m_Pos = source->m_Size;
    return -1;
  }
  source->m_Pos += static_cast<uint64_t>(count);
  return count;
}

OPJ_BOOL Jpx_Seek(OPJ_OFF_T offset, void* user) {
  CJpx_MemSource* source = static_cast<CJpx_MemSource*>(user);
  const uint8_t* src_buf = source->m_pBuf;
  if (!TV_ASSERT(src_buf != NULL, kAssertFile)) return OPJ_FALSE;
  if (offset < 0) return OPJ_FALSE;
  source->m_Pos = static_cast<uint64_t>(offset);
  return OPJ_TRUE;
}

void Jpx_Quiet(const char*, void*) {}

uint32_t ReadBe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Walks the boxes in [p, end): calls `visit` with each box's type and contents; stops at a malformed box.
template <typename Visit>
void WalkBoxes(const uint8_t* p, const uint8_t* end, Visit visit) {
  while (end - p >= 8) {
    uint64_t length = ReadBe(p, 4);
    const uint32_t type = ReadBe(p + 4, 4);
    size_t header = 8;
    if (length == 1) {
      if (end - p < 16) return;
      length = static_cast<uint64_t>(ReadBe(p + 8, 4)) << 32 | ReadBe(p + 12, 4);
      header = 16;
    } else if (length == 0) {
      length = static_cast<uint64_t>(end - p);
    }
    if (length < header || length > static_cast<uint64_t>(end - p)) return;
    visit(type, p + header, p + length);
    p += length;
  }
}

constexpr uint32_t BoxType(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// What the JP2 header box says beyond what the decoder reports.
struct Jp2Header {
  uint32_t color_space = 0;   // enumerated colour space, 0 when none is named
  int32_t mapped_channels = 0;  // channels of a component mapping box, 0 without one
  bool has_resolution = false;
  float resolution = 0;  // vertical grid points per metre, display resolution first
};

float ResolutionOf(const uint8_t* p, const uint8_t* end) {
  if (end - p < 10) return 0;
  const uint32_t numerator = ReadBe(p, 2);
  const uint32_t denominator = ReadBe(p + 2, 2);
  const int exponent = static_cast<int8_t>(p[8]);
  if (denominator == 0) return 0;
  return static_cast<float>(numerator / static_cast<double>(denominator) * std::pow(10.0, exponent));
}

Jp2Header ParseJp2Header(const uint8_t* data, uint64_t size) {
  Jp2Header header;
  bool have_colour = false;
  bool have_display = false;
  WalkBoxes(data, data + size, [&](uint32_t type, const uint8_t* p, const uint8_t* end) {
    if (type != BoxType("jp2h")) return;
    WalkBoxes(p, end, [&](uint32_t sub, const uint8_t* q, const uint8_t* qend) {
      if (sub == BoxType("colr") && !have_colour && qend - q >= 3) {
        have_colour = true;
        if (q[0] == 1 && qend - q >= 7) header.color_space = ReadBe(q + 3, 4);
      } else if (sub == BoxType("cmap")) {
        header.mapped_channels = static_cast<int32_t>((qend - q) / 4);
      } else if (sub == BoxType("res ")) {
        WalkBoxes(q, qend, [&](uint32_t res, const uint8_t* r, const uint8_t* rend) {
          if (res == BoxType("resd")) {
            header.resolution = ResolutionOf(r, rend);
            header.has_resolution = have_display = true;
          } else if (res == BoxType("resc") && !have_display) {
            header.resolution = ResolutionOf(r, rend);
            header.has_resolution = true;
          }
        });
      }
    });
  });
  return header;
}

}  // namespace

// One decoder.
struct CJpxContext : public CTV_Object {
  CJpxContext()
      : m_pCodec(nullptr),
        m_pStream(nullptr),
        m_pImage(nullptr),
        m_bJp2(false),
        m_ColorSpaceFlag(0),
        m_pDest(nullptr),
        m_pChannelBufs(nullptr),
        m_pColumns(nullptr),
        m_nChannels(0),
        m_RowGap(0),
        m_bStarted(false),
        m_bDecoded(false),
        m_Status(0),
        m_NextRow(0),
        m_bToRgb(false) {
    std::memset(&m_Source, 0, sizeof(m_Source));
  }
  ~CJpxContext() {
    if (m_pChannelBufs) TV_Free(m_pChannelBufs, 0);
    if (m_pColumns) TV_Free(m_pColumns, 0);
    m_Source.m_pBuf = nullptr;
    if (m_pImage) opj_image_destroy(m_pImage);
    if (m_pCodec) opj_destroy_codec(m_pCodec);
    if (m_pStream) opj_stream_destroy(m_pStream);
  }

  bool Init(const uint8_t* data, uint32_t size);
  uint32_t Width() const { return m_pImage->x1 - m_pImage->x0; }
  uint32_t Height() const { return m_pImage->y1 - m_pImage->y0; }
  void FillWhite();
  // Writes rows [first, last) of the decoded image into the destination.
  void WriteRows(uint32_t first, uint32_t last);

  CJpx_MemSource m_Source;
  opj_codec_t* m_pCodec;
  opj_stream_t* m_pStream;
  opj_image_t* m_pImage;
  bool m_bJp2;
  Jp2Header m_Header;
  int32_t m_ColorSpaceFlag;
  // The output: the caller's buffer, one pointer per channel (buffer + the channel's offset), the pixel gap (the
  // channel count) and the row gap.
  uint8_t* m_pDest;
  uint8_t** m_pChannelBufs;
  // Per channel, the component column of every output column.
  int32_t* m_pColumns;
  int32_t m_nChannels;
  int32_t m_RowGap;
  bool m_bStarted;
  bool m_bDecoded;
  int32_t m_Status;
  // The region still to write out: rows from here to the bottom.
  uint32_t m_NextRow;
  // sYCC samples become sRGB on output.
  bool m_bToRgb;
};

bool CJpxContext::Init(const uint8_t* data, uint32_t size) {
  if (!data || size < 12) return false;
  m_Source.m_pBuf = data;
  m_Source.m_Size = size;
  m_Source.m_Pos = 0;
  m_bJp2 = std::memcmp(data, kJp2Signature, sizeof(kJp2Signature)) == 0;
  m_pStream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!m_pStream) return false;
  opj_stream_set_user_data(m_pStream, &m_Source, nullptr);
  opj_stream_set_user_data_length(m_pStream, size);
  opj_stream_set_read_function(m_pStream, Jpx_Read);
  opj_stream_set_skip_function(m_pStream, Jpx_Skip);
  opj_stream_set_seek_function(m_pStream, Jpx_Seek);
  m_pCodec = opj_create_decompress(m_bJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!m_pCodec) return false;
  opj_set_error_handler(m_pCodec, Jpx_Quiet, nullptr);
  opj_set_warning_handler(m_pCodec, Jpx_Quiet, nullptr);
  opj_set_info_handler(m_pCodec, Jpx_Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // With the colour-space flag the codestream's components are delivered as they are, without the JP2
  // header's palette and channel definitions.
  if (m_ColorSpaceFlag) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(m_pCodec, &parameters)) return false;
  if (!opj_read_header(m_pStream, m_pCodec, &m_pImage) || !m_pImage) return false;
  if (m_pImage->x1 <= m_pImage->x0 || m_pImage->y1 <= m_pImage->y0 || m_pImage->numcomps == 0) return false;
  if (m_bJp2) m_Header = ParseJp2Header(data, size);
  return true;
}

void CJpxContext::FillWhite() {
  if (!m_pDest || m_RowGap <= 0) return;
  std::memset(m_pDest, 0xFF, static_cast<size_t>(Height()) * static_cast<uint32_t>(m_RowGap));
}

namespace {

// One sample as 8 bits: signed samples are shifted to unsigned, deeper ones cut, shallower ones stretched.
inline uint8_t To8Bits(int32_t value, uint32_t prec, bool sgnd) {
  int64_t v = value;
  if (sgnd && prec >= 1 && prec <= 32) v += int64_t{1} << (prec - 1);
  if (prec > 8 && prec <= 40) v >>= (prec - 8);
  else if (prec >= 1 && prec < 8) v = v * 255 / ((int64_t{1} << prec) - 1);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint8_t Clamp8(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5); }

}  // namespace

void CJpxContext::WriteRows(uint32_t first, uint32_t last) {
  const uint32_t width = Width();
  for (uint32_t y = first; y < last; ++y) {
    const uint32_t ref_y = m_pImage->y0 + y;
    for (int32_t c = 0; c < m_nChannels; ++c) {
      const opj_image_comp_t& comp = m_pImage->comps[c];
      const uint32_t dy = comp.dy ? comp.dy : 1;
      int64_t row = static_cast<int64_t>(ref_y / dy) - comp.y0;
      if (row < 0) row = 0;
      if (row >= comp.h) row = comp.h - 1;
      const OPJ_INT32* samples = comp.data + static_cast<size_t>(row) * comp.w;
      const int32_t* columns = m_pColumns + static_cast<size_t>(c) * width;
      uint8_t* out = m_pChannelBufs[c] + static_cast<size_t>(y) * static_cast<uint32_t>(m_RowGap);
      for (uint32_t x = 0; x < width; ++x, out += m_nChannels)
        *out = To8Bits(samples[columns[x]], comp.prec, comp.sgnd != 0);
    }
    if (m_bToRgb) {
      uint8_t* y_out = m_pChannelBufs[0] + static_cast<size_t>(y) * static_cast<uint32_t>(m_RowGap);
      uint8_t* cb_out = m_pChannelBufs[1] + static_cast<size_t>(y) * static_cast<uint32_t>(m_RowGap);
      uint8_t* cr_out = m_pChannelBufs[2] + static_cast<size_t>(y) * static_cast<uint32_t>(m_RowGap);
      for (uint32_t x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(x) * m_nChannels;
        const double luma = y_out[i];
        const double cb = cb_out[i] - 128.0;
        const double cr = cr_out[i] - 128.0;
        y_out[i] = Clamp8(luma + 1.402 * cr);
        cb_out[i] = Clamp8(luma - 0.344136 * cb - 0.714136 * cr);
        cr_out[i] = Clamp8(luma + 1.772 * cb);
      }
    }
  }
}

CJpxContext* CCodec_JpxModule::CreateDecoder(const uint8_t* data, uint32_t size, int32_t colorSpaceFlag) {
  CJpxContext* context = new CJpxContext;
  if (!context) return nullptr;
  context->m_ColorSpaceFlag = colorSpaceFlag;
  if (!context->Init(data, size)) {
    delete context;
    return nullptr;
  }
  return context;
}

void CCodec_JpxModule::GetImageInfo(CJpxContext* context, uint32_t* width, uint32_t* height, uint32_t* components,
                                    uint32_t* colorSpace, CTV_ImageAttribute* attribute) {
  if (!context) return;
  if (width) *width = context->Width();
  if (height) *height = context->Height();
  if (components) *components = context->m_pImage->numcomps;
  if (colorSpace) *colorSpace = context->m_bJp2 ? context->m_Header.color_space : 0;
  if (attribute && context->m_bJp2) attribute->m_fAspectRatio = context->m_Header.resolution;
}

bool CCodec_JpxModule::StartDecode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t,
                                   const uint8_t* offsets) {
  if (!context || context->m_bStarted || !destination || !offsets || pitch <= 0) return false;
  opj_image_t* image = context->m_pImage;
  // The channels: the codestream's components, or those of the JP2 header's component mapping.
  int32_t channels = static_cast<int32_t>(image->numcomps);
  if (!context->m_ColorSpaceFlag && context->m_bJp2 && context->m_Header.mapped_channels > 0)
    channels = context->m_Header.mapped_channels;
  if (channels <= 0 || channels > 16384) return false;
  const uint32_t width = context->Width();
  if (static_cast<uint64_t>(width) * static_cast<uint32_t>(channels) > static_cast<uint32_t>(pitch)) return false;
  uint64_t samples = 0;
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    const uint32_t dx = comp.dx ? comp.dx : 1;
    const uint32_t dy = comp.dy ? comp.dy : 1;
    samples += (static_cast<uint64_t>(width) / dx + 1) * (static_cast<uint64_t>(context->Height()) / dy + 1);
  }
  if (samples * static_cast<uint32_t>(channels > static_cast<int32_t>(image->numcomps) ? channels : 1) > kMaxSamples)
    return false;
  const uint64_t columns = static_cast<uint64_t>(width) * static_cast<uint32_t>(channels);
  if (columns > 0x1FFFFFFF) return false;
  context->m_pChannelBufs = static_cast<uint8_t**>(TV_Alloc(static_cast<uint32_t>(channels), sizeof(uint8_t*), 0));
  context->m_pColumns = static_cast<int32_t*>(TV_Alloc(static_cast<uint32_t>(columns), sizeof(int32_t), 0));
  if (!context->m_pChannelBufs || !context->m_pColumns) return false;
  for (int32_t c = 0; c < channels; ++c) context->m_pChannelBufs[c] = destination + offsets[c];
  context->m_pDest = destination;
  context->m_nChannels = channels;
  context->m_RowGap = pitch;
  context->m_NextRow = 0;
  context->m_bStarted = true;
  return true;
}

int32_t CCodec_JpxModule::ContinueDecode(CJpxContext* context, ITV_Pause* pause) {
  if (!context || !context->m_bStarted) return CODEC_JPX_FAILED;
  if (context->m_Status) return context->m_Status;
  for (;;) {
    if (!context->m_bDecoded) {
      context->m_bDecoded = true;
      opj_image_t* image = context->m_pImage;
      bool ok = opj_decode(context->m_pCodec, context->m_pStream, image) &&
                opj_end_decompress(context->m_pCodec, context->m_pStream);
      // Every channel needs a component of the image's size with its samples.
      ok = ok && image->numcomps >= static_cast<uint32_t>(context->m_nChannels) &&
           image->x1 - image->x0 == context->Width();
      const uint32_t width = context->Width();
      for (int32_t c = 0; ok && c < context->m_nChannels; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        const uint32_t dx = comp.dx ? comp.dx : 1;
        if (!comp.data || comp.w == 0 || comp.h == 0) {
          ok = false;
          break;
        }
        for (uint32_t x = 0; x < width; ++x) {
          int64_t column = static_cast<int64_t>((image->x0 + x) / dx) - comp.x0;
          if (column < 0) column = 0;
          if (column >= comp.w) column = comp.w - 1;
          context->m_pColumns[static_cast<size_t>(c) * width + x] = static_cast<int32_t>(column);
        }
      }
      if (!ok) {
        context->FillWhite();
        context->m_Status = CODEC_JPX_FAILED;
        return CODEC_JPX_FAILED;
      }
      context->m_bToRgb = !context->m_ColorSpaceFlag && image->color_space == OPJ_CLRSPC_SYCC &&
                          context->m_nChannels >= 3;
    } else {
      const uint64_t per_row = static_cast<uint64_t>(context->Width()) * static_cast<uint32_t>(context->m_nChannels);
      uint64_t rows = kStepSamples / (per_row ? per_row : 1);
      if (rows == 0) rows = 1;
      const uint32_t height = context->Height();
      const uint32_t last =
          static_cast<uint32_t>(context->m_NextRow + rows < height ? context->m_NextRow + rows : height);
      context->WriteRows(context->m_NextRow, last);
      context->m_NextRow = last;
      if (last >= height) {
        context->m_Status = CODEC_JPX_FINISHED;
        return CODEC_JPX_FINISHED;
      }
    }
    if (pause && pause->NeedToPause()) return CODEC_JPX_PAUSED;
  }
}

bool CCodec_JpxModule::Decode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t,
                              const uint8_t* offsets) {
  if (!StartDecode(context, destination, pitch, 0, offsets)) return false;
  return ContinueDecode(context, nullptr) == CODEC_JPX_FINISHED;
}

void CCodec_JpxModule::DestroyDecoder(CJpxContext* context) { delete context; }
