/*
 * Implements a reference-counted byte stream in memory, guarded by one mutex, in one of two
 * layouts. The consecutive layout keeps a single buffer in m_Blocks[0] and grows it by realloc or
 * copy. The block-list layout keeps blocks of m_nGrowSize bytes. Offsets are absolute, and an
 * optional range adds m_nOffset and limits reads and the reported size. m_nCurSize is the written
 * length, m_nTotalSize the capacity, and TakeOver decides whether the destructor frees the blocks.
 * IsEOF and the sequential ReadBlock call other locking members while holding the lock, so the
 * mutex must allow re-entry.
 */
#include "tvcrt/tv_memstream.h"

#include <cstring>

#include "tvcrt/tv_objectalloc.h"

namespace {

// This is the block and rounding size until EstimateSize changes it.
const uint32_t kDefaultBlockSize = 0x10000;
const uint32_t kMinGrowSize = 4096;
// Sizes and offsets are stored in 32 bits, so no stream goes past this.
const uint64_t kMaxSize = 0xFFFFFFFFu;

}  // namespace

// A size over 32 bits, or a nonzero size with a null buffer, is refused. A null buffer with size 0
// gives an empty stream. The stream object itself comes from pAllocator.
ITV_MemoryStream* TV_CreateMemoryStream(uint8_t* pBuffer, size_t nSize, bool bTakeOver, ITV_Allocator* pAllocator) {
  if (nSize > kMaxSize || (!pBuffer && nSize)) return nullptr;
  CTV_MemoryStream* stream =
      TV_NewObject<CTV_MemoryStream>(pAllocator, pBuffer, static_cast<uint32_t>(nSize), bTakeOver, pAllocator);
  if (stream && pBuffer && stream->GetBuffer() != pBuffer) {
    // The block list could not take the buffer; the stream holds nothing, so the caller keeps it.
    stream->Release();
    return nullptr;
  }
  return stream;
}

ITV_MemoryStream* TV_CreateMemoryStream(bool bConsecutive, ITV_Allocator* pAllocator) {
  return TV_NewObject<CTV_MemoryStream>(pAllocator, bConsecutive, pAllocator);
}

// The count starts at 1 for the creator's reference. TakeOver is set so that buffers the stream
// grows are freed with it.
CTV_MemoryStream::CTV_MemoryStream(bool bConsecutive, ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_Blocks(pAllocator),
      m_dwCount(1),
      m_nTotalSize(0),
      m_nCurSize(0),
      m_nCurPos(0),
      m_nGrowSize(kDefaultBlockSize),
      m_dwFlags(bConsecutive ? TV_MEMSTREAM_Consecutive | TV_MEMSTREAM_TakeOver : TV_MEMSTREAM_TakeOver),
      m_bUseRange(0),
      m_nOffset(0),
      m_nSize(0) {}

// When the caller keeps ownership, TakeOver is cleared. If Add fails, the sizes stay 0 and
// GetBuffer differs from pBuffer, which the factory checks.
CTV_MemoryStream::CTV_MemoryStream(uint8_t* pBuffer, uint32_t nSize, bool bTakeOver, ITV_Allocator* pAllocator)
    : CTV_MemoryStream(true, pAllocator) {
  if (!bTakeOver) m_dwFlags = TV_MEMSTREAM_Consecutive;
  if (pBuffer && m_Blocks.Add(pBuffer)) {
    m_nTotalSize = nSize;
    m_nCurSize = nSize;
  }
}

CTV_MemoryStream::~CTV_MemoryStream() {
  if (m_dwFlags & TV_MEMSTREAM_TakeOver) {
    for (int i = 0; i < m_Blocks.GetSize(); i++) TV_AllocatorFree(m_Blocks[i], m_pAllocator);
  }
}

// The count drops under the lock, but the delete happens after the guard ends, because m_Lock is a
// member and would otherwise be destroyed while held.
void CTV_MemoryStream::Release() {
  int32_t count;
  {
    CTV_AutoLock lock(&m_Lock.m_Mutex);
    count = --m_dwCount;
  }
  // The last reference: no other holder can reach the stream any more.
  if (count == 0) TV_DeleteObject(this, m_pAllocator);
}

ITV_FileStream* CTV_MemoryStream::Retain() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  m_dwCount++;
  return this;
}

