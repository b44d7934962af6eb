/*
 * Implements the PNG and TIFF predictors over whole buffers in memory. Set derives the row size R
 * and pixel size P that every routine here reads. PNG encoding and decoding each build a new
 * buffer, free the caller's one and hand back the new pointer and size, while the TIFF routines
 * work in place, row by row. Decoding a PNG buffer runs Codec_PNGPredictLine once per row and
 * passes the row just rebuilt as the next row's previous row.
 */
#include "tvcodec/codec/codec_predictor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tvcrt/tv_memmgr.h"

// Sizes round up to whole bytes. For example, 3 colours of 8 bits over 10 columns give 240 bits,
// so R is 30 and P is 3; 1 colour of 1 bit over 10 columns gives R 2 and P 1.
bool CCodec_PredictorRow::Set(int32_t colors, int32_t bits_per_component, int32_t columns) {
  if (colors <= 0 || bits_per_component <= 0 || columns <= 0) return false;
  const uint64_t pixel_bits = static_cast<uint64_t>(colors) * static_cast<uint64_t>(bits_per_component);
  // This is checked before the multiplication by columns, so the 64-bit product stays below 2^62
  // and cannot overflow.
  if (pixel_bits > 0x7FFFFFFFu) return false;
  const uint64_t row_bits = pixel_bits * static_cast<uint64_t>(columns);
  // A row and its filter byte must fit the allocator's limit.
  if (row_bits > (static_cast<uint64_t>(0x7FFFFFFEu) * 8)) return false;
  m_Colors = colors;
  m_BitsPerComponent = bits_per_component;
  m_Columns = columns;
  m_RowSize = static_cast<uint32_t>((row_bits + 7) / 8);
  m_PixelSize = static_cast<uint32_t>((pixel_bits + 7) / 8);
  return true;
}

int32_t Codec_PredictorKind(int32_t predictor) {
  if (predictor == 2) return kCodecPredictorTiff;
  if (predictor >= 10) return kCodecPredictorPng;
  return kCodecPredictorNone;
}

namespace {

// Picks whichever of left, up and upper-left lies nearest a + b - c, with ties going to a, then b.
// For example, a 10, b 20 and c 15 give p 15 and distances 5, 5 and 0, so the result is c.
uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

}  // namespace

bool Codec_PNGPredictEncode(uint8_t*& data_buf, uint32_t& data_size, int32_t predictor,
                            const CCodec_PredictorRow& row) {
  const uint32_t R = row.m_RowSize;
  const uint32_t P = row.m_PixelSize;
  // Rows round up, so a trailing partial row gets its own filter byte: 70 bytes with R 30 make 3
  // rows and 73 bytes out, the last row holding 10 bytes. Empty input makes 0 rows, a 1-byte
  // allocation and size 0.
  const uint64_t rows = (static_cast<uint64_t>(data_size) + R - 1) / R;
  const uint64_t new_size = static_cast<uint64_t>(data_size) + rows;
  if (new_size > 0x7FFFFFFFu) return false;
  uint8_t* dest_buf = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(std::max<uint64_t>(new_size, 1)), 1, 0));
  if (!dest_buf) return false;
  uint8_t filter = 0;
  // Predictor 10, and any predictor above 14, falls back to filter 0, which stores the bytes
  // unchanged.
  if (predictor >= 11 && predictor <= 14) filter = static_cast<uint8_t>(predictor - 10);
  uint8_t* dest = dest_buf;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint32_t offset = static_cast<uint32_t>(r * R);
    const uint32_t count = std::min(R, data_size - offset);
    const uint8_t* src = data_buf + offset;
    // Predictions read the caller's unfiltered bytes, for both the row above and the left
    // neighbour, because those are the values the decoder rebuilds. The first row has no row
    // above, so its up values are zero.
    const uint8_t* up_row = r ? src - R : nullptr;
    *dest++ = filter;
    for (uint32_t i = 0; i < count; ++i) {
      const int left = i >= P ? src[i - P] : 0;
      const int up = up_row ? up_row[i] : 0;
      const int upper_left = up_row && i >= P ? up_row[i - P] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = PaethPredictor(left, up, upper_left); break;
        default: break;
      }
      *dest++ = static_cast<uint8_t>(src[i] - predicted);
    }
  }
  // The caller's buffer is freed only after the new one is filled; on an allocation failure the
  // caller's buffer stays as it was given.
  TV_Free(data_buf, 0);
  data_buf = dest_buf;
  data_size = static_cast<uint32_t>(new_size);
  return true;
}

