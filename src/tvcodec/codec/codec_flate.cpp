#include "tvcodec/codec/codec_flate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tvcodec/codec/codec_lzw.h"

namespace {

// zlib allocates through the core memory manager.
voidpf Codec_ZlibAlloc(voidpf, uInt items, uInt size) {
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return Z_NULL;
  return TV_Alloc(static_cast<uint32_t>(bytes), 1, 0);
}

void Codec_ZlibFree(voidpf, voidpf address) {
  if (address) TV_Free(address, 0);
}

// The version the stream functions announce to zlib.
constexpr char kZlibVersion[] = "1.2.8";

z_stream* NewZStream() {
  z_stream* stream = static_cast<z_stream*>(Codec_ZlibAlloc(Z_NULL, 1, sizeof(z_stream)));
  if (!stream) return nullptr;
  std::memset(stream, 0, sizeof(z_stream));
  stream->zalloc = Codec_ZlibAlloc;
  stream->zfree = Codec_ZlibFree;
  return stream;
}

// An inflate stream over the whole source; null when it cannot be made.
z_stream* FlateInit(const uint8_t* src_buf, uint32_t src_size) {
  z_stream* stream = NewZStream();
  if (!stream) return nullptr;
  if (inflateInit_(stream, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    Codec_ZlibFree(Z_NULL, stream);
    return nullptr;
  }
  stream->next_in = const_cast<Bytef*>(src_buf);
  stream->avail_in = src_size;
  return stream;
}

void FlateEnd(z_stream* stream) {
  if (!stream) return;
  inflateEnd(stream);
  Codec_ZlibFree(Z_NULL, stream);
}

// Inflates into `size` bytes, zero-filling what the stream did not write; zlib's result.
int FlateOutput(z_stream* stream, uint8_t* dest, uint32_t size) {
  stream->next_out = dest;
  stream->avail_out = size;
  const int ret = inflate(stream, Z_SYNC_FLUSH);
  if (stream->avail_out) std::memset(dest + (size - stream->avail_out), 0, stream->avail_out);
  return ret;
}

// Inflates into `size` bytes and leaves what the stream did not write as it was: the whole-buffer decode hands out
// only the bytes written (and a 0 after them), so clearing the rest of a working buffer would be wasted; zlib's
// result.
int FlateInflate(z_stream* stream, uint8_t* dest, uint32_t size) {
  stream->next_out = dest;
  stream->avail_out = size;
  return inflate(stream, Z_SYNC_FLUSH);
}

// The largest block the allocator hands out, less the zero byte after the data.
constexpr uint64_t kMaxOutput = 0x7FFFFFFEu;
constexpr uint64_t kMaxInitial = 10000000;
constexpr uint32_t kGrowStep = 10240;

uint8_t* AllocWorking(uint64_t size) {
  uint8_t* buffer = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size + 1), 1, 0));
  if (buffer) buffer[size] = 0;
  return buffer;
}

// Whether a stream whose output reached the limit would give more: one byte more is asked for, into a byte of
// its own. The end of the stream is still read, as it would be with room to spare.
bool HasMoreOutput(z_stream* stream) {
  uint8_t byte;
  FlateInflate(stream, &byte, 1);
  return stream->avail_out == 0;
}

}  // namespace

