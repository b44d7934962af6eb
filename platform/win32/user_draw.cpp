// What windows draw: device contexts over window surfaces, frames and captions, backgrounds and the built-in
// controls, through the GDI stand-in.
#include <windows.h>

#include <algorithm>
#include <map>

#include "gdi_dc.h"
#include "gdi_region.h"
#include "user_internal.h"

namespace tvuser {
namespace {

// Open window contexts and the top-level window whose pixels each draws into (null for the screen's).
std::map<HDC, HWND>& OpenDCs() {
  static std::map<HDC, HWND>* open = new std::map<HDC, HWND>();
  return *open;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

HBRUSH BrushOf(HBRUSH brush) {
  // A class brush may name a system colour as its index + 1.
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  if (v >= 1 && v <= 31) return GetSysColorBrush(static_cast<int>(v - 1));
  return brush;
}

HFONT FontOf(Window* w) { return w->font != nullptr ? w->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

// A caption's close box: a raised button, sunken while it is pressed, with a cross of two diagonal strokes two
// pixels wide at 96 pixels per inch, as large as the button's height allows.
void DrawCloseBox(HDC dc, const RECT& box, bool pressed) {
  FillRect(dc, &box, GetSysColorBrush(COLOR_3DFACE));
  RECT edge = box;
  DrawEdge(dc, &edge, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  const int rows = std::max(4, static_cast<int>((box.bottom - box.top) * 4 / 9));
  const int stroke = std::max(2, FrameScaleX(2));
  const int shift = pressed ? 1 : 0;
  const int left = box.left + (box.right - box.left - rows - stroke + 1) / 2 + shift;
  const int top = box.top + (box.bottom - box.top - rows) / 2 + shift;
  HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
  for (int i = 0; i < rows; ++i) {
    const RECT down{left + i, top + i, left + i + stroke, top + i + 1};
    const RECT up{left + rows - 1 - i, top + i, left + rows - 1 + stroke - i, top + i + 1};
    FillRect(dc, &down, ink);
    FillRect(dc, &up, ink);
  }
}

// The caption's font: the stock dialog font in bold, as many pixels tall as the screen's resolution asks; one for
// each size, made on first use and kept.
HFONT CaptionFont() {
  static std::map<LONG, HFONT>* fonts = new std::map<LONG, HFONT>();
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTW lf;
  if (GetObjectW(stock, sizeof(lf), &lf) != sizeof(lf)) return stock;
  lf.lfHeight = lf.lfHeight < 0 ? -FrameScaleY(-lf.lfHeight) : FrameScaleY(lf.lfHeight);
  lf.lfWeight = FW_BOLD;
  HFONT& font = (*fonts)[lf.lfHeight];
  if (font == nullptr) font = CreateFontIndirectW(&lf);
  return font != nullptr ? font : stock;
}

}  // namespace

// The parent's answer to WM_CTLCOLOR*: it sets the context's colours and gives the background brush.
HBRUSH AskParentColors(Window* w, UINT message, HDC dc) {
  Window* parent = Find(w->parent);
  LRESULT r = parent != nullptr ? CallProc(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w->hwnd))
                                : DefaultControlColors(message, dc);
  if (r == 0) r = DefaultControlColors(message, dc);
  return reinterpret_cast<HBRUSH>(r);
}

HDC OpenWindowDC(Window* w, bool whole, const RECT* clipClientPixels) {
  Window* top = TopLevelOf(w);
  if (top == nullptr) return nullptr;
  EnsureSurface(top);
  Surface& sf = *top->surface;
  if (sf.width <= 0 || sf.height <= 0) return nullptr;
  RECT origin = ScreenWindowRect(top);
  RECT area = whole ? ScreenWindowRect(w) : ScreenClientRect(w);
  // What of the area shows: inside every ancestor's client area and inside the top-level window.
  RECT visible = area;
  for (Window* p = Find(w->parent); p != nullptr; p = Find(p->parent)) visible = Intersect(visible, ScreenClientRect(p));
  visible = Intersect(visible, origin);
  if (clipClientPixels != nullptr) {
    RECT client = ScreenClientRect(w);
    RECT c{client.left + clipClientPixels->left, client.top + clipClientPixels->top,
           client.left + clipClientPixels->right, client.top + clipClientPixels->bottom};
    visible = Intersect(visible, c);
  }
  // The context's pixels start at the area's top-left corner; a part outside the surface is cut away.
  int left = std::max<int>(0, area.left - origin.left), top0 = std::max<int>(0, area.top - origin.top);
  int right = std::min<int>(sf.width, area.right - origin.left), bottom = std::min<int>(sf.height, area.bottom - origin.top);
  if (right <= left || bottom <= top0) {
    // Nothing of the window shows: a context of one pixel that clips everything away.
    left = top0 = 0;
    right = bottom = 1;
    visible = RECT{0, 0, 0, 0};
  }
  uint8_t* pixels = reinterpret_cast<uint8_t*>(sf.pixels.data()) +
                    (static_cast<size_t>(top0) * static_cast<size_t>(sf.width) + static_cast<size_t>(left)) * 4;
  HDC dc = gdi::CreateSurfaceDC(gdi::DCKind::Display, pixels, right - left, bottom - top0,
                                static_cast<size_t>(sf.width) * 4, gdi::ScreenDevice());
  if (dc == nullptr) return nullptr;
  {
    gdi::Guard hold(gdi::Lock());
    gdi::DC* object = gdi::LookupDC(dc);
    object->state.hasClip = true;
    int ox = origin.left + left, oy = origin.top + top0;
    gdi::Region clip = gdi::Region::FromRect(visible.left - ox, visible.top - oy, visible.right - ox, visible.bottom - oy);
    // A window that clips its children leaves their areas alone.
    if (!whole && (w->style & WS_CLIPCHILDREN)) {
      for (HWND h : w->children) {
        Window* c = Find(h);
        if (c == nullptr || !(c->style & WS_VISIBLE)) continue;
        RECT cr = ScreenWindowRect(c);
        clip = gdi::Region::Combine(clip, gdi::Region::FromRect(cr.left - ox, cr.top - oy, cr.right - ox, cr.bottom - oy),
                                    RGN_DIFF);
      }
    }
    object->state.clip = clip;
    if (IsRtl(w)) object->state.layout = LAYOUT_RTL;
  }
  sf.dirty = true;
  ++sf.openDCs;
  OpenDCs()[dc] = top->hwnd;
  return dc;
}

HDC OpenScreenDC() {
  // The screen is the display's when windows are shown on one: the choice is made before the screen is measured.
  ChoosePresentation();
  HDC dc = gdi::CreateOwnSurfaceDC(gdi::DCKind::Display, 1, 1, 0, gdi::ScreenDevice());
  if (dc != nullptr) OpenDCs()[dc] = nullptr;
  return dc;
}

bool CloseOpenedDC(HDC dc) {
  auto& open = OpenDCs();
  auto it = open.find(dc);
  if (it == open.end()) return false;
  Window* top = Find(it->second);
  open.erase(it);
  DeleteDC(dc);
  if (top != nullptr && top->surface && --top->surface->openDCs == 0) top->surface->retired.clear();
  return true;
}

LRESULT DefaultControlColors(UINT message, HDC dc) {
  bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE));
}

void PaintFrame(Window* w) {
  RECT in = FrameInsets(w);
  if (in.left == 0 && in.top == 0) return;
  HDC dc = OpenWindowDC(w, true, nullptr);
  if (dc == nullptr) return;
  RECT r{0, 0, w->cx, w->cy};
  if ((w->style & WS_THICKFRAME) || (w->style & WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    int rest = FrameMetric((w->style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXDLGFRAME) - 2;
    for (int i = 0; i < rest; ++i) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
      InflateRect(&r, -1, -1);
    }
  } else if (w->style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    RECT bar{r.left, r.top, r.right, r.top + FrameMetric(SM_CYCAPTION)};
    bool active = S().active == TopLevelOf(w)->hwnd;
    FillRect(dc, &bar, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    HGDIOBJ old = SelectObject(dc, CaptionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT text = bar;
    text.left += FrameScaleX(5);
    text.right -= FrameScaleX(5);
    RECT box;
    if (CloseBoxOf(w, &box)) {
      DrawCloseBox(dc, box, S().closing == w->hwnd && S().closeBoxDown);
      text.right = std::min(text.right, box.left - FrameScaleX(3));
    }
    DrawTextW(dc, w->text.c_str(), static_cast<int>(w->text.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    r.top = bar.bottom;
  }
  if (w->exStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (w->exStyle & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  CloseOpenedDC(dc);
}

bool EraseBackground(Window* w, HDC dc) {
  HBRUSH brush = BrushOf(w->cls->background);
  if (brush == nullptr || dc == nullptr) return false;
  RECT r{0, 0, ClientWidth(w), ClientHeight(w)};
  FillRect(dc, &r, brush);
  return true;
}

void PaintStatic(Window* w, HDC dc) {
  if (dc == nullptr) return;
  RECT r{0, 0, ClientWidth(w), ClientHeight(w)};
  DWORD type = w->style & SS_TYPEMASK;
  if (type == SS_OWNERDRAW) {
    Window* parent = Find(w->parent);
    DRAWITEMSTRUCT dis{ODT_STATIC, static_cast<UINT>(w->id), 0, ODA_DRAWENTIRE, 0, w->hwnd, dc, r, 0};
    // The owner draws with the control's font selected, as for a button.
    HGDIOBJ old = SelectObject(dc, FontOf(w));
    if (parent != nullptr) CallProc(parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
    SelectObject(dc, old);
    return;
  }
  if (type == SS_BITMAP || type == SS_ICON) return;
  HBRUSH brush = AskParentColors(w, WM_CTLCOLORSTATIC, dc);
  if (brush != nullptr) FillRect(dc, &r, brush);
  if (type == SS_BLACKRECT) {
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return;
  }
  if (type > SS_RIGHT && type != 0x0B /* SS_LEFTNOWORDWRAP */) return;
  UINT format = DT_EXPANDTABS;
  if (type == SS_CENTER) format |= DT_CENTER;
  if (type == SS_RIGHT) format |= DT_RIGHT;
  if (type != 0x0B) format |= DT_WORDBREAK;
  if (w->style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_VCENTER | DT_SINGLELINE;
  if (w->style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (w->exStyle & WS_EX_RTLREADING) format |= DT_RTLREADING;
  if (w->style & WS_DISABLED) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(dc, FontOf(w));
  DrawTextW(dc, w->text.c_str(), static_cast<int>(w->text.size()), &r, format);
  SelectObject(dc, old);
}

void PaintButton(Window* w, HDC dc) {
  if (dc == nullptr) return;
  RECT r{0, 0, ClientWidth(w), ClientHeight(w)};
  bool focused = S().focus == w->hwnd;
  if ((w->style & BS_TYPEMASK) == BS_OWNERDRAW) {
    Window* parent = Find(w->parent);
    UINT state = (w->pressed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
    DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(w->id), 0, ODA_DRAWENTIRE, state, w->hwnd, dc, r, 0};
    // The owner draws with the control's font selected in the item's context.
    HGDIOBJ old = SelectObject(dc, FontOf(w));
    if (parent != nullptr) CallProc(parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
    SelectObject(dc, old);
    return;
  }
  AskParentColors(w, WM_CTLCOLORBTN, dc);
  FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
  RECT edge = r;
  DrawEdge(dc, &edge, w->pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  HGDIOBJ old = SelectObject(dc, FontOf(w));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((w->style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  RECT text = edge;
  if (w->pressed) OffsetRect(&text, 1, 1);
  DrawTextW(dc, w->text.c_str(), static_cast<int>(w->text.size()), &text,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | ((w->exStyle & WS_EX_RTLREADING) ? DT_RTLREADING : 0));
  SelectObject(dc, old);
  if (focused) {
    RECT f = r;
    InflateRect(&f, -4, -4);
    DrawFocusRect(dc, &f);
  }
}

}  // namespace tvuser

HBRUSH WINAPI GetSysColorBrush(int index) {
  if (index < 0 || index > 30) return nullptr;
  // One brush per colour, made on first use and kept for ever like the stock objects.
  static HBRUSH brushes[31] = {};
  gdi::Guard hold(gdi::Lock());
  if (brushes[index] == nullptr) {
    HBRUSH b = CreateSolidBrush(GetSysColor(index));
    if (b == nullptr) return nullptr;
    if (gdi::Object* o = gdi::Lookup(b)) o->stock = true;
    brushes[index] = b;
  }
  return brushes[index];
}
