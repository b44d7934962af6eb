// The picture controls: PNG resources of every colour type decoded through the PNG module into bitmaps of 8-bit
// gray, 24-bit RGB or 32-bit ARGB, drawn through the engine's Windows device over the control's back buffer,
// stretched and not; the bitmap static's top-left 32 x 32 pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_controls.h"
#include "app/app_langdialog.h"
#include "app/app_language.h"
#include "app/app_picture.h"
#include "app/main_app.h"
#include "app_test_util.h"
#include "dialog_steps.h"
#include "standin/resource.h"
#include "standin/user.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/recording_heap.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_ge_module.h"

extern "C" const standin::ResourceTable app_test_face_resources;

namespace {

// The test pictures (tests/data/app/png, made by make_pictures.py with the same formulas).
enum {
  PNG_GRAY8 = 2001,
  PNG_GRAY2,
  PNG_GRAY16,
  PNG_RGB8,
  PNG_RGB16,
  PNG_PALETTE,
  PNG_PALETTE_TRNS,
  PNG_GRAY_ALPHA,
  PNG_RGBA8,
  PNG_RGBA16,
  PNG_RGBA_BKGD,
  PNG_RGB8_ADAM7,
  PNG_RGBA8_ADAM7,
  PNG_STRETCH,
  PNG_BROKEN_DATA,
  PNG_NOT_PNG,
  BMP_QUADRANTS32 = 2101,
  BMP_QUADRANTS64 = 2102,
  IDD_PICTURES = 301,
  IDC_PICTURE = 401,
  IDC_BITMAP = 402,
  IDC_COLOUR = 403,
};

const int kWidth = 9, kHeight = 7;

int Red(int x, int y) { return (x * 29 + y * 7) & 255; }
int Green(int x, int y) { return (x * 3 + y * 41 + 17) & 255; }
int Blue(int x, int y) { return (x * x * 5 + y * 13 + 90) & 255; }
int Alpha(int x, int y) { return (x * 31 + y * 19 + 40) & 255; }
int Gray(int x, int y) { return (x * 37 + y * 53 + 11) & 255; }
const int kPalette[6][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 10}, {12, 34, 56}, {200, 100, 50}};
const int kPaletteAlpha[] = {0, 128, 255, 64};
const int kBackground[3] = {10, 200, 30};

// A pixel of a test picture as the bitmap must hold it: blue, green, red, alpha (255 for formats without alpha),
// or the gray level in blue, green and red.
typedef std::function<std::vector<int>(int x, int y)> Expected;

std::vector<int> Rgb(int x, int y) { return {Blue(x, y), Green(x, y), Red(x, y), 255}; }
std::vector<int> Rgba(int x, int y) { return {Blue(x, y), Green(x, y), Red(x, y), Alpha(x, y)}; }
std::vector<int> Level(int v) { return {v, v, v, 255}; }
std::vector<int> PaletteEntry(int x, int y, bool withAlpha) {
  int i = (x + y) % 6;
  return {kPalette[i][2], kPalette[i][1], kPalette[i][0], withAlpha && i < 4 ? kPaletteAlpha[i] : 255};
}

// The pixel at (x, y) of a bitmap as {blue, green, red, alpha}.
std::vector<int> PixelOf(const CTV_DIBitmap* bitmap, int x, int y) {
  const uint8_t* row = bitmap->GetScanline(y);
  switch (bitmap->GetFormat()) {
    case TVDIB_8bppRgb:
      return Level(row[x]);
    case TVDIB_Rgb:
      return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255};
    default:
      return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
  }
}

// A window's pixel 0x00RRGGBB as {blue, green, red}.
std::vector<int> Channels(uint32_t rgb) {
  return {static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF)};
}

// Start-up as far as the pictures need it: the application object with its codec module manager, and the
// engine holding the same manager.
class PictureTest : public tvtest::BuiltInLanguageTest {
 protected:
  void SetUp() override {
    tvtest::BuiltInLanguageTest::SetUp();
    // Resources come from the program's module, as after the framework's start-up.
    savedResources_ = AfxGetResourceHandle();
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    app_ = new CMainApp;
    app_->m_pCodecModule = CCodec_ModuleManager::Create();
    ASSERT_NE(nullptr, app_->m_pCodecModule);
    CTV_GEModule::Create();
    ASSERT_NE(nullptr, CTV_GEModule::Get());
    CTV_GEModule::Get()->SetCodecModule(app_->m_pCodecModule);
  }
  void TearDown() override {
    delete app_;
    AfxSetResourceHandle(savedResources_);
    tvtest::BuiltInLanguageTest::TearDown();
  }

  CMainApp* app_ = nullptr;
  HINSTANCE savedResources_ = nullptr;
};

