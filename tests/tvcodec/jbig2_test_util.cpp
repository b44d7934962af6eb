/*
 * Converts decoder output and reference material into one Page form (packed 1-bit rows, 1 black,
 * bits after the last pixel cleared) so tests can compare results pixel by pixel or byte by byte.
 * Pages come from raw buffers, CJBig2_Image objects, a 1-bit BMP in the test data folder, a
 * decoding context driven by a caller's module, or the jbig2dec library. RecordingModule sends
 * allocations to the core allocator, counts live blocks and keeps each formatted error and warning
 * for later checks.
 */
#include "jbig2_test_util.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "common/test_support.h"
#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcrt/tv_memmgr.h"

extern "C" {
#include <jbig2.h>
}

namespace jbig2test {

Page PageFromBuffer(const uint8_t* data, int32_t width, int32_t height, int32_t stride, bool invert) {
  Page page;
  page.width = width;
  page.height = height;
  const size_t rowBytes = page.Stride();
  page.rows.resize(rowBytes * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    // Only Stride() bytes of each source row are copied, so a wider source stride is skipped over.
    uint8_t* out = &page.rows[y * rowBytes];
    const uint8_t* in = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (size_t i = 0; i < rowBytes; ++i) out[i] = invert ? static_cast<uint8_t>(~in[i]) : in[i];
    // Clears the bits past the last pixel so operator== can compare rows byte-wise; for width 10,
    // width % 8 is 2 and the mask is 0xFF << 6 = 0xC0.
    if (width % 8) out[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  }
  return page;
}

Page PageFromImage(const CJBig2_Image* image) {
  if (!image || !image->m_pData) return Page();
  return PageFromBuffer(image->m_pData, image->m_nWidth, image->m_nHeight, image->m_nStride, false);
}

int64_t CountDifferences(const Page& a, const Page& b) {
  if (a.width != b.width || a.height != b.height)
    return std::max<int64_t>(static_cast<int64_t>(a.width) * a.height, static_cast<int64_t>(b.width) * b.height);
  int64_t n = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) n += a.Get(x, y) != b.Get(x, y);
  return n;
}

std::string StreamDir() {
  const std::string dir = tvtest::TestdataDir();
  // An empty folder stays empty rather than becoming "/jbig2/".
  return dir.empty() ? dir : dir + "/jbig2/";
}

std::vector<uint8_t> ReadStream(const std::string& name) {
  std::vector<unsigned char> data;
  tvtest::ReadFile(StreamDir() + name, &data);
  return data;
}

bool LoadReferencePage(Page* page) {
  const std::vector<uint8_t> bmp = ReadStream("bitmap.bmp");
  // 62 bytes cover the 14-byte file header, the 40-byte info header and two 4-byte palette
  // entries.
  if (bmp.size() < 62 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  auto le32 = [&bmp](size_t at) {
    return static_cast<uint32_t>(bmp[at]) | bmp[at + 1] << 8 | bmp[at + 2] << 16 | static_cast<uint32_t>(bmp[at + 3]) << 24;
  };
  const uint32_t offset = le32(10);
  const int32_t width = static_cast<int32_t>(le32(18));
  const int32_t height = static_cast<int32_t>(le32(22));
  const uint16_t bpp = static_cast<uint16_t>(bmp[28] | bmp[29] << 8);
  if (bpp != 1 || width <= 0 || height <= 0) return false;
  // BMP rows are padded to 4 bytes: width 33 gives (33 + 31) / 32 * 4 = 8.
  const size_t stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  if (offset + stride * height > bmp.size()) return false;
  // Palette entry 0 is white and entry 1 black, rows bottom up.
  const bool zeroIsWhite = bmp[54] == 0xFF;
  page->width = width;
  page->height = height;
  page->rows.assign(page->Stride() * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    // BMP rows run bottom up, so page row y reads file row height - 1 - y.
    const uint8_t* in = &bmp[offset + (height - 1 - y) * stride];
    for (int32_t x = 0; x < width; ++x) {
      int v = (in[x / 8] >> (7 - x % 8)) & 1;
      // Flips the bit when palette entry 0 is not white, so 1 still means black.
      if (!zeroIsWhite) v ^= 1;
      if (v) page->rows[y * page->Stride() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return true;
}

std::vector<uint8_t> EmbeddedFromFile(const std::vector<uint8_t>& file) {
  if (file.size() < 9) return {};
  // Byte 8 is the file header flags; with bit 1 set the 4-byte page count is absent, giving a
  // 9-byte header instead of 13.
  const size_t header = (file[8] & 2) ? 9 : 13;
  if (file.size() < header) return {};
  return std::vector<uint8_t>(file.begin() + header, file.end());
}

void* RecordingModule::Malloc(uint32_t dwSize) {
  void* p = TV_Alloc(dwSize, 1, 0);
  // live counts only successful allocations, so a test can check it returns to 0 after decoding.
  if (p) ++live;
  return p;
}

void* RecordingModule::Malloc2(uint32_t dwSize, uint32_t num) {
  uint32_t size;
  // Only a size that JBig2_CheckedSize2 accepts reaches Malloc, which keeps live in step.
  return JBig2_CheckedSize2(dwSize, num, &size) ? Malloc(size) : nullptr;
}

void* RecordingModule::Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) {
  uint32_t size;
  return JBig2_CheckedSize3(dwSize, num1, num2, &size) ? Malloc(size) : nullptr;
}

void* RecordingModule::Realloc(void* pMem, uint32_t dwSize) {
  void* p = TV_Realloc(pMem, dwSize, 1, 0);
  // A realloc of null is a new block; resizing an existing one leaves the count unchanged.
  if (p && !pMem) ++live;
  return p;
}

void RecordingModule::Free(void* pMem) {
  if (!pMem) return;
  --live;
  TV_Free(pMem, 0);
}

void RecordingModule::ReportError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 characters are cut by vsnprintf.
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  errors.push_back(text);
}

void RecordingModule::ReportWarning(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  warnings.push_back(text);
}

// Only an exact, whole-message match counts.
bool RecordingModule::HasError(const std::string& text) const {
  for (const std::string& e : errors)
    if (e == text) return true;
  return false;
}

int32_t DecodeFileWithContext(CJBig2_Module* module, const std::vector<uint8_t>& file, Page* page) {
  *page = Page();
  CJBig2_Context* context = CJBig2_Context::CreateContext(module, nullptr, 0, file.data(),
                                                          static_cast<uint32_t>(file.size()), JBIG2_FILE_STREAM,
                                                          nullptr);
  if (!context) return JBIG2_FAILED;
  CJBig2_Image* image = nullptr;
  const int32_t ret = context->GetFirstPage(&image, nullptr);
  // The image outlives the context; it is converted, then deleted here; a null image gives an
  // empty page.
  CJBig2_Context::DestroyContext(context);
  *page = PageFromImage(image);
  delete image;
  return ret;
}

namespace {
void QuietErrors(void*, const char*, Jbig2Severity, uint32_t) {}
}  // namespace

bool DecodeWithJbig2dec(const std::vector<uint8_t>& data, bool embedded, const std::vector<uint8_t>& globals,
                        Page* page) {
  Jbig2GlobalCtx* global = nullptr;
  if (!globals.empty()) {
    // The globals are parsed in a context of their own, then turned into a global context shared
    // by the page's context.
    Jbig2Ctx* g = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, QuietErrors, nullptr);
    if (!g) return false;
    jbig2_data_in(g, globals.data(), globals.size());
    global = jbig2_make_global_ctx(g);
  }
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, embedded ? JBIG2_OPTIONS_EMBEDDED : static_cast<Jbig2Options>(0), global,
                                QuietErrors, nullptr);
  if (!ctx) {
    if (global) jbig2_global_ctx_free(global);
    return false;
  }
  jbig2_data_in(ctx, data.data(), data.size());
  // Forces the page out even when the stream ends without an end-of-page segment.
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  bool ok = false;
  if (image) {
    *page = PageFromBuffer(image->data, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height),
                           static_cast<int32_t>(image->stride), false);
    jbig2_release_page(ctx, image);
    ok = true;
  }
  jbig2_ctx_free(ctx);
  // The global context is freed only after the context that used it.
  if (global) jbig2_global_ctx_free(global);
  return ok;
}

}  // namespace jbig2test
