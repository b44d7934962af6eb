// Message boxes: a modal dialog of the dialog manager's class with the text, an optional icon of the program's
// resources, and the buttons of the type flags.
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dialog_manager.h"
#include "standin/dialog.h"
#include "standin/resource.h"

namespace {

// id is the command the button sends and the box returns; & in text marks the mnemonic.
struct Button {
  int id;
  const char16_t* text;
};

// The buttons of each type (MB_OK to MB_CANCELTRYCONTINUE), in order.
const Button kButtons[][3] = {
    {{IDOK, u"OK"}, {0, nullptr}, {0, nullptr}},
    {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}, {0, nullptr}},
    {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}},
    {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}},
    {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {0, nullptr}},
    {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}, {0, nullptr}},
    {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}},
};

// The buttons of the type flags; false for a type that has none.
bool ButtonsOf(UINT type, std::vector<Button>* out) {
  // The index comes from MB_TYPEMASK, and types beyond the table fail. Example: MB_YESNOCANCEL
  // gives Yes, No, Cancel. Null-text padding is dropped, so each type has one to three buttons.
  UINT index = type & MB_TYPEMASK;
  if (index >= sizeof(kButtons) / sizeof(kButtons[0])) return false;
  out->clear();
  for (const Button& b : kButtons[index])
    if (b.text != nullptr) out->push_back(b);
  return true;
}

// What a running box needs to answer its messages.
struct Box {
  // These are the only commands that end the box. When MB_HELP is given they include Help.
  std::vector<Button> buttons;
  // This is the window as given, not its top-level ancestor, and it receives WM_HELP.
  HWND owner = nullptr;
  // ShowBox destroys the icon once the box is gone.
  HICON icon = nullptr;
  DWORD_PTR contextHelpId = 0;
  // When set, it gets Help instead of the owner.
  MSGBOXCALLBACK callback = nullptr;
};

// An entry is added right after the box window is created and erased at its WM_NCDESTROY.
std::map<HWND, Box>& Boxes() {
  static auto* boxes = new std::map<HWND, Box>();
  return *boxes;
}

// One hook for the whole process, with the context it gets back on each call.
struct Hook {
  standin::MessageBoxHook hook = nullptr;
  void* context = nullptr;
};

Hook& TheHook() {
  static Hook* hook = new Hook();
  return *hook;
}

// kIconId and kTextId are the control ids of the icon and the text; kTextId is also the control id
// given in HELPINFO.
constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;

// The box's measures in pixels at 96 pixels per inch; it is laid out with them at the screen's resolution.
constexpr int kMargin = 11;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
// Text wraps at this width.
constexpr int kMaxTextWidth = 420;

// Horizontal measures scale by the screen's x resolution and vertical ones by its y resolution,
// which may differ.
struct Layout {
  int margin, marginDown, iconWidth, iconHeight, buttonWidth, buttonHeight, buttonGap, maxTextWidth;
};

// The measures at the screen's resolution: at 96 pixels per inch the ones above.
Layout LayoutAtScreenResolution() {
  auto across = [](int at96) { return dialog_internal::ScreenPixels(at96, true); };
  auto down = [](int at96) { return dialog_internal::ScreenPixels(at96, false); };
  return Layout{across(kMargin),      down(kMargin),       across(kIconSize),  down(kIconSize),
                across(kButtonWidth), down(kButtonHeight), across(kButtonGap), across(kMaxTextWidth)};
}

bool HasButton(const Box& box, int id) {
  return std::any_of(box.buttons.begin(), box.buttons.end(), [id](const Button& b) { return b.id == id; });
}

