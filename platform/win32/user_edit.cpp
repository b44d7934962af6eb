// The built-in "Edit" class, a single-line edit field: a caret that blinks, a selection made with the keyboard or
// the mouse (Ctrl with the arrows moves by words, a double click selects a word), editing keys, undoing the last
// change, the clipboard, and the width rule of its style: with ES_AUTOHSCROLL the text scrolls to keep the caret
// in sight, without it the field takes no more text than fits its width. And what it draws.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "gdi_font.h"
#include "user_internal.h"

namespace tvuser {
namespace {

// The text limit of an edit field whose limit nobody changed, in UTF-16 units.
constexpr size_t kTextLimit = 32767;
// The caret shows for this long, then hides for as long (milliseconds).
constexpr uint64_t kCaretBlink = 530;
// The space between the client area's sides and the text.
constexpr int kMargin = 1;

void Notify(Window* w, WORD code) {
  Window* parent = Find(w->parent);
  if (parent == nullptr) return;
  CallProc(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(w->hwnd));
}

HFONT FontOf(Window* w) { return w->font != nullptr ? w->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

bool ReadsRightToLeft(const Window* w) { return IsRtl(w) || (w->exStyle & WS_EX_RTLREADING) != 0; }

int TextWidthAvailable(const Window* w) { return std::max(0, ClientWidth(w) - 2 * kMargin); }

// The text laid out as the field draws it: its width, each position's caret stop from the line's left end, and
// whether a position starts a character with the marks joined to it.
struct EditLine {
  std::vector<int> stops;
  std::vector<char> starts;
  int width = 0;
};

EditLine Measure(Window* w, const std::u16string& text, HDC given = nullptr) {
  EditLine line;
  HDC dc = given != nullptr ? given : GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontOf(w));
  if (!gdi::LineCaretStops(dc, text.data(), text.size(), ReadsRightToLeft(w), &line.stops, &line.width,
                           &line.starts)) {
    line.stops.assign(text.size() + 1, 0);
    line.starts.assign(text.size() + 1, 1);
    line.width = 0;
  }
  SelectObject(dc, old);
  if (given == nullptr) ReleaseDC(nullptr, dc);
  return line;
}

// A caret stop as a distance from where the line starts in the field's own coordinates: the left end, or in a
// mirrored field (whose coordinates run from the right) the right end.
int FromStart(const Window* w, const EditLine& line, int stop) { return IsRtl(w) ? line.width - stop : stop; }

// A position the caret may take: not between the two units of a character.
bool CaretMayStand(const std::u16string& text, size_t p) {
  return p == 0 || p >= text.size() || !(text[p] >= 0xDC00 && text[p] < 0xE000 && text[p - 1] >= 0xD800 &&
                                         text[p - 1] < 0xDC00);
}

// The next position after p where the caret stops: past the character with the marks joined to it (a letter and
// its accents, the two units of a pair), as Right steps over them; the text's end at the last.
size_t NextCaretStop(Window* w, size_t p) {
  const EditLine line = Measure(w, w->text);
  size_t next = p + 1;
  while (next < w->text.size() && !(line.starts[next] && CaretMayStand(w->text, next))) ++next;
  return std::min(next, w->text.size());
}

size_t SelMin(const Window* w) { return std::min(w->caret, w->anchor); }
size_t SelMax(const Window* w) { return std::max(w->caret, w->anchor); }

void Clamp(Window* w) {
  w->caret = std::min(w->caret, w->text.size());
  w->anchor = std::min(w->anchor, w->text.size());
}

// Scrolls so that the caret is in sight and no space is left after the text's end when it could be filled.
void ScrollToCaret(Window* w) {
  if (!(w->style & ES_AUTOHSCROLL)) {
    w->scroll = 0;
    return;
  }
  EditLine line = Measure(w, w->text);
  const int room = TextWidthAvailable(w);
  const int at = FromStart(w, line, line.stops[w->caret]);
  w->scroll = std::min(w->scroll, std::max(0, line.width + 1 - room));
  if (at < w->scroll) w->scroll = at;
  if (at > w->scroll + room - 1) w->scroll = at - room + 1;
  w->scroll = std::max(0, w->scroll);
}

// The caret shows from now on, in the field that has it.
void RestartCaret(Window* w) {
  State& s = S();
  s.caretWindow = w->hwnd;
  s.caretSince = Now();
  s.caretShown = true;
}

void Moved(Window* w) {
  ScrollToCaret(w);
  // Only the focused field's caret shows; another field's change leaves it alone.
  if (S().focus == w->hwnd) RestartCaret(w);
  InvalidateRect(w->hwnd, nullptr, TRUE);
}

// A field that refuses a character beeps and tells its parent.
void Refused(Window* w) {
  MessageBeep(MB_OK);
  if (Find(w->hwnd) != nullptr) Notify(w, EN_MAXTEXT);
}

// Keeps what undoing a change of the text does: `deleted` went from `from` on, then `inserted` units were put there.
// Deleting on next to what was deleted, and typing on at the end of what was typed (or where a deletion was), add
// to the change kept, unless it was just undone.
void KeepUndo(Window* w, size_t from, const std::u16string& deleted, size_t inserted) {
  const bool goesOn = w->undoGoesOn;
  if (!deleted.empty()) {
    if (goesOn && w->undoInserted == 0 && !w->undoDeleted.empty() && from == w->undoAt) {
      w->undoDeleted += deleted;
    } else if (goesOn && w->undoInserted == 0 && !w->undoDeleted.empty() && from + deleted.size() == w->undoAt) {
      w->undoDeleted.insert(0, deleted);
      w->undoAt = from;
    } else {
      w->undoDeleted = deleted;
      w->undoAt = from;
    }
    w->undoInserted = 0;
  }
  if (inserted > 0) {
    const bool onward = w->undoInserted > 0 ? from == w->undoAt + w->undoInserted : from == w->undoAt;
    if (!deleted.empty() || (goesOn && onward)) {
      w->undoInserted += inserted;
    } else {
      w->undoAt = from;
      w->undoInserted = inserted;
      w->undoDeleted.clear();
    }
  }
  w->undoGoesOn = true;
}

void ForgetUndo(Window* w) {
  w->undoInserted = 0;
  w->undoDeleted.clear();
  w->undoGoesOn = false;
}

// Puts text in place of the selection, as much of it as the field takes: up to the text limit and, without
// ES_AUTOHSCROLL, as much as fits the field's width; a field that takes less than all beeps and sends EN_MAXTEXT.
// Only the first line of the text is taken. False when nothing changed.
bool ReplaceSelection(Window* w, std::u16string piece) {
  Clamp(w);
  size_t cut = piece.find_first_of(u"\r\n");
  if (cut != std::u16string::npos) piece.resize(cut);
  const size_t from = SelMin(w), to = SelMax(w);
  std::u16string base = w->text;
  base.erase(from, to - from);
  size_t take = std::min(piece.size(), kTextLimit - std::min(kTextLimit, base.size()));
  auto fits = [&](size_t n) {
    std::u16string candidate = base;
    candidate.insert(from, piece, 0, n);
    return Measure(w, candidate).width + 1 <= TextWidthAvailable(w);
  };
  if (!(w->style & ES_AUTOHSCROLL) && take > 0 && !fits(take)) {
    // The longest start of the piece that fits, found by halving (a longer start is never narrower).
    size_t good = 0, bad = take;
    while (bad - good > 1) {
      const size_t middle = good + (bad - good) / 2;
      if (fits(middle)) {
        good = middle;
      } else {
        bad = middle;
      }
    }
    take = good;
  }
  if (take > 0 && take < piece.size() && piece[take - 1] >= 0xD800 && piece[take - 1] < 0xDC00) --take;
  const bool whole = take == piece.size();
  if (take == 0 && from == to) {
    if (!whole) Refused(w);
    return false;
  }
  KeepUndo(w, from, w->text.substr(from, to - from), take);
  base.insert(from, piece, 0, take);
  w->text = std::move(base);
  w->caret = w->anchor = from + take;
  Moved(w);
  Notify(w, EN_CHANGE);
  if (!whole && Find(w->hwnd) != nullptr) Refused(w);
  return true;
}

// Undoes the last change; the text put back is selected, and undoing again redoes the change.
void Undo(Window* w) {
  if (w->undoInserted == 0 && w->undoDeleted.empty()) return;
  Clamp(w);
  const std::u16string restore = w->undoDeleted;
  w->anchor = std::min(w->undoAt, w->text.size());
  w->caret = std::min(w->undoAt + w->undoInserted, w->text.size());
  ForgetUndo(w);
  if (!ReplaceSelection(w, restore) || Find(w->hwnd) == nullptr) return;
  w->undoGoesOn = false;
  w->anchor = std::min(w->undoAt, w->text.size());
  w->caret = std::min(w->undoAt + w->undoInserted, w->text.size());
  Moved(w);
}

void Copy(Window* w) {
  Clamp(w);
  if (w->caret != w->anchor) SetClipboardText(w->text.substr(SelMin(w), SelMax(w) - SelMin(w)));
}

// A paste is a change of its own: it adds to no change before it, and what is typed or deleted after it starts
// another, so that undoing takes back the pasted text alone. A paste whose text did not come whole pastes nothing,
// and beeps.
void Paste(Window* w) {
  std::u16string text;
  bool failed = false;
  if (!GetClipboardText(&text, &failed)) {
    if (failed) MessageBeep(MB_OK);
    return;
  }
  if (Find(w->hwnd) == nullptr) return;
  const bool goesOn = w->undoGoesOn;
  w->undoGoesOn = false;
  const bool changed = ReplaceSelection(w, text);
  if (Find(w->hwnd) != nullptr) w->undoGoesOn = changed ? false : goesOn;
}

void Cut(Window* w) {
  Copy(w);
  ReplaceSelection(w, std::u16string());
}

// Words are what spaces part. A word starts after a space; the text's start and end count as starts too.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

bool StartsWord(const std::u16string& text, size_t p) {
  return p == 0 || p >= text.size() || (IsSpace(text[p - 1]) && !IsSpace(text[p]));
}

size_t NextWordStart(const std::u16string& text, size_t p) {
  do {
    ++p;
  } while (p < text.size() && !StartsWord(text, p));
  return std::min(p, text.size());
}

size_t PreviousWordStart(const std::u16string& text, size_t p) {
  while (p > 0 && !StartsWord(text, --p)) {
  }
  return p;
}

// Where Ctrl+Left or Ctrl+Right takes the caret: the start of the word before it or after it, whichever lies on that
// side of it on the screen (after it, in text read right to left).
size_t WordStop(Window* w, bool left) {
  const size_t back = PreviousWordStart(w->text, w->caret), ahead = NextWordStart(w->text, w->caret);
  const EditLine line = Measure(w, w->text);
  auto onSide = [&](size_t p) {
    return p != w->caret && (left ? line.stops[p] < line.stops[w->caret] : line.stops[p] > line.stops[w->caret]);
  };
  const size_t wanted = left ? back : ahead, other = left ? ahead : back;
  return onSide(wanted) || !onSide(other) ? wanted : other;
}

// Selects the word at a position, with the spaces after it, as a double click does.
void SelectWord(Window* w, size_t p) {
  const std::u16string& text = w->text;
  if (text.empty()) return;
  p = std::min(p, text.size() - 1);
  w->caret = NextWordStart(text, p);
  while (p > 0 && !StartsWord(text, p)) --p;
  w->anchor = p;
}

// The position next to the caret on the screen, to the left or right of it, or the caret's own when none is.
size_t NextOnScreen(Window* w, bool left) {
  EditLine line = Measure(w, w->text);
  const int from = line.stops[w->caret];
  size_t best = w->caret;
  for (size_t p = 0; p <= w->text.size(); ++p) {
    if (p == w->caret || !CaretMayStand(w->text, p)) continue;
    const int x = line.stops[p];
    if (left ? x >= from : x <= from) continue;
    if (best == w->caret) {
      best = p;
      continue;
    }
    const int bx = line.stops[best];
    const bool nearer = left ? x > bx : x < bx;
    const bool sameButCloser = x == bx && (p > w->caret ? p - w->caret : w->caret - p) <
                                              (best > w->caret ? best - w->caret : w->caret - best);
    if (nearer || sameButCloser) best = p;
  }
  return best;
}

// The position whose caret stop is nearest to a point of the client area (x as the field's layout reads it).
size_t PositionAt(Window* w, int x) {
  EditLine line = Measure(w, w->text);
  const int along = x - (kMargin - w->scroll);  // from the line's start, in the field's coordinates
  size_t best = 0;
  int bestDistance = INT32_MAX;
  for (size_t p = 0; p <= w->text.size(); ++p) {
    if (!CaretMayStand(w->text, p)) continue;
    const int distance = std::abs(FromStart(w, line, line.stops[p]) - along);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = p;
    }
  }
  return best;
}

void KeyDown(Window* w, WPARAM key) {
  Clamp(w);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      const bool left = key == VK_LEFT;
      if (control) {
        w->caret = WordStop(w, left);
      } else if (w->caret != w->anchor && !shift) {
        // A selection collapses to its end on that side of the screen.
        EditLine line = Measure(w, w->text);
        const bool caretLeft = line.stops[w->caret] < line.stops[w->anchor];
        if (caretLeft != left) w->caret = w->anchor;
      } else {
        w->caret = NextOnScreen(w, left);
      }
      break;
    }
    case VK_HOME:
      w->caret = 0;
      break;
    case VK_END:
      w->caret = w->text.size();
      break;
    case VK_INSERT:
      // Ctrl+Insert copies, Shift+Insert pastes.
      if (control && !shift) Copy(w);
      if (shift && !control) Paste(w);
      return;
    case VK_DELETE:
      // The selection, else the character after the caret with its marks, goes; with Shift it goes to the
      // clipboard.
      if (w->caret == w->anchor) {
        if (w->caret >= w->text.size()) return;
        w->anchor = NextCaretStop(w, w->caret);
      }
      if (shift && !control) {
        Cut(w);
      } else {
        ReplaceSelection(w, std::u16string());
      }
      return;
    default:
      return;
  }
  if (!shift) w->anchor = w->caret;
  Moved(w);
}

