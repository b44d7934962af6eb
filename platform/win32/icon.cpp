// Bitmaps, icons and cursors from resources: DIB images decoded to 32-bit pixels, icons and cursors kept as
// pictures of their own with GDI bitmaps made when a caller asks for them.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "standin/resource.h"
#include "winapi/environment.h"
#include "winapi/error.h"
#include "winapi/gdi.h"
#include "winapi/resource.h"

// The system's cursors, compiled into the library by tv_embed_resources.
extern "C" const standin::ResourceTable tv_system_resources;

namespace {

// Images larger than this on a side are not read from icons, cursors or bitmaps of the resources.
constexpr int kMaxImageSide = 16384;

// One picture behind an HICON or HCURSOR. The handle is this record's address, and it counts as
// open only while State().live holds it. isIcon separates icons from cursors for GetIconInfo.
// Shared records come from LoadShared, and Destroy keeps them instead of freeing them.
struct IconObject {
  bool isIcon = true;
  bool shared = false;
  int width = 0;
  int height = 0;
  POINT hotspot = {0, 0};
  std::vector<uint32_t> argb;  // top row first, 0xAARRGGBB
};

// Guarded by mutex. live is the set of addresses that count as open handles; Find and Destroy
// check it before touching a record. sharedByImage lets a second load of the same image resource
// return the handle made the first time.
struct IconState {
  std::mutex mutex;
  std::set<const IconObject*> live;
  std::map<const void*, IconObject*> sharedByImage;  // shared icons by the image resource they came from
};

// Built on first use and never destroyed, so icon handles stay usable during static start-up and
// exit.
IconState& State() {
  static IconState* state = new IconState;
  return *state;
}

// Little-endian readers: the bytes {0x34, 0x12} give 0x1234 whatever the host's byte order.
uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Counts the zero bits below the mask's lowest set bit: 0x03E0 gives 5, and a zero mask gives 0.
int ShiftOf(uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// One channel of a bit-field pixel, scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  // Scales the field from 0..max to 0..255 with rounding. For mask 0x7C00, max is 31, so a field
  // value of 16 becomes (16*255+15)/31 = 132.
  uint32_t v = (pixel & mask) >> ShiftOf(mask);
  uint32_t max = mask >> ShiftOf(mask);
  return max ? (v * 255 + max / 2) / max : 0;
}

// Decodes an uncompressed (or bit-field) DIB: a BITMAPINFOHEADER, its colour table and its rows. With an icon
// image the stored height is twice the picture's and the AND mask follows the colour rows; its set bits make
// the pixel transparent. Pixels come out top row first as 0xAARRGGBB.
bool DecodeDib(const unsigned char* data, size_t size, bool iconImage, int* width, int* height,
               std::vector<uint32_t>* argb) {
  // Fields are read at fixed BITMAPINFOHEADER offsets. A larger header is accepted, but only its
  // first 40 bytes (and masks at offset 40) are used.
  if (size < 40) return false;
  uint32_t headerSize = Le32(data);
  int32_t w = static_cast<int32_t>(Le32(data + 4));
  int32_t h = static_cast<int32_t>(Le32(data + 8));
  uint32_t planes = Le16(data + 12);
  uint32_t bpp = Le16(data + 14);
  uint32_t compression = Le32(data + 16);
  uint32_t used = Le32(data + 32);
  if (headerSize < 40 || headerSize > size || planes != 1) return false;
  // A negative height marks rows stored top first. INT32_MIN is refused because negating it would
  // overflow.
  bool topDown = h < 0;
  if (h == INT32_MIN) return false;
  if (topDown) h = -h;
  // An icon image's stored height counts the colour rows and the AND mask together, so it must be
  // even and bottom-up: a stored 64 means a 32-row picture.
  if (iconImage) {
    if (topDown || (h & 1)) return false;
    h /= 2;
  }
  // The side limit caps the pixel buffer at 16384 by 16384 entries.
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // Bit-field masks are honoured only at 16 and 32 bits per pixel. Any other compression,
  // run-length included, is refused.
  bool bitfields = compression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
  if (compression != BI_RGB && !bitfields) return false;

  size_t offset = headerSize;
  uint32_t masks[4] = {0, 0, 0, 0};
  // Default masks used when the file gives none: five bits per channel for 16-bit pixels, one byte
  // per channel for 32-bit ones.
  if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  if (bitfields) {
    // The masks follow a 40-byte header; a larger header holds them itself, at the same place.
    const unsigned char* m = data + 40;
    // With a 40-byte header, the three masks are 12 extra bytes, so colour data starts 12 bytes
    // later. A header of 41 to 51 bytes cannot hold them and is refused.
    if (headerSize == 40) {
      if (size < 52) return false;
      offset += 12;
    } else if (headerSize < 52) {
      return false;
    }
    for (int i = 0; i < 3; ++i) masks[i] = Le32(m + 4 * i);
  }
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    uint32_t max = 1u << bpp;
    // A colour count of zero, or one above 2^bpp, means a full table: at 4 bits, used 0 gives 16
    // entries and used 6 gives 6.
    uint32_t entries = used == 0 || used > max ? max : used;
    if (size - offset < static_cast<size_t>(entries) * 4) return false;
    for (uint32_t i = 0; i < entries; ++i) {
      const unsigned char* q = data + offset + 4 * i;
      // Table entries are stored blue, green, red, reserved; the reserved byte is dropped.
      palette.push_back((static_cast<uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0]);
    }
    // Padding the table to 2^bpp entries makes an index beyond the stored entries read black
    // instead of running past the vector.
    palette.resize(max, 0);
    offset += static_cast<size_t>(entries) * 4;
  }
  // Rows are padded to 4-byte boundaries. Ten pixels at 4 bits take 40 bits, which rounds up to
  // 64, giving a stride of 8 bytes. The 1-bit mask of the same width takes 4 bytes.
  size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  size_t need = stride * static_cast<size_t>(h) + (iconImage ? maskStride * static_cast<size_t>(h) : 0);
  // The colour rows and, for an icon image, the AND mask rows must both fit in what is left after
  // the header, masks and colour table.
  if (size - offset < need) return false;
  const unsigned char* rows = data + offset;
  const unsigned char* maskRows = rows + stride * static_cast<size_t>(h);

