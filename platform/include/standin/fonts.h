// Test hook of the GDI font stand-ins: which fonts count as installed.
#ifndef TV_STANDIN_FONTS_H
#define TV_STANDIN_FONTS_H

namespace standin {

// From now on the GDI font calls (enumeration, font choice, face names, metrics and font data) see only the fonts
// of `folder`, so that results do not depend on the machine; null gives them the system's fonts again. False,
// with nothing changed, when the folder holds no usable font.
bool UseFontFolder(const char* folder);

}  // namespace standin

#endif  // TV_STANDIN_FONTS_H
