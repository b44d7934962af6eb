// Text on device contexts: colours, background mode and alignment, ExtTextOutW and TextOutW, and the formatting
// of DrawTextW (alignment in a rectangle, lines, word breaks, tabs, prefixes, ellipses, measuring).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi_font.h"
#include "gdi_pen.h"
#include "winapi/error.h"

namespace gdi {
namespace {

// The overlap is written to out even when it is empty; the result tells whether it has area, with
// right and bottom edges exclusive.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  *out = r;
  return r.right > r.left && r.bottom > r.top;
}

// A logical rectangle as the device sees it.
RECT ToDevice(const DC& dc, const RECT& r) {
  // The width is clamped to 0 … INT32_MAX in 64 bits, so a right edge left of the left edge or a
  // difference that overflows cannot wrap; the device left edge comes from MirrorLeft for that
  // width.
  const int width = static_cast<int>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(0, int64_t(r.right) - r.left)));
  const int left = MirrorLeft(dc, r.left, width);
  return RECT{left, r.top, static_cast<LONG>(std::min<int64_t>(INT32_MAX, int64_t(left) + width)), r.bottom};
}

// Draws a shaped line whose left end is at logical x, with its baseline at y, in the text colour, through the
// context's clip and, when given, a logical clip rectangle. Glyphs are blended in a 32-bit copy of the covered
// pixels and written back, so that every surface format and every clip shape is served.
void PaintLine(DC& dc, const Font& font, const tvtext::Line& line, int x, int y, const RECT* clip) {
  const Surface* s = dc.Target();
  if (!s || !s->Valid() || !font.face || line.glyphs.empty()) return;
  const tvtext::FontMetrics& m = tvtext::Metrics(font.face);
  const int em = std::max(1, m.ascent + m.descent);
  const int left = MirrorLeft(dc, x, line.width);
  // The copied box is the line's extent widened by one em (at least 1) on every side, so glyph
  // parts outside the advance width and the ascent/descent are still inside the copy.
  RECT box{static_cast<LONG>(std::max<int64_t>(INT32_MIN, int64_t(left) - em)), y - m.ascent - em,
           static_cast<LONG>(std::min<int64_t>(INT32_MAX, int64_t(left) + line.width + em)), y + m.descent + em};
  RECT limit{0, 0, s->width, s->height};
  // The box is cut first to the surface and then to the context's clip bounds; an empty result
  // draws nothing.
  if (!Intersect(box, limit, &box) || !Intersect(box, dc.ClipBounds(), &box)) return;
  RECT extra = limit;
  // A caller rectangle is converted to device space and cut to the surface; if it covers nothing
  // the line is not drawn.
  if (clip && !Intersect(ToDevice(dc, *clip), limit, &extra)) return;
  if (!Intersect(box, extra, &box)) return;
  const int bw = box.right - box.left, bh = box.bottom - box.top;
  std::vector<uint32_t> pixels(static_cast<size_t>(bw) * static_cast<size_t>(bh));
  for (int row = 0; row < bh; ++row) ReadSpan(*s, box.left, box.top + row, bw, &pixels[static_cast<size_t>(row) * bw]);
  // The buffer is handed to the renderer as bw pixels per row of 4 bytes each, with the glyph
  // origin moved into box coordinates.
  tvtext::PixelTarget target{reinterpret_cast<uint8_t*>(pixels.data()), static_cast<ptrdiff_t>(bw) * 4, bw, bh};
  tvtext::Draw(font.face, line, target, left - box.left, y - box.top, ColorRefToPixel(dc.state.textColor),
               RECT{0, 0, bw, bh});
  // Only the parts of the box inside each clip rectangle are written back, so pixels outside the
  // clip region keep their values even though the blend covered them.
  for (const RECT& r : dc.ClipRects()) {
    RECT part;
    if (!Intersect(r, box, &part)) continue;
    for (LONG row = part.top; row < part.bottom; ++row)
      WriteSpan(*s, part.left, row, part.right - part.left,
                &pixels[static_cast<size_t>(row - box.top) * bw + static_cast<size_t>(part.left - box.left)]);
  }
}

