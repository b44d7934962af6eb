// The PostScript road: pages of a few thousand path and text operations per second, drawn through the PostScript
// printer driver into the job the test printer captures (and through the renderer alone into memory), beside
// cairo's PostScript surface drawing the same paths and glyphs (fonts embedded by cairo). Ratios can be read from
// one run.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include "standin/gdi.h"
#include "standin/printer.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/windows/tv_ps_driver.h"

namespace {

// Page size in PostScript points, US Letter at 72 points per inch; the test printer below is set
// to the same size at 72 dpi, so one device pixel is one point.
constexpr int kPageWidth = 612;
constexpr int kPageHeight = 792;
// Used both as the font size handed to each renderer and as the scale from em fractions to points
// when glyph origins advance.
constexpr float kTextSize = 10;

// One operation of the page: a path (filled, stroked or both) or a run of text.
struct PathOp {
  CTV_PathData path;
  // A colour of 0 means that part is not drawn; any other value has alpha 0xFF set.
  uint32_t fill, stroke;
  // 0 when the path has no fill, otherwise 1 or 2; the cairo peer maps 1 to even-odd and 2 to
  // winding.
  int fill_mode;
};
struct TextOp {
  std::vector<CTV_TextCharPos> chars;
  uint32_t color;
};

struct Page {
  std::vector<PathOp*> paths;
  std::vector<TextOp> texts;
  CTV_GraphStateData line;
  CTV_Font* font = nullptr;
  ITV_MemoryStream* font_file = nullptr;
  CCodec_ModuleManager* codecs = nullptr;
  // Flips y, since the glyph origins below are stored with y negated; the cairo peer negates them
  // back instead.
  CTV_Matrix text_matrix{1, 0, 0, -1, 0, 0};

  // paths and texts operations of each kind, placed by a fixed sequence.
  Page(int path_count, int text_count) {
    // The module and its codec manager must exist before the font manager is asked for a standard
    // font.
    CTV_GEModule::Create();
    codecs = CCodec_ModuleManager::Create();
    CTV_GEModule::Get()->SetCodecModule(codecs);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // If the font cannot be had or loaded, the constructor returns early and the page holds no
    // operations.
    if (!CTV_GEModule::Get()->GetFontMgr()->GetStandardFont(data, size, 4)) return;
    font_file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
    font = new CTV_Font;
    if (!font_file || !font || !font->LoadFile(font_file)) return;
    line.m_LineWidth = 0.75f;
    uint32_t seed = 1;
    // Linear congruential generator with a fixed seed, so every run builds the same page; it
    // returns bits 8 and up modulo range. From seed 1 it yields 1103527590, shifted 4310654, so
    // the first x is 4310654 % 572 = 62.
    auto next = [&seed](uint32_t range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % range;
    };
    for (int i = 0; i < path_count; ++i) {
      PathOp* op = new PathOp;
      // x falls in 0..571 and y in 0..751; w and h below fall in 5..34.
      const float x = static_cast<float>(next(kPageWidth - 40)), y = static_cast<float>(next(kPageHeight - 40));
      const float w = 5.0f + static_cast<float>(next(30)), h = 5.0f + static_cast<float>(next(30));
      if (i % 3 == 0) {
        op->path.AppendRect(x, y, x + w, y + h);
      } else {
        // A closed curve and a line.
        op->path.SetPointCount(8);
        op->path.SetPoint(0, x, y, TVPATH_MOVE);
        op->path.SetPoint(1, x + w, y - h / 2, TVPATH_BEZIER);
        op->path.SetPoint(2, x + w, y + h, TVPATH_BEZIER);
        op->path.SetPoint(3, x + w / 2, y + h, TVPATH_BEZIER);
        op->path.SetPoint(4, x, y + h / 2, TVPATH_LINE);
        op->path.SetPoint(5, x + w / 3, y + h / 3, TVPATH_BEZIER);
        op->path.SetPoint(6, x + w / 4, y + h / 5, TVPATH_BEZIER);
        op->path.SetPoint(7, x, y, TVPATH_BEZIER | TVPATH_CLOSE);
      }
      // Every fourth path, from i = 1, is unfilled; the others get an opaque random 24-bit colour,
      // so a drawn fill is never 0.
      op->fill = i % 4 == 1 ? 0 : 0xFF000000u | (next(0x1000000));
      // Stroke is off when i % 4 == 0 and is otherwise one of four opaque greys (0, 0x404040,
      // 0x808080, 0xC0C0C0). Since fill is off only at i % 4 == 1, every path draws something.
      op->stroke = i % 4 == 0 ? 0 : 0xFF000000u | (next(4) * 0x404040);
      // For example, i = 2 is filled and even, giving 1, and i = 3 gives 2.
      op->fill_mode = op->fill ? (i % 2 ? 2 : 1) : 0;
      paths.push_back(op);
    }
    static const char* const kWords[] = {"PostScript", "page",       "of",      "paths", "and",
                                         "text,",      "drawn",      "through", "the",   "printer",
                                         "driver",     "0123456789", "Quick",   "brown", "fox"};
    FT_Face face = font->face;
    for (int i = 0; i < text_count; ++i) {
      TextOp op;
      float x = static_cast<float>(next(kPageWidth - 100));
      const float y = static_cast<float>(10 + next(kPageHeight - 20));
      // next(15) picks one of the fifteen words; each of its characters becomes one glyph.
      for (const char* c = kWords[next(15)]; *c; ++c) {
        CTV_TextCharPos pos;
        pos.m_GlyphIndex = FT_Get_Char_Index(face, static_cast<FT_ULong>(*c));
        pos.m_OriginX = x;
        // Negated to match the y flip of text_matrix.
        pos.m_OriginY = -y;
        // With FT_LOAD_NO_SCALE the advance is in font units, so dividing by units_per_EM gives a
        // fraction of an em. For example, 1024 units of 2048 gives 0.5, a width of 500
        // thousandths, and a step of 5 points at size 10.
        FT_Load_Glyph(face, pos.m_GlyphIndex, FT_LOAD_NO_SCALE);
        const float advance = static_cast<float>(face->glyph->advance.x) / static_cast<float>(face->units_per_EM);
        pos.m_FontCharWidth = static_cast<int32_t>(advance * 1000);
        x += advance * kTextSize;
        op.chars.push_back(pos);
      }
      // Two of three text runs are black, the rest blue.
      op.color = next(3) ? 0xFF000000u : 0xFF2040A0u;
      texts.push_back(op);
    }
  }

