// Language files that cannot be used: each broken file (missing, a folder, empty, over 16 MiB, junk, made with
// another key, cut short, going on after its root, nested deeper than the XML reader reads, without the program's
// section) is said once on standard error with its path and the reason, the texts are the built-in English ones,
// and the about dialog names the language actually shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/about_dlg.h"
#include "app/app_langfile.h"
#include "app/app_langkey.h"
#include "app/app_language.h"
#include "app/app_utils.h"
#include "app_test_util.h"
#include "dialog_steps.h"
#include "tdrm/tdrm_crypto.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_xml.h"

namespace {

using tvtest::U16;
using tvtest::U8;

class LangFileProblemTest : public tvtest::BuiltInLanguageTest {
 protected:
  void TearDown() override {
    FreeLanguageDocument();
    tvtest::BuiltInLanguageTest::TearDown();
  }
  void Choose(const char16_t* id) {
    ASSERT_EQ(1, RegWriteString(HKEY_CURRENT_USER, kLanguagePrefsKey, u"nChooseLan", id));
  }
  // Starts the language as the program does; answers what was said on standard error.
  std::string Start() {
    ::testing::internal::CaptureStderr();
    InitLanguage();
    return ::testing::internal::GetCapturedStderr();
  }

  tvtest::ScopedRegistry registry_;
  tvtest::ScopedProgramFolder program_;
};

// The test file enciphered with a key that is not the program's.
std::string EncipheredWithAnotherKey() {
  std::string bytes = tvtest::PlainLanguageFile();
  const char key[] = "Not-The-Language-Files-Key";
  Rc4CryptBlock(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()),
                reinterpret_cast<const uint8_t*>(key), static_cast<int32_t>(sizeof(key) - 1));
  return bytes;
}

// The test file with a dialog of groups nested that deep in the program's section, before its strings.
std::string WithDeepDialogFirst(int depth) {
  std::string file = tvtest::PlainLanguageFile();
  std::string dialog = "<Dialogs><Dialog id=\"900\">";
  for (int i = 0; i < depth; ++i) dialog += "<Group>";
  for (int i = 0; i < depth; ++i) dialog += "</Group>";
  dialog += "</Dialog></Dialogs>\n";
  const size_t at = file.find("<Strings>", file.find("<Reader>"));
  if (at == std::string::npos) return std::string();
  return file.insert(at, dialog);
}

// A language file whose one text holds the Latin-1 letters U with diaeresis and e with acute accent.
const char kLatin1Text[] =
    "<Language><Reader><Strings><String id=\"1201\" text=\"\xDC" "ber \xE9t\xE9\"/></Strings></Reader></Language>\n";

// A text as an editor saves it in UTF-16 ("Unicode") or UTF-32: a byte-order mark (when asked for), then the
// units in the byte order.
std::string WideFile(const std::u16string& text, size_t unitBytes, bool bigEndian, bool mark = true) {
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (unitBytes == 4 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    points += c;
  }
  if (mark) points.insert(points.begin(), U'\uFEFF');
  std::string bytes;
  for (char32_t c : points) {
    for (size_t b = 0; b < unitBytes; ++b) {
      const size_t shift = 8 * (bigEndian ? unitBytes - 1 - b : b);
      bytes += static_cast<char>((c >> shift) & 0xFF);
    }
  }
  return bytes;
}
std::string Utf16File(const std::u16string& text, bool bigEndian) { return WideFile(text, 2, bigEndian); }

// A language file whose one text is given in UTF-16, after an XML declaration that names the encoding given
// (none when empty).
std::u16string Utf16Document(const std::u16string& encoding, const std::u16string& text) {
  std::u16string declaration = encoding.empty() ? u"" : u"<?xml version=\"1.0\" encoding=\"" + encoding + u"\"?>\r\n";
  return declaration + u"<Language><Reader><Strings><String id=\"1201\" text=\"" + text +
         u"\"/></Strings></Reader></Language>\r\n";
}

// A file of 407 bytes in TSCII whose text is its ligature sri (one byte, four Tamil letters, 12 bytes in UTF-8)
// again and again.
std::string TsciiFile() {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"TSCII\"?>\n<Language><Reader><Strings><String id=\"1201\" text=\"";
  const std::string tail = "\"/></Strings></Reader></Language>\n";
  return head + std::string(407 - head.size() - tail.size(), '\x82') + tail;
}

// The text of that file: its ligature as the four letters it stands for, once for each byte.
std::u16string TsciiFileText() {
  const std::string file = TsciiFile();
  std::u16string text;
  for (char c : file) {
    if (c == '\x82') text += u"\u0BB8\u0BCD\u0BB0\u0BC0";
  }
  return text;
}

