#include "tvcodec/codec/codec_jpx.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tvcodec/codec/codec_attribute.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvcodec/codec/codec_pushinput.h"
#include "tvcrt/tv_assert.h"
#include "tvge/ge/tv_dib.h"

namespace {

constexpr const char* kAssertFile = "codec_jpx";

// The first 12 bytes of every JP2-family file.
constexpr uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// The most samples that one image may decode to: the decoder keeps every sample as 32 bits.
constexpr uint64_t kMaxSamples = uint64_t{1} << 28;

// About this many samples are written out between two questions to the pause object.
constexpr uint64_t kStepSamples = 100000;

// A compressed-data source over the caller's buffer.
struct CJpx_MemSource {
  const uint8_t* m_pBuf;  // null once closed
  uint64_t m_Size;
  uint64_t m_Pos;
};

OPJ_SIZE_T Jpx_Read(void* buffer, OPJ_SIZE_T count, void* user) {
  CJpx_MemSource* source = static_cast<CJpx_MemSource*>(user);
  const uint8_t* src_buf = source->m_pBuf;
  if (!TV_ASSERT(src_buf != NULL, kAssertFile)) return static_cast<OPJ_SIZE_T>(-1);
  if (source->m_Pos >= source->m_Size) return static_cast<OPJ_SIZE_T>(-1);
  const uint64_t left = source->m_Size - source->m_Pos;
  const OPJ_SIZE_T n = count < left ? count : static_cast<OPJ_SIZE_T>(left);
  std::memcpy(buffer, src_buf + source->m_Pos, n);
  source->m_Pos += n;
  return n;
}

OPJ_OFF_T Jpx_Skip(OPJ_OFF_T count, void* user) {
  CJpx_MemSource* source = static_cast<CJpx_MemSource*>(user);
  if (count < 0) {
    if (static_cast<uint64_t>(-count) > source->m_Pos) return -1;
    source->m_Pos -= static_cast<uint64_t>(-count);
    return count;
  }
  if (source->m_Pos + static_cast<uint64_t>(count) > source->m_Size) {
    source->m_Pos = source->m_Size;
    return -1;
  }
  source->m_Pos += static_cast<uint64_t>(count);
  return count;
}

OPJ_BOOL Jpx_Seek(OPJ_OFF_T offset, void* user) {
  CJpx_MemSource* source = static_cast<CJpx_MemSource*>(user);
  const uint8_t* src_buf = source->m_pBuf;
  if (!TV_ASSERT(src_buf != NULL, kAssertFile)) return OPJ_FALSE;
  if (offset < 0) return OPJ_FALSE;
  source->m_Pos = static_cast<uint64_t>(offset);
  return OPJ_TRUE;
}

void Jpx_Quiet(const char*, void*) {}

// Records the decoding library's first error message of an operation; defined once the context is.
void Jpx_Error(const char* message, void* user);

uint32_t ReadBe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// Walks the boxes in [p, end): calls `visit` with each box's type and contents; stops at a malformed box.
template <typename Visit>
void WalkBoxes(const uint8_t* p, const uint8_t* end, Visit visit) {
  while (end - p >= 8) {
    uint64_t length = ReadBe(p, 4);
    const uint32_t type = ReadBe(p + 4, 4);
    size_t header = 8;
    if (length == 1) {
      if (end - p < 16) return;
      length = static_cast<uint64_t>(ReadBe(p + 8, 4)) << 32 | ReadBe(p + 12, 4);
      header = 16;
    } else if (length == 0) {
      length = static_cast<uint64_t>(end - p);
    }
    if (length < header || length > static_cast<uint64_t>(end - p)) return;
    visit(type, p + header, p + length);
    p += length;
  }
}

constexpr uint32_t BoxType(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// What the JP2 header box says beyond what the decoder reports.
struct Jp2Header {
  uint32_t color_space = 0;   // enumerated colour space, 0 when none is named
  int32_t mapped_channels = 0;  // channels of a component mapping box, 0 without one
  bool has_resolution = false;
  float resolution = 0;  // vertical grid points per metre, display resolution first
  // A CIELab colour box's ranges and offsets (L, a, b) and illuminant, when it states them.
  bool lab_stated = false;
  uint32_t lab_range[3] = {0, 0, 0};
  uint32_t lab_offset[3] = {0, 0, 0};
  uint32_t lab_illuminant = 0;
  // An ICC profile colour box (methods 2 and 3): the profile's bytes within the caller's data.
  const uint8_t* icc = nullptr;
  uint32_t icc_size = 0;
};

float ResolutionOf(const uint8_t* p, const uint8_t* end) {
  if (end - p < 10) return 0;
  const uint32_t numerator = ReadBe(p, 2);
  const uint32_t denominator = ReadBe(p + 2, 2);
  const int exponent = static_cast<int8_t>(p[8]);
  if (denominator == 0) return 0;
  return static_cast<float>(numerator / static_cast<double>(denominator) * std::pow(10.0, exponent));
}

// The most tile-components (tiles times components) a codestream may declare. Reading the main header sets up
// state for every tile-component, at about 3 KB each and more than linear time, before anything is decoded: a
// hundred-byte file can ask for gigabytes. An image the decoder can deliver (at most kMaxSamples samples) whose
// tiles are at least 128 by 128 stays within this bound.
constexpr uint64_t kMaxTileComponents = kMaxSamples / (128 * 128);

// The packets a codestream may declare: as many as a floor for short and cut files, and as many per byte of the
// codestream beyond it. Every packet of a whole codestream takes at least a byte, but a codestream cut short is
// legal and decodes what it holds; the decoding library visits every packet the header declares all the same, and
// keeps two bytes of state for each, so that a header of a few bytes declaring thousands of layers over thousands
// of precincts costs minutes and a gigabyte whatever follows it.
constexpr uint64_t kMinPackets = uint64_t{1} << 20;
constexpr uint64_t kPacketsPerByte = 32;

// The code-blocks a codestream may declare: one for every kSamplesPerCodeBlock samples it declares (of every
// component of every tile), as many as code-blocks of 32 x 32 samples take with a seventh more for the partial ones
// at the edges of bands and tiles, and at least kMinCodeBlocks, for small images. The decoding library keeps
// structures of about 400 bytes for every code-block of every band of every resolution of every component of every
// tile when it decodes, whatever their size and whatever data follow: an image of 8192 x 8192 samples in
// code-blocks of 4 x 4 takes 1.9 GB. An ordinary file, in code-blocks of 64 x 64 (the encoders' usual size) or
// 32 x 32, stays within the limit at any image size, and its decode takes about 5 bytes per sample (the library's
// samples and the caller's image). At the limit the structures take 26 MB up to 58.7 million samples and 0.45 bytes
// per sample beyond: a file just inside ends within 200 MB up to 33 million samples, and within 4 bytes per sample
// and 100 MB up to 65 million (beyond 69 million, ordinary files too take more).
constexpr uint64_t kMinCodeBlocks = uint64_t{1} << 16;
constexpr uint64_t kSamplesPerCodeBlock = 896;

uint64_t SaturatedAdd(uint64_t a, uint64_t b) { return a > ~uint64_t{0} - b ? ~uint64_t{0} : a + b; }
uint64_t SaturatedMultiply(uint64_t a, uint64_t b) { return a && b > ~uint64_t{0} / a ? ~uint64_t{0} : a * b; }

// What a coding style (COD) or component coding style (COC) marker says of a component's packets and code-blocks:
// its decomposition levels, the code-blocks' width and height exponents and each resolution's precinct size
// exponents (width in the low nibble, height in the high).
struct JpxComponentCoding {
  uint32_t levels;
  uint32_t block_width, block_height;
  uint8_t precincts[33];
};

// Reads the decomposition levels, code-block size and precinct sizes from the part of a COD or COC marker segment
// that starts with the levels; without stated precincts each is 2^15 square. False when the segment is too short
// or declares more levels than the standard allows.
bool ReadComponentCoding(const uint8_t* p, const uint8_t* end, bool precincts_stated, JpxComponentCoding* coding) {
  if (end - p < 5 || p[0] > 32) return false;
  coding->levels = p[0];
  coding->block_width = (p[1] & 15) + 2u;
  coding->block_height = (p[2] & 15) + 2u;
  for (uint32_t r = 0; r <= coding->levels; ++r) {
    if (!precincts_stated) {
      coding->precincts[r] = 0xFF;
    } else if (end - p > static_cast<ptrdiff_t>(5 + r)) {
      coding->precincts[r] = p[5 + r];
    } else {
      return false;
    }
  }
  return true;
}

// The coding of every component as far as packets and code-blocks go, from the main header or from a tile's first
// tile-part header over the main header's.
struct JpxPacketCoding {
  bool has_cod = false;
  uint32_t layers = 0;
  JpxComponentCoding cod = {};
  // Per component: the COC's coding, and whether there is one.
  JpxComponentCoding* coc = nullptr;
  uint8_t* has_coc = nullptr;

  const JpxComponentCoding& Of(uint32_t component) const { return has_coc[component] ? coc[component] : cod; }
};

// Whether the decoding library reads a marker of a header by the length it states. Past any other in a main
// header it looks for the next marker it knows, two bytes at a time from the marker on, whatever length the marker
// states (a tile-part header holding one it refuses; reading on there too counts all it could take). The start of
// the codestream, the start of a tile-part's data and the end of the codestream are not among those it knows in a
// header: it looks on past them as past any other.
bool KnownMarker(uint32_t marker) {
  static constexpr uint16_t kKnown[] = {0xFF50, 0xFF51, 0xFF52, 0xFF53, 0xFF55, 0xFF57, 0xFF58, 0xFF59,
                                        0xFF5C, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60, 0xFF61, 0xFF63, 0xFF64,
                                        0xFF74, 0xFF75, 0xFF77, 0xFF78, 0xFF90, 0xFF91};
  for (uint16_t known : kKnown)
    if (known == marker) return true;
  return false;
}

// Walks the marker segments of a header from the marker at p as the decoding library finds them, up to the marker
// `last` or the end of the data: visit(marker, contents, end of contents) for each segment read by its length,
// until it returns false. The place where the walk stopped; segments too short to read end it (the library
// refuses them itself).
template <typename Visit>
const uint8_t* WalkHeader(const uint8_t* p, const uint8_t* end, uint32_t last, Visit visit) {
  while (end - p >= 2) {
    const uint32_t marker = ReadBe(p, 2);
    if (marker == last || marker < 0xFF00) return p;
    if (!KnownMarker(marker)) {
      for (p += 2; end - p >= 2; p += 2) {
        const uint32_t next = ReadBe(p, 2);
        if (next == last || (next >= 0xFF00 && KnownMarker(next))) break;
      }
      continue;
    }
    if (end - p < 4) return end;
    const uint32_t length = ReadBe(p + 2, 2);
    if (length < 2 || static_cast<uint64_t>(end - p - 2) < length) return end;
    if (!visit(marker, p + 4, p + 2 + length)) return p;
    p += 2 + length;
  }
  return end;
}

// Reads the COD and COC marker segments from the marker at p up to the end marker `last` (or the end of the
// data); the place where it stopped. Segments too short to read are left to the decoding library.
const uint8_t* ReadCodingMarkers(const uint8_t* p, const uint8_t* end, uint32_t last, uint32_t components,
                                 JpxPacketCoding* coding) {
  return WalkHeader(p, end, last, [&](uint32_t marker, const uint8_t* segment, const uint8_t* segment_end) {
    if (marker == 0xFF52 && segment_end - segment >= 5) {
      JpxComponentCoding cod;
      if (ReadComponentCoding(segment + 5, segment_end, segment[0] & 1, &cod)) {
        coding->has_cod = true;
        coding->layers = ReadBe(segment + 2, 2);
        coding->cod = cod;
      }
    } else if (marker == 0xFF53) {
      const int index_bytes = components < 257 ? 1 : 2;
      if (segment_end - segment >= index_bytes + 1) {
        const uint32_t component = ReadBe(segment, index_bytes);
        JpxComponentCoding coc;
        if (component < components &&
            ReadComponentCoding(segment + index_bytes + 1, segment_end, segment[index_bytes] & 1, &coc)) {
          coding->coc[component] = coc;
          coding->has_coc[component] = 1;
        }
      }
    }
    return true;
  });
}

// The name of the first marker in a tile-part header, from the marker at p up to the start of its data (SOD),
// that the standard allows only in the main header and a tile's first tile-part (the coding and quantisation
// styles and the region of interest); null when there is none. Where the library decodes a tile, it takes such a
// marker from any of the tile's tile-parts, the last one winning.
const char* FirstTileMarker(const uint8_t* p, const uint8_t* end) {
  const char* found = nullptr;
  WalkHeader(p, end, 0xFF93, [&](uint32_t marker, const uint8_t*, const uint8_t*) {
    switch (marker) {
      case 0xFF52:
        found = "COD";
        break;
      case 0xFF53:
        found = "COC";
        break;
      case 0xFF5C:
        found = "QCD";
        break;
      case 0xFF5D:
        found = "QCC";
        break;
      case 0xFF5E:
        found = "RGN";
        break;
      default:
        break;
    }
    return !found;
  });
  return found;
}

inline uint64_t CeilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The image and tiling of a size marker (SIZ), for the count of a tile's packets.
struct JpxTiling {
  uint64_t image_left, image_top, image_right, image_bottom;
  uint64_t tile_left, tile_top, tile_width, tile_height, across;
  uint32_t components;
  const uint8_t* sampling;  // per component: precision, horizontal and vertical subsampling
};

// What the decoding library sets up for one tile.
struct JpxTileCount {
  uint64_t packets = 0;
  uint64_t code_blocks = 0;
  uint64_t samples = 0;
};

// The cells of a grid of 2^exponent that the span [from, to) meets.
inline uint64_t GridCells(uint64_t from, uint64_t to, uint32_t exponent) {
  return to > from ? CeilDiv(to, uint64_t{1} << exponent) - (from >> exponent) : 0;
}

// The packets of one tile, layers times the precincts of every resolution of every component, its code-blocks,
// those of every band of every resolution of every component, and its samples, those of every component; each
// resolution's grid cut into precincts, and each band's into code-blocks, from the tile-component's corner as the
// standard places them. A code-block is no larger than its precinct, so the precinct partition cuts no code-block
// further.
JpxTileCount CountTile(const JpxTiling& tiling, uint64_t tile, const JpxPacketCoding& coding) {
  const uint64_t i = tile % tiling.across, j = tile / tiling.across;
  const uint64_t x0 = std::max(tiling.tile_left + i * tiling.tile_width, tiling.image_left);
  const uint64_t x1 = std::min(tiling.tile_left + (i + 1) * tiling.tile_width, tiling.image_right);
  const uint64_t y0 = std::max(tiling.tile_top + j * tiling.tile_height, tiling.image_top);
  const uint64_t y1 = std::min(tiling.tile_top + (j + 1) * tiling.tile_height, tiling.image_bottom);
  uint64_t precincts = 0;
  JpxTileCount count;
  for (uint32_t c = 0; c < tiling.components; ++c) {
    const uint64_t dx = tiling.sampling[3 * c + 1] ? tiling.sampling[3 * c + 1] : 1;
    const uint64_t dy = tiling.sampling[3 * c + 2] ? tiling.sampling[3 * c + 2] : 1;
    // The tile-component's samples.
    const uint64_t cx0 = CeilDiv(x0, dx), cx1 = CeilDiv(x1, dx), cy0 = CeilDiv(y0, dy), cy1 = CeilDiv(y1, dy);
    count.samples = SaturatedAdd(count.samples, SaturatedMultiply(cx1 - cx0, cy1 - cy0));
    const JpxComponentCoding& component = coding.Of(c);
    for (uint32_t r = 0; r <= component.levels; ++r) {
      // The resolution's grid: the tile-component's, divided by two once for each level above it.
      const uint32_t down = component.levels - r;
      const uint64_t rx0 = CeilDiv(cx0, uint64_t{1} << down), rx1 = CeilDiv(cx1, uint64_t{1} << down);
      const uint64_t ry0 = CeilDiv(cy0, uint64_t{1} << down), ry1 = CeilDiv(cy1, uint64_t{1} << down);
      if (rx1 <= rx0 || ry1 <= ry0) continue;
      const uint32_t px = component.precincts[r] & 15, py = component.precincts[r] >> 4;
      precincts = SaturatedAdd(precincts, SaturatedMultiply(GridCells(rx0, rx1, px), GridCells(ry0, ry1, py)));
      // The bands: the lowest resolution's one, each higher one's three, each on a grid of half the resolution's
      // (n = the levels below the band) shifted by half a step where the band is a high-pass one; code-blocks no
      // larger than the band's precincts (one step smaller than the resolution's above the lowest).
      const uint32_t n = r == 0 ? down : down + 1;
      const uint32_t bw = std::min(component.block_width, r == 0 ? px : px ? px - 1 : 0);
      const uint32_t bh = std::min(component.block_height, r == 0 ? py : py ? py - 1 : 0);
      for (uint32_t band = r == 0 ? 0 : 1; band <= (r == 0 ? 0u : 3u); ++band) {
        const uint64_t ox = band & 1 ? uint64_t{1} << (n - 1) : 0, oy = band & 2 ? uint64_t{1} << (n - 1) : 0;
        const uint64_t bx0 = cx0 > ox ? CeilDiv(cx0 - ox, uint64_t{1} << n) : 0;
        const uint64_t bx1 = cx1 > ox ? CeilDiv(cx1 - ox, uint64_t{1} << n) : 0;
        const uint64_t by0 = cy0 > oy ? CeilDiv(cy0 - oy, uint64_t{1} << n) : 0;
        const uint64_t by1 = cy1 > oy ? CeilDiv(cy1 - oy, uint64_t{1} << n) : 0;
        count.code_blocks =
            SaturatedAdd(count.code_blocks, SaturatedMultiply(GridCells(bx0, bx1, bw), GridCells(by0, by1, bh)));
      }
    }
  }
  count.packets = SaturatedMultiply(precincts, coding.layers);
  return count;
}

// Why a codestream is refused for declaring more packets than its length can justify (see kMinPackets) or more
// code-blocks than its samples justify (see kMinCodeBlocks), or for restating a tile's coding after its first
// tile-part, into reason; false when it may be read. p is the codestream's start marker, whose size marker is
// whole and declares a tiling of at most kMaxTileComponents tile-components. The main header's coding style
// markers set every tile's packets; a tile's first tile-part may set its own. Where the markers cannot be read
// the decoding library refuses the codestream itself.
bool RefusesPackets(const uint8_t* p, uint64_t length, char* reason, size_t reason_size) {
  const uint8_t* end = p + length;
  const uint32_t siz_length = ReadBe(p + 4, 2);
  JpxTiling tiling;
  tiling.image_right = ReadBe(p + 8, 4);
  tiling.image_bottom = ReadBe(p + 12, 4);
  tiling.image_left = ReadBe(p + 16, 4);
  tiling.image_top = ReadBe(p + 20, 4);
  tiling.tile_width = ReadBe(p + 24, 4);
  tiling.tile_height = ReadBe(p + 28, 4);
  tiling.tile_left = ReadBe(p + 32, 4);
  tiling.tile_top = ReadBe(p + 36, 4);
  tiling.components = ReadBe(p + 40, 2);
  tiling.sampling = p + 42;
  if (!tiling.components || siz_length != 38 + 3 * tiling.components || length - 4 < siz_length) return false;
  if (tiling.image_left >= tiling.image_right || tiling.image_top >= tiling.image_bottom ||
      tiling.tile_left > tiling.image_left || tiling.tile_top > tiling.image_top)
    return false;
  tiling.across = CeilDiv(tiling.image_right - tiling.tile_left, tiling.tile_width);
  const uint64_t tiles = tiling.across * CeilDiv(tiling.image_bottom - tiling.tile_top, tiling.tile_height);

  JpxPacketCoding main_coding, tile_coding;
  main_coding.coc = static_cast<JpxComponentCoding*>(TV_Alloc(tiling.components, sizeof(JpxComponentCoding), 0));
  main_coding.has_coc = static_cast<uint8_t*>(TV_Alloc(tiling.components, 2, 0));
  tile_coding.coc = static_cast<JpxComponentCoding*>(TV_Alloc(tiling.components, sizeof(JpxComponentCoding), 0));
  // Per tile, its count under the main header's coding.
  JpxTileCount* counts = static_cast<JpxTileCount*>(TV_Alloc(static_cast<uint32_t>(tiles), sizeof(JpxTileCount), 0));
  bool refused = false;
  if (!main_coding.coc || !main_coding.has_coc || !tile_coding.coc || !counts) {
    std::snprintf(reason, reason_size, "out of memory");
    refused = true;
  } else {
    std::memset(main_coding.has_coc, 0, static_cast<size_t>(tiling.components) * 2);
    tile_coding.has_coc = main_coding.has_coc + tiling.components;
    const uint8_t* q = ReadCodingMarkers(p + 4 + siz_length, end, 0xFF90, tiling.components, &main_coding);
    for (uint64_t t = 0; main_coding.has_cod && t < tiles; ++t) counts[t] = CountTile(tiling, t, main_coding);
    // The tile-parts, each from its start-of-tile-part marker (SOT) by the length it states: the first one of a
    // tile may restate the coding of the tile, a later one may not.
    uint8_t seen[kMaxTileComponents / 8] = {};
    while (main_coding.has_cod && !refused && end - q >= 12 && ReadBe(q, 2) == 0xFF90) {
      const uint32_t tile = ReadBe(q + 4, 2);
      const uint32_t part_length = ReadBe(q + 6, 4);
      if (tile < tiles && seen[tile / 8] >> (tile % 8) & 1) {
        if (const char* marker = FirstTileMarker(q + 12, end)) {
          std::snprintf(reason, reason_size,
                        "tile-part %u of tile %u holds a %s marker, which only the main header and a tile's first "
                        "tile-part may hold",
                        q[10], tile, marker);
          refused = true;
        }
      } else if (tile < tiles) {
        seen[tile / 8] |= static_cast<uint8_t>(1 << (tile % 8));
        std::memset(tile_coding.has_coc, 0, tiling.components);
        tile_coding.has_cod = false;
        ReadCodingMarkers(q + 12, end, 0xFF93, tiling.components, &tile_coding);
        bool restated = tile_coding.has_cod;
        // A tile's COC stands over its COD, which stands over the main header's COC and COD.
        for (uint32_t c = 0; c < tiling.components; ++c) {
          restated = restated || tile_coding.has_coc[c];
          if (!tile_coding.has_cod && !tile_coding.has_coc[c] && main_coding.has_coc[c]) {
            tile_coding.coc[c] = main_coding.coc[c];
            tile_coding.has_coc[c] = 1;
          }
        }
        if (!tile_coding.has_cod) {
          tile_coding.layers = main_coding.layers;
          tile_coding.cod = main_coding.cod;
        }
        if (restated) counts[tile] = CountTile(tiling, tile, tile_coding);
      }
      if (part_length < 14 || part_length > static_cast<uint64_t>(end - q)) break;
      q += part_length;
    }
    JpxTileCount total;
    for (uint64_t t = 0; main_coding.has_cod && t < tiles; ++t) {
      total.packets = SaturatedAdd(total.packets, counts[t].packets);
      total.code_blocks = SaturatedAdd(total.code_blocks, counts[t].code_blocks);
      total.samples = SaturatedAdd(total.samples, counts[t].samples);
    }
    const uint64_t allowed = kMinPackets + kPacketsPerByte * length;
    const uint64_t blocks_allowed = std::max(kMinCodeBlocks, total.samples / kSamplesPerCodeBlock);
    if (!refused && total.packets > allowed) {
      std::snprintf(reason, reason_size,
                    "the codestream declares %llu packets (layers by precincts by components of every tile), more "
                    "than its %llu bytes can hold (at most %llu)",
                    static_cast<unsigned long long>(total.packets), static_cast<unsigned long long>(length),
                    static_cast<unsigned long long>(allowed));
      refused = true;
    } else if (!refused && total.code_blocks > blocks_allowed) {
      std::snprintf(reason, reason_size,
                    "the codestream declares %llu code-blocks (of every band, resolution, component and tile) for "
                    "%llu samples, more than the decoding library's structures for them may take (at most %llu)",
                    static_cast<unsigned long long>(total.code_blocks), static_cast<unsigned long long>(total.samples),
                    static_cast<unsigned long long>(blocks_allowed));
      refused = true;
    }
  }
  TV_Free(counts, 0);
  TV_Free(main_coding.coc, 0);
  TV_Free(main_coding.has_coc, 0);
  TV_Free(tile_coding.coc, 0);
  return refused;
}

// The codestream the decoding library reads. A raw codestream is the data themselves. In a JP2-family file it is
// the contents of the first contiguous codestream box among the top-level boxes, which the library reads from
// after the box header to the end of the data whatever length the box states (one shorter than its header, or
// one past the end, included); a box before it whose length the library refuses ends the search. Null when there
// is none.
const uint8_t* FindCodestream(const uint8_t* data, uint64_t size, bool jp2, uint64_t* codestream_size) {
  if (!jp2) {
    *codestream_size = size;
    return data;
  }
  uint64_t pos = 0;
  while (size - pos >= 8) {
    uint64_t length = ReadBe(data + pos, 4);
    const uint32_t type = ReadBe(data + pos + 4, 4);
    uint64_t header = 8;
    if (length == 1) {
      if (size - pos < 16) return nullptr;
      length = static_cast<uint64_t>(ReadBe(data + pos + 8, 4)) << 32 | ReadBe(data + pos + 12, 4);
      header = 16;
    }
    if (type == BoxType("jp2c")) {
      *codestream_size = size - pos - header;
      return data + pos + header;
    }
    if (length < header || length > size - pos) return nullptr;
    pos += length;
  }
  return nullptr;
}

// Why the codestream the library would read is refused before the library sees it, into reason; false when it
// may be read. The standard puts the image and tile size marker (SIZ) right after the start of the codestream
// (SOC); the library would also skip other markers and fill bytes to find it, so a codestream where anything else
// comes second is refused, and so the tile count checked is the one the library would set up. A tiling the
// library refuses anyway is left to it.
bool RefusesCodestream(const uint8_t* data, uint64_t size, bool jp2, char* reason, size_t reason_size) {
  uint64_t length = 0;
  const uint8_t* p = FindCodestream(data, size, jp2, &length);
  if (!p) {
    std::snprintf(reason, reason_size, "no contiguous codestream box");
    return true;
  }
  if (length < 4 || ReadBe(p, 2) != 0xFF4F) {
    std::snprintf(reason, reason_size, "the codestream does not begin with its start marker");
    return true;
  }
  if (ReadBe(p + 2, 2) != 0xFF51) {
    std::snprintf(reason, reason_size, "the image and tile size marker does not follow the start of the codestream");
    return true;
  }
  // The marker's length, capabilities, the image's and the tiles' sizes and offsets, and the component count: 42
  // bytes with the two markers.
  if (length < 42) {
    std::snprintf(reason, reason_size, "the codestream ends within its image and tile size marker");
    return true;
  }
  const uint64_t image_right = ReadBe(p + 8, 4);
  const uint64_t image_bottom = ReadBe(p + 12, 4);
  const uint64_t tile_width = ReadBe(p + 24, 4);
  const uint64_t tile_height = ReadBe(p + 28, 4);
  const uint64_t tile_left = ReadBe(p + 32, 4);
  const uint64_t tile_top = ReadBe(p + 36, 4);
  const uint64_t components = ReadBe(p + 40, 2);
  if (!tile_width || !tile_height || image_right <= tile_left || image_bottom <= tile_top) return false;
  const uint64_t across = (image_right - tile_left + tile_width - 1) / tile_width;
  const uint64_t down = (image_bottom - tile_top + tile_height - 1) / tile_height;
  // Each factor is below 2^32 and the component count below 2^16: the product is taken in steps that cannot
  // overflow.
  if (across > kMaxTileComponents || down > kMaxTileComponents || across * down * components > kMaxTileComponents) {
    std::snprintf(reason, reason_size,
                  "the codestream declares %llu x %llu tiles of %llu components, more than %llu tile-components",
                  static_cast<unsigned long long>(across), static_cast<unsigned long long>(down),
                  static_cast<unsigned long long>(components), static_cast<unsigned long long>(kMaxTileComponents));
    return true;
  }
  return RefusesPackets(p, length, reason, reason_size);
}

Jp2Header ParseJp2Header(const uint8_t* data, uint64_t size) {
  Jp2Header header;
  bool have_colour = false;
  bool have_display = false;
  WalkBoxes(data, data + size, [&](uint32_t type, const uint8_t* p, const uint8_t* end) {
    if (type != BoxType("jp2h")) return;
    WalkBoxes(p, end, [&](uint32_t sub, const uint8_t* q, const uint8_t* qend) {
      if (sub == BoxType("colr") && !have_colour && qend - q >= 3) {
        have_colour = true;
        if (q[0] == 1 && qend - q >= 7) {
          header.color_space = ReadBe(q + 3, 4);
          // CIELab with its ranges, offsets and illuminant stated: RL, OL, RA, OA, RB, OB, IL.
          if (header.color_space == CODEC_JPX_SPACE_CIELAB && qend - q >= 35) {
            header.lab_stated = true;
            for (int k = 0; k < 3; ++k) {
              header.lab_range[k] = ReadBe(q + 7 + 8 * k, 4);
              header.lab_offset[k] = ReadBe(q + 11 + 8 * k, 4);
            }
            header.lab_illuminant = ReadBe(q + 31, 4);
          }
        } else if ((q[0] == 2 || q[0] == 3) && qend - q > 3) {
          header.icc = q + 3;
          header.icc_size = static_cast<uint32_t>(qend - q - 3);
        }
      } else if (sub == BoxType("cmap")) {
        header.mapped_channels = static_cast<int32_t>((qend - q) / 4);
      } else if (sub == BoxType("res ")) {
        WalkBoxes(q, qend, [&](uint32_t res, const uint8_t* r, const uint8_t* rend) {
          if (res == BoxType("resd")) {
            header.resolution = ResolutionOf(r, rend);
            header.has_resolution = have_display = true;
          } else if (res == BoxType("resc") && !have_display) {
            header.resolution = ResolutionOf(r, rend);
            header.has_resolution = true;
          }
        });
      }
    });
  });
  return header;
}

}  // namespace

// How the first channels become sRGB on output.
enum JpxColorConversion { kJpxAsIs, kJpxYcc, kJpxLab, kJpxIcc };

// One decoder.
struct CJpxContext : public CTV_Object {
  CJpxContext()
      : m_pCodec(nullptr),
        m_pStream(nullptr),
        m_pImage(nullptr),
        m_bJp2(false),
        m_ColorSpaceFlag(0),
        m_pDest(nullptr),
        m_pChannelBufs(nullptr),
        m_pColumns(nullptr),
        m_nChannels(0),
        m_RowGap(0),
        m_bStarted(false),
        m_bDecoded(false),
        m_Status(0),
        m_NextRow(0),
        m_Conversion(kJpxAsIs),
        m_pIccModule(nullptr),
        m_pIccTransform(nullptr),
        m_nIccChannels(0),
        m_pIccRow(nullptr),
        m_pErrorText(nullptr),
        m_bErrorRecorded(false) {
    std::memset(&m_Source, 0, sizeof(m_Source));
    std::memset(m_LabScale, 0, sizeof(m_LabScale));
    std::memset(m_LabOffset, 0, sizeof(m_LabOffset));
    std::memset(m_LabToRgb, 0, sizeof(m_LabToRgb));
    std::memset(m_LabWhite, 0, sizeof(m_LabWhite));
  }
  ~CJpxContext() {
    if (m_pChannelBufs) TV_Free(m_pChannelBufs, 0);
    if (m_pColumns) TV_Free(m_pColumns, 0);
    if (m_pIccRow) TV_Free(m_pIccRow, 0);
    if (m_pIccModule) {
      m_pIccModule->DestroyTransform(m_pIccTransform);
      delete m_pIccModule;
    }
    m_Source.m_pBuf = nullptr;
    if (m_pImage) opj_image_destroy(m_pImage);
    if (m_pCodec) opj_destroy_codec(m_pCodec);
    if (m_pStream) opj_stream_destroy(m_pStream);
  }

