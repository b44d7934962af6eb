// The fax decoder as first written, over bitmaps: the reference row kept as bits and scanned for each changing
// element, mode codes read a bit at a time. The line decoder and the whole-image Group 4 decode are held to it,
// line for line and bit position for bit position.
#ifndef TESTS_TVCODEC_FAX_REFERENCE_H
#define TESTS_TVCODEC_FAX_REFERENCE_H

#include <cstdint>
#include <vector>

namespace faxtest {

// The line decoder's behaviour: Create's geometry and flags, lines from the start (null when none), as
// CCodec_FaxDecoder gives them through GetScanline with lines asked for in order.
class ReferenceFaxDecoder {
 public:
  bool Create(const uint8_t* src_buf, uint32_t src_size, int32_t width, int32_t height, int32_t K, bool EndOfLine,
              bool EncodedByteAlign, bool BlackIs1, int32_t Columns, int32_t Rows, int32_t bpc);
  void Rewind();
  const uint8_t* DecodeNextLine();
  int32_t Pitch() const { return m_Pitch; }
  int32_t Height() const { return m_Height; }
  int32_t SrcOffset() const;

 private:
  void AlignToByte(int64_t& bitpos, int64_t bitsize);

  int32_t m_Encoding = 0;
  int32_t m_bEndOfLine = 0;
  int32_t m_bByteAlign = 0;
  int32_t m_bBlack = 0;
  int64_t m_bitpos = 0;
  const uint8_t* m_pSrcBuf = nullptr;
  uint32_t m_SrcSize = 0;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_Pitch = 0;
  std::vector<uint8_t> m_Scanline;
  std::vector<uint8_t> m_Ref;
};

void ReferenceFaxG4Decode(const uint8_t* src_buf, uint32_t src_size, int32_t* pbitpos, uint8_t* dest_buf,
                          int32_t width, int32_t height, int32_t pitch);

}  // namespace faxtest

#endif  // TESTS_TVCODEC_FAX_REFERENCE_H
