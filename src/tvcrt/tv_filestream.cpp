/*
 * File streams over a file-access object, with a reference count and an optional window onto part
 * of the file. A stream is made by opening the file first and then wrapping the open access
 * object. Every stream method takes the stream's mutex. IsEOF calls GetPosition and GetSize while
 * holding it, so the mutex must let the same thread lock it again. With a range set, positions and
 * sizes count from the window's start, and sequential reads stop at its end.
 */
#include "tvcrt/tv_filestream.h"

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_objectalloc.h"

namespace {

template <class Name>
ITV_FileStream* CreateFileStream(const Name& name, uint32_t dwModes, ITV_Allocator* pAllocator) {
  ITVCRT_FileAccess* pFA = TVCRT_FileAccess_Create(pAllocator);
  if (!pFA) return nullptr;
  if (!pFA->Open(name, dwModes)) {
    pFA->Release(pAllocator);
    return nullptr;
  }
  CTV_CRTFileStream* stream = TV_NewObject<CTV_CRTFileStream>(pAllocator, pFA, pAllocator);
  // Once made, the stream owns the access object and releases it in its destructor; a failed
  // creation releases it here.
  if (!stream) pFA->Release(pAllocator);
  return stream;
}

}  // namespace

ITV_FileStream* TV_CreateFileStream(const char* filename, uint32_t dwModes, ITV_Allocator* pAllocator) {
  return CreateFileStream(CTV_ByteStringC(filename), dwModes, pAllocator);
}

ITV_FileStream* TV_CreateFileStream(const char16_t* filename, uint32_t dwModes, ITV_Allocator* pAllocator) {
  return CreateFileStream(CTV_WideStringC(filename), dwModes, pAllocator);
}

ITV_FileRead* TV_CreateFileRead(const char* filename, ITV_Allocator* pAllocator) {
  return TV_CreateFileStream(filename, TVCRT_FILEMODE_READONLY, pAllocator);
}

ITV_FileRead* TV_CreateFileRead(const char16_t* filename, ITV_Allocator* pAllocator) {
  return TV_CreateFileStream(filename, TVCRT_FILEMODE_READONLY, pAllocator);
}

ITV_FileWrite* TV_CreateFileWrite(const char* filename, ITV_Allocator* pAllocator) {
  return TV_CreateFileStream(filename, TVCRT_FILEMODE_TRUNCATE, pAllocator);
}

ITV_FileWrite* TV_CreateFileWrite(const char16_t* filename, ITV_Allocator* pAllocator) {
  return TV_CreateFileStream(filename, TVCRT_FILEMODE_TRUNCATE, pAllocator);
}

CTV_CRTFileStream::CTV_CRTFileStream(ITVCRT_FileAccess* pFA, ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator), m_pFile(pFA), m_dwCount(1), m_bUseRange(0), m_nOffset(0), m_nSize(0) {}

CTV_CRTFileStream::~CTV_CRTFileStream() {
  if (m_pFile) m_pFile->Release(m_pAllocator);
}

void CTV_CRTFileStream::Release() {
  int32_t count;
  {
    CTV_AutoLock lock(&m_Lock.m_Mutex);
    // The lock is released before any deletion, since the mutex lives inside the stream being
    // deleted.
    count = --m_dwCount;
  }
  // The last reference: no other holder can reach the stream any more.
  if (count == 0) TV_DeleteObject(this, m_pAllocator);
}

ITV_FileStream* CTV_CRTFileStream::Retain() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  m_dwCount++;
  return this;
}

int64_t CTV_CRTFileStream::GetSize() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return m_bUseRange ? m_nSize : m_pFile->GetSize();
}

int64_t CTV_CRTFileStream::GetPosition() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  int64_t pos = m_pFile->GetPosition();
  // -1 is passed on unchanged; otherwise a file at 1500 under a range at 1000 reports 500.
  if (m_bUseRange && pos != -1) pos -= m_nOffset;
  return pos;
}

bool CTV_CRTFileStream::IsEOF() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return GetPosition() >= GetSize();
}

bool CTV_CRTFileStream::SetRange(int64_t offset, int64_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (offset < 0 || size < 0) return false;
  const int64_t fileSize = m_pFile->GetSize();
  // Written as a subtraction so that offset + size cannot overflow: a 4000-byte file takes offset
  // 1000 with size 3000, but not with 3001.
  if (offset > fileSize || size > fileSize - offset) return false;
  m_nOffset = offset;
  m_nSize = size;
  m_bUseRange = 1;
  m_pFile->SetPosition(offset);
  return true;
}

void CTV_CRTFileStream::ClearRange() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  m_bUseRange = 0;
}

size_t CTV_CRTFileStream::ReadBlock(void* buffer, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (m_bUseRange) {
    const int64_t pos = m_pFile->GetPosition();
    if (pos == -1) return 0;
    // With offset 1000, size 500 and the file at 1300, 200 bytes are left, and a larger read is
    // cut to 200.
    const int64_t left = m_nOffset + m_nSize - pos;
    if (left <= 0) return 0;
    if (static_cast<uint64_t>(left) < size) size = static_cast<size_t>(left);
  }
  return m_pFile->Read(buffer, size);
}

bool CTV_CRTFileStream::ReadBlock(void* buffer, int64_t offset, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  if (m_bUseRange) {
    // The whole read lies inside the window.
    if (offset < 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(m_nSize) ||
        offset > m_nSize - static_cast<int64_t>(size))
      return false;
    // The checks above keep the whole read between m_nOffset and m_nOffset + m_nSize before the
    // offset is shifted.
    offset += m_nOffset;
  }
  // Every byte asked for, or a failure: a read that runs into the end of the file (one cut short since its size
  // was taken, too) must not pass off the caller's unwritten bytes as data.
  const size_t read = m_pFile->ReadPos(buffer, size, offset);
  return read != 0 && read == size;
}

bool CTV_CRTFileStream::WriteBlock(const void* buffer, int64_t offset, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  // An offset that would overflow when shifted by the range's start is refused instead of
  // wrapping.
  if (m_bUseRange && __builtin_add_overflow(offset, m_nOffset, &offset)) return false;
  return m_pFile->WritePos(buffer, size, offset) != 0;
}

bool CTV_CRTFileStream::WriteBlock(const void* buffer, size_t size) {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return ITV_FileWrite::WriteBlock(buffer, size);
}

bool CTV_CRTFileStream::Flush() {
  CTV_AutoLock lock(&m_Lock.m_Mutex);
  return m_pFile->Flush();
}
