/*
 * Checks the XML reader in tvcrt by parsing documents and comparing each tree with a compact text
 * picture of it. Utf8, Str and Dump turn trees, names and values into std::string, and RunCases
 * pairs each document with the picture its tree must give. Further tests cover the byte-class
 * table, the offset and ParseEnd that Parse reports, the nesting bound, reading through a reader
 * that hands out blocks, allocators that count or fail requests, and CXML_AttrMap set against a
 * plain list model. The last test runs this same program again with fork and exec, so that seeds
 * drawn in separate runs can be compared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "counting_allocator.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_xml.h"
#include "tvcrt/tv_xml_parser.h"

namespace {

// Converts UTF-16 code units to UTF-8 one code point at a time. A high surrogate followed by a low
// one is joined into a single code point first; a surrogate without its partner is encoded on its
// own in three bytes.
std::string Utf8(const CTV_WideStringC& w) {
  std::string out;
  const char16_t* p = w.GetPtr();
  const int n = w.GetLength();
  for (int i = 0; i < n; ++i) {
    uint32_t c = p[i];
    // Both halves must be present and in range; the bound check on i + 1 keeps a high surrogate at
    // the very end from reading past the string.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
      // For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which the
      // four-byte branch writes as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    }
    // The branch is chosen by how many payload bits the code point needs: 7, 11, 16, or up to 21.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
// An owning wide string is viewed through CTV_WideStringC so both kinds go through the same
// conversion.
std::string Utf8(const CTV_WideString& w) { return Utf8(CTV_WideStringC(w)); }
// A view whose pointer is null is read from an empty literal, so std::string is never built from a
// null pointer.
std::string Str(const CTV_ByteStringC& b) { return std::string(b.GetCStr() ? b.GetCStr() : "", b.GetLength()); }

// A compact picture of a tree: prefix:tag{attributes}[children], text children quoted, a U+0000 as \0.
std::string Dump(const CXML_Element* e) {
  // A failed parse gives a null root, which every expected picture writes as "null".
  if (!e) return "null";
  // Passing true asks for the name together with its prefix, as "x:root" in QueriesOnTheTree
  // shows.
  std::string s = Str(e->GetTagName(true));
  if (e->m_AttrMap.GetSize() > 0) {
    s += "{";
    for (int i = 0; i < e->m_AttrMap.GetSize(); ++i) {
      const CXML_AttrItem* a = e->m_AttrMap.GetAt(i);
      if (i) s += ";";
      // An empty prefix is left out, so an unprefixed attribute shows as name=value.
      if (a->m_QSpaceName.m_Length) s += Str(a->m_QSpaceName) + ":";
      s += Str(a->m_AttrName) + "=" + Utf8(a->m_Value);
    }
    s += "}";
  }
  if (e->CountChildren() > 0) {
    s += "[";
    for (int i = 0; i < e->CountChildren(); ++i) {
      if (i) s += ",";
      // GetElement gives null for a text run, which is how a text child is told apart from an
      // element.
      if (const CXML_Element* child = e->GetElement(i)) {
        s += Dump(child);
      } else {
        std::string text = Utf8(e->GetContent(i));
        std::string shown;
        // A NUL byte becomes a backslash and a 0, so a character reference to U+0000 can be
        // written in an expected picture.
        for (char c : text) shown += c ? std::string(1, c) : std::string("\\0");
        s += "\"" + shown + "\"";
      }
    }
    s += "]";
  }
  return s;
}

// Owns a root for a test body: the destructor deletes it even when an ASSERT leaves early. reached
// starts at -1 so that an offset Parse never wrote shows up.
struct Parsed {
  CXML_Element* root = nullptr;
  int64_t reached = -1;
  ~Parsed() { delete root; }
};

// Parses, pictures and frees the tree in one call; reached, when given, is passed through to
// Parse.
std::string ParseDump(const std::string& doc, bool keepSpaces = false, int64_t* reached = nullptr) {
  CXML_Element* root = CXML_Element::Parse(doc.data(), doc.size(), keepSpaces, reached);
  std::string s = Dump(root);
  delete root;
  return s;
}

struct Case {
  const char* what;
  std::string doc;
  std::string tree;
};

// keepSpaces applies to every case in the list; a mismatch reports the case's description and its
// document.
void RunCases(const std::vector<Case>& cases, bool keepSpaces = false) {
  for (const Case& c : cases) EXPECT_EQ(ParseDump(c.doc, keepSpaces), c.tree) << c.what << ": " << c.doc;
}

// Each row gives the exact bits expected in g_TVXML_CharType for one byte. Bits without a named
// constant are compared as raw numbers. The rows show that 0x00, 0xFE and 0xFF count as space and
// that 0x80 to 0xFD count as letters.
TEST(XmlReader, ByteClasses) {
  struct Row {
    int byte;
    uint8_t bits;
  } rows[] = {
      {0x00, TVXML_IsSpace}, {' ', TVXML_IsSpace}, {'\t', TVXML_IsSpace}, {0x21, 0},
      {0xFE, TVXML_IsSpace}, {0xFF, TVXML_IsSpace}, {':', TVXML_IsNameStart}, {'-', TVXML_IsNameChar},
      {'.', TVXML_IsNameChar}, {'_', TVXML_IsNameStart | TVXML_IsNameChar},
      {'0', TVXML_IsDigit | TVXML_IsNameChar | 0x20}, {'9', TVXML_IsDigit | TVXML_IsNameChar | 0x20},
      {'a', TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar | 0x40},
      {'f', TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar | 0x40},
      {'g', TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar},
      {'A', TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar | 0x60},
      {'Z', TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar},
      {0x80, TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar},
      {0xFD, TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar}, {'<', 0}, {'&', 0}, {'"', 0}, {0x7F, 0},
  };
  // The byte is printed in hex in the failure message.
  for (const Row& r : rows) EXPECT_EQ(g_TVXML_CharType[r.byte], r.bits) << std::hex << r.byte;
}

TEST(XmlReader, MarkupBeforeTheRoot) {
  // Text before the root is skipped, only the first element is read, and input with no start tag
  // gives no tree.
  RunCases({
      {"declaration and comment", "<?xml version=\"1.0\"?>\n<!-- about -->\n<r/>", "r"},
      {"leading junk", "junk <r/>", "r"},
      {"doctype then comment", "<!DOCTYPE r SYSTEM \"r.dtd\">\n<!-- x -->\n<r/>", "r"},
      {"doctype alone swallows the rest", "<!DOCTYPE r>\n<r>text</r>", "null"},
      {"nothing", "", "null"},
      {"only space", " \n\t ", "null"},
      {"no tag", "plain text", "null"},
      {"end tag", "</r>", "null"},
      {"empty name", "<>", "null"},
      {"whatever follows the root is not read", "<r/><s/>garbage", "r"},
  });
}

TEST(XmlReader, EntitiesAndCharacterReferences) {
  // Numeric references skip non-digits and keep the low 32 bits. For example, 4294967361 is 2^32 +
  // 65 and 0x100000041 ends in 0x41, so both give 'A', and "&#6z5;" reads as 65. An unknown or
  // unterminated name is kept as written, and the name runs to the next ';' even across markup.
  RunCases({
      {"amp between letters", "<r>a&amp;b</r>", "r[\"a&b\"]"},
      {"the five", "<r>&lt;&gt;&amp;&apos;&quot;</r>", "r[\"<>&'\"\"]"},
      {"decimal and hexadecimal", "<r>&#65;&#x42;</r>", "r[\"AB\"]"},
      {"capital hex digits", "<r>&#x4A;&#x4a;</r>", "r[\"JJ\"]"},
      {"other bytes in a number are passed over", "<r>&#6z5;</r>", "r[\"A\"]"},
      {"beyond the basic plane", "<r>&#x1F600;</r>", "r[\"\xF0\x9F\x98\x80\"]"},
      {"empty number is U+0000", "<r>a&#;b</r>", "r[\"a\\0b\"]"},
      {"a trailing U+0000 is trimmed with the spaces", "<r>a&#0;</r>", "r[\"a\"]"},
      {"past U+10FFFF is dropped", "<r>a&#x110000;b</r>", "r[\"ab\"]"},
      {"numbers wrap in 32 bits", "<r>&#4294967361;&#x100000041;</r>", "r[\"AA\"]"},
      {"unknown entity stays as written", "<r>a&nbsp;b</r>", "r[\"a&nbsp;b\"]"},
      {"long unknown entity", "<r>&notanentityname;</r>", "r[\"&notanentityname;\"]"},
      {"unknown entity at the end of the input", "<r>a&nbsp", "r[\"a&nbsp\"]"},
      {"lone ampersand at the end", "<r>a&", "r[\"a&\"]"},
      {"the name runs to the next ';'", "<r>a & b<c/>;d</r>", "r[\"a & b<c/>;d\"]"},
      {"in attributes", "<r v=\"&lt;&#65;&bogus;&amp;\"/>", "r{v=<A&bogus;&}"},
      {"UTF-8 text", "<r>caf\xC3\xA9 \xE2\x82\xAC</r>", "r[\"caf\xC3\xA9 \xE2\x82\xAC\"]"},
  });
}

TEST(XmlReader, TextRunsAndChildrenKeepTheirOrder) {
  // Runs of text and elements are kept in document order, text is trimmed at both ends, and a run
  // that trims to nothing adds no child.
  RunCases({
      {"text, element, text", "<r>text<c/>more</r>", "r[\"text\",c,\"more\"]"},
      {"leading and trailing space trimmed", "<r>  a b \r\n<c/>\t x \n</r>", "r[\"a b\",c,\"x\"]"},
      {"space-only runs add nothing", "<r>\n  <a/>\n  <b/>\n</r>", "r[a,b]"},
      {"nested", "<r><a><b>deep</b></a></r>", "r[a[b[\"deep\"]]]"},
  });
  // With keepSpaces set, leading spaces are still dropped but trailing ones are kept: "  a \n"
  // becomes "a \n".
  RunCases({{"kept trailing space", "<r>  a \n<c/> b </r>", "r[\"a \n\",c,\"b \"]"}}, true);
}

TEST(XmlReader, CommentsInstructionsAndCdataAreSkipped) {
  // None of these constructs adds a child. The last case shows that in "--->" the scan for "-->"
  // does not restart at the byte that broke a partial match, so the comment is never closed.
  RunCases({
      {"text before a comment is kept", "<r>ab<!-- c -->cd</r>", "r[\"abcd\"]"},
      {"spaces after a comment are skipped", "<r>ab <!-- c --> cd</r>", "r[\"ab cd\"]"},
      {"text before an instruction is kept", "<r>ab<?pi data?>cd</r>", "r[\"abcd\"]"},
      {"CDATA adds no text", "<r>a<![CDATA[<x>text</x>]]>b</r>", "r[\"ab\"]"},
      {"other declarations end at '>'", "<r>a<!ENTITY x \"y\">b</r>", "r[\"ab\"]"},
      {"a comment between children", "<r><a/><!-- c --><b/></r>", "r[a,b]"},
      {"unterminated comment takes the rest", "<r>a<!-- never closed</r><s/>", "r[\"a\"]"},
      {"a mismatch is not retried as a first byte", "<r>a<!-- x --->b</r>", "r[\"a\"]"},
  });
}

TEST(XmlReader, TagsAndAttributes) {
  // The name in an end tag is not compared with the start tag's. A repeated attribute keeps its
  // first position but takes the later value. The outcomes of malformed tags and unquoted values
  // are pinned down by these rows.
  RunCases({
      {"end tag with any name", "<r><a>x</b><c/></r>", "r[a[\"x\"],c]"},
      {"quotes of either kind", "<r a=\"1\" b='2' c = \"3\"/>", "r{a=1;b=2;c=3}"},
      {"a later value replaces, the order stays", "<r a=\"1\" b=\"2\" a=\"3\"/>", "r{a=3;b=2}"},
      {"unquoted value: empty, then the list ends", "<r><x a=b/></r>", "r[x{a=}]"},
      {"unquoted value before another attribute makes the tag invalid", "<r a=b c=\"d\"/>", "null"},
      {"attribute without '=': the tag is invalid, the rest is text", "<r><x a b=\"1\"/></r>",
       "r[\"=\"1\"/>\"]"},
      {"tag not closed by '>' disappears", "<r><a x=\"1\" ?</r>", "r"},
      {"missing end tags end at the end of the input", "<r><a>text", "r[a[\"text\"]]"},
      {"unterminated value", "<r a=\"abc", "r{a=abc}"},
      {"space before '>' and '/>'", "<r ><x />y</r >", "r[x,\"y\"]"},
      {"prefixes", "<ns:r ns:a=\"1\" b=\"2\"/>", "ns:r{ns:a=1;b=2}"},
      {"several colons: the part before the last", "<a:b:c/>", "b:c"},
      {"a name ending in ':' is empty", "<a:/>", "null"},
      {"a value may span lines and keep its spaces", "<r v=\" a\n b \"/>", "r{v= a\n b }"},
  });
}

TEST(XmlReader, QueriesOnTheTree) {
  Parsed p;
  const std::string doc =
      "<x:root xmlns:x=\"urn:x\" x:id=\"7\" plain=\"p\">"
      "<item n=\"0\"/>text<x:item n=\"1\"/><item n=\"2\"/><other/></x:root>";
  // Parse is called with its default arguments, so no offset is reported and spaces are trimmed.
  p.root = CXML_Element::Parse(doc.data(), doc.size());
  ASSERT_NE(p.root, nullptr);
  CXML_Element* root = p.root;
  EXPECT_EQ(Str(root->GetTagName()), "root");
  EXPECT_EQ(Str(root->GetTagName(true)), "x:root");
  EXPECT_EQ(root->GetParent(), nullptr);
  // The text run between the first two items is counted as a child, which makes five.
  EXPECT_EQ(root->CountChildren(), 5);
  EXPECT_EQ(root->GetElement(1), nullptr) << "a text run";
  EXPECT_EQ(root->GetElement(5), nullptr);
  EXPECT_EQ(root->GetElement(-1), nullptr);
  EXPECT_EQ(Utf8(root->GetContent(1)), "text");
  // GetContent on an element child gives an empty string rather than failing.
  EXPECT_EQ(Utf8(root->GetContent(0)), "") << "an element";
  EXPECT_EQ(root->GetElement(0)->GetParent(), root);

  // By tag: any prefix when the namespace is empty, else that prefix.
  auto nth = [&](const char* space, const char* tag, int i) -> std::string {
    CXML_Element* e = root->GetElement(space, tag, i);
    return e ? Utf8(e->GetAttrValue("n")) : "none";
  };
  // With an empty namespace the i-th "item" counts both the unprefixed items and x:item, so index
  // 1 is x:item with n=1.
  EXPECT_EQ(nth("", "item", 0), "0");
  EXPECT_EQ(nth("", "item", 1), "1");
  EXPECT_EQ(nth("", "item", 2), "2");
  EXPECT_EQ(nth("", "item", 3), "none");
  // Naming "x" matches only the prefixed item, so there is no second one.
  EXPECT_EQ(nth("x", "item", 0), "1");
  EXPECT_EQ(nth("x", "item", 1), "none");
  EXPECT_EQ(nth("", "item", -1), "none");

  // The value is preset so that a failed lookup can be seen to leave it unchanged.
  CTV_WideString value(u"untouched");
  EXPECT_TRUE(root->HasAttr("x:id"));
  EXPECT_TRUE(root->HasAttr("id")) << "no prefix asked: any prefix matches";
  EXPECT_FALSE(root->HasAttr("y:id"));
  EXPECT_TRUE(root->GetAttrValue("x:id", value));
  EXPECT_EQ(Utf8(value), "7");
  EXPECT_FALSE(root->GetAttrValue("missing", value));
  EXPECT_EQ(Utf8(value), "7") << "left untouched";
  EXPECT_EQ(Utf8(root->GetAttrValue("plain")), "p");
  EXPECT_EQ(Utf8(root->GetAttrValue("missing")), "");
  // A namespace declaration is stored and looked up like any other attribute.
  EXPECT_EQ(Utf8(root->GetAttrValue("xmlns:x")), "urn:x");
}

TEST(XmlReader, SplitQualifiedName) {
  struct Row {
    const char* full;
    const char* space;
    const char* name;
  } rows[] = {{"a:b", "a", "b"}, {"b", "keep", "b"}, {"a:b:c", "a", "b:c"}, {":b", "", "b"}, {"", "keep", "keep"}};
  for (const Row& r : rows) {
    // Both outputs are preset to "keep" to show which of them the function leaves alone. With no
    // colon only the name is set, and an empty input sets neither; with colons the split is at the
    // first one, so "a:b:c" gives "a" and "b:c".
    CTV_ByteStringC space("keep"), name("keep");
    TVXML_SplitQualifiedName(r.full, space, name);
    EXPECT_EQ(Str(space), r.space) << r.full;
    EXPECT_EQ(Str(name), r.name) << r.full;
  }
}

TEST(XmlReader, AttributeRecordsOutsideTheMapAreReported) {
  // Captures the reader's assertion reports instead of stopping. GetAt on the empty map and
  // GetAt(1) on a map of one record each give null and file one report, which makes two.
  tvtest::ScopedAssertCapture capture;
  CXML_AttrMap map;
  EXPECT_EQ(map.GetAt(0), nullptr);
  map.SetAt("", "a", u"1", nullptr);
  EXPECT_NE(map.GetAt(0), nullptr);
  EXPECT_EQ(map.GetAt(1), nullptr);
  ASSERT_EQ(capture.count(), 2u);
  EXPECT_EQ(capture.reports()[0].expression, "index < m_nSize");
  EXPECT_EQ(capture.reports()[0].file, "tv_basic");
  // The records are released with the same null allocator that SetAt was given.
  map.RemoveAll(nullptr);
}

TEST(XmlReader, OffsetReached) {
  // reached is the offset just past the root's end. For example, "  <r a=\"1\">t</r> " gives 2 + 9
  // + 1 + 4 = 16, leaving the final space unread. Without any tag the whole input counts as read.
  struct Row {
    std::string doc;
    int64_t reached;
  } rows[] = {
      {"<r/>  trailing", 4}, {"<r></r>xx", 7}, {"  <r a=\"1\">t</r> ", 16}, {"no tag at all", 13}, {"", 0},
  };
  for (const Row& r : rows) {
    int64_t reached = -1;
    ParseDump(r.doc, false, &reached);
    EXPECT_EQ(reached, r.reached) << r.doc;
  }
}

TEST(XmlReader, RefusesBuffersItCannotCount) {
  const char doc[] = "<r/>";
  int64_t reached = -1;
  // A size of 2^32 bytes is refused before anything is read, and reached is set to 0; a null
  // buffer is refused for any size.
  EXPECT_EQ(CXML_Element::Parse(doc, 0x100000000ull, false, &reached), nullptr);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(CXML_Element::Parse(nullptr, 10), nullptr);
  EXPECT_EQ(CXML_Element::Parse(nullptr, 0), nullptr);
}

TEST(XmlReader, NestingDepthIsBounded) {
  // Far deeper than any stack would take one call per level: the tree stops at the bound.
  const int levels = 200000;
  std::string doc;
  for (int i = 0; i < levels; ++i) doc += "<a>";
  doc += "x";
  int64_t reached = -1;
  // The document holds only opening tags, so every level below the bound would stay open.
  CXML_Element* root = CXML_Element::Parse(doc.data(), doc.size(), false, &reached);
  ASSERT_NE(root, nullptr);
  int depth = 1;
  // Follows the first child down and counts levels, the root being level 1.
  for (CXML_Element* e = root; e->CountChildren() > 0; e = e->GetElement(0)) {
    ASSERT_NE(e->GetElement(0), nullptr);
    ++depth;
  }
  EXPECT_EQ(depth, TVXML_MAX_DEPTH);
  // Each "<a>" takes 3 bytes, so levels 1 to TVXML_MAX_DEPTH fill bytes 0 to 3 * TVXML_MAX_DEPTH -
  // 1, and the reader stops one byte past the '<' that follows.
  EXPECT_EQ(reached, 3 * TVXML_MAX_DEPTH + 1) << "stopped just after the '<' of the first level too deep";
  delete root;

  // Within the bound, everything is read.
  std::string ok;
  for (int i = 0; i < 100; ++i) ok += "<a>";
  ok += "x";
  for (int i = 0; i < 100; ++i) ok += "</a>";
  ok += "<!-- after -->";
  reached = -1;
  root = CXML_Element::Parse(ok.data(), ok.size(), false, &reached);
  ASSERT_NE(root, nullptr);
  // The 14 bytes of "<!-- after -->" follow the root and are not counted in reached.
  EXPECT_EQ(reached, static_cast<int64_t>(ok.size()) - 14);
  delete root;
}

// Levels of <a> in one another, closed, or left open when the document is cut after the innermost start tag.
std::string Nested(int levels, bool closed = true) {
  std::string doc;
  for (int i = 0; i < levels; ++i) doc += "<a>";
  // An unclosed document ends right after the innermost start tag, with no text.
  if (!closed) return doc;
  doc += "x";
  for (int i = 0; i < levels; ++i) doc += "</a>";
  return doc;
}

// The reader says where it stopped short of a document's end: the tree then holds only what came before.
TEST(XmlReader, SaysWhenItStopsShortOfTheDocument) {
  // For a closed document nested to the bound, reached is 3 * TVXML_MAX_DEPTH for the start tags,
  // plus 1 for "x", plus 4 * TVXML_MAX_DEPTH for the end tags. A document cut short with end tags
  // missing still counts as read to its end.
  struct Row {
    std::string what;
    std::string doc;
    CXML_Element::ParseEnd end;
    int64_t reached;
  } const rows[] = {
      {"whole", "<r><a/>t</r><!-- after -->", CXML_Element::ReadToEnd, 12},
      {"cut short: the input ends first", "<r><a/>t", CXML_Element::ReadToEnd, 8},
      {"no element", "text", CXML_Element::ReadToEnd, 4},
      {"empty", "", CXML_Element::ReadToEnd, 0},
      {"as deep as elements go", Nested(TVXML_MAX_DEPTH), CXML_Element::ReadToEnd, 7 * TVXML_MAX_DEPTH + 1},
      {"a level deeper", Nested(TVXML_MAX_DEPTH + 1), CXML_Element::StoppedTooDeep, 3 * TVXML_MAX_DEPTH + 1},
      {"a level deeper, cut there", Nested(TVXML_MAX_DEPTH + 1, false), CXML_Element::StoppedTooDeep,
       3 * TVXML_MAX_DEPTH + 1},
      {"deeper, then more", Nested(TVXML_MAX_DEPTH + 76) + "<more/>", CXML_Element::StoppedTooDeep,
       3 * TVXML_MAX_DEPTH + 1},
  };
  for (const Row& r : rows) {
    int64_t reached = -1;
    // end is preset to a value no row expects, so each row shows that Parse wrote it.
    CXML_Element::ParseEnd end = CXML_Element::LeftOutNoMemory;
    // The null argument leaves the allocator at its default; end receives how the parse ended.
    CXML_Element* root = CXML_Element::Parse(r.doc.data(), r.doc.size(), false, &reached, nullptr, &end);
    EXPECT_EQ(end, r.end) << r.what;
    EXPECT_EQ(reached, r.reached) << r.what;
    delete root;
  }
}

// A reader that hands out the document a few bytes at a time, to show that tokens may span blocks.
class ChunkedReader : public ITV_BufferRead {
 public:
  ChunkedReader(const std::string& doc, size_t chunk) : doc_(doc), chunk_(chunk) {}
  void Release() override {}
  bool IsEOF() override { return next_ >= doc_.size(); }
  int64_t GetPosition() override { return static_cast<int64_t>(next_); }
  size_t ReadBlock(void*, size_t) override { return 0; }
  // restart rewinds to the start. Past the end there is no block, and false is returned.
  bool ReadNextBlock(bool restart) override {
    if (restart) next_ = 0;
    if (next_ >= doc_.size()) return false;
    start_ = next_;
    // Every third block is empty, which the reader must step over.
    size_t len = (++blocks_ % 3 == 0) ? 0 : chunk_;
    // The last block is cut to the bytes left.
    if (len > doc_.size() - next_) len = doc_.size() - next_;
    size_ = len;
    next_ += len;
    return true;
  }
  // The buffer points into the copy at the start of the current block, so it stays valid for the
  // reader's lifetime.
  const uint8_t* GetBlockBuffer() override { return reinterpret_cast<const uint8_t*>(doc_.data()) + start_; }
  size_t GetBlockSize() override { return size_; }
  int64_t GetBlockOffset() override { return static_cast<int64_t>(start_); }

 private:
  std::string doc_;
  size_t chunk_;
  size_t start_ = 0, size_ = 0, next_ = 0;
  int blocks_ = 0;
};

TEST(XmlReader, TokensMaySpanBlocks) {
  const std::string docs[] = {
      "<?xml version=\"1.0\"?><!-- c --><ns:root a=\"x&amp;y\" ns:b='&#x42;'>caf\xC3\xA9 &lt; <c/>"
      "t<!-- d -->u<![CDATA[v]]>w<?p?><deep><er>&unknown;</er></deep></ns:root>",
      "<r><a x=\"1\" ?</r>",
      "<r>a & b<c/>;d</r>",
  };
  for (const std::string& doc : docs) {
    // The picture and offset from a parse of the whole buffer are the reference for every chunk
    // size.
    const std::string whole = ParseDump(doc);
    int64_t whole_reached = -1;
    ParseDump(doc, false, &whole_reached);
    for (size_t chunk : {1u, 2u, 3u, 7u}) {
      ChunkedReader reader(doc, chunk);
      // Drives the parser directly: the reader must be attached before Init, and ParseElement is
      // called only after Init succeeds.
      CXML_Parser parser(nullptr, false);
      parser.m_pDataAcc = &reader;
      ASSERT_TRUE(parser.Init(false));
      CXML_Element* root = parser.ParseElement(nullptr, false);
      EXPECT_EQ(Dump(root), whole) << "chunk " << chunk << ": " << doc;
      // The offset must not depend on where the block boundaries fall.
      EXPECT_EQ(parser.GetCurrentOffset(), whole_reached) << "chunk " << chunk;
      delete root;
    }
  }
}

TEST(XmlReader, EverythingComesFromTheGivenAllocator) {
  tvtest::CountingAllocator alloc;
  const std::string doc = "<r a=\"1\" b=\"2\"><c d=\"e\">text</c>more<f/></r>";
  CXML_Element* root = CXML_Element::Parse(doc.data(), doc.size(), false, nullptr, alloc.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Dump(root), "r{a=1;b=2}[c{d=e}[\"text\"],\"more\",f]");
  // Every node, name and value is expected to come through the counting allocator, hence more than
  // ten requests.
  EXPECT_GT(alloc.allocs, 10);
  // The root came from alloc, so it is destroyed in place and its block is handed back to alloc
  // rather than deleted.
  root->~CXML_Element();
  alloc.Free(root);
  EXPECT_TRUE(alloc.live.empty());
}

TEST(XmlReader, AllocationFailuresLeaveNodesOutAndLeakNothing) {
  // A small tree, and an element of forty attributes, some repeated, across the sixteen from which they are found
  // through an index and its growth at thirty-two: wherever the allocator runs dry, what was read can be asked and
  // nothing leaks.
  std::string many = "<r";
  // i % 35 repeats a0 to a4 for i from 35 to 39, so 35 distinct names get 40 settings.
  for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i % 35) + "=\"" + std::to_string(i) + "\"";
  many += "><c x=\"1\"/></r>";
  const std::string docs[] = {
      "<r a=\"1\" b=\"2\"><c d=\"e\">text &amp; more</c>more<f g=\"h\"/><i><j>k</j></i>tail</r>", many};
  for (const std::string& doc : docs) {
    tvtest::CountingAllocator probe;
    CXML_Element* full = CXML_Element::Parse(doc.data(), doc.size(), false, nullptr, probe.get());
    ASSERT_NE(full, nullptr);
    const std::string whole = Dump(full);
    full->~CXML_Element();
    probe.Free(full);
    // The clean run's number of requests bounds the failure points to try.
    const int requests = probe.allocs + probe.reallocs;

    std::set<CXML_Element::ParseEnd> ends;
    // With requests = 50, n from 0 to 50 sets failAfter to n, and n from 51 to 101 fails only
    // request n - 51. The last n of each half fails nothing.
    for (int n = 0; n <= 2 * requests + 1; ++n) {
      // Every request from the n-th on fails, or (second half) only that one.
      tvtest::CountingAllocator alloc;
      alloc.failAfter = n % (requests + 1);
      alloc.failOnce = n > requests;
      CXML_Element::ParseEnd end = CXML_Element::ReadToEnd;
      CXML_Element* root = CXML_Element::Parse(doc.data(), doc.size(), false, nullptr, alloc.get(), &end);
      ends.insert(end);
      // A tree with less in it than the document is never given as read whole.
      EXPECT_EQ(end == CXML_Element::ReadToEnd, Dump(root) == whole) << "failing request " << n;
      if (root) {
        for (int a = 0; a < root->m_AttrMap.GetSize(); ++a) {
          const std::string name = Str(root->m_AttrMap.GetAt(a)->m_AttrName);
          // After any failure, looking each attribute up by name must give that very record's
          // value, so the index and the records still agree.
          EXPECT_EQ(root->m_AttrMap.Lookup("", CTV_ByteStringC(name.c_str())), &root->m_AttrMap.GetAt(a)->m_Value);
        }
        root->~CXML_Element();
        alloc.Free(root);
      }
      EXPECT_TRUE(alloc.live.empty()) << "failing request " << n;
    }
    // All three outcomes must occur somewhere among the failure points.
    EXPECT_EQ(ends, (std::set<CXML_Element::ParseEnd>{CXML_Element::ReadToEnd, CXML_Element::StoppedNoMemory,
                                                      CXML_Element::LeftOutNoMemory}));
  }
}

// The same through the default memory manager, where the text and names being read grow too: a value, a text run
// and a name longer than their buffers' first blocks, and a character beyond U+FFFF.
TEST(XmlReader, ATreeShortOfItsDocumentForWantOfMemoryIsSaid) {
  // The lengths are picked to overrun the first blocks of the buffers that hold a value, a name
  // and a text run, so those buffers have to grow.
  const std::string value(300, 'v'), name(200, 'n'), text(400, 't');
  const std::string doc =
      "<r a=\"" + value + "\" b=\"&#x1F600;\"><" + name + " c=\"1\">" + text + "</" + name + "><d/>tail</r>";
  std::string whole;
  int requests = 0;
  {
    CXML_Element* full = CXML_Element::Parse(doc.data(), doc.size());
    ASSERT_NE(full, nullptr);
    whole = Dump(full);
    delete full;
    // A failing heap given 2^30 requests works as a counter: the number used is the starting
    // budget minus what is left.
    tvtest::ScopedFailingHeap counting(1 << 30);
    full = CXML_Element::Parse(doc.data(), doc.size());
    requests = (1 << 30) - counting.left();
    delete full;
  }
  std::set<CXML_Element::ParseEnd> ends;
  for (int n = 0; n <= 2 * requests + 1; ++n) {
    // Every request from the n-th on fails, or (second half) only that one.
    CXML_Element::ParseEnd end = CXML_Element::ReadToEnd;
    CXML_Element* root;
    {
      // The failing heap is scoped to the parse, so Dump and delete afterwards use the heap
      // normally.
      tvtest::ScopedFailingHeap heap(n % (requests + 1), n > requests);
      root = CXML_Element::Parse(doc.data(), doc.size(), false, nullptr, nullptr, &end);
    }
    ends.insert(end);
    EXPECT_EQ(end == CXML_Element::ReadToEnd, Dump(root) == whole) << "failing request " << n;
    delete root;
  }
  EXPECT_EQ(ends, (std::set<CXML_Element::ParseEnd>{CXML_Element::ReadToEnd, CXML_Element::StoppedNoMemory,
                                                    CXML_Element::LeftOutNoMemory}));
}

// The attributes as they stand after a list of settings, set as the reader sets them: a setting whose name matches
// an earlier record (any namespace when it has none, else the same one) gives that record its value, any other is
// appended.
struct AttrModel {
  struct Record {
    std::string space, name, value;
  };
  std::vector<Record> records;
  const Record* Find(const std::string& space, const std::string& name) const {
    for (const Record& r : records)
      if (r.name == name && (space.empty() || r.space == space)) return &r;
    return nullptr;
  }
  void Set(const std::string& space, const std::string& name, const std::string& value) {
    if (const Record* r = Find(space, name)) {
      // Find only gives const access, so the record it found is changed through a cast; records
      // are never const.
      const_cast<Record*>(r)->value = value;
      return;
    }
    records.push_back({space, name, value});
  }
};

// Widens byte by byte, which is exact only for ASCII; every value given is a decimal number.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void ExpectSameAttributes(const AttrModel& model, const CXML_AttrMap& map, const std::string& what) {
  // The map must hold the same number of records as the model, in the same order, with the same
  // namespace, name and value.
  ASSERT_EQ(map.GetSize(), static_cast<int>(model.records.size())) << what;
  for (int i = 0; i < map.GetSize(); ++i) {
    const CXML_AttrItem* a = map.GetAt(i);
    const AttrModel::Record& r = model.records[static_cast<size_t>(i)];
    ASSERT_EQ(Str(a->m_QSpaceName), r.space) << what << " record " << i;
    ASSERT_EQ(Str(a->m_AttrName), r.name) << what << " record " << i;
    ASSERT_EQ(Utf8(a->m_Value), r.value) << what << " record " << i;
  }
}

TEST(XmlReader, ManyAttributesKeepTheirOrderAndTheFirstMatchTakesAValue) {
  // Seeded lists of settings with names and namespaces from small pools (names past a word long, namespaces
  // empty or not), so that names repeat within and across namespaces, set directly and read from documents, on
  // either side of the size from which records are found through an index and across its growth: the records,
  // their order and every lookup are those of going through the records one by one, and every block comes from
  // the map's allocator and goes back to it.
  std::mt19937 rng(61);
  // The empty namespace appears twice in the pool, so it is drawn two times in five.
  const char* const spaces[] = {"", "", "x", "y", "a-longer-prefix"};
  for (int iter = 0; iter < 40; ++iter) {
    // Every third iteration allows up to 2000 settings, the rest up to 60, so maps land on both
    // sides of the indexed size.
    const int settings = 1 + static_cast<int>(rng() % (iter % 3 == 0 ? 2000 : 60));
    // Pools of 40 names make repeats common, while pools of 4000 mostly give new names.
    const uint32_t names = 1 + rng() % (iter % 2 ? 40 : 4000);
    AttrModel model;
    CXML_AttrMap map;
    tvtest::CountingAllocator alloc;
    std::string doc = "<r";
    for (int i = 0; i < settings; ++i) {
      const std::string space = spaces[rng() % 5];
      const std::string name = (rng() % 2 ? "n" : "name-of-some-length-") + std::to_string(rng() % names);
      const std::string value = std::to_string(i);
      map.SetAt(CTV_ByteStringC(space.c_str()), CTV_ByteStringC(name.c_str()), CTV_WideStringC(Wide(value).c_str()),
                alloc.get());
      model.Set(space, name, value);
      doc += " " + (space.empty() ? "" : space + ":") + name + "=\"" + value + "\"";
    }
    doc += "/>";
    const std::string what = "iteration " + std::to_string(iter);
    ExpectSameAttributes(model, map, what);
    for (int q = 0; q < 200; ++q) {
      const std::string space = spaces[rng() % 5];
      // The range goes two past the pool, so some queries ask for names never set.
      const std::string name = (rng() % 2 ? "n" : "name-of-some-length-") + std::to_string(rng() % (names + 2));
      const AttrModel::Record* r = model.Find(space, name);
      const CTV_WideStringL* v = map.Lookup(CTV_ByteStringC(space.c_str()), CTV_ByteStringC(name.c_str()));
      ASSERT_EQ(r != nullptr, v != nullptr) << what << " " << space << ":" << name;
      if (r) {
        EXPECT_EQ(r->value, Utf8(*v)) << what << " " << space << ":" << name;
      }
    }
    // Every block the map drew from alloc must be returned by RemoveAll.
    map.RemoveAll(alloc.get());
    EXPECT_TRUE(alloc.live.empty()) << what;
    Parsed p;
    // The same settings written as a document must give the same records through the reader.
    p.root = CXML_Element::Parse(doc.data(), doc.size());
    ASSERT_NE(p.root, nullptr) << what;
    ExpectSameAttributes(model, p.root->m_AttrMap, what + " read");
  }
}

// The tree is kept in p, so freeing it falls outside the timed span.
double SecondsToParse(const std::string& doc, Parsed* p) {
  const auto start = std::chrono::steady_clock::now();
  p->root = CXML_Element::Parse(doc.data(), doc.size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(XmlReader, AnElementOfManyAttributesIsReadInLinearTime) {
  // 40,000 attributes, then each again with a new value: finding each earlier one among all that came before took
  // seconds. Now the element is read about as fast as the same attributes spread over elements of
  // sixteen each; the bound is generous, and comparing with all earlier ones passes it far.
  std::string one = "<r", spread = "<r>";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40000; ++i) {
      const std::string attribute = " a" + std::to_string(i) + "=\"" + std::to_string(i + round) + "\"";
      one += attribute;
      // Every 16th attribute starts a new element "e" and closes the one before it, except at i =
      // 0, where nothing is open yet.
      if (i % 16 == 0) spread += i ? "/><e" : "<e";
      spread += attribute;
    }
    spread += "/>";
  }
  one += "/>";
  spread += "</r>";
  Parsed many, few;
  const double seconds = SecondsToParse(one, &many), baseline = SecondsToParse(spread, &few);
  ASSERT_NE(many.root, nullptr);
  ASSERT_NE(few.root, nullptr);
  // The second round only replaces values, so 40000 records remain and a12345 holds 12345 + 1.
  ASSERT_EQ(many.root->m_AttrMap.GetSize(), 40000);
  EXPECT_EQ(Str(many.root->m_AttrMap.GetAt(12345)->m_AttrName), "a12345");
  EXPECT_EQ(Utf8(many.root->GetAttrValue("a12345")), "12346");
  // The element must parse within ten times the spread-out time plus one second.
  EXPECT_LT(seconds, 10 * baseline + 1) << "spread over elements: " << baseline << " s";
}

TEST(XmlReader, ARealWorldDocument) {
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(tvtest::ReadFile(tvtest::FixturesDir() + "/xml/maven-settings.xml", &bytes));
  Parsed p;
  // p.reached receives the offset so the end of the root can be checked below.
  p.root = CXML_Element::Parse(bytes.data(), bytes.size(), false, &p.reached);
  ASSERT_NE(p.root, nullptr);
  CXML_Element* settings = p.root;
  EXPECT_EQ(Str(settings->GetTagName()), "settings");
  EXPECT_EQ(Utf8(settings->GetAttrValue("xmlns")), "http://maven.apache.org/SETTINGS/1.2.0");
  EXPECT_EQ(Utf8(settings->GetAttrValue("xsi:schemaLocation")),
            "http://maven.apache.org/SETTINGS/1.2.0 https://maven.apache.org/xsd/settings-1.2.0.xsd");
  EXPECT_EQ(Utf8(settings->GetAttrValue("xmlns:xsi")), "http://www.w3.org/2001/XMLSchema-instance");

  // Every example in the file is commented out; what is left is five sections and one mirror.
  std::vector<std::string> sections;
  for (int i = 0; i < settings->CountChildren(); ++i) {
    CXML_Element* e = settings->GetElement(i);
    // Only elements are expected: whitespace between sections is trimmed away and comments add
    // nothing.
    ASSERT_NE(e, nullptr) << "no text between the sections";
    sections.push_back(Str(e->GetTagName()));
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"pluginGroups", "proxies", "servers", "mirrors", "profiles"}));
  CXML_Element* mirror = settings->GetElement("", "mirrors", 0)->GetElement("", "mirror", 0);
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(Dump(mirror),
            "mirror[id[\"maven-default-http-blocker\"],mirrorOf[\"external:http:*\"],"
            "name[\"Pseudo repository to mirror external repositories initially using HTTP.\"],"
            "url[\"http://0.0.0.0/\"],blocked[\"true\"]]");
  EXPECT_EQ(settings->GetElement("", "servers", 0)->CountChildren(), 0);
  EXPECT_EQ(p.reached, static_cast<int64_t>(bytes.size()) - 1) << "up to the root's end, before the last newline";
}

// The seed of the attribute index of an element of forty attributes, read here.
uint64_t IndexSeedOfManyAttributes() {
  std::string doc = "<r";
  for (int i = 0; i < 40; ++i) doc += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  doc += "/>";
  CXML_Element* root = CXML_Element::Parse(doc.data(), doc.size());
  const uint64_t seed = root ? root->m_AttrMap.GetIndexSeed() : 0;
  delete root;
  return seed;
}

// Runs this test alone in a new run of the test program, with address space layout randomisation off where the
// system allows it, and gives the seed the run reports; 0 when it reports none.
uint64_t IndexSeedOfAnotherRun() {
  int fds[2];
  // Without a pipe there is no seed, and 0 is returned.
  if (pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Turns off address space layout randomisation for the child where the system allows it, so
    // that every run lays out addresses the same way.
    personality(ADDR_NO_RANDOMIZE);
    const std::string fd = std::to_string(fds[1]);
    setenv("TV_XML_SEED_FD", fd.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    // The child's standard output goes to /dev/null so its test output does not mix with this
    // run's.
    if (null >= 0) dup2(null, 1);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=XmlReader.IndexSeedsDifferFromRunToRun";
    char* argv[] = {self, filter, nullptr};
    // Runs this program again with only the seed test selected.
    execv(self, argv);
    // Reached only if execv fails; _exit leaves without running this process's exit handlers.
    _exit(127);
  }
  // The parent closes its write end, so read sees end of file once the child has closed its copy.
  close(fds[1]);
  std::string said;
  char buffer[64];
  ssize_t n;
  while (pid > 0 && (n = read(fds[0], buffer, sizeof(buffer))) > 0) said.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  // Empty output parses as 0, which the caller counts as no seed.
  return std::strtoull(said.c_str(), nullptr, 16);
}

TEST(XmlReader, IndexSeedsDifferFromRunToRun) {
  // Names chosen to collide in one run must not collide in the next: four runs, whose addresses are the same
  // with the layout randomisation off, draw four different seeds.
  const uint64_t seed = IndexSeedOfManyAttributes();
  ASSERT_NE(0u, seed);
  // In the child, the seed is written in hex to the pipe and the test returns at once.
  if (const char* fd = std::getenv("TV_XML_SEED_FD")) {
    char text[24];
    // 24 bytes hold the 16 hex digits of any 64-bit value plus the terminator.
    const int length = std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(seed));
    EXPECT_EQ(length, write(std::atoi(fd), text, static_cast<size_t>(length)));
    return;
  }
  std::set<uint64_t> seeds;
  for (int run = 0; run < 4; ++run) {
    const uint64_t other = IndexSeedOfAnotherRun();
    EXPECT_NE(0u, other);
    seeds.insert(other);
  }
  // Four runs with identical address layouts must still draw four distinct seeds.
  EXPECT_EQ(4u, seeds.size());
}

}  // namespace
