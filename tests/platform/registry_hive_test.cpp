// Hive files as others make them: one built so that its value names fall together under a hash that anyone can
// compute loads in time in proportion to its size, and one that an editor saved as UTF-16 is read and kept in its
// encoding.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform_test_util.h"
#include "registry_hive.h"
#include "registry_values.h"
#include "standin/registry.h"

namespace {

using standin_internal::ParseHive;
using standin_internal::RegKey;

// The letters of the names built below: each is its own upper-case form, as the registry compares names.
const char kNameLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The low 22 bits of FNV-1a over a name's units, from the state before them: what an index of 2^22 slots or fewer
// sees of a name under that well-known hash. The low bits of the product depend on the low bits alone.
constexpr uint32_t kLow22 = (1u << 22) - 1;
uint32_t Fnv1aLow22(uint32_t state, const std::string& units) {
  for (char c : units)
    state = static_cast<uint32_t>((state ^ static_cast<unsigned char>(c)) * 1099511628211ull) & kLow22;
  return state;
}

// 2^blocks names of four letters a block that FNV-1a (from its standard start) takes to the same low 22 bits: at
// each block, two blocks that lead from the state reached so far to one state (found by drawing blocks until two
// meet), so that every choice of one of the two at every block gives that state at the end.
std::vector<std::string> NamesThatCollide(int blocks, std::mt19937* random) {
  std::vector<std::pair<std::string, std::string>> pairs;
  uint32_t state = static_cast<uint32_t>(14695981039346656037ull) & kLow22;
  for (int b = 0; b < blocks; ++b) {
    std::unordered_map<uint32_t, std::string> seen;
    for (;;) {
      std::string block;
      for (int i = 0; i < 4; ++i) block.push_back(kNameLetters[(*random)() % 36]);
      const uint32_t next = Fnv1aLow22(state, block);
      auto found = seen.emplace(next, block);
      if (!found.second && found.first->second != block) {
        pairs.emplace_back(found.first->second, block);
        state = next;
        break;
      }
    }
  }
  std::vector<std::string> names;
  for (uint32_t choice = 0; choice < (1u << blocks); ++choice) {
    std::string name;
    for (int b = 0; b < blocks; ++b) name += (choice >> b) & 1 ? pairs[b].second : pairs[b].first;
    names.push_back(name);
  }
  return names;
}

// A hive file of one key holding a value of each name.
std::string HiveOf(const std::vector<std::string>& names) {
  std::string text = "[Software\\Crowd]\n";
  for (const std::string& name : names) text += "\"" + name + "\"=dword:00000001\n";
  return text;
}

// The values of a hive file whose names were built to fall on one slot of an index under FNV-1a are spread over the
// index as names drawn at random are: loading it looks at about as many slots, not at the square of their number.
TEST(RegistryHiveIndex, NamesBuiltToCollideCostNoMoreThanRandomNames) {
  std::mt19937 random(20240611);
  const int blocks = 13;
  const std::vector<std::string> colliding = NamesThatCollide(blocks, &random);
  ASSERT_EQ(size_t{1} << blocks, colliding.size());
  for (const std::string& name : colliding) {
    ASSERT_EQ(Fnv1aLow22(static_cast<uint32_t>(14695981039346656037ull) & kLow22, name),
              Fnv1aLow22(static_cast<uint32_t>(14695981039346656037ull) & kLow22, colliding[0]));
  }
  std::vector<std::string> drawn;
  for (size_t n = 0; n < colliding.size(); ++n) {
    std::string name;
    for (size_t i = 0; i < colliding[0].size(); ++i) name.push_back(kNameLetters[random() % 36]);
    drawn.push_back(name);
  }

  size_t probes[2] = {};
  int which = 0;
  for (const std::vector<std::string>* names : {&colliding, static_cast<const std::vector<std::string>*>(&drawn)}) {
    RegKey root;
    const std::string text = HiveOf(*names);
    std::vector<size_t> bad;
    ParseHive(text.data(), text.size(), &root, &bad);
    EXPECT_TRUE(bad.empty());
    RegKey* key = root.FindSubkey(u"Software");
    key = key ? key->FindSubkey(u"Crowd") : nullptr;
    ASSERT_NE(nullptr, key);
    ASSERT_EQ(names->size(), key->values.size());
    for (size_t i = 0; i < names->size(); i += 97) {
      const std::string& name = (*names)[i];
      EXPECT_NE(nullptr, key->FindValue(std::u16string(name.begin(), name.end()))) << name;
    }
    probes[which++] = key->IndexProbes();
  }
  EXPECT_LE(probes[1], 2 * drawn.size());
  EXPECT_LE(probes[0], 2 * probes[1]) << "names built to collide: " << probes[0] << " slots looked at, names drawn "
                                      << "at random: " << probes[1];
}

// Bytes of UTF-16 text in one byte order, with its byte-order mark unless told otherwise.
std::string Utf16Bytes(const std::u16string& text, bool bigEndian, bool marked = true) {
  std::string bytes;
  for (char16_t unit : (marked ? u"\uFEFF" : u"") + text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  return bytes;
}

const char16_t kEdited[] =
    u"; saved by an editor\r\n"
    u"[Software\\Tavrin Software\\Settings]\r\n"
    u"\"greeting\"=sz:\"Gr\u00FC\u00DFe \u4F60\u597D \U0001F600\"\r\n"
    u"\"langid\"=sz:\"49016\"\r\n";

const char16_t kKey[] = u"Software\\Tavrin Software\\Settings";

LONG SetString(const char16_t* name, const std::u16string& text) { return tvtest::SetRegistryString(kKey, name, text); }

std::u16string GetString(const char16_t* name) { return tvtest::GetRegistryString(kKey, name); }

class RegistryUtf16Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    standin::SetRegistryDirectory(dir_.path().c_str());
  }
  void TearDown() override { standin::SetRegistryDirectory(nullptr); }
  std::string HivePath() const { return dir_.path() + "/HKEY_CURRENT_USER.txt"; }

