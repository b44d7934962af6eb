// The LZW decoder as first written, expanding each code a byte at a time onto its stack (of the 4096 bytes that
// the longest string needs): the reference that the decoder's faster expansion is held to.
#ifndef TESTS_TVCODEC_LZW_REFERENCE_H
#define TESTS_TVCODEC_LZW_REFERENCE_H

#include <cstdint>

namespace codectest {

class ReferenceLzw {
 public:
  enum : int32_t { kOk = 0, kNoPreviousCode = 2, kOutputFull = -5 };
  int32_t Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                 bool bEarlyChange);

 private:
  static constexpr uint32_t kTableSize = 4094;
  static constexpr uint32_t kStackSize = 4096;
  void ClearTable();
  void AddCode(uint32_t prefix_code, uint8_t append_char);
  void DecodeString(uint32_t code);

  const uint8_t* m_pInput = nullptr;
  uint64_t m_InPos = 0;
  uint8_t* m_pOutput = nullptr;
  uint64_t m_OutPos = 0;
  uint32_t m_Early = 0;
  uint32_t m_CodeArray[kTableSize] = {};
  uint32_t m_nCodes = 0;
  uint32_t m_CodeLen = 9;
  uint8_t m_DecodeStack[kStackSize] = {};
  uint32_t m_StackLen = 0;
};

}  // namespace codectest

#endif  // TESTS_TVCODEC_LZW_REFERENCE_H
