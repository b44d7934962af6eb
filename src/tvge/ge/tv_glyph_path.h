// Glyph outlines as engine paths: the outline callbacks that turn a FreeType outline (26.6 units) into path
// points, the synthetic slant and emboldening tables, the multiple-master width fitting, and a face's weight.
#ifndef TVGE_GE_TV_GLYPH_PATH_H
#define TVGE_GE_TV_GLYPH_PATH_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "tvge/ge/tv_path.h"

class CTV_Font;

// What the outline callbacks work with: in counting mode they only count the points they would write.
struct CTV_OutlineParams {
  int m_bCount;
  int m_PointCount;
  TV_PATHPOINT* m_pPoints;
  FT_Pos m_CurX;
  FT_Pos m_CurY;
  float m_CoordUnit;
};

int TV_OutlineMoveTo(const FT_Vector* to, void* user);
int TV_OutlineLineTo(const FT_Vector* to, void* user);
int TV_OutlineConicTo(const FT_Vector* control, const FT_Vector* to, void* user);
int TV_OutlineCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user);
// Drops a contour that is only a move and a line to the same point, or a move and one Bézier segment that does
// not leave it.
void TV_OutlineDropEmptyContour(CTV_OutlineParams* params);

// Sets the face's multiple-master design coordinates for a weight (0: the default) and, with a destination
// width, the width that gives the glyph that advance (per mille of the em).
void TV_AdjustMultipleMaster(const CTV_Font* font, uint32_t glyph, int destWidth, int weight);

// The face's weight: its OS/2 weight class, else from its PostScript weight name (0 for a name not known), else
// 700 or 400 from its bold flag; 0 without a face.
int TV_GetFaceWeight(FT_Face face);

// The tables of the synthetic styles.
extern const uint8_t g_TVAngleSkew[30];        // 100 tan(angle), angle 0 to 29 degrees
extern const uint8_t g_TVWeightPow[100];       // emboldening by (weight - 400) / 10
extern const uint8_t g_TVWeightPow_SHIFTJIS[100];
struct TV_FontWeightName {
  const char* m_pName;
  int m_Weight;
};
extern const TV_FontWeightName g_TVFontWeightNames[18];

#endif  // TVGE_GE_TV_GLYPH_PATH_H
