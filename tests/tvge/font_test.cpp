// The font object over FreeType and the font manager: faces from read streams and memory, the style queries, the
// sixteen built-in standard fonts, the reference-counted face cache with its collection rules, and FreeType's
// memory going through the core memory manager.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/tv_memmgr_testing.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"

namespace {

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(tvtest::ReadFile(path, &bytes)) << path;
  return bytes;
}

// A copy of bytes in a block of the core memory manager, as the manager's cache calls take them.
uint8_t* CoreCopy(const std::vector<unsigned char>& bytes) {
  uint8_t* data = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(bytes.size()), 1, 0));
  std::memcpy(data, bytes.data(), bytes.size());
  return data;
}

std::string Urw(const char* name) { return std::string(TV_URW_FONT_DIR) + "/" + name; }
std::string Fixture(const char* name) { return std::string(TV_FIXTURE_FONTS_DIR) + "/" + name; }

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
    ASSERT_NE(CTV_GEModule::Get()->GetFontMgr(), nullptr);
  }
  void TearDown() override { CTV_GEModule::Destroy(); }
  CTV_FontMgr* Mgr() { return CTV_GEModule::Get()->GetFontMgr(); }
};

// ---------------------------------------------------------------------------------------------------------------
// Built-in standard fonts

TEST(StandardFonts, AllSixteenOpenWithTheirFamilyAndStyle) {
  struct Case {
    const char* family;
    const char* style;
    long styleFlags;
    bool fixed;
  } cases[] = {
      {"Nimbus Mono PS", "Regular", 0, true},
      {"Nimbus Mono PS", "Bold", FT_STYLE_FLAG_BOLD, true},
      {"Nimbus Mono PS", "Bold Italic", FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC, true},
      {"Nimbus Mono PS", "Italic", FT_STYLE_FLAG_ITALIC, true},
      {"Nimbus Sans", "Regular", 0, false},
      {"Nimbus Sans", "Bold", FT_STYLE_FLAG_BOLD, false},
      {"Nimbus Sans", "Bold Italic", FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC, false},
      {"Nimbus Sans", "Italic", FT_STYLE_FLAG_ITALIC, false},
      {"Nimbus Roman", "Regular", 0, false},
      {"Nimbus Roman", "Bold", FT_STYLE_FLAG_BOLD, false},
      {"Nimbus Roman", "Bold Italic", FT_STYLE_FLAG_BOLD | FT_STYLE_FLAG_ITALIC, false},
      {"Nimbus Roman", "Italic", FT_STYLE_FLAG_ITALIC, false},
      {"Standard Symbols PS", "Regular", 0, false},
      {"D050000L", "Regular", 0, false},
      {"Tavrin Serif MM", "Regular", 0, false},
      {"Tavrin Sans MM", "Regular", 0, false},
  };
  CTV_FontMgr mgr;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(mgr.GetStandardFont(data, size, i)) << i;
    FT_Face face = mgr.OpenMemoryFace(data, size, 0);
    ASSERT_NE(face, nullptr) << i;
    EXPECT_STREQ(face->family_name, cases[i].family) << i;
    EXPECT_STREQ(face->style_name, cases[i].style) << i;
    EXPECT_EQ(face->style_flags & 3, cases[i].styleFlags) << i;
    EXPECT_EQ(FT_IS_FIXED_WIDTH(face) != 0, cases[i].fixed) << i;
    // The fourteen are CFF-flavoured OpenType faces, the two multiple-master fonts Type 1 with two axes.
    EXPECT_EQ(FT_IS_SFNT(face) != 0, i < 14) << i;
    EXPECT_EQ(FT_HAS_MULTIPLE_MASTERS(face) != 0, i >= 14) << i;
    if (i >= 14) {
      FT_MM_Var* mm = nullptr;
      ASSERT_EQ(FT_Get_MM_Var(face, &mm), 0);
      ASSERT_EQ(mm->num_axis, 2u);
      EXPECT_STREQ(mm->axis[0].name, "Weight");
      EXPECT_STREQ(mm->axis[1].name, "Width");
      EXPECT_LT(mm->axis[0].minimum, mm->axis[0].def);
      EXPECT_LT(mm->axis[0].def, mm->axis[0].maximum);
      EXPECT_EQ(mm->axis[1].def, 500 << 16);
      FT_Done_MM_Var(mgr.GetFTLibrary(), mm);
    }
    FT_Done_Face(face);
  }
}

// The tables of an OpenType font by tag.
std::map<uint32_t, std::string> Tables(const uint8_t* data, size_t size) {
  std::map<uint32_t, std::string> tables;
  auto be32 = [data](size_t at) {
    return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3];
  };
  const size_t count = size >= 12 ? (size_t(data[4]) << 8) | data[5] : 0;
  for (size_t i = 0; i < count && 12 + 16 * (i + 1) <= size; ++i) {
    const size_t entry = 12 + 16 * i, offset = be32(entry + 8), length = be32(entry + 12);
    EXPECT_LE(offset + length, size);
    if (offset + length <= size)
      tables[be32(entry)] = std::string(reinterpret_cast<const char*>(data) + offset, length);
  }
  return tables;
}