uint32_t Codec_FlateDecodeToBuffer(const uint8_t* src_buf, uint32_t src_size, uint32_t estimated_size,
                                   uint64_t max_size, uint8_t*& dest_buf, uint32_t& dest_size) {
  dest_buf = nullptr;
  dest_size = 0;
  max_size = std::max<uint64_t>(std::min(max_size, kMaxOutput), 1);
  uint64_t initial = estimated_size ? estimated_size : static_cast<uint64_t>(src_size) * 2;
  uint64_t step = (!estimated_size && src_size >= kGrowStep) ? src_size : kGrowStep;
  if (initial > kMaxInitial) initial = step = kMaxInitial;
  z_stream* stream = FlateInit(src_buf, src_size);
  if (!stream) return 0;
  // One buffer grown as the output needs: where the allocator grows a large block in place, the decode holds no
  // more than the buffer, which never passes the limit.
  uint64_t capacity = std::min(initial, max_size);
  uint8_t* result = AllocWorking(capacity);
  bool failed = !result;
  while (!failed) {
    const uint64_t done = stream->total_out;
    const int ret = FlateInflate(stream, result + done, static_cast<uint32_t>(capacity - done));
    if (ret != Z_OK || stream->avail_out != 0) break;
    if (capacity == max_size) {
      failed = HasMoreOutput(stream);
      break;
    }
    uint64_t grown = capacity + step;
    if (!estimated_size && stream->total_in) {
      const uint64_t ratio = (stream->total_out + stream->total_in - 1) / stream->total_in;
      const uint64_t by_ratio = std::min<uint64_t>(ratio, 32) * src_size;
      grown = std::max(grown, by_ratio);
    }
    // At least doubled: a reallocation may copy the data, and growing by a fixed step would copy them once per
    // step, in time quadratic in the output.
    grown = std::min(std::max(grown, capacity * 2), max_size);
    uint8_t* bigger = static_cast<uint8_t*>(TV_Realloc(result, static_cast<uint32_t>(grown + 1), 1, 0));
    if (!bigger) {
      failed = true;
      break;
    }
    result = bigger;
    result[grown] = 0;
    capacity = grown;
  }
  // Asking whether more would come may have written one byte beyond the buffer's size, elsewhere.
  const uint64_t out_size = std::min<uint64_t>(stream->total_out, capacity);
  // The byte after the data is 0, as in every working buffer.
  if (result) result[out_size] = 0;
  if (!failed && capacity > out_size * 2) {
    uint8_t* smaller = static_cast<uint8_t*>(TV_Realloc(result, static_cast<uint32_t>(out_size + 1), 1, 0));
    if (smaller) {
      result = smaller;
    } else {
      failed = true;
    }
  }
  const uint32_t consumed = static_cast<uint32_t>(stream->total_in);
  FlateEnd(stream);
  if (failed) {
    if (result) TV_Free(result, 0);
    return consumed;
  }
  dest_buf = result;
  dest_size = static_cast<uint32_t>(out_size);
  return consumed;
}

