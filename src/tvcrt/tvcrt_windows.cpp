/*
 * Implements the runtime's mutex and file-access primitives on Win32. The TVCRT_Mutex_* functions
 * map a TV_MUTEX directly onto a critical section and assert against null. The TV_Mutex_* wrappers
 * instead return quietly, with 0 or nothing, when given a null mutex. CTVCRT_FileAccess_Win64
 * holds a single file handle, which is null while no file is open. Every method that checks the
 * handle returns its failure value while no file is open. Reads and writes larger than one Win32
 * call is given are split into pieces.
 */
#include "tvcrt/tvcrt_windows.h"

#include <windows.h>

#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_objectalloc.h"

namespace {
const char kFile[] = "tvcrt_windows";
}

int32_t TVCRT_Mutex_Initialize(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return 0;
  // The Win32 result is passed through: nonzero on success, 0 on failure.
  return InitializeCriticalSectionAndSpinCount(pMutex, 0);
}

void TVCRT_Mutex_Destroy(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return;
  DeleteCriticalSection(pMutex);
}

int32_t TVCRT_Mutex_TryLock(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return 0;
  // Nonzero when the critical section was entered without waiting, 0 when another thread holds it.
  return TryEnterCriticalSection(pMutex);
}

void TVCRT_Mutex_Lock(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return;
  EnterCriticalSection(pMutex);
}

void TVCRT_Mutex_Unlock(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return;
  LeaveCriticalSection(pMutex);
}

int32_t TV_Mutex_Initialize(TV_MUTEX* mutex) { return mutex ? TVCRT_Mutex_Initialize(mutex) : 0; }

void TV_Mutex_Destroy(TV_MUTEX* mutex) {
  if (mutex) TVCRT_Mutex_Destroy(mutex);
}

int32_t TV_Mutex_TryLock(TV_MUTEX* mutex) { return mutex ? TVCRT_Mutex_TryLock(mutex) : 0; }

void TV_Mutex_Lock(TV_MUTEX* mutex) {
  if (mutex) TVCRT_Mutex_Lock(mutex);
}

void TV_Mutex_Unlock(TV_MUTEX* mutex) {
  if (mutex) TVCRT_Mutex_Unlock(mutex);
}

// File access over a Win32 file handle.

namespace {

// The most one ReadFile call is asked for.
const size_t kMaxReadPiece = 0x2000000;

// A NUL-terminated copy of a name, for CreateFile; null when the name holds a NUL of its own (it would name a
// different file) or memory runs out. The caller frees it with TV_Free.
template <class Char>
Char* TerminatedName(const Char* text, int32_t length) {
  // A negative length, or a positive length with no text, gives null rather than an allocation.
  if (length < 0 || (length > 0 && !text)) return nullptr;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == 0) return nullptr;
  // length + 1 elements are allocated to make room for the terminator.
  Char* copy = static_cast<Char*>(TV_Alloc(static_cast<uint32_t>(length) + 1, sizeof(Char), 0));
  if (!copy) return nullptr;
  if (length > 0) memcpy(copy, text, static_cast<size_t>(length) * sizeof(Char));
  copy[length] = 0;
  return copy;
}

// Opens a name with CreateFileW or CreateFileA; null when the name or the system refuses.
template <class Char, class CreateFile>
HANDLE OpenName(const Char* text, int32_t length, uint32_t dwMode, CreateFile create) {
  Char* name = TerminatedName(text, length);
  if (!name) return nullptr;
  uint32_t access, share, creation;
  // The mode bits are turned into access, sharing and creation flags before the file is opened.
  TVCRT_GetFileMode(dwMode, access, share, creation);
  HANDLE file = create(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  TV_Free(name, 0);
  // INVALID_HANDLE_VALUE becomes null, so m_hFile being null means "not open" throughout the
  // class.
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

}  // namespace

void TVCRT_GetFileMode(uint32_t dwModes, uint32_t& dwAccess, uint32_t& dwShare, uint32_t& dwCreation) {
  // Read access is always asked for, and other handles may both read and write the file while it
  // is open.
  dwAccess = GENERIC_READ;
  dwShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (dwModes & TVCRT_FILEMODE_READONLY) {
    dwCreation = OPEN_EXISTING;
  } else {
    dwAccess |= GENERIC_WRITE;
    // Writable modes create a missing file. TVCRT_FILEMODE_TRUNCATE also empties an existing one,
    // while without it the existing contents are kept.
    dwCreation = (dwModes & TVCRT_FILEMODE_TRUNCATE) ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
}

ITVCRT_FileAccess* TVCRT_FileAccess_Create(ITV_Allocator* pAllocator) {
  return TV_NewObject<CTVCRT_FileAccess_Win64>(pAllocator);
}

CTVCRT_FileAccess_Win64::CTVCRT_FileAccess_Win64() : m_hFile(nullptr) {}

CTVCRT_FileAccess_Win64::~CTVCRT_FileAccess_Win64() { Close(); }

bool CTVCRT_FileAccess_Win64::Open(const CTV_WideStringC& fileName, uint32_t dwMode) {
  // An object that already has a file open refuses to open another until Close is called.
  if (m_hFile) return false;
  m_hFile = OpenName(fileName.GetPtr(), fileName.GetLength(), dwMode, &CreateFileW);
  return m_hFile != nullptr;
}

bool CTVCRT_FileAccess_Win64::Open(const CTV_ByteStringC& fileName, uint32_t dwMode) {
  if (m_hFile) return false;
  m_hFile = OpenName(fileName.GetCStr(), fileName.GetLength(), dwMode, &CreateFileA);
  return m_hFile != nullptr;
}

void CTVCRT_FileAccess_Win64::Close() {
  if (!m_hFile) return;
  CloseHandle(m_hFile);
  m_hFile = nullptr;
}

void CTVCRT_FileAccess_Win64::Release(ITV_Allocator* pAllocator) { TV_DeleteObject(this, pAllocator); }

int64_t CTVCRT_FileAccess_Win64::GetSize() const {
  if (!m_hFile) return 0;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_hFile, &size)) return 0;
  return size.QuadPart;
}

