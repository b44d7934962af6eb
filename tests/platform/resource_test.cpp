// The resource stand-in: resources compiled into this test program (tests/platform/resources.cmake) come back
// as their files hold them, the string table loads, and dialog templates read back as written.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "standin/resource.h"

// Declared with C linkage so this name matches the table's symbol; only the last test uses it,
// attaching it to a handle of its own.
extern "C" const standin::ResourceTable platform_test_module_resources;

namespace {

// Reads a file under the fixtures directory's standin folder; a failed read adds a non-fatal
// failure naming the file, so callers that need the bytes also assert they are not empty before
// comparing.
std::vector<unsigned char> Fixture(const char* name) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(tvtest::ReadFile(tvtest::FixturesDir() + "/standin/" + name, &bytes)) << name;
  return bytes;
}

// Finds, loads and locks the resource, then copies SizeofResource bytes from the locked pointer; a
// missing resource or a null lock gives an empty vector, so comparing it with a fixture fails
// instead of crashing.
std::vector<unsigned char> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const unsigned char* p = static_cast<const unsigned char*>(LockResource(loaded));
  DWORD size = SizeofResource(module, found);
  return p ? std::vector<unsigned char>(p, p + size) : std::vector<unsigned char>();
}

// Reads a little-endian 16-bit value at byte offset at: the bytes 0x34, 0x12 give 0x1234.
uint32_t Le16(const std::vector<unsigned char>& d, size_t at) { return d[at] | (d[at + 1] << 8); }
// Joins two 16-bit halves, the lower at at and the higher at at + 2, into a little-endian 32-bit
// value.
uint32_t Le32(const std::vector<unsigned char>& d, size_t at) { return Le16(d, at) | (Le16(d, at + 2) << 16); }

TEST(ResourceTest, PngComesBackByteExact) {
  std::vector<unsigned char> file = Fixture("picture.png");
  ASSERT_FALSE(file.empty());
  // MAKEINTRESOURCEW(1111) names the resource by number, with its type given as a string.
  EXPECT_EQ(file, ResourceBytes(nullptr, MAKEINTRESOURCEW(1111), u"PNG"));
  // Type names compare without case; "#1111" names the number.
  EXPECT_EQ(file, ResourceBytes(nullptr, u"#1111", u"png"));
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1111), u"PNG");
  ASSERT_NE(nullptr, found);
  HGLOBAL loaded = LoadResource(nullptr, found);
  // Loading hands back the data pointer itself, so locking returns the same value, and
  // FreeResource answers FALSE.
  EXPECT_EQ(loaded, LockResource(loaded));
  EXPECT_FALSE(FreeResource(loaded));
  // The same picture under a numbered type.
  EXPECT_EQ(file, ResourceBytes(nullptr, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(300)));
}

TEST(ResourceTest, MissingResourcesAnswerTheirErrors) {
  // An absent number in a type that exists counts as a missing name.
  EXPECT_EQ(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(1112), u"PNG"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
  // Zero names no resource; only the null result is checked here.
  EXPECT_EQ(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(0), u"PNG"));
  EXPECT_EQ(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(1111), u"GIF"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
  // A handle that was never given a table answers a third error, apart from a missing name or
  // type.
  HMODULE stranger = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x1000));
  EXPECT_EQ(nullptr, FindResourceW(stranger, MAKEINTRESOURCEW(1111), u"PNG"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1111), u"PNG");
  // A resource found in the program cannot be loaded or sized through another module's handle:
  // loading gives null and the size is 0.
  EXPECT_EQ(nullptr, LoadResource(stranger, found));
  EXPECT_EQ(0u, SizeofResource(stranger, found));
}

