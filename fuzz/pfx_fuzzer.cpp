// The PKCS#12 input of the certificate stand-in: any bytes but the first as a PFX, opened with the password the
// first byte chooses (none, the empty one, or "right", the seeds' password). A file that opens must give a store
// that closes; one that does not must say why through the last error. The rounds of password hashing a file asks
// for are bounded, so that no input costs more than the bound's work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "standin/crypt32.h"
#include "winapi/crypt.h"
#include "winapi/error.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  standin::RegisterCrypt32();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  static const char16_t* const kPasswords[] = {nullptr, u"", u"right"};
  std::vector<uint8_t> bytes(data + 1, data + size);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()), bytes.data()};
  SetLastError(0);
  HCERTSTORE store = PFXImportCertStore(&blob, kPasswords[data[0] % 3], CRYPT_EXPORTABLE);
  if (store) {
    Check(CertCloseStore(store, 0) == TRUE);
  } else {
    Check(GetLastError() != 0);
  }
  Check(standin::OpenStoreCount() == 0);
  return 0;
}