int64_t CTV_MemoryStream::GetSize() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return m_bUseRange ? m_nSize : m_nCurSize;
}

// Under a range, the position is reported relative to the range start.
int64_t CTV_MemoryStream::GetPosition() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  int64_t pos = m_nCurPos;
  if (m_bUseRange) pos -= m_nOffset;
  return pos;
}

bool CTV_MemoryStream::IsEOF() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return GetPosition() >= GetSize();
}

// The range must lie within the written data. With m_nCurSize 100, offset 40 with size 60 passes
// and size 61 fails. The position moves to the range start.
bool CTV_MemoryStream::SetRange(int64_t offset, int64_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (offset < 0 || size < 0) return false;
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > m_nCurSize) return false;
  m_nOffset = static_cast<uint32_t>(offset);
  m_nSize = static_cast<uint32_t>(size);
  m_bUseRange = 1;
  m_nCurPos = m_nOffset;
  return true;
}

// m_nCurPos is absolute, so the position stays on the same byte once the range is gone.
void CTV_MemoryStream::ClearRange() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  m_bUseRange = 0;
}

// Calls copy with the address, the bytes done so far and the piece length, for each stretch of
// storage. The caller must have checked that blocks cover the span. With grow size 4096, offset
// 5000 and size 8000, the pieces are 3192 bytes in block 1 from 904, 4096 in block 2 and 712 in
// block 3.
template <class Copy>
void CTV_MemoryStream::ForEachPiece(uint32_t offset, uint32_t size, Copy copy) const {
  if (m_dwFlags & TV_MEMSTREAM_Consecutive) {
    copy(m_Blocks[0] + offset, 0, size);
    return;
  }
  int index = static_cast<int>(offset / m_nGrowSize);
  uint32_t within = offset % m_nGrowSize;
  for (uint32_t done = 0; done < size; index++, within = 0) {
    uint32_t piece = m_nGrowSize - within;
    if (piece > size - done) piece = size - done;
    copy(m_Blocks[index] + within, done, piece);
    done += piece;
  }
}

void CTV_MemoryStream::CopyOut(uint8_t* dst, uint32_t offset, uint32_t size) const {
  ForEachPiece(offset, size, [dst](uint8_t* at, uint32_t done, uint32_t piece) { memcpy(dst + done, at, piece); });
}

void CTV_MemoryStream::CopyIn(uint32_t offset, const uint8_t* src, uint32_t size) {
  ForEachPiece(offset, size, [src](uint8_t* at, uint32_t done, uint32_t piece) { memcpy(at, src + done, piece); });
}

// The offset is relative to the range, and the whole span must be within both the range and the
// written data. A short read fails instead of reading part. The position moves to the end of the
// read.
bool CTV_MemoryStream::ReadBlock(void* buffer, int64_t offset, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (!buffer || !size || offset < 0 || size > kMaxSize) return false;
  uint64_t start = static_cast<uint64_t>(offset);
  if (m_bUseRange) {
    if (start + size > m_nSize) return false;
    start += m_nOffset;
  }
  if (start + size > m_nCurSize) return false;
  m_nCurPos = static_cast<uint32_t>(start + size);
  CopyOut(static_cast<uint8_t*>(buffer), static_cast<uint32_t>(start), static_cast<uint32_t>(size));
  return true;
}

// The count is clipped to the range end and then to the written length. The offset form is then
// called with a range-relative position. Example: a range at offset 10 with size 20, position 25
// and a request of 100 gives a count of 5 and ReadBlock(buffer, 15, 5). At the end, or with size
// 0, it returns 0.
size_t CTV_MemoryStream::ReadBlock(void* buffer, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (m_nCurPos >= m_nCurSize) return 0;
  uint64_t count = size;
  uint32_t base = 0;
  if (m_bUseRange) {
    const uint64_t rangeEnd = static_cast<uint64_t>(m_nOffset) + m_nSize;
    if (m_nCurPos < m_nOffset || m_nCurPos >= rangeEnd) return 0;
    if (count > rangeEnd - m_nCurPos) count = rangeEnd - m_nCurPos;
    base = m_nOffset;
  }
  if (count > m_nCurSize - m_nCurPos) count = m_nCurSize - m_nCurPos;
  return ReadBlock(buffer, static_cast<int64_t>(m_nCurPos - base), static_cast<size_t>(count))
             ? static_cast<size_t>(count)
             : 0;
}

