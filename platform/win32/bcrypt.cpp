// Random bytes of the system's source.
#include <bcrypt.h>

#include "random_bytes.h"

// Fills the buffer through RandomBytes, accepting only a null algorithm handle with the
// system-preferred flag; a null buffer passes only when zero bytes are asked for.
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, UCHAR* pbBuffer, ULONG cbBuffer, ULONG dwFlags) {
  if (hAlgorithm || dwFlags != BCRYPT_USE_SYSTEM_PREFERRED_RNG) return STATUS_INVALID_HANDLE;
  if (!pbBuffer && cbBuffer) return STATUS_INVALID_PARAMETER;
  return standin_internal::RandomBytes(pbBuffer, cbBuffer) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
