// Tokens, SIDs, ACLs, security descriptors and the access check, over the process's effective user.
#include "winapi/security.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "standin/security.h"
#include "winapi/error.h"

namespace {

// -1 fits only because the atomic is 64-bit, so every 32-bit uid, 0xFFFFFFFF included, can be set
// as an override.
constexpr int64_t kUnset = -1;
std::atomic<int64_t> g_userOverride{kUnset};

// Pseudo-handles for the current process and thread. The token functions accept only these values.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// One token per user, kind and impersonation level, made on first use and kept for the life of the process, so
// that callers need not close them.
struct Token {
  uint32_t uid;
  bool impersonation;
  // SecurityAnonymous for a primary token. Only an impersonation token's level is checked by
  // AccessCheck.
  SECURITY_IMPERSONATION_LEVEL level;
};

struct TokenTable {
  std::mutex mutex;
  // Keyed by user, kind and level, so that equal requests share one token. live holds every token
  // made, so that a handle can be checked without reading through it.
  std::map<std::tuple<uint32_t, bool, int>, Token*> tokens;
  std::set<const Token*> live;
};

TokenTable& Tokens() {
  static TokenTable* table = new TokenTable;
  return *table;
}

// Returns the existing token for the key, else makes one. Tokens are never freed, so a handle
// stays valid for the life of the process.
Token* InternToken(uint32_t uid, bool impersonation, SECURITY_IMPERSONATION_LEVEL level) {
  TokenTable& t = Tokens();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto key = std::make_tuple(uid, impersonation, static_cast<int>(level));
  auto it = t.tokens.find(key);
  if (it != t.tokens.end()) return it->second;
  Token* token = new Token{uid, impersonation, level};
  t.tokens.emplace(key, token);
  t.live.insert(token);
  return token;
}

// A handle is a token only when it is in live. Any other value, the pseudo-handles included, gives
// null before anything is read through it.
const Token* FindToken(HANDLE handle) {
  TokenTable& t = Tokens();
  std::lock_guard<std::mutex> lock(t.mutex);
  const Token* token = static_cast<const Token*>(handle);
  return t.live.count(token) ? token : nullptr;
}

// This thread's impersonation token, null while it is not impersonating.
thread_local Token* t_threadToken = nullptr;

// A SID built in local storage: the user's own SID and the groups of a token.
struct LocalSid {
  // Eight header bytes and room for two sub-authorities, the most that MakeSid is given in this
  // code.
  BYTE bytes[8 + 4 * 2];
};

// Lays out the revision, the count, and the six-byte authority with only its last byte set, then
// each sub-authority in host byte order. Two subs give a 16-byte SID.
LocalSid MakeSid(BYTE authority, std::initializer_list<DWORD> subs) {
  LocalSid sid{};
  sid.bytes[0] = SID_REVISION;
  sid.bytes[1] = static_cast<BYTE>(subs.size());
  sid.bytes[7] = authority;
  size_t i = 0;
  for (DWORD s : subs) {
    std::memcpy(sid.bytes + 8 + 4 * i, &s, 4);
    ++i;
  }
  return sid;
}

// Checks only the revision and the sub-authority count, not how much memory lies behind the
// pointer.
bool SidIsValid(const void* p) {
  if (!p) return false;
  const BYTE* b = static_cast<const BYTE*>(p);
  return b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES;
}

// 8 header bytes plus 4 per sub-authority: two subs give 16.
DWORD SidLength(const void* p) { return 8u + 4u * static_cast<const BYTE*>(p)[1]; }

// Equal only when the lengths agree and every byte, authority included, matches.
bool SidsEqual(const void* a, const void* b) {
  DWORD la = SidLength(a);
  return la == SidLength(b) && std::memcmp(a, b, la) == 0;
}

// The SIDs that a token of this user holds: the user (S-1-22-1-uid), Everyone, Users, and Administrators for
// the superuser.
std::vector<LocalSid> TokenSids(uint32_t uid) {
  // The user SID always comes first, then the groups.
  std::vector<LocalSid> sids;
  sids.push_back(MakeSid(22, {1, uid}));
  sids.push_back(MakeSid(1, {SECURITY_WORLD_RID}));
  sids.push_back(MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}));
  if (uid == 0) sids.push_back(MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
  return sids;
}

bool TokenHoldsSid(const std::vector<LocalSid>& sids, const void* sid) {
  for (const LocalSid& s : sids) {
    if (SidsEqual(s.bytes, sid)) return true;
  }
  return false;
}

