// The registry stand-in: Win32 results and sizes, names without case, and hive files that persist.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform_test_util.h"
#include "standin/registry.h"
#include "standin/security.h"

namespace {

// A path of five parts under the current user's hive, shared by the tests that write strings and
// by the second process, which must name the same key.
const char16_t kLanguages[] = u"Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages";

// Each test gets its own temporary folder as the registry's directory, so hive files written by
// one test never reach another.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    standin::SetRegistryDirectory(dir_.path().c_str());
  }
  void TearDown() override {
    // Detaching the directory and resetting the effective user keep a test that switched to user 0
    // or 1000 from passing that choice on to the next test.
    standin::SetRegistryDirectory(nullptr);
    standin::ResetEffectiveUser();
  }

  // Forgets what the registry holds in memory, so that the next call reads the hive files again.
  void Reopen() {
    standin::SetRegistryDirectory(nullptr);
    standin::SetRegistryDirectory(dir_.path().c_str());
  }

  // HiveText("HKEY_CURRENT_USER") reads <dir>/HKEY_CURRENT_USER.txt, so tests can check how values
  // are written out.
  std::string HiveText(const char* hive) { return tvtest::ReadText(dir_.path() + "/" + hive + ".txt"); }

  tvtest::TempDir dir_;
};

// Creates or opens the key and stores text as REG_SZ. The size counts the terminating NUL, so
// u"49016" is stored as (5 + 1) * 2 = 12 bytes. Any failure code is returned as it is, and the key
// is closed whether or not the set succeeded.
LONG WriteString(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& text) {
  HKEY key;
  LONG rc = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return rc;
}

// Stores raw bytes of any type with exactly the size given. This lets tests write values that
// WriteString never would, such as odd sizes or strings with no terminator.
LONG WriteValue(HKEY root, const char16_t* path, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  HKEY key;
  LONG rc = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return rc;
}

// Reads a value whole: its type and bytes.
LONG ReadValue(HKEY root, const char16_t* path, const char16_t* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY key;
  LONG rc = RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD size = 0;
  // The first query passes no buffer and learns only the type and size. The second fills a buffer
  // of exactly that size, and the resize keeps only the bytes the registry reports as written.
  rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data->assign(size, 0);
    rc = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    data->resize(size);
  }
  RegCloseKey(key);
  return rc;
}

// The UTF-16 bytes of text, with or without the two-byte terminator; u"v1" with its NUL gives (2 +
// 1) * 2 = 6 bytes.
std::vector<BYTE> BytesOf(const std::u16string& text, bool withNul) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(p, p + (text.size() + (withNul ? 1 : 0)) * 2);
}

TEST_F(RegistryTest, StringKeepsItsExactByteSize) {
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"langid", u"49016"));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kLanguages, 0, KEY_QUERY_VALUE, &key));
  DWORD type = 0;
  DWORD size = 0;
  // A null data pointer asks only for the size, which includes the terminator: 12 bytes for five
  // characters.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"langid", nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(12u, size);
  char16_t buffer[64];
  size = sizeof(buffer);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"langid", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  // On success the size is set back to the bytes copied, not left at the buffer's 128.
  EXPECT_EQ(12u, size);
  EXPECT_EQ(std::u16string(u"49016"), std::u16string(buffer));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(RegistryTest, OverLongValueAnswersMoreDataAndTheSizeNeeded) {
  // Seventy characters need (70 + 1) * 2 = 142 bytes, which is past the 128-byte buffer.
  // Sixty-three need exactly 128, the longest string that fits.
  std::u16string seventy(70, u'x');
  std::u16string sixtyThree(63, u'y');
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"long", seventy));
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"fits", sixtyThree));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kLanguages, 0, KEY_QUERY_VALUE, &key));

  BYTE buffer[128];
  // Filling the buffer with a marker lets the loop below prove that a call answering
  // ERROR_MORE_DATA copies nothing into it.
  std::memset(buffer, 0xAB, sizeof(buffer));
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, u"long", nullptr, &type, buffer, &size));
  // The size is set to what the whole value needs, so a caller can allocate that much and ask
  // again.
  EXPECT_EQ(142u, size);
  EXPECT_EQ(REG_SZ, type);
  for (BYTE b : buffer) ASSERT_EQ(0xAB, b);

  size = sizeof(buffer);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"fits", nullptr, &type, buffer, &size));
  EXPECT_EQ(128u, size);
  EXPECT_EQ(sixtyThree, std::u16string(reinterpret_cast<const char16_t*>(buffer)));
  RegCloseKey(key);
}

