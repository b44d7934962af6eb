// Text of the PostScript renderer: Type 3 fonts whose glyph procedures are the outlines of the engine's fonts, each
// glyph defined once, shown with show, xshow or xyshow runs.
#include <cmath>
#include <cstring>

#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path_stage.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_ps_textbuf.h"
#include "tvge/ge/tv_textcharpos.h"

const char kTVPSType3FontTemplate[] =
    "8 dict begin/FontType 3 def/FontMatrix[1 0 0 1 0 0]def\n"
    "/FontBBox[0 0 0 0]def/Encoding 256 array def 0 1 255{Encoding exch/.notdef put}for\n"
    "/CharProcs 1 dict def CharProcs begin/.notdef {} def end\n"
    "/BuildGlyph{1 0 -10 -10 10 10 setcachedevice exch/CharProcs get exch 2 copy known not{pop/.notdef}if get "
    "exec}bind def\n"
    "/BuildChar{1 index/Encoding get exch get 1 index/BuildGlyph get exec}bind def\n"
    "currentdict end\n";

namespace {

// In device pixels: the largest em of text written, and the farthest beyond the clip box a glyph's origin may lie.
// An interpreter moves from glyph to glyph in fixed-point device coordinates of its own resolution, which may be
// many times the device's: text beyond these stops the job.
constexpr double kMaxTextEm = 65536;
constexpr double kMaxGlyphReach = 131072;
// How far a glyph reaches from its origin, in ems, when its face does not tell.
constexpr double kGlyphReach = 2;

// How far the face's glyphs reach from their origins, in ems (at least kGlyphReach).
double FaceReach(const CTV_Font* font) {
  const FT_Face face = font ? font->face : nullptr;
  if (!face || face->units_per_EM == 0) return kGlyphReach;
  const FT_BBox& box = face->bbox;
  const double most =
      std::fmax(std::fmax(std::fabs(static_cast<double>(box.xMin)), std::fabs(static_cast<double>(box.xMax))),
                std::fmax(std::fabs(static_cast<double>(box.yMin)), std::fabs(static_cast<double>(box.yMax))));
  return std::fmax(kGlyphReach, most / face->units_per_EM);
}

void AppendHex(CTV_PSTextBuf& buf, int code) {
  static const char kDigits[] = "0123456789ABCDEF";
  const char text[2] = {kDigits[(code >> 4) & 0xF], kDigits[code & 0xF]};
  buf.AppendBlock(text, 2);
}

// Map values hold an index + 1, so that a missing entry (0) is told apart.
void* IndexValue(uint32_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }
uint32_t ValueIndex(void* value) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value) - 1); }

uint32_t HashKey(const CTV_PSGlyphKey& key) {
  uint32_t words[8];
  std::memcpy(words, &key, sizeof(words));
  uint32_t h = 2166136261u;
  for (uint32_t w : words) {
    h ^= w;
    h *= 16777619u;
    h ^= h >> 15;
  }
  return h;
}

bool SameKey(const CTV_PSGlyphKey& a, const CTV_PSGlyphKey& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

}  // namespace

int32_t CTV_PSGlyphTable::Find(const CTV_PSGlyphKey& key) const {
  if (!m_pSlots) return -1;
  for (uint32_t i = HashKey(key) & (m_nSlots - 1);; i = (i + 1) & (m_nSlots - 1)) {
    const Slot& slot = m_pSlots[i];
    if (slot.glyph < 0) return -1;
    if (SameKey(slot.key, key)) return slot.glyph;
  }
}

bool CTV_PSGlyphTable::Insert(const CTV_PSGlyphKey& key, int32_t glyph) {
  if ((m_nUsed + 1) * 2 > m_nSlots && !Grow()) return false;
  uint32_t i = HashKey(key) & (m_nSlots - 1);
  while (m_pSlots[i].glyph >= 0 && !SameKey(m_pSlots[i].key, key)) i = (i + 1) & (m_nSlots - 1);
  if (m_pSlots[i].glyph < 0) ++m_nUsed;
  m_pSlots[i].key = key;
  m_pSlots[i].glyph = glyph;
  return true;
}

