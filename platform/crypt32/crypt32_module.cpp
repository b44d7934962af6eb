// "crypt32.dll": its registration in the module table with the entry points that programs bind by name.
#include "standin/crypt32.h"
#include "standin/module.h"

namespace standin {

// Registers "crypt32.dll" with ten exports: the five message calls plus the certificate store,
// private key and PFX calls, each under its Windows name. The table is static so it stays valid
// after this returns, and its count comes from the array's size.
HMODULE RegisterCrypt32() {
  static const ModuleExport exports[] = {
      {"CryptMsgOpenToDecode", AsFarProc(&CryptMsgOpenToDecode)},
      {"CryptMsgUpdate", AsFarProc(&CryptMsgUpdate)},
      {"CryptMsgGetParam", AsFarProc(&CryptMsgGetParam)},
      {"CryptMsgControl", AsFarProc(&CryptMsgControl)},
      {"CryptMsgClose", AsFarProc(&CryptMsgClose)},
      {"CertGetSubjectCertificateFromStore", AsFarProc(&CertGetSubjectCertificateFromStore)},
      {"CryptAcquireCertificatePrivateKey", AsFarProc(&CryptAcquireCertificatePrivateKey)},
      {"PFXImportCertStore", AsFarProc(&PFXImportCertStore)},
      {"CertOpenSystemStoreA", AsFarProc(&CertOpenSystemStoreA)},
      {"CertCloseStore", AsFarProc(&CertCloseStore)},
  };
  return RegisterModule("crypt32.dll", exports, sizeof(exports) / sizeof(exports[0]));
}

}  // namespace standin
