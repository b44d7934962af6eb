#include "tvge/ghostscript_pages.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace pstest {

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

namespace {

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

}  // namespace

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

namespace {

std::string GhostscriptPath() {
  static const std::string path = ToolPath("gs");
  return path;
}

}  // namespace

bool HaveGhostscript() { return !GhostscriptPath().empty(); }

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

}  // namespace pstest
