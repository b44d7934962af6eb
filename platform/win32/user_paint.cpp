// Paint bookkeeping: update rectangles, invalidation and validation, the order in which windows get WM_PAINT,
// BeginPaint/EndPaint and window device contexts; system colours and the rectangle helpers.
#include <windows.h>

#include <algorithm>

#include "user_internal.h"

namespace tvuser {
namespace {

// Inverted rectangles count as empty too: {5,0,5,10} has no width, and {8,0,3,10} has a negative
// one.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  // The overlap is the larger of the near edges and the smaller of the far ones. {0,0,10,10} and
  // {5,5,20,20} give {5,5,10,10}; disjoint {0,0,4,4} and {6,6,8,8} give the inverted {6,6,4,4}.
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Every empty overlap is stored as all zeros, so callers can test or store it without meeting
  // inverted values.
  if (Empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

RECT Union(const RECT& a, const RECT& b) {
  // This is a bounding box, not an area. An empty side is ignored so that a zeroed update
  // rectangle does not stretch the box to the origin: {10,10,20,20} with {0,0,0,0} stays
  // {10,10,20,20}.
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Client rectangles as the window's layout reads them, to client pixels counted from the left, and back.
RECT LogicalToPixels(const Window* w, const RECT& r) {
  // Left-to-right windows keep their coordinates unchanged.
  if (!IsRtl(w)) return r;
  int width = ClientWidth(w);
  // Each edge is mirrored across the client width, and the left and right edges swap places. With
  // width 100, {10,0,30,5} becomes {70,0,90,5}; applying it again gives back {10,0,30,5}.
  return RECT{width - r.right, r.top, width - r.left, r.bottom};
}

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A pending erase alone does not make a window need painting.
bool Pending(const Window* w) { return w->updatePending || w->framePending; }

Window* FindPaintable(Window* w, HWND filter) {
  // An invisible window hides its whole subtree, whatever its descendants' own flags say.
  if (!(w->style & WS_VISIBLE)) return nullptr;
  // The filter accepts every window when null; otherwise it accepts that window or one of its
  // descendants. A window is returned before any of its children, so its paint, which can
  // invalidate them, comes first.
  if (Pending(w) && (filter == nullptr || w->hwnd == filter || IsChild(filter, w->hwnd))) return w;
  // Children lower in the z-order paint first, so that the ones above end on top.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    // Handles in the child list may name destroyed windows; those are skipped.
    Window* c = Find(*it);
    if (c == nullptr) continue;
    if (Window* found = FindPaintable(c, filter)) return found;
  }
  return nullptr;
}

void MarkDirty(Window* w) {
  Window* top = TopLevelOf(w);
  // Only the top-level window's surface carries the flag. A window without a top-level window or a
  // surface is left alone.
  if (top != nullptr && top->surface) top->surface->dirty = true;
}

// Validating with a null rectangle clears the client update and the erase flag but leaves
// framePending as it is.
void Validate(Window* w, const RECT* clientPixels) {
  if (clientPixels == nullptr) {
    w->updatePending = false;
    w->erasePending = false;
    w->update = RECT{0, 0, 0, 0};
    return;
  }
  // A bounding rectangle cannot lose a part; it is cleared only when the validated part covers it.
  RECT inter = Intersect(w->update, *clientPixels);
  // With update {0,0,50,50}, validating {0,0,100,100} gives an overlap equal to the update, which
  // is then cleared. Validating {0,0,25,50} leaves the update whole.
  if (!Empty(inter) && inter.left == w->update.left && inter.top == w->update.top &&
      inter.right == w->update.right && inter.bottom == w->update.bottom)
    Validate(w, nullptr);
}

}  // namespace

void InvalidateFrame(Window* w) {
  RECT in = FrameInsets(w);
  // Only a window whose frame insets have a nonzero left or top side is marked for a frame
  // repaint.
  if (in.left != 0 || in.top != 0) {
    w->framePending = true;
  }
}

void InvalidateClient(Window* w, const RECT* clientPixels, bool erase, bool children) {
  // A null window, or one that does not show within its visible ancestors, takes no invalidation.
  if (w == nullptr || !IsVisibleTree(w)) return;
  RECT all{0, 0, ClientWidth(w), ClientHeight(w)};
  // The rectangle is in client pixels and is clipped to the client area; a null rectangle means
  // the whole client.
  RECT r = clientPixels != nullptr ? Intersect(*clientPixels, all) : all;
  if (Empty(r)) return;
  // While nothing is pending, the stale update is replaced rather than joined with the new area.
  w->update = w->updatePending ? Union(w->update, r) : r;
  w->updatePending = true;
  // Erasing is sticky: a later invalidation without erase does not cancel an earlier request for
  // it.
  w->erasePending |= erase;
  if (!children) return;
  RECT client = ScreenClientRect(w);
  for (HWND h : w->children) {
    Window* c = Find(h);
    if (c == nullptr || !(c->style & WS_VISIBLE)) continue;
    // The area moves to screen coordinates through the parent's client origin. With the client at
    // (100,50), r {10,10,40,40} becomes {110,60,140,90}.
    RECT screen = Offset(r, client.left, client.top);
    RECT cw = ScreenWindowRect(c);
    RECT hit = Intersect(screen, cw);
    if (Empty(hit)) continue;
    RECT cc = ScreenClientRect(c);
    // Part of the overlap falls in the child's non-client area, so its frame needs repainting. For
    // a child client at (122,72) and an overlap {120,70,140,90}, the left and top edges stick out.
    if (hit.left < cc.left || hit.top < cc.top || hit.right > cc.right || hit.bottom > cc.bottom) InvalidateFrame(c);
    // Moved into the child's client coordinates; the recursive call clips negative edges. In the
    // example {-2,-2,18,18} becomes {0,0,18,18}.
    RECT inner = Offset(hit, -cc.left, -cc.top);
    InvalidateClient(c, &inner, erase, true);
  }
}

void InvalidateScreenArea(Window* below, const RECT& screen) {
  // The screen rectangle is invalidated in the client of below's parent, with erasing and through
  // that parent's children.
  Window* parent = Find(below->parent);
  if (parent == nullptr) return;  // each top-level window has pixels of its own: nothing lies beneath
  RECT pc = ScreenClientRect(parent);
  RECT r = Offset(screen, -pc.left, -pc.top);
  InvalidateClient(parent, &r, true, true);
}

Window* NextWindowToPaint(HWND filter) {
  State& s = S();
  // Top-level windows are searched from the back of their list, the same order FindPaintable uses
  // for children.
  for (auto it = s.topLevels.rbegin(); it != s.topLevels.rend(); ++it) {
    Window* t = Find(*it);
    if (t == nullptr) continue;
    if (Window* w = FindPaintable(t, filter)) return w;
  }
  return nullptr;
}

void SendPaintMessages(Window* w) {
  HWND hwnd = w->hwnd;
  // When the client also needs painting, the frame is left for BeginPaint, which sends WM_NCPAINT
  // before working out the update.
  if (w->framePending && !w->updatePending) {
    w->framePending = false;
    CallProc(w, WM_NCPAINT, 1, 0);
  }
  // The window procedure may destroy the window, and w must not be used after that. The handle is
  // therefore looked up again after each message.
  if (Find(hwnd) == nullptr) return;
  if (w->updatePending) CallProc(w, WM_PAINT, 0, 0);
  if (Find(hwnd) == nullptr) return;
  if (w->updatePending || w->framePending) {
    // A window procedure that neither painted nor validated would be asked again for ever; the stand-in
    // takes the paint as done.
    w->framePending = false;
    Validate(w, nullptr);
  }
  MarkDirty(w);
}

}  // namespace tvuser

using namespace tvuser;

HDC WINAPI GetDC(HWND hwnd) {
  // A null handle gives a device context for the screen, not for a window.
  if (hwnd == nullptr) return OpenScreenDC();
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  // The surface is marked as changed when the context is handed out, since drawing through it
  // needs no other call here.
  MarkDirty(w);
  return OpenWindowDC(w, false, nullptr);
}

HDC WINAPI GetWindowDC(HWND hwnd) {
  if (hwnd == nullptr) return OpenScreenDC();
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return nullptr;
  MarkDirty(w);
  return OpenWindowDC(w, true, nullptr);
}

// The window handle is ignored; only the context decides the result.
int WINAPI ReleaseDC(HWND, HDC dc) { return CloseOpenedDC(dc) ? 1 : 0; }

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr || paint == nullptr) return nullptr;
  *paint = PAINTSTRUCT{};
  if (w->framePending) {
    w->framePending = false;
    CallProc(w, WM_NCPAINT, 1, 0);
    // A WM_NCPAINT handler may destroy the window.
    if (Find(hwnd) == nullptr) return nullptr;
  }
  // The update and erase flag are captured before Validate clears them. With no pending update the
  // rectangle is empty, and so is the context's clip.
  RECT update = w->updatePending ? w->update : RECT{0, 0, 0, 0};
  bool erase = w->erasePending;
  // Validating before any paint or erase message means anything the procedure invalidates
  // meanwhile stays pending, rather than being wiped out by this call.
  Validate(w, nullptr);
  // What a window that does not clip its children paints covers them, so they paint again after it.
  if (!Empty(update) && !(w->style & WS_CLIPCHILDREN)) {
    RECT client = ScreenClientRect(w);
    for (HWND h : w->children) {
      Window* c = Find(h);
      if (c == nullptr || !(c->style & WS_VISIBLE)) continue;
      RECT hit = Intersect(Offset(update, client.left, client.top), ScreenWindowRect(c));
      if (Empty(hit)) continue;
      // Unlike InvalidateClient, this marks the frame of every overlapping child, whether or not
      // the overlap reaches the frame.
      InvalidateFrame(c);
      RECT cc = ScreenClientRect(c);
      RECT inner = Offset(hit, -cc.left, -cc.top);
      InvalidateClient(c, &inner, true, true);
    }
  }
  HDC dc = OpenWindowDC(w, false, &update);
  paint->hdc = dc;
  paint->rcPaint = LogicalToPixels(w, update);  // the same mirror maps both ways
  paint->fErase = FALSE;
  // A zero reply to WM_ERASEBKGND means the background was not erased. fErase then tells the
  // caller to erase it.
  if (erase) paint->fErase = CallProc(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
  MarkDirty(w);
  return dc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  // Find is used here, so the context is still closed for a window destroyed while it painted.
  Window* w = Find(hwnd);
  if (paint != nullptr && paint->hdc != nullptr) CloseOpenedDC(paint->hdc);
  if (w != nullptr) MarkDirty(w);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (hwnd == nullptr) {
    // A null handle invalidates each top-level window in turn and always succeeds.
    for (HWND h : S().topLevels) InvalidateRect(h, rect, erase);
    return TRUE;
  }
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  RECT r;
  // The caller's rectangle is in the window's layout coordinates and is mirrored to client pixels
  // here.
  if (rect != nullptr) r = LogicalToPixels(w, *rect);
  // Children share the invalid area unless the window clips them.
  InvalidateClient(w, rect != nullptr ? &r : nullptr, erase != FALSE, !(w->style & WS_CLIPCHILDREN));
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  if (rect == nullptr) {
    Validate(w, nullptr);
  } else {
    RECT r = LogicalToPixels(w, *rect);
    // A partial rectangle clears the update only if it covers the whole bounding box.
    Validate(w, &r);
  }
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  // The rectangle goes back in the layout coordinates the caller uses. Only the client update
  // counts; a pending frame does not.
  if (rect != nullptr) *rect = w->updatePending ? LogicalToPixels(w, w->update) : RECT{0, 0, 0, 0};
  if (erase && w->updatePending && w->erasePending) {
    HDC dc = OpenWindowDC(w, false, &w->update);
    // The erase stays pending when the procedure returns zero, so BeginPaint will still report it.
    w->erasePending = CallProc(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    CloseOpenedDC(dc);
  }
  return w->updatePending ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  // Only this window is painted, not its children; TRUE is returned even when nothing was pending.
  if (IsVisibleTree(w) && Pending(w)) SendPaintMessages(w);
  return TRUE;
}

namespace {
void PaintTreeNow(Window* w, bool children) {
  HWND hwnd = w->hwnd;
  if (IsVisibleTree(w) && Pending(w)) SendPaintMessages(w);
  if (!children || Find(hwnd) == nullptr) return;
  // The children are copied in back-to-front order, because painting may create or destroy windows
  // and change the list.
  std::vector<HWND> kids(w->children.rbegin(), w->children.rend());
  for (HWND h : kids)
    if (Window* c = Find(h)) PaintTreeNow(c, true);
}
}  // namespace

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* update, HRGN, UINT flags) {
  if (hwnd == nullptr) {
    // The list is copied because painting may add or remove top-level windows.
    std::vector<HWND> tops = S().topLevels;
    for (HWND h : tops) RedrawWindow(h, update, nullptr, flags);
    return TRUE;
  }
  Window* w = FindOrFail(hwnd);
  if (w == nullptr) return FALSE;
  // RDW_ALLCHILDREN wins over everything else. Otherwise RDW_NOCHILDREN or WS_CLIPCHILDREN keeps
  // the work to this window; the region argument is ignored.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (flags & RDW_INVALIDATE) {
    RECT r;
    if (update != nullptr) r = LogicalToPixels(w, *update);
    // For RDW_INVALIDATE|RDW_UPDATENOW on a window without WS_CLIPCHILDREN, the whole client of
    // the tree is invalidated here and then painted below.
    InvalidateClient(w, update != nullptr ? &r : nullptr, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_FRAME) InvalidateFrame(w);
  }
  if (flags & RDW_VALIDATE) {
    RECT r;
    if (update != nullptr) r = LogicalToPixels(w, *update);
    // The steps run in this order: invalidate, validate, drop the erase, then paint. A call with
    // both invalidate and validate ends validated.
    Validate(w, update != nullptr ? &r : nullptr);
    if (flags & RDW_NOFRAME) w->framePending = false;
  }
  if (flags & RDW_NOERASE) w->erasePending = false;
  // RDW_ERASENOW paints the whole tree, just as RDW_UPDATENOW does.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) PaintTreeNow(w, children);
  return TRUE;
}