  argb->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  bool anyAlpha = false;
  for (int32_t y = 0; y < h; ++y) {
    // Stored rows run bottom first unless topDown, so output row 0 then reads the last stored row.
    int32_t stored = topDown ? y : h - 1 - y;
    const unsigned char* row = rows + stride * static_cast<size_t>(stored);
    uint32_t* out = &(*argb)[static_cast<size_t>(y) * static_cast<size_t>(w)];
    for (int32_t x = 0; x < w; ++x) {
      uint32_t rgb;
      uint32_t alpha = 0xFF;
      switch (bpp) {
        // 1-bit and 4-bit pixels are packed most significant bits first: at 4 bits, pixel 0 is the
        // high nibble of byte 0 and pixel 1 the low one.
        case 1: rgb = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: rgb = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
        case 8: rgb = palette[row[x]]; break;
        case 16: {
          uint32_t p = Le16(row + 2 * x);
          rgb = (Channel(p, masks[0]) << 16) | (Channel(p, masks[1]) << 8) | Channel(p, masks[2]);
          break;
        }
        case 24: rgb = (static_cast<uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
        // 32-bit BI_RGB pixels carry alpha in their top byte; bit-field pixels are always opaque.
        default: {
          uint32_t p = Le32(row + 4 * x);
          rgb = bitfields ? (Channel(p, masks[0]) << 16) | (Channel(p, masks[1]) << 8) | Channel(p, masks[2])
                          : (p & 0xFFFFFF);
          alpha = bitfields ? 0xFF : (p >> 24);
          if (alpha) anyAlpha = true;
          break;
        }
      }
      out[x] = (alpha << 24) | rgb;
    }
  }
  // Without alpha of its own, a pixel is opaque unless the AND mask makes it transparent.
  if (bpp == 32 && !bitfields && !anyAlpha) {
    for (uint32_t& p : *argb) p |= 0xFF000000u;
  }
  // The AND mask is skipped when a 32-bit image has alpha of its own. Otherwise each set bit
  // clears the whole pixel to 0, which is transparent black. Mask rows are stored bottom first.
  if (iconImage && !(bpp == 32 && anyAlpha)) {
    for (int32_t y = 0; y < h; ++y) {
      const unsigned char* row = maskRows + maskStride * static_cast<size_t>(h - 1 - y);
      for (int32_t x = 0; x < w; ++x) {
        if ((row[x / 8] >> (7 - x % 8)) & 1) (*argb)[static_cast<size_t>(y) * w + x] = 0;
      }
    }
  }
  *width = w;
  *height = h;
  return true;
}

// Enters a freshly built record into live. The HICON is simply its address, so Find recognises it
// afterwards.
HICON Register(IconObject* icon) {
  IconState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.live.insert(icon);
  return reinterpret_cast<HICON>(icon);
}

// Casting proves nothing by itself: only an address found in live is returned, so stale or made-up
// handles give null.
IconObject* Find(HICON handle) {
  IconState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  IconObject* icon = reinterpret_cast<IconObject*>(handle);
  return s.live.count(icon) ? icon : nullptr;
}

// The group's images, best first: the size nearest the wanted one, then the most bits per pixel.
std::vector<WORD> RankImages(const unsigned char* group, size_t size, bool cursor, int wanted) {
  std::vector<WORD> ids;
  // The group header's type must be 2 for cursors and 1 for icons, and all 14-byte entries must
  // fit after the 6-byte header; otherwise no image is offered.
  if (size < 6 || Le16(group + 2) != (cursor ? 2u : 1u)) return ids;
  uint32_t count = Le16(group + 4);
  if (size < 6 + 14 * static_cast<size_t>(count)) return ids;
  std::vector<std::pair<std::pair<int, int>, WORD>> ranked;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = group + 6 + 14 * i;
    // In an icon entry, a width or height byte of 0 stands for 256. A cursor entry holds 16-bit
    // sizes, and its height is halved here.
    int w = cursor ? static_cast<int>(Le16(e)) : (e[0] ? e[0] : 256);
    int h = cursor ? static_cast<int>(Le16(e + 2)) / 2 : (e[1] ? e[1] : 256);
    // Distance sums the width and height differences. With wanted 32, a 48x48 image and a 16x16
    // one both score 32, so the tie falls to bits per pixel.
    int distance = (w > wanted ? w - wanted : wanted - w) + (h > wanted ? h - wanted : wanted - h);
    int bits = static_cast<int>(Le16(e + 6));
    // Negating the bit count sorts deeper images first among equal distances. stable_sort keeps
    // the group's own order for full ties.
    ranked.push_back({{distance, -bits}, static_cast<WORD>(Le16(e + 12))});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& r : ranked) ids.push_back(r.second);
  return ids;
}