TEST_F(RegistryTest, AbsentKeysAndValuesAnswerFileNotFound) {
  // The handle starts non-null so the test can see a failed open write null into it.
  HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_QUERY_VALUE, &key));
  EXPECT_EQ(nullptr, key);
  // The machine hive, with nothing written to it, has no such key either.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", 0, KEY_QUERY_VALUE, &key));

  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"langid", u"1"));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kLanguages, 0, KEY_QUERY_VALUE, &key));
  DWORD size = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, u"nChooseLan", nullptr, nullptr, nullptr, &size));
  // A null name asks for the key's unnamed value, which was never set here.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size));
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, u"Software\\MixedCase\\Ünïcode", u"ValueName", u"v1"));
  DWORD type;
  std::vector<BYTE> data;
  // The key path and the value name are spelled in another case, non-ASCII letters included, and
  // still match.
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\ÜNÏCODE", u"VALUENAME", &type, &data));
  EXPECT_EQ(BytesOf(u"v1", true), data);

  // Writing under another case replaces the value and keeps the key's first spelling.
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, u"software\\MIXEDCASE\\ünïcode", u"valuename", u"v2"));
  // Reading under the first spelling finds v2, so the second write changed the same value rather
  // than adding a new one.
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, u"Software\\MixedCase\\Ünïcode", u"ValueName", &type, &data));
  EXPECT_EQ(BytesOf(u"v2", true), data);
  std::string text = HiveText("HKEY_CURRENT_USER");
  // The section header keeps the key's first spelling, with its non-ASCII letters given as escaped
  // bytes, and the value line keeps "ValueName". The lowercase spelling of the second write
  // appears nowhere.
  EXPECT_NE(std::string::npos, text.find("[Software\\MixedCase\\\xC3\x9Cn\xC3\xAF" "code]"));
  EXPECT_NE(std::string::npos, text.find("\"ValueName\"=sz:\"v2\""));
  EXPECT_EQ(std::string::npos, text.find("valuename"));
}

TEST_F(RegistryTest, ValuesOfEveryFormSurviveBeingReadBackFromTheFile) {
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // Each case is a form the hive file must write and parse back unchanged. They include the
  // unnamed value, empty and escaped strings, characters beyond ASCII, a lone surrogate, and
  // REG_SZ data with no terminator, of odd length or with an inner NUL. There are also short
  // DWORDs and a type number of no known kind.
  const std::vector<Case> cases = {
      {u"plain", REG_SZ, BytesOf(u"49001d", true)},
      {u"", REG_SZ, BytesOf(u"the unnamed value", true)},
      {u"empty", REG_SZ, BytesOf(u"", true)},
      {u"escapes \"\\\n", REG_SZ, BytesOf(u"quote \" backslash \\ tab \t cr \r lf \n bell \a", true)},
      {u"non-ascii", REG_SZ, BytesOf(u"Ελληνικά 中文 \U0001F600", true)},
      {u"lone surrogate", REG_SZ, BytesOf(std::u16string(u"a") + char16_t(0xD800) + u"b", true)},
      {u"no terminator", REG_SZ, BytesOf(u"abc", false)},
      {u"odd size", REG_SZ, {0x41, 0x00, 0x42}},
      {u"inner NUL", REG_SZ, BytesOf(std::u16string(u"a\0b", 3), true)},
      {u"expand", REG_EXPAND_SZ, BytesOf(u"%HOME%\\bin", true)},
      {u"dword", REG_DWORD, {0x2A, 0x00, 0x00, 0x80}},
      {u"short dword", REG_DWORD, {0x05, 0x00}},
      {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"binary", REG_BINARY, {0x00, 0xFF, 0x10}},
      {u"none", REG_NONE, {}},
      {u"odd type", 0x12345678u, {0x01}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, WriteValue(HKEY_CURRENT_USER, u"Software\\Forms", c.name, c.type, c.data));
  }
  // Without the reopen, the reads would be answered from memory and the file's format would go
  // untested.
  Reopen();
  for (const Case& c : cases) {
    // On a failure, the hive's text is printed along with it.
    SCOPED_TRACE(tvtest::ReadText(dir_.path() + "/HKEY_CURRENT_USER.txt"));
    // No case uses this type, so a read that leaves the type unset cannot pass.
    DWORD type = 0xFFFF;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, u"Software\\Forms", c.name, &type, &data));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.data, data);
  }
}