TEST_F(LangFileProblemTest, EachBrokenFileIsSaidAndEnglishIsShown) {
  const std::string plain = tvtest::PlainLanguageFile();
  ASSERT_FALSE(plain.empty());
  struct Case {
    const char16_t* choice;
    std::string contents;  // "<folder>": a folder at the file's place; "<none>": nothing there; "<huge>": 16 MiB + 1
    const char* reason;
  } cases[] = {
      {u"49016", "<none>", "there is no such file"},
      {u"49016", "<folder>", "it is a folder, not a file"},
      {u"49016", "", "it is empty"},
      {u"49016", "<huge>", "it is larger than 16 MiB"},
      {u"49116", "\x01\x02 junk, not a document", "its text is not XML"},
      {u"49016", EncipheredWithAnotherKey(),
       "its text is not XML once deciphered (made with another key, or damaged)"},
      {u"49116", plain.substr(0, plain.size() / 2), "it is cut short: its document does not end"},
      {u"49116", plain + "<!-- the end", "it is cut short: its document does not end"},
      // The reader stops at the 1025th level, before the strings (the groups lie below four levels).
      {u"49116", WithDeepDialogFirst(1100), "its elements nest more than 1024 deep, deeper than they are read"},
      {u"49116", WithDeepDialogFirst(1021), "its elements nest more than 1024 deep, deeper than they are read"},
      {u"49116", plain + "<Language/>\n", "its document goes on after its root element ends"},
      {u"49116", plain + "<!-- end --> trailing words", "its document goes on after its root element ends"},
      {u"49116", "<Language><Other><Strings/></Other></Language>\n",
       "it holds no texts of this program (no <Reader> section)"},
      // Latin-1 letters in a file that declares no encoding, or UTF-8, would be dropped from its texts.
      {u"49116", std::string(kLatin1Text),
       "its text is not UTF-8, and it declares no other encoding (as <?xml version=\"1.0\" "
       "encoding=\"ISO-8859-1\"?> at its start)"},
      {u"49116", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + std::string(kLatin1Text),
       "its text is not UTF-8, and it declares no other encoding (as <?xml version=\"1.0\" "
       "encoding=\"ISO-8859-1\"?> at its start)"},
      {u"49116", "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?>\n" + std::string(kLatin1Text),
       "the encoding it declares is not known here"},
      {u"49116", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n" + std::string(kLatin1Text),
       "its text is not in the encoding it declares"},
      // A byte-order mark makes a text UTF-16, whatever its declaration names; one unit needs two bytes.
      {u"49116", Utf16File(Utf16Document(u"ISO-8859-1", u"\u00DCber"), false),
       "its text is not in the encoding it declares"},
      {u"49116", Utf16File(Utf16Document(u"UTF-16", u"\u00DCber"), true) + "<",
       "its text is not in the encoding it declares"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const uint16_t id = static_cast<uint16_t>(std::stoi(U8(CTV_WideString(c.choice))));
    const std::string path = U8(GetLanguageFilePath(id));
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (c.contents == "<folder>") {
      std::filesystem::create_directories(path);
    } else if (c.contents == "<huge>") {
      tvtest::ScopedProgramFolder::Put(path, "");
      ASSERT_EQ(0, truncate(path.c_str(), APP_LANG_FILE_MAX_SIZE + 1));
    } else if (c.contents != "<none>") {
      tvtest::ScopedProgramFolder::Put(path, c.contents);
    }
    Choose(c.choice);
    const std::string said = Start();
    EXPECT_EQ(nullptr, g_pLangDocument);
    const std::string name = id > 49100 ? "German (49116)" : "German (49016)";
    EXPECT_EQ(name + ": the language file " + path + " cannot be used: " + c.reason +
                  "; the texts are shown in English\n",
              said);
    EXPECT_EQ(u"Tavrin Reader", U16(GetLangString(APP_LANG_SECTION, 1201)));
    EXPECT_EQ(LANGID_BUILTIN, GetShownLanguageId());
    EXPECT_EQ(u"English", U16(GetShownLanguageDisplayName()));
    EXPECT_EQ(1111u, GetShownLanguagePngId(5));
  }
}

TEST_F(LangFileProblemTest, WholeFileIsUsedAndNothingIsSaid) {
  tvtest::ScopedProgramFolder::Put(U8(GetLanguageFilePath(49116)), tvtest::PlainLanguageFile());
  Choose(u"49116");
  EXPECT_EQ("", Start());
  ASSERT_NE(nullptr, g_pLangDocument);
  // The plain German file shows the German name and flag.
  EXPECT_EQ(u"German", U16(GetShownLanguageDisplayName()));
  EXPECT_EQ(1113u, GetShownLanguagePngId(5));
  // A file that ends in comments and spaces after its root is whole too.
  std::string commented = tvtest::PlainLanguageFile() + "<!-- end -->\n<?done?>  \n";
  CXML_Element* document =
      ParseLanguageData(reinterpret_cast<uint8_t*>(&commented[0]), static_cast<uint32_t>(commented.size()), true);
  EXPECT_NE(nullptr, document);
  delete document;
  FreeLanguageDocument();
}

// Dialogs nested as deep as the XML reader reads (1024 levels: the groups lie below four) are read whole, and the
// strings after them are found.
TEST_F(LangFileProblemTest, DeepDialogsWithinTheReadersDepthAreRead) {
  for (int depth : {1000, 1020}) {
    SCOPED_TRACE(depth);
    std::string file = WithDeepDialogFirst(depth);
    if (depth > 1000) CryptLanguageData(reinterpret_cast<uint8_t*>(&file[0]), static_cast<uint32_t>(file.size()));
    const char16_t* choice = depth > 1000 ? u"49016" : u"49116";
    tvtest::ScopedProgramFolder::Put(U8(GetLanguageFilePath(depth > 1000 ? 49016 : 49116)), file);
    Choose(choice);
    EXPECT_EQ("", Start());
    ASSERT_NE(nullptr, g_pLangDocument);
    EXPECT_EQ(u"Tavrin Leser", U16(GetLangString(APP_LANG_SECTION, 1201)));
    FreeLanguageDocument();
  }
}

// Wherever memory runs out while a file is read, the file is read whole or refused for it: never taken with a
// text or a section left out.
TEST_F(LangFileProblemTest, AFileReadWithoutEnoughMemoryIsNotTakenShort) {
  const std::string plain = tvtest::PlainLanguageFile();
  ASSERT_FALSE(plain.empty());
  int requests = 0;
  {
    std::string bytes = plain;
    tvtest::ScopedFailingHeap counting(1 << 30);
    delete ParseLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()), true);
    requests = (1 << 30) - counting.left();
  }
  ASSERT_GT(requests, 50);
  int refused = 0;
  for (int n = 0; n <= 2 * requests + 1; ++n) {
    // Every request from the n-th on fails, or (second half) only that one.
    std::string bytes = plain;
    LangFileProblem problem = kLangFileUsable;
    {
      tvtest::ScopedFailingHeap heap(n % (requests + 1), n > requests);
      g_pLangDocument =
          ParseLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()), true, &problem);
    }
    if (problem == kLangFileUsable) {
      ASSERT_NE(nullptr, g_pLangDocument);
      EXPECT_EQ(u"Tavrin Leser", U16(GetLangString(APP_LANG_SECTION, 1201))) << "failing request " << n;
      EXPECT_EQ(u"A\tB\nC", U16(GetLangString(APP_LANG_SECTION, 1300))) << "failing request " << n;
      EXPECT_EQ(u"Version 7.0 (de)",
                U16(LookupLangText(g_pLangDocument, APP_LANG_SECTION, "Dialogs", u"100", u"1001", "text")))
          << "failing request " << n;
    } else {
      EXPECT_EQ(nullptr, g_pLangDocument);
      EXPECT_EQ(kLangFileNoMemory, problem) << "failing request " << n;
      ++refused;
    }
    FreeLanguageDocument();
  }
  EXPECT_GT(refused, 0);
}

