/*
 * Sets up what the PostScript tests run on: an engine module that may carry a codec module
 * manager, a printer device whose pass-through escapes collect the job, a renderer wired to that
 * printer through a CPSOutput, and runners for psselect, ps2pdf and Ghostscript. Each tool runner
 * writes the job to a temporary file, runs the tool through the shell and reads back its output
 * and messages. RendererOnPrinter builds its TestPrinter before creating the CPSOutput on the
 * printer's DC, and Take hands out only what was written since the previous Take.
 * StandardFont::Load asserts the engine module exists, so a ScopedCodecEngine must be alive first.
 */
#include "tvge/ps_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <utility>

#include "standin/printer.h"
#include "tvge/ge/tv_fontmgr.h"

namespace pstest {

ScopedCodecEngine::ScopedCodecEngine(bool with_codecs) {
  CTV_GEModule::Create();
  // Without codecs, manager_ stays null, and codecs() returns null.
  if (!with_codecs) return;
  manager_ = CCodec_ModuleManager::Create();
  // The manager is handed over only if Create left a module for Get to return.
  if (CTV_GEModule::Get()) CTV_GEModule::Get()->SetCodecModule(manager_);
}

ScopedCodecEngine::~ScopedCodecEngine() {
  // Teardown runs in reverse of construction: the module lets go of the manager before the manager
  // is destroyed, and the module itself goes last.
  if (CTV_GEModule::Get()) CTV_GEModule::Get()->SetCodecModule(nullptr);
  CCodec_ModuleManager::Destroy(manager_);
  CTV_GEModule::Destroy();
}

// Made out of line: g++ mistakes the inlined copy of the printer answers' map for a read of uninitialised memory.
__attribute__((noinline)) standin::TestDevice PrinterDevice(int width, int height, int level) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = width;
  device.height = height;
  // At 72 dpi one device pixel is one PostScript point, so width and height are also the page size
  // in points.
  device.dpiX = device.dpiY = 72;
  device.answers = standin::PostScriptAnswers(level);
  return device;
}

namespace {

std::string PsselectPath() {
  // Looked up once and kept in a function-local static; an empty path means not found, which both
  // HavePsselect and RunFilter test.
  static const std::string path = ToolPath("psselect");
  return path;
}

// Runs a tool on a job in a file: "<tool> <options> <in> <out>", its messages kept. The output file's contents, or
// false with the messages.
bool RunFilter(const std::string& tool, const std::string& options, const std::string& job, std::string* output,
               std::string* messages) {
  // Both results are cleared first, so a failed run never leaves text from an earlier call.
  messages->clear();
  output->clear();
  if (tool.empty()) {
    *messages = "tool not found";
    return false;
  }
  const std::string in = TempPath(".ps"), out = TempPath(".out"), log = TempPath(".log");
  {
    // The inner scope closes the stream, flushing the job to disk before the tool reads it.
    std::ofstream file(in, std::ios::binary);
    file << job;
  }
  // Every argument is made here; nothing of the job reaches the command line.
  const std::string command = tool + " " + options + " " + in + " " + out + " >" + log + " 2>&1";
  // std::system gives -1 when no shell could be started; otherwise a wait status, decoded below.
  const int status = std::system(command.c_str());
  *messages = ReadText(log);
  const bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The output file is read only after a normal exit with code 0.
  if (ok) *output = ReadText(out);
  if (!ok && messages->empty()) *messages = tool + " failed (status " + std::to_string(status) + ")";
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(log.c_str());
  // A tool that exits 0 but writes an empty file still yields false, with its messages.
  return ok && !output->empty();
}

}  // namespace

bool HavePsselect() { return !PsselectPath().empty(); }

bool RunPsselect(const std::string& job, const std::string& options, std::string* selected, std::string* messages) {
  return RunFilter(PsselectPath(), options, job, selected, messages);
}

bool RunPs2pdf(const std::string& job, std::string* pdf, std::string* messages) {
  // ps2pdf comes with Ghostscript.
  const std::string tool = HaveGhostscript() ? ToolPath("ps2pdf") : std::string();
  return RunFilter(tool, "", job, pdf, messages);
}

TestPrinter::TestPrinter(int width, int height, int level) : width_(width), height_(height) {
  dc_ = standin::CreateTestDC(PrinterDevice(width, height, level));
}

TestPrinter::~TestPrinter() { DeleteDC(dc_); }

std::string TestPrinter::Job() const { return standin::PassthroughData(dc_); }

