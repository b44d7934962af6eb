// Decoding of the LZW stream encoding: variable-length codes of 9 to 12 bits, most significant bit first, with a
// clear code (256), an end code (257) and an optional early change of the code length.
#ifndef TVCODEC_CODEC_CODEC_LZW_H
#define TVCODEC_CODEC_CODEC_LZW_H

#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CLZWDecoder : public CTV_Object {
 public:
  // Status of Decode.
  enum : int32_t { kOk = 0, kNoPreviousCode = 2, kOutputFull = -5 };

  // Decodes src_size bytes into dest_buf of dest_size bytes; a null dest_buf only counts (dest_size is then
  // ignored). On return dest_size holds the bytes written (or counted) and src_size the bytes consumed.
  int32_t Decode(uint8_t* dest_buf, uint64_t& dest_size, const uint8_t* src_buf, uint32_t& src_size,
                 bool bEarlyChange);

 private:
  static constexpr uint32_t kTableSize = 4094;
  static constexpr uint32_t kStackSize = 4000;

  void ClearTable();
  void AddCode(uint32_t prefix_code, uint8_t append_char);
  // Expands a code onto the decode stack, last byte first.
  void DecodeString(uint32_t code);

  const uint8_t* m_pInput;
  uint64_t m_InPos;
  uint8_t* m_pOutput;
  uint64_t m_OutPos;
  uint32_t m_Early;
  uint32_t m_CodeArray[kTableSize];
  uint32_t m_nCodes;
  uint32_t m_CodeLen;
  uint8_t m_DecodeStack[kStackSize];
  uint32_t m_StackLen;
};

#endif  // TVCODEC_CODEC_CODEC_LZW_H