ICodec_ScanlineDecoder* CCodec_FlateModule::CreateDecoder(const uint8_t* src_buf, uint32_t src_size,
                                                          int32_t width, int32_t height, int32_t nComps,
                                                          int32_t bpc, int32_t predictor, int32_t Colors,
                                                          int32_t BitsPerComponent, int32_t Columns) {
  CCodec_FlateScanlineDecoder* decoder = new CCodec_FlateScanlineDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(src_buf, src_size, width, height, nComps, bpc, predictor, Colors, BitsPerComponent,
                       Columns)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

int64_t CCodec_FlateModule::FlateOrLZWDecode(bool bLZW, const uint8_t* src_buf, uint32_t src_size,
                                             bool bEarlyChange, int32_t predictor, int32_t Colors,
                                             int32_t BitsPerComponent, int32_t Columns, uint32_t estimated_size,
                                             uint8_t*& dest_buf, uint32_t& dest_size) {
  dest_buf = nullptr;
  dest_size = 0;
  const int32_t kind = Codec_PredictorKind(predictor);
  CCodec_PredictorRow row;
  if (kind != kCodecPredictorNone && !row.Set(Colors, BitsPerComponent, Columns)) return -1;
  if (!src_buf && src_size) return -1;
  int64_t offset;
  if (bLZW) {
    // The decoder's own buffer gives what counting and then writing into a buffer of the counted size would: the
    // same bytes, the same bytes consumed, and a failure (-1) where counting would fail, the output would be
    // empty or too large, or memory runs out.
    CLZWDecoder* decoder = new CLZWDecoder;
    if (!decoder) return -1;
    uint64_t count = 0;
    uint32_t consumed = src_size;
    const int32_t status = decoder->DecodeToBuffer(dest_buf, count, kCodecMaxDecodedSize, src_buf, consumed,
                                                   bEarlyChange);
    delete decoder;
    if (status != CLZWDecoder::kOk || count == 0) {
      if (dest_buf) TV_Free(dest_buf, 0);
      dest_buf = nullptr;
      return -1;
    }
    dest_size = static_cast<uint32_t>(count);
    offset = consumed;
  } else {
    offset = Codec_FlateDecodeToBuffer(src_buf, src_size, estimated_size, kCodecMaxDecodedSize, dest_buf, dest_size);
  }
  if (!dest_buf || kind == kCodecPredictorNone) return offset;
  if (kind == kCodecPredictorTiff) {
    Codec_TIFFPredictDecode(dest_buf, dest_size, row);
  } else if (!Codec_PNGPredictDecode(dest_buf, dest_size, row)) {
    // Data still carrying their filter bytes would pass for decoded data: nothing is handed out.
    TV_Free(dest_buf, 0);
    dest_buf = nullptr;
    dest_size = 0;
    return bLZW ? -1 : offset;
  }
  return offset;
}

// One-shot compression at zlib's default level into source + source / 1000 + 12 bytes. Data that do not fit
// (an incompressible source can need a few bytes more) fail rather than hand out a cut stream.
bool CCodec_FlateModule::Encode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf,
                                uint32_t& dest_size) {
  dest_buf = nullptr;
  const uint64_t capacity = static_cast<uint64_t>(src_size) + src_size / 1000 + 12;
  dest_size = 0;
  if (capacity > 0x7FFFFFFFu || (!src_buf && src_size)) return false;
  dest_buf = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(capacity), 1, 0));
  if (!dest_buf) return false;
  z_stream* stream = NewZStream();
  bool ok = stream && deflateInit_(stream, Z_DEFAULT_COMPRESSION, kZlibVersion,
                                   static_cast<int>(sizeof(z_stream))) == Z_OK;
  if (ok) {
    stream->next_in = const_cast<Bytef*>(src_buf);
    stream->avail_in = src_size;
    stream->next_out = dest_buf;
    stream->avail_out = static_cast<uInt>(capacity);
    ok = deflate(stream, Z_FINISH) == Z_STREAM_END;
    dest_size = static_cast<uint32_t>(stream->total_out);
    deflateEnd(stream);
  }
  if (stream) Codec_ZlibFree(Z_NULL, stream);
  if (!ok) {
    TV_Free(dest_buf, 0);
    dest_buf = nullptr;
    dest_size = 0;
  }
  return ok;
}

bool CCodec_FlateModule::EncodeWithPredictor(const uint8_t* src_buf, uint32_t src_size, int32_t predictor,
                                             int32_t Colors, int32_t BitsPerComponent, int32_t Columns,
                                             uint8_t*& dest_buf, uint32_t& dest_size) {
  const int32_t kind = Codec_PredictorKind(predictor);
  if (kind == kCodecPredictorNone) return Encode(src_buf, src_size, dest_buf, dest_size);
  dest_buf = nullptr;
  dest_size = 0;
  CCodec_PredictorRow row;
  if (!row.Set(Colors, BitsPerComponent, Columns) || (!src_buf && src_size)) return false;
  uint8_t* copy = static_cast<uint8_t*>(TV_Alloc(std::max<uint32_t>(src_size, 1), 1, 0));
  if (!copy) return false;
  if (src_size) std::memcpy(copy, src_buf, src_size);
  uint32_t size = src_size;
  if (kind == kCodecPredictorTiff) {
    Codec_TIFFPredictEncode(copy, size, row);
  } else if (!Codec_PNGPredictEncode(copy, size, predictor, row)) {
    // Unfiltered data under a predictor would decode wrongly: refuse instead.
    TV_Free(copy, 0);
    return false;
  }
  const bool ok = Encode(copy, size, dest_buf, dest_size);
  TV_Free(copy, 0);
  return ok;
}