  // One drawing call per entry, which is what the ops/s counter counts.
  size_t Operations() const { return paths.size() + texts.size(); }
};

Page& ThePage() {
  // Built once on first use and shared by every benchmark, so construction stays outside all timed
  // loops; 1500 of each kind makes 3000 operations per page.
  static Page* page = new Page(1500, 1500);
  return *page;
}

// Paths and text alternate, as a page of drawing and captions would.
template <class Target>
void DrawPage(Target& target, const Page& page) {
  // Walks up to the longer list, drawing path i and then text i at each step, so the lists may
  // differ in length.
  const size_t n = page.paths.size() > page.texts.size() ? page.paths.size() : page.texts.size();
  for (size_t i = 0; i < n; ++i) {
    if (i < page.paths.size()) {
      const PathOp& op = *page.paths[i];
      target.DrawPath(&op.path, nullptr, &page.line, op.fill, op.stroke, op.fill_mode, 0, nullptr);
    }
    if (i < page.texts.size()) {
      const TextOp& op = page.texts[i];
      target.DrawText(static_cast<int>(op.chars.size()), op.chars.data(), page.font, nullptr, &page.text_matrix,
                      kTextSize, op.color, 0, nullptr);
    }
  }
}

// The driver's operations under the renderer's names.
struct DriverTarget {
  // Wraps the driver so DrawPage's template can call it as it calls CTV_PSRenderer. DrawPath adds
  // the driver's trailing argument as 0, and DrawText goes to DrawDeviceText.
  CPSPrinterDriver* driver;
  void DrawPath(const CTV_PathData* path, const CTV_Matrix* matrix, const CTV_GraphStateData* state, uint32_t fill,
                uint32_t stroke, int fill_mode, int alpha_flag, CCodec_IccTransform* icc) {
    driver->DrawPath(path, matrix, state, fill, stroke, fill_mode, alpha_flag, icc, 0);
  }
  void DrawText(int count, const CTV_TextCharPos* chars, CTV_Font* font, CTV_FontCache* cache, const CTV_Matrix* matrix,
                float size, uint32_t color, int alpha_flag, CCodec_IccTransform* icc) {
    driver->DrawDeviceText(count, chars, font, cache, matrix, size, color, alpha_flag, icc);
  }
};

void SetRates(benchmark::State& state, const Page& page, size_t bytes) {
  // An iteration-invariant rate multiplies the value by the iteration count and divides by elapsed
  // time, giving operations per second.
  state.counters["ops/s"] =
      benchmark::Counter(static_cast<double>(page.Operations()), benchmark::Counter::kIsIterationInvariantRate);
  // The job size of the last iteration; every iteration draws the same page.
  state.counters["job bytes"] = static_cast<double>(bytes);
}

// Into the test printer's captured job, through PASSTHROUGH escapes of at most 1024 bytes.
void BM_PSDriverPage(benchmark::State& state) {
  Page& page = ThePage();
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = kPageWidth;
  device.height = kPageHeight;
  device.dpiX = device.dpiY = 72;
  device.answers = standin::PostScriptAnswers(3);
  HDC hdc = standin::CreateTestDC(device);
  size_t bytes = 0;
  for (auto _ : state) {
    // Made anew each iteration, so Init, page start and page end are timed with the drawing.
    CPSPrinterDriver driver;
    driver.Init(hdc, 3, 0);
    driver.StartRendering();
    driver.StartPage();
    DriverTarget target{&driver};
    DrawPage(target, page);
    driver.EndPage();
    driver.EndRendering();
    // Reading and clearing the captured escapes is left untimed. Clearing keeps the log from
    // growing, so each size read covers one page only.
    state.PauseTiming();
    bytes = standin::PassthroughData(hdc).size();
    standin::ClearEscapeLog(hdc);
    state.ResumeTiming();
  }
  SetRates(state, page, bytes);
  DeleteDC(hdc);
}
BENCHMARK(BM_PSDriverPage)->Unit(benchmark::kMillisecond);

// The renderer alone, into memory.
class StringOutput : public ITV_PSOutput {
 public:
  void OutputPS(const char* text, int length) override {
    // A negative length means the text is NUL-terminated.
    if (length < 0) length = static_cast<int>(std::strlen(text));
    job.append(text, static_cast<size_t>(length));
  }
  // Nothing to free; the output lives on the stack of each iteration.
  void Release() override {}
  std::string job;
};

void BM_PSRendererPage(benchmark::State& state) {
  Page& page = ThePage();
  size_t bytes = 0;
  for (auto _ : state) {
    StringOutput output;
    CTV_PSRenderer renderer;
    renderer.Init(&output, 3, kPageWidth, kPageHeight, 0);
    renderer.SaveState();
    DrawPage(renderer, page);
    renderer.RestoreState(false);
    renderer.EndRendering();
    bytes = output.job.size();
    // Keeps the built job from being optimised away.
    benchmark::DoNotOptimize(output.job.data());
  }
  SetRates(state, page, bytes);
}
BENCHMARK(BM_PSRendererPage)->Unit(benchmark::kMillisecond);

// The peer: cairo's PostScript surface, the same paths and glyphs (its glyphs from the same FreeType face).
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the std::string given when the surface is created; returning success lets cairo
  // keep writing.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void CairoPath(cairo_t* cr, const CTV_PathData& path) {
  cairo_new_path(cr);
  for (int32_t i = 0; i < path.GetPointCount(); ++i) {
    // The kind is the flag masked by TVPATH_MOVE; the close bit is tested on its own below.
    const int32_t kind = path.GetFlag(i) & TVPATH_MOVE;
    // A curve consumes three points. With fewer than three left it falls through to a line. In the
    // eight-point path, i = 5 draws through points 5 to 7, leaving i at 7, whose close flag then
    // closes the figure.
    if (kind == TVPATH_BEZIER && i + 2 < path.GetPointCount()) {
      cairo_curve_to(cr, path.GetPointX(i), path.GetPointY(i), path.GetPointX(i + 1), path.GetPointY(i + 1),
                     path.GetPointX(i + 2), path.GetPointY(i + 2));
      i += 2;
    } else if (kind == TVPATH_MOVE) {
      cairo_move_to(cr, path.GetPointX(i), path.GetPointY(i));
    } else {
      cairo_line_to(cr, path.GetPointX(i), path.GetPointY(i));
    }
    if (path.GetFlag(i) & TVPATH_CLOSE) cairo_close_path(cr);
  }
}

