// The PNG and TIFF predictors that may follow the Flate and LZW encodings: rows of R bytes of Colors samples of
// BitsPerComponent bits, Columns pixels each; a PNG-predicted row carries a filter byte before its R bytes.
#ifndef TVCODEC_CODEC_CODEC_PREDICTOR_H
#define TVCODEC_CODEC_CODEC_PREDICTOR_H

#include <cstdint>

// Row geometry of a predictor: the row size R and the pixel size P in bytes.
struct CCodec_PredictorRow {
  int32_t m_Colors;
  int32_t m_BitsPerComponent;
  int32_t m_Columns;
  uint32_t m_RowSize;
  uint32_t m_PixelSize;

  // False when a parameter is not positive or a row does not fit a 32-bit size.
  bool Set(int32_t colors, int32_t bits_per_component, int32_t columns);
};

// Predictor kinds of the predictor number: 2 TIFF; 10 and above PNG; anything else none.
enum : int32_t { kCodecPredictorNone = 0, kCodecPredictorTiff = 1, kCodecPredictorPng = 2 };
int32_t Codec_PredictorKind(int32_t predictor);

// PNG predictor, encoding: replaces the data by rows of a filter byte (from the predictor number) and R bytes,
// the last row possibly shorter. False (data untouched) when the new buffer cannot be allocated.
bool Codec_PNGPredictEncode(uint8_t*& data_buf, uint32_t& data_size, int32_t predictor,
                            const CCodec_PredictorRow& row);
// PNG predictor, decoding a whole buffer of filtered rows, each after its own filter byte. False (data untouched)
// when the new buffer cannot be allocated.
bool Codec_PNGPredictDecode(uint8_t*& data_buf, uint32_t& data_size, const CCodec_PredictorRow& row);
// Undoes the PNG filter of one row: `raw` is the filter byte and `size` data bytes, `prev` the previous decoded
// row (zeros for the first), `dest` receives the size bytes.
void Codec_PNGPredictLine(uint8_t* dest, const uint8_t* raw, const uint8_t* prev, uint32_t size,
                          uint32_t pixel_size);

// TIFF predictor over a whole buffer, in rows of R bytes (the last row as far as its bytes go).
void Codec_TIFFPredictEncode(uint8_t* data, uint32_t size, const CCodec_PredictorRow& row);
void Codec_TIFFPredictDecode(uint8_t* data, uint32_t size, const CCodec_PredictorRow& row);
// One row of `size` bytes at most R.
void Codec_TIFFPredictLine(uint8_t* line, uint32_t size, const CCodec_PredictorRow& row, bool decode);

#endif  // TVCODEC_CODEC_CODEC_PREDICTOR_H
