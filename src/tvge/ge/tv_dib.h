// The engine's pixel container. CTV_DIBSource is the read-only view of an image that every consumer of pixels
// takes; CTV_DIBitmap is the concrete bitmap over a pixel buffer that it owns or borrows. Rows are stored
// top-down, pitch bytes apart.
#ifndef TVGE_GE_TV_DIB_H
#define TVGE_GE_TV_DIB_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

class CTV_ClipRgn;
class CTV_DIBitmap;
class CCodec_IccTransform;

// A format code is (flags << 8) | bits per pixel.
typedef int32_t TVDIB_Format;

// Format flags: the pixel is coverage or alpha without colour; the bitmap carries alpha; colours are CMYK.
enum : int32_t {
  TVDIB_FLAG_MASK = 0x01,
  TVDIB_FLAG_ALPHA = 0x02,
  TVDIB_FLAG_CMYK = 0x04,
};

// The fourteen formats.
enum : TVDIB_Format {
  TVDIB_1bppRgb = 0x001,
  TVDIB_8bppRgb = 0x008,
  TVDIB_Rgb = 0x018,
  TVDIB_Rgb32 = 0x020,
  TVDIB_1bppMask = 0x101,
  TVDIB_8bppMask = 0x108,
  TVDIB_8bppRgba = 0x208,
  TVDIB_Rgba = 0x218,
  TVDIB_Argb = 0x220,
  TVDIB_1bppCmyk = 0x401,
  TVDIB_8bppCmyk = 0x408,
  TVDIB_Cmyk = 0x420,
  TVDIB_8bppCmyka = 0x608,
  TVDIB_Cmyka = 0x620,
};

// The channels that a bitmap's channel loading takes; 0 names no channel.
enum TVDIB_Channel {
  TVDIB_ChannelRed = 1,
  TVDIB_ChannelGreen = 2,
  TVDIB_ChannelBlue = 3,
  TVDIB_ChannelCyan = 4,
  TVDIB_ChannelMagenta = 5,
  TVDIB_ChannelYellow = 6,
  TVDIB_ChannelBlack = 7,
  TVDIB_ChannelAlpha = 8,
};

// The byte each channel occupies in a 24- or 32-bit pixel, indexed by channel (entry 0 for "no channel").
extern const uint8_t TVDIB_ChannelOffset[9];

// Buffers of at least this many bytes are requested with the may-fail flag.
#define TVDIB_DEFAULT_ALLOC_THRESHOLD 12000000

// The caller's pause object of resumable work: nonzero asks the running job to return now and be continued by
// a later call. A null pause object never pauses.
class ITV_Pause {
 public:
  virtual bool NeedToPause() = 0;

 protected:
  ~ITV_Pause() = default;
};

class CTV_DIBSource : public CTV_Object {
 public:
  virtual ~CTV_DIBSource();

  // The first byte of pixel data; null for a source without a buffer.
  virtual uint8_t* GetBuffer() const;

  // Row `line` (not range-checked).
  virtual uint8_t* GetScanline(int32_t line) const = 0;

  // Prepares row `line`, asking the pause object; true means the work was suspended.
  virtual bool SkipToScanline(int32_t line, ITV_Pause* pause) const;

  // One row sampled to dest_width pixels; output pixels clip_left .. clip_left + clip_width - 1 are written.
  virtual void DownSampleScanline(int32_t line, uint8_t* dest_scan, int32_t dest_bpp, int32_t dest_width,
                                  bool flip_x, int32_t clip_left, int32_t clip_width) const = 0;

  // A size hint for sources that can decode at a reduced size.
  virtual void SetDownSampleSize(int32_t width, int32_t height) const;

  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetBPP() const { return m_bpp; }
  int32_t GetFormatFlags() const { return m_FormatFlags; }
  TVDIB_Format GetFormat() const { return (m_FormatFlags << 8) + m_bpp; }
  int32_t GetPitch() const { return m_Pitch; }
  uint32_t* GetPalette() const { return m_pPalette; }
  CTV_DIBitmap* GetAlphaMask() const { return m_pAlphaMask; }

  // A coverage or alpha format without colour (flags exactly the mask flag).
  bool IsAlphaMask() const { return m_FormatFlags == TVDIB_FLAG_MASK; }
  bool HasAlpha() const { return (m_FormatFlags & TVDIB_FLAG_ALPHA) != 0; }
  bool IsCmykImage() const { return (m_FormatFlags & TVDIB_FLAG_CMYK) != 0; }

  // Palette entries of the format: 0 for masks, 2 at 1 bpp, 256 at 8 bpp, 0 otherwise.
  int32_t GetPaletteSize() const;

  // The palette entry, or the default palette's value when there is no palette.
  uint32_t GetPaletteEntry(int32_t index) const;

  // Stores one entry, building the default palette first when there is none.
  void SetPaletteEntry(int32_t index, uint32_t color);

  // The index of the colour in the palette (-1 when missing), or its index in the default palette.
  int32_t FindPalette(uint32_t color) const;

  // Copies min(2^bpp, size) entries; null entries (or more than 8 bpp) remove the palette.
  void CopyPalette(const uint32_t* src_palette, uint32_t size = 256);

  // Gives the bitmap an opaque 8-bpp alpha mask when it has none.
  bool BuildAlphaMask();

  // Copies the clip box of an 8-bpp mask into this bitmap's alpha mask; without a mask makes it opaque.
  bool CopyAlphaMask(const CTV_DIBSource* src_mask, const TV_RECT* clip = nullptr);

  // Clips a copy of width x height pixels from (src_left, src_top) of a source of the given size to
  // (dest_left, dest_top) of this bitmap, and to the clip region's box when one is given.
  void GetOverlapRect(int32_t& dest_left, int32_t& dest_top, int32_t& width, int32_t& height, int32_t src_width,
                      int32_t src_height, int32_t& src_left, int32_t& src_top, const CTV_ClipRgn* clip_rgn) const;