// Left neighbours come from dest, the bytes already rebuilt in this row, and the first P bytes see
// zero on the left. prev must hold at least size bytes. Filter 0 and any value above 4 copy the
// data unchanged.
void Codec_PNGPredictLine(uint8_t* dest, const uint8_t* raw, const uint8_t* prev, uint32_t size,
                          uint32_t pixel_size) {
  const uint8_t filter = raw[0];
  const uint8_t* src = raw + 1;
  switch (filter) {
    case 1:
      for (uint32_t i = 0; i < size; ++i)
        dest[i] = static_cast<uint8_t>(src[i] + (i >= pixel_size ? dest[i - pixel_size] : 0));
      break;
    case 2:
      for (uint32_t i = 0; i < size; ++i) dest[i] = static_cast<uint8_t>(src[i] + prev[i]);
      break;
    case 3:
      for (uint32_t i = 0; i < size; ++i) {
        const int left = i >= pixel_size ? dest[i - pixel_size] : 0;
        dest[i] = static_cast<uint8_t>(src[i] + (left + prev[i]) / 2);
      }
      break;
    case 4:
      for (uint32_t i = 0; i < size; ++i) {
        const int left = i >= pixel_size ? dest[i - pixel_size] : 0;
        const int upper_left = i >= pixel_size ? prev[i - pixel_size] : 0;
        dest[i] = static_cast<uint8_t>(src[i] + PaethPredictor(left, prev[i], upper_left));
      }
      break;
    default:
      std::memmove(dest, src, size);
      break;
  }
}

bool Codec_PNGPredictDecode(uint8_t*& data_buf, uint32_t& data_size, const CCodec_PredictorRow& row) {
  const uint32_t R = row.m_RowSize;
  const uint64_t in_row = static_cast<uint64_t>(R) + 1;
  // A trailing partial row keeps its filter byte. With R 30, 73 bytes make 2 full rows of 31 and a
  // tail of 11, so the output is 60 + 10 = 70 bytes. A tail that is only a filter byte adds
  // nothing.
  const uint64_t full_rows = data_size / in_row;
  const uint32_t tail = static_cast<uint32_t>(data_size % in_row);
  const uint64_t new_size = full_rows * R + (tail ? tail - 1 : 0);
  uint8_t* dest_buf = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(std::max<uint64_t>(new_size, 1)), 1, 0));
  if (!dest_buf) return false;
  // The row above the first is zeros; a row buffer of R zero bytes stands for it.
  uint8_t* zeros = static_cast<uint8_t*>(TV_Alloc(std::max<uint32_t>(R, 1), 1, 0));
  if (!zeros) {
    TV_Free(dest_buf, 0);
    return false;
  }
  std::memset(zeros, 0, std::max<uint32_t>(R, 1));
  const uint8_t* src = data_buf;
  uint8_t* dest = dest_buf;
  const uint8_t* prev = zeros;
  uint64_t remaining = data_size;
  while (remaining > 0) {
    // Each pass takes one filter byte and up to R data bytes. A short last row reads its previous
    // row from the full row before it, which has R bytes.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(remaining - 1, R));
    Codec_PNGPredictLine(dest, src, prev, count, row.m_PixelSize);
    prev = dest;
    dest += count;
    src += count + 1;
    remaining -= count + 1;
  }
  TV_Free(zeros, 0);
  TV_Free(data_buf, 0);
  data_buf = dest_buf;
  data_size = static_cast<uint32_t>(new_size);
  return true;
}

