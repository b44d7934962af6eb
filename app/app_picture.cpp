#include "app/app_picture.h"

#include "app/main_app.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvcodec/codec/codec_png.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

// The part of the bitmap resource that CTransBitmapStatic shows.
const int kTransBitmapSide = 32;

// The screen gamma that pictures are decoded for.
const double kScreenGamma = 2.2;

// Asks the decoder for 8-bit samples in the bitmap's byte order; false for a colour type that no picture has.
bool RequestOutput(ICodec_PngDecoder* pDecoder) {
  int32_t nColorType = pDecoder->GetColorType();
  pDecoder->SetStrip16();
  switch (nColorType) {
    case TV_PNG_COLOR_GRAY:
      pDecoder->SetExpandGray();
      return true;
    case TV_PNG_COLOR_RGB:
    case TV_PNG_COLOR_PALETTE:
      pDecoder->SetPaletteToRgb();
      pDecoder->SetBgr();
      return true;
    case TV_PNG_COLOR_GRAY_ALPHA:
    case TV_PNG_COLOR_RGB_ALPHA:
      pDecoder->SetExpandGray();
      pDecoder->SetGrayToRgb();
      pDecoder->SetBgr();
      return true;
    default:
      return false;
  }
}

// Decodes every pass of every row straight into a new bitmap, white where nothing is written; null on failure.
CTV_DIBitmap* DecodePicture(ICodec_PngDecoder* pDecoder) {
  if (!RequestOutput(pDecoder)) return nullptr;
  pDecoder->SetScreenGamma(kScreenGamma);
  int32_t nPasses = pDecoder->GetNumberOfPasses();
  pDecoder->ReadHeader();
  int32_t nWidth = pDecoder->GetWidth();
  int32_t nHeight = pDecoder->GetHeight();

  TVDIB_Format format;
  switch (pDecoder->GetColorType()) {
    case TV_PNG_COLOR_GRAY:
      format = TVDIB_8bppRgb;
      break;
    case TV_PNG_COLOR_RGB:
      format = TVDIB_Rgb;
      break;
    case TV_PNG_COLOR_RGB_ALPHA:
      format = TVDIB_Argb;
      break;
    default:
      return nullptr;
  }

  CTV_DIBitmap* pBitmap = new CTV_DIBitmap;
  if (!pBitmap) return nullptr;
  pBitmap->Create(nWidth, nHeight, format);
  pBitmap->Clear(0xFFFFFFFF);
  if (!pBitmap->GetBuffer()) {
    delete pBitmap;
    return nullptr;
  }
  for (int32_t nPass = 0; nPass < nPasses; ++nPass) {
    for (int32_t nLine = 0; nLine < nHeight; ++nLine) {
      if (!pDecoder->ReadScanline(nPass, nLine, pBitmap->GetScanline(nLine))) {
        delete pBitmap;
        return nullptr;
      }
    }
  }
  return pBitmap;
}

// The PNG module of the application's codec module manager, or null.
ICodec_PngModule* ApplicationPngModule() {
  CMainApp* pApp = static_cast<CMainApp*>(AfxGetApp());
  if (!pApp || !pApp->m_pCodecModule) return nullptr;
  return pApp->m_pCodecModule->m_pPngModule;
}

}  // namespace

CTV_DIBitmap* LoadPngResource(uint32_t nPngId) {
  HMODULE hModule = AfxGetResourceHandle();
  HRSRC hInfo = FindResourceW(hModule, MAKEINTRESOURCEW(nPngId & 0xFFFF), PNG_RESOURCE_TYPE);
  if (!hInfo) return nullptr;
  HGLOBAL hData = LoadResource(hModule, hInfo);
  if (!hData) return nullptr;
  const uint8_t* pData = static_cast<const uint8_t*>(LockResource(hData));
  if (!pData) return nullptr;
  DWORD dwSize = SizeofResource(hModule, hInfo);

  ICodec_PngModule* pPngModule = ApplicationPngModule();
  ICodec_PngDecoder* pDecoder = pPngModule ? pPngModule->CreateDecoder(pData, dwSize, nullptr) : nullptr;
  if (!pDecoder) {
    FreeResource(hData);
    return nullptr;
  }
  CTV_DIBitmap* pBitmap = DecodePicture(pDecoder);
  FreeResource(hData);
  delete pDecoder;
  return pBitmap;
}

// ---------------------------------------------------------------------------------------------------------------
// CBitmapStatic

BEGIN_MESSAGE_MAP(CBitmapStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CBitmapStatic::CBitmapStatic() : m_nPngId(0), m_pPicture(nullptr) {}

CBitmapStatic::~CBitmapStatic() {
  m_BackBuffer.DeleteObject();
  delete m_pPicture;
  m_pPicture = nullptr;
}

void CBitmapStatic::SetPng(uint32_t nPngId) {
  m_BackBuffer.DeleteObject();
  delete m_pPicture;
  m_pPicture = nullptr;
  m_nPngId = nPngId;
  m_pPicture = LoadPngResource(nPngId);
}

void CBitmapStatic::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  int nWidth = rect.Width();
  int nHeight = rect.Height();

  CDC memDC;
  if (!memDC.CreateCompatibleDC(&dc)) return;
  m_BackBuffer.DeleteObject();
  if (!m_BackBuffer.CreateCompatibleBitmap(&dc, nWidth, nHeight)) return;
  CBitmap* pOldBitmap = memDC.SelectObject(&m_BackBuffer);

  if (m_pPicture) {
    // The engine's display driver over the memory context: an opaque picture goes through StretchDIBits, one
    // with alpha is composited onto the back buffer.
    CTV_WindowsDevice device(memDC.m_hDC, 0, 0, 2);
    device.StretchDIBits(m_pPicture, 0, 0, nWidth, nHeight, 0, nullptr, 0);
  }

  BITMAP bitmap = {};
  GetObjectW(m_BackBuffer.m_hObject, sizeof(bitmap), &bitmap);
  // The picture is copied pixel for pixel, the same way round in a right-to-left dialog.
  dc.SetStretchBltMode(COLORONCOLOR);
  dc.StretchBlt(0, 0, nWidth, nHeight, &memDC, 0, 0, bitmap.bmWidth, bitmap.bmHeight, SRCCOPY | NOMIRRORBITMAP);
  memDC.SelectObject(pOldBitmap);
  memDC.DeleteDC();
}

// ---------------------------------------------------------------------------------------------------------------
// CTransBitmapStatic

BEGIN_MESSAGE_MAP(CTransBitmapStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

CTransBitmapStatic::CTransBitmapStatic() : m_nBitmapId(0) {}

CTransBitmapStatic::~CTransBitmapStatic() {}

void CTransBitmapStatic::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  CDC memDC;
  if (!memDC.CreateCompatibleDC(&dc)) return;
  if (m_nBitmapId == 0) return;
  HBITMAP hBitmap = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nBitmapId & 0xFFFF));
  if (!hBitmap) return;
  HGDIOBJ hOld = SelectObject(memDC.m_hDC, hBitmap);
  // Not turned round in a right-to-left dialog.
  dc.StretchBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memDC, 0, 0, kTransBitmapSide, kTransBitmapSide,
                SRCCOPY | NOMIRRORBITMAP);
  SelectObject(memDC.m_hDC, hOld);
  memDC.DeleteDC();
  DeleteObject(hBitmap);
}
