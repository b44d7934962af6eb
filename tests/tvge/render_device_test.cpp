// The render device over a recording driver: what it reads from the driver, and how it clips a bitmap's
// destination before handing it on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvge/dib_test_util.h"
#include "tvge/ge/tv_render_device.h"

namespace {

// Driver double that logs each caps query, each clip box read and its own deletion, and records
// every StretchDIBits call instead of drawing.
class RecordingDriver : public ITV_RenderDeviceDriver {
 public:
  struct Stretch {
    int left, top, width, height;
    TV_RECT clip;
    uint32_t flags;
    int blend;
  };

  // The log belongs to the test and must outlive the driver, because the destructor writes to it.
  RecordingDriver(std::vector<std::string>* log, bool has_clip_box) : log_(log), has_clip_box_(has_clip_box) {}
  ~RecordingDriver() override { log_->push_back("deleted"); }

  int GetDeviceCaps(int id) override {
    log_->push_back("caps " + std::to_string(id));
    switch (id) {
      case TVDC_DEVICE_CLASS:
        return TVDC_DISPLAY;
      case TVDC_PIXEL_WIDTH:
        return 300;
      case TVDC_PIXEL_HEIGHT:
        return 200;
      case TVDC_BITS_PIXEL:
        return 24;
      case TVDC_RENDER_CAPS:
        return 3;
      // Any id not listed answers 0.
      default:
        return 0;
    }
  }
  void SaveState() override {}
  void RestoreState(bool) override {}
  bool SetClip_PathFill(const CTV_PathData*, const CTV_Matrix*, int) override { return false; }
  bool DrawPath(const CTV_PathData*, const CTV_Matrix*, const CTV_GraphStateData*, uint32_t, uint32_t, int, int,
                CCodec_IccTransform*, int) override {
    return false;
  }
  bool GetClipBox(TV_RECT* rect) override {
    log_->push_back("clip box");
    // Without a clip box the rect is left untouched and false is returned.
    if (!has_clip_box_) return false;
    *rect = TV_RECT{10, 20, 110, 120};
    return true;
  }
  bool SetDIBits(const CTV_DIBSource*, uint32_t, const TV_RECT*, int, int, int, int, CCodec_IccTransform*) override {
    return false;
  }
  bool StretchDIBits(const CTV_DIBSource*, uint32_t color, int left, int top, int width, int height,
                     const TV_RECT* clip, uint32_t flags, int alpha_flag, CCodec_IccTransform*, int blend) override {
    EXPECT_EQ(color, 0u);
    EXPECT_EQ(alpha_flag, 0);
    // The device's clip rect is dereferenced, so every forwarded call must carry one.
    stretches.push_back({left, top, width, height, *clip, flags, blend});
    // Tests set result to choose the driver's answer.
    return result;
  }
  bool StartDIBits(const CTV_DIBSource*, int, uint32_t, const CTV_Matrix*, uint32_t, void*&, int, CCodec_IccTransform*,
                   int) override {
    return false;
  }

  std::vector<Stretch> stretches;
  bool result = true;