void Codec_TIFFPredictLine(uint8_t* line, uint32_t size, const CCodec_PredictorRow& row, bool decode) {
  const int32_t bpc = row.m_BitsPerComponent;
  const uint32_t colors = static_cast<uint32_t>(row.m_Colors);
  // Depths other than 1, 2, 4, 8 and 16 leave the line unchanged.
  if (bpc == 1 || bpc == 2 || bpc == 4) {
    // Packed samples, most significant first; each differs from the neighbouring field before it.
    const uint64_t samples =
        std::min<uint64_t>(static_cast<uint64_t>(row.m_Columns) * colors, static_cast<uint64_t>(size) * 8 / bpc);
    const uint32_t mask = (1u << bpc) - 1;
    // With bpc 4, sample 0 sits in the high nibble of byte 0 (shift 4) and sample 1 in its low
    // nibble (shift 0).
    auto get = [&](uint64_t i) {
      const uint64_t bit = i * bpc;
      return (line[bit / 8] >> (8 - bpc - bit % 8)) & mask;
    };
    auto put = [&](uint64_t i, uint32_t v) {
      const uint64_t bit = i * bpc;
      const uint32_t shift = static_cast<uint32_t>(8 - bpc - bit % 8);
      uint8_t& byte = line[bit / 8];
      byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((v & mask) << shift));
    };
    // Decoding runs forward, so each sum uses the previous sample already rebuilt; encoding runs
    // backward, so each difference uses the original previous sample. put keeps only the low bpc
    // bits, so results wrap: 4-bit samples 15 and 3 decode to 15 and 2.
    if (decode) {
      for (uint64_t i = 1; i < samples; ++i) put(i, get(i) + get(i - 1));
    } else {
      for (uint64_t i = samples; i-- > 1;) put(i, get(i) - get(i - 1));
    }
  } else if (bpc == 8) {
    // Samples of one pixel step back by colors bytes, and the first pixel of the row is left as it
    // is.
    if (decode) {
      for (uint32_t i = colors; i < size; ++i) line[i] = static_cast<uint8_t>(line[i] + line[i - colors]);
    } else {
      for (uint32_t i = size; i-- > colors;) line[i] = static_cast<uint8_t>(line[i] - line[i - colors]);
    }
  } else if (bpc == 16) {
    // 16-bit samples are big-endian byte pairs, and step is one pixel in bytes. An odd last byte
    // of the row is left untouched, and sums wrap at 65536.
    const uint64_t step = static_cast<uint64_t>(colors) * 2;
    auto get = [&](uint64_t i) { return static_cast<uint32_t>(line[i] << 8 | line[i + 1]); };
    auto put = [&](uint64_t i, uint32_t v) {
      line[i] = static_cast<uint8_t>(v >> 8);
      line[i + 1] = static_cast<uint8_t>(v);
    };
    const uint64_t samples = size / 2;
    if (decode) {
      for (uint64_t i = step; i + 1 < static_cast<uint64_t>(samples) * 2; i += 2) put(i, get(i) + get(i - step));
    } else {
      for (uint64_t i = samples * 2; i >= step + 2;) {
        i -= 2;
        put(i, get(i) - get(i - step));
      }
    }
  }
}

namespace {

// Each row is predicted on its own, so the first pixel of every row stays raw; an empty buffer
// does nothing.
void TIFFPredictRows(uint8_t* data, uint32_t size, const CCodec_PredictorRow& row, bool decode) {
  for (uint64_t offset = 0; offset < size; offset += row.m_RowSize) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(row.m_RowSize, size - offset));
    Codec_TIFFPredictLine(data + offset, count, row, decode);
  }
}

}  // namespace

void Codec_TIFFPredictEncode(uint8_t* data, uint32_t size, const CCodec_PredictorRow& row) {
  TIFFPredictRows(data, size, row, false);
}

void Codec_TIFFPredictDecode(uint8_t* data, uint32_t size, const CCodec_PredictorRow& row) {
  TIFFPredictRows(data, size, row, true);
}
