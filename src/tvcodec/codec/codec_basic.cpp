/*
 * Encodes bytes as RunLength or ASCII85 and decodes RunLength data a line at a time. EncodeTwice
 * runs each encoder twice: once into a counting sink, then into a buffer of exactly the counted
 * size, so the output is never grown. The line decoder gets its geometry from SetGeometry and then
 * reads either the caller's whole buffer or a stream through one fixed chunk buffer.
 * GetNextOperator and HaveSourceByte share the source offset and size with DecodeNextLine, which
 * keeps a run cut by a line end in m_Operator for the next line. RewindImpl puts all of that
 * shared state back to the source's start.
 */
#include "tvcodec/codec/codec_basic.h"

#include <algorithm>
#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_stream.h"

namespace {

constexpr char kAssertFile[] = "tv_codec";

// The output of an encoder: the first pass only counts the bytes, the second writes them into a buffer of
// exactly that size.
class CodecSink {
 public:
  // With a null buffer the sink only counts. With a buffer, Put writes at the running size, so the
  // buffer must hold at least what a counting pass over the same input returned.
  explicit CodecSink(uint8_t* buffer) : m_pBuffer(buffer), m_Size(0) {}
  void Put(uint8_t byte) {
    if (m_pBuffer) m_pBuffer[m_Size] = byte;
    ++m_Size;
  }
  void Put(const uint8_t* bytes, uint32_t count) {
    if (m_pBuffer) std::memcpy(m_pBuffer + m_Size, bytes, count);
    m_Size += count;
  }
  uint64_t Size() const { return m_Size; }

 private:
  uint8_t* m_pBuffer;
  uint64_t m_Size;
};

// Emits runs of at most 128 bytes and then a final 128. A literal run is written as its length
// minus 1 followed by its bytes; a repeat run is written as 257 minus its length followed by the
// byte. Example: A B B gives 00 'A' FF 'B' 80, and empty input gives only 80.
void RunLengthEncodeTo(const uint8_t* src, uint32_t size, CodecSink& out) {
  if (size == 0) {
    out.Put(128);
    return;
  }
  uint32_t start = 0;
  uint32_t length = 1;
  bool repeat = false;
  uint8_t last = src[0];
  // Writes the run that ends before i: the literal form copies its bytes from start, and the
  // repeat form writes only last.
  auto write_run = [&]() {
    if (repeat) {
      out.Put(static_cast<uint8_t>(257 - length));
      out.Put(last);
    } else {
      out.Put(static_cast<uint8_t>(length - 1));
      out.Put(src + start, length);
    }
  };
  for (uint32_t i = 1; i < size; ++i) {
    // A full run is closed before byte i is examined, so i opens a new literal run. A 128-byte
    // repeat is written as 129 and a 128-byte literal as 127.
    if (length == 128) {
      write_run();
      start = i;
      length = 1;
      repeat = false;
      last = src[i];
      continue;
    }
    if (repeat) {
      if (src[i] == last) {
        ++length;
      } else {
        write_run();
        start = i;
        length = 1;
        repeat = false;
        last = src[i];
      }
    } else if (src[i] != last) {
      last = src[i];
      ++length;
    } else {
      // Two equal neighbours open a repeat run; the literal bytes before them are written first.
      if (length >= 2) {
        // Once the last literal byte joins the repeat, length - 1 literal bytes remain, so their
        // header is length - 2. A one-byte literal run writes nothing.
        out.Put(static_cast<uint8_t>(length - 2));
        out.Put(src + start, length - 1);
      }
      // The repeat starts at the previous byte, which had been counted in the literal run.
      start = i - 1;
      length = 2;
      repeat = true;
    }
  }
  // The run still open at the end is always written, followed by the end-of-data byte.
  write_run();
  out.Put(128);
}

// Each 4-byte group, read big-endian, becomes 'z' when all four bytes are zero, otherwise five
// characters from '!' upward, most significant first. A CR LF follows the group that brings the
// line to 75 or more characters, so lines hold 75 to 79. No opening delimiter is written.
void A85EncodeTo(const uint8_t* src, uint32_t size, CodecSink& out) {
  uint32_t line_length = 0;
  uint32_t pos = 0;
  auto five_digits = [](uint32_t v, uint8_t* digits) {
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<uint8_t>('!' + v % 85);
      v /= 85;
    }
  };
  while (size - pos >= 4) {
    const uint32_t v = (static_cast<uint32_t>(src[pos]) << 24) | (static_cast<uint32_t>(src[pos + 1]) << 16) |
                       (static_cast<uint32_t>(src[pos + 2]) << 8) | src[pos + 3];
    pos += 4;
    if (v == 0) {
      out.Put('z');
      line_length += 1;
    } else {
      uint8_t digits[5];
      five_digits(v, digits);
      out.Put(digits, 5);
      line_length += 5;
    }
    if (line_length >= 75) {
      out.Put('\r');
      out.Put('\n');
      line_length = 0;
    }
  }
  // A tail of 1 to 3 bytes is padded with zeros to a full group and written as rest + 1 digits,
  // never as 'z'. For example, a 1-byte tail gives 2 characters.
  const uint32_t rest = size - pos;
  if (rest > 0) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? src[pos + k] : 0);
    uint8_t digits[5];
    five_digits(v, digits);
    out.Put(digits, rest + 1);
  }
  out.Put('~');
  out.Put('>');
}