// Text in a right-to-left context reads right to left, as in a mirrored window: its paragraph runs from the
// right, so that neutral characters (full stops, colons, brackets) take their places at the ends of a right-to-left
// line and runs of left-to-right text follow one another from the right.
bool ReadsRightToLeft(const DC& dc) { return (dc.state.layout & LAYOUT_RTL) != 0; }

// A line for text placed by the caller's advances: each character at the sum of the advances before it.
void PlaceByAdvances(const Font& font, const char16_t* text, UINT count, const INT* dx, tvtext::Line* out) {
  // Each character is shaped alone and placed at the running sum of dx, whatever its own advance;
  // with dx {10, 12} the second character starts at 10 and the width is 22. dx must hold count
  // values, and a negative total gives width 0.
  out->glyphs.clear();
  int pen = 0;
  for (UINT i = 0; i < count; ++i) {
    tvtext::Line one;
    tvtext::Shape(font.face, text + i, 1, false, &one);
    for (tvtext::Glyph g : one.glyphs) {
      g.x += pen;
      g.cluster = i;
      out->glyphs.push_back(g);
    }
    pen += dx[i];
  }
  out->width = std::max(0, pen);
}

bool TextOut(DC& dc, int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT count, const INT* dx) {
  const Font* font = CurrentFont(dc);
  // The opaque fill comes before the count check, so an empty string still fills the rectangle.
  if (options & ETO_OPAQUE && rect)
    FillLogical(dc, rect->left, rect->top, rect->right, rect->bottom, ColorRefToPixel(dc.state.bkColor), PATCOPY);
  if (count == 0) return true;
  if (!font || !font->face || !text) return false;
  // Text is cut to 1 << 20 units.
  count = std::min<UINT>(count, 1u << 20);
  const bool rtl = (options & ETO_RTLREADING) || (dc.state.textAlign & TA_RTLREADING) || ReadsRightToLeft(dc);
  tvtext::Line line;
  if (dx) {
    PlaceByAdvances(*font, text, count, dx, &line);
  } else {
    tvtext::Shape(font->face, text, count, rtl, &line);
  }
  const tvtext::FontMetrics& m = tvtext::Metrics(font->face);
  const UINT align = dc.state.textAlign;
  if (align & TA_UPDATECP) {
    x = dc.state.position.x;
    y = dc.state.position.y;
  }
  int left = x;
  // TA_CENTER contains the TA_RIGHT bit, so it is tested as a whole first; a 40-wide line at x 100
  // starts at 80 when centred and at 60 when right-aligned.
  if ((align & TA_CENTER) == TA_CENTER) {
    left = x - line.width / 2;
  } else if (align & TA_RIGHT) {
    left = x - line.width;
  }
  // Default is TA_TOP: y is the cell's top. TA_BASELINE likewise contains the TA_BOTTOM bit and is
  // tested first.
  int baseline = y + m.ascent;
  if ((align & TA_BASELINE) == TA_BASELINE) {
    baseline = y;
  } else if (align & TA_BOTTOM) {
    baseline = y - m.descent;
  }
  const RECT* clip = (options & ETO_CLIPPED) ? rect : nullptr;
  // With ETO_OPAQUE the rectangle was filled already; otherwise an opaque mode fills only the text
  // cell, cut to the clip rectangle when one applies.
  if (dc.state.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
    RECT cell{left, baseline - m.ascent, left + line.width, baseline + m.descent};
    if (!clip || Intersect(cell, *clip, &cell))
      FillLogical(dc, cell.left, cell.top, cell.right, cell.bottom, ColorRefToPixel(dc.state.bkColor), PATCOPY);
  }
  PaintLine(dc, *font, line, left, baseline, clip);
  // The current position moves by the line width: right after a left-aligned line, left after a
  // right-aligned one, and stays put for centred text; y is never updated.
  if (align & TA_UPDATECP) {
    if ((align & TA_CENTER) != TA_CENTER) dc.state.position.x = (align & TA_RIGHT) ? x - line.width : x + line.width;
  }
  return true;
}

// DrawTextW's pieces: one output line is a run of text, cut from the caller's text, with the position of the
// character that a prefix marks (or -1).
struct TextLine {
  std::u16string text;
  int underline = -1;
};

int Width(const Font& font, const std::u16string& s, bool rtl) {
  tvtext::Line line;
  tvtext::Shape(font.face, s.data(), s.size(), rtl, &line);
  return line.width;
}