  bool Init(const uint8_t* data, uint32_t size);
  uint32_t Width() const { return m_pImage->x1 - m_pImage->x0; }
  uint32_t Height() const { return m_pImage->y1 - m_pImage->y0; }
  // The channels delivered: the codestream's components, or those of a JP2 header's component mapping.
  uint32_t OutputChannels() const {
    if (!m_ColorSpaceFlag && m_bJp2 && m_Header.mapped_channels > 0)
      return static_cast<uint32_t>(m_Header.mapped_channels);
    return m_pImage->numcomps;
  }
  // Chooses the colour conversion that the JP2 header asks for; false when memory runs out.
  bool ChooseConversion();
  void SetLab();
  void FillWhite();
  // Writes rows [first, last) of the decoded image into the destination.
  void WriteRows(uint32_t first, uint32_t last);
  // Starts recording the decoding library's messages for an operation.
  void BeginOperation() { m_bErrorRecorded = false; }
  // Makes the reason the module's last-error text, unless the decoding library said why this operation failed;
  // false.
  bool Fail(const char* reason) {
    if (!m_bErrorRecorded) Codec_SetLastError(m_pErrorText, reason);
    m_bErrorRecorded = true;
    return false;
  }

  CJpx_MemSource m_Source;
  opj_codec_t* m_pCodec;
  opj_stream_t* m_pStream;
  opj_image_t* m_pImage;
  bool m_bJp2;
  Jp2Header m_Header;
  int32_t m_ColorSpaceFlag;
  // The output: the caller's buffer, one pointer per channel (buffer + the channel's offset), the pixel gap (the
  // channel count) and the row gap.
  uint8_t* m_pDest;
  uint8_t** m_pChannelBufs;
  // Per channel, the component column of every output column.
  int32_t* m_pColumns;
  int32_t m_nChannels;
  int32_t m_RowGap;
  bool m_bStarted;
  bool m_bDecoded;
  int32_t m_Status;
  // The region still to write out: rows from here to the bottom.
  uint32_t m_NextRow;
  JpxColorConversion m_Conversion;
  // CIELab: per component, L*, a* or b* = (sample - offset) * scale; the matrix from XYZ relative to the
  // illuminant's white to linear sRGB, and that white.
  double m_LabScale[3];
  double m_LabOffset[3];
  double m_LabToRgb[9];
  double m_LabWhite[3];
  // An ICC profile: the colour module's transform of the first channels to sRGB (blue, green, red out) and a row
  // of its input and output.
  CCodec_IccModule* m_pIccModule;
  CCodec_IccTransform* m_pIccTransform;
  int32_t m_nIccChannels;
  uint8_t* m_pIccRow;
  // The module's last-error text, and whether this operation recorded a message yet.
  char* m_pErrorText;
  bool m_bErrorRecorded;
};

namespace {

void Jpx_Error(const char* message, void* user) {
  CJpxContext* context = static_cast<CJpxContext*>(user);
  if (!context || !context->m_pErrorText || context->m_bErrorRecorded || !message) return;
  context->m_bErrorRecorded = true;
  // The library ends its messages with a line feed; the text keeps the message alone.
  char text[256];
  size_t length = std::strlen(message);
  if (length > sizeof(text) - 1) length = sizeof(text) - 1;
  std::memcpy(text, message, length);
  while (length && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  text[length] = 0;
  Codec_SetLastError(context->m_pErrorText, text);
}

// The white points (X, Y, Z) of the illuminants a CIELab colour box may name; D50 for any other.
void IlluminantWhite(uint32_t illuminant, double* white) {
  static const struct {
    uint32_t code;
    double xyz[3];
  } kWhites[] = {
      {0x00443635, {0.95047, 1.0, 1.08883}},  // D65
      {0x00443735, {0.94972, 1.0, 1.22638}},  // D75
      {0x00443535, {0.95682, 1.0, 0.92149}},  // D55
      {0x00005341, {1.09850, 1.0, 0.35585}},  // A
      {0x00005343, {0.98074, 1.0, 1.18232}},  // C
      {0x00004632, {0.99187, 1.0, 0.67395}},  // F2
      {0x00004637, {0.95044, 1.0, 1.08755}},  // F7
      {0x00463131, {1.00966, 1.0, 0.64370}},  // F11
  };
  white[0] = 0.96422;
  white[1] = 1.0;
  white[2] = 0.82521;
  for (const auto& entry : kWhites) {
    if (entry.code == illuminant) {
      for (int k = 0; k < 3; ++k) white[k] = entry.xyz[k];
    }
  }
}

void Multiply3(const double* a, const double* b, double* out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

inline uint8_t SrgbByte(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5);
}

inline double LabInverse(double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); }

}  // namespace

bool CJpxContext::Init(const uint8_t* data, uint32_t size) {
  if (!data || size < 12) return Fail("fewer than 12 bytes of data");
  m_Source.m_pBuf = data;
  m_Source.m_Size = size;
  m_Source.m_Pos = 0;
  m_bJp2 = std::memcmp(data, kJp2Signature, sizeof(kJp2Signature)) == 0;
  char reason[CODEC_LAST_ERROR_SIZE];
  if (RefusesCodestream(data, size, m_bJp2, reason, sizeof(reason))) return Fail(reason);
  // The coded data are all in memory: the stream's read buffer need be no larger than they are.
  m_pStream = opj_stream_create(size < OPJ_J2K_STREAM_CHUNK_SIZE ? size : OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!m_pStream) return Fail("out of memory");
  opj_stream_set_user_data(m_pStream, &m_Source, nullptr);
  opj_stream_set_user_data_length(m_pStream, size);
  opj_stream_set_read_function(m_pStream, Jpx_Read);
  opj_stream_set_skip_function(m_pStream, Jpx_Skip);
  opj_stream_set_seek_function(m_pStream, Jpx_Seek);
  m_pCodec = opj_create_decompress(m_bJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!m_pCodec) return Fail("out of memory");
  opj_set_error_handler(m_pCodec, Jpx_Error, this);
  opj_set_warning_handler(m_pCodec, Jpx_Quiet, nullptr);
  opj_set_info_handler(m_pCodec, Jpx_Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // With the colour-space flag the codestream's components are delivered as they are, without the JP2
  // header's palette and channel definitions.
  if (m_ColorSpaceFlag) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(m_pCodec, &parameters)) return Fail("the decoding library refused its parameters");
  if (!opj_read_header(m_pStream, m_pCodec, &m_pImage) || !m_pImage)
    return Fail("the decoding library could not read the header");
  if (m_pImage->x1 <= m_pImage->x0 || m_pImage->y1 <= m_pImage->y0 || m_pImage->numcomps == 0)
    return Fail("the image has no pixels or no components");
  if (m_bJp2) m_Header = ParseJp2Header(data, size);
  return true;
}

// The default CIELab ranges (L* 0 to 100, a* -85 to 85, b* -75 to 125) or those stated, and the matrix from XYZ
// relative to the illuminant's white, adapted to D65 by the Bradford transform, to linear sRGB.
void CJpxContext::SetLab() {
  for (int k = 0; k < 3; ++k) {
    const opj_image_comp_t& comp = m_pImage->comps[k];
    const uint32_t prec = comp.prec >= 1 && comp.prec <= 31 ? comp.prec : 8;
    const double top = std::ldexp(1.0, static_cast<int>(prec)) - 1;
    double range, offset;
    if (m_Header.lab_stated) {
      range = m_Header.lab_range[k];
      offset = m_Header.lab_offset[k];
    } else {
      static const double kRange[3] = {100, 170, 200};
      range = kRange[k];
      offset = k == 0 ? 0 : k == 1 ? std::ldexp(1.0, static_cast<int>(prec) - 1) : 3 * std::ldexp(1.0, static_cast<int>(prec) - 3);
    }
    m_LabScale[k] = range / top;
    m_LabOffset[k] = offset;
  }
  IlluminantWhite(m_Header.lab_illuminant, m_LabWhite);
  static const double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  static const double kBradfordInverse[9] = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                             0.0492912, -0.0085287, 0.0400428, 0.9684867};
  static const double kXyzToSrgb[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                       0.0415560, 0.0556434,  -0.2040259, 1.0572252};
  static const double kD65[3] = {0.95047, 1.0, 1.08883};
  double cone_white[3], cone_d65[3];
  for (int r = 0; r < 3; ++r) {
    cone_white[r] = kBradford[r * 3] * m_LabWhite[0] + kBradford[r * 3 + 1] * m_LabWhite[1] + kBradford[r * 3 + 2] * m_LabWhite[2];
    cone_d65[r] = kBradford[r * 3] * kD65[0] + kBradford[r * 3 + 1] * kD65[1] + kBradford[r * 3 + 2] * kD65[2];
  }
  double scaled[9], adapt[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) scaled[r * 3 + c] = kBradford[r * 3 + c] * cone_d65[r] / cone_white[r];
  Multiply3(kBradfordInverse, scaled, adapt);
  Multiply3(kXyzToSrgb, adapt, m_LabToRgb);
}

