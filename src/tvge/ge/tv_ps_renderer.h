// The PostScript renderer: turns the engine's drawing operations (paths, fill and stroke clips, line state, RGB or
// CMYK colour, bitmaps and text) into PostScript text for a printer, written through an ITV_PSOutput. It keeps just
// enough state not to repeat itself: the line state and colour last written, the clip box and a stack of clip
// boxes that follows the saved graphics states, and the Type 3 fonts it has defined. Every operator it writes is a
// short name that a prolog defines once per rendering; in document mode it also writes the DSC comments that
// frame a document and its pages.
#ifndef TVGE_GE_TV_PS_RENDERER_H
#define TVGE_GE_TV_PS_RENDERER_H

#include <cmath>
#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_map.h"
#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_path_stage.h"

class CCodec_IccTransform;
class CTV_DIBSource;
class CTV_FaceCache;
class CTV_Font;
class CTV_FontCache;
class CTV_PSTextBuf;
class CTV_TextCharPos;

// Where PostScript text goes. A negative length means the text runs to its terminating NUL.
class ITV_PSOutput : public CTV_Object {
 public:
  virtual void OutputPS(const char* text, int length) = 0;
  virtual void Release() = 0;
  virtual ~ITV_PSOutput() {}
};

// The 648-byte prolog that defines the short operator names; it opens with save, which EndRendering closes.
extern const char kTVPSProlog[];
// The definition of a Type 3 font whose glyph procedures draw outlines in em units; "/X<i> exch definefont pop"
// follows it.
extern const char kTVPSType3FontTemplate[];

// Bitmap flag of DrawDIBits: send colour images as JPEG (DCT) data.
constexpr uint32_t TVPS_IMAGE_DCT = 0x1000;

// One glyph that a Type 3 font of the output defines; its index in the font is its character code. A glyph is
// known by the face it comes from (with the substitute's parameters and the width that shape its outline), not by
// the font object, which may be freed and its memory reused by another font.
struct CTV_PSType3Glyph {
  uint32_t m_FaceId;  // the renderer's number for the face and the font's substitute parameters
  uint32_t m_GlyphIndex;
  int32_t m_DestWidth;  // the width that shaped a multiple-master outline; 0 for other fonts
  int32_t m_bAdjust;
  float m_AdjustMatrix[4];
  int32_t m_NextSameKey;  // the next glyph (font * 256 + code) with the same face, glyph and width; -1 for none
};

// The key of a defined glyph: the face number, whether the glyph is adjusted, and the glyph with every parameter
// that shapes its outline (those of the font cache's path key).
struct CTV_PSGlyphKey {
  uint32_t m_FaceId;
  int32_t m_bAdjust;
  uint32_t m_GlyphIndex;
  int32_t m_Weight;
  int32_t m_ItalicAngle;
  int32_t m_DestWidth;
  uint32_t m_Flags;
  float m_Scale;
};
static_assert(sizeof(CTV_PSGlyphKey) == 32, "the glyph key has no padding");

// Glyph keys to the first glyph (font * 256 + code) defined with the key: open addressing over a table whose size
// is a power of two, kept at most half full.
class CTV_PSGlyphTable {
 public:
  CTV_PSGlyphTable() = default;
  ~CTV_PSGlyphTable() { Clear(); }
  CTV_PSGlyphTable(const CTV_PSGlyphTable&) = delete;
  CTV_PSGlyphTable& operator=(const CTV_PSGlyphTable&) = delete;

  // The glyph of the key, or -1.
  int32_t Find(const CTV_PSGlyphKey& key) const;
  // False when the table cannot grow; the key is then not found later, and its glyph is simply defined again.
  bool Insert(const CTV_PSGlyphKey& key, int32_t glyph);
  void Clear();

 private:
  struct Slot {
    CTV_PSGlyphKey key;
    int32_t glyph;  // -1: empty
  };
  bool Grow();

  Slot* m_pSlots = nullptr;
  uint32_t m_nSlots = 0;
  uint32_t m_nUsed = 0;
};

class CTV_PSType3Font : public CTV_Object {
 public:
  CTV_PSType3Glyph m_Glyphs[256];
  int m_nGlyphs = 0;
};

class CTV_PSRenderer {
 public:
  CTV_PSRenderer();
  ~CTV_PSRenderer();
  CTV_PSRenderer(const CTV_PSRenderer&) = delete;
  CTV_PSRenderer& operator=(const CTV_PSRenderer&) = delete;

  // Keeps the output (not owned), the language level and the output colour space; the clip box becomes the page.
  void Init(ITV_PSOutput* output, int ps_level, int width, int height, int cmyk_output);

  // Writes the prolog unless it is written already; every drawing operation calls it first.
  bool StartRendering();
  // Closes the prolog's save. The Type 3 fonts defined since then go with it: later text defines them anew.
  void EndRendering();

  void SaveState();
  // Back to the state of the matching SaveState; keep_saved saves it again at once. Without a matching
  // SaveState nothing is written and nothing changes.
  void RestoreState(bool keep_saved);

