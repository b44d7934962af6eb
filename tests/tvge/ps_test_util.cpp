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
  if (!with_codecs) return;
  manager_ = CCodec_ModuleManager::Create();
  if (CTV_GEModule::Get()) CTV_GEModule::Get()->SetCodecModule(manager_);
}

ScopedCodecEngine::~ScopedCodecEngine() {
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
  device.dpiX = device.dpiY = 72;
  device.answers = standin::PostScriptAnswers(level);
  return device;
}

namespace {

std::string TempPath(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tvps_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::string();
  close(fd);
  std::remove(name.data());
  return std::string(name.data()) + suffix;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each image of a file of raw PPM images, one after another as Ghostscript writes the pages of a job.
bool ReadPpm(const std::string& path, std::vector<Image>* images) {
  const std::string bytes = ReadText(path);
  // "P6", then width, height and the largest value, with comment lines between them; one blank before the data.
  size_t at = 0;
  auto number = [&](int* value) {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    if (at >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[at]))) return false;
    *value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && *value < 1000000)
      *value = *value * 10 + (bytes[at++] - '0');
    return true;
  };
  images->clear();
  while (at < bytes.size()) {
    int w = 0, h = 0, max = 0;
    if (bytes.compare(at, 2, "P6") != 0) return false;
    at += 2;
    if (!number(&w) || !number(&h) || !number(&max) || max != 255 || w <= 0 || h <= 0) return false;
    const size_t start = at + 1;
    if (bytes.size() < start + static_cast<size_t>(w) * h * 3) return false;
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<size_t>(w) * h);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start;
    for (size_t i = 0; i < image.pixels.size(); ++i, p += 3)
      image.pixels[i] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    images->push_back(std::move(image));
    at = start + static_cast<size_t>(w) * h * 3;
  }
  return !images->empty();
}

// A program of the given name on the PATH, or an empty text.
std::string ToolPath(const char* name) {
  const char* env = std::getenv("PATH");
  std::string dirs = env ? env : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

std::string GhostscriptPath() {
  static const std::string path = ToolPath("gs");
  return path;
}

std::string PsselectPath() {
  static const std::string path = ToolPath("psselect");
  return path;
}

// Runs a tool on a job in a file: "<tool> <options> <in> <out>", its messages kept. The output file's contents, or
// false with the messages.
bool RunFilter(const std::string& tool, const std::string& options, const std::string& job, std::string* output,
               std::string* messages) {
  messages->clear();
  output->clear();
  if (tool.empty()) {
    *messages = "tool not found";
    return false;
  }
  const std::string in = TempPath(".ps"), out = TempPath(".out"), log = TempPath(".log");
  {
    std::ofstream file(in, std::ios::binary);
    file << job;
  }
  // Every argument is made here; nothing of the job reaches the command line.
  const std::string command = tool + " " + options + " " + in + " " + out + " >" + log + " 2>&1";
  const int status = std::system(command.c_str());
  *messages = ReadText(log);
  const bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok) *output = ReadText(out);
  if (!ok && messages->empty()) *messages = tool + " failed (status " + std::to_string(status) + ")";
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(log.c_str());
  return ok && !output->empty();
}

}  // namespace

bool HaveGhostscript() { return !GhostscriptPath().empty(); }

bool HavePsselect() { return !PsselectPath().empty(); }

bool RunPsselect(const std::string& job, const std::string& options, std::string* selected, std::string* messages) {
  return RunFilter(PsselectPath(), options, job, selected, messages);
}

bool RunPs2pdf(const std::string& job, std::string* pdf, std::string* messages) {
  // ps2pdf comes with Ghostscript.
  const std::string tool = HaveGhostscript() ? ToolPath("ps2pdf") : std::string();
  return RunFilter(tool, "", job, pdf, messages);
}

size_t LongestLine(const std::string& text, int* line_number) {
  size_t longest = 0, length = 0;
  int line = 1, longest_line = 1;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (length > longest) {
        longest = length;
        longest_line = line;
      }
      length = 0;
      if (i < text.size() && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) ++line;
    } else {
      ++length;
    }
  }
  if (line_number) *line_number = longest_line;
  return longest;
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
    counts.push_back(r.input.size() >= 2 ? r.input[0] | (r.input[1] << 8) : -1);
  }
  return counts;
}

void TestPrinter::Clear() { standin::ClearEscapeLog(dc_); }

RendererOnPrinter::RendererOnPrinter(int width, int height, int level, int cmyk) : printer(width, height, level) {
  output_ = new CPSOutput(printer.dc());
  EXPECT_TRUE(output_ && output_->Init());
  renderer.Init(output_, level, width, height, cmyk);
}

std::string RendererOnPrinter::Take() {
  const std::string job = Job();
  const std::string recent = job.substr(taken_ < job.size() ? taken_ : job.size());
  taken_ = job.size();
  return recent;
}

RendererOnPrinter::~RendererOnPrinter() {
  if (output_) output_->Release();
}