void* CCodec_FlateModule::StartEncode() {
  z_stream* stream = NewZStream();
  if (!stream) return nullptr;
  if (deflateInit_(stream, Z_DEFAULT_COMPRESSION, kZlibVersion, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    Codec_ZlibFree(Z_NULL, stream);
    return nullptr;
  }
  return stream;
}

void CCodec_FlateModule::SetEncodeInput(void* context, const uint8_t* src_buf, uint32_t src_size) {
  if (!context) return;
  z_stream* stream = static_cast<z_stream*>(context);
  stream->next_in = const_cast<Bytef*>(src_buf);
  stream->avail_in = src_size;
}

int32_t CCodec_FlateModule::EncodeChunk(void* context, uint8_t* dest_buf, uint32_t& dest_size, bool bFinish) {
  if (!context) {
    dest_size = 0;
    return Z_STREAM_ERROR;
  }
  z_stream* stream = static_cast<z_stream*>(context);
  stream->next_out = dest_buf;
  stream->avail_out = dest_size;
  const uLong before = stream->total_out;
  const int ret = deflate(stream, bFinish ? Z_FINISH : Z_NO_FLUSH);
  dest_size = static_cast<uint32_t>(stream->total_out - before);
  return ret;
}

uint32_t CCodec_FlateModule::GetEncodeAvailOut(void* context) {
  return context ? static_cast<z_stream*>(context)->avail_out : 0;
}

void CCodec_FlateModule::EndEncode(void* context) {
  if (!context) return;
  z_stream* stream = static_cast<z_stream*>(context);
  deflateEnd(stream);
  Codec_ZlibFree(Z_NULL, stream);
}

CCodec_FlateScanlineDecoder::CCodec_FlateScanlineDecoder()
    : m_pFlate(nullptr),
      m_SrcBuf(nullptr),
      m_SrcSize(0),
      m_pScanline(nullptr),
      m_pLastLine(nullptr),
      m_pPredictBuffer(nullptr),
      m_pPredictRaw(nullptr),
      m_Predictor(kCodecPredictorNone),
      m_Row(),
      m_LeftOver(0) {}

CCodec_FlateScanlineDecoder::~CCodec_FlateScanlineDecoder() {
  if (m_pScanline) TV_Free(m_pScanline, 0);
  if (m_pLastLine) TV_Free(m_pLastLine, 0);
  if (m_pPredictBuffer) TV_Free(m_pPredictBuffer, 0);
  if (m_pPredictRaw) TV_Free(m_pPredictRaw, 0);
  FlateEnd(static_cast<z_stream*>(m_pFlate));
}

bool CCodec_FlateScanlineDecoder::Create(const uint8_t* src_buf, uint32_t src_size, int32_t width,
                                         int32_t height, int32_t nComps, int32_t bpc, int32_t predictor,
                                         int32_t Colors, int32_t BitsPerComponent, int32_t Columns) {
  if ((!src_buf && src_size) || width <= 0 || nComps <= 0 || bpc <= 0) return false;
  const uint64_t pixel_bits = static_cast<uint64_t>(nComps) * static_cast<uint64_t>(bpc);
  if (pixel_bits > 0x7FFFFFFFu) return false;
  const uint64_t pitch = (pixel_bits * static_cast<uint64_t>(width) + 7) / 8;
  if (pitch > 0x7FFFFFFFu) return false;
  m_SrcBuf = src_buf;
  m_SrcSize = src_size;
  m_OrigWidth = m_OutputWidth = width;
  m_OrigHeight = m_OutputHeight = height;
  m_nComps = nComps;
  m_bpc = bpc;
  m_bColorTransformed = 0;
  m_Pitch = static_cast<int32_t>(pitch);
  m_pScanline = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(pitch), 1, 0));
  if (!m_pScanline) return false;
  m_Predictor = Codec_PredictorKind(predictor);
  if (m_Predictor == kCodecPredictorNone) return true;
  // The product is taken in 64 bits: it only asks whether any of the three is zero.
  if (static_cast<int64_t>(Colors) * BitsPerComponent * Columns == 0) {
    Colors = nComps;
    BitsPerComponent = bpc;
    Columns = width;
  }
  if (!m_Row.Set(Colors, BitsPerComponent, Columns)) return false;
  const uint32_t R = m_Row.m_RowSize;
  m_pLastLine = static_cast<uint8_t*>(TV_Alloc(R, 1, 0));
  m_pPredictRaw = static_cast<uint8_t*>(TV_Alloc(R + 1, 1, 0));
  m_pPredictBuffer = static_cast<uint8_t*>(TV_Alloc(R, 1, 0));
  if (!m_pLastLine || !m_pPredictRaw || !m_pPredictBuffer) return false;
  std::memset(m_pLastLine, 0, R);
  return true;
}

