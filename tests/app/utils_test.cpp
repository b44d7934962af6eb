// The application's utilities: registry values by path, the e-mail check, XML escaping, the administrator test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app_test_util.h"
#include "app/main_app.h"
#include "standin/environment.h"
#include "standin/security.h"
#include "standin/system.h"

namespace {

// The key under HKEY_CURRENT_USER that the RegistryUtilsTest tests write into and read back.
const char16_t kPath[] = u"Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Test";

class RegistryUtilsTest : public ::testing::Test {
 protected:
  // Held for the whole run of each test of this fixture.
  tvtest::ScopedRegistry registry_;
};

TEST_F(RegistryUtilsTest, DwordRoundTripAndMissingValues) {
  // A missing value reads as 0, the same as a missing key does, so a stored 0 cannot be told apart
  // from absence.
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, kPath, u"count"));
  EXPECT_EQ(1, RegWriteDword(HKEY_CURRENT_USER, kPath, u"count", 5));
  EXPECT_EQ(5u, RegReadDword(HKEY_CURRENT_USER, kPath, u"count"));
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, kPath, u"absent"));
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, u"Software\\Nowhere", u"count"));

  DWORD type = 0;
  std::vector<BYTE> data;
  // The raw read shows that the DWORD writer stores REG_DWORD as four little-endian bytes: 5
  // becomes {5, 0, 0, 0}.
  ASSERT_TRUE(tvtest::ReadRegistryValue(HKEY_CURRENT_USER, kPath, u"count", &type, &data));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ((std::vector<BYTE>{5, 0, 0, 0}), data);
}

TEST_F(RegistryUtilsTest, DwordOfOtherSizes) {
  const BYTE two[] = {0x34, 0x12};
  ASSERT_TRUE(tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"short", REG_BINARY, two, sizeof(two)));
  // A shorter value fills the low end of the DWORD: the bytes {0x34, 0x12} read as 0x1234.
  EXPECT_EQ(0x1234u, RegReadDword(HKEY_CURRENT_USER, kPath, u"short"));
  const BYTE eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"long", REG_QWORD, eight, sizeof(eight)));
  // Eight bytes are too many for a DWORD, and the reader returns 0 instead of the first four
  // bytes.
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, kPath, u"long"));
}

TEST_F(RegistryUtilsTest, StringWritesTextWithItsNul) {
  struct Case {
    std::u16string text;
    DWORD bytes;
  } cases[] = {{u"", 2}, {u"a", 4}, {u"abcde", 12}, {u"49001d", 14}};
  for (const Case& c : cases) {
    EXPECT_EQ(1, RegWriteString(HKEY_CURRENT_USER, kPath, u"text", c.text.c_str()));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(tvtest::ReadRegistryValue(HKEY_CURRENT_USER, kPath, u"text", &type, &data));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(c.bytes, data.size());
    // c_str() supplies the NUL, so the comparison over data.size() bytes checks the terminator as
    // well.
    EXPECT_EQ(0, memcmp(data.data(), c.text.c_str(), data.size()));
  }
}