TEST_F(PictureTest, EachColourTypeDecodesIntoItsFormat) {
  struct Case {
    int id;
    TVDIB_Format format;
    Expected expected;
  } cases[] = {
      {PNG_GRAY8, TVDIB_8bppRgb, [](int x, int y) { return Level(Gray(x, y)); }},
      {PNG_GRAY2, TVDIB_8bppRgb, [](int x, int y) { return Level(((x + 2 * y) % 4) * 85); }},
      {PNG_GRAY16, TVDIB_8bppRgb, [](int x, int y) { return Level(Gray(x, y)); }},
      {PNG_RGB8, TVDIB_Rgb, Rgb},
      {PNG_RGB16, TVDIB_Rgb, Rgb},
      {PNG_RGB8_ADAM7, TVDIB_Rgb, Rgb},
      {PNG_PALETTE, TVDIB_Rgb, [](int x, int y) { return PaletteEntry(x, y, false); }},
      {PNG_PALETTE_TRNS, TVDIB_Argb, [](int x, int y) { return PaletteEntry(x, y, true); }},
      {PNG_GRAY_ALPHA, TVDIB_Argb, [](int x, int y) { return std::vector<int>{Gray(x, y), Gray(x, y), Gray(x, y), Alpha(x, y)}; }},
      {PNG_RGBA8, TVDIB_Argb, Rgba},
      {PNG_RGBA16, TVDIB_Argb, Rgba},
      {PNG_RGBA8_ADAM7, TVDIB_Argb, Rgba},
      // A background chunk: composited on it, without alpha.
      {PNG_RGBA_BKGD, TVDIB_Rgb,
       [](int x, int y) {
         return (x + y) % 3 ? Rgb(x, y) : std::vector<int>{kBackground[2], kBackground[1], kBackground[0], 255};
       }},
  };
  for (const Case& c : cases) {
    CTV_DIBitmap* bitmap = LoadPngResource(c.id);
    ASSERT_NE(nullptr, bitmap) << c.id;
    EXPECT_EQ(c.format, bitmap->GetFormat()) << c.id;
    ASSERT_EQ(kWidth, bitmap->GetWidth()) << c.id;
    ASSERT_EQ(kHeight, bitmap->GetHeight()) << c.id;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) wrong += PixelOf(bitmap, x, y) != c.expected(x, y);
    EXPECT_EQ(0, wrong) << c.id;
    delete bitmap;
  }
}

TEST_F(PictureTest, WhatDoesNotDecodeGivesNoPicture) {
  for (uint32_t id : {0u, 2999u, static_cast<uint32_t>(PNG_NOT_PNG), static_cast<uint32_t>(PNG_BROKEN_DATA),
                      static_cast<uint32_t>(BMP_QUADRANTS32)}) {
    EXPECT_EQ(nullptr, LoadPngResource(id)) << id;
  }
  // The resource is named by the id's low 16 bits.
  CTV_DIBitmap* bitmap = LoadPngResource(0x10000u + PNG_RGB8);
  ASSERT_NE(nullptr, bitmap);
  delete bitmap;
  // Without the codec module manager there is no decoder.
  CCodec_ModuleManager* manager = app_->m_pCodecModule;
  app_->m_pCodecModule = nullptr;
  EXPECT_EQ(nullptr, LoadPngResource(PNG_RGB8));
  app_->m_pCodecModule = manager;
}

TEST_F(PictureTest, EveryFailedAllocationLeavesNothingBehind) {
  for (int request = 0;; ++request) {
    tvtest::RecordingHeap heap;
    heap.FailOnly(request);
    CTV_DIBitmap* bitmap = LoadPngResource(PNG_RGBA8_ADAM7);
    // Either no picture or the whole picture; a failure the decoder gets over leaves a complete one.
    if (bitmap != nullptr) {
      EXPECT_EQ(Rgba(kWidth - 1, kHeight - 1), PixelOf(bitmap, kWidth - 1, kHeight - 1)) << request;
      delete bitmap;
    }
    EXPECT_EQ(0, heap.live()) << request;
    if (heap.failures() == 0) {
      EXPECT_NE(nullptr, bitmap);
      break;
    }
    ASSERT_LT(request, 10000);
  }
}

TEST_F(PictureTest, SetPngReplacesThePicture) {
  tvtest::RecordingHeap heap;
  {
    CBitmapStatic control;
    EXPECT_EQ(nullptr, control.m_pPicture);
    control.SetPng(PNG_RGB8);
    ASSERT_NE(nullptr, control.m_pPicture);
    EXPECT_EQ(static_cast<uint32_t>(PNG_RGB8), control.m_nPngId);
    control.SetPng(PNG_GRAY8);
    ASSERT_NE(nullptr, control.m_pPicture);
    EXPECT_EQ(TVDIB_8bppRgb, control.m_pPicture->GetFormat());
    control.SetPng(2999);
    EXPECT_EQ(nullptr, control.m_pPicture);
    EXPECT_EQ(2999u, control.m_nPngId);
    control.SetPng(PNG_RGBA8);
  }
  EXPECT_EQ(0, heap.live());
}