TEST(StandardFonts, BytesAreTheInstalledAndGeneratedFiles) {
  const char* files[] = {"NimbusMonoPS-Regular.otf", "NimbusMonoPS-Bold.otf", "NimbusMonoPS-BoldItalic.otf",
                         "NimbusMonoPS-Italic.otf",  "NimbusSans-Regular.otf", "NimbusSans-Bold.otf",
                         "NimbusSans-BoldItalic.otf", "NimbusSans-Italic.otf", "NimbusRoman-Regular.otf",
                         "NimbusRoman-Bold.otf",     "NimbusRoman-BoldItalic.otf", "NimbusRoman-Italic.otf",
                         "StandardSymbolsPS.otf",    "D050000L.otf"};
  CTV_FontMgr mgr;
  for (uint32_t i = 0; i < 16; ++i) {
    const std::string path = i < 14 ? Urw(files[i])
                                    : std::string(TV_BUILTIN_FONTS_DIR) +
                                          (i == 14 ? "/TavrinSerifMM.pfb" : "/TavrinSansMM.pfb");
    const std::vector<unsigned char> expected = ReadAll(path);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(mgr.GetStandardFont(data, size, i));
    if (i == 12 || i == 13) {
      // Symbol and ZapfDingbats: every table of the file but the character map, which is their own.
      const std::map<uint32_t, std::string> made = Tables(data, size);
      const std::map<uint32_t, std::string> installed = Tables(expected.data(), expected.size());
      ASSERT_EQ(made.size(), installed.size()) << i;
      for (const auto& table : installed) {
        ASSERT_EQ(made.count(table.first), 1u) << i;
        if (table.first != 0x636D6170) {
          EXPECT_EQ(made.at(table.first), table.second) << i << " " << table.first;
        }
      }
      EXPECT_NE(made.at(0x636D6170), installed.at(0x636D6170)) << i;
      continue;
    }
    ASSERT_EQ(size, expected.size()) << i;
    EXPECT_EQ(std::memcmp(data, expected.data(), size), 0) << i;
  }
  // The multiple-master fonts are PFB segments.
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(mgr.GetStandardFont(data, size, 15));
  EXPECT_EQ(data[0], 0x80);
  EXPECT_EQ(data[1], 0x01);

  // Index 16 is refused and leaves the outputs alone; a filled override slot wins.
  const uint8_t marker[4] = {1, 2, 3, 4};
  data = marker;
  size = 77;
  EXPECT_FALSE(mgr.GetStandardFont(data, size, 16));
  EXPECT_EQ(data, marker);
  EXPECT_EQ(size, 77u);
  mgr.standardFonts[3].data = marker;
  mgr.standardFonts[3].size = 4;
  ASSERT_TRUE(mgr.GetStandardFont(data, size, 3));
  EXPECT_EQ(data, marker);
  EXPECT_EQ(size, 4u);
}

// ---------------------------------------------------------------------------------------------------------------
// FreeType's memory

// A system table that counts what passes through and keeps the live blocks with their sizes.
struct CountingTable {
  static TVMem_SystemMgr* previous;
  static int allocations;
  static std::map<void*, uint32_t>* live;
  static void* Alloc(TVMem_SystemMgr* t, uint32_t size, uint32_t flags) {
    void* p = TVMem_SysAlloc(t, size, flags);
    ++allocations;
    if (p) (*live)[p] = size;
    return p;
  }
  static void* AllocDebug(TVMem_SystemMgr* t, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Alloc(t, size, flags);
  }
  static void* Realloc(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t flags) {
    void* q = TVMem_SysRealloc(t, p, size, flags);
    ++allocations;
    if (q) {
      live->erase(p);
      (*live)[q] = size;
    }
    return q;
  }
  static void* ReallocDebug(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Realloc(t, p, size, flags);
  }
  static void Free(TVMem_SystemMgr* t, void* p, uint32_t flags) {
    if (p) live->erase(p);
    TVMem_SysFree(t, p, flags);
  }
  // The bytes of the live blocks.
  static uint64_t Bytes() {
    uint64_t total = 0;
    for (const auto& block : *live) total += block.second;
    return total;
  }
  static TVMem_SystemMgr Table() {
    return {Alloc, AllocDebug, Realloc, ReallocDebug, nullptr, nullptr, Free, nullptr};
  }
};
TVMem_SystemMgr* CountingTable::previous = nullptr;
int CountingTable::allocations = 0;
std::map<void*, uint32_t>* CountingTable::live = nullptr;

