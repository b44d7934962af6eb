// The GIF LZW decompressor as first written, expanding each code a byte at a time through its table: the
// reference that the decoder's faster expansion is held to, byte for byte and result for result.
#ifndef TESTS_TVCODEC_GIF_LZW_REFERENCE_H
#define TESTS_TVCODEC_GIF_LZW_REFERENCE_H

#include <cstdint>
#include <string>

namespace giftest {

class ReferenceGifLzw {
 public:
  explicit ReferenceGifLzw(uint8_t code_size);
  void Input(const uint8_t* data, uint32_t size);
  // As GifLZW_Decode: at most *size bytes into output, the count written into *size; the result code.
  int32_t Decode(uint8_t* output, uint32_t* size);
  const std::string& Error() const { return m_Error; }

 private:
  static constexpr uint32_t kMaxCodes = 4096;
  struct Entry {
    uint16_t prefix;
    uint8_t suffix;
  };
  void ResetTable();
  void AddEntry(uint16_t prefix, uint8_t suffix);
  bool Push(uint8_t value);
  bool Expand(uint16_t code);
  bool FlushStack(uint8_t* output, uint32_t size, uint32_t* written);

  uint8_t m_CodeSize;
  uint8_t m_CodeLength = 0;
  uint16_t m_ClearCode;
  uint16_t m_EndCode;
  uint16_t m_NextCode = 0;
  uint8_t m_FirstChar = 0;
  uint8_t m_Stack[kMaxCodes] = {};
  uint16_t m_StackSize = 0;
  Entry m_Table[kMaxCodes] = {};
  uint16_t m_PrevCode = 0xFFFF;
  const uint8_t* m_pInput = nullptr;
  uint32_t m_InputSize = 0;
  uint8_t m_BitsHeld = 0;
  uint32_t m_BitBuffer = 0;
  std::string m_Error;
};

}  // namespace giftest

#endif  // TESTS_TVCODEC_GIF_LZW_REFERENCE_H