TEST_F(RegistryTest, HiveFileIsPlainTextAndNoTemporaryFileStays) {
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"nChooseLan", u"1"));
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"langid", u"49001d"));
  ASSERT_EQ(ERROR_SUCCESS, WriteValue(HKEY_CURRENT_USER, u"Software\\Counts", u"n", REG_DWORD, {5, 0, 0, 0}));
  std::string text = HiveText("HKEY_CURRENT_USER");
  // A DWORD is written as eight hex digits. Each key is a bracketed section followed by its
  // values, one per line.
  EXPECT_NE(std::string::npos, text.find("\n[Software\\Counts]\n\"n\"=dword:00000005\n"));
  // The two values appear in the order they were written.
  EXPECT_NE(std::string::npos,
            text.find("\n[Software\\Tavrin Software\\Tavrin Reader 7.0\\Preferences\\Languages]\n"
                      "\"nChooseLan\"=sz:\"1\"\n\"langid\"=sz:\"49001d\"\n"));
  std::vector<std::string> files = tvtest::ListDir(dir_.path());
  // Only the lock file and the hive remain; any temporary file left over from saving would show up
  // here.
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), files);
}

TEST_F(RegistryTest, EditedFileIsReadAndALineThatCannotBeReadIsKeptAside) {
  std::string original =
      "; edited by hand\n"
      "[Software\\Tavrin Software\\Tavrin Reader]\n"
      "\"installLangid\"=sz:\"49016\"\n"
      "\"broken\"=sz:\"no closing quote\n"
      "\"count\"=dword:10\n";
  ASSERT_TRUE(tvtest::WriteText(dir_.path() + "/HKEY_LOCAL_MACHINE.txt", original));
  DWORD type;
  std::vector<BYTE> data;
  ::testing::internal::CaptureStderr();
  // The file is written by hand before any call touches the machine hive, so this first read loads
  // it and prints the warning to stderr.
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader",
                                     u"installLangid", &type, &data));
  std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, warning.find("line 4"));
  EXPECT_EQ(BytesOf(u"49016", true), data);
  EXPECT_EQ(ERROR_SUCCESS,
            ReadValue(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"count", &type, &data));
  // The dword text 10 is read as hexadecimal: one byte of 0x10, then three zero bytes.
  EXPECT_EQ((std::vector<BYTE>{0x10, 0, 0, 0}), data);
  // The broken line is not loaded as a value.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            ReadValue(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"broken", &type, &data));

  // Writing the machine hive needs the administrator. The first rewrite of the file keeps the text
  // as it was, unreadable line included, in a .bak file.
  standin::SetEffectiveUser(0);
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Software\\Tavrin Reader", u"x", u"y"));
  EXPECT_EQ(original, tvtest::ReadText(dir_.path() + "/HKEY_LOCAL_MACHINE.txt.bak"));
}

