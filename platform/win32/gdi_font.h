// Font objects: a logical font and the face the text engine found for it.
#ifndef TV_PLATFORM_WIN32_GDI_FONT_H
#define TV_PLATFORM_WIN32_GDI_FONT_H

#include <vector>

#include "gdi_dc.h"
#include "gdi_object.h"
#include "text_engine.h"
#include "winapi/gdi_text.h"

namespace gdi {

class Font : public Object {
 public:
  explicit Font(const LOGFONTW& logical) : Object(OBJ_FONT), logical(logical) {}
  int Describe(int size, void* buffer, bool wide) const override;

  LOGFONTW logical;
  const tvtext::Font* face = nullptr;  // null when no font file could be used
};

// The stock font of an index (SYSTEM_FONT, DEFAULT_GUI_FONT, ...), or null for another index.
Object* MakeStockFont(int index);

// The font selected into a context (its face may be null).
const Font* CurrentFont(const DC& dc);

// A line of text as the context draws it in one piece with its font, read right to left with rtl: its width and
// the caret stops of its positions, and with starts where the caret may stand (tvtext::CaretStops). False when the
// context or its font cannot be used.
bool LineCaretStops(HDC hdc, const char16_t* text, size_t length, bool rtl, std::vector<int>* stops, int* width,
                    std::vector<char>* starts = nullptr);

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_FONT_H
