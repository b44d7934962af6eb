#include "random_bytes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace standin_internal {

namespace {

// Reads the whole buffer from /dev/urandom, which never blocks: for kernels without getrandom, or while its pool
// is not yet set up at boot.
bool FromDevice(unsigned char* out, size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int error = errno;
  close(fd);
  errno = done == size ? 0 : error != 0 ? error : EIO;
  return done == size;
}

}  // namespace

bool RandomBytes(void* out, size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(bytes + done, size - done, GRND_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FromDevice(bytes + done, size - done);
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace standin_internal
