// Helpers of the PostScript tests: a test printer whose pass-through escapes carry the job, an engine module with
// the codec layer, and Ghostscript, which runs every captured job and renders it to pixels.
#ifndef TESTS_TVGE_PS_TEST_UTIL_H
#define TESTS_TVGE_PS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "standin/gdi.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/ghostscript_pages.h"
#include "tvge/windows/tv_ps_driver.h"

namespace pstest {

// The engine module, with the application's codec module manager unless asked not to.
class ScopedCodecEngine {
 public:
  explicit ScopedCodecEngine(bool with_codecs = true);
  ~ScopedCodecEngine();
  ScopedCodecEngine(const ScopedCodecEngine&) = delete;
  ScopedCodecEngine& operator=(const ScopedCodecEngine&) = delete;

  CCodec_ModuleManager* codecs() const { return manager_; }

 private:
  CCodec_ModuleManager* manager_ = nullptr;
};

// A raster printer of the size at 72 pixels per inch that answers the PostScript level (0: none).
standin::TestDevice PrinterDevice(int width, int height, int level);

// A PostScript printer of the given size (pixels at 72 per inch, so one pixel is one point) and language level.
class TestPrinter {
 public:
  TestPrinter(int width, int height, int level = 3);
  ~TestPrinter();
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The PostScript the printer received so far, and the data counts of its pass-through escapes.
  std::string Job() const;
  std::vector<int> EscapeCounts() const;
  void Clear();

 private:
  HDC dc_;
  int width_, height_;
};

// A renderer writing to a test printer through a CPSOutput, as the driver wires it.
class RendererOnPrinter {
 public:
  RendererOnPrinter(int width, int height, int level = 3, int cmyk = 0);
  ~RendererOnPrinter();
  RendererOnPrinter(const RendererOnPrinter&) = delete;
  RendererOnPrinter& operator=(const RendererOnPrinter&) = delete;

  CTV_PSRenderer renderer;
  TestPrinter printer;
  // The whole job so far; what was written since the last Take.
  std::string Job() const { return printer.Job(); }
  std::string Take();

 private:
  CPSOutput* output_;
  size_t taken_ = 0;
};

// Without Ghostscript the tests that need it are skipped, and fail under CI=true.
#define PS_REQUIRE_GHOSTSCRIPT() \
  TV_REQUIRE(::pstest::HaveGhostscript(), "Ghostscript (gs, package ghostscript) to run the PostScript jobs")

// Whether psutils' psselect can be run; the same rule as for Ghostscript.
bool HavePsselect();
#define PS_REQUIRE_PSSELECT() \
  TV_REQUIRE(::pstest::HavePsselect(), "psselect (package psutils) to select pages of PostScript jobs")

// The job as psselect writes it with the given options ("-p2", "-r"), or as ps2pdf makes a PDF file of it. False,
// with the tool's messages, when the tool cannot be run or fails.
bool RunPsselect(const std::string& job, const std::string& options, std::string* selected, std::string* messages);
bool RunPs2pdf(const std::string& job, std::string* pdf, std::string* messages);

// Expects no line longer than 255 characters, runs the job and expects no PostScript error (the run skipped
// without Ghostscript, as above).
void ExpectCleanJob(const std::string& job, int width = 64, int height = 64);

// The number of non-overlapping occurrences of a text.
int Count(const std::string& text, const std::string& what);

// One of the engine's built-in standard fonts (4 is Helvetica, 8 Times-Roman), over its data in memory.
class StandardFont {
 public:
  explicit StandardFont(uint32_t index) { Load(index); }
  ~StandardFont();
  StandardFont(const StandardFont&) = delete;
  StandardFont& operator=(const StandardFont&) = delete;

  // Opens a standard font; a second call destroys the font object and makes the new one at the same address, as
  // when a font is freed and the next one allocated where it was.
  void Load(uint32_t index);
  CTV_Font* font() const { return font_; }
  uint32_t Glyph(char c) const { return FT_Get_Char_Index(font_->face, static_cast<FT_ULong>(c)); }

 private:
  CTV_Font* font_ = nullptr;
  ITV_MemoryStream* file_ = nullptr;
};

// The characters of a text from (x, y), the baseline's start in page coordinates (the text matrix flips y), size
// units to the em, each advancing by its glyph's width in the face.
std::vector<CTV_TextCharPos> TextChars(FT_Face face, const char* text, float x, float y, float size);

}  // namespace pstest

#endif  // TESTS_TVGE_PS_TEST_UTIL_H
