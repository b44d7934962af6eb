// The font-file faces of the mapper: the scan of single fonts, collections and Type 1 files, the record keys and
// charsets, the score of a record, and the faces the mapper opens for a match.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tvcrt/tv_stream.h"
#include "tvge/font_fixtures.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"

namespace {

using fonttest::Fixture;

class FileSource : public ITV_FontFileSource {
 public:
  ~FileSource() {
    for (ITV_FileRead* f : files) f->Release();
  }
  void Add(const std::string& path) {
    ITV_FileRead* f = TV_CreateFileRead(path.c_str());
    ASSERT_NE(f, nullptr) << path;
    files.push_back(f);
  }
  void AddBytes(std::vector<unsigned char> bytes) {
    kept.push_back(std::move(bytes));
    files.push_back(TV_CreateMemoryStream(kept.back().data(), kept.back().size()));
  }
  int CountFiles() override { return static_cast<int>(files.size()); }
  ITV_FileRead* GetFile(int index) override {
    return index >= 0 && index < CountFiles() ? files[static_cast<size_t>(index)] : nullptr;
  }
  std::vector<ITV_FileRead*> files;
  std::vector<std::vector<unsigned char>> kept;
};

class FontFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTV_GEModule::Create();
    ASSERT_NE(CTV_GEModule::Get(), nullptr);
    mgr_ = new CTV_FontMgr;
    mapper_ = mgr_->GetMapper();
  }
  void TearDown() override {
    delete mgr_;
    CTV_GEModule::Destroy();
  }
  // The records by family name.
  std::multimap<std::string, const CTV_FontFileFace*> Records() {
    std::multimap<std::string, const CTV_FontFileFace*> out;
    TV_POSITION pos = mapper_->GetFileFaces().GetStartPosition();
    while (pos) {
      CTV_ByteString key;
      void* value = nullptr;
      mapper_->GetFileFaces().GetNextAssoc(pos, key, value);
      const CTV_FontFileFace* r = static_cast<const CTV_FontFileFace*>(value);
      out.emplace(r->m_FaceName.GetCStr(), r);
    }
    return out;
  }
  CTV_FontMgr* mgr_ = nullptr;
  CTV_FontMapper* mapper_ = nullptr;
};

uint32_t BE32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

