// Whole PostScript documents from the printer driver's document mode, as a print spooler handles them: the DSC
// sections it finds, pages selected and reordered with psselect, landscape pages through Ghostscript and ps2pdf.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tvge/dib_test_util.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/ps_test_util.h"

namespace {

using pstest::Image;

// Helvetica, the engine's built-in standard font 4, over its data in memory.
class Helvetica {
 public:
  Helvetica() {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!CTV_GEModule::Get()->GetFontMgr()->GetStandardFont(data, size, 4)) return;
    file_ = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
    font_ = new CTV_Font;
    if (!file_ || !font_ || !font_->LoadFile(file_)) {
      delete font_;
      font_ = nullptr;
    }
  }
  ~Helvetica() {
    // The font cache keeps glyph paths by face; they go before the face does.
    CTV_GEModule::Get()->GetFontCache()->FreeCache(true);
    delete font_;
    if (file_) file_->Release();
  }
  Helvetica(const Helvetica&) = delete;
  Helvetica& operator=(const Helvetica&) = delete;

  CTV_Font* font() const { return font_; }

  // Draws the text from (x, y), the baseline's start in device pixels, at size pixels to the em, each character
  // advancing by its glyph's width.
  void Draw(ITV_RenderDeviceDriver& driver, const char* text, float x, float y, float size) const {
    const std::vector<CTV_TextCharPos> chars = pstest::TextChars(font_->face, text, x, y, size);
    const CTV_Matrix flip(1, 0, 0, -1, 0, 0);
    EXPECT_TRUE(driver.DrawDeviceText(static_cast<int>(chars.size()), chars.data(), font_, nullptr, &flip, size,
                                      0xFF000000, 0, nullptr));
  }

 private:
  CTV_Font* font_ = nullptr;
  ITV_MemoryStream* file_ = nullptr;
};

using PageDrawing = std::function<void(ITV_RenderDeviceDriver&)>;

// A document of the pages, drawn through the printer driver in document mode on a printer of width x height
// pixels at the settings' resolution.
std::string Document(int width, int height, int level, const CPSDocumentSettings& settings,
                     const std::vector<PageDrawing>& pages) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = width;
  device.height = height;
  device.dpiX = device.dpiY = settings.resolution;
  device.answers = standin::PostScriptAnswers(level);
  HDC hdc = standin::CreateTestDC(device);
  {
    CPSPrinterDriver driver;
    EXPECT_TRUE(driver.Init(hdc, level, 0, &settings));
    driver.StartRendering();
    for (const PageDrawing& draw : pages) {
      driver.StartPage();
      draw(driver);
      driver.EndPage();
    }
    driver.EndRendering();
  }
  const std::string job = standin::PassthroughData(hdc);
  DeleteDC(hdc);
  return job;
}

// The same at 100 pixels per inch without margins.
std::string Document(int width, int height, int level, int landscape, const std::vector<PageDrawing>& pages) {
  CPSDocumentSettings settings;
  settings.resolution = 100;
  settings.landscape = landscape;
  return Document(width, height, level, settings, pages);
}

void FillRect(ITV_RenderDeviceDriver& driver, float left, float top, float right, float bottom, uint32_t color) {
  CTV_PathData rect;
  rect.AppendRect(left, bottom, right, top);
  EXPECT_TRUE(driver.DrawPath(&rect, nullptr, nullptr, color, 0, 2, 0, nullptr, 0));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* start) { return text.compare(0, std::strlen(start), start) == 0; }

