// The crypto library's algorithms that the stand-in needs beyond its defaults: PFX files exported with the usual
// Windows settings (certificates sealed with 40-bit RC2) and messages whose content is sealed with RC2 or single
// DES use ciphers of OpenSSL's "legacy" provider, which is loaded beside "default" on first use.
#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "crypt32_internal.h"

namespace crypt32 {

namespace {

bool g_LegacyLoaded = false;
OSSL_PROVIDER* g_Standard = nullptr;
OSSL_PROVIDER* g_Legacy = nullptr;

// At exit the references go back before the library's own clean-up runs (it registered its exit handler when it
// was first used, before this one), so that it can tear the providers down whole.
void UnloadProviders() {
  if (g_Legacy) OSSL_PROVIDER_unload(g_Legacy);
  if (g_Standard) OSSL_PROVIDER_unload(g_Standard);
  g_Legacy = nullptr;
  g_Standard = nullptr;
}

void LoadProviders() {
  // Loading a provider by name ends the library's automatic loading of "default", so it is loaded as well.
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  g_Standard = standard;
  g_Legacy = legacy;
  if (standard || legacy) std::atexit(UnloadProviders);
  g_LegacyLoaded = legacy != nullptr;
  if (!standard || !legacy) {
    char reason[256] = "no reason given";
    const char* data = nullptr;
    int flags = 0;
    unsigned long error = ERR_peek_error_data(&data, &flags);
    if (error) ERR_error_string_n(error, reason, sizeof(reason));
    std::fprintf(stderr,
                 "crypt32: OpenSSL's \"%s\" provider could not be loaded (%s%s%s); PFX files and messages sealed "
                 "with RC2 or single DES cannot be opened\n",
                 legacy ? "default" : "legacy", reason, (flags & ERR_TXT_STRING) && data && *data ? ": " : "",
                 (flags & ERR_TXT_STRING) && data ? data : "");
  }
  ERR_clear_error();
}

}  // namespace

bool LoadLegacyAlgorithms() {
  static std::once_flag once;
  std::call_once(once, LoadProviders);
  return g_LegacyLoaded;
}

bool TakeUnsupportedAlgorithmError() {
  bool unsupported = false;
  while (unsigned long error = ERR_get_error()) {
    const int reason = ERR_GET_REASON(error);
    if (reason == ERR_GET_REASON(ERR_R_UNSUPPORTED) ||
        (ERR_GET_LIB(error) == ERR_LIB_EVP &&
         (reason == EVP_R_UNSUPPORTED_ALGORITHM || reason == EVP_R_UNSUPPORTED_CIPHER ||
          reason == EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION || reason == EVP_R_UNSUPPORTED_PRF)))
      unsupported = true;
  }
  return unsupported;
}

}  // namespace crypt32

namespace standin {

bool LegacyAlgorithmsLoaded() { return crypt32::LoadLegacyAlgorithms(); }

}  // namespace standin
