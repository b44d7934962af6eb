#include "tvge/ge/tv_render_device.h"

CTV_RenderDevice::CTV_RenderDevice()
    : m_Width(0),
      m_Height(0),
      m_bpp(0),
      m_RenderCaps(0),
      m_DeviceClass(0),
      m_ClipBox{0, 0, 0, 0},
      m_pDeviceDriver(nullptr) {}

CTV_RenderDevice::~CTV_RenderDevice() { delete m_pDeviceDriver; }

void CTV_RenderDevice::SetDeviceDriver(ITV_RenderDeviceDriver* driver) {
  delete m_pDeviceDriver;
  m_pDeviceDriver = driver;
  InitDeviceInfo();
}

void CTV_RenderDevice::InitDeviceInfo() {
  // Without a driver the device keeps nothing to draw on: its values stay empty.
  if (!m_pDeviceDriver) {
    m_Width = m_Height = m_bpp = m_DeviceClass = 0;
    m_RenderCaps = 0;
    m_ClipBox = TV_RECT{0, 0, 0, 0};
    return;
  }
  m_Width = m_pDeviceDriver->GetDeviceCaps(TVDC_PIXEL_WIDTH);
  m_Height = m_pDeviceDriver->GetDeviceCaps(TVDC_PIXEL_HEIGHT);
  m_bpp = m_pDeviceDriver->GetDeviceCaps(TVDC_BITS_PIXEL);
  m_RenderCaps = static_cast<uint32_t>(m_pDeviceDriver->GetDeviceCaps(TVDC_RENDER_CAPS));
  m_DeviceClass = m_pDeviceDriver->GetDeviceCaps(TVDC_DEVICE_CLASS);
  if (!m_pDeviceDriver->GetClipBox(&m_ClipBox)) m_ClipBox = TV_RECT{0, 0, m_Width, m_Height};
}

bool CTV_RenderDevice::StretchDIBits(const CTV_DIBSource* bitmap, int left, int top, int width, int height,
                                     uint32_t flags, CCodec_IccTransform* icc_transform, int blend_type) {
  // A device without a driver fails before its empty clip box could report success; so does a missing bitmap.
  if (!m_pDeviceDriver || !bitmap) return false;
  // The destination's far edges are formed in 64 bits and saturated, so that no size wraps around.
  auto edge = [](int origin, int size) {
    const int64_t v = static_cast<int64_t>(origin) + size;
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
  };
  const TV_RECT dest = {left, top, edge(left, width), edge(top, height)};
  TV_RECT clipped = m_ClipBox;
  clipped.Intersect(dest);
  if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return true;
  return m_pDeviceDriver->StretchDIBits(bitmap, 0, left, top, width, height, &clipped, flags, 0, icc_transform,
                                        blend_type);
}