// The reader accepts at most 128 bytes including the NUL. Anything longer reads as empty rather
// than cut short, and so do an absent value and an absent key.
TEST_F(RegistryUtilsTest, StringReadsUpTo128Bytes) {
  auto read = [](const char16_t* name) {
    CString text = RegReadString(HKEY_CURRENT_USER, kPath, name);
    return std::u16string(text.GetString(), text.GetLength());
  };
  const std::u16string text63(63, u'a'), text64(64, u'b'), text70(70, u'c');
  RegWriteString(HKEY_CURRENT_USER, kPath, u"63", text63.c_str());
  RegWriteString(HKEY_CURRENT_USER, kPath, u"64", text64.c_str());
  RegWriteString(HKEY_CURRENT_USER, kPath, u"70", text70.c_str());
  EXPECT_EQ(text63, read(u"63"));  // 128 bytes with its NUL
  // 64 units plus the NUL is 130 bytes, just over the limit, so the value reads as empty.
  EXPECT_EQ(u"", read(u"64"));
  EXPECT_EQ(u"", read(u"70"));
  EXPECT_EQ(u"", read(u"absent"));
  EXPECT_EQ(u"", std::u16string(RegReadString(HKEY_CURRENT_USER, u"Software\\Nowhere", u"x").GetString()));

  // Text without its NUL ends with the bytes stored; text with an early NUL ends there; an odd byte is dropped.
  const char16_t noNul[] = {u'a', u'b', u'c'};
  tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"nonul", REG_SZ, noNul, sizeof(noNul));
  EXPECT_EQ(u"abc", read(u"nonul"));
  const char16_t early[] = {u'a', 0, u'c', 0};
  tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"early", REG_SZ, early, sizeof(early));
  EXPECT_EQ(u"a", read(u"early"));
  const BYTE odd[] = {'x', 0, 'y'};
  tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"odd", REG_BINARY, odd, sizeof(odd));
  EXPECT_EQ(u"x", read(u"odd"));
  // The type is not checked: a REG_DWORD reads as its bytes.
  RegWriteDword(HKEY_CURRENT_USER, kPath, u"number", 0x00420041);
  // 0x00420041 is stored little-endian as 41 00 42 00, which are the UTF-16 units 'A' and 'B';
  // with no NUL in the value, the text ends after the fourth byte.
  EXPECT_EQ(u"AB", read(u"number"));
}

TEST(VersionNamesTest, NewestFirst) {
  const char16_t* names[] = {u"Windows 8.1", u"Windows 8", u"Windows Server 2012", u"Windows 7",
                             u"Windows Server 2008 R2", u"Windows Server 2008", u"Windows Vista",
                             u"Windows Server 2003 R2", u"Windows Server 2003", u"Windows XP", u"Windows 2000",
                             u"Window98"};
  // Only the first 12 entries are checked, and each one must equal names[i] at the same index.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(g_WindowsVersionNames[i] == names[i]) << i;
}

TEST_F(RegistryUtilsTest, WritersFailWhenTheKeyCannotBeMade) {
  // Only the administrator writes under HKEY_LOCAL_MACHINE.
  standin::SetEffectiveUser(1000);
  EXPECT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"x", u"1"));
  EXPECT_EQ(0, RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"x", 1));
  // The EXPECTs above do not return early, so the effective user is always reset for the tests
  // that follow.
  standin::ResetEffectiveUser();
}

TEST(EmailTest, Syntax) {
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"ab@cd.ef", true},        {"a@cd.ef", false},         {"ab@cdef", false},
      {"ab@c.d.e.f.g", false},   {"ab@c.d.e.fg", true},      {"ab@.cd.ef", false},
      {"ab.@cd.ef", false},      {"ab@cd.ef.", false},       {"ab@cd.ef@", false},
      {"_b@cd.ef", false},       {"a@b.", false},            {"ab@c", false},
      {"ab@cd..ef", true},       {"ab@@cd.ef", false},       {"ab@cd@ef.gh", false},
      {"", false},               {"a b@cd.ef", false},       {"ab@cd.e", true},
      {"9b@cd.ef", true},        {"a_b-c.d@x-y.z_w", true},  {"ab\xE9@cd.ef", false},
      {"ab@c.d", true},          {"a.b@cd", false},          {"ab+c@cd.ef", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.valid, IsValidEmail(CTV_ByteString(c.address))) << c.address;
  }
}

TEST(EmailTest, Characters) {
  for (int ch = 0; ch < 256; ++ch) {
    // Exactly ASCII letters, digits, '_', '-', '.' and '@' count; every byte from 128 to 255 is
    // refused.
    bool expected = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    ch == '_' || ch == '-' || ch == '.' || ch == '@';
    EXPECT_EQ(expected, IsEmailChar(static_cast<uint8_t>(ch))) << ch;
  }
}