// Tabs expand to the next stop of eight average characters (or the caller's tab length); without
// DT_EXPANDTABS a tab is a space.
std::u16string ExpandTabs(const Font& font, const std::u16string& s, bool expand, int tabWidth, bool rtl) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != u'\t') {
      out.push_back(c);
      continue;
    }
    if (!expand) {
      out.push_back(u' ');
      continue;
    }
    // Spaces are added one at a time until the measured width reaches the next stop: with tabWidth
    // 64, text 70 wide and spaces 8 wide, the stop is 128 and 8 spaces take it to 134,
    // overshooting by less than a space.
    const int space = std::max(1, Width(font, u" ", rtl));
    const int now = Width(font, out, rtl);
    const int next = (now / tabWidth + 1) * tabWidth;
    for (int w = now; w < next; w += space) out.push_back(u' ');
  }
  return out;
}

}  // namespace

int DrawTextImpl(DC& dc, const char16_t* text, int count, RECT* rect, UINT format, int tabLength, int leftMargin,
                 int rightMargin) {
  const Font* font = CurrentFont(dc);
  if (!font || !font->face || !rect) return 0;
  std::u16string source;
  if (count < 0) {
    // A negative count reads up to the terminating zero, also capped at 1 << 20 units.
    for (size_t i = 0; text && text[i] != 0 && i < (1u << 20); ++i) source.push_back(text[i]);
  } else if (text) {
    source.assign(text, static_cast<size_t>(std::min(count, 1 << 20)));
  }
  const tvtext::FontMetrics& m = tvtext::Metrics(font->face);
  const bool rtl = (format & DT_RTLREADING) != 0 || ReadsRightToLeft(dc);
  const int lineHeight = m.ascent + m.descent + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
  // DT_TABSTOP takes the tab length in characters from bits 8–15 of format: 0x0400 with an average
  // width of 7 gives 28. A result of 0 becomes 1, so the division in ExpandTabs is safe.
  const int tabWidth = std::max(1, (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) * m.aveCharWidth
                                                         : (tabLength > 0 ? tabLength : 8) * m.aveCharWidth);
  RECT r = *rect;
  r.left += leftMargin;
  r.right -= rightMargin;
  // Margins wider than the rectangle make width negative, in which case every word ends up on its
  // own line.
  const int width = r.right - r.left;

  // Prefix characters: "&x" underlines x, "&&" is one ampersand.
  std::vector<TextLine> paragraphs(1);
  for (size_t i = 0; i < source.size(); ++i) {
    char16_t c = source[i];
    // Without DT_SINGLELINE, CR, LF and CRLF each start a new paragraph; CRLF counts once.
    if (!(format & DT_SINGLELINE) && (c == u'\r' || c == u'\n')) {
      if (c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') ++i;
      paragraphs.emplace_back();
      continue;
    }
    if ((c == u'\r' || c == u'\n') && (format & DT_SINGLELINE)) c = u' ';
    // An ampersand that is the last unit is kept as text; when several prefixes occur in a
    // paragraph, the last one decides the underline.
    if (c == u'&' && !(format & DT_NOPREFIX) && i + 1 < source.size()) {
      ++i;
      if (source[i] != u'&') paragraphs.back().underline = static_cast<int>(paragraphs.back().text.size());
      c = source[i];
    }
    paragraphs.back().text.push_back(c);
  }

  std::vector<TextLine> lines;
  for (TextLine& p : paragraphs) {
    p.text = ExpandTabs(*font, p.text, (format & DT_EXPANDTABS) != 0, tabWidth, rtl);
    // A paragraph is kept whole when word breaking is off, single-line mode is on, or it fits the
    // width.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || Width(*font, p.text, rtl) <= width) {
      lines.push_back(p);
      continue;
    }
    // Break between words; a word wider than the rectangle stays whole on a line of its own.
    size_t start = 0;
    while (start < p.text.size()) {
      size_t end = start, lastFit = std::u16string::npos;
      // Words are added while the text from start to the end of the word fits; the first word is
      // always taken, so a long word stands alone. For example, "aa bb cc" with room for five
      // characters gives "aa bb", then "cc".
      while (end < p.text.size()) {
        size_t next = p.text.find(u' ', end);
        size_t wordEnd = next == std::u16string::npos ? p.text.size() : next;
        if (Width(*font, p.text.substr(start, wordEnd - start), rtl) > width && lastFit != std::u16string::npos) break;
        lastFit = wordEnd;
        end = wordEnd == p.text.size() ? wordEnd : wordEnd + 1;
        if (wordEnd == p.text.size()) break;
      }
      if (lastFit == std::u16string::npos) lastFit = end = p.text.size();
      TextLine piece;
      piece.text = p.text.substr(start, lastFit - start);
      // The underline moves with the piece that contains its character and becomes relative to
      // that piece's start.
      if (p.underline >= static_cast<int>(start) && p.underline < static_cast<int>(lastFit))
        piece.underline = p.underline - static_cast<int>(start);
      lines.push_back(piece);
      start = end;
      while (start < p.text.size() && p.text[start] == u' ') ++start;
    }
  }
  if (format & DT_SINGLELINE) lines.resize(1);

  if (format & DT_END_ELLIPSIS) {
    for (TextLine& l : lines) {
      if (Width(*font, l.text, rtl) <= width) continue;
      // The longest start of the line that fits with the ellipsis after it, found by halving the range (a longer
      // start is never narrower), so that a long text is shaped a logarithmic number of times.
      size_t fits = 0, tooLong = l.text.size();
      while (tooLong - fits > 1) {
        const size_t middle = fits + (tooLong - fits) / 2;
        if (Width(*font, l.text.substr(0, middle) + u"\u2026", rtl) <= width) {
          fits = middle;
        } else {
          tooLong = middle;
        }
      }
      // A character of two units is kept or dropped whole.
      if (fits > 0 && l.text[fits - 1] >= 0xD800 && l.text[fits - 1] < 0xDC00) --fits;
      l.text.resize(fits);
      l.text += u"\u2026";
      // An underline on a character that was cut off, or on the ellipsis itself, is dropped.
      if (l.underline >= static_cast<int>(l.text.size()) - 1) l.underline = -1;
    }
  }

  const int total = lineHeight * static_cast<int>(lines.size());
  // DT_CALCRECT only measures: right becomes left plus the margins and the widest line, bottom
  // becomes top plus the total height, and nothing is drawn.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const TextLine& l : lines) widest = std::max(widest, Width(*font, l.text, rtl));
    rect->right = rect->left + leftMargin + widest + rightMargin;
    rect->bottom = rect->top + total;
    return total;
  }

  int top = r.top;
  // Vertical placement applies only to single-line text; multiple lines always start at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      top = r.top + (r.bottom - r.top - lineHeight) / 2;
    } else if (format & DT_BOTTOM) {
      top = r.bottom - lineHeight;
    }
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : &r;
  const int savedAlign = static_cast<int>(dc.state.textAlign);
  // Alignment is forced to left/top while the lines are drawn and restored afterwards, since x and
  // baseline are computed here.
  dc.state.textAlign = TA_LEFT | TA_TOP;
  for (const TextLine& l : lines) {
    tvtext::Line shaped;
    tvtext::Shape(font->face, l.text.data(), l.text.size(), rtl, &shaped);
    int x = r.left;
    if (format & DT_CENTER) {
      x = r.left + (width - shaped.width) / 2;
    } else if (format & DT_RIGHT) {
      x = r.right - shaped.width;
    }
    const int baseline = top + m.ascent;
    if (dc.state.bkMode == OPAQUE) {
      RECT cell{x, top, x + shaped.width, top + m.ascent + m.descent};
      if (!clip || Intersect(cell, *clip, &cell))
        FillLogical(dc, cell.left, cell.top, cell.right, cell.bottom, ColorRefToPixel(dc.state.bkColor), PATCOPY);
    }
    // DT_PREFIXONLY skips the glyphs and draws only the underline.
    if (!(format & DT_PREFIXONLY)) PaintLine(dc, *font, shaped, x, baseline, clip);
    if (l.underline >= 0 && !(format & DT_HIDEPREFIX)) {
      // The bar spans from the width of the text before the marked character to the width
      // including it; min and max keep the edges ordered.
      const int from = x + Width(*font, l.text.substr(0, static_cast<size_t>(l.underline)), rtl);
      const int to = x + Width(*font, l.text.substr(0, static_cast<size_t>(l.underline) + 1), rtl);
      RECT bar{std::min(from, to), baseline + m.underlinePosition, std::max(from, to),
               baseline + m.underlinePosition + m.lineThickness};
      if (!clip || Intersect(bar, *clip, &bar))
        FillLogical(dc, bar.left, bar.top, bar.right, bar.bottom, ColorRefToPixel(dc.state.textColor), PATCOPY);
    }
    top += lineHeight;
  }
  dc.state.textAlign = static_cast<UINT>(savedAlign);
  // With DT_VCENTER or DT_BOTTOM the result is measured from the rectangle's top to below the last
  // line: a height of 100 and one 20-high centred line give top 40, so 60 is returned.
  if (format & (DT_VCENTER | DT_BOTTOM)) return (top - r.top);
  return total;
}