// The dialog of the picture tests: a picture static and a bitmap static.
class CPicturesDlg : public CDialog {
 public:
  CPicturesDlg() : CDialog(IDD_PICTURES) {}
  virtual void DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_PICTURE, picture);
    DDX_Control(pDX, IDC_BITMAP, bitmap);
  }
  CBitmapStatic picture;
  CTransBitmapStatic bitmap;
};

// The control's pixels after sizing its client area and painting the dialog again.
standin::Picture Shown(HWND control, int width, int height) {
  SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  RedrawWindow(GetParent(control), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  standin::Picture picture;
  standin::TakePicture(control, &picture);
  return picture;
}

TEST_F(PictureTest, OpaquePicturesShowAsDecodedAndStretched) {
  CPicturesDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND) {
    HWND control = dialog.picture.m_hWnd;
    struct Case {
      int id;
      Expected expected;
    } cases[] = {{PNG_RGB8, Rgb},
                 {PNG_RGB8_ADAM7, Rgb},
                 {PNG_GRAY8, [](int x, int y) { return Level(Gray(x, y)); }},
                 {PNG_PALETTE, [](int x, int y) { return PaletteEntry(x, y, false); }}};
    for (const Case& c : cases) {
      dialog.picture.SetPng(c.id);
      standin::Picture shown = Shown(control, kWidth, kHeight);
      ASSERT_EQ(kWidth, shown.width);
      int wrong = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          std::vector<int> want = c.expected(x, y);
          want.pop_back();
          wrong += Channels(shown.At(x, y)) != want;
        }
      EXPECT_EQ(0, wrong) << c.id;
    }
    // A picture of 100 x 50 in a client area of 200 x 200 fills it, stretched.
    dialog.picture.SetPng(PNG_STRETCH);
    standin::Picture stretched = Shown(control, 200, 200);
    tvtest::ExpectPicture(stretched, "picture_stretched.png");
    EXPECT_EQ(0x000000u, stretched.At(0, 0));
    EXPECT_EQ(static_cast<uint32_t>((99 * 2) << 16 | (49 * 5) << 8 | (99 + 49)), stretched.At(199, 199));
  }});
}

TEST_F(PictureTest, AlphaPicturesAreCompositedOntoTheBackBuffer) {
  CPicturesDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND) {
    HWND control = dialog.picture.m_hWnd;
    // Painted before a picture is set, the control shows its fresh back buffer, one colour throughout.
    standin::Picture empty = Shown(control, kWidth, kHeight);
    for (uint32_t p : empty.pixels) EXPECT_EQ(empty.pixels[0], p);
    std::vector<int> under = Channels(empty.pixels[0]);
    dialog.picture.SetPng(PNG_RGBA8);
    standin::Picture shown = Shown(control, kWidth, kHeight);
    tvtest::ExpectPicture(shown, "picture_alpha.png");
    int far = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::vector<int> src = Rgba(x, y), got = Channels(shown.At(x, y));
        for (int i = 0; i < 3; ++i) {
          int want = (src[i] * src[3] + under[i] * (255 - src[3])) / 255;
          far += std::abs(got[i] - want) > 1;
        }
      }
    EXPECT_EQ(0, far);
  }});
}

TEST_F(PictureTest, EachPaintMakesOneBackBuffer) {
  CPicturesDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND) {
    dialog.picture.SetPng(PNG_RGB8);
    Shown(dialog.picture.m_hWnd, 30, 20);
    HGDIOBJ first = dialog.picture.m_BackBuffer.m_hObject;
    ASSERT_NE(nullptr, first);
    BITMAP bm{};
    ASSERT_EQ(static_cast<int>(sizeof(bm)), GetObjectW(first, sizeof(bm), &bm));
    EXPECT_EQ(30, bm.bmWidth);
    EXPECT_EQ(20, bm.bmHeight);
    Shown(dialog.picture.m_hWnd, 40, 25);
    HGDIOBJ second = dialog.picture.m_BackBuffer.m_hObject;
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(static_cast<int>(sizeof(bm)), GetObjectW(second, sizeof(bm), &bm));
    EXPECT_EQ(40, bm.bmWidth);
    // The first is gone (its handle may have been given to the second).
    if (second != first) {
      EXPECT_EQ(0u, GetObjectType(first));
    }
    dialog.picture.SetPng(PNG_GRAY8);
    EXPECT_EQ(nullptr, dialog.picture.m_BackBuffer.m_hObject);
    EXPECT_EQ(0u, GetObjectType(second));
  }});
}

