// Outside bytes as a font file handed to the font mapper: the scan of single fonts and collections (header,
// offsets, table directories, name and OS/2 tables), the match that opens a face from the file, and glyph paths
// of that face with a synthetic slant and weight. Nothing may crash, leak, or read outside the data.
#include <cstdint>
#include <cstring>

#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_fontmap.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"

namespace {

class OneFile : public ITV_FontFileSource {
 public:
  explicit OneFile(ITV_FileRead* file) : file_(file) {}
  int CountFiles() override { return 1; }
  ITV_FileRead* GetFile(int index) override { return index == 0 ? file_ : nullptr; }

 private:
  ITV_FileRead* file_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    CTV_GEModule::Create();
    return CTV_GEModule::Get() && CTV_GEModule::Get()->GetFontMgr();
  }();
  if (!ready || size > (1u << 20)) return 0;
  ITV_MemoryStream* file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
  if (!file) return 0;
  {
    // A manager of its own for each input, so that its records go with it.
    CTV_FontMgr mgr;
    OneFile source(file);
    CTV_FontMapper* mapper = mgr.GetMapper();
    mapper->SetFontFileSource(&source);
    mapper->UpdateFontFiles();
    TV_POSITION pos = mapper->GetFileFaces().GetStartPosition();
    while (pos) {
      CTV_ByteString key;
      void* value = nullptr;
      mapper->GetFileFaces().GetNextAssoc(pos, key, value);
      CTV_FontFileFace* record = static_cast<CTV_FontFileFace*>(value);
      CTV_FontFileFace* match = mapper->MatchFontFile(record->m_Weight, record->m_bItalic != 0, 0,
                                                      record->m_PitchFamily, record->m_FaceName.GetCStr());
      if (!match || !match->m_Face) continue;
      CTV_Font font;
      font.face = match->m_Face;
      font.sharedFace = 1;
      font.substitute = new CTV_FontSubstitute;
      const FT_Long glyphs = match->m_Face->num_glyphs < 6 ? match->m_Face->num_glyphs : 6;
      for (FT_Long g = 0; g < glyphs; ++g) {
        font.substitute->m_Weight = g % 2 ? 700 : 400;
        font.substitute->m_ItalicAngle = g % 3 ? -12 : 0;
        font.substitute->m_SubstFlags = FT_HAS_MULTIPLE_MASTERS(match->m_Face) ? uint32_t{TVFONT_SUBST_MM} : 0u;
        delete font.LoadGlyphPath(static_cast<uint32_t>(g), 600);
      }
    }
    mapper->SetFontFileSource(nullptr);
  }
  file->Release();
  return 0;
}
