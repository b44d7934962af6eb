#include "file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin_internal {

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* reason) {
  const std::string temp = path + ".tmp-" + std::to_string(static_cast<long>(getpid()));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  int error = 0;
  size_t done = 0;
  while (done < bytes.size() && error == 0) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
    } else if (n == 0) {
      error = ENOSPC;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (error == 0 && fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    if (reason) *reason = std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace standin_internal
