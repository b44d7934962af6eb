/*
 * Converts between UTF-8 bytes and UTF-16 units one input at a time. The decoder keeps a count of
 * the continuation bytes it still expects and the bits gathered so far. The encoder keeps a high
 * surrogate until its partner arrives. Each appends finished characters to its own buffer. The
 * whole-string functions at the end feed every unit or byte through a fresh decoder or encoder and
 * build a string from its result.
 */
#include "tvcrt/tv_basic_utf.h"

#include <cstring>

#include <windows.h>

#include "tvcrt/tv_assert.h"

namespace {
const char kFile[] = "tv_basic_utf";
}

void CTV_UTF8Decoder::Clear() {
  m_Buffer.Clear();
  m_PendingBytes = 0;
  m_bDropped = false;
}

void CTV_UTF8Decoder::AppendChar(uint32_t ch) {
  if (ch < 0x10000) {
    if (!m_Buffer.AppendChar(static_cast<char16_t>(ch))) m_bDropped = true;
  } else if (ch <= 0x10FFFF) {
    // Both halves go in together, so a failed growth never leaves half a pair.
    ch -= 0x10000;
    // For U+1F600, ch becomes 0xF600, giving 0xD800|0x3D = 0xD83D and 0xDC00|0x200 = 0xDE00.
    const char16_t pair[2] = {static_cast<char16_t>(0xD800 | (ch >> 10)), static_cast<char16_t>(0xDC00 | (ch & 0x3FF))};
    const int32_t before = m_Buffer.GetSize();
    m_Buffer.AppendBlock(pair, sizeof(pair));
    // A failed growth shows only as an unchanged size, since the block append reports nothing.
    if (m_Buffer.GetSize() == before) m_bDropped = true;
  }
}

void CTV_UTF8Decoder::Input(uint8_t byte) {
  if (byte < 0x80) {
    // An ASCII byte abandons any partly read sequence.
    m_PendingBytes = 0;
    if (!m_Buffer.AppendChar(byte)) m_bDropped = true;
  } else if (byte < 0xC0) {
    if (m_PendingBytes == 0) return;
    --m_PendingBytes;
    // Bits fill from the highest group down. For E2 82 AC the lead gives 2<<12 = 0x2000, then
    // 0x02<<6 adds 0x80, then 0x2C completes U+20AC.
    m_PendingChar |= static_cast<uint32_t>(byte & 0x3F) << (m_PendingBytes * 6);
    if (m_PendingBytes == 0) AppendChar(m_PendingChar);
  } else if (byte < 0xE0) {
    // Each lead byte overwrites the pending bits, so an unfinished sequence is lost here.
    m_PendingBytes = 1;
    m_PendingChar = static_cast<uint32_t>(byte & 0x1F) << 6;
  } else if (byte < 0xF0) {
    m_PendingBytes = 2;
    m_PendingChar = static_cast<uint32_t>(byte & 0x0F) << 12;
  } else if (byte < 0xF8) {
    m_PendingBytes = 3;
    m_PendingChar = static_cast<uint32_t>(byte & 0x07) << 18;
  } else if (byte < 0xFC) {
    m_PendingBytes = 4;
    m_PendingChar = static_cast<uint32_t>(byte & 0x03) << 24;
  } else if (byte < 0xFE) {
    m_PendingBytes = 5;
    m_PendingChar = static_cast<uint32_t>(byte & 0x01) << 30;
  }
}

// Each character's bytes go in with one append, so a failed growth never leaves part of a sequence.
void CTV_UTF8Encoder::Input(char16_t unit) {
  uint8_t bytes[4];
  int32_t count;
  if (m_UTF16First) {
    const uint32_t high = m_UTF16First;
    m_UTF16First = 0;
    // The pending high surrogate is consumed either way. A unit that is not a low surrogate is
    // discarded along with it, not encoded.
    if (unit < 0xDC00 || unit > 0xDFFF) return;
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
    const uint32_t ch = 0x10000 + ((high & 0x3FF) << 10) + (unit & 0x3FFu);
    bytes[0] = static_cast<uint8_t>(0xF0 | (ch >> 18));
    bytes[1] = static_cast<uint8_t>(0x80 | ((ch >> 12) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | ((ch >> 6) & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (ch & 0x3F));
    count = 4;
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    m_UTF16First = unit;
    return;
  } else if (unit < 0x80) {
    m_Buffer.AppendByte(static_cast<uint8_t>(unit));
    return;
  } else if (unit < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
    bytes[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    count = 2;
  } else {
    bytes[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
    bytes[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    count = 3;
  }
  m_Buffer.AppendBlock(bytes, count);
}

CTV_ByteString TV_UTF8Encode(const char16_t* pwsStr, int32_t len) {
  if (!TV_ASSERT(pwsStr != NULL, kFile)) return CTV_ByteString();
  if (len < 0) len = static_cast<int32_t>(wcslen(pwsStr));
  CTV_UTF8Encoder encoder;
  // A high surrogate as the last unit is never written, since nothing flushes the pending half.
  for (int32_t i = 0; i < len; ++i) encoder.Input(pwsStr[i]);
  // The result view is valid only while the encoder lives, so the string is built from it before
  // the encoder is destroyed.
  return CTV_ByteString(encoder.GetResult());
}

CTV_ByteString TV_UTF8Encode(const CTV_WideString& wsStr) { return TV_UTF8Encode(wsStr.GetPtr(), wsStr.GetLength()); }

CTV_ByteString CTV_WideString::UTF8Encode() const { return TV_UTF8Encode(*this); }

CTV_WideString CTV_WideString::FromUTF8(const char* str, int32_t len) {
  if (!str) return CTV_WideString();
  if (len < 0) len = static_cast<int32_t>(std::strlen(str));
  CTV_UTF8Decoder decoder;
  // A sequence still unfinished when the bytes run out adds nothing.
  for (int32_t i = 0; i < len; ++i) decoder.Input(static_cast<uint8_t>(str[i]));
  return CTV_WideString(decoder.GetResult());
}

CTV_WideString CTV_ByteString::UTF8Decode() const { return CTV_WideString::FromUTF8(GetCStr(), GetLength()); }