bool CTV_PSGlyphTable::Grow() {
  const uint32_t count = m_nSlots ? m_nSlots * 2 : 256;
  if (count > 0x7FFFFFFFu / sizeof(Slot)) return false;
  Slot* slots = static_cast<Slot*>(TV_Alloc(count, sizeof(Slot), 0));
  if (!slots) return false;
  for (uint32_t i = 0; i < count; ++i) slots[i].glyph = -1;
  Slot* old = m_pSlots;
  const uint32_t old_count = m_nSlots;
  m_pSlots = slots;
  m_nSlots = count;
  m_nUsed = 0;
  for (uint32_t i = 0; i < old_count; ++i)
    if (old[i].glyph >= 0) Insert(old[i].key, old[i].glyph);
  if (old) TV_Free(old, 0);
  return true;
}

void CTV_PSGlyphTable::Clear() {
  if (m_pSlots) TV_Free(m_pSlots, 0);
  m_pSlots = nullptr;
  m_nSlots = 0;
  m_nUsed = 0;
}

uint32_t CTV_PSRenderer::GetFaceId(const CTV_Font* font) {
  // The face by its address and by what it is (so that a face freed and another opened at the same address are
  // told apart, while the same font opened again shares its glyphs), with the substitute parameters that shape
  // the outlines. The glyph key adds the glyph, the width of a multiple-master instance and the vertical flag.
  struct {
    uintptr_t face;
    int64_t faceFlags;
    int64_t styleFlags;
    int64_t glyphs;
    int64_t unitsPerEm;
  } identity = {};
  CTV_ByteTextBuf key;
  const FT_Face face = font->face;
  if (face) {
    identity.face = reinterpret_cast<uintptr_t>(face);
    identity.faceFlags = static_cast<int64_t>(face->face_flags);
    identity.styleFlags = static_cast<int64_t>(face->style_flags);
    identity.glyphs = static_cast<int64_t>(face->num_glyphs);
    identity.unitsPerEm = static_cast<int64_t>(face->units_per_EM);
  }
  key.AppendBlock(&identity, static_cast<int32_t>(sizeof(identity)));
  if (face && face->family_name)
    key.AppendBlock(face->family_name, static_cast<int32_t>(std::strlen(face->family_name)) + 1);
  if (face && face->style_name)
    key.AppendBlock(face->style_name, static_cast<int32_t>(std::strlen(face->style_name)) + 1);
  void* value = nullptr;
  if (m_FaceIds.Lookup(key.GetByteString(), value)) return ValueIndex(value);
  const uint32_t id = m_nFaceIds++;
  m_FaceIds.SetAt(key.GetByteString(), IndexValue(id));
  return id;
}

