// Reference-counted stream interfaces with 64-bit offsets and sizes, and the factories of the file and memory
// streams that implement them. A stream is shared by counting: Release drops one reference and destroys the
// stream at the last. Every operation of a stream runs under the stream's own lock, so one stream may be used
// from several threads.
#ifndef TVCRT_TV_STREAM_H
#define TVCRT_TV_STREAM_H

#include <cstddef>
#include <cstdint>

#include "tvcrt/tv_memmgr.h"

// Sequential reading.
class ITV_StreamRead {
 public:
  virtual void Release() = 0;
  virtual bool IsEOF() = 0;
  virtual int64_t GetPosition() = 0;
  // Reads up to `size` bytes at the current position; the count read.
  virtual size_t ReadBlock(void* buffer, size_t size) = 0;

 protected:
  ~ITV_StreamRead() = default;
};

// Reading at any offset, with an optional range that narrows the stream to a window of its data: while a range is
// set, sizes, positions and offsets count from the range's start.
class ITV_FileRead : public ITV_StreamRead {
 public:
  using ITV_StreamRead::ReadBlock;
  virtual int64_t GetSize() = 0;
  virtual bool SetRange(int64_t offset, int64_t size) = 0;
  virtual void ClearRange() = 0;
  // Reads `size` bytes at an offset; true when all of them were read.
  virtual bool ReadBlock(void* buffer, int64_t offset, size_t size) = 0;

 protected:
  ~ITV_FileRead() = default;
};

// Sequential writing.
class ITV_StreamWrite {
 public:
  virtual void Release() = 0;
  // True on success.
  virtual bool WriteBlock(const void* data, size_t size) = 0;

 protected:
  ~ITV_StreamWrite() = default;
};

// Writing at any offset; the sequential write appends at the end of the data.
class ITV_FileWrite : public ITV_StreamWrite {
 public:
  virtual int64_t GetSize() = 0;
  virtual bool Flush() = 0;
  virtual bool WriteBlock(const void* data, int64_t offset, size_t size) = 0;
  bool WriteBlock(const void* data, size_t size) override { return WriteBlock(data, GetSize(), size); }

 protected:
  ~ITV_FileWrite() = default;
};

// A stream that reads and writes: its read side comes first and its write side second; both sides are one
// object with one reference count and one size.
class ITV_FileStream : public ITV_FileRead, public ITV_FileWrite {
 public:
  void Release() override = 0;
  int64_t GetSize() override = 0;
  using ITV_FileRead::ReadBlock;
  using ITV_FileWrite::WriteBlock;
  // Adds a reference; returns the stream.
  virtual ITV_FileStream* Retain() = 0;

 protected:
  ~ITV_FileStream() = default;
};

// A stream over memory: one consecutive buffer, or a list of fixed-size blocks.
class ITV_MemoryStream : public ITV_FileStream {
 public:
  virtual bool IsConsecutive() const = 0;
  // Prepares a consecutive stream's first buffer and sets the step of growth (at least 4096 bytes); a block-list
  // stream takes the step as its block size while it holds no block yet.
  virtual void EstimateSize(size_t nInitSize, size_t nGrowSize) = 0;
  // The first (in a consecutive stream the only) block; null when there is none.
  virtual uint8_t* GetBuffer() const = 0;
  // A consecutive stream takes `buffer` as its data, owning it with bTakeOver; a buffer it owned before is freed.
  virtual void AttachBuffer(uint8_t* pBuffer, size_t nSize, bool bTakeOver = false) = 0;
  // A consecutive stream lets go of its buffer without freeing it (the caller has taken it, from GetBuffer) and
  // becomes an empty block-list stream.
  virtual void DetachBuffer() = 0;

 protected:
  ~ITV_MemoryStream() = default;
};

// File streams over the file-access object. The mode flags are those of ITVCRT_FileAccess::Open (1: an existing
// file, read only; 2: create or truncate; 0: open or create, both for reading and writing). A null allocator means
// the default memory manager. Null when the file cannot be opened or memory runs out.
ITV_FileStream* TV_CreateFileStream(const char* filename, uint32_t dwModes, ITV_Allocator* pAllocator = nullptr);
ITV_FileStream* TV_CreateFileStream(const char16_t* filename, uint32_t dwModes, ITV_Allocator* pAllocator = nullptr);
// An existing file, read only.
ITV_FileRead* TV_CreateFileRead(const char* filename, ITV_Allocator* pAllocator = nullptr);
ITV_FileRead* TV_CreateFileRead(const char16_t* filename, ITV_Allocator* pAllocator = nullptr);
// A file created or truncated, readable and writable.
ITV_FileWrite* TV_CreateFileWrite(const char* filename, ITV_Allocator* pAllocator = nullptr);
ITV_FileWrite* TV_CreateFileWrite(const char16_t* filename, ITV_Allocator* pAllocator = nullptr);

// A consecutive memory stream over the caller's buffer, which it reads and writes in place and frees at the end
// only with bTakeOver. Growth beyond the buffer moves the data into a buffer of the stream's own. Null for a size
// above 0xFFFFFFFF or when memory runs out (the caller then keeps the buffer).
ITV_MemoryStream* TV_CreateMemoryStream(uint8_t* pBuffer, size_t nSize, bool bTakeOver = false,
                                        ITV_Allocator* pAllocator = nullptr);
// An empty memory stream: one growing buffer when bConsecutive, else a list of 64 KB blocks.
ITV_MemoryStream* TV_CreateMemoryStream(bool bConsecutive = false, ITV_Allocator* pAllocator = nullptr);

#endif  // TVCRT_TV_STREAM_H