bool LineCaretStops(HDC hdc, const char16_t* text, size_t length, bool rtl, std::vector<int>* stops, int* width,
                    std::vector<char>* starts) {
  // Takes the lock itself and fails when the handle has no context or the context no font face;
  // otherwise it fills stops, starts and the shaped width for the text.
  Guard hold(Lock());
  DC* dc = FindDC(hdc);
  const Font* font = dc != nullptr ? CurrentFont(*dc) : nullptr;
  if (font == nullptr || font->face == nullptr) return false;
  tvtext::Line line;
  tvtext::Shape(font->face, text, length, rtl, &line);
  tvtext::CaretStops(line, length, stops, starts);
  *width = line.width;
  return true;
}

}  // namespace gdi

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->state.textColor;
  // The high byte is dropped before storing; the previous value is returned as stored.
  dc->state.textColor = color & 0xFFFFFF;
  return previous;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  return dc ? dc->state.textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->state.bkColor;
  dc->state.bkColor = color & 0xFFFFFF;
  return previous;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  return dc ? dc->state.bkColor : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return 0;
  // Modes other than TRANSPARENT and OPAQUE fail with ERROR_INVALID_PARAMETER and leave the mode
  // unchanged.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->state.bkMode;
  dc->state.bkMode = mode;
  return previous;
}

