// The security stand-in: the administrator check follows the effective user.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "standin/security.h"

namespace {

// Undoes both kinds of state the tests change, the thread's impersonation and the effective user,
// so no test inherits another's.
class SecurityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    RevertToSelf();
    standin::ResetEffectiveUser();
  }
};

// The administrator test as a program makes it: impersonate, take the thread's token, and check read access to
// a descriptor whose list allows only the Administrators group.
bool CheckAdministrator(DWORD* lastError = nullptr) {
  // Impersonating gives the thread its own token for the access check; failing to impersonate
  // answers false.
  if (!ImpersonateSelf(SecurityImpersonation)) return false;
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    // Only a missing thread token falls back to the process token; any other failure answers
    // false.
    if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return false;
    }
  }
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL acl = nullptr;
  BOOL status = FALSE;
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &admins)) {
    sd = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    // Header plus one allowed entry, less the DWORD where the entry's SID begins (the SID's own
    // length counts it), plus the SID: for a 16-byte SID, 8 + 12 - 4 + 16 = 32.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(admins);
    acl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
    // One entry grants rights 1 and 2 (mask 3) to the Administrators group; if any step in the &&
    // chain fails, the check is skipped and status stays FALSE.
    if (sd && acl && InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) &&
        InitializeAcl(acl, aclSize, ACL_REVISION2) && AddAccessAllowedAce(acl, ACL_REVISION2, 3, admins) &&
        SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE)) {
      SetSecurityDescriptorGroup(sd, admins, FALSE);
      SetSecurityDescriptorOwner(sd, admins, FALSE);
      if (IsValidSecurityDescriptor(sd)) {
        // Generic read, write, execute and all map to 1, 2, 0 and 3; the requested right 1 is
        // already specific, so the mapping is only passed along.
        GENERIC_MAPPING mapping = {1, 2, 0, 3};
        PRIVILEGE_SET privileges;
        DWORD privilegesLength = sizeof(privileges);
        DWORD granted = 0;
        // AccessCheck sets status to whether right 1 was granted, and that is the answer; a
        // failing call forces FALSE and hands its error to lastError when one was asked for.
        if (AccessCheck(sd, token, 1, &mapping, &privileges, &privilegesLength, &granted, &status)) {
          RevertToSelf();
        } else {
          status = FALSE;
          if (lastError) *lastError = GetLastError();
        }
      }
    }
  }
  // Frees whatever was allocated, also on the paths where a later step failed.
  if (acl) LocalFree(acl);
  if (sd) LocalFree(sd);
  if (admins) FreeSid(admins);
  return status != FALSE;
}

TEST_F(SecurityTest, AdministratorAnswerFollowsTheEffectiveUser) {
  // Effective user 0 is the administrator and 1000 is not; going back to 0 shows the answer is
  // worked out on each call rather than kept from the first.
  standin::SetEffectiveUser(0);
  EXPECT_TRUE(CheckAdministrator());
  standin::SetEffectiveUser(1000);
  EXPECT_FALSE(CheckAdministrator());
  standin::SetEffectiveUser(0);
  EXPECT_TRUE(CheckAdministrator());
}

TEST_F(SecurityTest, SizesAreThoseOfThisBuild) {
  // The descriptor's minimum length is the structure's size here; the ACL arithmetic is that of the wire format.
  EXPECT_EQ(sizeof(SECURITY_DESCRIPTOR), SECURITY_DESCRIPTOR_MIN_LENGTH);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &sid));
  // Revision, count and 6-byte authority make 8 bytes, plus 4 for each of the two subauthorities:
  // 16.
  EXPECT_EQ(16u, GetLengthSid(sid));
  // 8-byte ACL header, 12-byte entry less its 4-byte SID start, plus 16: 32, the size
  // CheckAdministrator allocates.
  EXPECT_EQ(32u, sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid));
  FreeSid(sid);
}