bool CJpxContext::ChooseConversion() {
  m_Conversion = kJpxAsIs;
  if (m_ColorSpaceFlag || !m_bJp2) return true;
  const uint32_t space = m_Header.color_space;
  if ((space == CODEC_JPX_SPACE_SYCC || space == CODEC_JPX_SPACE_ESYCC) && m_nChannels >= 3) {
    m_Conversion = kJpxYcc;
  } else if (space == CODEC_JPX_SPACE_CIELAB && m_nChannels >= 3 && m_pImage->numcomps >= 3) {
    m_Conversion = kJpxLab;
    SetLab();
  } else if (m_Header.icc && (m_nChannels == 1 || m_nChannels == 2 || m_nChannels >= 3)) {
    // A profile that the colour module cannot use leaves the channels as they are.
    const int32_t colours = m_nChannels >= 3 ? 3 : 1;
    m_pIccModule = new CCodec_IccModule;
    if (!m_pIccModule) return false;
    const uint32_t profile_space = m_pIccModule->GetProfileColorSpace(m_Header.icc, m_Header.icc_size);
    if (profile_space == (colours == 3 ? CODEC_ICC_CS_RGB : CODEC_ICC_CS_GRAY))
      m_pIccTransform = m_pIccModule->CreateTransform_sRGB(m_Header.icc, m_Header.icc_size, colours, 0, 0);
    if (m_pIccTransform) {
      m_pIccRow = static_cast<uint8_t*>(TV_Alloc(Width(), 6, 0));
      if (!m_pIccRow) return false;
      m_Conversion = kJpxIcc;
      m_nIccChannels = colours;
    }
  }
  return true;
}