// A file in another encoding that its XML declaration names is read in that encoding, plain or enciphered.
TEST_F(LangFileProblemTest, DeclaredEncodingIsHonoured) {
  struct Case {
    const char16_t* choice;
    std::string contents;
    std::u16string text;
  } cases[] = {
      {u"49116", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + std::string(kLatin1Text),
       u"\u00DCber \u00E9t\u00E9"},
      {u"49016", "<?xml version='1.0' encoding='latin1' ?>" + std::string(kLatin1Text), u"\u00DCber \u00E9t\u00E9"},
      {u"49116",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding = \"windows-1252\"?><Language><Reader><Strings>"
       "<String id=\"1201\" text=\"\x80 5\"/></Strings></Reader></Language>",
       u"\u20AC 5"},
      {u"49116", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language><Reader><Strings><String id=\"1201\" "
                 "text=\"\xC3\x9C" "ber\"/></Strings></Reader></Language>",
       u"\u00DCber"},
      // Each byte of the 407 grows to 12 in UTF-8.
      {u"49116", TsciiFile(), TsciiFileText()},
      // UTF-16 with a byte-order mark, as an editor saves "Unicode", in either byte order, with or without a
      // declaration naming it.
      {u"49116", Utf16File(Utf16Document(u"UTF-16", u"\u00DCber \u0639\u0631\u0628\u064A \U0001F600"), false),
       u"\u00DCber \u0639\u0631\u0628\u064A \U0001F600"},
      {u"49016", Utf16File(Utf16Document(u"utf-16", u"\u00DCber"), true), u"\u00DCber"},
      {u"49116", Utf16File(Utf16Document(u"UTF-16LE", u"\u00DCber"), false), u"\u00DCber"},
      {u"49016", Utf16File(Utf16Document(u"", u"\u00DCber"), false), u"\u00DCber"},
      // Without a byte-order mark, told by how the declaration's '<?' is written; and UTF-32.
      {u"49116", WideFile(Utf16Document(u"UTF-16LE", u"\u00DCber"), 2, false, false), u"\u00DCber"},
      {u"49016", WideFile(Utf16Document(u"UTF-16BE", u"\u00DCber \U0001F600"), 2, true, false),
       u"\u00DCber \U0001F600"},
      {u"49116", WideFile(Utf16Document(u"UTF-32", u"\u00DCber \U0001F600"), 4, false), u"\u00DCber \U0001F600"},
      {u"49016", WideFile(Utf16Document(u"UTF-32BE", u"\u0639\u0631"), 4, true, false), u"\u0639\u0631"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.contents.substr(0, 60)));
    const uint16_t id = static_cast<uint16_t>(std::stoi(U8(CTV_WideString(c.choice))));
    std::string bytes = c.contents;
    if (id < 49100) CryptLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()));
    tvtest::ScopedProgramFolder::Put(U8(GetLanguageFilePath(id)), bytes);
    Choose(c.choice);
    EXPECT_EQ("", Start());
    EXPECT_NE(nullptr, g_pLangDocument);
    EXPECT_EQ(c.text, U16(GetLangString(APP_LANG_SECTION, 1201)));
    FreeLanguageDocument();
  }
}