TEST_F(FontFileTest, ACollectionGivesOneRecordPerFaceFromItsOwnFace) {
  const std::vector<unsigned char> ttc = fonttest::ReadAll(Fixture("msgothic.ttc"));
  ITV_FileRead* file = TV_CreateFileRead(Fixture("msgothic.ttc").c_str());
  ASSERT_NE(file, nullptr);
  mapper_->ReportFontFile(file);
  auto records = Records();
  ASSERT_EQ(records.size(), 3u);
  struct Case {
    const char* family;
    int index;
    int fixed;
  } cases[] = {{"MS Gothic", 0, 1}, {"MS PGothic", 1, 0}, {"MS UI Gothic", 2, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(records.count(c.family), 1u) << c.family;
    const CTV_FontFileFace* r = records.find(c.family)->second;
    EXPECT_EQ(r->m_FontOffset, BE32(&ttc[12 + 4 * c.index])) << c.family;
    EXPECT_EQ(r->m_PitchFamily, c.fixed) << c.family;
    EXPECT_EQ(r->m_Weight, 400);
    EXPECT_EQ(r->m_bItalic, 0);
    EXPECT_EQ(r->m_FileSize, ttc.size());
    EXPECT_EQ(r->m_Charsets, 0x20000u) << c.family;  // the JIS bit of its code-page range
    // Its own table directory, read at its own offset.
    const uint32_t tables = (ttc[r->m_FontOffset + 4] << 8) | ttc[r->m_FontOffset + 5];
    ASSERT_EQ(r->m_FontTables.GetLength(), static_cast<int32_t>(tables * 16));
    EXPECT_TRUE(std::equal(ttc.begin() + r->m_FontOffset + 12, ttc.begin() + r->m_FontOffset + 12 + tables * 16,
                           r->m_FontTables.GetPtr()));
  }
  // The same file again adds nothing.
  mapper_->ReportFontFile(file);
  EXPECT_EQ(Records().size(), 3u);
  delete mgr_;  // the records go before the file they read
  mgr_ = nullptr;
  file->Release();
}

TEST_F(FontFileTest, CharsetsFromTheCodePageRangeOrTheCharacterMaps) {
  FileSource source;
  source.Add(Fixture("arial.ttf"));
  source.Add(Fixture("shortos2.ttf"));
  source.Add(Fixture("symbol.ttf"));
  source.Add(Fixture("simsun.ttf"));
  source.Add(Fixture("c059.t1"));
  mapper_->SetFontFileSource(&source);
  ASSERT_TRUE(mapper_->UpdateFontFiles());
  auto records = Records();
  struct Case {
    const char* family;
    uint32_t charsets;
  } cases[] = {
      {"Arial", 0x200000u},          // Latin only: code-page bit 0
      {"Zz Short OS2", 0x80000000u}, // an OS/2 table of 85 bytes: from its symbol character map
      {"Symbol", 0x80000000u},
      {"SimSun", 0x40000u},
      {"C059 Roman", 0x200000u},     // Type 1: its Adobe character maps
  };
  for (const Case& c : cases) {
    ASSERT_EQ(records.count(c.family), 1u) << c.family;
    EXPECT_EQ(records.find(c.family)->second->m_Charsets, c.charsets) << c.family;
  }
  const CTV_FontFileFace* type1 = records.find("C059 Roman")->second;
  EXPECT_TRUE(type1->m_FontTables.IsEmpty());
  EXPECT_EQ(type1->m_FontOffset, 0u);
  // A request of charset 0 matches the Latin font's charsets in full.
  CTV_FontFileFace* arial = mapper_->MatchFontFile(400, false, 0, 0, "Arial");
  ASSERT_NE(arial, nullptr);
  EXPECT_EQ(arial->m_FaceName, "Arial");
  EXPECT_EQ(TV_GetFontFileFaceScore(*arial, 400, false, TV_CodePageBitsFromCharset(0), 0, "arial"), 176);
  ASSERT_NE(arial->m_Face, nullptr);
  EXPECT_STREQ(arial->m_Face->family_name, "Arial");
  // The face is kept: the same record and face next time.
  EXPECT_EQ(mapper_->MatchFontFile(400, false, 0, 0, "Arial"), arial);
  mapper_->SetFontFileSource(nullptr);
  delete mgr_;
  mgr_ = nullptr;
}

TEST(FontFileScore, ScoresAndTheRefusal) {
  CTV_FontFileFace r;
  r.m_FaceName = "Arial";
  r.m_Charsets = 0x200000;
  r.m_Weight = 400;
  r.m_bItalic = 0;
  r.m_PitchFamily = 0;
  const uint32_t latin = TV_CodePageBitsFromCharset(0);
  EXPECT_EQ(TV_GetFontFileFaceScore(r, 400, false, latin, 0, "arial"), 90 + 45 + 25 + 10 + 6);
  // The weight term: 900 / 140, truncated, for an exact weight; 5 for 200 off, 0 for 800, -1 for 1100.
  struct Case {
    int weight, term;
  } cases[] = {{400, 6}, {600, 5}, {1200, 0}, {1500, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(TV_GetFontFileFaceScore(r, c.weight, false, latin, 0, "arial"), 90 + 45 + 25 + 10 + c.term) << c.weight;
  // Nothing but the weight: at most 6, below the 45 a match needs.
  EXPECT_EQ(TV_GetFontFileFaceScore(r, 400, true, TV_CodePageBitsFromCharset(128), 1, "times"), 6);
  // The name counts when the record's normalised family contains the request's.
  EXPECT_EQ(TV_GetFontFileFaceScore(r, 400, false, latin, 0, "ria"), 176);
}

TEST_F(FontFileTest, MatchesOpenTheRecordsOwnFaceAndFeedTheMapper) {
  FileSource source;
  source.Add(Fixture("msgothic.ttc"));
  source.Add(Fixture("arial.ttf"));
  mapper_->SetFontFileSource(&source);
  CTV_FontFileFace* ui = mapper_->MatchFontFile(400, false, 128, 0, "MS UI Gothic");
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(ui->m_Face, nullptr);
  EXPECT_STREQ(ui->m_Face->family_name, "MS UI Gothic");
  EXPECT_EQ(ui->m_Face->face_flags & FT_FACE_FLAG_EXTERNAL_STREAM, 0);
  // Nothing fits well enough: no match.
  EXPECT_EQ(mapper_->MatchFontFile(900, true, 136, 1, "Zapf Chancery"), nullptr);

  // FindSubstFont takes a font-file face before anything else.
  CTV_FontSubstitute s;
  FT_Face face = mapper_->FindSubstFont("MS PGothic", false, 0, 0, 0, 932, &s);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->family_name, "MS PGothic");
  EXPECT_EQ(s.m_Family, "MS PGothic");
  EXPECT_EQ(s.m_Charset, 128);
  EXPECT_EQ(s.m_SubstFlags, TVFONT_SUBST_NONSYMBOL);
  EXPECT_EQ(s.m_Weight, 400);
  CTV_FontSubstitute italic;
  face = mapper_->FindSubstFont("Arial,Italic", false, 0, 0, 0, 0, &italic);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(italic.m_ItalicAngle, -12);  // the face has no italic of its own

  // A source that grows is scanned again.
  const size_t before = Records().size();
  source.Add(Fixture("times.ttf"));
  EXPECT_TRUE(mapper_->UpdateFontFiles());
  EXPECT_EQ(Records().size(), before + 1);
  mapper_->SetFontFileSource(nullptr);
  delete mgr_;
  mgr_ = nullptr;
}

TEST_F(FontFileTest, LyingCollectionsAndHostileFiles) {
  FileSource source;
  // A header that claims four billion faces in 40 bytes: the offsets it has room for are tried, none is a font.
  std::vector<unsigned char> lying = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 7; ++i) lying.insert(lying.end(), {0, 0, 0, static_cast<unsigned char>(12 + 4 * i)});
  source.AddBytes(lying);
  // A real collection whose offsets point past the end.
  std::vector<unsigned char> ttc = fonttest::ReadAll(Fixture("msgothic.ttc"));
  ttc[12] = 0x7F;
  source.AddBytes(ttc);
  // A font whose table directory runs past the end.
  std::vector<unsigned char> arial = fonttest::ReadAll(Fixture("arial.ttf"));
  std::vector<unsigned char> cut(arial.begin(), arial.begin() + 40);
  source.AddBytes(cut);
  source.AddBytes(std::vector<unsigned char>(11, 0));
  mapper_->SetFontFileSource(&source);
  EXPECT_TRUE(mapper_->UpdateFontFiles());
  auto records = Records();
  EXPECT_EQ(records.count("MS Gothic"), 0u);  // its offset was broken
  EXPECT_EQ(records.count("MS PGothic"), 1u);
  EXPECT_EQ(records.count("MS UI Gothic"), 1u);
  mapper_->SetFontFileSource(nullptr);

  tvtest::ScopedAssertCapture capture;
  mapper_->ReportFontFile(nullptr);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.reports()[0].expression, "pFile");
  EXPECT_EQ(capture.reports()[0].file, "../../src/tvge/ge/tv_ge_fontmap");
  delete mgr_;
  mgr_ = nullptr;
}