int WINAPI GetBkMode(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  return dc ? dc->state.bkMode : 0;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return GDI_ERROR_ALIGN;
  const UINT previous = dc->state.textAlign;
  // Only these bits are kept; since TA_CENTER contains TA_RIGHT and TA_BASELINE contains
  // TA_BOTTOM, those two remain as well.
  dc->state.textAlign = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE | TA_RTLREADING);
  return previous;
}

UINT WINAPI GetTextAlign(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  return dc ? dc->state.textAlign : GDI_ERROR_ALIGN;
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                        const INT* dx) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("ExtTextOutW(%d,%d,0x%x,%u)", x, y, options, count);
  return gdi::TextOut(*dc, x, y, options, rect, text, count, dx) ? TRUE : FALSE;
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  // A negative count fails here, while DrawTextW treats it as a zero-terminated string.
  if (!dc || count < 0) return FALSE;
  dc->Trace("TextOutW(%d,%d,%d)", x, y, count);
  return gdi::TextOut(*dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr) ? TRUE : FALSE;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc || !rect) return 0;
  dc->Trace("DrawTextW(%d,%d,%d,%d,0x%x)", rect->left, rect->top, rect->right, rect->bottom, format);
  return gdi::DrawTextImpl(*dc, text, count, rect, format, 0, 0, 0);
}

int WINAPI DrawTextExW(HDC hdc, LPWSTR text, int count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::FindDC(hdc);
  if (!dc || !rect) return 0;
  // A DRAWTEXTPARAMS of any other size is refused before anything is drawn.
  if (params && params->cbSize != sizeof(DRAWTEXTPARAMS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int h = gdi::DrawTextImpl(*dc, text, count, rect, format, params ? params->iTabLength : 0,
                                  params ? params->iLeftMargin : 0, params ? params->iRightMargin : 0);
  if (params) {
    size_t n = 0;
    // The reported length is the caller's full count, or the length up to the terminating zero, in
    // units.
    if (count < 0) {
      while (text && text[n] != 0) ++n;
    } else {
      n = static_cast<size_t>(count);
    }
    params->uiLengthDrawn = static_cast<UINT>(n);
  }
  return h;
}