int64_t CTVCRT_FileAccess_Win64::GetPosition() {
  if (!m_hFile) return -1;
  LARGE_INTEGER distance, position;
  distance.QuadPart = 0;
  if (!SetFilePointerEx(m_hFile, distance, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

int64_t CTVCRT_FileAccess_Win64::SetPosition(int64_t pos) {
  if (!m_hFile) return -1;
  LARGE_INTEGER distance, position;
  distance.QuadPart = pos;
  if (!SetFilePointerEx(m_hFile, distance, &position, FILE_BEGIN)) return -1;
  return position.QuadPart;
}

size_t CTVCRT_FileAccess_Win64::Read(void* pBuffer, size_t szBuffer) {
  if (!m_hFile) return 0;
  DWORD got = 0;
  // A request up to kMaxReadPiece is one ReadFile call, and its byte count is returned as is.
  if (szBuffer <= kMaxReadPiece) {
    if (!ReadFile(m_hFile, pBuffer, static_cast<DWORD>(szBuffer), &got, nullptr)) return 0;
    return got;
  }
  const int64_t start = GetPosition();
  if (start == -1) return 0;
  const int64_t size = GetSize();
  size_t total = 0;
  while (total < szBuffer) {
    // Stops once the read reaches the file size taken at the start, so a file that ends early
    // gives a short count.
    if (static_cast<uint64_t>(start) + total >= static_cast<uint64_t>(size)) return total;
    size_t piece = szBuffer - total;
    if (piece > kMaxReadPiece) piece = kMaxReadPiece;
    if (!ReadFile(m_hFile, static_cast<uint8_t*>(pBuffer) + total, static_cast<DWORD>(piece), &got, nullptr))
      return 0;
    total += got;
    // Moves the file position explicitly to start + total after each piece.
    SetPosition(start + static_cast<int64_t>(total));
    // A piece shorter than asked for ends the read with what has been gathered so far.
    if (got < piece) return total;
  }
  return total;
}

size_t CTVCRT_FileAccess_Win64::Write(const void* pBuffer, size_t szBuffer) {
  if (!m_hFile) return 0;
  // One call writes at most 0xFFFFFFFF bytes; a larger count goes in several.
  size_t total = 0;
  // Because this is a do-while, a zero-byte write still makes one WriteFile call.
  do {
    size_t piece = szBuffer - total;
    if (piece > 0xFFFFFFFFu) piece = 0xFFFFFFFFu;
    DWORD put = 0;
    if (!WriteFile(m_hFile, static_cast<const uint8_t*>(pBuffer) + total, static_cast<DWORD>(piece), &put, nullptr))
      return 0;
    total += put;
    // A short write ends the loop, and the bytes written so far are returned.
    if (put < piece) break;
  } while (total < szBuffer);
  return total;
}

size_t CTVCRT_FileAccess_Win64::ReadPos(void* pBuffer, size_t szBuffer, int64_t pos) {
  if (!m_hFile) return 0;
  // A position at or past the end reads nothing, and the file position is not moved.
  if (pos >= GetSize()) return 0;
  if (SetPosition(pos) == -1) return 0;
  return Read(pBuffer, szBuffer);
}

size_t CTVCRT_FileAccess_Win64::WritePos(const void* pBuffer, size_t szBuffer, int64_t pos) {
  if (!m_hFile) return 0;
  if (SetPosition(pos) == -1) return 0;
  return Write(pBuffer, szBuffer);
}

bool CTVCRT_FileAccess_Win64::Flush() {
  if (!m_hFile) return false;
  return FlushFileBuffers(m_hFile) != FALSE;
}

// Sets the file's length to szFile by moving there and marking that point as the end, which leaves
// the file position at szFile. With no file open, SetPosition returns -1, so this returns false.
bool CTVCRT_FileAccess_Win64::Truncate(int64_t szFile) {
  if (SetPosition(szFile) == -1) return false;
  return SetEndOfFile(m_hFile) != FALSE;
}
