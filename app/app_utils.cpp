/*
 * Helpers for the application: registry values read and written by path, with the key opened and
 * closed on each call; a syntax check of mail addresses; XML escaping; an administrator test built
 * on an access check; and two CMainApp members that classify the Windows version and find the
 * program's directory. Both registry writers go through one routine that creates the key path, and
 * the mail check builds on one character test. No function keeps state between calls, so they may
 * be called in any order.
 */
#include "app/app_utils.h"

#include <cstdio>

#include "app/main_app.h"

CString g_WindowsVersionNames[12] = {
    u"Windows 8.1",         u"Windows 8",     u"Windows Server 2012",    u"Windows 7",
    u"Windows Server 2008 R2", u"Windows Server 2008", u"Windows Vista", u"Windows Server 2003 R2",
    u"Windows Server 2003", u"Windows XP",    u"Windows 2000",           u"Window98",
};

namespace {

// The registry readers' buffer: 128 bytes of text.
constexpr DWORD kStringBufferBytes = 128;

// Shared by both writers: KEY_SET_VALUE is all that RegSetValueExW needs, and the key is closed
// before the function returns on the success path.
BOOL RegWriteValue(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, const BYTE* pData,
                   DWORD cbData) {
  HKEY hKey = nullptr;
  if (RegCreateKeyExW(hRoot, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &hKey,
                      nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  RegSetValueExW(hKey, lpValueName, 0, dwType, pData, cbData);
  RegCloseKey(hKey);
  return 1;
}

// Only ASCII letters and digits pass; any byte of 128 or more fails.
bool IsAsciiAlnum(uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

}  // namespace

BOOL RegWriteDword(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwValue) {
  return RegWriteValue(hRoot, lpSubKey, lpValueName, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                       sizeof(dwValue));
}

BOOL RegWriteString(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName, LPCWSTR lpText) {
  if (!lpText) lpText = u"";
  // The count includes the terminating NUL, e.g. "ab" gives 3 units and a cbData of 6 bytes.
  size_t units = wcslen(lpText) + 1;
  // The byte count must fit the DWORD passed on; longer texts return 0 without touching the
  // registry.
  if (units > 0x7FFFFFFF / sizeof(char16_t)) return 0;
  return RegWriteValue(hRoot, lpSubKey, lpValueName, REG_SZ, reinterpret_cast<const BYTE*>(lpText),
                       static_cast<DWORD>(units * sizeof(char16_t)));
}

DWORD RegReadDword(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName) {
  HKEY hKey = nullptr;
  // A missing or unreadable key gives 0, the same as a stored 0.
  if (RegOpenKeyExW(hRoot, lpSubKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return 0;
  // Bytes that a shorter value does not fill stay zero.
  DWORD dwValue = 0;
  DWORD cbData = sizeof(dwValue);
  // A value longer than 4 bytes makes the query fail with ERROR_MORE_DATA, so it also reads as 0.
  if (RegQueryValueExW(hKey, lpValueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&dwValue), &cbData) !=
      ERROR_SUCCESS) {
    dwValue = 0;
  }
  RegCloseKey(hKey);
  return dwValue;
}

CString RegReadString(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName) {
  CString result;
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(hRoot, lpSubKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return result;
  char16_t buffer[kStringBufferBytes / sizeof(char16_t)] = {};
  // On success cbData holds the stored byte count; a value over 128 bytes makes the query fail and
  // leaves the result empty.
  DWORD cbData = kStringBufferBytes;
  if (RegQueryValueExW(hKey, lpValueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &cbData) ==
      ERROR_SUCCESS) {
    // The text ends at its first NUL, and never beyond the units the value holds.
    int units = static_cast<int>((cbData < kStringBufferBytes ? cbData : kStringBufferBytes) / sizeof(char16_t));
    // For a stored "en" with its NUL, cbData is 6, units is 3 and the scan stops at index 2,
    // giving length 2.
    int length = 0;
    while (length < units && buffer[length] != 0) ++length;
    result.SetString(buffer, length);
  }
  RegCloseKey(hKey);
  return result;
}

bool IsEmailChar(uint8_t ch) {
  return IsAsciiAlnum(ch) || ch == '_' || ch == '-' || ch == '.' || ch == '@';
}

bool IsValidEmail(const CTV_ByteString& bsAddress) {
  const int32_t length = bsAddress.GetLength();
  if (length < 5) return false;
  const uint8_t* p = bsAddress.GetPtr();
  // The first character must be a letter or digit, which is why the loop starts at index 1.
  if (!IsAsciiAlnum(p[0])) return false;

  // Every further character is allowed, there is at most one '@', and the dots after it are counted.
  int32_t atIndex = -1;
  int dotsAfterAt = 0;
  for (int32_t i = 1; i < length; ++i) {
    uint8_t ch = p[i];
    if (!IsEmailChar(ch)) return false;
    if (ch == '@') {
      // A second '@' rejects the address at once.
      if (atIndex >= 0) return false;
      atIndex = i;
    } else if (ch == '.' && atIndex >= 0) {
      ++dotsAfterAt;
    }
  }
  uint8_t last = p[length - 1];
  if (last == '@' || last == '.') return false;
  if (atIndex < 0 || dotsAfterAt < 1 || dotsAfterAt > 3) return false;
  if (bsAddress.Find("@.") >= 0 || bsAddress.Find(".@") >= 0) return false;
  // At least two characters before the '@' and two after it.
  return atIndex >= 2 && length - atIndex - 1 >= 2;
}

CTV_WideString XmlEscape(const CTV_WideString& wsText) {
  // Empty input returns a new empty string without copying.
  if (wsText.IsEmpty()) return CTV_WideString();
  CTV_WideString result = wsText;
  // The ampersands go first, so that those of the entities put in afterwards stay as they are.
  result.Replace(u"&", u"&amp;");
  result.Replace(u"\"", u"&quot;");
  result.Replace(u"<", u"&lt;");
  result.Replace(u">", u"&gt;");
  return result;
}

bool IsUserAdmin() {
  // Impersonation gives the thread a token of its own for OpenThreadToken; without one,
  // ERROR_NO_TOKEN leads to the process token instead.
  const bool impersonating = ImpersonateSelf(SecurityImpersonation) != FALSE;

  HANDLE hToken = nullptr;
  bool result = false;
  PSID pAdminSid = nullptr;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  PACL pAcl = nullptr;

  // Each failing step breaks out to the shared clean-up below with result still false.
  do {
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &hToken)) {
      if (GetLastError() != ERROR_NO_TOKEN) break;
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) break;
    }

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &pAdminSid)) {
      break;
    }

    // LPTR zero-fills the memory it allocates.
    pDescriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!pDescriptor) break;
    if (!InitializeSecurityDescriptor(pDescriptor, SECURITY_DESCRIPTOR_REVISION)) break;