std::vector<int> TestPrinter::EscapeCounts() const {
  std::vector<int> counts;
  for (const standin::EscapeRecord& r : standin::EscapeLog(dc_)) {
    if (r.escape != PASSTHROUGH) continue;
    // The first two input bytes form a little-endian count: bytes 0x2C and 0x01 give 44 + 256 =
    // 300. A record shorter than two bytes gives -1. Escapes other than PASSTHROUGH are skipped
    // above.
    counts.push_back(r.input.size() >= 2 ? r.input[0] | (r.input[1] << 8) : -1);
  }
  return counts;
}

void TestPrinter::Clear() { standin::ClearEscapeLog(dc_); }

RendererOnPrinter::RendererOnPrinter(int width, int height, int level, int cmyk) : printer(width, height, level) {
  output_ = new CPSOutput(printer.dc());
  // A failed Init fails the test, but the renderer is still initialised on the output.
  EXPECT_TRUE(output_ && output_->Init());
  renderer.Init(output_, level, width, height, cmyk);
}

std::string RendererOnPrinter::Take() {
  const std::string job = Job();
  // If the job is shorter than taken_, the result is empty instead of substr throwing. For
  // example, with a 50-character job and taken_ at 30, the last 20 characters are returned and
  // taken_ becomes 50.
  const std::string recent = job.substr(taken_ < job.size() ? taken_ : job.size());
  taken_ = job.size();
  return recent;
}

RendererOnPrinter::~RendererOnPrinter() {
  // After this body, the printer and then the renderer are destroyed, in reverse declaration
  // order.
  if (output_) output_->Release();
}

void ExpectCleanJob(const std::string& job, int width, int height) {
  int line = 0;
  // LongestLine also reports which line is longest, and the failure message names it.
  EXPECT_LE(LongestLine(job, &line), 255u) << "line " << line;
  if (!HaveGhostscript()) {
    if (tvtest::UnderCI()) {
      ADD_FAILURE() << "Ghostscript (gs) is needed to run the PostScript jobs";
    } else {
      // Outside CI the note is printed once per process.
      static bool told = false;
      if (!told) std::fprintf(stderr, "[ NOTE     ] Ghostscript (gs) not found: captured jobs are not run\n");
      told = true;
    }
    return;
  }
  std::string messages;
  // No image is asked for, so only the run's success is checked; on failure the first 4000
  // characters of the job are shown.
  EXPECT_TRUE(RunGhostscript(job, width, height, nullptr, &messages)) << messages << "\n--- job ---\n"
                                                                      << job.substr(0, 4000);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes after each match, so "aaaa" holds "aa" twice, not three times.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

StandardFont::~StandardFont() {
  delete font_;
  if (file_) file_->Release();
}

void StandardFont::Load(uint32_t index) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_NE(CTV_GEModule::Get(), nullptr);
  ASSERT_TRUE(CTV_GEModule::Get()->GetFontMgr()->GetStandardFont(data, size, index));
  if (font_) {
    // Destroying the font in place and constructing it again keeps font_ at the same address with
    // a different face in it.
    font_->~CTV_Font();
    new (font_) CTV_Font;
  } else {
    font_ = new CTV_Font;
  }
  ASSERT_NE(font_, nullptr);
  // The old stream is released only after the old font was destroyed above.
  if (file_) file_->Release();
  file_ = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
  ASSERT_NE(file_, nullptr);
  ASSERT_TRUE(font_->LoadFile(file_));
}

std::vector<CTV_TextCharPos> TextChars(FT_Face face, const char* text, float x, float y, float size) {
  std::vector<CTV_TextCharPos> chars;
  for (const char* c = text; *c; ++c) {
    CTV_TextCharPos pos;
    pos.m_GlyphIndex = FT_Get_Char_Index(face, static_cast<FT_ULong>(*c));
    pos.m_OriginX = x;
    // y is negated for the flipped text matrix.
    pos.m_OriginY = -y;
    FT_Load_Glyph(face, pos.m_GlyphIndex, FT_LOAD_NO_SCALE);
    // The glyph is loaded unscaled, so the advance is in font units. An advance of 722 in a
    // 1000-unit em gives 0.722, a width of 722 thousandths, and a step of 14.44 at size 20.
    const float advance = static_cast<float>(face->glyph->advance.x) / static_cast<float>(face->units_per_EM);
    pos.m_FontCharWidth = static_cast<int32_t>(advance * 1000);
    x += advance * size;
    chars.push_back(pos);
  }
  return chars;
}

}  // namespace pstest
