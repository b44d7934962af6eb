#include "tvge/ge/tv_glyph_path.h"

#include <ft2build.h>
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <cstring>

#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"

const uint8_t g_TVAngleSkew[30] = {
    0, 2, 3, 5, 7, 9, 11, 12, 14, 16, 18, 19, 21, 23, 25, 27, 29, 31, 32, 34, 36, 38, 40, 42, 45, 47, 49, 51, 53, 55,
};

const uint8_t g_TVWeightPow[100] = {
    0,  3,  6,  7,  8,  9,  11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
    31, 32, 33, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 40, 40, 40, 41, 41, 41, 42, 42,
    42, 42, 43, 43, 43, 44, 44, 44, 44, 45, 45, 45, 45, 46, 46, 46, 46, 47, 47, 47, 47, 48, 48, 48, 48,
    48, 49, 49, 49, 49, 50, 50, 50, 50, 50, 51, 51, 51, 51, 51, 52, 52, 52, 52, 52, 53, 53, 53, 53, 53,
};

const uint8_t g_TVWeightPow_SHIFTJIS[100] = {
    0,  0,  1,  2,  3,  4,  5,  7,  8,  10, 11, 13, 14, 16, 17, 19, 21, 22, 24, 26, 28, 30, 32, 33, 35,
    37, 39, 41, 43, 45, 48, 48, 48, 48, 49, 49, 49, 50, 50, 50, 50, 51, 51, 51, 51, 52, 52, 52, 52, 52,
    53, 53, 53, 53, 53, 54, 54, 54, 54, 54, 55, 55, 55, 55, 55, 56, 56, 56, 56, 56, 56, 57, 57, 57, 57,
    57, 57, 57, 58, 58, 58, 58, 58, 58, 58, 59, 59, 59, 59, 59, 59, 59, 60, 60, 60, 60, 60, 60, 60, 60,
};

const TV_FontWeightName g_TVFontWeightNames[18] = {
    {"Thin", 100},      {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300}, {"Book", 400},
    {"Regular", 400},   {"Normal", 400},     {"Medium", 500},     {"DemiBold", 600}, {"SemiBold", 600},
    {"Bold", 700},      {"ExtraBold", 800},  {"Heavy", 900},      {"Black", 900},  {"Ultra", 900},
    {"UltraBlack", 900}, {"Fat", 1000},      {"ExtraBlack", 1000},
};

namespace {

void AddPoint(CTV_OutlineParams* p, FT_Pos x, FT_Pos y, int32_t flag) {
  TV_PATHPOINT& point = p->m_pPoints[p->m_PointCount];
  if (p->m_CoordUnit == 4096.0f) {
    // The usual unit, a power of two: multiplying by its inverse gives the quotient exactly, without a division.
    point.m_PointX = static_cast<float>(x) * (1.0f / 4096.0f);
    point.m_PointY = static_cast<float>(y) * (1.0f / 4096.0f);
  } else {
    point.m_PointX = static_cast<float>(x) / p->m_CoordUnit;
    point.m_PointY = static_cast<float>(y) / p->m_CoordUnit;
  }
  point.m_Flag = flag;
  ++p->m_PointCount;
}

bool SamePoint(const TV_PATHPOINT& a, const TV_PATHPOINT& b) {
  return a.m_PointX == b.m_PointX && a.m_PointY == b.m_PointY;
}

// The skew (100 tan) of a synthetic slant of `angle` degrees: right slants (negative angles) from the table,
// steeper ones held at 58; left slants the mirror image.
int SkewOfAngle(int angle) {
  const int64_t magnitude = angle < 0 ? -static_cast<int64_t>(angle) : angle;
  const int skew = magnitude >= 30 ? 58 : g_TVAngleSkew[magnitude];
  return angle < 0 ? -skew : skew;
}

// Puts the face's transform back as it was when the guard was made.
class TransformGuard {
 public:
  explicit TransformGuard(FT_Face face) : m_Face(face) { FT_Get_Transform(face, &m_Matrix, &m_Delta); }
  ~TransformGuard() { FT_Set_Transform(m_Face, &m_Matrix, &m_Delta); }
  TransformGuard(const TransformGuard&) = delete;
  TransformGuard& operator=(const TransformGuard&) = delete;

