// Loading one channel of a bitmap: from a channel of another bitmap, or a constant.
#include <cstring>

#include "tvge/ge/tv_dib.h"

namespace {

// Deletes the temporary bitmaps of a channel load when it ends.
class TemporaryBitmaps {
 public:
  TemporaryBitmaps() : m_pConverted(nullptr), m_pStretched(nullptr) {}
  ~TemporaryBitmaps() {
    delete m_pStretched;
    delete m_pConverted;
  }
  TemporaryBitmaps(const TemporaryBitmaps&) = delete;
  TemporaryBitmaps& operator=(const TemporaryBitmaps&) = delete;

  CTV_DIBitmap* m_pConverted;
  CTV_DIBitmap* m_pStretched;
};

bool IsChannel(int32_t channel) { return channel >= TVDIB_ChannelRed && channel <= TVDIB_ChannelAlpha; }

// Converts the bitmap so that it has the channel and gives the channel's byte within a pixel (or within the
// alpha mask): alpha makes masks 8-bit and other bitmaps ARGB or CMYK with alpha; a colour channel is refused
// for masks and makes bitmaps of fewer than 24 bits per pixel full colour, RGB ones in rgb_format.
bool PrepareChannel(CTV_DIBitmap* bitmap, TVDIB_Channel channel, TVDIB_Format rgb_format, int32_t* offset) {
  const bool cmyk = bitmap->IsCmykImage();
  if (channel == TVDIB_ChannelAlpha) {
    if (bitmap->IsAlphaMask()) {
      *offset = 0;
      return bitmap->ConvertFormat(TVDIB_8bppMask);
    }
    if (!bitmap->ConvertFormat(cmyk ? TVDIB_Cmyka : TVDIB_Argb)) return false;
    *offset = bitmap->GetFormat() == TVDIB_Argb ? 3 : 0;
    return true;
  }
  if (bitmap->IsAlphaMask()) return false;
  if (bitmap->GetBPP() < 24) {
    TVDIB_Format format;
    if (bitmap->HasAlpha()) {
      format = cmyk ? TVDIB_Cmyka : TVDIB_Argb;
    } else {
      format = cmyk ? TVDIB_Cmyk : rgb_format;
    }
    if (!bitmap->ConvertFormat(format)) return false;
  }
  *offset = TVDIB_ChannelOffset[channel];
  return true;
}

}  // namespace

bool CTV_DIBitmap::LoadChannel(TVDIB_Channel dest_channel, const CTV_DIBSource* src, TVDIB_Channel src_channel) {
  if (!m_pBuffer || !src || !IsChannel(dest_channel) || !IsChannel(src_channel)) return false;
  TemporaryBitmaps temporaries;
  const CTV_DIBSource* source = src;
  int32_t src_offset;
  if (src_channel == TVDIB_ChannelAlpha) {
    if (!src->HasAlpha() && !src->IsAlphaMask()) return false;
    if (src->GetBPP() == 1) {
      temporaries.m_pConverted = src->CloneConvert(TVDIB_8bppMask);
      if (!temporaries.m_pConverted) return false;
      source = temporaries.m_pConverted;
    }
    src_offset = source->GetFormat() == TVDIB_Argb ? 3 : 0;
  } else {
    if (src->IsAlphaMask()) return false;
    if (src->GetBPP() < 24) {
      const TVDIB_Format format = src->GetFormat() & 0xFF00;
      temporaries.m_pConverted = src->CloneConvert(src->IsCmykImage() ? (format | 0x20) : (format | 0x18));
      if (!temporaries.m_pConverted) return false;
      source = temporaries.m_pConverted;
    }
    src_offset = TVDIB_ChannelOffset[src_channel];
  }

  int32_t dest_offset;
  if (!PrepareChannel(this, dest_channel, TVDIB_Rgb, &dest_offset)) return false;

  // A source's alpha that lives in a separate mask is read from the mask; either is stretched to this size.
  if (src_channel == TVDIB_ChannelAlpha && source->GetAlphaMask()) {
    source = source->GetAlphaMask();
    src_offset = 0;
  }
  if (source->GetWidth() != m_Width || source->GetHeight() != m_Height) {
    temporaries.m_pStretched = source->StretchTo(m_Width, m_Height);
    if (!temporaries.m_pStretched) return false;
    source = temporaries.m_pStretched;
  }

  const CTV_DIBitmap* dest = this;
  if (dest_channel == TVDIB_ChannelAlpha && m_pAlphaMask) {
    dest = m_pAlphaMask;
    dest_offset = 0;
  }
  const size_t dest_bytes_pp = static_cast<size_t>(dest->GetBPP() / 8);
  const size_t src_bytes_pp = static_cast<size_t>(source->GetBPP() / 8);
  for (int32_t row = 0; row < m_Height; ++row) {
    uint8_t* d = dest->GetScanline(row) + dest_offset;
    const uint8_t* s = source->GetScanline(row);
    if (!s) return false;
    s += src_offset;
    for (int32_t x = 0; x < m_Width; ++x, d += dest_bytes_pp, s += src_bytes_pp) *d = *s;
  }
  return true;
}

bool CTV_DIBitmap::LoadChannel(TVDIB_Channel dest_channel, int32_t value) {
  if (!m_pBuffer || !IsChannel(dest_channel)) return false;
  // The constant's overload makes 32-bit RGB where the other makes 24-bit.
  int32_t offset;
  if (!PrepareChannel(this, dest_channel, TVDIB_Rgb32, &offset)) return false;
  const uint8_t byte = static_cast<uint8_t>(value);
  if (m_bpp == 8) {
    std::memset(m_pBuffer, byte, static_cast<size_t>(m_Pitch) * m_Height);
    return true;
  }
  if (dest_channel == TVDIB_ChannelAlpha && m_pAlphaMask) {
    std::memset(m_pAlphaMask->GetBuffer(), byte, static_cast<size_t>(m_pAlphaMask->GetPitch()) * m_Height);
    return true;
  }
  const size_t bytes_pp = static_cast<size_t>(m_bpp / 8);
  for (int32_t row = 0; row < m_Height; ++row) {
    uint8_t* p = GetScanline(row) + offset;
    for (int32_t x = 0; x < m_Width; ++x, p += bytes_pp) *p = byte;
  }
  return true;
}