TEST(FontMemory, FreeTypeAllocatesThroughTheCoreManager) {
  std::map<void*, uint32_t> live;
  CountingTable::live = &live;
  TVMem_SystemMgr table = CountingTable::Table();
  CountingTable::previous = TVMem_Testing_SetDefaultSystemMgr(&table);
  {
    CTV_FontMgr* mgr = new CTV_FontMgr;
    ASSERT_NE(mgr, nullptr);
    const std::map<void*, uint32_t> before = live;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(mgr->GetStandardFont(data, size, 4));
    CountingTable::allocations = 0;
    FT_Face face = mgr->OpenMemoryFace(data, size, 0);
    ASSERT_NE(face, nullptr);
    // The library, its modules and the face all came from the manager.
    EXPECT_GT(CountingTable::allocations, 20);
    const int afterOpen = CountingTable::allocations;
    ASSERT_EQ(FT_Load_Char(face, 'A', FT_LOAD_NO_BITMAP), 0);
    EXPECT_GT(CountingTable::allocations, afterOpen);
    FT_Done_Face(face);
    delete mgr;
    // Everything FreeType took went back through the manager.
    for (const auto& block : before) live.erase(block.first);
    EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
  }
  TVMem_Testing_SetDefaultSystemMgr(CountingTable::previous);
  CountingTable::live = nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// The face cache

int RefCountOf(CTV_FontMgr& mgr, const char* key) {
  void* value = nullptr;
  if (!mgr.faceMap.Lookup(key, value) || !value) return 0;
  return static_cast<CTV_CachedFontFace*>(value)->m_RefCount;
}

TEST(FontMgrCache, ReferenceCountsOfSingleFaces) {
  CTV_FontMgr mgr;
  const std::vector<unsigned char> font = ReadAll(Urw("NimbusSans-Regular.otf"));
  uint8_t* data = CoreCopy(font);
  FT_Face face = mgr.CacheFace("Arial", 400, false, data, static_cast<uint32_t>(font.size()), 0);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family_name, "Nimbus Sans");
  EXPECT_EQ(RefCountOf(mgr, "Arial,400N"), 1);

  uint8_t* found = nullptr;
  EXPECT_EQ(mgr.LookupFace("Arial", 400, false, found), face);
  EXPECT_EQ(found, data);
  EXPECT_EQ(mgr.LookupFace("Arial", 400, false, found), face);
  EXPECT_EQ(RefCountOf(mgr, "Arial,400N"), 3);
  // Another weight or slant is another entry.
  EXPECT_EQ(mgr.LookupFace("Arial", 700, true, found), nullptr);
  EXPECT_EQ(mgr.LookupFace("Arial", 400, true, found), nullptr);

  // Caching the key again keeps the first record and hands out its face once more.
  uint8_t* again = CoreCopy(font);
  EXPECT_EQ(mgr.CacheFace("Arial", 400, false, again, static_cast<uint32_t>(font.size()), 0), face);
  EXPECT_EQ(RefCountOf(mgr, "Arial,400N"), 4);
  mgr.ReleaseFace(face);

  mgr.ReleaseFace(face);
  mgr.ReleaseFace(face);
  EXPECT_EQ(RefCountOf(mgr, "Arial,400N"), 1);
  mgr.ReleaseFace(face);
  EXPECT_EQ(mgr.faceMap.GetCount(), 0);
  mgr.ReleaseFace(face);  // a fourth release finds nothing
  mgr.ReleaseFace(nullptr);
  EXPECT_EQ(mgr.faceMap.GetCount(), 0);

  // A second face of the same name with weight 700, italic: its own key.
  uint8_t* bold = CoreCopy(ReadAll(Urw("NimbusSans-BoldItalic.otf")));
  ASSERT_NE(mgr.CacheFace("Arial", 700, true, bold, static_cast<uint32_t>(ReadAll(Urw("NimbusSans-BoldItalic.otf")).size()), 0),
            nullptr);
  EXPECT_EQ(RefCountOf(mgr, "Arial,700I"), 1);
}

TEST(FontMgrCache, RejectedDataLeavesTheMapUnchanged) {
  CTV_FontMgr mgr;
  uint8_t* good = CoreCopy(ReadAll(Urw("NimbusRoman-Regular.otf")));
  ASSERT_NE(mgr.CacheFace("Times", 400, false, good, static_cast<uint32_t>(ReadAll(Urw("NimbusRoman-Regular.otf")).size()), 0),
            nullptr);
  const int entries = mgr.faceMap.GetCount();
  std::vector<unsigned char> junk(300, 0x5A);
  uint8_t* bad = CoreCopy(junk);  // freed by the manager
  EXPECT_EQ(mgr.CacheFace("Junk", 400, false, bad, 300, 0), nullptr);
  EXPECT_EQ(mgr.faceMap.GetCount(), entries);
  uint8_t* found = nullptr;
  EXPECT_EQ(mgr.LookupFace("Junk", 400, false, found), nullptr);
  // A face index beyond the file is rejected the same way.
  uint8_t* beyond = CoreCopy(ReadAll(Urw("NimbusRoman-Bold.otf")));
  EXPECT_EQ(mgr.CacheFace("Times", 700, false, beyond, static_cast<uint32_t>(ReadAll(Urw("NimbusRoman-Bold.otf")).size()), 3),
            nullptr);
  EXPECT_EQ(mgr.faceMap.GetCount(), entries);
  // Collections too: data that is no font keeps no record.
  uint8_t* badCollection = CoreCopy(junk);
  EXPECT_EQ(mgr.CacheCollectionFace(300, 1, badCollection, 300, 0), nullptr);
  EXPECT_EQ(mgr.faceMap.GetCount(), entries);
}

