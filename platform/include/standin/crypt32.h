// The certificate stand-in's registration and its test hooks.
//
// The stand-in is a library of its own (platform_crypt32) over OpenSSL. A program that wants "crypt32.dll" calls
// RegisterCrypt32 once at start-up; until then LoadLibrary does not find it.
//
// The user's system stores ("MY", ...) are folders of PKCS#12 files, one key and its certificate (with any chain
// certificates) a file, without a password: like the platform's own key storage they are protected by the user's
// account, so the stand-in writes them readable by the owner alone (files 0600 in folders 0700), and a store file
// that another user owns, or that its group or others may read or write, is refused when the store is opened. So
// is any other file of the folder that cannot be used (empty, cut short, not PKCS#12, sealed with a password, a
// folder, a symbolic link, ...): each is reported on standard error with the reason, once while it stays as it
// is, and the store opens without it. The folders
// live in $TV_CERT_STORE_DIR, else in the user's configuration folder ($XDG_CONFIG_HOME/tavrin/certificates, or
// ~/.config/tavrin/certificates); each store is the subfolder of its name. An import writes its file under the
// store's lock (the file .lock in the folder), and what it makes is the folder's owner's, also when the
// administrator imports (sudo keeping HOME). What imports cut short left (hidden temporary files) is removed when
// the store is next opened or written, never while another import is writing.
#ifndef TV_STANDIN_CRYPT32_H
#define TV_STANDIN_CRYPT32_H

#include <cstddef>
#include <string>

#include "winapi/crypt.h"

namespace standin {

// Registers "crypt32.dll" with its ten entry points in the module table (again, when a test replaced it);
// returns the module handle.
HMODULE RegisterCrypt32();

// The folder that holds the system store of this name ("MY") for the next call.
std::string SystemStoreDirectory(const char* storeName);

// Imports a PKCS#12 blob opened with its password into the named system store, as a new file written for the
// owner alone. False when the blob does not open with the password or the file cannot be written: the reason (the
// file and the cause) is said on standard error and the last error set (ERROR_INVALID_PASSWORD, NTE_BAD_DATA,
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ...). The password is neither kept nor logged.
bool ImportPfxToSystemStore(const char* storeName, const void* pfx, size_t size, const char* password);

// Whether the ciphers of OpenSSL's "legacy" provider (RC2, single DES) are available, loading it on first use. A
// failure to load it is reported on standard error once; PFX files and messages that need those ciphers then
// fail with CRYPT_E_UNKNOWN_ALGO.
bool LegacyAlgorithmsLoaded();

// How many message handles and store handles are open now (made and not yet closed).
int OpenMessageCount();
int OpenStoreCount();

}  // namespace standin

#endif  // TV_STANDIN_CRYPT32_H