 private:
  FT_Face m_Face;
  FT_Matrix m_Matrix;
  FT_Vector m_Delta;
};

// Outlines are made at 64 pixels to the em. Setting a size makes FreeType run a TrueType font's size program again,
// which costs as much as loading several glyphs, so the size is set only when the face holds another one.
void SetOutlineSize(FT_Face face) {
  const FT_Size size = face->size;
  if (size && FT_IS_SCALABLE(face) && face->units_per_EM != 0) {
    const FT_Size_Metrics& metrics = size->metrics;
    const FT_Fixed scale = FT_DivFix(64 << 6, face->units_per_EM);
    if (metrics.x_ppem == 64 && metrics.y_ppem == 64 && metrics.x_scale == scale && metrics.y_scale == scale) return;
  }
  FT_Set_Pixel_Sizes(face, 0, 64);
}

// The most points the outline callbacks write for an outline: a move for each contour, at most three for each of
// its points (a quadratic segment ends at one point and is written as a cubic one), and a closing line; 0 when
// the contours do not divide the points as they should (FreeType then refuses the outline) or there are none.
int32_t OutlinePointRoom(const FT_Outline& outline) {
  if (outline.n_contours <= 0 || outline.n_points <= 0 || !outline.contours) return 0;
  int32_t previous = -1;
  for (int i = 0; i < outline.n_contours; ++i) {
    const int32_t last = outline.contours[i];
    if (last <= previous || last >= outline.n_points) return 0;
    previous = last;
  }
  return 3 * static_cast<int32_t>(outline.n_points) + 2 * static_cast<int32_t>(outline.n_contours);
}
constexpr int32_t kLocalOutlinePoints = 512;

const FT_Outline_Funcs kOutlineFuncs = {TV_OutlineMoveTo, TV_OutlineLineTo, TV_OutlineConicTo, TV_OutlineCubicTo, 0,
                                        0};

}  // namespace

void TV_OutlineDropEmptyContour(CTV_OutlineParams* params) {
  TV_PATHPOINT* points = params->m_pPoints;
  int count = params->m_PointCount;
  if (count >= 2 && points[count - 2].m_Flag == TVPATH_MOVE && SamePoint(points[count - 2], points[count - 1]))
    count -= 2;
  if (count >= 4 && points[count - 4].m_Flag == TVPATH_MOVE && points[count - 3].m_Flag == TVPATH_BEZIER &&
      SamePoint(points[count - 3], points[count - 4]) && SamePoint(points[count - 2], points[count - 4]) &&
      SamePoint(points[count - 1], points[count - 4]))
    count -= 4;
  params->m_PointCount = count;
}

int TV_OutlineMoveTo(const FT_Vector* to, void* user) {
  CTV_OutlineParams* p = static_cast<CTV_OutlineParams*>(user);
  if (!p->m_bCount) {
    TV_OutlineDropEmptyContour(p);
    if (p->m_PointCount > 0) p->m_pPoints[p->m_PointCount - 1].m_Flag |= TVPATH_CLOSE;
    AddPoint(p, to->x, to->y, TVPATH_MOVE);
  } else {
    ++p->m_PointCount;
  }
  p->m_CurX = to->x;
  p->m_CurY = to->y;
  return 0;
}

int TV_OutlineLineTo(const FT_Vector* to, void* user) {
  CTV_OutlineParams* p = static_cast<CTV_OutlineParams*>(user);
  if (!p->m_bCount)
    AddPoint(p, to->x, to->y, TVPATH_LINE);
  else
    ++p->m_PointCount;
  p->m_CurX = to->x;
  p->m_CurY = to->y;
  return 0;
}

int TV_OutlineConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  CTV_OutlineParams* p = static_cast<CTV_OutlineParams*>(user);
  if (!p->m_bCount) {
    // The quadratic segment as a cubic one, in whole 26.6 units.
    AddPoint(p, p->m_CurX + (control->x - p->m_CurX) * 2 / 3, p->m_CurY + (control->y - p->m_CurY) * 2 / 3,
             TVPATH_BEZIER);
    AddPoint(p, control->x + (to->x - control->x) / 3, control->y + (to->y - control->y) / 3, TVPATH_BEZIER);
    AddPoint(p, to->x, to->y, TVPATH_BEZIER);
  } else {
    p->m_PointCount += 3;
  }
  p->m_CurX = to->x;
  p->m_CurY = to->y;
  return 0;
}

int TV_OutlineCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  CTV_OutlineParams* p = static_cast<CTV_OutlineParams*>(user);
  if (!p->m_bCount) {
    AddPoint(p, control1->x, control1->y, TVPATH_BEZIER);
    AddPoint(p, control2->x, control2->y, TVPATH_BEZIER);
    AddPoint(p, to->x, to->y, TVPATH_BEZIER);
  } else {
    p->m_PointCount += 3;
  }
  p->m_CurX = to->x;
  p->m_CurY = to->y;
  return 0;
}

int TV_GetFaceWeight(FT_Face face) {
  if (!face) return 0;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF) return os2->usWeightClass;
  PS_FontInfoRec info;
  if (FT_Get_PS_Font_Info(face, &info) != 0) return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  if (!info.weight) return 0;
  for (const TV_FontWeightName& entry : g_TVFontWeightNames)
    if (std::strcmp(info.weight, entry.m_pName) == 0) return entry.m_Weight;
  return 0;
}

