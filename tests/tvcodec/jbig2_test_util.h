// Helpers of the JBIG2 tests: the outside streams and their reference page, decoding through the module and
// through a decoding context with a module that records the decoder's messages, and page comparison.
#ifndef TESTS_TVCODEC_JBIG2_TEST_UTIL_H
#define TESTS_TVCODEC_JBIG2_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_object.h"
#include "tvge/ge/tv_dib.h"

namespace jbig2test {

// A pause object that asks to pause every time, counting the questions.
class AlwaysPause : public ITV_Pause {
 public:
  bool NeedToPause() override {
    ++asked;
    return true;
  }
  int asked = 0;
};

// A decoded page: width, height and rows of (width + 7) / 8 bytes, 1 black, bits after the last pixel 0.
struct Page {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rows;
  int Get(int32_t x, int32_t y) const { return (rows[static_cast<size_t>(y) * Stride() + x / 8] >> (7 - x % 8)) & 1; }
  size_t Stride() const { return (static_cast<size_t>(width) + 7) / 8; }
  bool operator==(const Page& o) const { return width == o.width && height == o.height && rows == o.rows; }
};

// From a buffer of the given stride; invert for the embedded output (0 black).
Page PageFromBuffer(const uint8_t* data, int32_t width, int32_t height, int32_t stride, bool invert);
Page PageFromImage(const CJBig2_Image* image);
// Number of pixels that differ (all when the sizes differ).
int64_t CountDifferences(const Page& a, const Page& b);

// The outside folder of JBIG2 streams ("" when the material is missing) and its reference page bitmap.bmp.
std::string StreamDir();
bool LoadReferencePage(Page* page);
std::vector<uint8_t> ReadStream(const std::string& name);

// The segments of a sequential stand-alone file without its file header (an embedded stream).
std::vector<uint8_t> EmbeddedFromFile(const std::vector<uint8_t>& file);

// A module over the core allocator that keeps every message the decoder reports.
class RecordingModule : public CJBig2_Module {
 public:
  void* Malloc(uint32_t dwSize) override;
  void* Malloc2(uint32_t dwSize, uint32_t num) override;
  void* Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) override;
  void* Realloc(void* pMem, uint32_t dwSize) override;
  void Free(void* pMem) override;
  void ReportAssert(int32_t) override {}
  void ReportError(const char* format, ...) override JBIG2_PRINTF_FORMAT(2, 3);
  void ReportWarning(const char* format, ...) override JBIG2_PRINTF_FORMAT(2, 3);
  void ReportInfo(const char*, ...) override {}

  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  long live = 0;
  bool HasError(const std::string& text) const;
};

// Decodes a stand-alone file through a decoding context of the given module; result and page (empty when the
// decode made none).
int32_t DecodeFileWithContext(CJBig2_Module* module, const std::vector<uint8_t>& file, Page* page);

// jbig2dec's decoding of a stand-alone file or embedded stream (with globals); false when it gives no page.
bool DecodeWithJbig2dec(const std::vector<uint8_t>& data, bool embedded, const std::vector<uint8_t>& globals,
                        Page* page);

}  // namespace jbig2test

#endif  // TESTS_TVCODEC_JBIG2_TEST_UTIL_H
