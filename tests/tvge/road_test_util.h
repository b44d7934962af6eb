// The roads the engine draws on, for tests that draw the same thing on each and read the pictures back: the GDI
// display and printer drivers, each with and without GDI+, and the PostScript driver, whose job Ghostscript runs.
#ifndef TESTS_TVGE_ROAD_TEST_UTIL_H
#define TESTS_TVGE_ROAD_TEST_UTIL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_render_device.h"

namespace roadtest {

enum class Road { kDisplay, kDisplayGdiplus, kPrinter, kPrinterGdiplus, kPostScript };
extern const Road kRoads[5];
std::string RoadName(Road road);

// What a drawing draws on, and a font its text may be shown in.
struct Context {
  ITV_RenderDeviceDriver* driver;
  CTV_Font* font;
};
using Draw = std::function<void(const Context&)>;
// A page's pixels, 0x00RRGGBB, row by row.
using Page = std::vector<uint32_t>;

constexpr uint32_t kPaper = 0xFFFFFF;

// Each drawing on a fresh white page of width x height pixels of the GDI display or printer driver, under an
// engine with or without GDI+ as the road says, between SaveState and RestoreState, then `after` (when given)
// outside them.
std::vector<Page> GdiPages(const std::vector<Draw>& draws, Road road, int width, int height,
                           const Draw& after = nullptr);

// Each drawing on a page of its own in one document of the PostScript driver at 72 pixels per inch, in the same
// way.
std::string PostScriptJob(const std::vector<Draw>& draws, int width, int height, const Draw& after = nullptr);

// The pages of the drawings on the road: on GDI as above, on PostScript the job run through Ghostscript at 72
// pixels per inch, given up after the seconds (the test fails; pages missing are white). With the same job also
// run at 2400 pixels per inch when asked, where it must run to its end too.
std::vector<Page> Pages(Road road, const std::vector<Draw>& draws, int width, int height, const Draw& after = nullptr,
                        int seconds = 120, bool also_2400 = false);

}  // namespace roadtest

#endif  // TESTS_TVGE_ROAD_TEST_UTIL_H