TEST_F(SecurityTest, ThreadTokenExistsOnlyWhileImpersonating) {
  HANDLE token = nullptr;
  // Before impersonating, the thread has no token, and the error says so.
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
  EXPECT_NE(nullptr, token);
  ASSERT_TRUE(RevertToSelf());
  // Reverting removes the thread token again.
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
}

// Each test starts with a descriptor owned by and grouped under Administrators, an empty list not
// yet attached to it, and the token of the thread impersonating the current effective user.
class AccessCheckTest : public SecurityTest {
 protected:
  void SetUp() override {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    // 32 and 544 are the values of the builtin-domain and Administrators constants used in
    // CheckAdministrator; the next SID, world authority with subauthority 0, is Everyone.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &admins_));
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &everyone_));
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION));
    // The list starts empty; each test adds its entries and attaches it, or attaches none.
    ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(aclBuffer_), sizeof(aclBuffer_), ACL_REVISION));
    SetSecurityDescriptorOwner(&sd_, admins_, FALSE);
    SetSecurityDescriptorGroup(&sd_, admins_, FALSE);
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token_));
  }
  void TearDown() override {
    FreeSid(admins_);
    FreeSid(everyone_);
    // The base TearDown then reverts impersonation and resets the user, after the SIDs are freed.
    SecurityTest::TearDown();
  }
  PACL acl() { return reinterpret_cast<PACL>(aclBuffer_); }
  // Takes the token of a thread impersonating the user with this id (0: the administrator).
  void TakeTokenOf(uint32_t user) {
    // The user is set before impersonating so the new thread token carries it; reverting first
    // drops the token taken in SetUp or by an earlier call.
    standin::SetEffectiveUser(user);
    RevertToSelf();
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token_));
  }
  // Answers AccessCheck's status, or -1 when the call fails.
  int Check(DWORD desired, DWORD* granted) {
    // Generic all maps to 7, the union of read 1, write 2 and execute 4.
    GENERIC_MAPPING mapping = {1, 2, 4, 7};
    PRIVILEGE_SET privileges;
    DWORD length = sizeof(privileges);
    BOOL status = FALSE;
    // -1 keeps a call that failed apart from a check that ran and denied.
    if (!AccessCheck(&sd_, token_, desired, &mapping, &privileges, &length, granted, &status)) return -1;
    return status ? 1 : 0;
  }

  PSID admins_ = nullptr;
  PSID everyone_ = nullptr;
  SECURITY_DESCRIPTOR sd_;
  // An ACL and its entries are aligned to 4 bytes; 128 bytes leave room for two Everyone entries
  // of 20 bytes each after the 8-byte header.
  alignas(4) BYTE aclBuffer_[128];
  HANDLE token_ = nullptr;
};

TEST_F(AccessCheckTest, EntriesDecideInOrder) {
  // Deny right 2, then allow rights 1 and 2, both to Everyone; the first entry that speaks to a
  // right decides it.
  ASSERT_TRUE(AddAccessDeniedAce(acl(), ACL_REVISION, 2, everyone_));
  ASSERT_TRUE(AddAccessAllowedAce(acl(), ACL_REVISION, 3, everyone_));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, acl(), FALSE));
  // The descriptor's owner, the Administrators group, may also read and change it whatever the list says: so may
  // an administrator's token, and no other user's.
  const struct {
    uint32_t user;
    DWORD mostAllowed;
  } cases[] = {{0, 1u | READ_CONTROL | WRITE_DAC}, {1000, 1u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    TakeTokenOf(c.user);
    // 99 would show a check that left granted untouched.
    DWORD granted = 99;
    EXPECT_EQ(1, Check(1, &granted));
    EXPECT_EQ(1u, granted);
    // Right 2 meets the deny entry first, so asking for 3 is refused: granted is 0 and the error
    // is ERROR_ACCESS_DENIED, though the call itself succeeds.
    EXPECT_EQ(0, Check(3, &granted));
    EXPECT_EQ(0u, granted);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // The most allowed is what the entries grant less what they deny first: 3 less 2 leaves 1, and
    // for the administrator the owner's rights are added.
    EXPECT_EQ(1, Check(MAXIMUM_ALLOWED, &granted));
    EXPECT_EQ(c.mostAllowed, granted);
  }
}