TEST(ResourceTest, StringTableLoads) {
  char16_t buffer[64];
  // The count is in UTF-16 units without the NUL: "Tavrin Reader" is 13.
  EXPECT_EQ(13, LoadStringW(nullptr, 1201, buffer, 64));
  EXPECT_EQ(u"Tavrin Reader", std::u16string(buffer));
  EXPECT_EQ(27, LoadStringW(nullptr, 1245, buffer, 64));
  EXPECT_EQ(u"Unable to open hyperlink:\n\n", std::u16string(buffer));
  // Ids 15 and 16 fall on either side of a 16-string block boundary (15 / 16 = 0, 16 / 16 = 1), so
  // both the block and the index within it are checked.
  EXPECT_EQ(17, LoadStringW(nullptr, 15, buffer, 64));
  EXPECT_EQ(u"last of block one", std::u16string(buffer));
  EXPECT_EQ(18, LoadStringW(nullptr, 16, buffer, 64));
  EXPECT_EQ(u"first of block two", std::u16string(buffer));
  // 21 units: Ελληνικά is 8, the quoted word with its quotes 8, the backslash and the smiley 1
  // each, and three spaces; the quotes and backslash come back as single characters.
  EXPECT_EQ(21, LoadStringW(nullptr, 40000, buffer, 64));
  EXPECT_EQ(u"Ελληνικά \"quoted\" \\ \u263A", std::u16string(buffer));

  // Cut to the buffer, with a NUL.
  EXPECT_EQ(5, LoadStringW(nullptr, 1201, buffer, 6));
  // A buffer of 6 holds 5 characters and the NUL, and the answer counts only the 5 copied.
  EXPECT_EQ(u"Tavri", std::u16string(buffer));

  // Absent strings, also in a block that exists, give 0 and an empty buffer.
  buffer[0] = u'x';
  // 1202 shares a block with 1201 (both / 16 = 75), so this checks an empty slot rather than a
  // missing block; 9999 below has no block at all.
  EXPECT_EQ(0, LoadStringW(nullptr, 1202, buffer, 64));
  EXPECT_EQ(0, buffer[0]);
  buffer[0] = u'x';
  EXPECT_EQ(0, LoadStringW(nullptr, 9999, buffer, 64));
  EXPECT_EQ(0, buffer[0]);

  // With no buffer size the string itself is handed out, without a NUL.
  const char16_t* text = nullptr;
  // With size 0 the buffer argument is taken as a place to store a pointer into the resource data;
  // since that text has no NUL, it is read with the returned length.
  EXPECT_EQ(13, LoadStringW(nullptr, 1201, reinterpret_cast<LPWSTR>(&text), 0));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(u"Tavrin Reader", std::u16string(text, 13));
}

TEST(ResourceTest, BitmapIsTheFileWithoutItsHeader) {
  std::vector<unsigned char> file = Fixture("bitmap.bmp");
  // A bitmap file starts with a 14-byte file header and the RT_BITMAP resource is everything after
  // it; the size check keeps the slice within the file.
  ASSERT_GT(file.size(), 14u);
  EXPECT_EQ(std::vector<unsigned char>(file.begin() + 14, file.end()),
            ResourceBytes(nullptr, MAKEINTRESOURCEW(1363), RT_BITMAP));
}