// Counts the encoding, allocates exactly that many bytes and writes it.
template <class Encoder>
bool EncodeTwice(Encoder encode, const uint8_t* src, uint32_t size, uint8_t*& dest_buf, uint32_t& dest_size) {
  // dest_buf is null on every failure path.
  dest_buf = nullptr;
  CodecSink counter(nullptr);
  encode(src, size, counter);
  // The allocator refuses more than 0x7FFFFFFF bytes; a larger encoding cannot be held.
  if (counter.Size() > 0x7FFFFFFFu) {
    dest_size = 0;
    return false;
  }
  dest_size = static_cast<uint32_t>(counter.Size());
  dest_buf = static_cast<uint8_t*>(TV_Alloc(dest_size, 1, 0));
  if (!dest_buf) return false;
  CodecSink writer(dest_buf);
  // The second pass writes exactly the counted bytes, because both encoders depend only on src and
  // size.
  encode(src, size, writer);
  return true;
}

}  // namespace

bool CCodec_BasicModule::RunLengthEncode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf,
                                         uint32_t& dest_size) {
  return EncodeTwice(RunLengthEncodeTo, src_buf, src_size, dest_buf, dest_size);
}

bool CCodec_BasicModule::A85Encode(const uint8_t* src_buf, uint32_t src_size, uint8_t*& dest_buf,
                                   uint32_t& dest_size) {
  return EncodeTwice(A85EncodeTo, src_buf, src_size, dest_buf, dest_size);
}

ICodec_ScanlineDecoder* CCodec_BasicModule::CreateRunLengthDecoder(ITV_FileRead* file, int32_t width,
                                                                   int32_t height, int32_t nComps, int32_t bpc) {
  // A returned decoder belongs to the caller; when Create fails, the decoder is deleted here
  // instead.
  CCodec_RLScanlineDecoder* decoder = new CCodec_RLScanlineDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(file, width, height, nComps, bpc)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

ICodec_ScanlineDecoder* CCodec_BasicModule::CreateRunLengthDecoder(const uint8_t* src_buf, uint32_t src_size,
                                                                   int32_t width, int32_t height, int32_t nComps,
                                                                   int32_t bpc) {
  CCodec_RLScanlineDecoder* decoder = new CCodec_RLScanlineDecoder;
  if (!decoder) return nullptr;
  if (!decoder->Create(src_buf, src_size, width, height, nComps, bpc)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

// m_bNeedOperator starts set so that the first DecodeNextLine takes the first length byte. The
// base's geometry members are set only through Create.
CCodec_RLScanlineDecoder::CCodec_RLScanlineDecoder()
    : m_bStream(0),
      m_pFile(nullptr),
      m_StreamOffset(0),
      m_StreamSize(0),
      m_pChunk(nullptr),
      m_LineBytesFilled(0),
      m_bLineComplete(0),
      m_pScanline(nullptr),
      m_pSrcBuf(nullptr),
      m_SrcSize(0),
      m_dwLineBytes(0),
      m_SrcOffset(0),
      m_RunOffset(0),
      m_bEOD(0),
      m_Operator(0),
      m_RepeatByte(0),
      m_bNeedOperator(1) {}

CCodec_RLScanlineDecoder::~CCodec_RLScanlineDecoder() {
  if (m_pScanline) TV_Free(m_pScanline, 0);
  if (m_pChunk) TV_Free(m_pChunk, 0);
}

// Lines of width x components x bits; the line buffer is padded to whole 32-bit words, its padding kept zero.
// A geometry whose line does not fit the 32-bit pitch is refused.
bool CCodec_RLScanlineDecoder::SetGeometry(int32_t width, int32_t height, int32_t nComps, int32_t bpc) {
  // Height is not checked here; in the buffer form a non-positive height counts as no rows.
  // Capping the pixel bits at 0x7FFFFFFF keeps pixel_bits times width (width below 2^31) within 64
  // bits.
  if (width <= 0 || nComps <= 0 || bpc <= 0) return false;
  const uint64_t pixel_bits = static_cast<uint64_t>(nComps) * static_cast<uint64_t>(bpc);
  if (pixel_bits > 0x7FFFFFFFu) return false;
  const uint64_t line_bits = pixel_bits * static_cast<uint64_t>(width);
  if (line_bits > 0x7FFFFFFFu - 31) return false;
  m_OrigWidth = m_OutputWidth = width;
  m_OrigHeight = m_OutputHeight = height;
  m_DownScale = 1;
  m_nComps = nComps;
  m_bpc = bpc;
  m_bColorTransformed = 0;
  // Example: width 3, 3 components and 8 bits give 72 bits per line, 9 line bytes and a pitch of
  // 12. The 3 padding bytes stay zero because lines copy only m_dwLineBytes.
  m_Pitch = static_cast<int32_t>((line_bits + 31) / 32 * 4);
  m_dwLineBytes = static_cast<uint32_t>((line_bits + 7) / 8);
  m_pScanline = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(m_Pitch), 1, 0));
  if (!m_pScanline) return false;
  std::memset(m_pScanline, 0, static_cast<uint32_t>(m_Pitch));
  return true;
}

bool CCodec_RLScanlineDecoder::Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height,
                                      int32_t nComps, int32_t bpc) {
  // A null buffer is accepted only with size 0. It then passes the length check only when the
  // image has no bits, that is height 0 or below.
  if (!src_buf && src_size) return false;
  if (!SetGeometry(width, height, nComps, bpc)) return false;
  m_pSrcBuf = src_buf;
  m_SrcSize = src_size;
  // The runs must decode to at least the bytes of the whole image.
  uint64_t offset = 0;
  uint32_t total = 0;
  // Walks only the run headers and skips over literal bytes. offset is 64-bit so a header near the
  // end cannot wrap it.
  while (offset < src_size) {
    const uint8_t op = src_buf[offset];
    if (op == 128) break;
    const uint32_t run = op < 128 ? op + 1u : 257u - op;
    if (total > 0xFFFFFFFFu - run) return false;
    total += run;
    offset += op < 128 ? op + 2u : 2u;
  }
  const uint64_t rows = height > 0 ? static_cast<uint64_t>(height) : 0;
  const uint64_t image_bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(nComps) *
                              static_cast<uint64_t>(bpc) * rows;
  // Example: width 3, 3 components, 8 bits and height 2 need 18 bytes. A lone repeat header 0xEE
  // (19 bytes) or 0xEF (18) passes; 0xF0 (17) fails.
  return total >= (image_bits + 7) / 8;
}

