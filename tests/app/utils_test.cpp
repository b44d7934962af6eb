// The application's utilities: registry values by path, the e-mail check, XML escaping, the administrator test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app_test_util.h"
#include "standin/security.h"

namespace {

const char16_t kPath[] = u"Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Test";

class RegistryUtilsTest : public ::testing::Test {
 protected:
  tvtest::ScopedRegistry registry_;
};

TEST_F(RegistryUtilsTest, DwordRoundTripAndMissingValues) {
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, kPath, u"count"));
  EXPECT_EQ(1, RegWriteDword(HKEY_CURRENT_USER, kPath, u"count", 5));
  EXPECT_EQ(5u, RegReadDword(HKEY_CURRENT_USER, kPath, u"count"));
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, kPath, u"absent"));
  EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, u"Software\\Nowhere", u"count"));

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(tvtest::ReadRegistryValue(HKEY_CURRENT_USER, kPath, u"count", &type, &data));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ((std::vector<BYTE>{5, 0, 0, 0}), data);
}

TEST_F(RegistryUtilsTest, DwordOfOtherSizes) {
  const BYTE two[] = {0x34, 0x12};
  ASSERT_TRUE(tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"short", REG_BINARY, two, sizeof(two)));
  EXPECT_EQ(0x1234u, RegReadDword(HKEY_CURRENT_USER, kPath, u"short"));
  const BYTE eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(tvtest::WriteRegistryValue(HKEY_CURRENT_USER, kPath, u"long", REG_QWORD, eight, sizeof(eight)));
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
    EXPECT_EQ(0, memcmp(data.data(), c.text.c_str(), data.size()));
  }
}

TEST_F(RegistryUtilsTest, WritersFailWhenTheKeyCannotBeMade) {
  // Only the administrator writes under HKEY_LOCAL_MACHINE.
  standin::SetEffectiveUser(1000);
  EXPECT_EQ(0, RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"x", u"1"));
  EXPECT_EQ(0, RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"x", 1));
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
    EXPECT_TRUE(XmlEscape(CTV_WideString(c.text)) == c.escaped);
  }
}

TEST(AdminTest, FollowsTheEffectiveUser) {
  standin::SetEffectiveUser(0);
  EXPECT_TRUE(IsUserAdmin());
  standin::SetEffectiveUser(1000);
  EXPECT_FALSE(IsUserAdmin());
  // The test leaves no impersonation behind: the thread has no token of its own afterwards.
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
  standin::ResetEffectiveUser();
}

}  // namespace