void CJpxContext::FillWhite() {
  if (!m_pDest || m_RowGap <= 0) return;
  std::memset(m_pDest, 0xFF, static_cast<size_t>(Height()) * static_cast<uint32_t>(m_RowGap));
}

namespace {

// One sample as 8 bits: signed samples are shifted to unsigned, deeper ones cut, shallower ones stretched.
inline uint8_t To8Bits(int32_t value, uint32_t prec, bool sgnd) {
  int64_t v = value;
  if (sgnd && prec >= 1 && prec <= 32) v += int64_t{1} << (prec - 1);
  if (prec > 8 && prec <= 40) v >>= (prec - 8);
  else if (prec >= 1 && prec < 8) v = v * 255 / ((int64_t{1} << prec) - 1);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint8_t Clamp8(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5); }

// A sample as an unsigned value of its precision.
inline double Unsigned(int32_t value, const opj_image_comp_t& comp) {
  double v = value;
  if (comp.sgnd && comp.prec >= 1 && comp.prec <= 31) v += std::ldexp(1.0, static_cast<int>(comp.prec) - 1);
  return v;
}

}  // namespace

void CJpxContext::WriteRows(uint32_t first, uint32_t last) {
  const uint32_t width = Width();
  const size_t gap = static_cast<uint32_t>(m_nChannels);
  for (uint32_t y = first; y < last; ++y) {
    const size_t row_offset = static_cast<size_t>(y) * static_cast<uint32_t>(m_RowGap);
    // Each component's row for this output row.
    const OPJ_INT32* rows[3] = {nullptr, nullptr, nullptr};
    for (int32_t c = 0; c < m_nChannels; ++c) {
      const opj_image_comp_t& comp = m_pImage->comps[c];
      const uint32_t dy = comp.dy ? comp.dy : 1;
      int64_t row = static_cast<int64_t>((m_pImage->y0 + y) / dy) - comp.y0;
      if (row < 0) row = 0;
      if (row >= comp.h) row = comp.h - 1;
      const OPJ_INT32* samples = comp.data + static_cast<size_t>(row) * comp.w;
      if (c < 3) rows[c] = samples;
      // Lab channels are written from the samples themselves below.
      if (m_Conversion == kJpxLab && c < 3) continue;
      const int32_t* columns = m_pColumns + static_cast<size_t>(c) * width;
      uint8_t* out = m_pChannelBufs[c] + row_offset;
      if (comp.prec == 8 && !comp.sgnd && comp.w == width && columns[0] == 0 && columns[width - 1] == static_cast<int32_t>(width) - 1) {
        // Full-size 8-bit samples: every column its own, and the samples already bytes.
        for (uint32_t x = 0; x < width; ++x, out += gap) {
          const OPJ_INT32 v = samples[x];
          *out = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      } else {
        for (uint32_t x = 0; x < width; ++x, out += gap) *out = To8Bits(samples[columns[x]], comp.prec, comp.sgnd != 0);
      }
    }
    uint8_t* r_out = m_pChannelBufs[0] + row_offset;
    uint8_t* g_out = m_nChannels > 1 ? m_pChannelBufs[1] + row_offset : nullptr;
    uint8_t* b_out = m_nChannels > 2 ? m_pChannelBufs[2] + row_offset : nullptr;
    if (m_Conversion == kJpxYcc) {
      for (uint32_t x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(x) * gap;
        const double luma = r_out[i];
        const double cb = g_out[i] - 128.0;
        const double cr = b_out[i] - 128.0;
        r_out[i] = Clamp8(luma + 1.402 * cr);
        g_out[i] = Clamp8(luma - 0.344136 * cb - 0.714136 * cr);
        b_out[i] = Clamp8(luma + 1.772 * cb);
      }
    } else if (m_Conversion == kJpxLab) {
      const int32_t* columns[3] = {m_pColumns, m_pColumns + width, m_pColumns + 2 * static_cast<size_t>(width)};
      const double* m = m_LabToRgb;
      for (uint32_t x = 0; x < width; ++x) {
        const double l = (Unsigned(rows[0][columns[0][x]], m_pImage->comps[0]) - m_LabOffset[0]) * m_LabScale[0];
        const double a = (Unsigned(rows[1][columns[1][x]], m_pImage->comps[1]) - m_LabOffset[1]) * m_LabScale[1];
        const double b = (Unsigned(rows[2][columns[2][x]], m_pImage->comps[2]) - m_LabOffset[2]) * m_LabScale[2];
        const double fy = (l + 16) / 116;
        const double X = m_LabWhite[0] * LabInverse(fy + a / 500);
        const double Y = m_LabWhite[1] * LabInverse(fy);
        const double Z = m_LabWhite[2] * LabInverse(fy - b / 200);
        const size_t i = static_cast<size_t>(x) * gap;
        r_out[i] = SrgbByte(m[0] * X + m[1] * Y + m[2] * Z);
        g_out[i] = SrgbByte(m[3] * X + m[4] * Y + m[5] * Z);
        b_out[i] = SrgbByte(m[6] * X + m[7] * Y + m[8] * Z);
      }
    } else if (m_Conversion == kJpxIcc) {
      // The first channels gathered, transformed to sRGB (blue, green, red out) and put back.
      uint8_t* in = m_pIccRow;
      uint8_t* out = m_pIccRow + static_cast<size_t>(width) * 3;
      uint8_t* channels[3] = {r_out, g_out, b_out};
      for (uint32_t x = 0; x < width; ++x)
        for (int32_t c = 0; c < m_nIccChannels; ++c) in[x * m_nIccChannels + c] = channels[c][x * gap];
      m_pIccModule->TranslateScanline(m_pIccTransform, out, in, static_cast<int32_t>(width));
      for (uint32_t x = 0; x < width; ++x) {
        if (m_nIccChannels == 1) {
          r_out[x * gap] = out[x * 3 + 1];
        } else {
          r_out[x * gap] = out[x * 3 + 2];
          g_out[x * gap] = out[x * 3 + 1];
          b_out[x * gap] = out[x * 3];
        }
      }
    }
  }
}

CCodec_JpxModule::CCodec_JpxModule() { std::memset(m_szLastError, 0, sizeof(m_szLastError)); }

bool CCodec_JpxModule::Refuse(const char* format, ...) {
  char text[CODEC_LAST_ERROR_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Codec_SetLastError(m_szLastError, text);
  return false;
}

CJpxContext* CCodec_JpxModule::CreateDecoder(const uint8_t* data, uint32_t size, int32_t colorSpaceFlag) {
  CJpxContext* context = new CJpxContext;
  if (!context) {
    Refuse("out of memory");
    return nullptr;
  }
  context->m_ColorSpaceFlag = colorSpaceFlag;
  context->m_pErrorText = m_szLastError;
  context->BeginOperation();
  if (!context->Init(data, size)) {
    delete context;
    return nullptr;
  }
  return context;
}

void CCodec_JpxModule::GetImageInfo(CJpxContext* context, uint32_t* width, uint32_t* height, uint32_t* components,
                                    uint32_t* colorSpace, CTV_ImageAttribute* attribute) {
  if (!context) return;
  if (width) *width = context->Width();
  if (height) *height = context->Height();
  if (components) *components = context->OutputChannels();
  if (colorSpace) *colorSpace = context->m_bJp2 ? context->m_Header.color_space : 0;
  if (attribute && context->m_bJp2) attribute->m_fAspectRatio = context->m_Header.resolution;
}

bool CCodec_JpxModule::StartDecode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t,
                                   const uint8_t* offsets) {
  if (!context) return Refuse("no decoder");
  if (context->m_bStarted) return Refuse("decoding was started already");
  if (!destination || !offsets || pitch <= 0) return Refuse("no destination, channel offsets or pitch");
  opj_image_t* image = context->m_pImage;
  const uint32_t output_channels = context->OutputChannels();
  if (output_channels == 0 || output_channels > 16384)
    return Refuse("%u channels; from 1 to 16384 can be delivered", output_channels);
  const int32_t channels = static_cast<int32_t>(output_channels);
  // Every channel's byte lies within its pixel.
  for (int32_t c = 0; c < channels; ++c) {
    if (offsets[c] >= output_channels)
      return Refuse("the offset %u of channel %d lies outside a pixel of %u bytes", offsets[c], c, output_channels);
  }
  const uint32_t width = context->Width();
  if (static_cast<uint64_t>(width) * static_cast<uint32_t>(channels) > static_cast<uint32_t>(pitch))
    return Refuse("a row of %u pixels of %d bytes is longer than the pitch of %d bytes", width, channels, pitch);
  // Each component holds the samples of the image's area on its own grid.
  uint64_t samples = 0;
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    const uint64_t dx = comp.dx ? comp.dx : 1;
    const uint64_t dy = comp.dy ? comp.dy : 1;
    samples += (CeilDiv(image->x1, dx) - CeilDiv(image->x0, dx)) * (CeilDiv(image->y1, dy) - CeilDiv(image->y0, dy));
  }
  const uint64_t columns = static_cast<uint64_t>(width) * static_cast<uint32_t>(channels);
  if (samples * static_cast<uint32_t>(channels > static_cast<int32_t>(image->numcomps) ? channels : 1) > kMaxSamples ||
      columns > 0x1FFFFFFF) {
    return Refuse("the image of %u x %u pixels is too large to deliver (at most %llu samples)", width,
                  context->Height(), static_cast<unsigned long long>(kMaxSamples));
  }
  context->m_pChannelBufs = static_cast<uint8_t**>(TV_Alloc(static_cast<uint32_t>(channels), sizeof(uint8_t*), 0));
  context->m_pColumns = static_cast<int32_t*>(TV_Alloc(static_cast<uint32_t>(columns), sizeof(int32_t), 0));
  if (!context->m_pChannelBufs || !context->m_pColumns) return Refuse("out of memory");
  for (int32_t c = 0; c < channels; ++c) context->m_pChannelBufs[c] = destination + offsets[c];
  context->m_pDest = destination;
  context->m_nChannels = channels;
  context->m_RowGap = pitch;
  context->m_NextRow = 0;
  context->m_bStarted = true;
  return true;
}

