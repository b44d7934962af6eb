// Random bytes of the system's source.
#include <bcrypt.h>
#include <sys/random.h>

#include <cerrno>

NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, UCHAR* pbBuffer, ULONG cbBuffer, ULONG dwFlags) {
  if (hAlgorithm || dwFlags != BCRYPT_USE_SYSTEM_PREFERRED_RNG) return STATUS_INVALID_HANDLE;
  if (!pbBuffer && cbBuffer) return STATUS_INVALID_PARAMETER;
  // getrandom hands out at most 32 MB a call, and a call that a signal interrupts is made again.
  for (ULONG done = 0; done < cbBuffer;) {
    const ssize_t n = getrandom(pbBuffer + done, cbBuffer - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return STATUS_UNSUCCESSFUL;
    done += static_cast<ULONG>(n);
  }
  return STATUS_SUCCESS;
}