void Character(Window* w, char16_t c) {
  Clamp(w);
  // A character beyond the first 65,536 comes as two messages, one for each unit of its pair: the first waits for
  // the second, so that the pair goes into the text whole (or not at all) and is undone whole. A unit without its
  // other half is no character.
  const char16_t high = w->pendingHigh;
  w->pendingHigh = 0;
  if (c >= 0xD800 && c < 0xDC00) {
    w->pendingHigh = c;
    return;
  }
  if (c >= 0xDC00 && c < 0xE000) {
    if (high != 0 && !(w->style & ES_NUMBER)) ReplaceSelection(w, std::u16string{high, c});
    return;
  }
  switch (c) {
    case 0x01:  // Ctrl+A
      w->anchor = 0;
      w->caret = w->text.size();
      Moved(w);
      return;
    case 0x03:  // Ctrl+C
      Copy(w);
      return;
    case 0x16:  // Ctrl+V
      Paste(w);
      return;
    case 0x18:  // Ctrl+X
      Cut(w);
      return;
    case 0x1A:  // Ctrl+Z
      Undo(w);
      return;
    case u'\b':
      if (w->caret == w->anchor) {
        if (w->caret == 0) return;
        size_t start = w->caret - 1;
        while (start > 0 && !CaretMayStand(w->text, start)) --start;
        w->anchor = start;
      }
      ReplaceSelection(w, std::u16string());
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) return;
  if ((w->style & ES_NUMBER) && (c < u'0' || c > u'9')) return;
  ReplaceSelection(w, std::u16string(1, c));
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      if (Find(hwnd) == nullptr) return 0;
      Clamp(w);
      w->caret = PositionAt(w, GET_X_LPARAM(lParam));
      if (!(wParam & MK_SHIFT)) w->anchor = w->caret;
      SetCapture(hwnd);
      w->tracking = true;
      Moved(w);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      SetFocus(hwnd);
      if (Find(hwnd) == nullptr) return 0;
      Clamp(w);
      SelectWord(w, PositionAt(w, GET_X_LPARAM(lParam)));
      Moved(w);
      return 0;
    case WM_MOUSEMOVE:
      if (w->tracking) {
        const size_t at = PositionAt(w, GET_X_LPARAM(lParam));
        if (at != w->caret) {
          w->caret = at;
          Moved(w);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (w->tracking) {
        w->tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      w->tracking = false;
      return 0;
    case WM_SETFOCUS:
      RestartCaret(w);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      if (S().caretWindow == hwnd) S().caretWindow = nullptr;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_CHAR:
      Character(w, static_cast<char16_t>(wParam));
      return 0;
    case WM_KEYDOWN:
      KeyDown(w, wParam);
      return 0;
    case WM_COPY:
      Copy(w);
      return 0;
    case WM_CUT:
      Cut(w);
      return 0;
    case WM_PASTE:
      Paste(w);
      return 0;
    case WM_CLEAR:
      ReplaceSelection(w, std::u16string());
      return 0;
    case EM_GETSEL: {
      Clamp(w);
      const DWORD from = static_cast<DWORD>(SelMin(w)), to = static_cast<DWORD>(SelMax(w));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = to;
      return MAKELRESULT(from, to);
    }
    case EM_SETSEL: {
      // A start of -1 removes the selection; an end of -1 is the end of the text. The caret goes to the end given.
      Clamp(w);
      const LONG start = static_cast<LONG>(wParam), end = static_cast<LONG>(lParam);
      if (start == -1) {
        w->anchor = w->caret;
      } else {
        const size_t size = w->text.size();
        w->anchor = std::min(static_cast<size_t>(std::max<LONG>(0, start)), size);
        w->caret = end < 0 ? size : std::min(static_cast<size_t>(end), size);
        while (!CaretMayStand(w->text, w->anchor)) --w->anchor;
        while (!CaretMayStand(w->text, w->caret)) --w->caret;
      }
      Moved(w);
      return 0;
    }
    case WM_SETTEXT: {
      // New text shows from its start, with the caret before its first character and nothing selected.
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      w->caret = w->anchor = 0;
      w->scroll = 0;
      ForgetUndo(w);
      Moved(w);
      return r;
    }
    case WM_SETFONT:
    case WM_SIZE: {
      LRESULT r = ControlDefault(w, message, wParam, lParam, PaintEdit);
      ScrollToCaret(w);
      return r;
    }
    default:
      return ControlDefault(w, message, wParam, lParam, PaintEdit);
  }
}

void CheckCaretBlink() {
  State& s = S();
  Window* w = Find(s.caretWindow);
  if (w == nullptr || s.focus != s.caretWindow) return;
  const bool on = (Now() - s.caretSince) / kCaretBlink % 2 == 0;
  if (on == s.caretShown) return;
  s.caretShown = on;
  InvalidateRect(w->hwnd, nullptr, FALSE);
}

int MillisecondsToCaretBlink() {
  State& s = S();
  if (Find(s.caretWindow) == nullptr || s.focus != s.caretWindow) return -1;
  const uint64_t shown = Now() - s.caretSince;
  return static_cast<int>(kCaretBlink - shown % kCaretBlink);
}

void PaintEdit(Window* w, HDC dc) {
  if (dc == nullptr) return;
  Clamp(w);
  const RECT r{0, 0, ClientWidth(w), ClientHeight(w)};
  HBRUSH brush = AskParentColors(w, WM_CTLCOLOREDIT, dc);
  if (brush != nullptr) FillRect(dc, &r, brush);
  if (w->style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(dc, FontOf(w));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int lineHeight = tm.tmHeight;
  const int top = (r.bottom - lineHeight) / 2;
  const RECT area{kMargin, r.top, r.right - kMargin, r.bottom};
  const int x0 = kMargin - w->scroll;
  const UINT options = ETO_CLIPPED | ((w->exStyle & WS_EX_RTLREADING) ? ETO_RTLREADING : 0u);
  const UINT length = static_cast<UINT>(w->text.size());
  ExtTextOutW(dc, x0, top, options, &area, w->text.c_str(), length, nullptr);
  const bool focused = S().focus == w->hwnd;
  if (focused) {
    EditLine line = Measure(w, w->text, dc);
    // The field's x of a caret stop.
    auto at = [&](int stop) { return x0 + FromStart(w, line, stop); };
    if (w->caret != w->anchor) {
      // The selected characters' spans on the line, joined where they touch, shown in the highlight colours.
      std::vector<std::pair<int, int>> spans;
      for (size_t p = SelMin(w); p < SelMax(w); ++p) {
        int a = line.stops[p], b = line.stops[p + 1];
        if (a == b) continue;
        spans.push_back({std::min(at(a), at(b)), std::max(at(a), at(b))});
      }
      std::sort(spans.begin(), spans.end());
      std::vector<std::pair<int, int>> joined;
      for (const auto& span : spans) {
        if (!joined.empty() && span.first <= joined.back().second) {
          joined.back().second = std::max(joined.back().second, span.second);
        } else {
          joined.push_back(span);
        }
      }
      for (const auto& span : joined) {
        RECT band{std::max<LONG>(span.first, area.left), top, std::min<LONG>(span.second, area.right),
                  top + lineHeight};
        if (band.right <= band.left) continue;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, band.left, band.top, band.right, band.bottom);
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        ExtTextOutW(dc, x0, top, options, &area, w->text.c_str(), length, nullptr);
        RestoreDC(dc, saved);
      }
    }
    const State& s = S();
    if (s.caretWindow == w->hwnd && (Now() - s.caretSince) / kCaretBlink % 2 == 0) {
      const int x = std::max<int>(area.left, std::min<int>(at(line.stops[w->caret]), area.right - 1));
      RECT caret{x, top, x + 1, top + lineHeight};
      FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
  }
  SelectObject(dc, old);
}

}  // namespace tvuser