TEST_F(AccessCheckTest, NoListGrantsEverythingAndAnEmptyListNothing) {
  // A present but null list grants any right, here all of 7.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, nullptr, FALSE));
  DWORD granted = 0;
  EXPECT_EQ(1, Check(7, &granted));
  // The same kind of check against the attached empty list denies even right 1 to user 1000.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, acl(), FALSE));
  TakeTokenOf(1000);
  EXPECT_EQ(0, Check(1, &granted));
}

TEST_F(AccessCheckTest, RefusesWhatItCannotCheck) {
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd_, TRUE, acl(), FALSE));
  DWORD granted;
  // A generic right must be mapped before the check, so asking for one is refused outright with
  // -1.
  EXPECT_EQ(-1, Check(GENERIC_READ, &granted));
  EXPECT_EQ(static_cast<DWORD>(ERROR_GENERIC_NOT_MAPPED), GetLastError());

  HANDLE primary;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &primary));
  // A primary token is refused: AccessCheck needs an impersonation token.
  token_ = primary;
  EXPECT_EQ(-1, Check(1, &granted));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_IMPERSONATION_TOKEN), GetLastError());

  // The thread has been impersonating since SetUp, so its token opens again.
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token_));
  // Without an owner the descriptor is refused as invalid; the owner is put back so the next check
  // fails only on the buffer length.
  SetSecurityDescriptorOwner(&sd_, nullptr, FALSE);
  EXPECT_EQ(-1, Check(1, &granted));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR), GetLastError());
  SetSecurityDescriptorOwner(&sd_, admins_, FALSE);

  GENERIC_MAPPING mapping = {1, 2, 4, 7};
  PRIVILEGE_SET privileges;
  // 4 bytes cannot hold a PRIVILEGE_SET; the failure reports the needed length back through
  // length.
  DWORD length = 4;
  BOOL status;
  EXPECT_FALSE(AccessCheck(&sd_, token_, 1, &mapping, &privileges, &length, &granted, &status));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(sizeof(PRIVILEGE_SET), length);
}

TEST_F(AccessCheckTest, AclRefusesAnEntryThatDoesNotFit) {
  alignas(4) BYTE small[sizeof(ACL) + 20];  // room for an entry of Everyone, not of Administrators
  PACL list = reinterpret_cast<PACL>(small);
  ASSERT_TRUE(InitializeAcl(list, sizeof(small), ACL_REVISION));
  // Everyone's 12-byte SID makes an entry of 8 + 12 = 20 that fits; the 16-byte Administrators SID
  // needs 24.
  EXPECT_FALSE(AddAccessAllowedAce(list, ACL_REVISION, 1, admins_));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED), GetLastError());
  EXPECT_TRUE(AddAccessAllowedAce(list, ACL_REVISION, 1, everyone_));
  // The refused entry left the list as it was, so it still takes the smaller entry and stays
  // valid.
  EXPECT_TRUE(IsValidAcl(list));
}

TEST(LocalMemoryTest, ZeroFilledBlocksAndRefusedFlags) {
  // LPTR blocks come back zero-filled.
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(0, block[i]);
  // LocalFree answers null on success, and also when given null.
  EXPECT_EQ(nullptr, LocalFree(block));
  EXPECT_EQ(nullptr, LocalFree(nullptr));
  // A fixed block of zero bytes still gets a non-null handle, which is then freed.
  HLOCAL empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(nullptr, empty);
  LocalFree(empty);
  // Movable blocks are refused, with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(nullptr, LocalAlloc(LMEM_MOVEABLE, 16));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