TEST(ResourceTest, IconAndCursorFilesBecomeGroupsOfImages) {
  std::vector<unsigned char> ico = Fixture("icon.ico");
  // A group is a 6-byte header (reserved, type, count) followed by 14-byte entries, where the file
  // has 16-byte directory entries; two images give 6 + 28 = 34 bytes.
  std::vector<unsigned char> group = ResourceBytes(nullptr, MAKEINTRESOURCEW(128), RT_GROUP_ICON);
  ASSERT_EQ(6u + 2 * 14, group.size());
  // Type 1 marks an icon group, and 2 is its image count.
  EXPECT_EQ(1u, Le16(group, 2));
  EXPECT_EQ(2u, Le16(group, 4));
  for (size_t i = 0; i < 2; ++i) {
    // Entry i sits at 6 + 14i in the group and at 6 + 16i in the file: i = 1 gives 20 and 22.
    size_t at = 6 + 14 * i;
    size_t fileAt = 6 + 16 * i;
    EXPECT_EQ(ico[fileAt], group[at]);  // width
    EXPECT_EQ(32u, Le16(group, at + 6));  // bits per pixel
    // The last two bytes of a group entry, at + 12, hold the number of the RT_ICON resource where
    // the file entry held a 4-byte offset.
    std::vector<unsigned char> image = ResourceBytes(nullptr, MAKEINTRESOURCEW(Le16(group, at + 12)), RT_ICON);
    uint32_t size = Le32(ico, fileAt + 8);
    uint32_t offset = Le32(ico, fileAt + 12);
    EXPECT_EQ(size, Le32(group, at + 8));
    // Each image resource is the file's bytes from the entry's offset for the entry's size.
    EXPECT_EQ(std::vector<unsigned char>(ico.begin() + offset, ico.begin() + offset + size), image);
  }

  std::vector<unsigned char> cur = Fixture("cursor.cur");
  group = ResourceBytes(nullptr, MAKEINTRESOURCEW(106), RT_GROUP_CURSOR);
  ASSERT_EQ(6u + 14, group.size());
  // Type 2 marks a cursor group, with its one entry.
  EXPECT_EQ(2u, Le16(group, 2));
  EXPECT_EQ(32u, Le16(group, 6));
  // The entry's 16-bit width and height read 32 and 64.
  EXPECT_EQ(64u, Le16(group, 8));
  // The image's number is at 6 + 12 = 18, the last two bytes of the only entry.
  std::vector<unsigned char> image = ResourceBytes(nullptr, MAKEINTRESOURCEW(Le16(group, 18)), RT_CURSOR);
  // A cursor image is 4 bytes of its own followed by the file's image, whose size the file entry
  // holds at 6 + 8 = 14.
  ASSERT_EQ(4u + Le32(cur, 14), image.size());
  // Those 4 bytes are two 16-bit values, 5 and 3, the hotspot; the rest equals the file from 22 =
  // 6 + 16 onward, its single image.
  EXPECT_EQ(5u, Le16(image, 0));
  EXPECT_EQ(3u, Le16(image, 2));
  EXPECT_EQ(std::vector<unsigned char>(cur.begin() + 22, cur.end()),
            std::vector<unsigned char>(image.begin() + 4, image.end()));
}

