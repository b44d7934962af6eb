// Growable byte buffers: CTV_BinaryBuf owns one block alone, grows it in rounded steps and can hand it over to
// another owner; CTV_ByteTextBuf adds append operators for text and numbers, and CTV_WideTextBuf holds UTF-16
// text (its size counted in bytes, two per unit).
#ifndef TVCRT_TV_BUFFER_H
#define TVCRT_TV_BUFFER_H

#include <cstdint>
#include <cstring>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_memmgr.h"

class CTV_BinaryBuf : public CTV_Object {
 public:
  // A null allocator means the default memory manager.
  explicit CTV_BinaryBuf(ITV_Allocator* pAllocator = nullptr);
  ~CTV_BinaryBuf();
  CTV_BinaryBuf(const CTV_BinaryBuf&) = delete;
  CTV_BinaryBuf& operator=(const CTV_BinaryBuf&) = delete;

  // Empties the buffer and keeps the block.
  void Clear();
  // Forgets the block without freeing it: the caller has taken it over (free it through the buffer's allocator,
  // or TV_Free without one).
  void DetachBuffer();
  // Sets the allocation step (0 or less: automatic) and makes the block hold at least size bytes.
  void EstimateSize(int32_t size, int32_t step = 0);
  // Makes room for nAddSize more bytes than are in use. Growth rounds the block up to a multiple of the step:
  // the allocation step, or a quarter of the block but at least 128 bytes. A failed growth changes nothing.
  void ExpandBuf(int32_t nAddSize);
  // Appends size bytes; a null source only reserves them. When the block cannot grow nothing is appended.
  void AppendBlock(const void* pBuf, int32_t size);
  void AppendByte(uint8_t byte);

  // A view of the bytes in use (no copy; valid until the buffer changes).
  CTV_ByteStringC GetByteString() const { return CTV_ByteStringC(m_pBuffer, m_DataSize); }
  // Copies the bytes into the allocator-owned string through this buffer's allocator.
  void GetByteStringL(CTV_ByteStringL& str) const { str.Set(GetByteString(), m_pAllocator); }

  uint8_t* GetBuffer() const { return m_pBuffer; }
  int32_t GetSize() const { return m_DataSize; }
  int32_t GetAllocSize() const { return m_AllocSize; }
  ITV_Allocator* GetAllocator() const { return m_pAllocator; }

 protected:
  // Grows the block to exactly newSize bytes; false (and nothing changed) when that fails.
  bool Reallocate(int64_t newSize);

  ITV_Allocator* m_pAllocator;
  int32_t m_AllocStep;
  uint8_t* m_pBuffer;
  int32_t m_DataSize;
  int32_t m_AllocSize;
};

class CTV_ByteTextBuf : public CTV_BinaryBuf {
 public:
  explicit CTV_ByteTextBuf(ITV_Allocator* pAllocator = nullptr) : CTV_BinaryBuf(pAllocator) {}

  // Each appends and returns the buffer itself.
  CTV_ByteTextBuf& operator<<(const CTV_ByteStringC& str);
  // Decimal, with a "-" for negative values.
  CTV_ByteTextBuf& operator<<(int i);
  // Taken to single precision first, then written by TV_ftoa: at most six decimals, no exponent, no trailing
  // zeros.
  CTV_ByteTextBuf& operator<<(double f);
  CTV_ByteTextBuf& operator<<(const CTV_ByteTextBuf& buf);
};

class CTV_WideTextBuf : public CTV_BinaryBuf {
 public:
  explicit CTV_WideTextBuf(ITV_Allocator* pAllocator = nullptr) : CTV_BinaryBuf(pAllocator) {}

  // False (and nothing appended) when the block cannot grow. A unit that fits the block is written in place, without
  // a call: the XML reader appends one per byte.
  bool AppendChar(char16_t unit) {
    if (m_AllocSize - m_DataSize < 2) return GrowAndAppendChar(unit);
    std::memcpy(m_pBuffer + m_DataSize, &unit, 2);
    m_DataSize += 2;
    return true;
  }
  CTV_WideTextBuf& operator<<(const CTV_WideStringC& str);

  // UTF-16 units in use.
  int32_t GetLength() const { return m_DataSize / 2; }
  // A view of the units in use (no copy; valid until the buffer changes).
  CTV_WideStringC GetWideString() const {
    return CTV_WideStringC(reinterpret_cast<const char16_t*>(m_pBuffer), m_DataSize / 2);
  }
  // Copies the units into the allocator-owned string through this buffer's allocator.
  void GetWideStringL(CTV_WideStringL& str) const { str.Set(GetWideString(), m_pAllocator); }

 private:
  // AppendChar when the block is full.
  bool GrowAndAppendChar(char16_t unit);
};

#endif  // TVCRT_TV_BUFFER_H
