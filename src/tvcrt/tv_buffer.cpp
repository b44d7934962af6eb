/*
 * Growable byte blocks, each owned by one buffer. Every size change goes through Reallocate, which
 * uses the buffer's allocator or, without one, the default memory manager, and which changes
 * nothing when it fails. The append methods call ExpandBuf and then check the room they got, so a
 * failed growth appends nothing. The text buffers turn values into characters and pass them to
 * AppendBlock.
 */
#include "tvcrt/tv_buffer.h"

#include <cfloat>
#include <cstring>
#include <limits>

#include <windows.h>

namespace {

// The largest block the memory manager hands out.
constexpr int64_t kMaxBlock = 0x7FFFFFFF;

}  // namespace

CTV_BinaryBuf::CTV_BinaryBuf(ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator), m_AllocStep(0), m_pBuffer(nullptr), m_DataSize(0), m_AllocSize(0) {}

CTV_BinaryBuf::~CTV_BinaryBuf() {
  if (!m_pBuffer) return;
  if (m_pAllocator)
    m_pAllocator->m_Free(m_pAllocator, m_pBuffer);
  else
    TV_Free(m_pBuffer, 0);
}

void CTV_BinaryBuf::Clear() { m_DataSize = 0; }

void CTV_BinaryBuf::DetachBuffer() {
  m_pBuffer = nullptr;
  m_DataSize = 0;
  m_AllocSize = 0;
}

bool CTV_BinaryBuf::Reallocate(int64_t newSize) {
  // Sizes of zero or less, or past kMaxBlock, are refused before the narrowing to 32 bits, so the
  // cast cannot wrap.
  if (newSize <= 0 || newSize > kMaxBlock) return false;
  uint32_t size = static_cast<uint32_t>(newSize);
  void* block;
  if (m_pBuffer)
    block = m_pAllocator ? m_pAllocator->m_Realloc(m_pAllocator, m_pBuffer, size) : TV_Realloc(m_pBuffer, size, 1, 0);
  else
    block = m_pAllocator ? m_pAllocator->m_Alloc(m_pAllocator, size) : TV_Alloc(size, 1, 0);
  if (!block) return false;
  m_pBuffer = static_cast<uint8_t*>(block);
  m_AllocSize = static_cast<int32_t>(size);
  return true;
}

void CTV_BinaryBuf::EstimateSize(int32_t size, int32_t step) {
  m_AllocStep = step > 0 ? step : 0;
  // Reserves exactly size bytes, without ExpandBuf's rounding; a failed reservation is ignored.
  if (m_AllocSize < size) Reallocate(size);
}

void CTV_BinaryBuf::ExpandBuf(int32_t nAddSize) {
  if (nAddSize <= 0) return;
  // Sizes are formed in 64 bits, so no sum or rounding can wrap; a block beyond the manager's limit is refused.
  const int64_t needed = static_cast<int64_t>(m_DataSize) + nAddSize;
  if (m_AllocSize >= needed) return;
  int64_t step = m_AllocStep;
  if (step == 0) {
    step = m_AllocSize / 4;
    if (step < 128) step = 128;
  }
  // Rounds needed up to a multiple of step: 100 bytes used of 100, plus 10 more, gives step 128
  // and a 128-byte block; 1000 of 1000 plus 1 gives step 250 and 1250 bytes.
  Reallocate((step + needed - 1) / step * step);
}

void CTV_BinaryBuf::AppendBlock(const void* pBuf, int32_t size) {
  if (size <= 0) return;
  // The source may lie in this buffer's own block, which growth can move.
  const uint8_t* source = static_cast<const uint8_t*>(pBuf);
  const uintptr_t address = reinterpret_cast<uintptr_t>(source);
  const uintptr_t block = reinterpret_cast<uintptr_t>(m_pBuffer);
  const bool inside = source && m_pBuffer && address >= block && address - block < static_cast<uintptr_t>(m_AllocSize);
  const size_t offset = inside ? static_cast<size_t>(address - block) : 0;
  ExpandBuf(size);
  if (m_AllocSize - m_DataSize < size) return;
  // The block may have moved, so the source is rebuilt from its offset; memmove then copes with
  // overlap, as when a buffer is appended to itself.
  if (inside) source = m_pBuffer + offset;
  if (source) std::memmove(m_pBuffer + m_DataSize, source, static_cast<size_t>(size));
  m_DataSize += size;
}

void CTV_BinaryBuf::AppendByte(uint8_t byte) {
  if (m_AllocSize <= m_DataSize) {
    ExpandBuf(1);
    if (m_AllocSize <= m_DataSize) return;
  }
  m_pBuffer[m_DataSize++] = byte;
}

CTV_ByteTextBuf& CTV_ByteTextBuf::operator<<(const CTV_ByteStringC& str) {
  AppendBlock(str.GetPtr(), str.GetLength());
  return *this;
}

CTV_ByteTextBuf& CTV_ByteTextBuf::operator<<(int i) {
  char text[32];
  _itoa(i, text, 10);
  AppendBlock(text, static_cast<int32_t>(std::strlen(text)));
  return *this;
}

CTV_ByteTextBuf& CTV_ByteTextBuf::operator<<(double f) {
  // A double beyond the float range becomes the infinity of its sign rather than an undefined conversion.
  float value;
  // NaN fails both comparisons and is converted as it is.
  if (f > FLT_MAX)
    value = std::numeric_limits<float>::infinity();
  else if (f < -FLT_MAX)
    value = -std::numeric_limits<float>::infinity();
  else
    value = static_cast<float>(f);
  char text[32];
  AppendBlock(text, TV_ftoa(value, text));
  return *this;
}

CTV_ByteTextBuf& CTV_ByteTextBuf::operator<<(const CTV_ByteTextBuf& buf) {
  // Appending a buffer to itself works: the size is read before growth, and AppendBlock follows
  // the source into the moved block.
  AppendBlock(buf.m_pBuffer, buf.m_DataSize);
  return *this;
}

bool CTV_WideTextBuf::GrowAndAppendChar(char16_t unit) {
  ExpandBuf(2);
  if (m_AllocSize - m_DataSize < 2) return false;
  std::memcpy(m_pBuffer + m_DataSize, &unit, 2);
  m_DataSize += 2;
  return true;
}

CTV_WideTextBuf& CTV_WideTextBuf::operator<<(const CTV_WideStringC& str) {
  // A longer string would overflow the 32-bit byte count and is dropped.
  if (str.GetLength() <= INT32_MAX / 2) AppendBlock(str.GetPtr(), str.GetLength() * 2);
  return *this;
}