// Tries the group's images best first until one decodes. Each image resource yields one shared
// record, so repeated loads of it return the same handle.
HICON LoadShared(HINSTANCE instance, LPCWSTR name, bool cursor) {
  // A null instance names the system's cursors; the system has no icons of its own.
  HMODULE module = reinterpret_cast<HMODULE>(instance);
  bool system = !instance;
  if (system && !cursor) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (system) {
    // The built-in table's address serves as its module handle. AttachResources runs once, on the
    // first request for a system cursor.
    static HMODULE systemModule = [] {
      HMODULE handle = reinterpret_cast<HMODULE>(const_cast<standin::ResourceTable*>(&tv_system_resources));
      standin::AttachResources(handle, &tv_system_resources);
      return handle;
    }();
    module = systemModule;
  }
  HRSRC groupInfo = FindResourceW(module, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON);
  if (!groupInfo) return nullptr;
  const unsigned char* group = static_cast<const unsigned char*>(LockResource(LoadResource(module, groupInfo)));
  size_t groupSize = SizeofResource(module, groupInfo);
  // The wanted size is the system's icon or cursor width, and RankImages measures both sides
  // against it.
  int wanted = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
  for (WORD id : RankImages(group, groupSize, cursor, wanted)) {
    HRSRC imageInfo = FindResourceW(module, MAKEINTRESOURCEW(id), cursor ? RT_CURSOR : RT_ICON);
    if (!imageInfo) continue;
    const unsigned char* image = static_cast<const unsigned char*>(LockResource(LoadResource(module, imageInfo)));
    size_t imageSize = SizeofResource(module, imageInfo);
    {
      IconState& s = State();
      std::lock_guard<std::mutex> lock(s.mutex);
      // Keyed by the address of the resource data, so loads of the same image through any group or
      // name meet the same record.
      auto it = s.sharedByImage.find(image);
      if (it != s.sharedByImage.end()) return reinterpret_cast<HICON>(it->second);
    }
    IconObject* icon = new (std::nothrow) IconObject;
    if (!icon) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    icon->isIcon = !cursor;
    icon->shared = true;
    // A cursor image starts with its hotspot as two 16-bit values ahead of the DIB. An icon gets a
    // hotspot at its centre.
    size_t skip = cursor ? 4 : 0;
    if (imageSize < skip ||
        !DecodeDib(image + skip, imageSize - skip, true, &icon->width, &icon->height, &icon->argb)) {
      delete icon;
      // An image that fails to decode is skipped and the next-ranked one is tried. Only when all
      // fail does the call set ERROR_RESOURCE_DATA_NOT_FOUND.
      continue;
    }
    if (cursor) {
      icon->hotspot.x = static_cast<LONG>(Le16(image));
      icon->hotspot.y = static_cast<LONG>(Le16(image + 2));
    } else {
      icon->hotspot.x = icon->width / 2;
      icon->hotspot.y = icon->height / 2;
    }
    IconState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.live.insert(icon);
    s.sharedByImage[image] = icon;
    return reinterpret_cast<HICON>(icon);
  }
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return nullptr;
}