bool CTV_PSRenderer::FindPSFontGlyph(CTV_FaceCache* face_cache, CTV_Font* font, const CTV_TextCharPos& char_pos,
                                     int* font_index, int* char_code) {
  if (!font) return false;
  const TV_GlyphPathKey path_key(font, char_pos.m_GlyphIndex, char_pos.m_FontCharWidth);
  const CTV_PSGlyphKey key = {GetFaceId(font), char_pos.m_bGlyphAdjust ? 1 : 0,
                              path_key.glyph,  path_key.weight,
                              path_key.angle,  path_key.width,
                              path_key.flags,  path_key.scale};
  int32_t last_same_key = -1;
  // Glyphs of the same key differ only in their adjust matrices.
  for (int32_t at = m_GlyphTable.Find(key); at >= 0;) {
    const CTV_PSType3Glyph& glyph = m_PSFontList[at / 256]->m_Glyphs[at % 256];
    bool same = true;
    if (key.m_bAdjust) {
      for (int k = 0; k < 4; ++k)
        if (!(std::fabs(glyph.m_AdjustMatrix[k] - char_pos.m_AdjustMatrix[k]) < 0.01f)) same = false;
    }
    if (same) {
      *font_index = at / 256;
      *char_code = at % 256;
      return true;
    }
    last_same_key = at;
    at = glyph.m_NextSameKey;
  }

  const int font_count = m_PSFontList.GetSize();
  if (font_count == 0 || m_PSFontList[font_count - 1]->m_nGlyphs == 256) {
    CTV_PSType3Font* record = new CTV_PSType3Font;
    if (!record) return false;
    if (!m_PSFontList.Add(record)) {
      delete record;
      return false;
    }
    Write(kTVPSType3FontTemplate);
    CTV_PSTextBuf buf;
    buf << "/X" << m_PSFontList.GetSize() - 1 << " exch definefont pop\n";
    Write(buf);
  }
  const int index = m_PSFontList.GetSize() - 1;
  CTV_PSType3Font* record = m_PSFontList[index];
  const int code = record->m_nGlyphs;
  CTV_PSType3Glyph& glyph = record->m_Glyphs[code];
  glyph.m_FaceId = key.m_FaceId;
  glyph.m_GlyphIndex = char_pos.m_GlyphIndex;
  glyph.m_DestWidth = key.m_DestWidth;
  glyph.m_bAdjust = key.m_bAdjust;
  for (int k = 0; k < 4; ++k) glyph.m_AdjustMatrix[k] = key.m_bAdjust ? char_pos.m_AdjustMatrix[k] : 0.0f;
  glyph.m_NextSameKey = -1;
  const int32_t global = index * 256 + code;
  if (last_same_key >= 0)
    m_PSFontList[last_same_key / 256]->m_Glyphs[last_same_key % 256].m_NextSameKey = global;
  else
    m_GlyphTable.Insert(key, global);
  ++record->m_nGlyphs;
  *font_index = index;
  *char_code = code;

  const CTV_PathData* outline =
      face_cache ? face_cache->LoadGlyphPath(font, char_pos.m_GlyphIndex, char_pos.m_FontCharWidth) : nullptr;
  if (!outline) return true;
  CTV_PathData path(*outline);
  if (key.m_bAdjust) {
    const CTV_Matrix adjust(char_pos.m_AdjustMatrix[0], char_pos.m_AdjustMatrix[1], char_pos.m_AdjustMatrix[2],
                            char_pos.m_AdjustMatrix[3], 0, 0);
    path.Transform(&adjust);
  }
  CTV_PSTextBuf buf;
  buf << "/X" << index << " Ff/CharProcs get begin/" << code << "{n ";
  const int32_t count = path.GetPointCount();
  const TV_PATHPOINT* points = path.GetPoints();
  bool has_current_point = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = points[i].m_Flag & TVPATH_MOVE;
    if (kind == 0) continue;
    if (kind == TVPATH_MOVE || !has_current_point) {
      buf << points[i].m_PointX << " " << points[i].m_PointY << " m\n";
      has_current_point = true;
    } else if (kind == TVPATH_BEZIER && i + 2 < count) {
      buf << points[i].m_PointX << " " << points[i].m_PointY << " " << points[i + 1].m_PointX << " "
          << points[i + 1].m_PointY << " " << points[i + 2].m_PointX << " " << points[i + 2].m_PointY << " c\n";
      i += 2;
    } else {
      buf << points[i].m_PointX << " " << points[i].m_PointY << " l\n";
    }
  }
  buf << "f}bind def end\n/X" << index << " Ff/Encoding get " << code << "/" << code << " put\n";
  Write(buf);
  return true;
}