uint32_t BE32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

TEST(FontMgrCache, CollectionsGiveTheFaceOfEachOffset) {
  CTV_FontMgr mgr;
  const std::vector<unsigned char> ttc = ReadAll(Fixture("msgothic.ttc"));
  ASSERT_EQ(BE32(ttc.data() + 8), 3u);
  const uint32_t size = static_cast<uint32_t>(ttc.size());
  const uint32_t offsets[3] = {BE32(ttc.data() + 12), BE32(ttc.data() + 16), BE32(ttc.data() + 20)};
  EXPECT_EQ(TV_GetCollectionFaceIndex(ttc.data(), size, offsets[2]), 2u);
  EXPECT_EQ(TV_GetCollectionFaceIndex(ttc.data(), size, 12345), 0u);

  uint8_t* data = CoreCopy(ttc);
  FT_Face second = mgr.CacheCollectionFace(size, 99, data, size, offsets[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->family_name, "MS PGothic");
  uint8_t* found = nullptr;
  FT_Face third = mgr.LookupCollectionFace(size, 99, offsets[2], found);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(found, data);
  EXPECT_STREQ(third->family_name, "MS UI Gothic");
  // An offset the table does not hold gives face 0.
  FT_Face first = mgr.LookupCollectionFace(size, 99, 7, found);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->family_name, "MS Gothic");
  EXPECT_EQ(mgr.LookupCollectionFace(size, 98, offsets[1], found), nullptr);
  char key[32];
  std::snprintf(key, sizeof(key), "%u:99", size);
  EXPECT_EQ(RefCountOf(mgr, key), 3);
  // Releasing any face of the collection drops a reference of the one record.
  mgr.ReleaseFace(first);
  mgr.ReleaseFace(third);
  EXPECT_EQ(RefCountOf(mgr, key), 1);
  mgr.ReleaseFace(second);
  EXPECT_EQ(mgr.faceMap.GetCount(), 0);
}