// Handles missing from live fail with ERROR_INVALID_HANDLE. A shared handle reports success but
// stays open, so destroying it again also succeeds.
BOOL Destroy(HICON handle) {
  IconState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  IconObject* icon = reinterpret_cast<IconObject*>(handle);
  if (!s.live.count(icon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Shared icons stay for the life of the program.
  if (icon->shared) return TRUE;
  s.live.erase(icon);
  delete icon;
  return TRUE;
}

}  // namespace

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
  // A null instance names the system's bitmaps, and the stand-in has none.
  if (!hInstance) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = reinterpret_cast<HMODULE>(hInstance);
  HRSRC info = FindResourceW(module, lpBitmapName, RT_BITMAP);
  if (!info) return nullptr;
  const unsigned char* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, info)));
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  if (!DecodeDib(data, SizeofResource(module, info), false, &width, &height, &pixels)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // Bitmaps are decoded without an AND mask; the alpha byte is then cleared so the 32-bit bitmap
  // carries colour only.
  for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
  return CreateBitmap(width, height, 1, 32, pixels.data());
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) { return LoadShared(hInstance, lpIconName, false); }

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  return LoadShared(hInstance, lpCursorName, true);
}

// The copy is a private record (shared stays false), so unlike a loaded icon it is freed by
// DestroyIcon. Copying a shared cursor this way yields a destroyable one.
HICON WINAPI CopyIcon(HICON hIcon) {
  IconObject* source = Find(hIcon);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  IconObject* copy = new (std::nothrow) IconObject;
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  copy->isIcon = source->isIcon;
  copy->width = source->width;
  copy->height = source->height;
  copy->hotspot = source->hotspot;
  copy->argb = source->argb;
  return Register(copy);
}

// DestroyIcon and DestroyCursor both go through Destroy, which does not check isIcon, so either
// accepts either kind of handle.
BOOL WINAPI DestroyIcon(HICON hIcon) { return Destroy(hIcon); }

BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return Destroy(hCursor); }

// Makes two new bitmaps for the caller: a 32-bit colour one from the pixels, and a 1-bit mask with
// a bit set wherever alpha is 0. If either cannot be made, neither is left behind.
BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  IconObject* icon = Find(hIcon);
  if (!icon || !piconinfo) {
    SetLastError(icon ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Mask rows here are padded to 2 bytes, not 4: a width of 20 gives (20+15)/16*2 = 4 bytes per
  // row.
  size_t maskStride = ((static_cast<size_t>(icon->width) + 15) / 16) * 2;
  std::vector<uint8_t> mask(maskStride * static_cast<size_t>(icon->height), 0);
  for (int y = 0; y < icon->height; ++y) {
    for (int x = 0; x < icon->width; ++x) {
      if ((icon->argb[static_cast<size_t>(y) * icon->width + x] >> 24) == 0) {
        // Bits run most significant first within each byte, rows top first, matching the pixel
        // order.
        mask[maskStride * y + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP color = CreateBitmap(icon->width, icon->height, 1, 32, icon->argb.data());
  HBITMAP monochrome = color ? CreateBitmap(icon->width, icon->height, 1, 1, mask.data()) : nullptr;
  if (!monochrome) {
    if (color) DeleteObject(color);
    return FALSE;
  }
  piconinfo->fIcon = icon->isIcon ? TRUE : FALSE;
  piconinfo->xHotspot = static_cast<DWORD>(icon->hotspot.x);
  piconinfo->yHotspot = static_cast<DWORD>(icon->hotspot.y);
  piconinfo->hbmColor = color;
  piconinfo->hbmMask = monochrome;
  return TRUE;
}

namespace standin {

// Copies out a record's size, hotspot and 0xAARRGGBB pixels, skipping any null out-pointer.
// Returns false for a handle not in live.
bool ReadIconPixels(HICON icon, int* width, int* height, POINT* hotspot, std::vector<uint32_t>* pixels) {
  IconObject* object = Find(icon);
  if (!object) return false;
  if (width) *width = object->width;
  if (height) *height = object->height;
  if (hotspot) *hotspot = object->hotspot;
  if (pixels) *pixels = object->argb;
  return true;
}

}  // namespace standin