bool CCodec_RLScanlineDecoder::Create(ITV_FileRead* file, int32_t width, int32_t height, int32_t nComps,
                                      int32_t bpc) {
  if (!file) return false;
  if (!SetGeometry(width, height, nComps, bpc)) return false;
  // m_pSrcBuf points at the chunk for the decoder's whole life, so GetNextOperator and
  // DecodeNextLine read both forms the same way.
  m_pChunk = static_cast<uint8_t*>(TV_Alloc(kChunkSize, 1, 0));
  if (!m_pChunk) return false;
  m_bStream = 1;
  m_pFile = file;
  m_pSrcBuf = m_pChunk;
  // A negative stream size is taken as 0, so the first ReadChunk reads nothing and sets the end of
  // data. A failed first read likewise only sets m_bEOD, and Create still returns true.
  m_StreamSize = static_cast<uint64_t>(std::max<int64_t>(file->GetSize(), 0));
  m_StreamOffset = 0;
  ReadChunk();
  return true;
}

// A stream is read in chunks of kChunkSize bytes; the last chunk holds what remains, so no byte of the stream
// is lost whatever the stream does with a read past its end.
bool CCodec_RLScanlineDecoder::ReadChunk() {
  // Example: a 50000-byte stream is read as 20480, 20480 and 9040 bytes. When no chunk is read,
  // m_SrcSize and m_SrcOffset keep the exhausted chunk's values, so HaveSourceByte stays false.
  const uint64_t remaining = m_StreamOffset < m_StreamSize ? m_StreamSize - m_StreamOffset : 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
  if (count == 0 || !m_pFile->ReadBlock(m_pChunk, static_cast<int64_t>(m_StreamOffset), count)) {
    m_bEOD = 1;
    return false;
  }
  m_StreamOffset += count;
  m_SrcSize = count;
  m_SrcOffset = 0;
  return true;
}

bool CCodec_RLScanlineDecoder::HaveSourceByte() {
  // In the buffer form the buffer's end is final. Only the stream form refills, and never after
  // the end of data.
  if (m_SrcOffset < m_SrcSize) return true;
  return m_bStream && !m_bEOD && ReadChunk();
}