// Where a job first breaks the structure a spooler relies on (DSC 3.0), or an empty text: the header's comments,
// then the defaults, the prolog and the setup each in its section, then pages that each hold everything between
// their %%Page comment and their %%PageTrailer, then the trailer, which gives every value the header deferred to
// it, up to %%EOF; no line longer than 255 characters.
std::string DscFault(const std::string& job) {
  const std::vector<std::string> lines = Lines(job);
  size_t i = 0;
  auto fault = [&](const char* what) {
    return std::string(what) + " at line " + std::to_string(i + 1) + ": " + (i < lines.size() ? lines[i] : "(end)");
  };
  auto at = [&](const char* text) { return i < lines.size() && lines[i] == text; };
  auto skip_blank_lines = [&] {
    while (i < lines.size() && lines[i].empty()) ++i;
  };
  if (!at("%!PS-Adobe-3.0")) return fault("no DSC version comment");
  std::vector<std::string> deferred;
  for (++i; i < lines.size() && !at("%%EndComments"); ++i) {
    if (!StartsWith(lines[i], "%%")) return fault("code in the header");
    if (lines[i].find("(atend)") != std::string::npos) deferred.push_back(lines[i].substr(0, lines[i].find(':') + 1));
  }
  if (!at("%%EndComments")) return fault("no end of the header");
  ++i;
  skip_blank_lines();
  if (at("%%BeginDefaults")) {
    for (++i; i < lines.size() && !at("%%EndDefaults"); ++i)
      if (!StartsWith(lines[i], "%%")) return fault("code in the defaults");
    ++i;
    skip_blank_lines();
  }
  if (!at("%%BeginProlog")) return fault("no prolog section");
  while (i < lines.size() && !at("%%EndProlog")) ++i;
  ++i;
  skip_blank_lines();
  if (!at("%%BeginSetup")) return fault("code between the prolog and the setup");
  while (i < lines.size() && !at("%%EndSetup")) ++i;
  ++i;
  skip_blank_lines();
  int pages = 0;
  while (i < lines.size() && StartsWith(lines[i], "%%Page: ")) {
    ++pages;
    for (++i; i < lines.size() && !at("%%PageTrailer"); ++i)
      if (StartsWith(lines[i], "%%Page: ") || at("%%Trailer")) return fault("a page without its trailer");
    ++i;
    skip_blank_lines();
  }
  if (pages == 0) return fault("code between the setup and the first page");
  if (!at("%%Trailer")) return fault("code between the pages and the trailer");
  for (++i; i < lines.size() && !at("%%EOF"); ++i) {
    for (auto it = deferred.begin(); it != deferred.end(); ++it) {
      if (StartsWith(lines[i], it->c_str()) && lines[i].find("(atend)") == std::string::npos) {
        deferred.erase(it);
        break;
      }
    }
  }
  if (!at("%%EOF")) return fault("no %%EOF");
  for (++i; i < lines.size(); ++i)
    if (!lines[i].empty()) return fault("text after %%EOF");
  if (!deferred.empty()) return deferred.front() + " (atend) is never given";
  int line = 0;
  const size_t longest = pstest::LongestLine(job, &line);
  if (longest > 255) {
    i = static_cast<size_t>(line - 1);
    return fault(("a line of " + std::to_string(longest) + " characters").c_str());
  }
  return std::string();
}

int DarkPixels(const Image& page) {
  int dark = 0;
  for (uint32_t p : page.pixels)
    if ((p & 0xFF) < 0x80) ++dark;
  return dark;
}

TEST(PSDocument, ASpoolerFindsEachPartWhereDscPutsIt) {
  pstest::ScopedCodecEngine engine;
  Helvetica helvetica;
  ASSERT_NE(helvetica.font(), nullptr);
  // A picture of 32 by 32 pixels in four gray blocks: enough data to be compressed, Flate at level 3, RunLength
  // below.
  tvgetest::BitmapPtr blocks = tvgetest::MakeBitmap(32, 32, TVDIB_Rgb);
  ASSERT_TRUE(blocks);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) tvgetest::SetPixel(*blocks, x, y, (x < 16) == (y < 16) ? 0x404040 : 0xC0C0C0);
  const TV_RECT all = {0, 0, 850, 1100};
  const std::vector<PageDrawing> pages = {
      [&](ITV_RenderDeviceDriver& driver) {
        helvetica.Draw(driver, "Hello", 100, 150, 40);
        EXPECT_TRUE(driver.StretchDIBits(blocks.get(), 0, 100, 200, 128, 128, &all, 0, 0, nullptr, 0));
      },
      [&](ITV_RenderDeviceDriver& driver) {
        FillRect(driver, 100, 100, 300, 200, 0xFFFF0000);
        helvetica.Draw(driver, "Hello again", 100, 300, 40);
      },
  };
  for (int level : {3, 2}) {
    const std::string job = Document(850, 1100, level, 0, pages);
    EXPECT_EQ(DscFault(job), "") << "level " << level;
    // The header names the level the job needs: level 3 for its Flate data.
    EXPECT_NE(job.find(level == 3 ? "/FlateDecode filter " : "/RunLengthDecode filter "), std::string::npos);
    EXPECT_NE(job.find(level == 3 ? "\n%%LanguageLevel: 3\n" : "\n%%LanguageLevel: 2\n"), std::string::npos);
    // The bounding box, from the page size, is given in the header.
    EXPECT_NE(job.find("\n%%BoundingBox: 0 0 612 792\n"), std::string::npos);
    // The prolog is the prolog section.
    EXPECT_NE(job.find(std::string("%%BeginProlog\n") + kTVPSProlog + "%%EndProlog\n"), std::string::npos);
    // Each page's own saved state follows its page setup.
    EXPECT_EQ(pstest::Count(job, "%%EndPageSetup\nq\n"), 2);
    pstest::ExpectCleanJob(job, 612, 792);
  }
}

