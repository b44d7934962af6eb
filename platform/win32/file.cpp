// File handles over POSIX file descriptors. Each handle keeps its own descriptor (and so its own file pointer),
// the access it was opened with, and the sharing it grants; sharing is checked among the handles of this process.
#include "winapi/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "errno_error.h"
#include "handle_table.h"
#include "standin/file.h"
#include "text_utf.h"
#include "winapi/error.h"

using standin_internal::ErrorFromErrno;

namespace {

// GENERIC_ALL falls in both masks, so a handle opened with it passes the read check and the write
// check of TransferTarget alike.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA;
// Any of these flags makes OpenFile fail with ERROR_NOT_SUPPORTED before the file system is
// touched.
constexpr DWORD kRefusedFlags =
    FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_BACKUP_SEMANTICS;

class FileObject;

// Every open file of the process by device and inode, for the sharing check.
struct ShareTable {
  // Taken by OpenFile for its sharing check and registration, and by FileObject's destructor for
  // removal, so a check never sees a half-updated list.
  std::mutex mutex;
  // Keyed by device and inode, so two paths to one file, such as a hard link and its original,
  // meet the same list of opens.
  std::map<std::pair<dev_t, ino_t>, std::vector<FileObject*>> files;
};

ShareTable& Shares() {
  // The table is never destroyed, so a FileObject released at any point can still take its lock
  // and remove itself.
  static ShareTable* table = new ShareTable;
  return *table;
}

// One open of a file: it owns the descriptor, whose offset is this handle's file pointer, and
// while registered it is listed in the share table under its file's key.
class FileObject : public tvwin::KernelObject {
 public:
  FileObject(int fd, dev_t dev, ino_t ino, bool canRead, bool canWrite, DWORD share)
      : fd_(fd), key_(dev, ino), canRead_(canRead), canWrite_(canWrite), share_(share) {}

  // Called with the share table locked, once the object is built.
  void Register(ShareTable& table) {
    table.files[key_].push_back(this);
    // Set only after push_back succeeds: if push_back throws bad_alloc, the destructor skips the
    // table and only closes the descriptor.
    registered_ = true;
  }