int32_t CCodec_JpxModule::ContinueDecode(CJpxContext* context, ITV_Pause* pause) {
  if (!context || !context->m_bStarted) {
    Refuse(context ? "decoding was not started" : "no decoder");
    return CODEC_JPX_FAILED;
  }
  if (context->m_Status) return context->m_Status;
  for (;;) {
    if (!context->m_bDecoded) {
      context->m_bDecoded = true;
      context->BeginOperation();
      opj_image_t* image = context->m_pImage;
      bool ok = opj_decode(context->m_pCodec, context->m_pStream, image) &&
                opj_end_decompress(context->m_pCodec, context->m_pStream);
      if (!ok) context->Fail("the decoding library could not decode the image");
      // Every channel needs a component of the image's size with its samples.
      ok = ok && image->numcomps >= static_cast<uint32_t>(context->m_nChannels) &&
           image->x1 - image->x0 == context->Width();
      const uint32_t width = context->Width();
      for (int32_t c = 0; ok && c < context->m_nChannels; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        const uint32_t dx = comp.dx ? comp.dx : 1;
        if (!comp.data || comp.w == 0 || comp.h == 0) {
          ok = false;
          break;
        }
        for (uint32_t x = 0; x < width; ++x) {
          int64_t column = static_cast<int64_t>((image->x0 + x) / dx) - comp.x0;
          if (column < 0) column = 0;
          if (column >= comp.w) column = comp.w - 1;
          context->m_pColumns[static_cast<size_t>(c) * width + x] = static_cast<int32_t>(column);
        }
      }
      if (!ok) context->Fail("the decoded components do not fill the image's channels");
      if (ok && !context->ChooseConversion()) ok = context->Fail("out of memory");
      if (!ok) {
        context->FillWhite();
        context->m_Status = CODEC_JPX_FAILED;
        return CODEC_JPX_FAILED;
      }
    } else {
      const uint64_t per_row = static_cast<uint64_t>(context->Width()) * static_cast<uint32_t>(context->m_nChannels);
      uint64_t rows = kStepSamples / (per_row ? per_row : 1);
      if (rows == 0) rows = 1;
      const uint32_t height = context->Height();
      const uint32_t last =
          static_cast<uint32_t>(context->m_NextRow + rows < height ? context->m_NextRow + rows : height);
      context->WriteRows(context->m_NextRow, last);
      context->m_NextRow = last;
      if (last >= height) {
        context->m_Status = CODEC_JPX_FINISHED;
        return CODEC_JPX_FINISHED;
      }
    }
    if (pause && pause->NeedToPause()) return CODEC_JPX_PAUSED;
  }
}

bool CCodec_JpxModule::Decode(CJpxContext* context, uint8_t* destination, int32_t pitch, int32_t,
                              const uint8_t* offsets) {
  if (!StartDecode(context, destination, pitch, 0, offsets)) return false;
  return ContinueDecode(context, nullptr) == CODEC_JPX_FINISHED;
}

void CCodec_JpxModule::DestroyDecoder(CJpxContext* context) { delete context; }