TEST_F(RegistryTest, SecondProcessReadsWhatTheFirstWroteAndTheFirstSeesItsChange) {
  // Three values for the second process to find: a short string, a 142-byte string and a DWORD.
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"nChooseLan", u"1"));
  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"langid", std::u16string(70, u'7')));
  ASSERT_EQ(ERROR_SUCCESS, WriteValue(HKEY_CURRENT_USER, kLanguages, u"count", REG_DWORD, {5, 0, 0, 0}));

  // The first process keeps its hives loaded while the second one changes the file.
  DWORD type;
  std::vector<BYTE> data;
  // Reading here loads the hive into this process before the child writes to the file.
  ASSERT_EQ(ERROR_FILE_NOT_FOUND, ReadValue(HKEY_CURRENT_USER, kLanguages, u"fromChild", &type, &data));
  // Runs only the RegistrySecondProcess tests in a second process, giving them the folder through
  // TV_REGISTRY_TEST_CHILD; that process must end with zero.
  ASSERT_EQ(0, tvtest::RunSelf("RegistrySecondProcess.*", "TV_REGISTRY_TEST_CHILD", dir_.path()));
  // The hive was loaded before the child wrote, yet the child's value is found, so a read notices
  // that the file changed.
  ASSERT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, kLanguages, u"fromChild", &type, &data));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(BytesOf(u"written by the second process", true), data);
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, kLanguages, u"nChooseLan", &type, &data));
  // The value written before the child ran is still there after the child rewrote the file.
  EXPECT_EQ(BytesOf(u"1", true), data);
}

// The second process of the test above; it does nothing when run on its own.
TEST(RegistrySecondProcess, ReadsAndWrites) {
  // Only the parent test sets this variable; without it the test skips, so an ordinary run passes
  // over it.
  const char* dir = std::getenv("TV_REGISTRY_TEST_CHILD");
  if (!dir) GTEST_SKIP() << "runs as the second process of the registry test";
  standin::SetRegistryDirectory(dir);
  DWORD type;
  std::vector<BYTE> data;
  // The name in capitals finds the value the parent wrote in mixed case.
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, kLanguages, u"NCHOOSELAN", &type, &data));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(BytesOf(u"1", true), data);
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, kLanguages, u"langid", &type, &data));
  // Seventy characters plus the terminator, at two bytes each: 142 bytes.
  EXPECT_EQ(142u, data.size());
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_CURRENT_USER, kLanguages, u"count", &type, &data));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ((std::vector<BYTE>{5, 0, 0, 0}), data);
  EXPECT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, kLanguages, u"fromChild", u"written by the second process"));
  // A plain TEST has no fixture TearDown, so the directory is detached here before the process
  // ends.
  standin::SetRegistryDirectory(nullptr);
}

TEST_F(RegistryTest, CreateReportsWhetherTheKeyIsNew) {
  HKEY key;
  DWORD disposition = 0;
  // A trailing backslash is accepted, and the disposition says the key was made.
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  RegCloseKey(key);
  // The same path in lower case and without the trailing backslash opens the existing key.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\a\\b", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

  // A subkey relative to an open key; an empty subkey opens the key itself.
  HKEY child;
  // Relative to the open handle, the subkey C is made below Software\A\B.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, u"C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  RegCloseKey(child);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, u"", 0, KEY_READ, &child));
  RegCloseKey(child);
  RegCloseKey(key);
  // After the reopen, the full path to C must come from the file, which shows that keys without
  // values are saved.
  Reopen();
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\A\\B\\C", 0, KEY_READ, &key));
  RegCloseKey(key);
}

TEST_F(RegistryTest, HandleRightsAreEnforced) {
  HKEY key;
  // The handle is opened with KEY_SET_VALUE only.
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\R", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
  DWORD v = 7;
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  DWORD size = 4;
  // Querying through a write-only handle is refused even though the value exists.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExW(key, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\R", 0, KEY_QUERY_VALUE, &key));
  // Setting through a read-only handle is refused as well.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  RegCloseKey(key);
}