  ~FileObject() override {
    if (registered_) {
      ShareTable& table = Shares();
      std::lock_guard<std::mutex> lock(table.mutex);
      auto it = table.files.find(key_);
      if (it != table.files.end()) {
        std::vector<FileObject*>& list = it->second;
        for (size_t i = 0; i < list.size(); ++i) {
          if (list[i] == this) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
        // Dropping the emptied entry keeps the map from holding a key for every file ever opened.
        if (list.empty()) table.files.erase(it);
      }
    }
    close(fd_);
  }

  // Whether another open with this access and sharing may stand beside this one. An open without data access
  // takes no part in sharing.
  bool AllowsBeside(bool canRead, bool canWrite, DWORD share) const {
    if ((!canRead && !canWrite) || (!canRead_ && !canWrite_)) return true;
    // Both directions are checked. Example: an existing read-only open that grants only
    // FILE_SHARE_READ, and a new read-write open granting read and write sharing, fail at the
    // write test just below, because the existing open does not share writing.
    if (canRead && !(share_ & FILE_SHARE_READ)) return false;
    if (canWrite && !(share_ & FILE_SHARE_WRITE)) return false;
    if (canRead_ && !(share & FILE_SHARE_READ)) return false;
    if (canWrite_ && !(share & FILE_SHARE_WRITE)) return false;
    return true;
  }

  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

 private:
  int fd_;
  std::pair<dev_t, ino_t> key_;
  bool canRead_;
  bool canWrite_;
  DWORD share_;
  bool registered_ = false;
};

std::shared_ptr<FileObject> FindFile(HANDLE file) {
  // A handle that is not a file handle yields null here. The returned reference keeps the object,
  // and so its descriptor, open until the caller drops it.
  std::shared_ptr<FileObject> object = tvwin::FindHandleOf<FileObject>(file);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// The open file behind a read or write, once the checks both make have passed; null with the last error set.
std::shared_ptr<FileObject> TransferTarget(HANDLE file, bool writing, LPCVOID buffer, DWORD count,
                                           LPOVERLAPPED overlapped) {
  // Tested before the handle, so an overlapped call fails with ERROR_NOT_SUPPORTED even when the
  // handle is bad.
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::shared_ptr<FileObject> object = FindFile(file);
  if (!object) return nullptr;
  if (!(writing ? object->canWrite() : object->canRead())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A null buffer is accepted for a zero-byte transfer.
  if (!buffer && count > 0) {
    SetLastError(ERROR_NOACCESS);
    return nullptr;
  }
  return object;
}

// A missing file is ERROR_FILE_NOT_FOUND when its folder exists and ERROR_PATH_NOT_FOUND otherwise.
DWORD MissingFileError(const std::string& name) {
  // Example: "dir/a.txt" looks at "dir/", "a.txt" looks at ".", and "/x" looks at "/".
  size_t slash = name.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE OpenFile(const std::string& name, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  if (flags & kRefusedFlags) return Fail(ERROR_NOT_SUPPORTED);
  // The five dispositions run contiguously from CREATE_NEW to TRUNCATE_EXISTING, so this one range
  // test rejects any other value, 0 included.
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
  const bool canRead = (access & kReadAccess) != 0;
  const bool canWrite = (access & kWriteAccess) != 0;
  if (creation == TRUNCATE_EXISTING && !canWrite) return Fail(ERROR_INVALID_PARAMETER);
  if (name.empty()) return Fail(ERROR_PATH_NOT_FOUND);

  const bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  int base = O_CLOEXEC | O_NOCTTY;
  // A truncating disposition needs a writable descriptor for the later ftruncate, even when no
  // write access was asked for.
  if (canWrite || truncates)
    base |= canRead ? O_RDWR : O_WRONLY;
  else
    base |= O_RDONLY;
  if (flags & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
  // Only the mode of a newly created file changes, less the umask; the descriptor that creates it
  // still has the access chosen above.
  const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  // Open first without creating, so that the file is never truncated before the sharing check, and so that
  // OPEN_ALWAYS and CREATE_ALWAYS can tell whether the file was there.
  int fd = -1;
  bool existed = false;
  if (creation == CREATE_NEW) {
    fd = open(name.c_str(), base | O_CREAT | O_EXCL, mode);
    // With O_CREAT, ENOENT can only mean a missing folder on the way, hence ERROR_PATH_NOT_FOUND.
    if (fd < 0) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, ERROR_GEN_FAILURE));
  } else if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
    fd = open(name.c_str(), base);
    if (fd < 0) return Fail(errno == ENOENT ? MissingFileError(name) : ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    existed = true;
  } else {
    // For OPEN_ALWAYS and CREATE_ALWAYS: open the existing file, else create it exclusively. An
    // EEXIST means another process made the file in between, so the loop opens again. The ninth
    // ENOENT, at attempt 8, gives up with ERROR_FILE_NOT_FOUND.
    for (int attempt = 0; fd < 0; ++attempt) {
      fd = open(name.c_str(), base);
      if (fd >= 0) {
        existed = true;
        break;
      }
      if (errno != ENOENT || attempt == 8) return Fail(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
      fd = open(name.c_str(), base | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno != EEXIST)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    }
  }

  struct stat st;
  if (fstat(fd, &st) != 0) {
    DWORD error = ErrorFromErrno(errno, ERROR_GEN_FAILURE);
    close(fd);
    return Fail(error);
  }
  // A directory opened read-only gets this far, and is refused here with the same code that the
  // write case gets through EISDIR.
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(ERROR_ACCESS_DENIED);
  }

  std::shared_ptr<FileObject> object;
  {
    ShareTable& table = Shares();
    // The check, the truncation and the registration all happen under one hold of the lock, so no
    // other open in this process can slip in between them.
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.files.find(std::make_pair(st.st_dev, st.st_ino));
    if (it != table.files.end()) {
      for (const FileObject* other : it->second) {
        if (!other->AllowsBeside(canRead, canWrite, share)) {
          close(fd);
          return Fail(ERROR_SHARING_VIOLATION);
        }
      }
    }
    // A file that this call created is already empty, so only one that existed is cut to zero.
    if (existed && truncates && ftruncate(fd, 0) != 0) {
      DWORD error = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
      close(fd);
      return Fail(error);
    }
    try {
      object = std::make_shared<FileObject>(fd, st.st_dev, st.st_ino, canRead, canWrite, share);
      object->Register(table);
    } catch (const std::bad_alloc&) {
      // If make_shared threw, the descriptor is still owned here. If Register threw, the object
      // owns it, and reset closes it without taking the already-held lock, because registered_ is
      // still false.
      if (!object) close(fd);
      object.reset();
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
  }

  // Released outside the share table's lock: a failed insertion destroys the object, which takes that lock.
  HANDLE handle = tvwin::InsertHandle(object);
  object.reset();
  if (!handle) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Only these two dispositions touch the last error on success; the others leave it as it was.
  if (creation == OPEN_ALWAYS || creation == CREATE_ALWAYS)
    SetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return handle;
}

// An unpaired surrogate has no UTF-8 form: such a name cannot reach the file system unchanged.
bool HasUnpairedSurrogate(LPCWSTR text) {
  // Example: "a", 0xD800, "b" returns true at 0xD800; a proper pair 0xD83D 0xDE00 skips its low
  // half. A high surrogate just before the terminator reads the terminator, which is below 0xDC00,
  // and returns true.
  for (size_t i = 0; text[i]; ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
      if (text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

struct ReadObserver {
  std::mutex mutex;
  TVStandin_ReadFileObserver observer = nullptr;
  void* context = nullptr;
};

ReadObserver& Observer() {
  static ReadObserver* observer = new ReadObserver;
  return *observer;
}

// The absolute position that a move asks for; false (with the last error set) when there is none.
bool TargetPosition(int fd, int64_t distance, DWORD method, int64_t* target) {
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    // Each handle has its own descriptor, so its current position is read from that descriptor's
    // offset.
    off_t current = lseek(fd, 0, SEEK_CUR);
    if (current < 0) {
      SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
      return false;
    }
    base = current;
  } else if (method == FILE_END) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
      return false;
    }
    // FILE_END measures from the size at the moment of the call.
    base = st.st_size;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (__builtin_add_overflow(base, distance, target)) {
    // Overflow with a negative distance can only come from a distance below any reachable
    // position.
    SetLastError(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    return false;
  }
  // Example: at position 10, FILE_CURRENT with -20 gives -10, which fails with ERROR_NEGATIVE_SEEK
  // and leaves the pointer where it was.
  if (*target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  return true;
}

bool MoveTo(int fd, int64_t target) {
  if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    return false;
  }
  return true;
}

}  // namespace

// Both fields change under one lock, and ReadFile copies them under the same lock, so a reader
// never pairs one call's observer with another call's context.
void TVStandin_SetReadFileObserver(TVStandin_ReadFileObserver observer, void* context) {
  ReadObserver& slot = Observer();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.observer = observer;
  slot.context = context;
}

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  // Checked before conversion, so such a name fails as ERROR_INVALID_NAME rather than reaching
  // Utf16ToUtf8.
  if (HasUnpairedSurrogate(fileName)) return Fail(ERROR_INVALID_NAME);
  std::string name;
  try {
    name = standin_internal::Utf16ToUtf8(fileName);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return OpenFile(name, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

// The 8-bit name's bytes go to the file system unchanged.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (!fileName) return Fail(ERROR_INVALID_PARAMETER);
  std::string name;
  try {
    name = fileName;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return OpenFile(name, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  // The output count is zeroed first, so a call that fails on its checks reports 0 bytes.
  std::shared_ptr<FileObject> object = TransferTarget(file, false, buffer, toRead, overlapped);
  if (!object) return FALSE;
  {
    ReadObserver& slot = Observer();
    TVStandin_ReadFileObserver observer;
    void* context;
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      observer = slot.observer;
      context = slot.context;
    }
    // Called outside the lock, with the requested count, only after the checks pass and before any
    // byte is read; the observer may therefore set a new observer without deadlocking.
    if (observer) observer(file, toRead, context);
  }
  // A regular file delivers everything up to its end; the loop covers interrupted and partial reads.
  DWORD total = 0;
  while (total < toRead) {
    ssize_t got = read(object->fd(), static_cast<char*>(buffer) + total, toRead - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      // A failure after partial progress still reports the bytes already placed in the buffer.
      if (bytesRead) *bytesRead = total;
      SetLastError(ErrorFromErrno(errno, ERROR_READ_FAULT));
      return FALSE;
    }
    // End of file ends the loop with success. Example: asking for 100 bytes with 40 left returns
    // TRUE and 40.
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (bytesRead) *bytesRead = total;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  std::shared_ptr<FileObject> object = TransferTarget(file, true, buffer, toWrite, overlapped);
  if (!object) return FALSE;
  DWORD total = 0;
  while (total < toWrite) {
    ssize_t put = write(object->fd(), static_cast<const char*>(buffer) + total, toWrite - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten) *bytesWritten = total;
      SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
      return FALSE;
    }
    // A write that accepts no bytes is reported as a full disk rather than looping forever.
    if (put == 0) {
      if (bytesWritten) *bytesWritten = total;
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
    total += static_cast<DWORD>(put);
  }
  if (bytesWritten) *bytesWritten = total;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  std::shared_ptr<FileObject> object = FindFile(file);
  if (!object) return INVALID_SET_FILE_POINTER;
  // Without a high part the LONG is sign-extended, so -1 moves back one byte. With one, the two
  // halves form 64 bits: low 0x10 and high 1 give 0x100000010.
  int64_t distance = distanceToMove;
  if (distanceToMoveHigh) {
    uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                    static_cast<uint32_t>(distanceToMove);
    distance = static_cast<int64_t>(bits);
  }
  int64_t target;
  if (!TargetPosition(object->fd(), distance, moveMethod, &target)) return INVALID_SET_FILE_POINTER;
  // Without a high part the position must fit the 32-bit result, so anything past 0xFFFFFFFF is
  // refused before the pointer moves.
  if (!distanceToMoveHigh && target > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (!MoveTo(object->fd(), target)) return INVALID_SET_FILE_POINTER;
  if (distanceToMoveHigh) *distanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // Cleared on success, so a caller can tell a real position of 0xFFFFFFFF from
  // INVALID_SET_FILE_POINTER.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                             DWORD moveMethod) {
  std::shared_ptr<FileObject> object = FindFile(file);
  if (!object) return FALSE;
  int64_t target;
  if (!TargetPosition(object->fd(), distanceToMove.QuadPart, moveMethod, &target)) return FALSE;
  if (!MoveTo(object->fd(), target)) return FALSE;
  if (newFilePointer) newFilePointer->QuadPart = target;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
  // Cleared for the same reason: a size whose low half is 0xFFFFFFFF equals INVALID_FILE_SIZE.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) & 0xFFFFFFFFu);
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize) {
  std::shared_ptr<FileObject> object = FindFile(file);
  if (!object) return FALSE;
  // The handle is checked first, so a bad handle reports ERROR_INVALID_HANDLE even when the output
  // pointer is null.
  if (!fileSize) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  struct stat st;
  if (fstat(object->fd(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_GEN_FAILURE));
    return FALSE;
  }
  fileSize->QuadPart = st.st_size;
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
  std::shared_ptr<FileObject> object = FindFile(file);
  if (!object) return FALSE;
  if (!object->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t position = lseek(object->fd(), 0, SEEK_CUR);
  // The file ends at this handle's pointer, whether that cuts it short or, past the end, extends
  // it with zeros.
  if (position < 0 || ftruncate(object->fd(), position) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  std::shared_ptr<FileObject> object = FindFile(file);
  if (!object) return FALSE;
  if (!object->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Refused on a read-only handle before syncing, matching the write-access rule of the other
  // writing calls.
  if (fsync(object->fd()) != 0) {
    SetLastError(ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return FALSE;
  }
  return TRUE;
}