// The capacity rounds up to a multiple of the grow size: with 4096, an end of 5000 gives 8192. The
// null placeholder is added before the allocation, so a failed Add leaves nothing to free. A
// caller-owned buffer is copied and left to the caller, and an owned one is reallocated. New bytes
// are zeroed. The buffer is owned afterwards in all three cases.
bool CTV_MemoryStream::GrowConsecutive(uint64_t nEnd) {
  uint64_t capacity = (nEnd + m_nGrowSize - 1) / m_nGrowSize * m_nGrowSize;
  if (capacity > kMaxSize) capacity = kMaxSize;
  const uint32_t newSize = static_cast<uint32_t>(capacity);
  uint8_t* old = m_Blocks.GetSize() ? m_Blocks[0] : nullptr;
  uint8_t* grown;
  if (!old) {
    if (!m_Blocks.Add(nullptr)) return false;
    grown = static_cast<uint8_t*>(TV_AllocatorAlloc(newSize, m_pAllocator));
    if (!grown) {
      m_Blocks.RemoveAll();
      return false;
    }
    memset(grown, 0, newSize);
  } else if (!(m_dwFlags & TV_MEMSTREAM_TakeOver)) {
    // The caller's buffer stays where it is: the data moves into a buffer of the stream's own.
    grown = static_cast<uint8_t*>(TV_AllocatorAlloc(newSize, m_pAllocator));
    if (!grown) return false;
    memcpy(grown, old, m_nTotalSize);
    memset(grown + m_nTotalSize, 0, newSize - m_nTotalSize);
  } else {
    grown = static_cast<uint8_t*>(TV_AllocatorRealloc(old, newSize, m_pAllocator));
    if (!grown) return false;
    memset(grown + m_nTotalSize, 0, newSize - m_nTotalSize);
  }
  m_Blocks[0] = grown;
  m_nTotalSize = newSize;
  m_dwFlags |= TV_MEMSTREAM_TakeOver;
  return true;
}

// With a total of 8192, grow size 4096 and an end of 9000, one block is needed. If a later block
// fails, the blocks already added stay and are counted in m_nTotalSize.
bool CTV_MemoryStream::ExpandBlocks(uint64_t nEnd) {
  if (nEnd <= m_nTotalSize) return true;
  const uint64_t count = (nEnd - m_nTotalSize + m_nGrowSize - 1) / m_nGrowSize;
  if (m_nTotalSize + count * m_nGrowSize > kMaxSize) return false;
  for (uint64_t i = 0; i < count; i++) {
    uint8_t* block = static_cast<uint8_t*>(TV_AllocatorAlloc(m_nGrowSize, m_pAllocator));
    if (!block) return false;
    memset(block, 0, m_nGrowSize);
    if (!m_Blocks.Add(block)) {
      TV_AllocatorFree(block, m_pAllocator);
      return false;
    }
    m_nTotalSize += m_nGrowSize;
  }
  return true;
}

// The range shifts the offset but does not bound the write, which can extend the stream past it.
// New storage is zeroed, so bytes skipped between the old length and start read as zero.
bool CTV_MemoryStream::WriteBlock(const void* buffer, int64_t offset, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (!buffer || !size || offset < 0 || size > kMaxSize) return false;
  uint64_t start = static_cast<uint64_t>(offset);
  if (m_bUseRange) start += m_nOffset;
  const uint64_t end = start + size;
  if (end > kMaxSize) return false;
  if (m_dwFlags & TV_MEMSTREAM_Consecutive) {
    if (end > m_nTotalSize && !GrowConsecutive(end)) return false;
  } else if (!ExpandBlocks(end)) {
    return false;
  }
  CopyIn(static_cast<uint32_t>(start), static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(size));
  m_nCurPos = static_cast<uint32_t>(end);
  if (end > m_nCurSize) m_nCurSize = static_cast<uint32_t>(end);
  return true;
}

