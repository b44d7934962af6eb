// Text for the GDI stand-in: fonts found with fontconfig and rasterised by FreeType, lines put in visual order
// with FriBidi and shaped with HarfBuzz, glyphs blended onto 32-bit pixels.
#ifndef TV_PLATFORM_WIN32_TEXT_ENGINE_H
#define TV_PLATFORM_WIN32_TEXT_ENGINE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvtext {

// What a caller asks for, in the terms of a logical font.
struct FontRequest {
  std::u16string face;  // empty: the sans-serif default
  int32_t height = 0;   // < 0: character height (em) in pixels; > 0: cell height; 0: the default size
  int32_t width = 0;    // average character width; 0: the face's own proportions
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
};

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 400;
  int underlinePosition = 0;  // below the baseline, pixels
  int lineThickness = 1;
  int strikeoutPosition = 0;  // above the baseline, pixels
  std::u16string faceName;
};

class Font;

// A font for the request, shared and kept for the life of the process; null when no font file can be used.
Font* OpenFont(const FontRequest& request);
const FontMetrics& Metrics(const Font* font);

struct Glyph {
  uint32_t index;
  int x;  // pen position from the left end of the line, pixels
  int y;  // vertical offset, pixels, downwards
  uint32_t cluster;  // first UTF-16 unit of the character the glyph belongs to
  const Font* font = nullptr;  // the font the glyph comes from (a fallback font for characters the line's lacks)
  int advance = 0;  // how far the pen moves after the glyph, pixels
  bool rtl = false;  // the glyph belongs to a right-to-left run
};

// One line of text in visual order, left to right on the page.
struct Line {
  std::vector<Glyph> glyphs;
  int width = 0;
};

// Shapes a line: bidirectional order (base direction right to left with rtl), then HarfBuzz per direction run
// and per font: characters the font lacks come from the best-ranked installed font that has them, at the same
// size and style. Advances are whole pixels, as GDI measures them.
void Shape(const Font* font, const char16_t* text, size_t length, bool rtl, Line* out);

// Where a caret stands before each UTF-16 position 0..length of the text a line was shaped from, as a distance
// from the line's left end: at the leading edge of the character that follows (its left edge in a left-to-right
// run, its right edge in a right-to-left one), and after the last at its trailing edge. Positions inside a
// character or a cluster share the stop of the cluster. With starts, also whether each position 0..length starts
// a cluster (a character with the marks joined to it, a ligature), where the caret may stand; the end does.
void CaretStops(const Line& line, size_t length, std::vector<int>* stops, std::vector<char>* starts = nullptr);

// Pixels to draw into: 0x00RRGGBB, row 0 at scan0, rows strideBytes apart (negative for bottom-up storage).
struct PixelTarget {
  uint8_t* scan0 = nullptr;
  ptrdiff_t strideBytes = 0;
  int width = 0;
  int height = 0;
};

// Draws a shaped line with its left end at x and its baseline at y, in colour rgb (0x00RRGGBB), inside clip
// (pixel coordinates of the target); underline and strike-out follow the font.
void Draw(const Font* font, const Line& line, const PixelTarget& target, int x, int y, uint32_t rgb,
          const RECT& clip);

}  // namespace tvtext

#endif  // TV_PLATFORM_WIN32_TEXT_ENGINE_H
