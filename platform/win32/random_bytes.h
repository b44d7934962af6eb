// Bytes that nobody can foresee, from the kernel's random source: for the names of temporary files that another
// user must not be able to take first, and for the keys of hashes that outside input must not be able to overload.
#ifndef TV_PLATFORM_WIN32_RANDOM_BYTES_H
#define TV_PLATFORM_WIN32_RANDOM_BYTES_H

#include <cstddef>

namespace standin_internal {

// Fills the buffer; false with errno set when the kernel gives no random bytes (getrandom and /dev/urandom both
// failed).
bool RandomBytes(void* out, size_t size);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_RANDOM_BYTES_H
