// Files that the stand-ins write for a person (pictures and texts of windows): written whole under a temporary
// name and renamed into place, so that a failure (a full disk, a folder that cannot be written) leaves neither a
// half-written file nor an empty one behind.
#ifndef TV_PLATFORM_WIN32_FILE_REPLACE_H
#define TV_PLATFORM_WIN32_FILE_REPLACE_H

#include <string>

#include "standin/user.h"

namespace standin_internal {

// Writes the bytes as the file at path (replacing it), with the mode a new file gets (0666 less the umask); false
// with the reason in *reason (when given) when it cannot, and then nothing is left of the attempt.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* reason);

// Writes a picture as an 8-bit RGB PNG file the same way.
bool WritePngFile(const standin::Picture& picture, const std::string& path, std::string* reason);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_FILE_REPLACE_H