  tvtest::TempDir dir_;
};

// A hive file that an editor saved as UTF-16 (with its byte-order mark, in either byte order) is read, and a change
// rewrites its own line and keeps the file in the encoding it had.
TEST_F(RegistryUtf16Test, HiveSavedAsUtf16IsReadAndKeptInItsEncoding) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    ASSERT_TRUE(tvtest::WriteText(HivePath(), Utf16Bytes(kEdited, bigEndian)));
    standin::SetRegistryDirectory(nullptr);
    standin::SetRegistryDirectory(dir_.path().c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(u"Gr\u00FC\u00DFe \u4F60\u597D \U0001F600", GetString(u"greeting"));
    EXPECT_EQ(u"49016", GetString(u"langid"));
    EXPECT_EQ(ERROR_SUCCESS, SetString(u"langid", u"49014"));
    EXPECT_EQ(ERROR_SUCCESS, SetString(u"added", u"\u00E9t\u00E9"));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    std::u16string expected = kEdited;
    expected.replace(expected.find(u"49016"), 5, u"49014");
    expected.insert(expected.find(u"\r\n", expected.find(u"\"langid\"")) + 2, u"\"added\"=sz:\"\u00E9t\u00E9\"\r\n");
    EXPECT_EQ(Utf16Bytes(expected, bigEndian), tvtest::ReadText(HivePath()));
    EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir_.path()));
  }
}