    // The ACL header and one access-allowed entry, whose last field is the SID's first word.
    const DWORD aclSize = GetLengthSid(pAdminSid) + sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    pAcl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
    if (!pAcl) break;
    if (!InitializeAcl(pAcl, aclSize, ACL_REVISION2)) break;
    const DWORD kAccessRead = 1;
    const DWORD kAccessWrite = 2;
    // The single entry grants read and write to the Administrators group only, so the read check
    // below succeeds only for a token that holds that group.
    if (!AddAccessAllowedAce(pAcl, ACL_REVISION2, kAccessRead | kAccessWrite, pAdminSid)) break;

    if (!SetSecurityDescriptorDacl(pDescriptor, TRUE, pAcl, FALSE)) break;
    SetSecurityDescriptorGroup(pDescriptor, pAdminSid, FALSE);
    SetSecurityDescriptorOwner(pDescriptor, pAdminSid, FALSE);
    if (!IsValidSecurityDescriptor(pDescriptor)) break;

    // Generic read maps to bit 1, generic write to bit 2, generic execute to nothing and generic
    // all to both bits.
    GENERIC_MAPPING mapping = {kAccessRead, kAccessWrite, 0, kAccessRead | kAccessWrite};
    PRIVILEGE_SET privileges;
    DWORD privilegesLength = sizeof(privileges);
    DWORD granted = 0;
    BOOL status = FALSE;
    // The return value only tells whether the check could run; status carries the access outcome.
    if (!AccessCheck(pDescriptor, hToken, kAccessRead, &mapping, &privileges, &privilegesLength, &granted,
                     &status)) {
      printf("AccessCheck() failed with error %lu\n", static_cast<unsigned long>(GetLastError()));
      break;
    }
    result = status != FALSE;
  } while (false);

  // The thread gives up the impersonation on every way out, not only after a successful check.
  if (impersonating) RevertToSelf();
  if (pAcl) LocalFree(pAcl);
  if (pDescriptor) LocalFree(pDescriptor);
  if (pAdminSid) FreeSid(pAdminSid);
  return result;
}

bool CMainApp::IsServerOS() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  BOOL known = GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info));
  GetSystemMetrics(SM_SERVERR2);
  if (!known || info.dwPlatformId != VER_PLATFORM_WIN32_NT || info.dwMajorVersion <= 4) return false;
  // Major version 5 counts as server only for minor 2; major 6 with minor 0 to 2 counts when the
  // product type is not workstation; every other version returns false.
  if (info.dwMajorVersion == 5) return info.dwMinorVersion == 2;
  if (info.dwMajorVersion == 6 && info.dwMinorVersion <= 2) return info.wProductType != VER_NT_WORKSTATION;
  return false;
}

CTV_WideString CMainApp::GetAppDirectory() {
  char16_t path[MAX_PATH] = {};
  // The zero-filled buffer keeps the scan below terminated even when nothing is written into it.
  GetModuleFileNameW(AfxGetInstanceHandle(), path, MAX_PATH);
  const char16_t* separator = nullptr;
  // The last '/' found marks the end of the directory; the result leaves out the separator and is
  // empty when no '/' is found.
  for (const char16_t* p = path; *p; ++p) {
    if (*p == u'/') separator = p;
  }
  if (!separator) return CTV_WideString();
  return CTV_WideString(path, static_cast<int32_t>(separator - path));
}