bool CTV_PSRenderer::DrawText(int char_count, const CTV_TextCharPos* char_pos, CTV_Font* font,
                              CTV_FontCache* font_cache, const CTV_Matrix* object_to_device, float font_size,
                              uint32_t color, int alpha_flag, CCodec_IccTransform* icc_transform) {
  StartRendering();
  const int paint_alpha = ((alpha_flag >> 8) & 0xFF) ? (alpha_flag & 0xFF) : static_cast<int>(color >> 24);
  if (paint_alpha < 255) return false;
  if (!object_to_device || !font || (char_count > 0 && !char_pos)) return false;
  const CTV_Matrix& m = *object_to_device;
  if ((m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0)) return true;
  // A matrix that is not a number places nothing.
  if (!IsFiniteMatrix(m)) return true;
  // Neither does text whose em is larger than an interpreter can place.
  const double stretch = TV_MatrixStretch(m.a, m.b, m.c, m.d);
  const double em = std::fabs(static_cast<double>(font_size)) * stretch;
  if (!(em <= kMaxTextEm)) return true;
  // The text's space is the user space after the matrix unless its numbers would keep too few digits: then scaled
  // to the device's size, the matrix divided by as much (the font size and the glyph origins multiplied).
  const double scale = UserScale(&m);
  const float k = static_cast<float>(scale);
  const float size = static_cast<float>(font_size * scale);
  // A font of size 0 has a matrix an interpreter cannot invert, and shows nothing.
  if (TV_PSWritesZero(size)) return true;
  SetColor(color, alpha_flag, icc_transform);
  CTV_PSTextBuf buf(m_Column);
  buf << "q";
  if (k == 1)
    AppendMatrix(buf, m);
  else
    AppendMatrix(buf, CTV_Matrix(m.a / k, m.b / k, m.c / k, m.d / k, m.e, m.f));
  buf << "cm\n";

  if (!font_cache && CTV_GEModule::Get()) font_cache = CTV_GEModule::Get()->GetFontCache();
  CTV_FaceCache* face_cache = font_cache ? font_cache->GetCachedFace(font) : nullptr;

  // A glyph whose origin or adjust matrix is not a number is left out, and so is one that cannot touch the clip
  // box: its origin lies farther beyond it than the glyph reaches.
  const double reach = FaceReach(font) * em;
  auto placed = [&](const CTV_TextCharPos& c) {
    if (!std::isfinite(c.m_OriginX) || !std::isfinite(c.m_OriginY)) return false;
    double glyph_reach = reach;
    if (c.m_bGlyphAdjust) {
      for (float v : c.m_AdjustMatrix)
        if (!std::isfinite(v)) return false;
      glyph_reach *= std::fmax(
          1.0, TV_MatrixStretch(c.m_AdjustMatrix[0], c.m_AdjustMatrix[1], c.m_AdjustMatrix[2], c.m_AdjustMatrix[3]));
    }
    const double x = m.a * static_cast<double>(c.m_OriginX) + m.c * static_cast<double>(c.m_OriginY) + m.e;
    const double y = m.b * static_cast<double>(c.m_OriginX) + m.d * static_cast<double>(c.m_OriginY) + m.f;
    const double beyond = std::fmax(std::fmax(m_ClipBox.left - x, x - m_ClipBox.right),
                                    std::fmax(m_ClipBox.top - y, y - m_ClipBox.bottom));
    return beyond <= std::fmin(glyph_reach, kMaxGlyphReach);
  };
  if (char_count == 1) {
    int index = 0, code = 0;
    if (placed(char_pos[0]) && FindPSFontGlyph(face_cache, font, char_pos[0], &index, &code)) {
      buf << "/X" << index << " " << size << " Sf " << char_pos[0].m_OriginX * k << " " << char_pos[0].m_OriginY * k
          << " m<";
      AppendHex(buf, code);
      buf << ">Tj\n";
    }
  } else if (char_count > 1) {
    // The pending run: its font, its glyph codes (written into the buffer as hex text as they come, right after
    // the run's start, as nothing else goes into the buffer before the run ends) and the offsets from each glyph
    // to the next. The hex text breaks its line after the run's tenth glyph, and wherever a line would grow too
    // long for a spooler.
    int run_font = -1;
    int run_glyphs = 0;
    CTV_ArrayTemplate<float> offsets;
    float prev_x = 0, prev_y = 0;
    auto flush = [&](bool break_lines) {
      if (run_font < 0) return;
      offsets.Add(0.0f);
      offsets.Add(0.0f);
      buf << ">\n[";
      bool raised = false;
      for (int i = 1; i < offsets.GetSize(); i += 2)
        if (offsets[i] != 0) raised = true;
      for (int i = 0; i < offsets.GetSize(); ++i) {
        if (!raised && (i & 1)) continue;
        if (i > 0) buf << (break_lines && i % 20 == 0 ? "\n" : " ");
        const int32_t at = buf.GetSize();
        buf << offsets[i];
        // Room for the closing "] TjXY".
        buf.FitLine(at, 6);
      }
      buf << (raised ? "] TjXY\n" : "] TjX\n");
    };
    for (int i = 0; i < char_count; ++i) {
      int index = 0, code = 0;
      if (!placed(char_pos[i]) || !FindPSFontGlyph(face_cache, font, char_pos[i], &index, &code)) continue;
      const float x = char_pos[i].m_OriginX * k, y = char_pos[i].m_OriginY * k;
      if (index == run_font) {
        offsets.Add(x - prev_x);
        offsets.Add(y - prev_y);
      } else {
        flush(true);
        buf << "/X" << index << " " << size << " Sf " << x << " " << y << " m <";
        run_font = index;
        run_glyphs = 0;
        offsets.RemoveAll();
      }
      prev_x = x;
      prev_y = y;
      const int32_t at = buf.GetSize();
      AppendHex(buf, code);
      // Room for the closing ">".
      buf.FitLine(at, 1);
      if (++run_glyphs == 10) buf << "\n";
    }
    flush(false);
  }
  buf << "Q\n";
  Write(buf);
  if (font_cache && face_cache) font_cache->ReleaseCachedFace(font);
  return true;
}
