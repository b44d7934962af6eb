// Files written whole under a temporary name and renamed into place, so that a failure (a full disk, a folder that
// cannot be written) leaves neither a half-written file nor an empty one behind, and a reader finds the old file or
// the new one: the pictures and texts of windows that the stand-ins write for a person, and the registry's hive
// files.
#ifndef TV_PLATFORM_WIN32_FILE_REPLACE_H
#define TV_PLATFORM_WIN32_FILE_REPLACE_H

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "standin/user.h"

namespace standin_internal {

// How ReplaceFile writes a file. The defaults suit a file written for a person: a new file gets the mode a new
// file gets (0666 less the umask) and its maker as owner.
struct ReplaceOptions {
  // The opened folder that the name is in: the file and its temporary are reached there, whatever the folder's
  // path names meanwhile. AT_FDCWD: the name is a path.
  int folder = AT_FDCWD;
  // Without a mark the temporary file is "<name>.tmp-" + six letters or digits, made with the mode a new file
  // gets; with one it is "." + the file's name + the mark + six letters or digits beside the file, readable and
  // writable by its maker alone. Either is a file that no name held before (never reached through a link), under a
  // name drawn from the kernel's random source, which nobody can make first.
  const char* temporaryMark = nullptr;
  // The file whose owner and mode the new file takes, or null. The owner where this run may give the file away,
  // else its group where this run is in it; the mode with the owner's read permission added, so that the owner can
  // always read back what was written (a mode that cannot be given fails the write).
  const struct stat* keepOwnerAndModeOf = nullptr;
  // Whether a file system that cannot sync files (EINVAL) fails the write; any other failed sync always does.
  bool syncEverywhere = false;
  // Whether the folder is synced once the new file took the old one's place, so that the rename lasts through a
  // power cut (the folder must then be open for reading).
  bool syncFolder = false;
  // Done once the new file is whole and synced, just before it takes the old one's place: makes what is to be
  // kept of the old file (a copy of it, say), answering "" or why that cannot be done, and then nothing is
  // replaced.
  std::function<std::string()> keepOld;
  // Undoes what keepOld did when the new file then cannot take the old one's place (a kept file that was moved
  // goes back), or null.
  std::function<void()> undoKeepOld;
};

// Writes the bytes as the file at name (replacing it; a symbolic link there is itself replaced); false with the
// reason in *reason (when given; it names the temporary file when that cannot be made) and errno set when it
// cannot, and then nothing is left of the attempt.
bool ReplaceFile(const std::string& name, const std::string& bytes, std::string* reason,
                 const ReplaceOptions& options = ReplaceOptions());

// Makes a new temporary file for the file at name in the folder (AT_FDCWD: name is a path) under the name that
// ReplaceOptions::temporaryMark describes; its descriptor, open for reading and writing and holding the file's lock
// (flock), with its name (as name gives its folder) in *temp, or -1 with errno set (and the name last tried in
// *temp). While the lock is held, no cleanup of temporary files (RemoveAbandonedTemporaries) removes it.
int MakeTemporaryFile(int folder, const std::string& name, const char* mark, std::string* temp);

// Writes a picture as an 8-bit RGB PNG file the same way.
bool WritePngFile(const standin::Picture& picture, const std::string& name, std::string* reason,
                  const ReplaceOptions& options = ReplaceOptions());

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_FILE_REPLACE_H
