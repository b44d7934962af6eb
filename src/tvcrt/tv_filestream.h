// The file stream: the full read-write stream over a file-access object, with an optional range.
#ifndef TVCRT_TV_FILESTREAM_H
#define TVCRT_TV_FILESTREAM_H

#include "tvcrt/tv_stream.h"
#include "tvcrt/tvcrt_windows.h"

class CTV_CRTFileStream final : public ITV_FileStream, public CTV_Object {
 public:
  // Takes over the opened file access; the stream and the file access came from pAllocator (null: the default
  // memory manager).
  CTV_CRTFileStream(ITVCRT_FileAccess* pFA, ITV_Allocator* pAllocator);
  ~CTV_CRTFileStream();

  void Release() override;
  bool IsEOF() override;
  int64_t GetPosition() override;
  // With a range the read stops at the range's end.
  size_t ReadBlock(void* buffer, size_t size) override;
  int64_t GetSize() override;
  // False for a negative offset or size, or a window reaching past the end of the file; moves to its start.
  bool SetRange(int64_t offset, int64_t size) override;
  // Back to the whole file; the file position stays.
  void ClearRange() override;
  // True when all `size` bytes were read: a read reaching past the end of the file, or past the range's end while
  // a range is set, fails. The position follows the bytes read.
  bool ReadBlock(void* buffer, int64_t offset, size_t size) override;
  ITV_FileStream* Retain() override;

  bool Flush() override;
  // With a range the offset counts from the range's start; nothing stops a write at the range's end.
  bool WriteBlock(const void* buffer, int64_t offset, size_t size) override;
  // Appends at the end of the data (of the range, while one is set).
  bool WriteBlock(const void* buffer, size_t size) override;

 private:
  CTV_LockObject m_Lock;
  ITV_Allocator* m_pAllocator;
  ITVCRT_FileAccess* m_pFile;
  int32_t m_dwCount;
  int32_t m_bUseRange;
  int64_t m_nOffset;
  int64_t m_nSize;
};

#endif  // TVCRT_TV_FILESTREAM_H