TEST(PSDocument, EveryPageStandsAloneInAnySelectionAndOrder) {
  PS_REQUIRE_GHOSTSCRIPT();
  PS_REQUIRE_PSSELECT();
  pstest::ScopedCodecEngine engine;
  Helvetica helvetica;
  ASSERT_NE(helvetica.font(), nullptr);
  // The second page shows glyphs the first defined, and some of its own.
  const std::string job =
      Document(850, 1100, 3, 0,
               {
                   [&](ITV_RenderDeviceDriver& driver) { helvetica.Draw(driver, "Hello", 100, 150, 40); },
                   [&](ITV_RenderDeviceDriver& driver) { helvetica.Draw(driver, "Hello again", 100, 150, 40); },
               });
  EXPECT_EQ(DscFault(job), "");
  std::vector<Image> whole;
  std::string messages;
  ASSERT_TRUE(pstest::RunGhostscriptPages(job, 612, 792, &whole, &messages)) << messages;
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_GT(DarkPixels(whole[0]), 200);
  EXPECT_GT(DarkPixels(whole[1]), DarkPixels(whole[0]));
  struct Case {
    const char* options;
    std::vector<size_t> pages;  // the pages of the whole job, in the order psselect gives them
  } cases[] = {{"-p1", {0}}, {"-p2", {1}}, {"-r", {1, 0}}};
  for (const Case& c : cases) {
    std::string selected;
    ASSERT_TRUE(pstest::RunPsselect(job, c.options, &selected, &messages)) << c.options << ": " << messages;
    std::vector<Image> pages;
    ASSERT_TRUE(pstest::RunGhostscriptPages(selected, 612, 792, &pages, &messages)) << c.options << ": " << messages;
    ASSERT_EQ(pages.size(), c.pages.size()) << c.options;
    for (size_t k = 0; k < pages.size(); ++k)
      EXPECT_TRUE(pages[k].pixels == whole[c.pages[k]].pixels) << c.options << ", page " << k + 1;
  }
}

// The colour of the pixel, or of one beside it (edges of the marks may fall a pixel either way).
bool NearPixel(const Image& page, int x, int y, uint32_t color) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < page.width && py < page.height && page.At(px, py) == color) return true;
    }
  return false;
}