TEST_F(RegistryTest, OnlyTheAdministratorWritesTheMachineHive) {
  const char16_t* path = u"Software\\Tavrin Software\\Tavrin Reader";
  // User 1000 is not the administrator: the machine hive refuses the write, while the user's hive
  // and the classes root accept it.
  standin::SetEffectiveUser(1000);
  EXPECT_EQ(ERROR_ACCESS_DENIED, WriteString(HKEY_LOCAL_MACHINE, path, u"installLangid", u"49016"));
  EXPECT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, path, u"installLangid", u"49016"));
  EXPECT_EQ(ERROR_SUCCESS, WriteString(HKEY_CLASSES_ROOT, u".htm", u"", u"htmlfile"));

  standin::SetEffectiveUser(0);
  EXPECT_EQ(ERROR_SUCCESS, WriteString(HKEY_LOCAL_MACHINE, path, u"installLangid", u"49016"));
  // Back as user 1000, the value the administrator wrote can still be read, but a handle that asks
  // to set values cannot be opened.
  standin::SetEffectiveUser(1000);
  DWORD type;
  std::vector<BYTE> data;
  EXPECT_EQ(ERROR_SUCCESS, ReadValue(HKEY_LOCAL_MACHINE, path, u"installLangid", &type, &data));
  HKEY key;
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, &key));
}

TEST_F(RegistryTest, BadArgumentsAnswerTheirErrors) {
  HKEY key;
  // A path that begins with a backslash, and one with an empty part between two backslashes, are
  // both bad path names.
  EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_BAD_PATHNAME,
            RegCreateKeyExW(HKEY_CURRENT_USER, u"A\\\\B", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
  // A key name of 256 characters is too long.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyExW(HKEY_CURRENT_USER, std::u16string(256, u'k').c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr));
  // Volatile keys are not offered.
  EXPECT_EQ(ERROR_NOT_SUPPORTED, RegCreateKeyExW(HKEY_CURRENT_USER, u"V", 0, nullptr, REG_OPTION_VOLATILE,
                                                 KEY_WRITE, nullptr, &key, nullptr));
  // The address of a local variable is not a handle the registry gave out. Closing a predefined
  // root, by contrast, answers success.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(&key)));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(reinterpret_cast<HKEY>(&key), u"x", 0, KEY_READ, &key));

  ASSERT_EQ(ERROR_SUCCESS, WriteString(HKEY_CURRENT_USER, u"Software\\P", u"v", u"x"));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\P", 0, KEY_ALL_ACCESS, &key));
  DWORD reserved = 0;
  DWORD size = 0;
  BYTE buffer[8];
  // Four calls are refused as invalid or inaccessible: a non-null reserved pointer, a buffer with
  // no size, a nonzero reserved argument, and a null buffer with a nonzero size.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"v", &reserved, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(key, u"v", nullptr, nullptr, buffer, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExW(key, u"v", 1, REG_SZ, buffer, 2));
  EXPECT_EQ(ERROR_NOACCESS, RegSetValueExW(key, u"v", 0, REG_SZ, nullptr, 2));
  RegCloseKey(key);
}

TEST_F(RegistryTest, UnwritableFolderFailsTheWriteAndChangesNothing) {
  // A plain file stands where the registry folder's parent would have to be, so the folder cannot
  // be made.
  std::string blocker = dir_.path() + "/file";
  ASSERT_TRUE(tvtest::WriteText(blocker, "not a folder"));
  standin::SetRegistryDirectory((blocker + "/registry").c_str());
  EXPECT_EQ(ERROR_CANTWRITE, WriteString(HKEY_CURRENT_USER, u"Software\\X", u"v", u"x"));
  HKEY key;
  // The failed write left no key behind in memory either.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\X", 0, KEY_READ, &key));
}

}  // namespace
