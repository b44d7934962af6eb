// Bitmaps of the PostScript renderer: image and imagemask operators over ASCII85 text, the data compressed with
// CCITT Group 4, Flate, RunLength or JPEG where that helps.
#include <cmath>
#include <cstring>

#include "tvcodec/codec/codec_basic.h"
#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/codec/codec_flate.h"
#include "tvcodec/codec/codec_jpeg.h"
#include "tvcodec/codec/codec_manager.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path_stage.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_ps_textbuf.h"

namespace {

CCodec_ModuleManager* CodecModule() { return CTV_GEModule::Get() ? CTV_GEModule::Get()->GetCodecModule() : nullptr; }

int PaintAlpha(uint32_t color, int alpha_flag) {
  return ((alpha_flag >> 8) & 0xFF) ? (alpha_flag & 0xFF) : static_cast<int>(color >> 24);
}

// rows * row_bytes as a block size, or 0 when it is out of the allocator's range.
uint32_t BlockSize(int32_t row_bytes, int32_t rows) {
  const int64_t size = static_cast<int64_t>(row_bytes) * rows;
  return size > 0 && size <= 0x7FFFFFFF ? static_cast<uint32_t>(size) : 0;
}

// Group 4 codes of packed 1-bit rows, for images of more than 128 pixels when the fax encoder is there. True when
// the data were encoded: the packed rows are then freed and the codes take their place.
bool FaxCompressData(int32_t width, int32_t height, uint8_t*& data, uint32_t& size) {
  if (static_cast<int64_t>(width) * height <= 128) return false;
  CCodec_ModuleManager* codec = CodecModule();
  if (!codec || !codec->m_pFaxModule) return false;
  uint8_t* encoded = nullptr;
  uint32_t encoded_size = 0;
  if (!codec->m_pFaxModule->Encode(data, width, height, (width + 7) / 8, encoded, encoded_size) || !encoded) {
    if (encoded) TV_Free(encoded, 0);
    return false;
  }
  TV_Free(data, 0);
  data = encoded;
  size = encoded_size;
  return true;
}

// Flate (level 3 and above) or RunLength data of 1024 bytes or more, kept only when smaller than the source: the
// source is then freed. The filter name is null when the data stay as they are.
const char* PSCompressData(int ps_level, uint8_t*& data, uint32_t& size) {
  if (size < 1024) return nullptr;
  CCodec_ModuleManager* codec = CodecModule();
  if (!codec) return nullptr;
  uint8_t* encoded = nullptr;
  uint32_t encoded_size = 0;
  const char* filter = nullptr;
  if (ps_level >= 3) {
    if (codec->m_pFlateModule && codec->m_pFlateModule->Encode(data, size, encoded, encoded_size))
      filter = "/FlateDecode filter ";
  } else {
    if (codec->m_pBasicModule && codec->m_pBasicModule->RunLengthEncode(data, size, encoded, encoded_size))
      filter = "/RunLengthDecode filter ";
  }
  if (!filter || !encoded || encoded_size >= size) {
    if (encoded) TV_Free(encoded, 0);
    return nullptr;
  }
  TV_Free(data, 0);
  data = encoded;
  size = encoded_size;
  return filter;
}

// Appends a part of an image header, on a line of its own when the current one would grow too long.
void AppendPart(CTV_PSTextBuf& header, const char* text) {
  const int32_t at = header.GetSize();
  header << text;
  header.FitLine(at);
}

// The image matrix of a width by height image, after its depth or its mask flag.
void AppendImageMatrix(CTV_PSTextBuf& header, const char* lead, int32_t width, int32_t height) {
  const int32_t at = header.GetSize();
  header << lead << width << " 0 0 -" << height << " 0 " << height << "]";
  header.FitLine(at + 1);
}

// Frees a block from the core memory manager when it goes.
class CTV_PSBlock {
 public:
  CTV_PSBlock() = default;
  ~CTV_PSBlock() {
    if (m_pData) TV_Free(m_pData, 0);
  }
  CTV_PSBlock(const CTV_PSBlock&) = delete;
  CTV_PSBlock& operator=(const CTV_PSBlock&) = delete;

  uint8_t* m_pData = nullptr;
  uint32_t m_Size = 0;
};

// Owns a converted copy of a bitmap.
class CTV_PSConverted {
 public:
  explicit CTV_PSConverted(CTV_DIBitmap* bitmap) : m_pBitmap(bitmap) {}
  ~CTV_PSConverted() { delete m_pBitmap; }
  CTV_PSConverted(const CTV_PSConverted&) = delete;
  CTV_PSConverted& operator=(const CTV_PSConverted&) = delete;

