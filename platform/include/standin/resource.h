// Resources built into the program, and the reader of dialog templates.
//
// tv_embed_resources (cmake/TvResources.cmake) compiles a program's resource files into a table that is linked
// into it; FindResourceW and its companions (winapi/resource.h) look there. A module built into the program (see
// standin/module.h) can carry a table of its own, attached to its handle.
#ifndef TV_STANDIN_RESOURCE_H
#define TV_STANDIN_RESOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "winapi/types.h"

namespace standin {

// One resource. A type or name given by a name has its text (upper case, NUL-terminated); one given by a
// number has a null text and the number.
struct Resource {
  const char16_t* typeName;
  uint16_t typeId;
  const char16_t* name;
  uint16_t id;
  uint16_t language;
  const unsigned char* data;
  uint32_t size;
};

struct ResourceTable {
  const Resource* resources;
  uint32_t count;
};

// The program's own table (from tv_embed_resources without SYMBOL); null when the program has no resources.
const ResourceTable* ProgramResources();

// Gives a module handle its resources (null takes them away). FindResourceW(module, ...) then looks there.
void AttachResources(HMODULE module, const ResourceTable* table);

// The picture of an icon or cursor: width, height, hot spot and 0xAARRGGBB pixels from the top row down (alpha
// not premultiplied). False for a handle that is not an icon or cursor.
bool ReadIconPixels(HICON icon, int* width, int* height, POINT* hotspot, std::vector<uint32_t>* pixels);

// A menu, a window class or a control's text as a dialog template holds it: absent, a number, or a text.
struct DialogRef {
  bool present = false;
  bool isNumber = false;
  WORD number = 0;
  std::u16string text;
};

// One control of a dialog template. The class numbers 0x80 to 0x85 are Button, Edit, Static, ListBox,
// ScrollBar and ComboBox.
struct DialogItem {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  DWORD id = 0;
  DialogRef windowClass;
  DialogRef title;
  std::vector<BYTE> creationData;
};

struct DialogTemplate {
  DWORD helpId = 0;
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  DialogRef menu;
  DialogRef windowClass;
  std::u16string title;
  // Present when the style has DS_SETFONT (0x40).
  bool hasFont = false;
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string typeface;
  std::vector<DialogItem> items;
};

// Reads an extended dialog template (the RT_DIALOG layout described in winapi/resource.h). False, with out
// unspecified, when the bytes are not a whole, well-formed template.
bool ReadDialogTemplate(const void* data, size_t size, DialogTemplate* out);

}  // namespace standin

#endif  // TV_STANDIN_RESOURCE_H