TEST(FontFileTables, NameTablesAndTablesOfFiles) {
  // A name table with one Macintosh record of name 6, and one whose string runs past the table.
  const unsigned char table[] = {0, 0, 0, 2, 0, 30,                       // format, count, string offset
                                 0, 1, 0, 0, 0, 0, 0, 6, 0, 4, 0, 0,      // platform 1, encoding 0, name 6, "Abcd"
                                 0, 1, 0, 0, 0, 0, 0, 1, 0, 9, 0, 2,      // name 1, 9 bytes at 2: past the end
                                 'A', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(TV_GetNameFromNameTable(table, sizeof(table), 6), "Abcd");
  EXPECT_EQ(TV_GetNameFromNameTable(table, sizeof(table), 1), "");
  EXPECT_EQ(TV_GetNameFromNameTable(table, sizeof(table), 2), "");
  EXPECT_EQ(TV_GetNameFromNameTable(table, 20, 6), "");  // the second record is cut off, the first string too
  EXPECT_EQ(TV_GetNameFromNameTable(nullptr, 0, 6), "");

  std::vector<unsigned char> bytes = fonttest::ReadAll(Fixture("arial.ttf"));
  ITV_MemoryStream* file = TV_CreateMemoryStream(bytes.data(), bytes.size());
  const uint32_t count = (bytes[4] << 8) | bytes[5];
  const CTV_ByteString name = TV_LoadTableFromFontFile(file, bytes.data() + 12, count, 0x6E616D65);
  ASSERT_FALSE(name.IsEmpty());
  EXPECT_EQ(TV_GetNameFromNameTable(name.GetPtr(), static_cast<uint32_t>(name.GetLength()), 1), "Arial");
  EXPECT_TRUE(TV_LoadTableFromFontFile(file, bytes.data() + 12, count, 0x7A7A7A7A).IsEmpty());
  // A directory entry whose table lies past the end of the file reads nothing.
  std::vector<unsigned char> directory(bytes.begin() + 12, bytes.begin() + 12 + 16 * count);
  for (uint32_t i = 0; i < count; ++i) directory[16 * i + 12] = 0x7F;
  EXPECT_TRUE(TV_LoadTableFromFontFile(file, directory.data(), count, 0x6E616D65).IsEmpty());
  EXPECT_EQ(TV_ReadStringFromFile(file, 4).GetLength(), 4);
  file->Release();
}

}  // namespace