TEST(FontMgrCache, LyingCollectionHeadersReadNothingOutsideTheData) {
  // A header claiming a huge number of fonts in 20 bytes: only the two offsets present are looked at.
  std::vector<unsigned char> header = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0, 0, 0, 40, 0, 0, 0, 80};
  uint8_t* exact = CoreCopy(header);  // a block of exactly 20 bytes, so a stray read is caught
  EXPECT_EQ(TV_GetCollectionFaceIndex(exact, 20, 80), 1u);
  EXPECT_EQ(TV_GetCollectionFaceIndex(exact, 20, 999), 0u);
  EXPECT_EQ(TV_GetCollectionFaceIndex(exact, 11, 80), 0u);
  EXPECT_EQ(TV_GetCollectionFaceIndex(nullptr, 0, 0), 0u);
  TV_Free(exact, 0);

  // A face index of 16 or more is refused, and no record is kept.
  std::vector<unsigned char> many = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 20};
  for (int i = 0; i < 20; ++i) {
    const uint32_t offset = 1000 + i;
    const unsigned char bytes[4] = {0, 0, static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset)};
    many.insert(many.end(), bytes, bytes + 4);
  }
  const uint32_t size = static_cast<uint32_t>(many.size());
  EXPECT_EQ(TV_GetCollectionFaceIndex(many.data(), size, 1017), 17u);
  CTV_FontMgr mgr;
  uint8_t* data = CoreCopy(many);  // the manager frees it
  EXPECT_EQ(mgr.CacheCollectionFace(size, 5, data, size, 1017), nullptr);
  EXPECT_EQ(mgr.faceMap.GetCount(), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// The font object

// A read stream that counts its reads.
class CountingFile : public ITV_FileRead {
 public:
  explicit CountingFile(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  void Release() override {}
  bool IsEOF() override { return false; }
  int64_t GetPosition() override { return 0; }
  size_t ReadBlock(void*, size_t) override { return 0; }
  int64_t GetSize() override { return static_cast<int64_t>(bytes_.size()); }
  bool SetRange(int64_t, int64_t) override { return false; }
  void ClearRange() override {}
  bool ReadBlock(void* buffer, int64_t offset, size_t size) override {
    ++reads;
    if (offset < 0 || static_cast<uint64_t>(offset) + size > bytes_.size()) return false;
    if (static_cast<uint64_t>(offset) + size > readable) return false;
    std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
  }
  int reads = 0;
  // Reads that go past this point fail, as in a file cut short after its size was taken.
  uint64_t readable = UINT64_MAX;

 private:
  std::vector<unsigned char> bytes_;
};

TEST_F(EngineTest, FontLoadsFromAFileStreamAndAnswersStyleQueries) {
  struct Case {
    const char* file;
    bool tt, italic, bold;
    int fixed;
    const char* family;
  } cases[] = {
      {"NimbusMonoPS-Regular.otf", true, false, false, 4, "Nimbus Mono PS"},
      {"NimbusSans-Italic.otf", true, true, false, 0, "Nimbus Sans"},
      {"NimbusRoman-BoldItalic.otf", true, true, true, 0, "Nimbus Roman"},
      {"NimbusSans-Bold.otf", true, false, true, 0, "Nimbus Sans"},
  };
  for (const Case& c : cases) {
    ITV_FileRead* file = TV_CreateFileRead(Urw(c.file).c_str());
    ASSERT_NE(file, nullptr) << c.file;
    {
      CTV_Font font;
      int faces = -1;
      ASSERT_TRUE(font.LoadFile(file, 0, &faces)) << c.file;
      EXPECT_EQ(faces, 1);
      EXPECT_EQ(font.IsTTFont(), c.tt) << c.file;
      EXPECT_EQ(font.IsItalic(), c.italic) << c.file;
      EXPECT_EQ(font.IsBold(), c.bold) << c.file;
      EXPECT_EQ(font.IsFixedWidth(), c.fixed) << c.file;
      EXPECT_EQ(font.GetFamilyName(), c.family);
      EXPECT_EQ(font.embedded, 0);
      EXPECT_NE(font.stream, nullptr);
    }
    file->Release();
  }
  // A Type 1 file is no SFNT font.
  ITV_FileRead* type1 = TV_CreateFileRead("/usr/share/fonts/type1/urw-base35/C059-Italic.t1");
  if (type1) {
    CTV_Font font;
    ASSERT_TRUE(font.LoadFile(type1));
    EXPECT_FALSE(font.IsTTFont());
    EXPECT_TRUE(font.IsItalic());
  }
  if (type1) type1->Release();
}

TEST_F(EngineTest, FontLoadsFromMemoryAndCollections) {
  std::vector<unsigned char> ttc = ReadAll(Fixture("msgothic.ttc"));
  ITV_MemoryStream* memory = TV_CreateMemoryStream(ttc.data(), ttc.size());
  ASSERT_NE(memory, nullptr);
  {
    CTV_Font font;
    int faces = 0;
    ASSERT_TRUE(font.LoadFile(memory, 2, &faces));
    EXPECT_EQ(faces, 3);
    EXPECT_EQ(font.GetFamilyName(), "MS UI Gothic");
    EXPECT_EQ(font.IsFixedWidth(), 0);
    CTV_Font beyond;
    EXPECT_FALSE(beyond.LoadFile(memory, 3, &faces));
    EXPECT_EQ(beyond.face, nullptr);
    EXPECT_EQ(beyond.stream, nullptr);
    CTV_Font fixed;
    ASSERT_TRUE(fixed.LoadFile(memory, 0));
    EXPECT_EQ(fixed.IsFixedWidth(), 4);
  }
  memory->Release();

  // Bytes that are no font leave the font without a face.
  CountingFile junk(std::vector<unsigned char>(500, 7));
  CTV_Font none;
  EXPECT_FALSE(none.LoadFile(&junk));
  EXPECT_EQ(none.face, nullptr);
}

TEST_F(EngineTest, FontWithoutFaceAndItsOwnedBlocks) {
  CTV_Font font;
  EXPECT_EQ(font.GetFamilyName(), "");
  EXPECT_FALSE(font.IsItalic());
  EXPECT_FALSE(font.IsBold());
  EXPECT_FALSE(font.IsTTFont());
  EXPECT_EQ(font.IsFixedWidth(), 0);
  font.substitute = new CTV_FontSubstitute;
  font.substitute->m_Family = "Tavrin Sans";
  EXPECT_EQ(font.GetFamilyName(), "Tavrin Sans");
  // Blocks a loader hands to the font are freed with it (the leak checker watches).
  font.fontData = static_cast<uint8_t*>(TV_Alloc(64, 1, 0));
  font.fontDataSize = 64;
  font.extraData = static_cast<uint8_t*>(TV_Alloc(16, 1, 0));
}

TEST_F(EngineTest, ItalicFromTheStyleNameAndSeeksThatReadNothing) {
  ITV_FileRead* file = TV_CreateFileRead(Urw("NimbusSans-Regular.otf").c_str());
  ASSERT_NE(file, nullptr);
  {
    CTV_Font font;
    ASSERT_TRUE(font.LoadFile(file));
    FT_String* original = font.face->style_name;
    char upper[] = "Bold ITALIC";
    char oblique[] = "Oblique";
    font.face->style_name = upper;
    EXPECT_TRUE(font.IsItalic());
    font.face->style_name = oblique;
    EXPECT_FALSE(font.IsItalic());
    font.face->style_name = original;
  }
  file->Release();

  CountingFile counting(std::vector<unsigned char>(100, 1));
  FT_StreamRec record;
  std::memset(&record, 0, sizeof(record));
  record.descriptor.pointer = static_cast<ITV_FileRead*>(&counting);
  unsigned char buffer[8];
  EXPECT_EQ(FTStreamRead(&record, 50, buffer, 0), 0u);
  EXPECT_EQ(FTStreamRead(&record, 99999, nullptr, 0), 0u);
  EXPECT_EQ(counting.reads, 0);
  EXPECT_EQ(FTStreamRead(&record, 92, buffer, 8), 8u);
  EXPECT_EQ(FTStreamRead(&record, 93, buffer, 8), 0u);  // past the end
  EXPECT_EQ(counting.reads, 2);
}

// Whether two glyph paths have the same points and flags (both null counts as the same).
bool SamePath(const CTV_PathData* a, const CTV_PathData* b) {
  if (!a || !b) return a == b;
  if (a->GetPointCount() != b->GetPointCount()) return false;
  for (int i = 0; i < a->GetPointCount(); ++i) {
    if (a->GetPointX(i) != b->GetPointX(i) || a->GetPointY(i) != b->GetPointY(i) || a->GetFlag(i) != b->GetFlag(i))
      return false;
  }
  return true;
}

TEST_F(EngineTest, AFontFileCutShortWhileOpenGivesRightOutlinesOrNone) {
  const std::string original = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  const std::vector<unsigned char> bytes = ReadAll(original);
  ASSERT_GT(bytes.size(), 300000u);
  std::string folder = (std::filesystem::temp_directory_path() / "tv-font-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/font.ttf";
  std::filesystem::copy_file(original, path);
  ITV_FileRead* file = TV_CreateFileRead(path.c_str());
  ASSERT_NE(file, nullptr);
  {
    CTV_Font streamed;
    ASSERT_TRUE(streamed.LoadFile(file));
    CTV_Font direct;
    direct.face = Mgr()->OpenMemoryFace(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    ASSERT_NE(direct.face, nullptr);
    const uint32_t glyphs = static_cast<uint32_t>(direct.face->num_glyphs);
    ASSERT_GT(glyphs, 2000u);
    for (uint32_t glyph = 0; glyph < 300; ++glyph) delete streamed.LoadGlyphPath(glyph, 0);
    // The file loses its last two thirds; every outline read afterwards is the one the whole file gives, or
    // none when what it needs is gone.
    std::filesystem::resize_file(path, bytes.size() / 3);
    int same = 0, none = 0;
    std::vector<uint32_t> wrong;
    for (uint32_t k = 0; k < glyphs; ++k) {
      const uint32_t glyph = static_cast<uint32_t>((1 + 97ull * k) % glyphs);
      std::unique_ptr<CTV_PathData> a(streamed.LoadGlyphPath(glyph, 0));
      std::unique_ptr<CTV_PathData> b(direct.LoadGlyphPath(glyph, 0));
      if (SamePath(a.get(), b.get()))
        ++same;
      else if (!a)
        ++none;
      else
        wrong.push_back(glyph);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong outlines, the first of glyph " << wrong[0];
    EXPECT_GT(same, 0);
    EXPECT_GT(none, 500);
  }
  file->Release();
  std::filesystem::remove_all(folder);
}

TEST_F(EngineTest, AFontFileIsReadInBlocksThatGiveTheFileBytes) {
  const std::vector<unsigned char> bytes = ReadAll(Urw("NimbusSans-Regular.otf"));
  ASSERT_GT(bytes.size(), 65536u);
  CountingFile file(bytes);
  CTV_Font streamed;
  ASSERT_TRUE(streamed.LoadFile(&file));
  // The same face read by FreeType from memory (the font closes it).
  CTV_Font direct;
  direct.face = Mgr()->OpenMemoryFace(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  ASSERT_NE(direct.face, nullptr);
  ASSERT_EQ(streamed.face->num_glyphs, direct.face->num_glyphs);

  // Every glyph's outline is the same, and a pass over all of them reads the file far less often than once a
  // glyph (FreeType asks for two or three pieces of the file for each); a second pass, in another order, reads
  // nothing more.
  const int before = file.reads;
  const uint32_t glyphs = static_cast<uint32_t>(streamed.face->num_glyphs);
  int outlines = 0;
  for (uint32_t glyph = 1; glyph < glyphs; ++glyph) {
    std::unique_ptr<CTV_PathData> a(streamed.LoadGlyphPath(glyph, 0));
    std::unique_ptr<CTV_PathData> b(direct.LoadGlyphPath(glyph, 0));
    ASSERT_TRUE(SamePath(a.get(), b.get())) << glyph;
    if (a) ++outlines;
  }
  EXPECT_GT(outlines, 800);
  EXPECT_LT(file.reads - before, outlines / 10) << "file reads for " << outlines << " outlines";
  const int afterFirstPass = file.reads;
  for (uint32_t k = 0; k < glyphs; ++k) {
    const uint32_t glyph = static_cast<uint32_t>((1 + 97ull * k) % glyphs);
    std::unique_ptr<CTV_PathData> a(streamed.LoadGlyphPath(glyph, 0));
    std::unique_ptr<CTV_PathData> b(direct.LoadGlyphPath(glyph, 0));
    ASSERT_TRUE(SamePath(a.get(), b.get())) << glyph;
  }
  EXPECT_EQ(file.reads, afterFirstPass);

  // Pieces of every size at every kind of place give the file's bytes: inside and across blocks, as large as the
  // file allows, at its very end; pieces past the end give nothing.
  FT_StreamRec* stream = streamed.stream;
  ASSERT_NE(stream, nullptr);
  const unsigned long size = static_cast<unsigned long>(bytes.size());
  std::vector<unsigned char> buffer(bytes.size());
  auto expectPiece = [&](unsigned long offset, unsigned long count) {
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_EQ(FTStreamRead(stream, offset, buffer.data(), count), count) << offset << "+" << count;
    EXPECT_EQ(std::memcmp(buffer.data(), bytes.data() + offset, count), 0) << offset << "+" << count;
  };
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int i = 0; i < 2000; ++i) {
    const unsigned long count = 1 + next(i % 10 == 0 ? 20000 : 300);
    const unsigned long offset = next(static_cast<uint32_t>(size - count + 1));
    expectPiece(offset, count);
  }
  for (unsigned long count : {1ul, 7ul, 4095ul, 4096ul, 4097ul, 8191ul, 8192ul, 8193ul, 30000ul}) {
    expectPiece(0, count);
    expectPiece(size - count, count);
    expectPiece(4095, count);
    expectPiece(8191, count);
  }
  expectPiece(0, size);
  EXPECT_FALSE(FTStreamTakeFailure(stream));
  EXPECT_EQ(FTStreamRead(stream, size - 3, buffer.data(), 4), 0u);
  EXPECT_EQ(FTStreamRead(stream, size, buffer.data(), 1), 0u);
  // A failed read is told once.
  EXPECT_TRUE(FTStreamTakeFailure(stream));
  EXPECT_FALSE(FTStreamTakeFailure(stream));

  // A file that can no longer give what lies past a point (cut short after it was opened): a piece before that
  // point is still read, by itself, when the block around it cannot be read; a piece across it fails.
  CountingFile cut(bytes);
  CTV_Font other;
  ASSERT_TRUE(other.LoadFile(&cut));
  stream = other.stream;
  // The cut lies inside a block (of 4 KB) that the opening did not read.
  const unsigned long end = size / 2 / 4096 * 4096 + 2048;
  cut.readable = end;
  const int reads = cut.reads;
  expectPiece(end - 100, 100);
  EXPECT_EQ(cut.reads, reads + 2);
  EXPECT_FALSE(FTStreamTakeFailure(stream));
  EXPECT_EQ(FTStreamRead(stream, end - 50, buffer.data(), 100), 0u);
  EXPECT_TRUE(FTStreamTakeFailure(stream));
}

// A font file of any size: the bytes of a font, then bytes that repeat every 64 KB up to the size it reports.
class HugeFile : public ITV_FileRead {
 public:
  HugeFile(std::vector<unsigned char> font, uint64_t size) : font_(std::move(font)), size_(size), filler_(kPeriod) {
    for (uint32_t i = 0; i < kPeriod; ++i) filler_[i] = static_cast<unsigned char>((i * 131u) >> 7);
  }
  void Release() override {}
  bool IsEOF() override { return false; }
  int64_t GetPosition() override { return 0; }
  size_t ReadBlock(void*, size_t) override { return 0; }
  int64_t GetSize() override { return static_cast<int64_t>(size_); }
  bool SetRange(int64_t, int64_t) override { return false; }
  void ClearRange() override {}
  bool ReadBlock(void* buffer, int64_t offset, size_t size) override {
    ++reads;
    if (offset < 0 || static_cast<uint64_t>(offset) > size_ || size > size_ - static_cast<uint64_t>(offset))
      return false;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint64_t at = static_cast<uint64_t>(offset);
    while (size > 0) {
      size_t piece;
      if (at < font_.size()) {
        piece = std::min<uint64_t>(size, font_.size() - at);
        std::memcpy(out, font_.data() + at, piece);
      } else {
        piece = std::min<uint64_t>(size, kPeriod - at % kPeriod);
        std::memcpy(out, filler_.data() + at % kPeriod, piece);
      }
      out += piece;
      at += piece;
      size -= piece;
    }
    return true;
  }
  int reads = 0;

 private:
  static constexpr uint32_t kPeriod = 65536;
  std::vector<unsigned char> font_;
  uint64_t size_;
  std::vector<unsigned char> filler_;
};

TEST_F(EngineTest, AHugeFontFileHoldsABoundedPartOfItself) {
  const std::vector<unsigned char> bytes = ReadAll("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_GT(bytes.size(), 500000u);
  CTV_Font direct;
  direct.face = Mgr()->OpenMemoryFace(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  ASSERT_NE(direct.face, nullptr);
  std::map<void*, uint32_t> live;
  CountingTable::live = &live;
  TVMem_SystemMgr table = CountingTable::Table();
  CountingTable::previous = TVMem_Testing_SetDefaultSystemMgr(&table);
  // A big CJK font's size, and one no font has.
  for (const uint64_t size : {uint64_t(40) << 20, uint64_t(1) << 40}) {
    HugeFile file(bytes, size);
    {
      CTV_Font streamed;
      ASSERT_TRUE(streamed.LoadFile(&file)) << size;
      const uint64_t opened = CountingTable::Bytes();
      const uint32_t glyphs = static_cast<uint32_t>(direct.face->num_glyphs);
      for (uint32_t k = 0; k < glyphs; k += 11) {
        const uint32_t glyph = static_cast<uint32_t>((1 + 97ull * k) % glyphs);
        std::unique_ptr<CTV_PathData> a(streamed.LoadGlyphPath(glyph, 0));
        std::unique_ptr<CTV_PathData> b(direct.LoadGlyphPath(glyph, 0));
        ASSERT_TRUE(SamePath(a.get(), b.get())) << size << ", glyph " << glyph;
      }
      // Small pieces all over the file give its bytes; what the face holds stays within 16 MB and a little.
      std::vector<unsigned char> piece(300), expected(300);
      uint64_t seed = 4949;
      for (int i = 0; i < 6000; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned long offset = static_cast<unsigned long>((seed >> 16) % (size - piece.size()));
        ASSERT_EQ(FTStreamRead(streamed.stream, offset, piece.data(), piece.size()), piece.size()) << offset;
        ASSERT_TRUE(file.ReadBlock(expected.data(), static_cast<int64_t>(offset), expected.size()));
        ASSERT_EQ(piece, expected) << offset;
      }
      EXPECT_GT(CountingTable::Bytes(), opened + (8u << 20)) << size;
      EXPECT_LT(CountingTable::Bytes(), opened + (17u << 20)) << size;
      EXPECT_LT(opened, 2u << 20) << size;
      const int reads = file.reads;
      // A piece whose blocks were read last is not read again.
      std::vector<unsigned char> again(300);
      const unsigned long last = static_cast<unsigned long>((seed >> 16) % (size - piece.size()));
      ASSERT_EQ(FTStreamRead(streamed.stream, last, again.data(), again.size()), again.size());
      EXPECT_EQ(again, piece);
      EXPECT_EQ(file.reads, reads);
    }
  }
  TVMem_Testing_SetDefaultSystemMgr(CountingTable::previous);
  CountingTable::live = nullptr;
}

// A system table that refuses (and counts) requests above 64 MB.
struct BigRequests {
  static int count;
  static void* Alloc(TVMem_SystemMgr* t, uint32_t size, uint32_t flags) {
    if (size > (64u << 20)) {
      ++count;
      return nullptr;
    }
    return TVMem_SysAlloc(t, size, flags);
  }
  static void* AllocDebug(TVMem_SystemMgr* t, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Alloc(t, size, flags);
  }
  static void* Realloc(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t flags) {
    if (size > (64u << 20)) {
      ++count;
      return nullptr;
    }
    return TVMem_SysRealloc(t, p, size, flags);
  }
  static void* ReallocDebug(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Realloc(t, p, size, flags);
  }
};
int BigRequests::count = 0;

TEST_F(EngineTest, APfbHeaderPromisingMoreThanTheFileIsRefused) {
  std::vector<unsigned char> pfb = ReadAll(std::string(TV_BUILTIN_FONTS_DIR) + "/TavrinSansMM.pfb");
  ASSERT_GT(pfb.size(), 6u);
  ITV_MemoryStream* good = TV_CreateMemoryStream(pfb.data(), pfb.size());
  {
    CTV_Font font;
    EXPECT_TRUE(font.LoadFile(good));
  }
  good->Release();
  std::vector<unsigned char> lying(pfb);
  lying[2] = 0x04, lying[3] = 0xFF, lying[4] = 0xFF, lying[5] = 0x7F;
  ITV_MemoryStream* stream = TV_CreateMemoryStream(lying.data(), lying.size());
  TVMem_SystemMgr table = {BigRequests::Alloc, BigRequests::AllocDebug, BigRequests::Realloc,
                           BigRequests::ReallocDebug, nullptr, nullptr, TVMem_SysFree, nullptr};
  TVMem_SystemMgr* previous = TVMem_Testing_SetDefaultSystemMgr(&table);
  BigRequests::count = 0;
  {
    CTV_Font font;
    EXPECT_FALSE(font.LoadFile(stream));
  }
  TVMem_Testing_SetDefaultSystemMgr(previous);
  EXPECT_EQ(BigRequests::count, 0);
  stream->Release();
}

TEST(FontWithoutEngine, LoadingNeedsTheEngineModule) {
  ASSERT_EQ(CTV_GEModule::Get(), nullptr);
  CountingFile file(ReadAll(Urw("NimbusSans-Regular.otf")));
  CTV_Font font;
  EXPECT_FALSE(font.LoadFile(&file));
  EXPECT_EQ(file.reads, 0);
}

}  // namespace