  // The clips intersect the current clip with the area a path fills (fill mode & 3 == 2: nonzero winding, else
  // even-odd) or that its stroke covers. False, and nothing written, without a path (or, for a stroke, a line
  // state).
  bool SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode);
  bool SetClip_PathStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                          const CTV_GraphStateData* graph_state);

  // Fills (fill mode 1 even-odd, 2 winding, 0 none) and strokes a path. The alpha flag word: bits 8 to 15 set
  // means CMYK colours with the fill alpha in bits 0 to 7 and the stroke alpha in bits 16 to 23; otherwise each
  // colour carries its alpha in its top byte. Partial transparency is refused with false so that the caller can
  // rasterise; so is a stroke without a line state.
  bool DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device, const CTV_GraphStateData* graph_state,
                uint32_t fill_color, uint32_t stroke_color, int fill_mode, int alpha_flag,
                CCodec_IccTransform* icc_transform);

  void SetGraphState(const CTV_GraphStateData* graph_state);
  void SetColor(uint32_t color, int alpha_flag, CCodec_IccTransform* icc_transform);
  void OutputPath(const CTV_PathData* path, const CTV_Matrix* object_to_device);

  // Bitmaps (mask bitmaps painted with the colour): at unit scale with the top-left corner at (left, top),
  // stretched onto (left, top, width, height), or through a matrix that maps the unit square onto the page.
  // Alpha bitmaps, masks deeper than 1 bit and masks painted partly transparent are refused with false.
  bool SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int alpha_flag,
                 CCodec_IccTransform* icc_transform);
  bool StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width, int height,
                     uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform);
  bool DrawDIBits(const CTV_DIBSource* bitmap, uint32_t color, const CTV_Matrix* matrix, uint32_t flags, int alpha_flag,
                  CCodec_IccTransform* icc_transform);

  // Text as Type 3 glyphs of the font's outlines, at the font size in the text matrix's space. A font cache of
  // null means the engine's. Text painted partly transparent is refused with false.
  bool DrawText(int char_count, const CTV_TextCharPos* char_pos, CTV_Font* font, CTV_FontCache* font_cache,
                const CTV_Matrix* object_to_device, float font_size, uint32_t color, int alpha_flag,
                CCodec_IccTransform* icc_transform);
  // The Type 3 font and character code of a glyph, defining it on first use. False when no font record can be
  // made (the glyph is then not drawn).
  bool FindPSFontGlyph(CTV_FaceCache* face_cache, CTV_Font* font, const CTV_TextCharPos& char_pos, int* font_index,
                       int* char_code);

  // Document mode: the DSC header, the prolog and the setup (lengths in points), the page frames and the trailer.
  // A landscape page is turned a quarter onto a medium of the page's height by its width. Each page is enclosed
  // in save and restore and defines the glyphs it shows, so that any selection of pages, in any order, prints as
  // in the whole document. EndRendering and EndDocument both close the document with its trailer.
  void StartDocument(float width, float height, float left, float top, float right, float bottom, int landscape,
                     int resolution, int copies);
  void StartPage(int page_index);
  void EndPage();
  void EndDocument(int page_count);

  const TV_RECT& GetClipBox() const { return m_ClipBox; }
  int GetPSLevel() const { return m_PSLevel; }

 private:
  // Everything goes out through Output, which follows the column of the output's current line.
  void Output(const char* text, int32_t length);
  void Write(const char* text);
  void Write(const CTV_PSTextBuf& text);
  // In document mode, once: the trailer comment and the restore of the setup's save.
  void WriteTrailer();
  // The text of SetGraphState, SetColor and OutputPath appended to a buffer, so that an operation goes out in one
  // piece.
  void AppendGraphState(CTV_PSTextBuf& buf, const CTV_GraphStateData* graph_state);
  void AppendColor(CTV_PSTextBuf& buf, uint32_t color, int alpha_flag, CCodec_IccTransform* icc_transform);
  // A figure with a coordinate that is not a number is left out; bounds, when given, receive the box of the points
  // written (an empty box when none is).
  void AppendPath(CTV_PSTextBuf& buf, const CTV_PathData* path, const CTV_Matrix* object_to_device,
                  CTV_FloatRect* bounds = nullptr);
  // The path of a fill as the stage brings it within the interpreter's limits (in device space where it is cut),
  // given the stage of its stroke when it is stroked too.
  bool StageFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, CTV_PathStage* stage,
                 const CTV_PathStage* stroke_stage = nullptr) const;
  // A stroke as it is written: its line state as the stage takes it (in user units, its width and miter within the
  // interpreter's limits, without the dashes, which the stage takes from their pattern) and as it is written (in the
  // user space written, scaled by `scale`), the dash pattern the interpreter reads, and its path through the stage.
  struct StrokePlan {
    CTV_GraphStateData user;
    CTV_GraphStateData written;
    double scale = 1;
    CTV_ArrayTemplate<double> entries;
    CTV_PathStage stage;
  };
  // False when memory runs out.
  bool PlanStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device, const CTV_GraphStateData& graph_state,
                  StrokePlan* plan);
  // The written line state and the matrix prefix of the stroke's user space; then its path.
  void AppendStrokeSpace(CTV_PSTextBuf& buf, const CTV_Matrix* object_to_device, const StrokePlan& plan);
  void AppendStrokePath(CTV_PSTextBuf& buf, const StrokePlan& plan);
  // What the user space of a matrix (null: none) is scaled by when written: 1 where six decimals keep its numbers
  // and a page's coordinates stay well within 2^31, else the mean (geometric) of the most and the least it
  // stretches a length.
  static double UserScale(const CTV_Matrix* matrix) {
    if (!matrix) return 1;
    // Stretching lengths between 1/16 and 16 times every way, six decimals keep the widths, dashes and points that
    // show to a millionth of a pixel or of themselves, and a page's user coordinates stay far from 2^31. Beyond
    // it, the user space written is the device's size under a uniform scale (the plain figure's own numbers);
    // under an unequal one its numbers lose as many digits the way it stretches most as they gain in size the way
    // it stretches least, so that neither runs out.
    const double most = TV_MatrixStretch(matrix);
    const double least = TV_MatrixLeastStretch(matrix);
    auto plain = [](double stretch) { return stretch >= 1.0 / 16 && stretch <= 16; };
    if (!(most > 0) || !std::isfinite(most) || (plain(most) && plain(least))) return 1;
    return static_cast<float>(least > 0 && std::isfinite(least) ? std::sqrt(most * least) : most);
  }
  // The number of dashes a line state writes: none for an array an interpreter refuses (all zeros, or a negative
  // entry), which is drawn solid. Line caps and joins beyond those PostScript knows are written 0 (butt and
  // mitred, as the engine's other roads draw them); a miter limit below 1 (or not a number) is written 1, the
  // least an interpreter accepts.
  static int32_t WrittenDashCount(const CTV_GraphStateData& s);
  // Whether two line states write the same dashes: the same array and the same phase.
  static bool SameDashes(const CTV_GraphStateData& a, const CTV_GraphStateData& b);
  static int WrittenCapOrJoin(int value) { return value >= 0 && value <= 2 ? value : 0; }
  static float WrittenMiterLimit(float limit) { return limit >= 1.0f ? limit : 1.0f; }
  // What may follow a path on its last line: a colour, then "q F Q " and a second colour, or a clip's operators.
  static constexpr int32_t kPathTailRoom = 48;
  // ASCII85 text of binary data; the built-in encoder steps in when the codec layer cannot.
  void WritePSBinary(const uint8_t* data, uint32_t size);
  void WriteAscii85(const uint8_t* data, uint32_t size);
  // The image data of a bitmap after the header text; false (with "\nQ\n" written) when it cannot be built.
  // An image whose corners lie beyond the interpreter's coordinates: the part of it that can show, its pixels
  // refined until each covers at most a few hundred device pixels, written under a clip to the clip box.
  bool DrawBoundedDIBits(const CTV_DIBSource* bitmap, uint32_t color, const CTV_Matrix& matrix, uint32_t flags,
                         int alpha_flag, CCodec_IccTransform* icc_transform);
  // The image written in full, as the renderer writes images.
  bool WriteDIBits(const CTV_DIBSource* bitmap, uint32_t color, const CTV_Matrix& matrix, uint32_t flags,
                   int alpha_flag, CCodec_IccTransform* icc_transform);
  bool DrawBitmapData(const CTV_DIBSource* bitmap, uint32_t color, int alpha_flag, CCodec_IccTransform* icc_transform,
                      uint32_t flags, CTV_PSTextBuf& header);
  void ClearType3Fonts();
  // "[a b c d e f]" of a matrix, its scales written with the digits a small one needs.
  static void AppendMatrix(CTV_PSTextBuf& buf, const CTV_Matrix& m);
  // Whether every value of a matrix is a finite number; what a matrix that is not would place is left out.
  static bool IsFiniteMatrix(const CTV_Matrix& m);
  // The renderer's number for the font's face and substitute parameters.
  uint32_t GetFaceId(const CTV_Font* font);

  // The stages of a path's fill and stroke, which keep their buffers from one path to the next.
  CTV_PathStage m_FillStage;
  StrokePlan m_StrokePlan;

  ITV_PSOutput* m_pOutput;
  int m_PSLevel;
  CTV_GraphStateData m_CurGraphState;
  bool m_bGraphStateSet;
  bool m_bCmykOutput;
  bool m_bColorSet;
  uint32_t m_LastColor;
  TV_RECT m_ClipBox;
  CTV_ArrayTemplate<CTV_PSType3Font*> m_PSFontList;
  CTV_ArrayTemplate<TV_RECT> m_ClipBoxStack;
  bool m_bInited;
  // Lookups of the glyphs defined: face identities to face numbers, and glyph keys to the first glyph of a chain.
  CTV_MapByteStringToPtr m_FaceIds;
  uint32_t m_nFaceIds;
  CTV_PSGlyphTable m_GlyphTable;
  // The characters written since the output's last line end (held at twice the longest line).
  int32_t m_Column;
  bool m_bDocument;
  bool m_bTrailerWritten;
};

#endif  // TVGE_GE_TV_PS_RENDERER_H