void TV_AdjustMultipleMaster(const CTV_Font* font, uint32_t glyph, int destWidth, int weight) {
  FT_Face face = font ? font->face : nullptr;
  if (!face) return;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return;
  CTV_GEModule* module = CTV_GEModule::Get();
  FT_Library library = module && module->GetFontMgr() ? module->GetFontMgr()->GetFTLibrary() : nullptr;
  // Advances per mille of an em need an em.
  if (mm->num_axis < 2 || face->units_per_EM == 0) {
    FT_Done_MM_Var(library, mm);
    return;
  }
  FT_Long coords[2];
  coords[0] = weight ? weight : mm->axis[0].def / 65536;
  if (destWidth == 0) {
    coords[1] = mm->axis[1].def / 65536;
  } else {
    const FT_Long min = mm->axis[1].minimum / 65536;
    const FT_Long max = mm->axis[1].maximum / 65536;
    auto advanceAt = [&](FT_Long width) -> FT_Long {
      coords[1] = width;
      FT_Set_MM_Design_Coordinates(face, 2, coords);
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) != 0) return 0;
      return face->glyph->metrics.horiAdvance * 1000 / face->units_per_EM;
    };
    const FT_Long minAdvance = advanceAt(min);
    const FT_Long maxAdvance = advanceAt(max);
    if (minAdvance == maxAdvance) {
      FT_Done_MM_Var(library, mm);
      return;
    }
    coords[1] = min + (max - min) * (destWidth - minAdvance) / (maxAdvance - minAdvance);
  }
  FT_Done_MM_Var(library, mm);
  FT_Set_MM_Design_Coordinates(face, 2, coords);
}

CTV_PathData* CTV_Font::LoadGlyphPath(uint32_t glyph, int destWidth) const {
  if (!face) {
    CTV_GEModule* module = CTV_GEModule::Get();
    ITV_FontExtension* extension = module ? module->GetFontExtension() : nullptr;
    return extension ? extension->GetGlyphPath(substitute ? substitute->m_hFont : 0, glyph, this) : nullptr;
  }
  CTV_AutoLock hold(TV_GetEngineLock());
  // A failed read of the font file is looked for from here on: FreeType takes some pieces it cannot read as 0.
  FTStreamTakeFailure(face->stream);
  SetOutlineSize(face);
  FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
  if (substitute) {
    if (substitute->m_ItalicAngle) {
      const FT_Long skew = SkewOfAngle(substitute->m_ItalicAngle);
      if (vertical)
        matrix.yx = skew * 0x10000 / 100;
      else
        matrix.xy = -skew * 0x10000 / 100;
    }
    if (substitute->m_SubstFlags & TVFONT_SUBST_MM) TV_AdjustMultipleMaster(this, glyph, destWidth, substitute->m_Weight);
  }
  TransformGuard restore(face);
  FT_Set_Transform(face, &matrix, nullptr);
  const FT_Int32 loadFlags = FT_LOAD_NO_BITMAP | (IsTTFont() ? 0 : FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(face, glyph, loadFlags) != 0 || FTStreamTakeFailure(face->stream)) return nullptr;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  if (substitute && !(substitute->m_SubstFlags & TVFONT_SUBST_MM) && substitute->m_Weight > 400 &&
      TV_GetFaceWeight(face) < 700) {
    // Weights of 1400 and more take the heaviest entry.
    int index = (substitute->m_Weight - 400) / 10;
    if (index > 99) index = 99;
    const FT_Pos strength = substitute->m_Charset == 128
                                ? (static_cast<FT_Pos>(g_TVWeightPow_SHIFTJIS[index]) << 17) / 36655
                                : 2 * static_cast<FT_Pos>(g_TVWeightPow[index]);
    FT_Outline_Embolden(&face->glyph->outline, strength);
  }
  // The points are written once, into room for as many as the outline can make (a common glyph's fit on the
  // stack), and copied into a path of their number.
  const FT_Outline& outline = face->glyph->outline;
  const int32_t room = OutlinePointRoom(outline);
  if (room <= 0) return nullptr;
  TV_PATHPOINT local[kLocalOutlinePoints];
  TV_PATHPOINT* points = local;
  if (room > kLocalOutlinePoints) {
    points = static_cast<TV_PATHPOINT*>(TV_Alloc(static_cast<uint32_t>(room), sizeof(TV_PATHPOINT), 0));
    if (!points) return nullptr;
  }
  // The first point written is a move: a first point still of no kind afterwards means none was written.
  points[0].m_Flag = 0;
  CTV_OutlineParams params = {0, 0, points, 0, 0, 4096.0f};
  if (substitute && substitute->m_Scale != 0.0f) params.m_CoordUnit = substitute->m_Scale * 4096.0f;
  FT_Outline_Decompose(&face->glyph->outline, &kOutlineFuncs, &params);
  CTV_PathData* path = nullptr;
  if (points[0].m_Flag != 0) {
    TV_OutlineDropEmptyContour(&params);
    path = new CTV_PathData;
    if (path && !path->SetPointCount(params.m_PointCount)) {
      delete path;
      path = nullptr;
    }
    if (path && params.m_PointCount) {
      std::memcpy(path->GetPoints(), points, sizeof(TV_PATHPOINT) * static_cast<size_t>(params.m_PointCount));
      path->GetPoints()[params.m_PointCount - 1].m_Flag |= TVPATH_CLOSE;
    }
  }
  if (points != local) TV_Free(points, 0);
  return path;
}