TEST(ResourceTest, DialogTemplateReadsBackAsWritten) {
  // The same template is stored under a number and under a name, and both must read back to the
  // same fields.
  for (LPCWSTR name : {static_cast<LPCWSTR>(MAKEINTRESOURCEW(100)), static_cast<LPCWSTR>(u"AboutBox")}) {
    std::vector<unsigned char> bytes = ResourceBytes(nullptr, name, RT_DIALOG);
    ASSERT_FALSE(bytes.empty());
    standin::DialogTemplate dlg;
    ASSERT_TRUE(standin::ReadDialogTemplate(bytes.data(), bytes.size(), &dlg));
    EXPECT_EQ(0x80u | 0x80000000u | 0x00C00000u | 0x00080000u | 0x40u, dlg.style);  // DS_SETFONT added
    EXPECT_EQ(0x400000u, dlg.exStyle);
    // A help id, a font weight, an italic flag and a charset exist only in the extended template
    // layout, so this template is read as one.
    EXPECT_EQ(7u, dlg.helpId);
    EXPECT_EQ(10, dlg.x);
    EXPECT_EQ(20, dlg.y);
    EXPECT_EQ(235, dlg.cx);
    EXPECT_EQ(55, dlg.cy);
    EXPECT_FALSE(dlg.menu.present);
    EXPECT_FALSE(dlg.windowClass.present);
    EXPECT_EQ(u"About Tavrin Reader", dlg.title);
    EXPECT_TRUE(dlg.hasFont);
    EXPECT_EQ(8, dlg.pointSize);
    EXPECT_EQ(400, dlg.weight);
    EXPECT_EQ(1, dlg.italic);
    EXPECT_EQ(1, dlg.charset);
    EXPECT_EQ(u"DejaVu Sans", dlg.typeface);
    ASSERT_EQ(4u, dlg.items.size());

    const standin::DialogItem& label = dlg.items[0];
    // -1 as 32 unsigned bits.
    EXPECT_EQ(0xFFFFFFFFu, label.id);
    EXPECT_TRUE(label.windowClass.isNumber);
    // A class given as a number: 0x82 is the predefined static class, and 0x80 below is the button
    // class.
    EXPECT_EQ(0x82, label.windowClass.number);
    EXPECT_FALSE(label.title.isNumber);
    EXPECT_EQ(u"Tavrin Reader 7.0", label.title.text);
    EXPECT_EQ(0x50000000u, label.style);
    EXPECT_EQ(11, label.x);
    EXPECT_EQ(200, label.cx);

    const standin::DialogItem& picture = dlg.items[1];
    EXPECT_EQ(1002u, picture.id);
    EXPECT_TRUE(picture.title.isNumber);
    // The title here is a number, not text: 1111, the number of the picture resource.
    EXPECT_EQ(1111, picture.title.number);
    EXPECT_EQ(0x5000000Eu, picture.style);

    const standin::DialogItem& ok = dlg.items[2];
    EXPECT_EQ(1u, ok.id);
    EXPECT_EQ(0x80, ok.windowClass.number);
    EXPECT_EQ(0x50010001u, ok.style);

    const standin::DialogItem& link = dlg.items[3];
    EXPECT_EQ(1001u, link.id);
    EXPECT_FALSE(link.windowClass.isNumber);
    EXPECT_EQ(u"SysLink", link.windowClass.text);
    // A title that is present but empty is kept apart from a missing one.
    EXPECT_TRUE(link.title.present);
    EXPECT_EQ(u"", link.title.text);
    // Coordinates are signed, so -1 survives the read.
    EXPECT_EQ(-1, link.x);
    EXPECT_EQ(0x20u, link.exStyle);
    EXPECT_EQ(9u, link.helpId);
    // Creation data comes back as its exact bytes.
    EXPECT_EQ((std::vector<BYTE>{0x01, 0xFF}), link.creationData);

    // Every control starts on a 4-byte boundary, and a template cut anywhere is refused.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      standin::DialogTemplate partial;
      // Even a cut of only the final byte fails, so the reader needs every byte of the template,
      // the last included.
      ASSERT_FALSE(standin::ReadDialogTemplate(bytes.data(), cut, &partial)) << cut;
    }
  }
}

TEST(ResourceTest, ModuleResourcesBelongToTheirHandle) {
  HMODULE module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x2000));
  // A made-up handle gets the table; lookups through it use only that table, not the program's.
  standin::AttachResources(module, &platform_test_module_resources);
  std::vector<unsigned char> bmp = Fixture("bitmap.bmp");
  // Stored as RT_RCDATA, the bitmap file keeps its 14-byte header, unlike the RT_BITMAP resource
  // above.
  EXPECT_EQ(bmp, ResourceBytes(module, MAKEINTRESOURCEW(1111), RT_RCDATA));
  // The module's table has no PNG under that number, though the program has one.
  EXPECT_EQ(nullptr, FindResourceW(module, MAKEINTRESOURCEW(1111), u"PNG"));
  char16_t buffer[64];
  // Same string id, different text, so the handle decides which table answers.
  EXPECT_EQ(21, LoadStringW(reinterpret_cast<HINSTANCE>(module), 1201, buffer, 64));
  EXPECT_EQ(u"Title from the module", std::u16string(buffer));
  // The program's handle of the same resource is not the module's.
  HRSRC programs = FindResourceW(nullptr, MAKEINTRESOURCEW(1111), u"PNG");
  EXPECT_EQ(nullptr, LoadResource(module, programs));
  // Attaching null detaches the table, after which the handle finds nothing; it also leaves no
  // attachment for later tests.
  standin::AttachResources(module, nullptr);
  EXPECT_EQ(nullptr, FindResourceW(module, MAKEINTRESOURCEW(1111), RT_RCDATA));
}

}  // namespace