bool RunGhostscript(const std::string& job, int width, int height, Image* page, std::string* messages) {
  std::vector<Image> pages;
  if (!RunGhostscriptPages(job, width, height, page ? &pages : nullptr, messages)) return false;
  if (page) *page = pages.front();
  return true;
}

namespace {

// Runs the job on the Ghostscript device at the resolution, given up after the seconds (0: never).
bool RunOnDevice(const std::string& job, int width, int height, int resolution, int seconds, const char* device,
                 std::vector<Image>* pages, std::string* messages) {
  messages->clear();
  if (!HaveGhostscript()) {
    *messages = "gs not found";
    return false;
  }
  const bool pdf = job.compare(0, 5, "%PDF-") == 0;
  int line = 0;
  const size_t longest = pdf ? 0 : LongestLine(job, &line);
  if (longest > 255) {
    *messages = "line " + std::to_string(line) + " has " + std::to_string(longest) + " characters";
    return false;
  }
  const std::string ps = TempPath(pdf ? ".pdf" : ".ps"), ppm = TempPath(".ppm"), log = TempPath(".log");
  const bool framed = !pdf && job.compare(0, 4, "%!PS") != 0;
  {
    std::ofstream out(ps, std::ios::binary);
    if (!framed) {
      out << job;
    } else {
      // Device pixels with y down, and shapes painting the pixels whose centres they cover (Ghostscript's own
      // rule widens them by a fraction of a pixel), as the engine's raster road paints them.
      out << "%!PS\n0 0 .setfilladjust2\n0 " << height << " translate 1 -1 scale\n" << job << "\nshowpage\n";
    }
  }
  // Every argument is made here; nothing of the job reaches the command line.
  std::ostringstream command;
  if (seconds > 0) command << "timeout " << seconds << " ";
  // A page size given on the command line would hold against the media a document asks for.
  command << GhostscriptPath() << " -q -dSAFER -dBATCH -dNOPAUSE -dNOINTERPOLATE -sDEVICE=" << device << " -r"
          << resolution;
  if (framed)
    command << " -g" << static_cast<int64_t>(width) * resolution / 72 << "x"
            << static_cast<int64_t>(height) * resolution / 72;
  command << " -sOutputFile=" << ppm << " " << ps << " >" << log << " 2>&1";
  const int status = std::system(command.str().c_str());
  *messages = ReadText(log);
  bool ok =
      status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && messages->find("Error") == std::string::npos;
  // The pages a failed run printed before it stopped are read too.
  if (pages) {
    const bool read = ReadPpm(ppm, pages);
    if (ok) ok = read;
  }
  // timeout(1) ends with status 124 when it stops the run.
  if (seconds > 0 && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 124)
    *messages += "Ghostscript was stopped after " + std::to_string(seconds) + " s\n";
  if (!ok && messages->empty()) *messages = "Ghostscript failed (status " + std::to_string(status) + ")";
  std::remove(ps.c_str());
  std::remove(ppm.c_str());
  std::remove(log.c_str());
  return ok;
}

}  // namespace

bool RunGhostscriptPages(const std::string& job, int width, int height, std::vector<Image>* pages,
                         std::string* messages) {
  return RunOnDevice(job, width, height, 72, 0, "ppmraw", pages, messages);
}

bool RunGhostscriptPagesAt(const std::string& job, int width, int height, int resolution, int seconds,
                           std::vector<Image>* pages, std::string* messages) {
  // Pages nobody reads go to the device that only measures what they cover.
  return RunOnDevice(job, width, height, resolution, seconds, pages ? "ppmraw" : "bbox", pages, messages);
}

void ExpectCleanJob(const std::string& job, int width, int height) {
  int line = 0;
  EXPECT_LE(LongestLine(job, &line), 255u) << "line " << line;
  if (!HaveGhostscript()) {
    if (tvtest::UnderCI()) {
      ADD_FAILURE() << "Ghostscript (gs) is needed to run the PostScript jobs";
    } else {
      static bool told = false;
      if (!told) std::fprintf(stderr, "[ NOTE     ] Ghostscript (gs) not found: captured jobs are not run\n");
      told = true;
    }
    return;
  }
  std::string messages;
  EXPECT_TRUE(RunGhostscript(job, width, height, nullptr, &messages)) << messages << "\n--- job ---\n"
                                                                      << job.substr(0, 4000);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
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
    font_->~CTV_Font();
    new (font_) CTV_Font;
  } else {
    font_ = new CTV_Font;
  }
  ASSERT_NE(font_, nullptr);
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
    pos.m_OriginY = -y;
    FT_Load_Glyph(face, pos.m_GlyphIndex, FT_LOAD_NO_SCALE);
    const float advance = static_cast<float>(face->glyph->advance.x) / static_cast<float>(face->units_per_EM);
    pos.m_FontCharWidth = static_cast<int32_t>(advance * 1000);
    x += advance * size;
    chars.push_back(pos);
  }
  return chars;
}

}  // namespace pstest