// What in a UTF-16 file is not whole text (a last byte without its pair, half of a surrogate pair) costs the line it
// is on, as a line that cannot be read does in UTF-8: the other values are read, the file is kept as .bak before it
// is first rewritten, and the rewrite keeps the file's lines, the lone half of a pair too, in UTF-16. A last byte
// without its pair is written whole, as U+FFFD.
TEST_F(RegistryUtf16Test, WhatIsNotWholeUtf16CostsItsLine) {
  struct Case {
    const char* what;
    std::u16string text;     // the file's text
    const char* tail;        // bytes after it
    int badLine;             // the line that cannot be read
    std::u16string written;  // the text of the file once langid is set to 49014
  } const cases[] = {
      {"cut in a unit", kEdited, "[", 5,
       u"; saved by an editor\r\n[Software\\Tavrin Software\\Settings]\r\n\"greeting\"=sz:\"Gr\u00FC\u00DFe "
       u"\u4F60\u597D \U0001F600\"\r\n\"langid\"=sz:\"49014\"\r\n\uFFFD"},
      {"half of a pair", u"[Software\\Tavrin Software\\Settings]\r\n\"a\"=sz:\"\xD800\"\r\n\"langid\"=sz:\"49016\"\r\n",
       "", 2, u"[Software\\Tavrin Software\\Settings]\r\n\"a\"=sz:\"\xD800\"\r\n\"langid\"=sz:\"49014\"\r\n"},
      {"half of a pair in a comment", u"; \xDC01\r\n[Software\\Tavrin Software\\Settings]\r\n\"langid\"=sz:\"49016\"",
       "", 0, u"; \xDC01\r\n[Software\\Tavrin Software\\Settings]\r\n\"langid\"=sz:\"49014\""},
  };
  for (const Case& c : cases) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (bigEndian ? ", big-endian" : ", little-endian"));
      tvtest::TempDir dir;
      const std::string hive = dir.path() + "/HKEY_CURRENT_USER.txt";
      const std::string bytes = Utf16Bytes(c.text, bigEndian) + c.tail;
      ASSERT_TRUE(tvtest::WriteText(hive, bytes));
      standin::SetRegistryDirectory(dir.path().c_str());
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(u"49016", GetString(u"langid"));
      if (c.text == kEdited) {
        EXPECT_EQ(u"Gr\u00FC\u00DFe \u4F60\u597D \U0001F600", GetString(u"greeting"));
      }
      EXPECT_EQ(ERROR_SUCCESS, SetString(u"langid", u"49014"));
      const std::string said = ::testing::internal::GetCapturedStderr();
      if (c.badLine == 0) {
        EXPECT_EQ("", said);
        EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt"}), tvtest::ListDir(dir.path()));
      } else {
        EXPECT_EQ("registry: " + hive + ": 1 line(s) cannot be read, the first is line " + std::to_string(c.badLine) +
                      "; they are skipped and stay in the file as they are, and the file is kept as " + hive +
                      ".bak when the hive is next written\n",
                  said);
        EXPECT_EQ(bytes, tvtest::ReadText(hive + ".bak"));
      }
      EXPECT_EQ(Utf16Bytes(c.written, bigEndian), tvtest::ReadText(hive));
    }
  }
}

// A file saved as UTF-16 without a byte-order mark is read as UTF-16 and written back so: no line of UTF-8 is ever
// added to it.
TEST_F(RegistryUtf16Test, Utf16WithoutAByteOrderMarkStaysUtf16) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    // The file starts with a line that can be read, or with one that cannot (whose first character has no zero
    // byte in UTF-16: the first line break tells).
    for (const std::u16string& start : {std::u16string(), std::u16string(u"\u4F60\r\n")}) {
      ASSERT_TRUE(tvtest::WriteText(HivePath(), Utf16Bytes(start + kEdited, bigEndian, false)));
      standin::SetRegistryDirectory(nullptr);
      standin::SetRegistryDirectory(dir_.path().c_str());
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(u"49016", GetString(u"langid"));
      EXPECT_EQ(ERROR_SUCCESS, SetString(u"langid", u"49014"));
      EXPECT_EQ(ERROR_SUCCESS, SetString(u"added", u"\u00E9t\u00E9"));
      EXPECT_EQ(ERROR_SUCCESS, tvtest::SetRegistryString(u"Software\\New", u"n", u"1"));
      const std::string said = ::testing::internal::GetCapturedStderr();
      if (start.empty()) {
        EXPECT_EQ("", said);
      } else {
        EXPECT_EQ(
            "registry: " + HivePath() + ": 1 line(s) cannot be read, the first is line 1; they are skipped and " +
                "stay in the file as they are" +
                (bigEndian ? "" : ", and the file is kept as " + HivePath() + ".bak when the hive is next written") +
                "\n",
            said);
      }
      std::u16string expected = start + kEdited;
      expected.replace(expected.find(u"49016"), 5, u"49014");
      expected.insert(expected.find(u"\r\n", expected.find(u"\"langid\"")) + 2, u"\"added\"=sz:\"\u00E9t\u00E9\"\r\n");
      expected += u"\n[Software\\New]\n\"n\"=sz:\"1\"\n";
      EXPECT_EQ(Utf16Bytes(expected, bigEndian, false), tvtest::ReadText(HivePath()));
    }
  }
}

}  // namespace
