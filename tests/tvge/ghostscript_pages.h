// Ghostscript, which runs a PostScript job and renders its pages to pixels, and the files a run goes through. Free
// of any test framework: used by the tests and by a fuzz target.
#ifndef TESTS_TVGE_GHOSTSCRIPT_PAGES_H
#define TESTS_TVGE_GHOSTSCRIPT_PAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pstest {

// An RGB image: width * height pixels of 0x00RRGGBB, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A name for a file of our own in the temporary folder, ending in the suffix; the file's contents; a program of the
// given name on the PATH, or an empty text.
std::string TempPath(const char* suffix);
std::string ReadText(const std::string& path);
std::string ToolPath(const char* name);

// Whether Ghostscript can be run.
bool HaveGhostscript();

// Runs a job through Ghostscript onto a page of width x height points at 72 pixels per inch. A job of the renderer
// alone (no DSC header) is framed first: device pixels with y down, and a showpage at the end; a DSC document (or
// a PDF file) runs as it is, on the media it asks for. False, with Ghostscript's messages, when it cannot be run,
// reports a PostScript error, or holds a line longer than DSC allows (255 characters).
bool RunGhostscript(const std::string& job, int width, int height, Image* page, std::string* messages);
// The same, every page of the job.
bool RunGhostscriptPages(const std::string& job, int width, int height, std::vector<Image>* pages,
                         std::string* messages);
// The same at the given resolution (pixels per inch), each page's pixels kept only when asked for, and the run
// given up (and failed) after the given number of seconds.
bool RunGhostscriptPagesAt(const std::string& job, int width, int height, int resolution, int seconds,
                           std::vector<Image>* pages, std::string* messages);

// The length of the longest line, line ends (CR, LF or both) not counted, and the line's number from 1.
size_t LongestLine(const std::string& text, int* line_number = nullptr);

}  // namespace pstest

#endif  // TESTS_TVGE_GHOSTSCRIPT_PAGES_H
