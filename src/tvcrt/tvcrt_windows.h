// The core runtime's platform layer: the lock TV_MUTEX (a recursive Win32 critical section) with its null-safe
// calls, the lock holder and scope guard, and file access over a Win32 file handle with 64-bit sizes and
// positions.
#ifndef TVCRT_TVCRT_WINDOWS_H
#define TVCRT_TVCRT_WINDOWS_H

#include <winapi/sync.h>
#include <winapi/types.h>

#include <cstddef>
#include <cstdint>

#include "tvcrt/tv_memmgr.h"

class CTV_ByteStringC;
class CTV_WideStringC;

typedef CRITICAL_SECTION TV_MUTEX;

// The lock calls: a null mutex does nothing (and returns 0). A thread that holds a lock may lock it again and
// unlocks it as often.
int32_t TV_Mutex_Initialize(TV_MUTEX* mutex);  // nonzero on success
void TV_Mutex_Destroy(TV_MUTEX* mutex);
int32_t TV_Mutex_TryLock(TV_MUTEX* mutex);  // nonzero when the lock was taken
void TV_Mutex_Lock(TV_MUTEX* mutex);
void TV_Mutex_Unlock(TV_MUTEX* mutex);

// The critical-section calls beneath them; each reports a null mutex as an assertion.
int32_t TVCRT_Mutex_Initialize(TV_MUTEX* pMutex);
void TVCRT_Mutex_Destroy(TV_MUTEX* pMutex);
int32_t TVCRT_Mutex_TryLock(TV_MUTEX* pMutex);
void TVCRT_Mutex_Lock(TV_MUTEX* pMutex);
void TVCRT_Mutex_Unlock(TV_MUTEX* pMutex);

// Owns one lock for its whole life. Objects that need a lock of their own derive from it or embed it.
class CTV_LockObject {
 public:
  CTV_LockObject() { TV_Mutex_Initialize(&m_Mutex); }
  ~CTV_LockObject() { TV_Mutex_Destroy(&m_Mutex); }
  CTV_LockObject(const CTV_LockObject&) = delete;
  CTV_LockObject& operator=(const CTV_LockObject&) = delete;

  TV_MUTEX m_Mutex;
};

// Holds a lock for a scope; over a null mutex it locks nothing.
class CTV_AutoLock {
 public:
  explicit CTV_AutoLock(TV_MUTEX* mutex) : m_pMutex(mutex) { TV_Mutex_Lock(m_pMutex); }
  ~CTV_AutoLock() { TV_Mutex_Unlock(m_pMutex); }
  CTV_AutoLock(const CTV_AutoLock&) = delete;
  CTV_AutoLock& operator=(const CTV_AutoLock&) = delete;

 private:
  TV_MUTEX* m_pMutex;
};

// Mode flags of ITVCRT_FileAccess::Open. Neither bit: open for reading and writing, creating the file when it
// does not exist. Every mode grants others sharing for reading and writing.
#define TVCRT_FILEMODE_READONLY 1u  // an existing file, read only
#define TVCRT_FILEMODE_TRUNCATE 2u  // create or truncate, for reading and writing

// Access to one file with 64-bit sizes and positions. It takes no lock; its owner serialises its use.
class ITVCRT_FileAccess {
 public:
  virtual ~ITVCRT_FileAccess() {}
  // False when a file is already open or the system refuses.
  virtual bool Open(const CTV_WideStringC& fileName, uint32_t dwMode) = 0;
  virtual bool Open(const CTV_ByteStringC& fileName, uint32_t dwMode) = 0;
  virtual void Close() = 0;
  // Destroys the object and gives its memory back: through the allocator it came from, or the default manager.
  virtual void Release(ITV_Allocator* pAllocator) = 0;
  virtual int64_t GetSize() const = 0;                 // 0 when closed or on failure
  virtual int64_t GetPosition() = 0;                   // -1 when closed or on failure
  virtual int64_t SetPosition(int64_t pos) = 0;        // the new position, -1 when closed or on failure
  virtual size_t Read(void* pBuffer, size_t szBuffer) = 0;          // bytes read
  virtual size_t Write(const void* pBuffer, size_t szBuffer) = 0;   // bytes written
  virtual size_t ReadPos(void* pBuffer, size_t szBuffer, int64_t pos) = 0;
  virtual size_t WritePos(const void* pBuffer, size_t szBuffer, int64_t pos) = 0;
  virtual bool Flush() = 0;
  virtual bool Truncate(int64_t szFile) = 0;
};

class CTVCRT_FileAccess_Win64 final : public ITVCRT_FileAccess, public CTV_Object {
 public:
  CTVCRT_FileAccess_Win64();
  ~CTVCRT_FileAccess_Win64() override;

  bool Open(const CTV_WideStringC& fileName, uint32_t dwMode) override;
  bool Open(const CTV_ByteStringC& fileName, uint32_t dwMode) override;
  void Close() override;
  void Release(ITV_Allocator* pAllocator) override;
  int64_t GetSize() const override;
  int64_t GetPosition() override;
  int64_t SetPosition(int64_t pos) override;
  // Reads of more than 32 MB go to the system in pieces of at most 32 MB.
  size_t Read(void* pBuffer, size_t szBuffer) override;
  size_t Write(const void* pBuffer, size_t szBuffer) override;
  // 0 when the position is at or beyond the end of the file.
  size_t ReadPos(void* pBuffer, size_t szBuffer, int64_t pos) override;
  size_t WritePos(const void* pBuffer, size_t szBuffer, int64_t pos) override;
  bool Flush() override;
  bool Truncate(int64_t szFile) override;

 private:
  HANDLE m_hFile;  // null while closed
};

// A new closed file-access object, from the allocator (or the default manager); null when memory runs out.
ITVCRT_FileAccess* TVCRT_FileAccess_Create(ITV_Allocator* pAllocator);

// The access, sharing and creation values that CreateFile gets for a mode.
void TVCRT_GetFileMode(uint32_t dwModes, uint32_t& dwAccess, uint32_t& dwShare, uint32_t& dwCreation);

#endif  // TVCRT_TVCRT_WINDOWS_H