 private:
  std::vector<std::string>* log_;
  bool has_clip_box_;
};

bool SameRect(const TV_RECT& a, const TV_RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(RenderDevice, ReadsTheDriverOnceWhenTheDriverIsSet) {
  std::vector<std::string> log;
  CTV_RenderDevice device;
  EXPECT_EQ(device.GetDeviceDriver(), nullptr);
  EXPECT_EQ(device.GetWidth(), 0);
  device.SetDeviceDriver(new RecordingDriver(&log, true));
  // Each property is queried once when the driver is set, in this order, followed by one clip box
  // read.
  const std::vector<std::string> expected = {"caps 2", "caps 3", "caps 4", "caps 7", "caps 1", "clip box"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(device.GetWidth(), 300);
  EXPECT_EQ(device.GetHeight(), 200);
  EXPECT_EQ(device.GetBPP(), 24);
  EXPECT_EQ(device.GetRenderCaps(), 3u);
  EXPECT_EQ(device.GetDeviceClass(), TVDC_DISPLAY);
  EXPECT_TRUE(SameRect(device.GetClipBox(), TV_RECT{10, 20, 110, 120}));

  // A new driver replaces (and deletes) the old one; without a clip box of its own the whole surface is the box.
  log.clear();
  device.SetDeviceDriver(new RecordingDriver(&log, false));
  // The old driver is deleted before the new one is queried.
  EXPECT_EQ(log.front(), "deleted");
  // The fallback box is the whole surface, taken from the queried width and height.
  EXPECT_TRUE(SameRect(device.GetClipBox(), TV_RECT{0, 0, 300, 200}));
}

TEST(RenderDevice, StretchClipsTheDestinationToTheClipBox) {
  std::vector<std::string> log;
  CTV_RenderDevice device;
  // The raw pointer stays usable after the device takes ownership, until the device is destroyed.
  RecordingDriver* driver = new RecordingDriver(&log, true);  // clip box (10, 20)-(110, 120)
  device.SetDeviceDriver(driver);
  tvgetest::BitmapPtr bitmap = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  ASSERT_TRUE(bitmap);
  struct Case {
    int left, top, width, height;
    bool reaches_driver;
    // The expected clip is the destination intersected with the box. For example, (50,50) plus 500
    // gives (50,50,550,550), cut to (50,50,110,120). For the negative case, x spans 40 to 100 and
    // y spans 70 to 100.
    TV_RECT clip;
  } cases[] = {
      {0, 0, 50, 50, true, {10, 20, 50, 50}},
      {50, 50, 500, 500, true, {50, 50, 110, 120}},
      {100, 100, -60, -30, true, {40, 70, 100, 100}},  // negative sizes: the area they cover, passed on negative
      {200, 200, 10, 10, false, {}},                   // wholly outside
      {0, 0, 10, 100, false, {}},                      // touching the box's left edge only
      {30, 30, 0, 40, false, {}},                      // nothing wide
  };
  for (const Case& c : cases) {
    driver->stretches.clear();
    // Every case returns true, including those that never reach the driver.
    EXPECT_TRUE(device.StretchDIBits(bitmap.get(), c.left, c.top, c.width, c.height, 0x20, nullptr, 3));
    if (!c.reaches_driver) {
      EXPECT_TRUE(driver->stretches.empty()) << c.left << "," << c.top;
      continue;
    }
    ASSERT_EQ(driver->stretches.size(), 1u);
    const RecordingDriver::Stretch& s = driver->stretches[0];
    // The destination is passed on unchanged, negative sizes included; only the clip is cut.
    EXPECT_EQ(s.left, c.left);
    EXPECT_EQ(s.top, c.top);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_TRUE(SameRect(s.clip, c.clip))
        << s.clip.left << "," << s.clip.top << "," << s.clip.right << "," << s.clip.bottom;
    EXPECT_EQ(s.flags, 0x20u);
    EXPECT_EQ(s.blend, 3);
  }
  // No bitmap, nothing drawn.
  driver->stretches.clear();
  // A null bitmap is refused before the driver is called.
  EXPECT_FALSE(device.StretchDIBits(nullptr, 0, 0, 50, 50));
  EXPECT_TRUE(driver->stretches.empty());
  // The driver's answer is the device's.
  driver->result = false;
  EXPECT_FALSE(device.StretchDIBits(bitmap.get(), 0, 0, 50, 50));
  // Sizes that would reach past the 32-bit range are bounded rather than wrapped.
  driver->result = true;
  driver->stretches.clear();
  // 100 + INT32_MAX would overflow; the clip still ends at the box's right and bottom.
  EXPECT_TRUE(device.StretchDIBits(bitmap.get(), 100, 100, INT32_MAX, INT32_MAX));
  ASSERT_EQ(driver->stretches.size(), 1u);
  EXPECT_TRUE(SameRect(driver->stretches[0].clip, TV_RECT{100, 100, 110, 120}));
}

TEST(RenderDevice, ADeviceWithoutADriverDrawsNothing) {
  CTV_RenderDevice device;
  tvgetest::BitmapPtr bitmap = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  ASSERT_TRUE(bitmap);
  EXPECT_FALSE(device.StretchDIBits(bitmap.get(), 0, 0, 4, 4));
  // A null driver is accepted, and the device still reports width 0 and refuses to draw.
  device.SetDeviceDriver(nullptr);
  EXPECT_EQ(device.GetWidth(), 0);
  EXPECT_FALSE(device.StretchDIBits(bitmap.get(), 0, 0, 4, 4));
}

}  // namespace