// Draws an icon of 0xAARRGGBB pixels over the background colour, each pixel blended by its alpha.
void DrawIcon(HDC dc, const RECT& where, HICON icon) {
  // Each pixel is blended with the face colour that the dialog background also uses, so the result
  // is opaque and is copied with SRCCOPY. Example: channel 200 at alpha 128 over 240 gives (25600
  // + 30480 + 127) / 255 = 220.
  int width = 0, height = 0;
  POINT hotspot;
  std::vector<uint32_t> pixels;
  if (!standin::ReadIconPixels(icon, &width, &height, &hotspot, &pixels) || width <= 0 || height <= 0) return;
  COLORREF back = GetSysColor(COLOR_3DFACE);
  uint32_t br = GetRValue(back), bg = GetGValue(back), bb = GetBValue(back);
  std::vector<uint32_t> out(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t p = pixels[i], a = p >> 24;
    uint32_t r = (((p >> 16) & 0xFF) * a + br * (255 - a) + 127) / 255;
    uint32_t g = (((p >> 8) & 0xFF) * a + bg * (255 - a) + 127) / 255;
    uint32_t b = ((p & 0xFF) * a + bb * (255 - a) + 127) / 255;
    out[i] = (r << 16) | (g << 8) | b;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run top-down, in the reader's order.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The pixels are stretched to the item's rectangle.
  StretchDIBits(dc, where.left, where.top, where.right - where.left, where.bottom - where.top, 0, 0, width, height,
                out.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// Until the box's entry exists, every message is left to DefDlgProcW.
INT_PTR CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = Boxes().find(hwnd);
  if (it == Boxes().end()) return FALSE;
  Box& box = it->second;
  switch (message) {
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDHELP && HasButton(box, IDHELP)) {
        // Help does not end the box: the owner (or the callback) is told.
        HELPINFO help{sizeof(HELPINFO), 1 /* HELPINFO_WINDOW */, kTextId, hwnd, box.contextHelpId, {0, 0}};
        GetCursorPos(&help.MousePos);
        if (box.callback != nullptr) {
          box.callback(&help);
        } else if (box.owner != nullptr) {
          SendMessageW(box.owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        }
        return TRUE;
      }
      if (id == IDCANCEL && !HasButton(box, IDCANCEL)) {
        // ESCAPE and the close box answer OK when the box has OK without Cancel, and do nothing otherwise.
        if (HasButton(box, IDOK)) EndDialog(hwnd, IDOK);
        return TRUE;
      }
      // Commands for ids without a button are swallowed and do not end the box.
      if (HasButton(box, id)) EndDialog(hwnd, id);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (dis != nullptr && dis->CtlID == kIconId && box.icon != nullptr) DrawIcon(dis->hDC, dis->rcItem, box.icon);
      // DWLP_MSGRESULT is set so DefDlgProcW answers WM_DRAWITEM with TRUE.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_NCDESTROY:
      // Returning FALSE lets DefDlgProcW also see WM_NCDESTROY and erase the dialog's own entry.
      Boxes().erase(it);
      return FALSE;
    default:
      return FALSE;
  }
}

// The cache is keyed by pixel height, so a change of resolution makes a new font and keeps the old
// one. The fonts are never deleted, which is why RegisterDialog does not own them. Example: 9
// points at 96 dpi is 12 pixels.
HFONT MessageFont() {
  // One font for every box at a resolution, made on first use and kept.
  static std::map<int, HFONT>* fonts = new std::map<int, HFONT>();
  const int height = dialog_internal::PointsToPixels(9);
  HFONT& font = (*fonts)[height];
  if (font == nullptr) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    font = CreateFontIndirectW(&lf);
  }
  return font;
}

// Answers the chosen button's id, or 0 on bad flags or a failed creation, or when the modal loop
// ends without a choice.
int ShowBox(const MSGBOXPARAMSW& p) {
  std::vector<Button> buttons;
  if (!ButtonsOf(p.dwStyle, &buttons)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Help comes last, after the type's buttons; the default-button index counts it too.
  if (p.dwStyle & MB_HELP) buttons.push_back({IDHELP, u"Help"});
  if (!dialog_internal::EnsureDialogClass()) return 0;
  bool rtl = (p.dwStyle & MB_RTLREADING) != 0;
  std::u16string text = p.lpszText != nullptr ? p.lpszText : u"";
  std::u16string caption = p.lpszCaption != nullptr ? p.lpszCaption : u"Error";
  // An icon is loaded only with MB_USERICON and a name.
  HICON icon = (p.dwStyle & MB_USERICON) && p.lpszIcon != nullptr ? LoadIconW(p.hInstance, p.lpszIcon) : nullptr;

  // Layout in pixels: the text beside the icon, the buttons in a row below, right-aligned.
  HFONT font = MessageFont();
  const Layout m = LayoutAtScreenResolution();
  // DT_CALCRECT with DT_WORDBREAK keeps the width within maxTextWidth and grows the height.
  // Without a screen DC the rectangle stays empty.
  RECT textRect{0, 0, m.maxTextWidth, 0};
  HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    HGDIOBJ old = SelectObject(screen, font);
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | (rtl ? DT_RTLREADING : 0));
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
  }
  // Each text measure is at least 1 pixel.
  int textWidth = std::max<int>(textRect.right - textRect.left, 1);
  int textHeight = std::max<int>(textRect.bottom - textRect.top, 1);
  int iconSpace = icon != nullptr ? m.iconWidth + m.margin : 0;
  // There is always at least one button, so the gap count does not wrap. Example at 96 dpi: three
  // buttons give 3 * 75 + 2 * 6 = 237.
  int rowWidth = static_cast<int>(buttons.size()) * m.buttonWidth + static_cast<int>(buttons.size() - 1) * m.buttonGap;
  // The client is as wide as the wider row. Example: text 300 with an icon gives 11 + 43 + 300 +
  // 11 = 365, against 259 for three buttons.
  int clientWidth = std::max(m.margin + iconSpace + textWidth + m.margin, m.margin + rowWidth + m.margin);
  int topHeight = std::max(textHeight, icon != nullptr ? m.iconHeight : 0);
  int clientHeight = m.marginDown + topHeight + m.marginDown + m.buttonHeight + m.marginDown;

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // MB_TOPMOST and MB_SYSTEMMODAL both make the box topmost.
  DWORD exStyle = WS_EX_DLGMODALFRAME | (rtl ? WS_EX_RTLREADING : 0) |
                  ((p.dwStyle & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;

  // The owner is disabled before the box is created, and the box's position comes from its
  // top-level ancestor.
  dialog_internal::OwnerDisabler owner(p.hwndOwner);
  // Centred over the owner when it shows, else over the screen.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner.owner != nullptr && IsWindowVisible(owner.owner)) GetWindowRect(owner.owner, &area);
  // Kept on the screen, as every pop-up dialog is.
  int x = (area.left + area.right - width) / 2;
  int y = (area.top + area.bottom - height) / 2;
  dialog_internal::KeepOnScreen(&x, &y, width, height);

  // No WS_VISIBLE: the box is shown only after its controls exist.
  HWND hwnd = CreateWindowExW(exStyle, WC_DIALOG, caption.c_str(), style, x, y, width, height, owner.owner, nullptr,
                              p.hInstance, nullptr);
  if (hwnd == nullptr) {
    owner.Restore(nullptr);
    return 0;
  }
  // Messages sent during CreateWindowExW found no entry and went to DefWindowProcW.
  Box& box = Boxes()[hwnd];
  box.buttons = buttons;
  box.owner = p.hwndOwner;
  box.icon = icon;
  box.contextHelpId = p.dwContextHelpId;
  box.callback = p.lpfnMsgBoxCallback;
  // false: the cached font outlives the box.
  dialog_internal::RegisterDialog(hwnd, BoxProc, font, false);

  if (icon != nullptr) {
    // The icon control is owner-drawn; BoxProc paints it on WM_DRAWITEM.
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, m.margin, m.marginDown, m.iconWidth,
                    m.iconHeight, hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kIconId)), p.hInstance, nullptr);
  }
  DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | ((p.dwStyle & MB_RIGHT) ? SS_RIGHT : SS_LEFT);
  int textLeft = m.margin + iconSpace;
  // The text spans to the right margin, so SS_RIGHT aligns it with the button row.
  HWND textWindow = CreateWindowExW(rtl ? WS_EX_RTLREADING : 0, u"Static", text.c_str(), textStyle, textLeft,
                                    m.marginDown, clientWidth - textLeft - m.margin, textHeight, hwnd,
                                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kTextId)), p.hInstance, nullptr);
  if (textWindow != nullptr) SendMessageW(textWindow, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Example: MB_DEFBUTTON2 gives index 1; an index past the last button falls back to the first.
  size_t defIndex = (p.dwStyle & MB_DEFMASK) >> 8;
  if (defIndex >= buttons.size()) defIndex = 0;
  // The row is right-aligned on the bottom margin.
  int bx = clientWidth - m.margin - rowWidth, by = clientHeight - m.marginDown - m.buttonHeight;
  HWND defButton = nullptr;
  for (size_t i = 0; i < buttons.size(); ++i) {
    // Every button is a tab stop, so Tab cycles through them.
    DWORD bstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND b =
        CreateWindowExW(rtl ? WS_EX_RTLREADING : 0, u"Button", buttons[i].text, bstyle,
                        bx + static_cast<int>(i) * (m.buttonWidth + m.buttonGap), by, m.buttonWidth, m.buttonHeight,
                        hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(buttons[i].id)), p.hInstance, nullptr);
    if (b != nullptr) SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (i == defIndex) defButton = b;
  }
  // The default id lets Enter choose the default button while the focus is elsewhere.
  SendMessageW(hwnd, DM_SETDEFID, static_cast<WPARAM>(buttons[defIndex].id), 0);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  // With MB_NOFOCUS the default button is not given the focus.
  if (defButton != nullptr && !(p.dwStyle & MB_NOFOCUS)) SetFocus(defButton);
  UpdateWindow(hwnd);

  int result = 0;
  // The hook receives the box already shown. A nonzero answer becomes the result and skips the
  // modal loop; zero runs the loop.
  Hook hook = TheHook();
  if (hook.hook != nullptr) {
    standin::MessageBoxCall call;
    call.owner = p.hwndOwner;
    call.text = text;
    call.caption = caption;
    call.style = p.dwStyle;
    call.instance = p.hInstance;
    call.icon = p.lpszIcon;
    call.contextHelpId = p.dwContextHelpId;
    call.languageId = p.dwLanguageId;
    call.box = hwnd;
    call.textWindow = textWindow;
    result = hook.hook(call, hook.context);
  }
  if (result == 0 && IsWindow(hwnd)) {
    INT_PTR chosen = dialog_internal::RunModalDialog(hwnd);
    // The loop's -1, for a destroyed box or WM_QUIT, becomes 0.
    result = chosen > 0 ? static_cast<int>(chosen) : 0;
  }
  // The owner is restored before the box is destroyed, so the activation returns to it.
  owner.Restore(hwnd);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  if (icon != nullptr) DestroyIcon(icon);
  return result;
}

}  // namespace

// A null hook turns the hook off.
void standin::SetMessageBoxHook(MessageBoxHook hook, void* context) {
  TheHook().hook = hook;
  TheHook().context = context;
}

// The other fields stay zero: no instance, help id, callback or language.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  MSGBOXPARAMSW p{};
  p.cbSize = sizeof(p);
  p.hwndOwner = hWnd;
  p.lpszText = lpText;
  p.lpszCaption = lpCaption;
  p.dwStyle = uType;
  return ShowBox(p);
}

// cbSize must match exactly.
int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* lpmbp) {
  if (lpmbp == nullptr || lpmbp->cbSize != sizeof(MSGBOXPARAMSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return ShowBox(*lpmbp);
}