// The revision must lie in ACL_REVISION..4 and the size must be a multiple of 4. Every entry's
// header and full size must fit inside AclSize, and a header claiming less than its own size is
// refused, so later walks cannot loop or run past the ACL.
bool AclIsValid(const ACL* acl) {
  if (!acl) return false;
  if (acl->AclRevision < ACL_REVISION || acl->AclRevision > 4) return false;
  if (acl->AclSize < sizeof(ACL) || (acl->AclSize & 3)) return false;
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (offset + sizeof(ACE_HEADER) > acl->AclSize) return false;
    ACE_HEADER header;
    std::memcpy(&header, base + offset, sizeof(header));
    if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > acl->AclSize) return false;
    offset += header.AceSize;
  }
  return true;
}

// Bytes in use by the ACL's entries, header included; the ACL must be valid.
size_t AclUsed(const ACL* acl) {
  const BYTE* base = reinterpret_cast<const BYTE*>(acl);
  size_t offset = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, base + offset, sizeof(header));
    offset += header.AceSize;
  }
  return offset;
}

// Appends after the last entry: header, mask, then the whole SID, so a 16-byte SID makes a 24-byte
// entry. Flags are always 0, and the ACL's revision is raised to the entry's when that is higher.
BOOL AddAce(PACL pAcl, DWORD revision, BYTE type, DWORD mask, PSID pSid) {
  if (!AclIsValid(pAcl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  if (!SidIsValid(pSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  if (revision < ACL_REVISION || revision > 4) {
    SetLastError(ERROR_REVISION_MISMATCH);
    return FALSE;
  }
  size_t aceSize = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + SidLength(pSid);
  size_t used = AclUsed(pAcl);
  // The ACL is left unchanged when the entry does not fit in the space that InitializeAcl gave it.
  if (used + aceSize > pAcl->AclSize) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  BYTE* at = reinterpret_cast<BYTE*>(pAcl) + used;
  ACE_HEADER header{type, 0, static_cast<WORD>(aceSize)};
  std::memcpy(at, &header, sizeof(header));
  std::memcpy(at + sizeof(header), &mask, sizeof(mask));
  std::memcpy(at + sizeof(header) + sizeof(mask), pSid, SidLength(pSid));
  pAcl->AceCount = static_cast<WORD>(pAcl->AceCount + 1);
  if (revision > pAcl->AclRevision) pAcl->AclRevision = static_cast<BYTE>(revision);
  return TRUE;
}

// Only absolute descriptors are accepted, since their fields are used as pointers. A self-relative
// descriptor, a wrong revision or null gives null.
SECURITY_DESCRIPTOR* AbsoluteDescriptor(PSECURITY_DESCRIPTOR p) {
  SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(p);
  if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (sd->Control & SE_SELF_RELATIVE)) return nullptr;
  return sd;
}

}  // namespace

void standin::SetEffectiveUser(uint32_t uid) { g_userOverride.store(uid); }

void standin::ResetEffectiveUser() { g_userOverride.store(kUnset); }

// The override wins while it is set. Otherwise the process's effective uid is read on each call.
uint32_t standin::GetEffectiveUser() {
  int64_t uid = g_userOverride.load();
  return uid == kUnset ? static_cast<uint32_t>(geteuid()) : static_cast<uint32_t>(uid);
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }

// Returns a primary token (impersonation false) of the effective user, with the level only filling
// the key. The same handle comes back on every call for the same user.
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  (void)DesiredAccess;
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ProcessHandle != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *TokenHandle = InternToken(standin::GetEffectiveUser(), false, SecurityAnonymous);
  return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
  (void)DesiredAccess;
  (void)OpenAsSelf;
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ThreadHandle != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only a thread that called ImpersonateSelf, and has not called RevertToSelf since, has a token.
  if (!t_threadToken) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  *TokenHandle = t_threadToken;
  return TRUE;
}

// The token is made for the effective user at the time of the call, so a later SetEffectiveUser
// does not change it.
BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel) {
  if (ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  t_threadToken = InternToken(standin::GetEffectiveUser(), true, ImpersonationLevel);
  return TRUE;
}

BOOL WINAPI RevertToSelf() {
  // Only this thread's pointer is cleared. The token itself stays in the table.
  t_threadToken = nullptr;
  return TRUE;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                     DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                     DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid) {
  // Sub-authorities beyond the count are ignored. The buffer comes from calloc and must be given
  // back with FreeSid.
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  size_t length = 8u + 4u * nSubAuthorityCount;
  BYTE* sid = static_cast<BYTE*>(std::calloc(1, length));
  if (!sid) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  sid[0] = SID_REVISION;
  sid[1] = nSubAuthorityCount;
  // The six authority bytes are copied in the order the structure holds them.
  std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
  std::memcpy(sid + 8, subs, 4u * nSubAuthorityCount);
  *pSid = sid;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID pSid) {
  // Always returns null, so a caller that assigns the result clears its pointer.
  std::free(pSid);
  return nullptr;
}

// 0 marks an invalid SID.
DWORD WINAPI GetLengthSid(PSID pSid) { return SidIsValid(pSid) ? SidLength(pSid) : 0; }

BOOL WINAPI IsValidSid(PSID pSid) { return SidIsValid(pSid) ? TRUE : FALSE; }

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!SidIsValid(pSid1) || !SidIsValid(pSid2)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  // Last error is set to success so a caller can tell a FALSE for a mismatch from a FALSE for an
  // invalid SID.
  SetLastError(ERROR_SUCCESS);
  return SidsEqual(pSid1, pSid2) ? TRUE : FALSE;
}

BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  // A buffer with too small a length gives ERROR_INSUFFICIENT_BUFFER. A null buffer, or a length
  // over 0xFFFF (AclSize is a WORD), gives ERROR_INVALID_PARAMETER.
  if (!pAcl || nAclLength < sizeof(ACL) || nAclLength > 0xFFFF) {
    SetLastError(pAcl && nAclLength < sizeof(ACL) ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwAclRevision < ACL_REVISION || dwAclRevision > 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pAcl->AclRevision = static_cast<BYTE>(dwAclRevision);
  pAcl->Sbz1 = 0;
  // Rounded down to a multiple of 4, as AclIsValid requires: 30 becomes 28.
  pAcl->AclSize = static_cast<WORD>(nAclLength & ~3u);
  pAcl->AceCount = 0;
  pAcl->Sbz2 = 0;
  return TRUE;
}

BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, AccessMask, pSid);
}

BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, AccessMask, pSid);
}

BOOL WINAPI IsValidAcl(PACL pAcl) { return AclIsValid(pAcl) ? TRUE : FALSE; }

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_REVISION_MISMATCH);
    return FALSE;
  }
  SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  *sd = SECURITY_DESCRIPTOR{};
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                      BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR* sd = AbsoluteDescriptor(pSecurityDescriptor);
  if (!sd) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  // Both DACL flags are cleared first. With bDaclPresent false, the pointer is cleared and
  // bDaclDefaulted is ignored. The ACL is stored by pointer, so it must stay alive while the
  // descriptor is used.
  sd->Control = static_cast<WORD>(sd->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (bDaclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    if (bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
    sd->Dacl = pDacl;
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                       BOOL bOwnerDefaulted) {
  SECURITY_DESCRIPTOR* sd = AbsoluteDescriptor(pSecurityDescriptor);
  if (!sd) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  // The SID is stored by pointer as given, and a null owner is accepted.
  sd->Owner = pOwner;
  sd->Control = static_cast<WORD>(bOwnerDefaulted ? (sd->Control | SE_OWNER_DEFAULTED)
                                                  : (sd->Control & ~SE_OWNER_DEFAULTED));
  return TRUE;
}

BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                       BOOL bGroupDefaulted) {
  SECURITY_DESCRIPTOR* sd = AbsoluteDescriptor(pSecurityDescriptor);
  if (!sd) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  sd->Group = pGroup;
  sd->Control = static_cast<WORD>(bGroupDefaulted ? (sd->Control | SE_GROUP_DEFAULTED)
                                                  : (sd->Control & ~SE_GROUP_DEFAULTED));
  return TRUE;
}

BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  SECURITY_DESCRIPTOR* sd = AbsoluteDescriptor(pSecurityDescriptor);
  // Owner and group may be null. A DACL is checked only when it is present and not null.
  bool ok = sd && (!sd->Owner || SidIsValid(sd->Owner)) && (!sd->Group || SidIsValid(sd->Group)) &&
            (!(sd->Control & SE_DACL_PRESENT) || !sd->Dacl || AclIsValid(sd->Dacl));
  if (!ok) SetLastError(ERROR_INVALID_SECURITY_DESCR);
  return ok ? TRUE : FALSE;
}