DWORD WINAPI GetSysColor(int index) {
  // The stand-in's colour scheme: a light desktop theme.
  static const DWORD kColors[31] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
      0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
      0xE3E3E3, 0x000000, 0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
  // Indices outside 0 to 30 give 0 rather than reading past the table.
  if (index < 0 || index > 30) return 0;
  return kColors[index];
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT dst, const RECT* src) {
  if (dst == nullptr || src == nullptr) return FALSE;
  *dst = *src;
  return TRUE;
}

// A null pointer counts as empty.
BOOL WINAPI IsRectEmpty(const RECT* rect) { return rect == nullptr || Empty(*rect) ? TRUE : FALSE; }

BOOL WINAPI PtInRect(const RECT* rect, POINT p) {
  // The right and bottom edges are exclusive: (10,5) is not in {0,0,10,10}.
  return rect != nullptr && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  *rect = Offset(*rect, dx, dy);
  return TRUE;
}

BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  // A negative dx or dy shrinks the rectangle; nothing stops its edges crossing.
  rect->left -= dx;
  rect->top -= dy;
  rect->right += dx;
  rect->bottom += dy;
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (dst == nullptr || a == nullptr || b == nullptr) return FALSE;
  *dst = Intersect(*a, *b);
  // Disjoint inputs leave dst all zeros and return FALSE.
  return Empty(*dst) ? FALSE : TRUE;
}

BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (dst == nullptr || a == nullptr || b == nullptr) return FALSE;
  *dst = Union(*a, *b);
  // When both inputs are empty, Union returns the second unchanged, which may be inverted. It is
  // zeroed here, so {0,0,0,0} with {5,5,5,9} gives zeros and FALSE.
  if (Empty(*dst)) *dst = RECT{0, 0, 0, 0};
  return Empty(*dst) ? FALSE : TRUE;
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  // When either pointer is null, the result is FALSE.
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                 a->bottom == b->bottom
             ? TRUE
             : FALSE;
}