void CCodec_RLScanlineDecoder::GetNextOperator() {
  // An exhausted source acts as an end-of-data header, and m_RunOffset then reports the whole
  // source as consumed.
  if (!HaveSourceByte()) {
    m_Operator = 128;
    m_RunOffset = m_SrcSize;
    return;
  }
  m_RunOffset = m_SrcOffset;
  m_Operator = m_pSrcBuf[m_SrcOffset++];
  // A repeat header whose byte is missing repeats 0.
  if (m_Operator > 128) m_RepeatByte = HaveSourceByte() ? m_pSrcBuf[m_SrcOffset++] : 0;
}

int32_t CCodec_RLScanlineDecoder::GetSrcOffset() {
  // The stream form reports the offset inside the current chunk. The buffer form reports the start
  // of the unfinished run plus the literal bytes already handed out. Both are clamped to the int32
  // range.
  const uint32_t offset = m_bStream ? m_SrcOffset : m_RunOffset;
  return static_cast<int32_t>(std::min<uint32_t>(offset, 0x7FFFFFFF));
}

bool CCodec_RLScanlineDecoder::RewindImpl() {
  // Every per-line and per-run value returns to its start. The stream form reads its first chunk
  // again from offset 0.
  std::memset(m_pScanline, 0, static_cast<uint32_t>(m_Pitch));
  m_SrcOffset = 0;
  m_RunOffset = 0;
  m_bEOD = 0;
  m_Operator = 0;
  m_LineBytesFilled = 0;
  m_bLineComplete = 0;
  m_bNeedOperator = 1;
  if (m_bStream) {
    std::memset(m_pChunk, 0, kChunkSize);
    m_SrcSize = 0;
    m_StreamOffset = 0;
    ReadChunk();
  }
  return true;
}

const uint8_t* CCodec_RLScanlineDecoder::DecodeNextLine() {
  // The first length byte is fetched on the first line after creation or rewind, not earlier.
  if (m_bNeedOperator) {
    m_bNeedOperator = 0;
    GetNextOperator();
  }
  // Only the buffer form returns null, and only once its data have ended. The stream form always
  // returns the line buffer.
  if (!m_bStream && m_bEOD) return nullptr;
  // The stream form continues a line that the data ended inside.
  if (!m_bStream || m_bLineComplete || m_LineBytesFilled == 0) {
    // A full line, and in the buffer form every line, starts from zeros, so bytes the data did not
    // supply read as 0.
    std::memset(m_pScanline, 0, static_cast<uint32_t>(m_Pitch));
    m_LineBytesFilled = 0;
    m_bLineComplete = 0;
  }
  while (!m_bEOD && m_LineBytesFilled < m_dwLineBytes) {
    const uint32_t line_left = m_dwLineBytes - m_LineBytesFilled;
    if (m_Operator == 128) {
      m_bEOD = 1;
      break;
    }
    if (m_Operator < 128) {
      // Example: operator 9 is a 10-byte literal run. With 4 bytes left in the line, 4 are copied,
      // across chunk boundaries if needed, and the operator becomes 5, leaving 6 bytes for the
      // next line.
      const uint32_t run = m_Operator + 1u;
      const uint32_t want = std::min(run, line_left);
      uint32_t used_bytes = 0;
      while (used_bytes < want && HaveSourceByte()) {
        const uint32_t count = std::min(want - used_bytes, m_SrcSize - m_SrcOffset);
        std::memcpy(m_pScanline + m_LineBytesFilled + used_bytes, m_pSrcBuf + m_SrcOffset, count);
        m_SrcOffset += count;
        used_bytes += count;
      }
      m_LineBytesFilled += used_bytes;
      // Getting fewer bytes than the line asked for means the source ended inside the run.
      if (used_bytes < want) {
        m_bEOD = 1;
        break;
      }
      if (used_bytes < run) {
        if (!TV_ASSERT_TEXT(m_Operator + 1 >= used_bytes,
                            "(TV_DWORD)m_Operator + 1 >= used_bytes", kAssertFile))
          break;
        m_Operator -= used_bytes;
        m_RunOffset += used_bytes;
      } else {
        GetNextOperator();
      }
    } else {
      // Example: operator 0xF7 repeats 10 bytes. With 4 bytes left in the line it becomes 0xFB, so
      // 257 - 0xFB = 6 remain for the next line.
      const uint32_t count = 257u - m_Operator;
      const uint32_t used_bytes = std::min(count, line_left);
      std::memset(m_pScanline + m_LineBytesFilled, m_RepeatByte, used_bytes);
      m_LineBytesFilled += used_bytes;
      if (used_bytes < count) {
        if (!TV_ASSERT_TEXT(count >= used_bytes, "(TV_DWORD)count >= used_bytes", kAssertFile)) break;
        m_Operator += used_bytes;
      } else {
        GetNextOperator();
      }
    }
  }
  // Marking the line complete makes the next call clear the buffer; a partial stream line keeps
  // its bytes.
  if (m_LineBytesFilled == m_dwLineBytes) m_bLineComplete = 1;
  return m_pScanline;
}