void WINAPI MapGenericMask(PDWORD AccessMask, PGENERIC_MAPPING GenericMapping) {
  if (!AccessMask || !GenericMapping) return;
  DWORD mask = *AccessMask;
  // Each generic bit adds its mapped rights, then all four generic bits are cleared: GENERIC_READ
  // with GenericRead 0x1 gives 0x1.
  if (mask & GENERIC_READ) mask |= GenericMapping->GenericRead;
  if (mask & GENERIC_WRITE) mask |= GenericMapping->GenericWrite;
  if (mask & GENERIC_EXECUTE) mask |= GenericMapping->GenericExecute;
  if (mask & GENERIC_ALL) mask |= GenericMapping->GenericAll;
  *AccessMask = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR pSecurityDescriptor, HANDLE ClientToken, DWORD DesiredAccess,
                        PGENERIC_MAPPING GenericMapping, PPRIVILEGE_SET PrivilegeSet, LPDWORD PrivilegeSetLength,
                        LPDWORD GrantedAccess, LPBOOL AccessStatus) {
  // PrivilegeSet itself is checked later, so that its needed size can be reported back.
  if (!GenericMapping || !PrivilegeSetLength || !GrantedAccess || !AccessStatus) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Token* token = FindToken(ClientToken);
  if (!token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The checks run in this order: a known token, an impersonation token, a level of at least
  // SecurityIdentification, a valid descriptor with owner and group, rights already mapped, then
  // room for the privilege set.
  if (!token->impersonation) {
    SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
    return FALSE;
  }
  if (token->level < SecurityIdentification) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  if (!IsValidSecurityDescriptor(pSecurityDescriptor)) return FALSE;
  SECURITY_DESCRIPTOR* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  if (!sd->Owner || !sd->Group) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  if (DesiredAccess & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) {
    SetLastError(ERROR_GENERIC_NOT_MAPPED);
    return FALSE;
  }
  // The needed size is written back so the caller can retry. No privileges are ever reported in
  // the set.
  if (!PrivilegeSet || *PrivilegeSetLength < sizeof(PRIVILEGE_SET)) {
    *PrivilegeSetLength = sizeof(PRIVILEGE_SET);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  PrivilegeSet->PrivilegeCount = 0;
  PrivilegeSet->Control = 0;

  // Walk the entries in order: a right is decided by the first entry that names it for one of the token's SIDs.
  std::vector<LocalSid> sids = TokenSids(token->uid);
  DWORD allowed = 0;
  DWORD denied = 0;
  // A missing or null DACL grants every standard and specific right. A present DACL with no
  // entries grants none, leaving only the owner's rights.
  if (!(sd->Control & SE_DACL_PRESENT) || !sd->Dacl) {
    allowed = STANDARD_RIGHTS_ALL | SPECIFIC_RIGHTS_ALL;
  } else {
    const BYTE* base = reinterpret_cast<const BYTE*>(sd->Dacl);
    size_t offset = sizeof(ACL);
    for (WORD i = 0; i < sd->Dacl->AceCount; ++i) {
      ACE_HEADER header;
      std::memcpy(&header, base + offset, sizeof(header));
      const BYTE* body = base + offset + sizeof(header);
      offset += header.AceSize;
      // Skipped entries are those of other types, those too short for a mask and an eight-byte
      // SID, those whose SID runs past the entry, and those for SIDs the token lacks.
      if (header.AceType != ACCESS_ALLOWED_ACE_TYPE && header.AceType != ACCESS_DENIED_ACE_TYPE) continue;
      if (header.AceSize < sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + 8) continue;
      const BYTE* sid = body + sizeof(ACCESS_MASK);
      if (!SidIsValid(sid) || sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + SidLength(sid) > header.AceSize) continue;
      if (!TokenHoldsSid(sids, sid)) continue;
      DWORD mask;
      std::memcpy(&mask, body, sizeof(mask));
      MapGenericMask(&mask, GenericMapping);
      if (header.AceType == ACCESS_ALLOWED_ACE_TYPE) {
        // A bit already denied cannot be allowed, and an allowed bit cannot be denied. For
        // example, deny READ_CONTROL and then allow READ_CONTROL | WRITE_DAC leaves only WRITE_DAC
        // allowed.
        allowed |= mask & ~denied;
      } else {
        denied |= mask & ~allowed;
      }
    }
  }
  // The owner may always read and change the descriptor.
  if (TokenHoldsSid(sids, sd->Owner)) allowed |= (READ_CONTROL | WRITE_DAC) & ~denied;

  // A request of 0 is denied. Without MAXIMUM_ALLOWED, every wanted bit must be allowed, and
  // exactly those bits are granted. With MAXIMUM_ALLOWED, the wanted bits must still be allowed
  // and every allowed right is granted, but an empty result is denied. For example,
  // MAXIMUM_ALLOWED alone, with only READ_CONTROL allowed, grants READ_CONTROL.
  DWORD wanted = DesiredAccess & ~MAXIMUM_ALLOWED;
  bool granted = (wanted & ~allowed) == 0 && (wanted != 0 || (DesiredAccess & MAXIMUM_ALLOWED) != 0);
  if (granted && (DesiredAccess & MAXIMUM_ALLOWED)) granted = (allowed | wanted) != 0;
  if (granted) {
    *GrantedAccess = (DesiredAccess & MAXIMUM_ALLOWED) ? (allowed | wanted) : wanted;
    *AccessStatus = TRUE;
  } else {
    *GrantedAccess = 0;
    *AccessStatus = FALSE;
    SetLastError(ERROR_ACCESS_DENIED);
  }
  // TRUE means the check ran. The answer is in *AccessStatus, and ERROR_ACCESS_DENIED is set when
  // that answer is FALSE.
  return TRUE;
}