bool CTV_MemoryStream::WriteBlock(const void* buffer, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return ITV_FileWrite::WriteBlock(buffer, size);
}

// There is no backing store to write out.
bool CTV_MemoryStream::Flush() { return true; }

bool CTV_MemoryStream::IsConsecutive() const {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return (m_dwFlags & TV_MEMSTREAM_Consecutive) != 0;
}

// A consecutive stream without a buffer gets one of at least 4096 bytes: nInitSize 100 gives 4096.
// The grow size also has a 4096 floor, and it is left unchanged when over 32 bits.
void CTV_MemoryStream::EstimateSize(size_t nInitSize, size_t nGrowSize) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  const bool consecutive = (m_dwFlags & TV_MEMSTREAM_Consecutive) != 0;
  // Blocks already made fix a block-list stream's block size.
  if (!consecutive && m_Blocks.GetSize() != 0) return;
  if (consecutive && m_Blocks.GetSize() == 0) {
    const size_t size = nInitSize > kMinGrowSize ? nInitSize : kMinGrowSize;
    if (size <= kMaxSize && m_Blocks.Add(nullptr)) {
      uint8_t* buffer = static_cast<uint8_t*>(TV_AllocatorAlloc(static_cast<uint32_t>(size), m_pAllocator));
      if (buffer) {
        memset(buffer, 0, size);
        m_Blocks[0] = buffer;
        m_nTotalSize = static_cast<uint32_t>(size);
        m_dwFlags |= TV_MEMSTREAM_TakeOver;
      } else {
        m_Blocks.RemoveAll();
      }
    }
  }
  if (nGrowSize <= kMaxSize) m_nGrowSize = static_cast<uint32_t>(nGrowSize > kMinGrowSize ? nGrowSize : kMinGrowSize);
}

// In a block-list stream this is only the first block.
uint8_t* CTV_MemoryStream::GetBuffer() const {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return m_Blocks.GetSize() ? m_Blocks[0] : nullptr;
}

// This does nothing on a block-list stream or for an oversize size. An owned old buffer is freed
// unless it is the same pointer. A null pBuffer leaves the stream empty. The position and range
// are reset, and ownership follows bTakeOver.
void CTV_MemoryStream::AttachBuffer(uint8_t* pBuffer, size_t nSize, bool bTakeOver) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (!(m_dwFlags & TV_MEMSTREAM_Consecutive) || nSize > kMaxSize) return;
  uint8_t* old = m_Blocks.GetSize() ? m_Blocks[0] : nullptr;
  if (old && old != pBuffer && (m_dwFlags & TV_MEMSTREAM_TakeOver)) TV_AllocatorFree(old, m_pAllocator);
  bool held;
  if (!pBuffer) {
    m_Blocks.RemoveAll();
    held = false;
  } else if (m_Blocks.GetSize() == 1) {
    m_Blocks[0] = pBuffer;
    held = true;
  } else {
    held = m_Blocks.Add(pBuffer);
    // A buffer handed over that cannot be held is freed rather than lost.
    if (!held && bTakeOver) TV_AllocatorFree(pBuffer, m_pAllocator);
  }
  m_nCurPos = 0;
  m_nTotalSize = m_nCurSize = held ? static_cast<uint32_t>(nSize) : 0;
  m_dwFlags = TV_MEMSTREAM_Consecutive | (bTakeOver ? TV_MEMSTREAM_TakeOver : 0);
  m_bUseRange = 0;
}

// The buffer is dropped without being freed, so whoever holds its address from GetBuffer becomes
// responsible for it. TakeOver makes buffers grown later the stream's own.
void CTV_MemoryStream::DetachBuffer() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (!(m_dwFlags & TV_MEMSTREAM_Consecutive)) return;
  m_Blocks.RemoveAll();
  m_nTotalSize = m_nCurSize = m_nCurPos = 0;
  m_dwFlags = TV_MEMSTREAM_TakeOver;
  m_bUseRange = 0;
}