TEST_F(PictureTest, BitmapStaticShowsTheTopLeft32Pixels) {
  CPicturesDlg dialog;
  tvtest::RunDialogSteps(dialog, {[&](HWND) {
    HWND control = dialog.bitmap.m_hWnd;
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, yellow = 0xFFFF00;
    for (uint32_t id : {static_cast<uint32_t>(BMP_QUADRANTS32), static_cast<uint32_t>(BMP_QUADRANTS64)}) {
      dialog.bitmap.m_nBitmapId = id;
      standin::Picture shown = Shown(control, 300, 20);
      EXPECT_EQ(red, shown.At(5, 2)) << id;
      EXPECT_EQ(green, shown.At(294, 2)) << id;
      EXPECT_EQ(blue, shown.At(5, 17)) << id;
      EXPECT_EQ(yellow, shown.At(294, 17)) << id;
      for (uint32_t p : shown.pixels) EXPECT_NE(0x808080u, p) << id;
    }
    // Without a bitmap nothing is drawn: the dialog's background shows.
    uint32_t face = GetSysColor(COLOR_3DFACE);
    uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    for (uint32_t id : {0u, 2999u}) {
      dialog.bitmap.m_nBitmapId = id;
      standin::Picture shown = Shown(control, 300, 20);
      int other = 0;
      for (uint32_t p : shown.pixels) other += p != faceRgb;
      EXPECT_EQ(0, other) << id;
    }
  }});
}

// The dialog of the picture tests created as the program's dialogs are: laid out right to left where the language
// reads so; its button a colour button.
class CLangPicturesDlg : public CLangDialog {
 public:
  CLangPicturesDlg() : CLangDialog(IDD_PICTURES) {}
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_PICTURE, picture);
    DDX_Control(pDX, IDC_BITMAP, bitmap);
    DDX_Control(pDX, IDC_COLOUR, colour);
  }
  CBitmapStatic picture;
  CTransBitmapStatic bitmap;
  CColorButton colour;
};

// A right-to-left dialog copies pictures pixel for pixel, the same way round: the PNG picture, the bitmap static's
// bitmap and the colour button's face with its caption each show as in the same dialog laid out left to right.
TEST_F(PictureTest, RightToLeftDialogsShowPicturesTheSameWayRound) {
  HMODULE faces = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7A7E0000));
  standin::AttachResources(faces, &app_test_face_resources);
  const char* const names[] = {"PNG picture", "bitmap static", "colour button"};
  std::vector<standin::Picture> seen[2];
  for (int32_t rightToLeft : {0, 1}) {
    g_bLangRightToLeft = rightToLeft;
    CLangPicturesDlg dialog;
    CFont font;
    tvtest::RunDialogSteps(dialog, {[&](HWND hwnd) {
                             EXPECT_EQ(rightToLeft != 0, (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0);
                             dialog.picture.SetPng(PNG_STRETCH);
                             seen[rightToLeft].push_back(Shown(dialog.picture.m_hWnd, 60, 30));
                             dialog.bitmap.m_nBitmapId = BMP_QUADRANTS32;
                             seen[rightToLeft].push_back(Shown(dialog.bitmap.m_hWnd, 300, 20));
                             LOGFONTW lf{};
                             dialog.GetFont()->GetLogFont(&lf);
                             ASSERT_TRUE(font.CreateFontIndirect(&lf));
                             g_pSharedDialogFont = &font;
                             HINSTANCE saved = AfxGetResourceHandle();
                             AfxSetResourceHandle(faces);
                             ::SetFocus(GetDlgItem(hwnd, IDOK));
                             dialog.colour.Invalidate();
                             standin::Picture button;
                             EXPECT_TRUE(standin::TakePicture(dialog.colour.m_hWnd, &button));
                             AfxSetResourceHandle(saved);
                             g_pSharedDialogFont = nullptr;
                             seen[rightToLeft].push_back(button);
                           }});
  }
  standin::AttachResources(faces, nullptr);
  ASSERT_EQ(3u, seen[0].size());
  ASSERT_EQ(3u, seen[1].size());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_GT(seen[0][i].width, 0);
    EXPECT_EQ(seen[0][i].width, seen[1][i].width);
    EXPECT_EQ(seen[0][i].height, seen[1][i].height);
    int differences = 0;
    for (size_t p = 0; p < seen[0][i].pixels.size() && p < seen[1][i].pixels.size(); ++p)
      differences += seen[0][i].pixels[p] != seen[1][i].pixels[p];
    EXPECT_EQ(0, differences);
  }
}

}  // namespace
