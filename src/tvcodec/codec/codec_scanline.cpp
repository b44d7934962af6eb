#include "tvcodec/codec/codec_scanline.h"

#include <cstring>

#include "tvge/ge/tv_dib.h"

// m_NextLine starts at -1, meaning no decode has begun, so the first request rewinds.
CCodec_ScanlineDecoder::CCodec_ScanlineDecoder()
    : m_OrigWidth(0),
      m_OrigHeight(0),
      m_DownScale(0),
      m_OutputWidth(0),
      m_OutputHeight(0),
      m_nComps(0),
      m_bpc(0),
      m_Pitch(0),
      m_bColorTransformed(0),
      m_NextLine(-1),
      m_pLastScanline(nullptr),
      m_pDataCache(nullptr) {}

CCodec_ScanlineDecoder::~CCodec_ScanlineDecoder() { ClearImageData(); }

void CCodec_ScanlineDecoder::ClearImageData() {
  if (m_pDataCache) TV_Free(m_pDataCache, 0);
  m_pDataCache = nullptr;
}

uint8_t* CCodec_ScanlineDecoder::CachedLine(int32_t line) const {
  // The product is computed in size_t, so line times pitch does not overflow 32 bits.
  return m_pDataCache->GetLines() + static_cast<size_t>(line) * static_cast<uint32_t>(m_Pitch);
}

const uint8_t* CCodec_ScanlineDecoder::ReadNextLine() {
  const uint8_t* line = DecodeNextLine();
  // Lines enter the cache only in order, and never beyond the lines it was made for.
  if (line && m_pDataCache && m_NextLine == m_pDataCache->m_nCachedLines &&
      m_pDataCache->m_nCachedLines < m_pDataCache->m_Height) {
    std::memcpy(CachedLine(m_NextLine), line, static_cast<uint32_t>(m_Pitch));
    m_pDataCache->m_nCachedLines++;
  }
  return line;
}

const uint8_t* CCodec_ScanlineDecoder::GetScanline(int32_t line) {
  if (line < 0 || line >= m_OutputHeight) return nullptr;
  if (IsCached(line)) return CachedLine(line);
  // Asking again for the line just decoded returns it without decoding.
  if (m_NextLine == line + 1) return m_pLastScanline;
  if (m_NextLine < 0 || m_NextLine > line) {
    if (!RewindImpl()) return nullptr;
    m_NextLine = 0;
  }
  while (m_NextLine < line) {
    ReadNextLine();
    m_NextLine++;
  }
  m_pLastScanline = ReadNextLine();
  m_NextLine++;
  return m_pLastScanline;
}

// Returns true only when the pause stopped the skip before the target was reached; a later
// GetScanline of the target carries on from m_NextLine.
bool CCodec_ScanlineDecoder::SkipToScanline(int32_t line, ITV_Pause* pause) {
  if (line < 0 || line >= m_OutputHeight) return false;
  if (IsCached(line)) return false;
  if (m_NextLine == line || m_NextLine == line + 1) return false;
  if (m_NextLine < 0 || m_NextLine > line) {
    // A decoder that cannot start over stays where it is.
    if (!RewindImpl()) return false;
    m_NextLine = 0;
  }
  // Cleared so that a line from before a rewind is never offered as the last one.
  m_pLastScanline = nullptr;
  while (m_NextLine < line) {
    m_pLastScanline = ReadNextLine();
    m_NextLine++;
    if (pause && pause->NeedToPause()) return true;
  }
  return false;
}

void CCodec_ScanlineDecoder::DownScale(int32_t dest_width, int32_t dest_height) {
  // The absolute value of INT32_MIN does not exist; the largest request means the same.
  auto magnitude = [](int32_t v) { return v >= 0 ? v : (v == INT32_MIN ? INT32_MAX : -v); };
  DownScaleImpl(magnitude(dest_width), magnitude(dest_height));
  // A cache of the same output size is kept along with its lines. Otherwise it is dropped, and
  // when a new one cannot be allocated, lines are decoded without a cache.
  if (m_pDataCache && m_pDataCache->m_Width == m_OutputWidth && m_pDataCache->m_Height == m_OutputHeight) return;
  ClearImageData();
  if (m_Pitch <= 0 || m_OutputHeight <= 0) return;
  const uint64_t bytes =
      static_cast<uint64_t>(m_Pitch) * static_cast<uint64_t>(m_OutputHeight) + sizeof(CCodec_ImageDataCache);
  if (bytes > 0x7FFFFFFFu) return;
  m_pDataCache = static_cast<CCodec_ImageDataCache*>(TV_Alloc(static_cast<uint32_t>(bytes), 1, TV_ALLOC_MAYFAIL));
  if (!m_pDataCache) return;
  m_pDataCache->m_Width = m_OutputWidth;
  m_pDataCache->m_Height = m_OutputHeight;
  m_pDataCache->m_nCachedLines = 0;
}
