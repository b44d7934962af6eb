// The memory stream: the full read-write stream over one consecutive buffer or a list of fixed-size blocks, with
// an optional range. Its sizes and offsets are 32-bit: anything beyond 0xFFFFFFFF is refused.
#ifndef TVCRT_TV_MEMSTREAM_H
#define TVCRT_TV_MEMSTREAM_H

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_stream.h"
#include "tvcrt/tvcrt_windows.h"

// Flags: one consecutive buffer (the block list holds at most one block), and blocks the stream owns and frees.
#define TV_MEMSTREAM_Consecutive 0x01u
#define TV_MEMSTREAM_TakeOver 0x02u

class CTV_MemoryStream final : public ITV_MemoryStream, public CTV_Object {
 public:
  // An empty stream that owns its future blocks.
  CTV_MemoryStream(bool bConsecutive, ITV_Allocator* pAllocator);
  // A consecutive stream over a buffer of nSize bytes, owned with bTakeOver. The caller checks GetBuffer: when
  // the block list could not take the buffer, the stream holds nothing.
  CTV_MemoryStream(uint8_t* pBuffer, uint32_t nSize, bool bTakeOver, ITV_Allocator* pAllocator);
  ~CTV_MemoryStream();

  void Release() override;
  bool IsEOF() override;
  int64_t GetPosition() override;
  size_t ReadBlock(void* buffer, size_t size) override;
  int64_t GetSize() override;
  bool SetRange(int64_t offset, int64_t size) override;
  void ClearRange() override;
  // Succeeds only when every byte asked for lies in the data (and in the range, while one is set); the position
  // then follows the bytes read.
  bool ReadBlock(void* buffer, int64_t offset, size_t size) override;
  ITV_FileStream* Retain() override;

  bool IsConsecutive() const override;
  void EstimateSize(size_t nInitSize, size_t nGrowSize) override;
  uint8_t* GetBuffer() const override;
  void AttachBuffer(uint8_t* pBuffer, size_t nSize, bool bTakeOver = false) override;
  void DetachBuffer() override;

  bool Flush() override;
  // Grows the stream as needed; a write anywhere raises the data size to the write's end.
  bool WriteBlock(const void* buffer, int64_t offset, size_t size) override;
  bool WriteBlock(const void* buffer, size_t size) override;

 private:
  // Adds zeroed blocks until the capacity reaches nEnd; false when one cannot be had.
  bool ExpandBlocks(uint64_t nEnd);
  bool GrowConsecutive(uint64_t nEnd);
  // Calls copy (place in a block, bytes done before it, piece size) for each piece of a run of the data.
  template <class Copy>
  void ForEachPiece(uint32_t offset, uint32_t size, Copy copy) const;
  void CopyOut(uint8_t* dst, uint32_t offset, uint32_t size) const;
  void CopyIn(uint32_t offset, const uint8_t* src, uint32_t size);

  mutable CTV_LockObject m_Lock;
  ITV_Allocator* m_pAllocator;
  CTV_ArrayTemplate<uint8_t*> m_Blocks;
  int32_t m_dwCount;
  uint32_t m_nTotalSize;  // capacity: bytes held in blocks
  uint32_t m_nCurSize;    // bytes of data
  uint32_t m_nCurPos;     // absolute, not range-relative
  uint32_t m_nGrowSize;   // block size; in a consecutive stream the step of growth
  uint32_t m_dwFlags;
  int32_t m_bUseRange;
  uint32_t m_nOffset;
  uint32_t m_nSize;
};

#endif  // TVCRT_TV_MEMSTREAM_H
