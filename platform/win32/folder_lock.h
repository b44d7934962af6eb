// The lock that runs of the program take on a folder before they change what it holds (the registry's hives, a
// certificate store's key files): the file ".lock" in the folder, locked exclusively with flock. Only the folder's
// owner (and the administrator) may open the lock file, so no other user can hold it; a run waits for it a bounded
// time (asleep in the kernel, which wakes it when the lock is let go), says who holds it once the wait grows long,
// and at the bound gives up with that reason. The same lock
// guards the removal of the temporary files that interrupted writes left in the folder.
#ifndef TV_PLATFORM_WIN32_FOLDER_LOCK_H
#define TV_PLATFORM_WIN32_FOLDER_LOCK_H

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace standin_internal {

// A folder whose lock is taken: opened once, so that its files are reached in that same folder whatever its path
// names meanwhile.
struct LockedFolder {
  int fd = -1;          // the opened folder (for reading, or only as a place to reach files in)
  struct stat st {};    // what it is: its owner may replace a lock file that another user left
  std::string path;     // its path, for what is said
  const char* speaker;  // who says the waits on standard error ("registry")
  const char* guarded;  // what the lock guards, for what is said ("the registry")
  const char* mark;     // the mark of the temporary files of its writes (see ReplaceOptions::temporaryMark)
};

// Takes the folder's lock: answers the lock file's descriptor, locked, or -1 with the reason in *reason (left empty
// when wait is false and another process holds the lock) and errno set (EWOULDBLOCK: another process holds it). The
// lock file is made when it is missing, readable and writable by its maker alone (a run as the administrator in a
// user's folder takes it acting as that user, see FolderUser). With wait, a lock that
// another process holds is waited for: after a second the wait is said on standard error with who holds the lock, and
// after five it is given up, the reason naming the holder.
int TakeFolderLock(const LockedFolder& folder, bool wait, std::string* reason);

// Lets go of a folder's lock that TakeFolderLock took (closing its descriptor). Where other runs wait for it, they
// are given the time to take it before this run may take it again, so that a run that changes the folder again and
// again does not keep them waiting until they give up.
void ReleaseFolderLock(int fd);

// Whether a folder entry's name is that of a temporary file of a write with that mark: "." + a file's name + the
// mark + six letters or digits; without a mark, a file's name + ".tmp-" + six letters or digits. The file's name
// goes to *file when it is given.
bool IsTemporaryName(const char* name, const char* mark, std::string* file = nullptr);

// Removes the temporary files whose writer is gone (a crash, a power cut, a killed process) from the folder opened as
// folderFd: regular files whose name isTemporary accepts, of the user this run acts as
// there (see FolderUser), and nothing else. A writer holds its temporary file locked from its making until it takes
// the place of its file (see MakeTemporaryFile), so that a file whose lock can be taken is one that no write will
// finish.
void RemoveAbandonedTemporaries(int folderFd, const std::function<bool(const char*)>& isTemporary);

// The same for the temporary files of the folder's writes, which carry its mark, only while holding the folder's
// lock, as older runs do not lock their temporary files: the lock is taken for it unless this run holds it already,
// and a folder whose lock another process holds is left alone.
void RemoveInterruptedWrites(const LockedFolder& folder, bool holdingTheLock = false);

// Who holds a lock on the file of that inode, as "process 1234 (user name)" (or a list of them); "a process that
// this one cannot see" when /proc/locks does not show them. *many (when given) tells whether they are more than
// one, for the verb that follows.
std::string HoldersOfLock(ino_t inode, bool* many = nullptr);

// Whether /proc/locks shows every lock of the machine. Linux lists only the locks of the processes that the PID
// namespace /proc was mounted from can see, so the list is whole only where that is the first namespace, the one
// the machine started with. /proc/self answers for this process only where that namespace sees it, and its
// namespace must be the first too.
bool AllLocksShow();

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_FOLDER_LOCK_H