  // A copy of the whole bitmap or of a clip rectangle; null when empty or on failure.
  CTV_DIBitmap* Clone(const TV_RECT* clip = nullptr) const;

  // The alpha bytes of a 0x220 bitmap as an 8-bpp mask.
  CTV_DIBitmap* CloneAlphaMask(const TV_RECT* clip = nullptr) const;

  // A mirrored copy.
  CTV_DIBitmap* FlipImage(bool flip_x, bool flip_y) const;

  // The bitmap stretched to |dest_width| x |dest_height| (negative sizes mirror), limited to a clip of the
  // result; flags are the TVDIB_STRETCH_ bits. Null for an empty clip or when the stretch cannot be done.
  CTV_DIBitmap* StretchTo(int32_t dest_width, int32_t dest_height, uint32_t flags = 0,
                          const TV_RECT* clip = nullptr) const;

  // A copy in another format (of the clip rectangle when one is given), translated through the colour
  // transform when one is given; null on failure.
  CTV_DIBitmap* CloneConvert(TVDIB_Format dest_format, const TV_RECT* clip = nullptr,
                             CCodec_IccTransform* icc_transform = nullptr) const;

  // The copy turned by a quarter turn (x and y exchanged, optionally mirrored), limited to a clip of the result.
  CTV_DIBitmap* SwapXY(bool flip_x, bool flip_y, const TV_RECT* dest_clip = nullptr) const;

 protected:
  CTV_DIBSource();

  // Creates the default palette when there is none (1 and 8 bpp only).
  void BuildPalette();

  CTV_DIBitmap* m_pAlphaMask;
  int32_t m_Width;
  int32_t m_Height;
  int32_t m_bpp;
  int32_t m_FormatFlags;
  int32_t m_Pitch;
  uint32_t* m_pPalette;

 private:
  CTV_DIBSource(const CTV_DIBSource&) = delete;
  CTV_DIBSource& operator=(const CTV_DIBSource&) = delete;
};

class CTV_DIBitmap : public CTV_DIBSource {
 public:
  CTV_DIBitmap();
  ~CTV_DIBitmap() override;

  // Sets up the bitmap over a new zero-filled buffer, or over the caller's buffer (not freed by the bitmap).
  // A pitch of 0 means the default pitch, rows padded to 32 bits. Earlier contents are released first.
  bool Create(int32_t width, int32_t height, TVDIB_Format format, uint8_t* buffer = nullptr, int32_t pitch = 0);

  // Fills the pixels with the colour (ARGB, or CMYK for CMYK formats); the alpha mask is left alone.
  void Clear(uint32_t color);

  // Rewrites the bitmap in another format; false leaves it as it was.
  bool ConvertFormat(TVDIB_Format dest_format, CCodec_IccTransform* icc_transform = nullptr);

  // Copies one channel of a source (stretched to this size when it differs) into a channel of this bitmap,
  // converting this bitmap first when it lacks the channel.
  bool LoadChannel(TVDIB_Channel dest_channel, const CTV_DIBSource* src, TVDIB_Channel src_channel);

  // Sets one channel to a constant, converting this bitmap first when it lacks the channel.
  bool LoadChannel(TVDIB_Channel dest_channel, int32_t value);

  // Copies an area of a source into this bitmap, clipped to both.
  bool TransferBitmap(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height, const CTV_DIBSource* src,
                      int32_t src_left, int32_t src_top, CCodec_IccTransform* icc_transform = nullptr);

  // Composites an area of a source bitmap (any format but the masks) onto this bitmap of 8 bpp or more with a
  // blend type, through the clip region when one is given (its box, and its coverage mask for a region of a
  // nonzero type), onto pixels stored red first when rgb_byte_order is set, and through the ICC transform when
  // the engine has an ICC module. The area is clipped to both bitmaps; an empty area succeeds at once.
  bool CompositeBitmap(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height, const CTV_DIBSource* src,
                       int32_t src_left, int32_t src_top, int32_t blend_type = 0,
                       const CTV_ClipRgn* clip_rgn = nullptr, bool rgb_byte_order = false,
                       CCodec_IccTransform* icc_transform = nullptr);

  // Paints a 1- or 8-bpp mask in one colour (ARGB, or CMYK as the alpha flag says) onto this bitmap. The alpha is
  // bits 0-7 of the alpha flag when its bits 8-15 are nonzero, else the colour's alpha; an alpha of 0, or an empty
  // area, succeeds with nothing done.
  bool CompositeMask(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height, const CTV_DIBSource* mask,
                     uint32_t color, int32_t src_left, int32_t src_top, int32_t blend_type = 0,
                     const CTV_ClipRgn* clip_rgn = nullptr, bool rgb_byte_order = false, int32_t alpha_flag = 0,
                     CCodec_IccTransform* icc_transform = nullptr);

  uint8_t* GetBuffer() const override { return m_pBuffer; }
  uint8_t* GetScanline(int32_t line) const override {
    return m_pBuffer ? m_pBuffer + static_cast<intptr_t>(line) * m_Pitch : nullptr;
  }
  void DownSampleScanline(int32_t line, uint8_t* dest_scan, int32_t dest_bpp, int32_t dest_width, bool flip_x,
                          int32_t clip_left, int32_t clip_width) const override;

  bool IsExternalBuffer() const { return m_bExtBuf != 0; }

 private:
  // Releases the buffer (when owned), the palette and the mask, and empties the size fields.
  void Release();

  uint8_t* m_pBuffer;
  int32_t m_bExtBuf;
};

#endif  // TVGE_GE_TV_DIB_H