void SetCairoColor(cairo_t* cr, uint32_t argb) {
  // Alpha is ignored; for example, 0xFF2040A0 gives red 0x20, green 0x40 and blue 0xA0, each over
  // 255.
  cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

void BM_CairoPSPage(benchmark::State& state) {
  Page& page = ThePage();
  // Wraps the page's own FreeType face so cairo embeds the same glyphs; it is released after the
  // loop.
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(page.font->face, 0);
  size_t bytes = 0;
  // Reused across text runs and iterations, so its storage is allocated only while it grows.
  std::vector<cairo_glyph_t> glyphs;
  for (auto _ : state) {
    std::string job;
    cairo_surface_t* surface = cairo_ps_surface_create_for_stream(AppendToString, &job, kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, page.line.m_LineWidth);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, kTextSize);
    const size_t n = page.paths.size() > page.texts.size() ? page.paths.size() : page.texts.size();
    for (size_t i = 0; i < n; ++i) {
      if (i < page.paths.size()) {
        const PathOp& op = *page.paths[i];
        CairoPath(cr, op.path);
        if (op.fill_mode) {
          cairo_set_fill_rule(cr, op.fill_mode == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
          SetCairoColor(cr, op.fill);
          // The preserve form keeps the path for the stroke that follows.
          if (op.stroke)
            cairo_fill_preserve(cr);
          else
            cairo_fill(cr);
        }
        if (op.stroke) {
          SetCairoColor(cr, op.stroke);
          cairo_stroke(cr);
        }
      }
      if (i < page.texts.size()) {
        const TextOp& op = page.texts[i];
        glyphs.clear();
        // Restores page y from the negated origin, since cairo's y already runs down the page.
        for (const CTV_TextCharPos& c : op.chars) glyphs.push_back({c.m_GlyphIndex, c.m_OriginX, -c.m_OriginY});
        SetCairoColor(cr, op.color);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      }
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing flushes the rest of the PostScript into job before its size is read.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    bytes = job.size();
  }
  SetRates(state, page, bytes);
  cairo_font_face_destroy(face);
}
BENCHMARK(BM_CairoPSPage)->Unit(benchmark::kMillisecond);

// A stroked zigzag of 200,000 points, every other one far off the page (1e30 away) or on it: the renderer alone
// writes it clipped to a bound around the page, beside the same path with its points on the page, and beside
// cairo's PostScript surface stroking the far path.
constexpr int kZigzagPoints = 200000;

// Two paths are built once, near at index 0 and far at index 1. Even points trace a small zigzag
// on the page, and odd points jump to (500, 700) or to (1e30, 1e29). For example, i = 402 is (12,
// 22) and i = 403 is the jump point.
const CTV_PathData& Zigzag(bool far) {
  auto make = [](bool through_far) {
    CTV_PathData* path = new CTV_PathData;
    path->SetPointCount(kZigzagPoints);
    for (int i = 0; i < kZigzagPoints; ++i) {
      const bool out = i % 2 == 1;
      const float x = out ? (through_far ? 1e30f : 500.0f) : 10.0f + static_cast<float>(i % 400);
      const float y = out ? (through_far ? 1e29f : 700.0f) : 20.0f + static_cast<float>(i % 70);
      // Only the first point starts a figure; every other point is a line to it.
      path->SetPoint(i, x, y, i ? TVPATH_LINE : TVPATH_MOVE);
    }
    return path;
  };
  static const CTV_PathData* paths[2] = {make(false), make(true)};
  return *paths[far ? 1 : 0];
}

void SetPointRate(benchmark::State& state, size_t bytes) {
  state.counters["points/s"] = benchmark::Counter(kZigzagPoints, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["job bytes"] = static_cast<double>(bytes);
}

void BM_PSRendererZigzag(benchmark::State& state) {
  // Called only for its side effect: building the page creates the graphics module and codecs
  // before the renderer runs.
  ThePage();
  const CTV_PathData& path = Zigzag(state.range(0) != 0);
  CTV_GraphStateData line;
  size_t bytes = 0;
  for (auto _ : state) {
    StringOutput output;
    CTV_PSRenderer renderer;
    renderer.Init(&output, 3, kPageWidth, kPageHeight, 0);
    // Stroke only, in opaque black with the default line state, with no fill and no fill mode.
    renderer.DrawPath(&path, nullptr, &line, 0, 0xFF000000, 0, 0, nullptr);
    renderer.EndRendering();
    bytes = output.job.size();
    benchmark::DoNotOptimize(output.job.data());
  }
  SetPointRate(state, bytes);
}
// far:0 runs the on-page path and far:1 the far one.
BENCHMARK(BM_PSRendererZigzag)->ArgName("far")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CairoPSZigzag(benchmark::State& state) {
  const CTV_PathData& path = Zigzag(state.range(0) != 0);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string job;
    cairo_surface_t* surface = cairo_ps_surface_create_for_stream(AppendToString, &job, kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    CairoPath(cr, path);
    // Strokes at cairo's default line width, since none is set here.
    cairo_stroke(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    bytes = job.size();
  }
  SetPointRate(state, bytes);
}
BENCHMARK(BM_CairoPSZigzag)->ArgName("far")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