TEST(XmlEscapeTest, Table) {
  struct Case {
    const char16_t* text;
    const char16_t* escaped;
  } cases[] = {
      {u"", u""},
      {u"<", u"&lt;"},
      {u"&", u"&amp;"},
      {u"\"", u"&quot;"},
      {u">", u"&gt;"},
      {u"'", u"'"},
      {u"a<b & \"c\">'d'", u"a&lt;b &amp; &quot;c&quot;&gt;'d'"},
      {u"&amp;", u"&amp;amp;"},
  };
  for (const Case& c : cases) {
    // Only <, >, & and " are replaced, and the apostrophe stays as it is. Text that is already
    // escaped is escaped again: "&amp;" becomes "&amp;amp;".
    EXPECT_TRUE(XmlEscape(CTV_WideString(c.text)) == c.escaped);
  }
}

TEST(AdminTest, FollowsTheEffectiveUser) {
  // User 0 counts as the administrator and user 1000 does not.
  standin::SetEffectiveUser(0);
  EXPECT_TRUE(IsUserAdmin());
  standin::SetEffectiveUser(1000);
  EXPECT_FALSE(IsUserAdmin());
  // The test leaves no impersonation behind: the thread has no token of its own afterwards.
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
  // The reset runs after the token check, while user 1000 is still set.
  standin::ResetEffectiveUser();
}

TEST(ServerOsTest, VersionsAndProductTypes) {
  struct Case {
    DWORD platform, major, minor;
    BYTE product;
    bool server;
  } cases[] = {
      {2, 5, 2, VER_NT_WORKSTATION, true},  {2, 5, 2, VER_NT_SERVER, true},
      {2, 5, 0, VER_NT_SERVER, false},      {2, 5, 1, VER_NT_SERVER, false},
      {2, 6, 0, VER_NT_SERVER, true},       {2, 6, 1, VER_NT_WORKSTATION, false},
      {2, 6, 1, VER_NT_DOMAIN_CONTROLLER, true}, {2, 6, 2, VER_NT_SERVER, true},
      {2, 6, 3, VER_NT_SERVER, false},      {2, 10, 0, VER_NT_SERVER, false},
      {2, 4, 0, VER_NT_SERVER, false},      {1, 5, 2, VER_NT_SERVER, false},
  };
  CMainApp app;
  for (const Case& c : cases) {
    // Starting from the current settings keeps every field that a case does not set.
    standin::SystemSettings settings = standin::GetSystemSettings();
    settings.platformId = c.platform;
    settings.majorVersion = c.major;
    settings.minorVersion = c.minor;
    settings.productType = c.product;
    standin::SetSystemSettings(settings);
    EXPECT_EQ(c.server, app.IsServerOS()) << c.major << "." << c.minor << " type " << int(c.product);
  }
  // Put back once after the loop, so every case runs against the settings left by the one before
  // it, apart from the four fields it sets.
  standin::ResetSystemSettings();
}

TEST(AppDirectoryTest, FolderOfTheProgram) {
  CMainApp app;
  struct Case {
    const char16_t* program;
    const char16_t* folder;
  } cases[] = {
      {u"/A/app", u"/A"}, {u"/opt/tavrin/bin/tavrin", u"/opt/tavrin/bin"}, {u"/app", u""}, {u"app", u""},
  };
  for (const Case& c : cases) {
    standin::SetModuleFileName(c.program);
    CTV_WideString folder = app.GetAppDirectory();
    // The folder is built from GetPtr and GetLength, so the comparison does not depend on a
    // terminating NUL.
    EXPECT_EQ(std::u16string(c.folder), std::u16string(folder.GetPtr(), folder.GetLength()));
  }
  standin::SetModuleFileName(nullptr);
}

}  // namespace