TEST_F(LangFileProblemTest, AboutDialogNamesTheLanguageShown) {
  struct Case {
    const char16_t* choice;
    bool broken;
    const char16_t* name;
    uint32_t picture;
  } cases[] = {
      {u"49116", false, u"German", 1113},
      {u"49116", true, u"English", 1111},
      {u"49014", true, u"English", 1111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(CTV_WideString(c.choice)));
    Choose(c.choice);
    uint16_t id = ChooseLanguageId();
    std::string contents = tvtest::PlainLanguageFile();
    if (id < 49100) contents = tvtest::EncipheredLanguageFile();
    if (c.broken) contents.resize(contents.size() - 20);
    tvtest::ScopedProgramFolder::Put(U8(GetLanguageFilePath(id)), contents);
    Start();
    EXPECT_EQ(c.broken, g_pLangDocument == nullptr);
    CAboutDlg dialog;
    tvtest::RunDialogSteps(dialog, {[&](HWND hwnd) {
                             EXPECT_EQ(c.name, afxtest::TextOf(GetDlgItem(hwnd, IDC_LANGUAGE_NAME)));
                             EXPECT_EQ(c.picture, dialog.m_LanguagePicture.m_nPngId);
                           }});
    FreeLanguageDocument();
  }
}

// A language file that asks for the largest dialog it can (32767 x 32767): the window keeps its size, while its
// pixels and any picture taken of it stop at the surface's cap instead of growing to gigabytes.
TEST_F(LangFileProblemTest, HugeDialogFromALanguageFileHasABoundedPicture) {
  std::string xml =
      "<L><Reader><Dialogs><D id=\"110\" text=\"Huge\" left=\"0\" top=\"0\" width=\"32767\" "
      "height=\"32767\"/></Dialogs></Reader></L>";
  g_pLangDocument = ParseLanguageData(reinterpret_cast<uint8_t*>(&xml[0]), static_cast<uint32_t>(xml.size()), true);
  ASSERT_NE(nullptr, g_pLangDocument);
  CAboutDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND hwnd) {
                           RECT r{};
                           GetWindowRect(hwnd, &r);
                           EXPECT_EQ(32767, r.right - r.left);
                           standin::Picture picture;
                           ASSERT_TRUE(standin::TakePicture(hwnd, &picture));
                           EXPECT_EQ(4096, picture.width);
                           EXPECT_EQ(4096, picture.height);
                           EXPECT_EQ(size_t{4096} * 4096, picture.pixels.size());
                         }});
  FreeLanguageDocument();
}

}  // namespace