TEST(PSDocument, ALandscapePageComesOutWhole) {
  PS_REQUIRE_GHOSTSCRIPT();
  pstest::ScopedCodecEngine engine;
  Helvetica helvetica;
  ASSERT_NE(helvetica.font(), nullptr);
  // A page 11 inches wide and 8.5 tall at 100 pixels per inch, a mark of its own colour in each corner.
  struct Mark {
    float x, y;  // the centre, in device pixels
    uint32_t color;
  } const marks[] = {{35, 35, 0xFF0000}, {1065, 35, 0x00FF00}, {35, 815, 0x0000FF}, {1065, 815, 0xFF00FF}};
  const PageDrawing page = [&](ITV_RenderDeviceDriver& driver) {
    for (const Mark& m : marks) FillRect(driver, m.x - 25, m.y - 25, m.x + 25, m.y + 25, 0xFF000000 | m.color);
    helvetica.Draw(driver, "A wide page", 100, 150, 40);
  };
  for (int landscape : {1, 0}) {
    const std::string job = Document(1100, 850, 3, landscape, {page});
    EXPECT_EQ(DscFault(job), "") << "landscape " << landscape;
    std::vector<Image> pages;
    std::string messages;
    // Ghostscript prints it as the job describes the medium: a landscape document turns the page a quarter onto a
    // portrait sheet (the page's top along the sheet's left edge), the other lays it on a sheet as wide as it is.
    ASSERT_TRUE(pstest::RunGhostscriptPages(job, 612, 792, &pages, &messages)) << messages;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, landscape ? 612 : 792);
    EXPECT_EQ(pages[0].height, landscape ? 792 : 612);
    for (const Mark& m : marks) {
      const int x = static_cast<int>(landscape ? m.y * 0.72f : m.x * 0.72f);
      const int y = static_cast<int>(landscape ? 792 - m.x * 0.72f : m.y * 0.72f);
      EXPECT_TRUE(NearPixel(pages[0], x, y, m.color)) << "landscape " << landscape << ", mark " << std::hex << m.color;
    }
    // ps2pdf makes a page that viewers show upright, every mark where the device put it.
    std::string pdf;
    ASSERT_TRUE(pstest::RunPs2pdf(job, &pdf, &messages)) << messages;
    ASSERT_TRUE(pstest::RunGhostscriptPages(pdf, 792, 612, &pages, &messages)) << messages;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 792);
    EXPECT_EQ(pages[0].height, 612);
    for (const Mark& m : marks)
      EXPECT_TRUE(NearPixel(pages[0], static_cast<int>(m.x * 0.72f), static_cast<int>(m.y * 0.72f), m.color))
          << "ps2pdf, landscape " << landscape << ", mark " << std::hex << m.color;
  }
}

TEST(PSDocument, CopiesPrintAsManyTimes) {
  PS_REQUIRE_GHOSTSCRIPT();
  pstest::ScopedCodecEngine engine;
  const PageDrawing page = [](ITV_RenderDeviceDriver& driver) { FillRect(driver, 100, 100, 300, 200, 0xFF000000); };
  // A count below 1 prints once.
  for (int copies : {2, 3, 1, 0}) {
    CPSDocumentSettings settings;
    settings.resolution = 100;
    settings.copies = copies;
    const std::string job = Document(850, 1100, 3, settings, {page});
    EXPECT_EQ(DscFault(job), "") << copies;
    if (copies > 1) {
      EXPECT_NE(job.find("\n%%BeginNonPPDFeature: NumCopies " + std::to_string(copies) + "\n<< /NumCopies " +
                         std::to_string(copies) + " >> setpagedevice\n%%EndNonPPDFeature\n"),
                std::string::npos);
    }
    // Ghostscript's file device writes each copy as a page of its own.
    std::vector<Image> pages;
    std::string messages;
    ASSERT_TRUE(pstest::RunGhostscriptPages(job, 612, 792, &pages, &messages)) << copies << ": " << messages;
    ASSERT_EQ(pages.size(), static_cast<size_t>(copies > 1 ? copies : 1)) << copies;
    for (const Image& p : pages) EXPECT_EQ(p.At(144, 108), 0x000000u) << copies;
    std::string pdf;
    EXPECT_TRUE(pstest::RunPs2pdf(job, &pdf, &messages)) << copies << ": " << messages;
  }
}

// The darkest pixel of a box of the page, as its blue value (0 black, 255 white).
int Darkest(const Image& page, int left, int top, int right, int bottom) {
  int darkest = 255;
  for (int y = top < 0 ? 0 : top; y < bottom && y < page.height; ++y)
    for (int x = left < 0 ? 0 : left; x < right && x < page.width; ++x)
      if (static_cast<int>(page.At(x, y) & 0xFF) < darkest) darkest = static_cast<int>(page.At(x, y) & 0xFF);
  return darkest;
}

