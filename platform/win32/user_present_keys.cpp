// The keyboard of the display: key presses as virtual keys and the text they type, through the X input method
// where one opens.
#include "user_present.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "text_utf.h"

namespace tvuser {
namespace {

// The virtual key of a keysym; 0 for a keysym that names none.
UINT VirtualKeyOf(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>(sym);
  if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>(sym);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (sym - XK_KP_0));
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<UINT>(VK_F1 + (sym - XK_F1));
  switch (sym) {
    case XK_space: return VK_SPACE;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
    case XK_Next: case XK_KP_Next: return VK_NEXT;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Separator: return VK_SEPARATOR;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return VK_MENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    default: return 0;
  }
}

// The letter key of a key's place on the keyboard, from the key's XKB name: the rows of letters are AD (Q to P),
// AC (A to L) and AB (Z to M), numbered from the left. 0 for a place without a letter on the US layout.
UINT LetterKeyOfPlace(const char (&name)[XkbKeyNameLength]) {
  static const char* const kRows[][2] = {{"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};
  if (name[2] < '0' || name[2] > '9' || name[3] < '0' || name[3] > '9') return 0;
  const size_t column = static_cast<size_t>((name[2] - '0') * 10 + (name[3] - '0'));
  for (const auto& row : kRows) {
    if (name[0] != row[0][0] || name[1] != row[0][1]) continue;
    return column >= 1 && column <= std::strlen(row[1]) ? static_cast<UINT>(row[1][column - 1]) : 0u;
  }
  return 0;
}

// The letter key of the place of a key on the keyboard, whatever the layout: the keyboard's names of its keys say
// where each one is.
UINT LetterKeyOfKeycode(::Display* dpy, unsigned keycode) {
  Display11& d = D();
  if (!d.lettersKnown) {
    d.lettersKnown = true;
    d.letterOfKeycode.fill(0);
    XkbDescPtr keyboard = XkbGetMap(dpy, 0, XkbUseCoreKbd);
    if (keyboard == nullptr) return 0;
    if (XkbGetNames(dpy, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->keys != nullptr) {
      for (unsigned k = keyboard->min_key_code; k <= keyboard->max_key_code && k < d.letterOfKeycode.size(); ++k)
        d.letterOfKeycode[k] = LetterKeyOfPlace(keyboard->names->keys[k].name);
    }
    XkbFreeKeyboard(keyboard, 0, True);
  }
  return keycode < d.letterOfKeycode.size() ? d.letterOfKeycode[keycode] : 0u;
}

// The virtual key of a key: its keysym's, else the Latin letter the same key carries in another group of the
// keyboard, else the letter key of its place (as the keys of a Cyrillic, Greek, Hebrew or Arabic layout are the
// letter keys of their places, so that Ctrl with them gives the shortcuts of those letters), else VK_PACKET for a
// key that stands for a character; 0 for a key that means nothing here.
UINT VirtualKeyOfKey(::Display* dpy, unsigned keycode, KeySym sym) {
  if (UINT vk = VirtualKeyOf(sym)) return vk;
  if (keycode >= 8 && keycode <= 255) {
    for (unsigned group = 0; group < 4; ++group) {
      const KeySym other = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(keycode), static_cast<int>(group), 0);
      if ((other >= XK_a && other <= XK_z) || (other >= XK_A && other <= XK_Z)) return VirtualKeyOf(other);
    }
    if (UINT vk = LetterKeyOfKeycode(dpy, keycode)) return vk;
  }
  return KeysymCharacter(sym) != 0 ? static_cast<UINT>(VK_PACKET) : 0u;
}

void AppendCharacter(char32_t c, std::u16string* text) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    text->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    text->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else if (c != 0 && c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
    text->push_back(static_cast<char16_t>(c));
  }
}

// Closes the windows' input contexts when the input method goes away (its server ended).
void InputMethodGone(XIM, XPointer, XPointer) {
  Display11& d = D();
  d.inputMethod = nullptr;
  for (const auto& entry : d.byX) {
    Window* top = Find(entry.second);
    if (top != nullptr && top->presenter != nullptr) ShownOf(top)->input = nullptr;
  }
}

// Opens the input method of the user's locale (of XMODIFIERS, else Xlib's own, which follows the locale's compose
// table), or of C.UTF-8 when Xlib does not serve the user's locale or it is the plain C locale, which composes
// nothing. The program's own locale is left as it was: the input method keeps the one it was opened in.
XIM InputMethod(::Display* dpy) {
  Display11& d = D();
  if (!d.useInputMethod) return nullptr;
  if (d.inputMethodTried) return d.inputMethod;
  d.inputMethodTried = true;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  for (const char* locale : {"", "C.UTF-8"}) {
    const char* chosen = std::setlocale(LC_CTYPE, locale);
    if (chosen == nullptr || !XSupportsLocale()) continue;
    if (*locale == 0 && (std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0)) continue;
    for (const char* modifiers : {"", "@im=none"}) {
      if (XSetLocaleModifiers(modifiers) == nullptr) continue;
      d.inputMethod = XOpenIM(dpy, nullptr, nullptr, nullptr);
      if (d.inputMethod != nullptr) break;
    }
    if (d.inputMethod != nullptr) break;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  if (d.inputMethod != nullptr) {
    static XIMCallback gone{nullptr, InputMethodGone};
    XSetIMValues(d.inputMethod, XNDestroyCallback, &gone, nullptr);
  }
  return d.inputMethod;
}

// What a key press types and its keysym: through the window's input context, which also gives what a dead key or
// a compose sequence made of earlier presses; without one, from the keyboard map: the control character
// XLookupString makes (Ctrl+A, Backspace, Return), else the keysym's character.
void LookUpPress(Shown* shown, XKeyEvent* key, KeySym* sym, std::u16string* text) {
  *sym = NoSymbol;
  text->clear();
  if (shown->input != nullptr) {
    char buffer[64];
    std::vector<char> larger;
    char* bytes = buffer;
    Status status = 0;
    int n = Xutf8LookupString(shown->input, key, buffer, sizeof(buffer), sym, &status);
    if (status == XBufferOverflow && n > 0) {
      larger.resize(static_cast<size_t>(n));
      bytes = larger.data();
      n = Xutf8LookupString(shown->input, key, bytes, n, sym, &status);
    }
    if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
    if ((status == XLookupChars || status == XLookupBoth) && n > 0)
      *text = standin_internal::Utf8ToUtf16(bytes, static_cast<size_t>(n));
    return;
  }
  char buffer[16];
  const int n = XLookupString(key, buffer, sizeof(buffer), sym, nullptr);
  const unsigned char first = static_cast<unsigned char>(buffer[0]);
  if (n == 1 && (first < 0x20 || first == 0x7F)) {
    text->assign(1, static_cast<char16_t>(first));
  } else {
    AppendCharacter(KeysymCharacter(*sym), text);
  }
}

}  // namespace

XIC InputContext(::Display* dpy, ::Window window) {
  XIM im = InputMethod(dpy);
  if (im == nullptr) return nullptr;
  XIMStyles* styles = nullptr;
  XIMStyle chosen = 0;
  if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    for (XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
      for (unsigned short i = 0; chosen == 0 && i < styles->count_styles; ++i)
        if (styles->supported_styles[i] == wanted) chosen = wanted;
    }
    XFree(styles);
  }
  if (chosen == 0) return nullptr;
  return XCreateIC(im, XNInputStyle, chosen, XNClientWindow, window, XNFocusWindow, window, nullptr);
}

void QueueKeyEvent(::Display* dpy, const XKeyEvent& ev, Shown* shown, HWND top) {
  XKeyEvent key = ev;
  KeySym sym = NoSymbol;
  std::u16string text;
  const bool press = ev.type == KeyPress;
  if (press) {
    LookUpPress(shown, &key, &sym, &text);
  } else {
    XLookupString(&key, nullptr, 0, &sym, nullptr);
  }
  text.erase(std::remove(text.begin(), text.end(), u'\x7F'), text.end());
  UINT vk = VirtualKeyOfKey(dpy, ev.keycode, sym);
  if (vk == 0 && !text.empty()) vk = VK_PACKET;
  if (vk == 0) return;
  if ((ev.state & ControlMask) && !text.empty() && text[0] >= 0x20) {
    text.clear();
    if (vk >= 'A' && vk <= 'Z') text.assign(1, static_cast<char16_t>(vk - 'A' + 1));
  }
  const unsigned scan = ev.keycode >= 8 ? (ev.keycode - 8) & 0xFF : 0;
  LPARAM data = 1 | (static_cast<LPARAM>(scan) << 16);
  if (!press) data |= static_cast<LPARAM>(0xC0000000u);
  // Alt, and a key pressed with Alt held (without Ctrl, which with Alt stands for AltGr), is a system key: its
  // character goes to the menu and the dialog as WM_SYSCHAR and is not typed into a field.
  const bool alt = vk == VK_MENU || (ev.state & Mod1Mask) != 0;
  UINT message = press ? static_cast<UINT>(WM_KEYDOWN) : static_cast<UINT>(WM_KEYUP);
  if (alt && !(ev.state & ControlMask)) {
    message = press ? static_cast<UINT>(WM_SYSKEYDOWN) : static_cast<UINT>(WM_SYSKEYUP);
    data |= static_cast<LPARAM>(1) << 29;  // the context code: Alt is down
  }
  InputEvent e{message, POINT{0, 0}, vk, data};
  e.typesText = press;
  e.text = std::move(text);
  e.window = top;
  S().input.push_back(std::move(e));
}

void PresenterUseInputMethod(bool use) { D().useInputMethod = use; }

char32_t KeysymCharacter(unsigned long keysym) {
  const uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  return c <= 0x10FFFF ? static_cast<char32_t>(c) : 0;
}

}  // namespace tvuser