int32_t CCodec_FlateScanlineDecoder::GetSrcOffset() {
  if (!m_pFlate) return 0;
  return static_cast<int32_t>(std::min<uLong>(static_cast<z_stream*>(m_pFlate)->total_in, 0x7FFFFFFF));
}

bool CCodec_FlateScanlineDecoder::RewindImpl() {
  FlateEnd(static_cast<z_stream*>(m_pFlate));
  m_pFlate = FlateInit(m_SrcBuf, m_SrcSize);
  if (!m_pFlate) return false;
  if (m_pLastLine) std::memset(m_pLastLine, 0, m_Row.m_RowSize);
  m_LeftOver = 0;
  return true;
}

void CCodec_FlateScanlineDecoder::DecodePredictorRow(uint8_t* dest) {
  z_stream* stream = static_cast<z_stream*>(m_pFlate);
  const uint32_t R = m_Row.m_RowSize;
  if (m_Predictor == kCodecPredictorPng) {
    FlateOutput(stream, m_pPredictRaw, R + 1);
    Codec_PNGPredictLine(dest, m_pPredictRaw, m_pLastLine, R, m_Row.m_PixelSize);
    std::memcpy(m_pLastLine, dest, R);
  } else {
    FlateOutput(stream, dest, R);
    Codec_TIFFPredictLine(dest, R, m_Row, true);
  }
}

const uint8_t* CCodec_FlateScanlineDecoder::DecodeNextLine() {
  z_stream* stream = static_cast<z_stream*>(m_pFlate);
  const uint32_t pitch = static_cast<uint32_t>(m_Pitch);
  if (!stream) {
    std::memset(m_pScanline, 0, pitch);
    return m_pScanline;
  }
  if (m_Predictor == kCodecPredictorNone) {
    FlateOutput(stream, m_pScanline, pitch);
    return m_pScanline;
  }
  const uint32_t R = m_Row.m_RowSize;
  if (R == pitch) {
    DecodePredictorRow(m_pScanline);
    return m_pScanline;
  }
  // Lines and predictor rows differ in size: a line is assembled from the rest of the last row and new rows.
  uint32_t filled = std::min(m_LeftOver, pitch);
  if (filled) {
    std::memcpy(m_pScanline, m_pPredictBuffer + (R - m_LeftOver), filled);
    m_LeftOver -= filled;
  }
  while (filled < pitch) {
    DecodePredictorRow(m_pPredictBuffer);
    const uint32_t count = std::min(R, pitch - filled);
    std::memcpy(m_pScanline + filled, m_pPredictBuffer, count);
    filled += count;
    m_LeftOver = R - count;
  }
  return m_pScanline;
}