// The device's pixels are the printable area, and the page is that area with the margins around it: a frame just
// inside the device's edges prints whole, on paper of the size the device and its margins make, in Ghostscript and
// in ps2pdf's page.
TEST(PSDocument, AFrameInsideTheDeviceEdgesPrintsWholeWithinTheMargins) {
  PS_REQUIRE_GHOSTSCRIPT();
  pstest::ScopedCodecEngine engine;
  struct Case {
    const char* name;
    int paper_width, paper_height;  // in points, as the paper stands for the page (wider than tall in landscape)
    int resolution;
    int left, top, right, bottom;  // margins in device pixels
    int landscape;
  } const cases[] = {
      {"Letter, 100 ppi, margins of 50", 612, 792, 100, 50, 50, 50, 50, 0},
      {"Letter, 100 ppi, margins of 30 to 60", 612, 792, 100, 40, 30, 60, 50, 0},
      {"Letter landscape, 100 ppi", 792, 612, 100, 40, 30, 60, 50, 1},
      {"A4, 600 ppi, margins of a fifth of an inch", 595, 842, 600, 120, 120, 120, 120, 0},
      {"A4 landscape, 600 ppi", 842, 595, 600, 240, 120, 180, 150, 1},
  };
  for (const Case& c : cases) {
    // The device: the printable area in whole pixels.
    const double scale = c.resolution / 72.0;
    const int width = static_cast<int>(c.paper_width * scale) - c.left - c.right;
    const int height = static_cast<int>(c.paper_height * scale) - c.top - c.bottom;
    CPSDocumentSettings settings;
    settings.resolution = c.resolution;
    settings.landscape = c.landscape;
    settings.marginLeft = c.left;
    settings.marginTop = c.top;
    settings.marginRight = c.right;
    settings.marginBottom = c.bottom;
    // A frame ten pixels inside the device's edges, a twenty-fifth of an inch wide.
    const float inset = 10, thick = static_cast<float>(c.resolution) / 25;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const PageDrawing frame = [&](ITV_RenderDeviceDriver& driver) {
      FillRect(driver, inset, inset, w - inset, inset + thick, 0xFF000000);
      FillRect(driver, inset, h - inset - thick, w - inset, h - inset, 0xFF000000);
      FillRect(driver, inset, inset, inset + thick, h - inset, 0xFF000000);
      FillRect(driver, w - inset - thick, inset, w - inset, h - inset, 0xFF000000);
    };
    const std::string job = Document(width, height, 3, settings, {frame});
    EXPECT_EQ(DscFault(job), "") << c.name;
    // Where a device point lands on a page shown upright, in points from its top left corner.
    auto upright = [&](float x, float y) {
      return std::make_pair((c.left + x) / scale, (c.top + y) / scale);
    };
    // The middle of each side of the frame.
    const float mid = inset + thick / 2;
    const std::pair<float, float> sides[] = {{w / 2, mid}, {w / 2, h - mid}, {mid, h / 2}, {w - mid, h / 2}};
    auto expect_frame = [&](const Image& page, bool turned, const char* road) {
      for (const auto& side : sides) {
        std::pair<float, float> at = upright(side.first, side.second);
        // A landscape page Ghostscript prints turned a quarter onto portrait paper, its top along the left edge.
        if (turned) at = std::make_pair(at.second, static_cast<float>(c.paper_width) - at.first);
        const int x = static_cast<int>(at.first), y = static_cast<int>(at.second);
        EXPECT_LT(Darkest(page, x - 1, y - 1, x + 2, y + 2), 0x80)
            << c.name << ", " << road << ": the side through device point " << side.first << ", " << side.second;
      }
    };
    std::vector<Image> pages;
    std::string messages;
    ASSERT_TRUE(pstest::RunGhostscriptPages(job, 612, 792, &pages, &messages)) << c.name << ": " << messages;
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_EQ(pages[0].width, c.landscape ? c.paper_height : c.paper_width) << c.name;
    EXPECT_EQ(pages[0].height, c.landscape ? c.paper_width : c.paper_height) << c.name;
    expect_frame(pages[0], c.landscape != 0, "Ghostscript");
    std::string pdf;
    ASSERT_TRUE(pstest::RunPs2pdf(job, &pdf, &messages)) << c.name << ": " << messages;
    ASSERT_TRUE(pstest::RunGhostscriptPages(pdf, 612, 792, &pages, &messages)) << c.name << ": " << messages;
    ASSERT_EQ(pages.size(), 1u) << c.name;
    EXPECT_EQ(pages[0].width, c.paper_width) << c.name;
    EXPECT_EQ(pages[0].height, c.paper_height) << c.name;
    expect_frame(pages[0], false, "ps2pdf");
  }
}

}  // namespace