  CTV_DIBitmap* m_pBitmap;
};

// The rows of a bitmap, top first, row_bytes bytes each, into a new block; three-byte pixels become red, green,
// blue. False when a row or the block cannot be had.
bool CopyRows(const CTV_DIBSource* bitmap, int32_t row_bytes, int32_t bytes_per_pixel, CTV_PSBlock& out) {
  const int32_t height = bitmap->GetHeight();
  out.m_Size = BlockSize(row_bytes, height);
  if (out.m_Size == 0) return false;
  out.m_pData = static_cast<uint8_t*>(TV_Alloc(out.m_Size, 1, 0));
  if (!out.m_pData) return false;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* src = bitmap->GetScanline(row);
    if (!src) return false;
    uint8_t* dest = out.m_pData + static_cast<size_t>(row) * static_cast<size_t>(row_bytes);
    if (bytes_per_pixel != 3) {
      std::memcpy(dest, src, static_cast<size_t>(row_bytes));
      continue;
    }
    for (int32_t x = 0; x < row_bytes; x += 3) {
      dest[x] = src[x + 2];
      dest[x + 1] = src[x + 1];
      dest[x + 2] = src[x];
    }
  }
  return true;
}

// Device pixels a pixel of an image written bounded covers at most along either of its sides.
constexpr double kBoundedPixel = 256;

// A part of an image's pixel grid refined rx times across and ry times down: the columns [x0, x0 + width) and
// rows [y0, y0 + height) of the refined grid, each pixel its source pixel's, in the image's format and palette.
// Without a bitmap when it cannot be made.
class CTV_PSRefined {
 public:
  CTV_PSRefined(const CTV_DIBSource* bitmap, int64_t rx, int64_t ry, int64_t x0, int64_t y0, int32_t width,
                int32_t height) {
    CTV_DIBitmap* part = new CTV_DIBitmap;
    if (!part) return;
    m_pBitmap = part;
    if (!part->Create(width, height, bitmap->GetFormat())) {
      Drop();
      return;
    }
    if (bitmap->GetPalette()) part->CopyPalette(bitmap->GetPalette(), static_cast<uint32_t>(bitmap->GetPaletteSize()));
    const int32_t bytes = bitmap->GetBPP() / 8;
    const int64_t last_row = bitmap->GetHeight() - 1, last_column = bitmap->GetWidth() - 1;
    for (int32_t row = 0; row < height; ++row) {
      const int64_t from_row = (y0 + row) / ry;
      const uint8_t* src = bitmap->GetScanline(static_cast<int32_t>(from_row < last_row ? from_row : last_row));
      uint8_t* dest = part->GetBuffer() + static_cast<size_t>(row) * static_cast<size_t>(part->GetPitch());
      if (!src) {
        Drop();
        return;
      }
      std::memset(dest, 0, static_cast<size_t>(part->GetPitch()));
      for (int32_t x = 0; x < width; ++x) {
        const int64_t from = (x0 + x) / rx < last_column ? (x0 + x) / rx : last_column;
        if (bytes == 0) {
          if (src[from / 8] & (0x80 >> (from % 8))) dest[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          std::memcpy(dest + static_cast<size_t>(x) * bytes, src + static_cast<size_t>(from) * bytes,
                      static_cast<size_t>(bytes));
        }
      }
    }
  }
  ~CTV_PSRefined() { Drop(); }
  CTV_PSRefined(const CTV_PSRefined&) = delete;
  CTV_PSRefined& operator=(const CTV_PSRefined&) = delete;

  CTV_DIBitmap* m_pBitmap = nullptr;

 private:
  void Drop() {
    delete m_pBitmap;
    m_pBitmap = nullptr;
  }
};

}  // namespace

bool CTV_PSRenderer::SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int alpha_flag,
                               CCodec_IccTransform* icc_transform) {
  StartRendering();
  if (!bitmap) return false;
  const float width = static_cast<float>(bitmap->GetWidth());
  const float height = static_cast<float>(bitmap->GetHeight());
  const CTV_Matrix matrix(width, 0, 0, -height, static_cast<float>(left), static_cast<float>(top) + height);
  return DrawDIBits(bitmap, color, &matrix, 0, alpha_flag, icc_transform);
}

bool CTV_PSRenderer::StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width,
                                   int height, uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform) {
  StartRendering();
  const CTV_Matrix matrix(static_cast<float>(width), 0, 0, -static_cast<float>(height), static_cast<float>(left),
                          static_cast<float>(top) + static_cast<float>(height));
  return DrawDIBits(bitmap, color, &matrix, flags, alpha_flag, icc_transform);
}

