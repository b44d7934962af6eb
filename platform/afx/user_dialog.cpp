// The dialog manager: dialogs from templates, the default dialog procedure, modal loops and keyboard navigation.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dialog_manager.h"
#include "standin/resource.h"

namespace {

// Per-dialog state, kept in the registry under the window handle. RegisterDialog creates it;
// DefDlgProcW, EndDialog, RunModalDialog and MapDialogRect read it; WM_NCDESTROY erases it.
struct Dialog {
  // Fallback procedure: DefDlgProcW uses the DWLP_DLGPROC slot whenever it is nonzero, so
  // replacing that slot replaces the procedure.
  DLGPROC proc = nullptr;
  HFONT font = nullptr;       // the font WM_GETFONT answers
  HFONT ownFont = nullptr;    // the template's font, made for the dialog and deleted with it
  // Dialog units convert with these: x by baseX/4 and y by baseY/8, as in MapDialogRect and the
  // template layout.
  int baseX = 0;  // average character width of the font, in pixels
  int baseY = 0;  // character height of the font, in pixels
  // Zero means no default button, and DM_GETDEFID then answers 0.
  UINT defId = 0;
  HWND focus = nullptr;  // the control that had (or is to get) the focus
  // Set only by EndDialog; the modal loop checks it at the top of each turn and returns result.
  bool ended = false;
  INT_PTR result = 0;
};

// Pointers from FindDialog stay valid while other entries come and go. A pointer dies when its own
// entry is erased at WM_NCDESTROY, which is why callers look the entry up again after sending
// messages.
std::map<HWND, Dialog>& Dialogs() {
  // Built on first use and never destroyed, like the window system's own state.
  static auto* dialogs = new std::map<HWND, Dialog>();
  return *dialogs;
}

// Null for a window that was never registered or is already destroyed.
Dialog* FindDialog(HWND hwnd) {
  auto& dialogs = Dialogs();
  auto it = dialogs.find(hwnd);
  return it == dialogs.end() ? nullptr : &it->second;
}

// Example: value 7, numerator 6, denominator 4 gives product 42, then (42 + 2) / 4 = 11; product
// -42 gives (-42 - 2) / 4 = -11. The 64-bit product keeps large values from overflowing before the
// division; callers pass positive denominators.
int MulDiv(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  // Rounded to the nearest, halves away from zero.
  long long q = (product + (product >= 0 ? denominator / 2 : -(denominator / 2))) / denominator;
  return static_cast<int>(q);
}

// The dialog base units of a font: the average width of the Latin letters and the character height.
void BaseUnits(HFONT font, int* x, int* y) {
  *x = 8;
  *y = 16;
  // Without a screen DC the defaults 8 and 16 stay.
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return;
  // A null font measures the stock system font, which GetDialogBaseUnits relies on.
  HGDIOBJ old = SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{0, 0};
  TEXTMETRICW tm{};
  // The extent of 52 letters divided by 26 is twice the average width; adding 1 and halving rounds
  // it. Example: extent 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
  if (GetTextExtentPoint32W(dc, kLetters, 52, &size) && size.cx > 0) *x = (size.cx / 26 + 1) / 2;
  // A failed or zero metric keeps the default height of 16.
  if (GetTextMetricsW(dc, &tm) && tm.tmHeight > 0) *y = tm.tmHeight;
  // The previous object is put back before the DC is released, so no font stays selected in the
  // shared screen DC.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

// How many bytes may be read at a template's address: the rest of its resource when it lies in the program's
// resources, else as far as its structure goes.
size_t TemplateBound(const void* data) {
  // Searches the program's resource table linearly for the resource holding the address. Example:
  // an address 30 bytes into a 100-byte resource allows 70 bytes.
  const standin::ResourceTable* table = standin::ProgramResources();
  uintptr_t at = reinterpret_cast<uintptr_t>(data);
  if (table != nullptr) {
    for (uint32_t i = 0; i < table->count; ++i) {
      uintptr_t begin = reinterpret_cast<uintptr_t>(table->resources[i].data);
      // Testing at >= begin first keeps the unsigned subtraction from wrapping for addresses below
      // the resource.
      if (at >= begin && at - begin < table->resources[i].size) return table->resources[i].size - (at - begin);
    }
  }
  return SIZE_MAX;
}

// A named class passes through as its text, and the pointer lives only as long as ref. The
// numbered classes map through the switch. Any other number gives null, so that control is not
// created, which fails the whole dialog unless DS_NOFAILCREATE is set.
const char16_t* ControlClass(const standin::DialogRef& ref) {
  if (!ref.isNumber) return ref.text.c_str();
  switch (ref.number) {
    case 0x80:
      return u"Button";
    case 0x81:
      return u"Edit";
    case 0x82:
      return u"Static";
    case 0x83:
      return u"ListBox";
    case 0x84:
      return u"ScrollBar";
    case 0x85:
      return u"ComboBox";
    default:
      return nullptr;
  }
}

// Steps run in order: font, base units, frame size, position, hidden window, registration,
// controls, WM_INITDIALOG, focus, show. After each step that sends messages the code checks
// IsWindow, because the dialog procedure may destroy the dialog at any of them.
HWND CreateFromTemplate(HINSTANCE instance, const standin::DialogTemplate& t, HWND parent, DLGPROC proc,
                        LPARAM param) {
  if (!dialog_internal::EnsureDialogClass()) return nullptr;
  // The dialog's font and its dialog units.
  HFONT font = nullptr;
  // A template without a font leaves font null: units come from the system font and no WM_SETFONT
  // is sent.
  if (t.hasFont) {
    LOGFONTW lf{};
    // The negative height asks GDI for the character height rather than the cell height. Example:
    // 8 points at 96 dpi gives MulDiv(8, 96, 72) = 11, so lfHeight is -11.
    lf.lfHeight = -dialog_internal::PointsToPixels(t.pointSize);
    lf.lfWeight = t.weight;
    lf.lfItalic = t.italic;
    lf.lfCharSet = t.charset;
    // At most LF_FACESIZE - 1 characters are copied; lf is zeroed, so the name always stays
    // terminated.
    for (size_t i = 0; i < t.typeface.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = t.typeface[i];
    font = CreateFontIndirectW(&lf);
  }
  int baseX, baseY;
  // If CreateFontIndirectW failed, font is null and the system font's units are used.
  BaseUnits(font, &baseX, &baseY);

  DWORD style = t.style;
  DWORD exStyle = t.exStyle;
  // The extended style is added before AdjustWindowRectEx, so the frame size includes the modal
  // frame.
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  // The template gives the client size in dialog units; AdjustWindowRectEx grows it to the window
  // size. Example: cx 200 with baseX 7 gives MulDiv(200, 7, 4) = 350 pixels.
  RECT r{0, 0, MulDiv(t.cx, baseX, 4), MulDiv(t.cy, baseY, 8)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  int width = r.right - r.left, height = r.bottom - r.top;
  int x = MulDiv(t.x, baseX, 4), y = MulDiv(t.y, baseY, 8);
  // DS_CENTER ignores the template's x and y and centres the frame on the whole screen.
  if (style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  } else if (!(style & WS_CHILD) && !(style & DS_ABSALIGN) && parent != nullptr) {
    // A pop-up dialog's position counts from its owner's client area.
    POINT origin{0, 0};
    ClientToScreen(parent, &origin);
    x += origin.x;
    y += origin.y;
  }
  // Child dialogs are placed as given; only pop-ups are clamped.
  if (!(style & WS_CHILD)) dialog_internal::KeepOnScreen(&x, &y, width, height);
  const char16_t* className = WC_DIALOG;
  if (t.windowClass.present) {
    // A class named by number is refused. Nothing owns the font yet, so it is deleted here.
    if (t.windowClass.isNumber) {
      if (font != nullptr) DeleteObject(font);
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    className = t.windowClass.text.c_str();
  }
  // The window is created without WS_VISIBLE, so it stays hidden while its controls are made and
  // WM_INITDIALOG runs. For the dialog class, messages sent during this call reach DefDlgProcW
  // before any registry entry exists, so they go to DefWindowProcW and the dialog procedure does
  // not see them. param becomes lpCreateParams.
  HWND dialog = CreateWindowExW(exStyle, className, t.title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), x, y,
                                width, height, parent, nullptr, instance, reinterpret_cast<LPVOID>(param));
  if (dialog == nullptr) {
    if (font != nullptr) DeleteObject(font);
    return nullptr;
  }
  // The registry now owns the font and deletes it at WM_NCDESTROY, so later failures call
  // DestroyWindow instead of DeleteObject.
  dialog_internal::RegisterDialog(dialog, proc, font, font != nullptr);
  // WM_SETFONT passes through DefDlgProcW, so the dialog procedure sees the font before
  // WM_INITDIALOG.
  if (font != nullptr) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // The controls, in template order.
  for (const standin::DialogItem& item : t.items) {
    // The procedure may destroy the dialog while answering a control's messages; the loop stops
    // once the window is gone.
    if (!IsWindow(dialog)) return nullptr;
    const char16_t* itemClass = ControlClass(item.windowClass);
    // A title given as a number gets empty text.
    const char16_t* text = item.title.present && !item.title.isNumber ? item.title.text.c_str() : u"";
    // The item's creation data reaches the control's WM_CREATE as lpParam; an item without data
    // passes null.
    LPVOID data = item.creationData.empty() ? nullptr : const_cast<BYTE*>(item.creationData.data());
    HWND control = itemClass == nullptr
                       ? nullptr
                       : CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, text, item.style | WS_CHILD,
                                         MulDiv(item.x, baseX, 4), MulDiv(item.y, baseY, 8), MulDiv(item.cx, baseX, 4),
                                         MulDiv(item.cy, baseY, 8), dialog,
                                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, data);
    if (control == nullptr) {
      // With DS_NOFAILCREATE a failed control is skipped. Otherwise the whole dialog is destroyed,
      // which also deletes an owned font through WM_NCDESTROY.
      if (style & DS_NOFAILCREATE) continue;
      DestroyWindow(dialog);
      return nullptr;
    }
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Only the numbered Button class counts; a button named by string never sets the default id.
    // When several items are default push buttons, the last one wins.
    bool button = item.windowClass.isNumber && item.windowClass.number == 0x80;
    if (button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      if (Dialog* d = FindDialog(dialog)) d->defId = static_cast<UINT>(item.id);
    }
  }
  if (!IsWindow(dialog)) return nullptr;

  // WM_INITDIALOG names the control that is to get the focus; a nonzero answer lets it have it.
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  // DefDlgProcW answers WM_INITDIALOG with the procedure's own return value, not DWLP_MSGRESULT.
  LRESULT setFocus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dialog)) return nullptr;
  if (Dialog* d = FindDialog(dialog)) {
    // The focus is remembered so that WM_ACTIVATE and WM_SETFOCUS can restore it. If the procedure
    // set the focus itself and answered zero, the control it chose inside the dialog is kept
    // instead.
    if (setFocus != 0 && first != nullptr) {
      d->focus = first;
      SetFocus(first);
      if (SendMessageW(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
    } else if (HWND now = GetFocus(); now != nullptr && IsChild(dialog, now)) {
      d->focus = now;
    }
  }
  // The template's WS_VISIBLE decides this; a modal dialog that is still hidden is shown later by
  // its loop.
  if ((t.style & WS_VISIBLE) && IsWindow(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
  // ShowWindow sends messages too, so the dialog may be gone by now.
  return IsWindow(dialog) ? dialog : nullptr;
}

// The resource's bytes and size, or null.
const void* LoadTemplate(HINSTANCE instance, LPCWSTR name, size_t* size) {
  // SizeofResource gives the byte count that bounds the parse. A missing resource returns null
  // with the error left by the failing call.
  HRSRC resource = FindResourceW(instance, name, RT_DIALOG);
  HGLOBAL handle = resource != nullptr ? LoadResource(instance, resource) : nullptr;
  const void* data = handle != nullptr ? LockResource(handle) : nullptr;
  if (data == nullptr) return nullptr;
  *size = SizeofResource(instance, resource);
  return data;
}

HWND CreateFromBytes(HINSTANCE instance, const void* data, size_t size, HWND parent, DLGPROC proc, LPARAM param) {
  standin::DialogTemplate t;
  // A null or malformed template fails with ERROR_INVALID_PARAMETER.
  if (data == nullptr || !standin::ReadDialogTemplate(data, size, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateFromTemplate(instance, t, parent, proc, param);
}

// The owner is disabled before creation, and the dialog is created under owner.owner, the
// top-level ancestor of the given window. Restore runs before DestroyWindow so the activation
// returns to that owner. Any failure answers -1 after re-enabling it.
INT_PTR ModalFromBytes(HINSTANCE instance, const void* data, size_t size, HWND parent, DLGPROC proc, LPARAM param) {
  dialog_internal::OwnerDisabler owner(parent);
  HWND dialog = CreateFromBytes(instance, data, size, owner.owner, proc, param);
  if (dialog == nullptr) {
    owner.Restore(nullptr);
    return -1;
  }
  INT_PTR result = dialog_internal::RunModalDialog(dialog);
  owner.Restore(dialog);
  // The dialog procedure may already have destroyed the window.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

// Only three spellings of the class match. The 16-character buffer cuts longer names, so they
// cannot match. Owner-drawn buttons count as push buttons.
bool IsPushButton(HWND hwnd) {
  char16_t name[16] = {};
  if (GetClassNameW(hwnd, name, 16) <= 0) return false;
  std::u16string cls(name);
  if (cls != u"Button" && cls != u"button" && cls != u"BUTTON") return false;
  DWORD type = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

// Sends the dialog the command of one of its buttons, as a click of it would.
void ChooseButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

namespace dialog_internal {

// Points are 1/72 inch; without a screen DC, 96 dpi is assumed. Example: 9 points at 120 dpi gives
// MulDiv(9, 120, 72) = 15.
int PointsToPixels(int points) {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return MulDiv(points, dpi, 72);
}

// Example: 75 at 144 dpi gives 112.5, rounded to 113; at 96 dpi the value is unchanged.
int ScreenPixels(int pixelsAt96, bool across) {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, across ? LOGPIXELSX : LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return MulDiv(pixelsAt96, dpi, 96);
}

// min pulls the window in from the right or bottom, then max keeps the corner at 0 or more.
// Example on a 1024-wide screen: width 300 at x 900 gives 724; width 1200 gives min = -176, then
// 0.
void KeepOnScreen(int* x, int* y, int width, int height) {
  *x = std::max(0, std::min(*x, GetSystemMetrics(SM_CXSCREEN) - width));
  *y = std::max(0, std::min(*y, GetSystemMetrics(SM_CYSCREEN) - height));
}

// Registration happens once per process; a failure is not remembered, so the next call tries
// again. DLGWINDOWEXTRA reserves the DWLP_DLGPROC and DWLP_MSGRESULT slots that DefDlgProcW uses.
bool EnsureDialogClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DefDlgProcW;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = WC_DIALOG;
  registered = RegisterClassW(&wc) != 0;
  return registered;
}

// An existing entry keeps its default id, focus and end state; only the procedure, font and units
// are replaced.
void RegisterDialog(HWND dialog, DLGPROC proc, HFONT font, bool ownFont) {
  Dialog& d = Dialogs()[dialog];
  d.proc = proc;
  d.font = font;
  d.ownFont = ownFont ? font : nullptr;
  BaseUnits(font, &d.baseX, &d.baseY);
  // DefDlgProcW reads the procedure from this slot first.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
}

// The entry is looked up again each turn, because dispatching may destroy the dialog and erase it.
INT_PTR RunModalDialog(HWND dialog) {
  bool shown = IsWindowVisible(dialog) != FALSE;
  for (;;) {
    Dialog* d = FindDialog(dialog);
    if (d == nullptr || !IsWindow(dialog)) return -1;
    if (d->ended) return d->result;
    MSG msg;
    // PM_NOREMOVE finds nothing only when the queue is empty; the dialog is then shown once. The
    // continue rechecks the end and destroy states before blocking.
    if (!shown && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      shown = true;
      ShowWindow(dialog, SW_SHOWNORMAL);
      UpdateWindow(dialog);
      continue;
    }
    // GetMessageW blocks; the WM_NULL that EndDialog posts wakes it so the end is seen.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // WM_QUIT is posted again with its exit code, so an outer loop also ends.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return -1;
    }
    if (got == -1) return -1;
    // For the dialog and its children, IsDialogMessageW always handles the message itself and
    // returns TRUE. Messages for other windows, such as paints of the disabled owner, are
    // dispatched here.
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// The owner is disabled only when it was enabled, so a nested modal dialog never re-enables an
// owner disabled by an outer one.
OwnerDisabler::OwnerDisabler(HWND given) {
  owner = given != nullptr ? GetAncestor(given, GA_ROOT) : nullptr;
  if (owner != nullptr && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabled = true;
  }
}

void OwnerDisabler::Restore(HWND dialog) {
  // The dialog is hidden first, without activating anything, so the owner can be enabled under it.
  if (dialog != nullptr && IsWindow(dialog))
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  // Clearing disabled makes a second Restore leave the owner's enabled state alone.
  if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  disabled = false;
  // The owner takes the activation back, and with it the keyboard: from the dialog, or from nobody when ending
  // the dialog hid it while the owner was still disabled.
  const HWND active = GetActiveWindow();
  // The activation moves only from the dialog itself, or from nobody while the owner is visible; a
  // window of another program that took the activation keeps it. A null dialog means creation
  // failed, and then nothing is activated.
  if (owner != nullptr && dialog != nullptr && (active == dialog || (active == nullptr && IsWindowVisible(owner))))
    SetActiveWindow(owner);
}

}  // namespace dialog_internal

// The readable length comes from the resource table, or is unbounded when the template lies
// outside it.
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return CreateFromBytes(hInstance, lpTemplate, TemplateBound(lpTemplate), hWndParent, lpDialogFunc, dwInitParam);
}

// Returns null when the resource cannot be found or loaded.
HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  size_t size = 0;
  const void* data = LoadTemplate(hInstance, lpTemplateName, &size);
  if (data == nullptr) return nullptr;
  return CreateFromBytes(hInstance, data, size, hWndParent, lpDialogFunc, dwInitParam);
}

// Answers -1 when the template is null or unreadable, or when creation fails.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return ModalFromBytes(hInstance, hDialogTemplate, TemplateBound(hDialogTemplate), hWndParent, lpDialogFunc,
                        dwInitParam);
}

// Returns -1 for a missing resource, as for a failed creation.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
  size_t size = 0;
  const void* data = LoadTemplate(hInstance, lpTemplateName, &size);
  if (data == nullptr) return -1;
  return ModalFromBytes(hInstance, data, size, hWndParent, lpDialogFunc, dwInitParam);
}

// The dialog is only marked and hidden, never destroyed: the modal caller destroys it, and a
// modeless dialog stays hidden until its owner destroys it. Unregistered windows fail with
// ERROR_INVALID_WINDOW_HANDLE.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  Dialog* d = FindDialog(hDlg);
  if (d == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  d->ended = true;
  d->result = nResult;
  ShowWindow(hDlg, SW_HIDE);
  // Wakes a loop that waits for a message.
  PostMessageW(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

// Windows without a registry entry get DefWindowProcW for every message.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Dialog* d = FindDialog(hDlg);
  DLGPROC proc = d != nullptr ? d->proc : nullptr;
  if (d != nullptr) {
    LONG_PTR stored = GetWindowLongPtrW(hDlg, DWLP_DLGPROC);
    if (stored != 0) proc = reinterpret_cast<DLGPROC>(stored);
  }
  if (proc != nullptr) {
    // DWLP_MSGRESULT is reset, so a procedure that returns TRUE without setting it answers 0.
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(hDlg, Msg, wParam, lParam);
    if (handled != 0) {
      // These messages answer with the procedure's own result; the others with DWLP_MSGRESULT.
      switch (Msg) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
          return handled;
        default:
          return IsWindow(hDlg) ? GetWindowLongPtrW(hDlg, DWLP_MSGRESULT) : 0;
      }
    }
    // The procedure may have destroyed the window and erased its entry, so the earlier pointer may
    // be dangling.
    d = FindDialog(hDlg);
  }
  switch (Msg) {
    // WM_CTLCOLORDLG goes through this function, so the procedure may supply the brush; a null
    // answer falls back to the face colour. Returning 1 reports the background as erased.
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HBRUSH brush = reinterpret_cast<HBRUSH>(
          SendMessageW(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
      if (brush == nullptr) brush = GetSysColorBrush(COLOR_3DFACE);
      RECT r;
      GetClientRect(hDlg, &r);
      FillRect(dc, &r, brush);
      return 1;
    }
    // Replacing the units makes MapDialogRect follow the new font. The redraw flag in lParam is
    // ignored.
    case WM_SETFONT:
      if (d != nullptr) {
        // The template's font stays until the dialog goes: its controls may still use it.
        HFONT font = reinterpret_cast<HFONT>(wParam);
        d->font = font;
        BaseUnits(font, &d->baseX, &d->baseY);
      }
      return 0;
    case WM_GETFONT:
      return d != nullptr ? reinterpret_cast<LRESULT>(d->font) : 0;
    case DM_GETDEFID:
      // The id goes in the low word and DC_HASDEFID in the high word, the halves IsDialogMessageW
      // reads.
      return d != nullptr && d->defId != 0 ? MAKELRESULT(d->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (d != nullptr) d->defId = static_cast<UINT>(wParam);
      // Only the stored id changes; the buttons' styles are left as they are.
      return TRUE;
    case DM_REPOSITION:
      // A pop-up dialog moved or resized after it was made is brought back on the screen, as when it was made.
      if (!(GetWindowLongW(hDlg, GWL_STYLE) & WS_CHILD)) {
        RECT r;
        GetWindowRect(hDlg, &r);
        int x = r.left, y = r.top;
        dialog_internal::KeepOnScreen(&x, &y, r.right - r.left, r.bottom - r.top);
        if (x != r.left || y != r.top) {
          SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      return 0;
    case WM_CLOSE:
      // Closing works like Escape: the dialog ends only if its procedure ends it on IDCANCEL.
      ChooseButton(hDlg, IDCANCEL);
      return 0;
    // Deactivation saves the focused child. Activation restores it and returns without
    // DefWindowProcW, which would otherwise give the focus to the dialog window itself.
    case WM_ACTIVATE:
      if (d != nullptr) {
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus != nullptr && IsChild(hDlg, focus)) d->focus = focus;
        } else if (d->focus != nullptr && IsWindow(d->focus) && IsChild(hDlg, d->focus)) {
          SetFocus(d->focus);
          return 0;
        }
      }
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
    case WM_SETFOCUS:
      // Focus given to the dialog window is passed on to the remembered control.
      if (d != nullptr && d->focus != nullptr && IsWindow(d->focus) && IsChild(hDlg, d->focus)) SetFocus(d->focus);
      return 0;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message: the owned font is deleted and the entry erased, so
      // FindDialog then gives null and a running modal loop returns -1.
      if (d != nullptr) {
        if (d->ownFont != nullptr) DeleteObject(d->ownFont);
        Dialogs().erase(hDlg);
      }
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

// Messages for other windows answer FALSE. Every message for the dialog or its descendants is
// taken here and answers TRUE, and only WM_KEYDOWN is examined. WM_GETDLGCODE receives the key and
// the message, so a control can ask for the keys it needs.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (hDlg == nullptr || lpMsg == nullptr) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN) {
    LRESULT code = SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg));
    switch (lpMsg->wParam) {
      case VK_TAB:
        // Tab wraps around the tab stops. The key is swallowed even when there is no stop to move
        // to.
        if (!(code & (DLGC_WANTTAB | DLGC_WANTMESSAGE))) {
          bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
          HWND next = GetNextDlgTabItem(hDlg, GetFocus(), back ? TRUE : FALSE);
          if (next != nullptr) {
            SetFocus(next);
            if (Dialog* d = FindDialog(hDlg)) d->focus = next;
            // A field reached with the keyboard has its whole text selected, ready to be typed over.
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(next, EM_SETSEL, 0, -1);
          }
          return TRUE;
        }
        break;
      case VK_RETURN:
        if (!(code & DLGC_WANTMESSAGE)) {
          // The focused push button, else the default button, else IDOK.
          HWND focus = GetFocus();
          int id = IDOK;
          // A focused push button answers with its own id. DM_GETDEFID goes through DefDlgProcW,
          // so the procedure may answer it first.
          if (focus != nullptr && IsChild(hDlg, focus) && IsPushButton(focus)) {
            id = GetDlgCtrlID(focus);
          } else {
            LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          }
          ChooseButton(hDlg, id);
          return TRUE;
        }
        break;
      case VK_ESCAPE:
        if (!(code & DLGC_WANTMESSAGE)) {
          // Escape reaches the procedure as IDCANCEL, unless a Cancel button exists and is
          // disabled.
          ChooseButton(hDlg, IDCANCEL);
          return TRUE;
        }
        break;
      default:
        break;
    }
  }
  // Other keys and all other messages are dispatched unchanged.
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}

// Only direct children are searched, in z-order, and the style bits checked are the control's own.
// Example with stops [a, b, c]: forward from c gives a, backward from a gives c. An unknown or
// null hCtl gives the first stop, or the last when going backward.
HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> stops;
  for (HWND c = GetWindow(hDlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(c);
  }
  if (stops.empty()) return nullptr;
  size_t n = stops.size();
  for (size_t i = 0; i < n; ++i) {
    if (stops[i] == hCtl) return bPrevious ? stops[(i + n - 1) % n] : stops[(i + 1) % n];
  }
  return bPrevious ? stops[n - 1] : stops[0];
}

// A missing control yields an empty string and 0.
int WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) {
    if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
    return 0;
  }
  return GetWindowTextW(item, lpString, cchMax);
}

// The dialog's current base units are used. Example: left 10 with baseX 7 gives (70 + 2) / 4 = 18.
// A null rectangle also reports ERROR_INVALID_WINDOW_HANDLE.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  Dialog* d = FindDialog(hDlg);
  if (d == nullptr || lpRect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  lpRect->left = MulDiv(lpRect->left, d->baseX, 4);
  lpRect->right = MulDiv(lpRect->right, d->baseX, 4);
  lpRect->top = MulDiv(lpRect->top, d->baseY, 8);
  lpRect->bottom = MulDiv(lpRect->bottom, d->baseY, 8);
  return TRUE;
}

// Uses the system font's units: x in the low word and y in the high word, or 8 and 16 without a
// screen DC.
LONG WINAPI GetDialogBaseUnits() {
  int x, y;
  BaseUnits(nullptr, &x, &y);
  return MAKELONG(x, y);
}