bool CTV_PSRenderer::DrawDIBits(const CTV_DIBSource* bitmap, uint32_t color, const CTV_Matrix* matrix, uint32_t flags,
                                int alpha_flag, CCodec_IccTransform* icc_transform) {
  StartRendering();
  if (!bitmap || !matrix) return false;
  if ((matrix->a == 0 && matrix->b == 0) || (matrix->c == 0 && matrix->d == 0)) return true;
  if (!IsFiniteMatrix(*matrix)) return true;
  if (bitmap->HasAlpha()) return false;
  if (bitmap->IsAlphaMask() && (PaintAlpha(color, alpha_flag) != 255 || bitmap->GetBPP() != 1)) return false;
  if (bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return false;
  // An image reaching beyond the interpreter's coordinates is bounded to what can show of it.
  const CTV_Matrix& m = *matrix;
  const double limit = kTVRoadPostScript.coordinate_limit;
  for (int corner = 0; corner < 4; ++corner) {
    const double u = corner & 1, v = corner >> 1;
    const double x = m.a * u + m.c * v + m.e, y = m.b * u + m.d * v + m.f;
    if (std::fabs(x) > limit || std::fabs(y) > limit)
      return DrawBoundedDIBits(bitmap, color, m, flags, alpha_flag, icc_transform);
  }
  return WriteDIBits(bitmap, color, m, flags, alpha_flag, icc_transform);
}

bool CTV_PSRenderer::WriteDIBits(const CTV_DIBSource* bitmap, uint32_t color, const CTV_Matrix& matrix, uint32_t flags,
                                 int alpha_flag, CCodec_IccTransform* icc_transform) {
  Write("q\n");
  CTV_PSTextBuf header(m_Column);
  AppendMatrix(header, matrix);
  header << "cm " << bitmap->GetWidth() << " " << bitmap->GetHeight();
  if (!DrawBitmapData(bitmap, color, alpha_flag, icc_transform, flags, header)) {
    Write("\nQ\n");
    return false;
  }
  Write("\nQ\n");
  return true;
}

bool CTV_PSRenderer::DrawBoundedDIBits(const CTV_DIBSource* bitmap, uint32_t color, const CTV_Matrix& m, uint32_t flags,
                                       int alpha_flag, CCodec_IccTransform* icc_transform) {
  // The unit square's part that the clip box (a pixel wider) can see: the box taken back through the matrix, cut
  // to the square side by side, and the box around what is left. A matrix that flattens the square shows
  // nothing.
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  if (!(det != 0) || !std::isfinite(det)) return true;
  const double box[4] = {m_ClipBox.left - 2.0, m_ClipBox.top - 2.0, m_ClipBox.right + 2.0, m_ClipBox.bottom + 2.0};
  struct UV {
    double u, v;
  };
  UV seen[12], cut[12];
  int n = 0;
  static const int kCorners[4] = {0, 1, 3, 2};
  for (int corner : kCorners) {
    const double x = box[corner & 1 ? 2 : 0] - m.e, y = box[corner & 2 ? 3 : 1] - m.f;
    seen[n++] = UV{(m.d * x - m.c * y) / det, (m.a * y - m.b * x) / det};
  }
  for (int side = 0; side < 4; ++side) {
    // Each side of the square keeps the points with u (or v) at least 0 (or at most 1).
    auto value = [side](const UV& p) { return side < 2 ? p.u : p.v; };
    auto inside = [&](const UV& p) { return side % 2 ? value(p) <= 1 : value(p) >= 0; };
    const double at = side % 2 ? 1 : 0;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      const UV& a = seen[(i + n - 1) % n];
      const UV& b = seen[i];
      if (inside(a) != inside(b)) {
        const double t = (at - value(a)) / (value(b) - value(a));
        cut[kept++] = UV{a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
      }
      if (inside(b)) cut[kept++] = b;
    }
    n = kept;
    for (int i = 0; i < n; ++i) seen[i] = cut[i];
  }
  if (n == 0) return true;
  double u0 = 1, u1 = 0, v0 = 1, v1 = 0;
  for (int i = 0; i < n; ++i) {
    u0 = std::fmin(u0, seen[i].u);
    u1 = std::fmax(u1, seen[i].u);
    v0 = std::fmin(v0, seen[i].v);
    v1 = std::fmax(v1, seen[i].v);
  }
  u0 = std::fmax(u0, 0.0);
  v0 = std::fmax(v0, 0.0);
  u1 = std::fmin(u1, 1.0);
  v1 = std::fmin(v1, 1.0);
  if (!(u0 <= u1 && v0 <= v1)) return true;
  // The image's pixels refined until each covers at most kBoundedPixel device pixels along its sides (within the
  // integers), and the columns and rows of that grid the part covers. Rows run down as v runs up.
  const int32_t width = bitmap->GetWidth(), height = bitmap->GetHeight();
  auto refine = [](double side, int32_t pixels) {
    const double most = std::floor(double(1 << 30) / pixels);
    return std::fmax(1.0, std::fmin(std::ceil(side / pixels / kBoundedPixel), most));
  };
  const double rx = refine(std::hypot(m.a, m.b), width), ry = refine(std::hypot(m.c, m.d), height);
  const double grid_w = width * rx, grid_h = height * ry;
  double x0 = std::floor(u0 * grid_w), y0 = std::floor((1 - v1) * grid_h);
  const double x1 = std::ceil(u1 * grid_w), y1 = std::ceil((1 - v0) * grid_h);
  // At least a pixel of the grid, within it.
  const double part_w = std::fmax(1.0, x1 - x0), part_h = std::fmax(1.0, y1 - y0);
  x0 = std::fmax(0.0, std::fmin(x0, grid_w - part_w));
  y0 = std::fmax(0.0, std::fmin(y0, grid_h - part_h));
  if (part_w * part_h > double(1 << 22)) return false;
  CTV_PSRefined part(bitmap, static_cast<int64_t>(rx), static_cast<int64_t>(ry), static_cast<int64_t>(x0),
                     static_cast<int64_t>(y0), static_cast<int32_t>(part_w), static_cast<int32_t>(part_h));
  if (!part.m_pBitmap) return false;
  // The part's unit square onto its place in the image's.
  const double su = part_w / grid_w, sv = part_h / grid_h, tu = x0 / grid_w, tv = 1 - (y0 + part_h) / grid_h;
  const CTV_Matrix placed(static_cast<float>(m.a * su), static_cast<float>(m.b * su), static_cast<float>(m.c * sv),
                          static_cast<float>(m.d * sv), static_cast<float>(m.e + m.a * tu + m.c * tv),
                          static_cast<float>(m.f + m.b * tu + m.d * tv));
  CTV_PSTextBuf clip(m_Column);
  clip << "q " << static_cast<float>(box[0]) << " " << static_cast<float>(box[1]) << " m " << static_cast<float>(box[2])
       << " " << static_cast<float>(box[1]) << " l " << static_cast<float>(box[2]) << " " << static_cast<float>(box[3])
       << " l " << static_cast<float>(box[0]) << " " << static_cast<float>(box[3]) << " l h W n\n";
  Write(clip);
  const bool written = WriteDIBits(part.m_pBitmap, color, placed, flags, alpha_flag, icc_transform);
  Write("Q\n");
  return written;
}

bool CTV_PSRenderer::DrawBitmapData(const CTV_DIBSource* bitmap, uint32_t color, int alpha_flag,
                                    CCodec_IccTransform* icc_transform, uint32_t flags, CTV_PSTextBuf& header) {
  const int32_t width = bitmap->GetWidth();
  const int32_t height = bitmap->GetHeight();
  CTV_PSBlock data;
  // One bit per pixel without a palette: 0 black and 1 white, or for a mask 1 painted. CMYK bits mean the
  // opposite inks and go the colour road below.
  if (bitmap->GetBPP() == 1 && !bitmap->GetPalette() && !bitmap->IsCmykImage()) {
    if (!CopyRows(bitmap, (width + 7) / 8, 1, data)) return false;
    const bool fax = FaxCompressData(width, height, data.m_pData, data.m_Size);
    if (bitmap->IsAlphaMask()) {
      // The colour is set inside the image's q, so it is not remembered past the Q.
      SetColor(color, alpha_flag, icc_transform);
      m_bColorSet = false;
    }
    AppendImageMatrix(header, bitmap->IsAlphaMask() ? " true[" : " 1[", width, height);
    AppendPart(header, "currentfile/ASCII85Decode filter ");
    if (fax) {
      const int32_t at = header.GetSize();
      header << "<</K -1/EndOfBlock false/Columns " << width << "/Rows " << height << ">>/CCITTFaxDecode filter ";
      header.FitLine(at);
    }
    AppendPart(header, bitmap->IsAlphaMask() ? "iM" : "false 1 colorimage");
    header << "\n";
    Write(header);
    WritePSBinary(data.m_pData, data.m_Size);
    return true;
  }

  // Every other bitmap becomes 8-bit gray, 24-bit RGB or 32-bit CMYK.
  const int32_t bpp = bitmap->GetBPP();
  TVDIB_Format convert_to = 0;
  if (icc_transform)
    convert_to = m_bCmykOutput ? TVDIB_Cmyk : TVDIB_Rgb;
  else if (bitmap->IsCmykImage() && bpp <= 8)
    convert_to = TVDIB_Cmyk;
  else if ((bpp <= 8 && bitmap->GetPalette()) || bitmap->GetFormat() == TVDIB_Rgb32)
    convert_to = TVDIB_Rgb;
  CTV_PSConverted converted(convert_to ? bitmap->CloneConvert(convert_to, nullptr, icc_transform) : nullptr);
  if (convert_to && !converted.m_pBitmap) return false;
  const CTV_DIBSource* source = converted.m_pBitmap ? converted.m_pBitmap : bitmap;
  const int32_t bytes_per_pixel = source->GetBPP() / 8;
  if (bytes_per_pixel != 1 && bytes_per_pixel != 3 && bytes_per_pixel != 4) return false;

  const char* filter = nullptr;
  CCodec_ModuleManager* codec = CodecModule();
  if ((flags & TVPS_IMAGE_DCT) && codec && codec->m_pJpegModule &&
      codec->m_pJpegModule->Encode(source, &data.m_pData, &data.m_Size, 75, nullptr, 0, nullptr) && data.m_pData) {
    filter = "/DCTDecode filter ";
  } else {
    if (data.m_pData) TV_Free(data.m_pData, 0);
    data.m_pData = nullptr;
    if (static_cast<int64_t>(width) * bytes_per_pixel > 0x7FFFFFFF) return false;
    if (!CopyRows(source, width * bytes_per_pixel, bytes_per_pixel, data)) return false;
    filter = PSCompressData(m_PSLevel, data.m_pData, data.m_Size);
  }
  AppendImageMatrix(header, " 8[", width, height);
  AppendPart(header, "currentfile/ASCII85Decode filter ");
  if (filter) AppendPart(header, filter);
  const int32_t at = header.GetSize();
  header << "false " << bytes_per_pixel << " colorimage";
  header.FitLine(at);
  header << "\n";
  Write(header);
  WritePSBinary(data.m_pData, data.m_Size);
  return true;
}

void CTV_PSRenderer::WritePSBinary(const uint8_t* data, uint32_t size) {
  CCodec_ModuleManager* codec = CodecModule();
  if (codec && codec->m_pBasicModule) {
    uint8_t* text = nullptr;
    uint32_t text_size = 0;
    if (codec->m_pBasicModule->A85Encode(data, size, text, text_size) && text) {
      for (uint32_t done = 0; done < text_size;) {
        const uint32_t piece = text_size - done < 0x40000000u ? text_size - done : 0x40000000u;
        Output(reinterpret_cast<const char*>(text) + done, static_cast<int32_t>(piece));
        done += piece;
      }
      TV_Free(text, 0);
      return;
    }
    if (text) TV_Free(text, 0);
  }
  // The filter text already promises ASCII85: without the codec layer's encoder the data are encoded here.
  WriteAscii85(data, size);
}

void CTV_PSRenderer::WriteAscii85(const uint8_t* data, uint32_t size) {
  // Groups of four bytes as five digits from '!' ("z" for four zeros), a line break once a line reaches 75
  // characters, the last partial group as its count + 1 digits, and the end marker; written a block at a time.
  char block[4096];
  int used = 0;
  int line = 0;
  auto flush = [&]() {
    Output(block, used);
    used = 0;
  };
  auto group = [&](uint32_t v, int digits) {
    char d[5];
    for (int k = 4; k >= 0; --k) {
      d[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    std::memcpy(block + used, d, static_cast<size_t>(digits));
    used += digits;
    line += digits;
  };
  uint32_t pos = 0;
  while (size - pos >= 4) {
    if (used > static_cast<int>(sizeof(block)) - 8) flush();
    const uint32_t v = (static_cast<uint32_t>(data[pos]) << 24) | (static_cast<uint32_t>(data[pos + 1]) << 16) |
                       (static_cast<uint32_t>(data[pos + 2]) << 8) | data[pos + 3];
    pos += 4;
    if (v == 0) {
      block[used++] = 'z';
      ++line;
    } else {
      group(v, 5);
    }
    if (line >= 75) {
      block[used++] = '\r';
      block[used++] = '\n';
      line = 0;
    }
  }
  if (used > static_cast<int>(sizeof(block)) - 8) flush();
  if (size > pos) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v = (v << 8) | (pos + k < size ? data[pos + k] : 0u);
    group(v, static_cast<int>(size - pos) + 1);
  }
  block[used++] = '~';
  block[used++] = '>';
  flush();
}
