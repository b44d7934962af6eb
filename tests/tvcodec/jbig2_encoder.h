// A small JBIG2 writer for tests and benchmarks: the MQ arithmetic encoder of T.88 Annex E, generic regions with
// the nominal templates coded through it, and the segment and file framing. Written from the standard, apart
// from the decoder, so that streams of any shape can be made and decoded back.
#ifndef TESTS_TVCODEC_JBIG2_ENCODER_H
#define TESTS_TVCODEC_JBIG2_ENCODER_H

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace jbig2test {

typedef std::vector<uint8_t> Bytes;

// A 1-bit picture, one byte per pixel (0 white, 1 black), row after row.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  Picture() = default;
  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
  int Get(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<size_t>(y) * width + x] : 0;
  }
  void Set(int32_t x, int32_t y, int v) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = v ? 1 : 0;
  }
};

// The probability estimation table of the MQ coder (T.88 Table E.1): Qe, NMPS, NLPS and SWITCH per state.
struct MQState {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};
constexpr MQState kMQStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// The MQ encoder (T.88 E.2): contexts are {index, MPS} pairs kept by the caller.
class MQEncoder {
 public:
  struct Context {
    uint8_t index = 0;
    uint8_t mps = 0;
  };

  MQEncoder() { out_.push_back(0); }

  void Encode(Context* cx, int d) {
    const MQState& s = kMQStates[cx->index];
    if (d == cx->mps) {
      a_ -= s.qe;
      if ((a_ & 0x8000) == 0) {
        if (a_ < s.qe)
          a_ = s.qe;
        else
          c_ += s.qe;
        cx->index = s.nmps;
        Renorm();
      } else {
        c_ += s.qe;
      }
    } else {
      a_ -= s.qe;
      if (a_ < s.qe)
        c_ += s.qe;
      else
        a_ = s.qe;
      if (s.sw) cx->mps ^= 1;
      cx->index = s.nlps;
      Renorm();
    }
  }

  // Ends the code stream with the 0xFF 0xAC marker and returns it.
  Bytes Finish() {
    const uint32_t tempc = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= tempc) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    if (out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
    return Bytes(out_.begin() + 1, out_.end());
  }

 private:
  void Renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
  }
  void ByteOut() {
    if (out_.back() == 0xFF) {
      Emit7();
      return;
    }
    if (c_ < 0x8000000) {
      Emit8();
      return;
    }
    ++out_.back();
    if (out_.back() == 0xFF) {
      c_ &= 0x7FFFFFF;
      Emit7();
      return;
    }
    Emit8();
  }
  void Emit8() {
    out_.push_back(static_cast<uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  }
  void Emit7() {
    out_.push_back(static_cast<uint8_t>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  }

  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int ct_ = 12;
  Bytes out_;
};

// The MQ decoder written out as T.88 E.3 gives it, with the end of the data read as 0xFF bytes: INITDEC, BYTEIN
// a byte at a time, DECODE, and RENORMD a bit at a time, over A and C of 16 and 32 bits.
class MQDecoder {
 public:
  MQDecoder(const uint8_t* data, uint32_t length, uint32_t offset) : data_(data), length_(length), offset_(offset) {
    b_ = Byte(offset_);
    c_ = (b_ ^ 0xFF) << 16;
    ByteIn();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
  }

  int Decode(MQEncoder::Context* cx) {
    const MQState& s = kMQStates[cx->index];
    int d;
    a_ -= s.qe;
    if ((c_ >> 16) < a_) {
      if (a_ & 0x8000) return cx->mps;
      if (a_ < s.qe) {
        d = 1 - cx->mps;
        if (s.sw) cx->mps ^= 1;
        cx->index = s.nlps;
      } else {
        d = cx->mps;
        cx->index = s.nmps;
      }
    } else {
      c_ -= a_ << 16;
      if (a_ < s.qe) {
        d = cx->mps;
        cx->index = s.nmps;
      } else {
        d = 1 - cx->mps;
        if (s.sw) cx->mps ^= 1;
        cx->index = s.nlps;
      }
      a_ = s.qe;
    }
    do {
      if (ct_ == 0) ByteIn();
      a_ <<= 1;
      c_ <<= 1;
      --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
  }

  uint32_t a() const { return a_; }
  uint32_t c() const { return c_; }
  uint32_t offset() const { return offset_; }
  uint32_t fills() const { return fills_; }

 private:
  uint32_t Byte(uint32_t at) {
    if (at < length_) return data_[at];
    ++fills_;
    return 0xFF;
  }
  void ByteIn() {
    if (b_ == 0xFF) {
      const uint32_t b1 = offset_ + 1 < length_ ? data_[offset_ + 1] : 0xFF;
      if (b1 > 0x8F) {
        ct_ = 8;
        ++fills_;
      } else {
        ++offset_;
        b_ = b1;
        c_ += 0xFE00 - (b_ << 9);
        ct_ = 7;
      }
    } else {
      if (offset_ < length_) ++offset_;
      b_ = Byte(offset_);
      c_ += 0xFF00 - (b_ << 8);
      ct_ = 8;
    }
  }

  const uint8_t* data_;
  uint32_t length_;
  uint32_t offset_;
  uint32_t a_ = 0, b_ = 0, c_ = 0, fills_ = 0;
  int ct_ = 0;
};

// The arithmetic integer encoding procedure (T.88 A.2) with one integer kind's 512 contexts; oob writes the
// out-of-band value.
inline void EncodeInteger(MQEncoder* enc, std::vector<MQEncoder::Context>* cx, bool oob, int32_t v) {
  uint32_t prev = 1;
  auto bit = [&](int d) {
    enc->Encode(&(*cx)[prev], d);
    prev = prev < 256 ? (prev << 1) | static_cast<uint32_t>(d) : (((prev & 127) << 1) | 256 | static_cast<uint32_t>(d));
  };
  if (oob) {
    // A negative zero: sign 1, the shortest range, value 0.
    bit(1);
    for (int i = 0; i < 3; ++i) bit(0);
    return;
  }
  const uint32_t mag = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
  bit(v < 0);
  struct Range {
    uint32_t low;
    int prefix;
    int bits;
  };
  static const Range kRanges[] = {{0, 0, 2}, {4, 1, 4}, {20, 2, 6}, {84, 3, 8}, {340, 4, 12}, {4436, 5, 32}};
  for (const Range& r : kRanges) {
    if (&r == &kRanges[5] || mag < r.low + (1u << r.bits)) {
      for (int i = 0; i < r.prefix; ++i) bit(1);
      if (r.prefix < 5) bit(0);
      const uint32_t off = mag - r.low;
      for (int i = r.bits - 1; i >= 0; --i) bit((off >> i) & 1);
      return;
    }
  }
}

// The context of pixel (x, y) with a template's nominal AT pixels, from pixel reads.
inline uint32_t NominalContext(const Picture& p, int tmpl, int32_t x, int32_t y) {
  auto g = [&](int dx, int dy) { return static_cast<uint32_t>(p.Get(x + dx, y + dy)); };
  switch (tmpl) {
    case 0:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(-4, 0) << 3 | g(3, -1) << 4 | g(2, -1) << 5 |
             g(1, -1) << 6 | g(0, -1) << 7 | g(-1, -1) << 8 | g(-2, -1) << 9 | g(-3, -1) << 10 | g(2, -2) << 11 |
             g(1, -2) << 12 | g(0, -2) << 13 | g(-1, -2) << 14 | g(-2, -2) << 15;
    case 1:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(3, -1) << 3 | g(2, -1) << 4 | g(1, -1) << 5 |
             g(0, -1) << 6 | g(-1, -1) << 7 | g(-2, -1) << 8 | g(2, -2) << 9 | g(1, -2) << 10 | g(0, -2) << 11 |
             g(-1, -2) << 12;
    case 2:
      return g(-1, 0) | g(-2, 0) << 1 | g(2, -1) << 2 | g(1, -1) << 3 | g(0, -1) << 4 | g(-1, -1) << 5 |
             g(-2, -1) << 6 | g(1, -2) << 7 | g(0, -2) << 8 | g(-1, -2) << 9;
    default:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(-4, 0) << 3 | g(2, -1) << 4 | g(1, -1) << 5 |
             g(0, -1) << 6 | g(-1, -1) << 7 | g(-2, -1) << 8 | g(-3, -1) << 9;
  }
}

// The context of pixel (x, y) with template 0 and the given AT pixels.
inline uint32_t Template0Context(const Picture& p, const int32_t* at, int32_t x, int32_t y) {
  const uint32_t nominal = NominalContext(p, 0, x, y) & ~0x8C10u;
  auto g = [&](int dx, int dy) { return static_cast<uint32_t>(p.Get(x + dx, y + dy)); };
  return nominal | g(at[0], at[1]) << 4 | g(at[2], at[3]) << 10 | g(at[4], at[5]) << 11 | g(at[6], at[7]) << 15;
}

// Codes the picture's rows into an encoder with template 0 and its nominal AT pixels (no typical prediction),
// through contexts the caller keeps (65536).
inline void EncodeGenericRows(MQEncoder* enc, std::vector<MQEncoder::Context>* contexts, const Picture& p) {
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) enc->Encode(&(*contexts)[NominalContext(p, 0, x, y)], p.Get(x, y));
}

// The arithmetic-coded data of a generic region with the template's nominal AT pixels (or, for template 0, the
// AT pixels given), ended by the marker.
inline Bytes EncodeGenericRegion(const Picture& p, int tmpl, bool tpgdon, const int32_t* at = nullptr) {
  static const uint32_t kSLTP[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  std::vector<MQEncoder::Context> contexts(65536);
  MQEncoder enc;
  int ltp = 0;
  for (int32_t y = 0; y < p.height; ++y) {
    if (tpgdon) {
      const uint8_t* row = &p.pixels[static_cast<size_t>(y) * p.width];
      bool same;
      if (y > 0) {
        same = memcmp(row, row - p.width, static_cast<size_t>(p.width)) == 0;
      } else {
        same = true;
        for (int32_t x = 0; x < p.width && same; ++x) same = row[x] == 0;
      }
      const int sltp = same ? 1 : 0;
      enc.Encode(&contexts[kSLTP[tmpl]], sltp ^ ltp);
      ltp = sltp;
      if (ltp) continue;
    }
    for (int32_t x = 0; x < p.width; ++x) {
      const uint32_t cx = at ? Template0Context(p, at, x, y) : NominalContext(p, tmpl, x, y);
      enc.Encode(&contexts[cx], p.Get(x, y));
    }
  }
  return enc.Finish();
}

// Bits most significant first, for Huffman-coded data and the headers of tables.
class BitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (n_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> (n_ % 8));
      ++n_;
    }
  }
  void Align() { n_ = (n_ + 7) / 8 * 8; }
  void Append(const Bytes& bytes) {
    Align();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    n_ += static_cast<int64_t>(bytes.size()) * 8;
  }
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
  int64_t n_ = 0;
};

inline void PutBE32(Bytes* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 24));
  out->push_back(static_cast<uint8_t>(v >> 16));
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// A segment: header (short referred-to form, one-byte page association) and data. A length of 0xFFFFFFFF is
// written as given (unknown length) while the data still follow. The retain bits (bit 0 this segment, bit i + 1
// the referred-to segment i) say which segments later segments still refer to.
inline Bytes Segment(uint32_t number, uint8_t type, const Bytes& data, const std::vector<uint32_t>& refs = {},
                     uint8_t page = 1, uint32_t length = 0, uint8_t retain = 0) {
  Bytes out;
  PutBE32(&out, number);
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(refs.size() << 5 | (retain & 0x1F)));
  for (uint32_t r : refs) {
    if (number <= 256) {
      out.push_back(static_cast<uint8_t>(r));
    } else if (number <= 65536) {
      out.push_back(static_cast<uint8_t>(r >> 8));
      out.push_back(static_cast<uint8_t>(r));
    } else {
      PutBE32(&out, r);
    }
  }
  out.push_back(page);
  PutBE32(&out, length ? length : static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A stream of the segments given, one after another.
inline Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Page information data: size, resolution 0, flags, striping.
inline Bytes PageInfo(uint32_t width, uint32_t height, uint8_t flags = 0, uint16_t striping = 0) {
  Bytes out;
  PutBE32(&out, width);
  PutBE32(&out, height);
  PutBE32(&out, 0);
  PutBE32(&out, 0);
  out.push_back(flags);
  out.push_back(static_cast<uint8_t>(striping >> 8));
  out.push_back(static_cast<uint8_t>(striping));
  return out;
}

// Region segment information: size, place and combination operator.
inline Bytes RegionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, uint8_t op) {
  Bytes out;
  PutBE32(&out, w);
  PutBE32(&out, h);
  PutBE32(&out, static_cast<uint32_t>(x));
  PutBE32(&out, static_cast<uint32_t>(y));
  out.push_back(op);
  return out;
}

// Region segment information plus a generic region's flags and AT bytes, then the coded data.
inline Bytes GenericRegionData(uint32_t w, uint32_t h, int32_t x, int32_t y, uint8_t op, uint8_t flags,
                               const Bytes& at, const Bytes& coded) {
  Bytes out = RegionInfo(w, h, x, y, op);
  out.push_back(flags);
  out.insert(out.end(), at.begin(), at.end());
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Pattern dictionary data: flags (arithmetic coding, template 0), the patterns' size, GRAYMAX, and the patterns
// side by side as one collective bitmap, coded with the first AT pixel one pattern to the left.
inline Bytes PatternDictData(const std::vector<Picture>& patterns) {
  const int32_t pw = patterns[0].width, ph = patterns[0].height;
  Picture collective(pw * static_cast<int32_t>(patterns.size()), ph);
  for (size_t i = 0; i < patterns.size(); ++i)
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) collective.Set(pw * static_cast<int32_t>(i) + x, y, patterns[i].Get(x, y));
  const int32_t at[8] = {-pw, 0, -3, -1, 2, -2, -2, -2};
  Bytes out = {0, static_cast<uint8_t>(pw), static_cast<uint8_t>(ph)};
  const uint32_t graymax = static_cast<uint32_t>(patterns.size() - 1);
  PutBE32(&out, graymax);
  const Bytes coded = EncodeGenericRegion(collective, 0, false, at);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Halftone region data: region information, flags, grid size, origin and vector, then the coded gray-scale values.
inline Bytes HalftoneRegionData(uint32_t w, uint32_t h, int32_t x, int32_t y, uint8_t op, uint8_t flags, uint32_t gw,
                                uint32_t gh, int32_t gx, int32_t gy, uint16_t rx, uint16_t ry, const Bytes& coded) {
  Bytes out = RegionInfo(w, h, x, y, op);
  out.push_back(flags);
  for (uint32_t v : {gw, gh, static_cast<uint32_t>(gx), static_cast<uint32_t>(gy)}) PutBE32(&out, v);
  out.push_back(static_cast<uint8_t>(rx >> 8));
  out.push_back(static_cast<uint8_t>(rx));
  out.push_back(static_cast<uint8_t>(ry >> 8));
  out.push_back(static_cast<uint8_t>(ry));
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// Gray-scale values of a gw x gh grid (row by row) coded as a halftone region reads them: bpp bit planes, the
// most significant first, each Gray-coded against the one above, through one MQ coder and one set of contexts
// with the template's nominal AT pixels, ended by the marker.
inline Bytes EncodeGrayScale(const std::vector<uint32_t>& values, int32_t gw, int32_t gh, int bpp, int tmpl) {
  std::vector<MQEncoder::Context> contexts(65536);
  MQEncoder enc;
  Picture plane(gw, gh);
  for (int j = bpp - 1; j >= 0; --j) {
    for (int32_t i = 0; i < gw * gh; ++i) {
      const uint32_t v = values[static_cast<size_t>(i)];
      plane.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(((v >> j) ^ (j + 1 < bpp ? v >> (j + 1) : 0)) & 1);
    }
    for (int32_t y = 0; y < gh; ++y)
      for (int32_t x = 0; x < gw; ++x) enc.Encode(&contexts[NominalContext(plane, tmpl, x, y)], plane.Get(x, y));
  }
  return enc.Finish();
}

// Gray-scale values all 0 in MMR coding: in each of the bpp planes every row, white as the one above it, takes one
// bit (vertical mode, no offset), and each plane ends with the end-of-block code.
inline Bytes MmrZeroGrayScale(uint32_t gh, int bpp) {
  Bytes out;
  for (int j = 0; j < bpp; ++j) {
    out.insert(out.end(), gh / 8, 0xFF);
    if (gh % 8) out.push_back(static_cast<uint8_t>(0xFF << (8 - gh % 8)));
    out.insert(out.end(), {0x00, 0x10, 0x01});
  }
  return out;
}

// The nominal AT bytes of a template.
inline Bytes NominalAT(int tmpl) {
  if (tmpl == 0) return {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
  if (tmpl == 1) return {3, 0xFF};
  return {2, 0xFF};
}

// An embedded stream of one page holding the picture as one immediate generic region.
inline Bytes GenericPageStream(const Picture& p, int tmpl, bool tpgdon) {
  Bytes out = Segment(0, 48, PageInfo(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height)));
  const Bytes region = GenericRegionData(static_cast<uint32_t>(p.width), static_cast<uint32_t>(p.height), 0, 0, 0,
                                         static_cast<uint8_t>(tmpl << 1 | (tpgdon ? 8 : 0)), NominalAT(tmpl),
                                         EncodeGenericRegion(p, tmpl, tpgdon));
  const Bytes seg = Segment(1, 38, region);
  out.insert(out.end(), seg.begin(), seg.end());
  const Bytes end = Segment(2, 49, {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// The stand-alone file form of an embedded stream: file header (sequential, one page) before the segments.
inline Bytes FileFromStream(const Bytes& stream) {
  Bytes out = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
  PutBE32(&out, 1);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// A text page coded as JBIG2 does it best: one symbol dictionary (arithmetic, template 0) of glyph-like symbols
// and one text region (arithmetic, one strip per line, top-left corner) placing them in lines of words. Gives
// the embedded stream (page information, dictionary, text region, end of page) and the page it describes.
inline Bytes TextPageStream(int32_t w, int32_t h, uint32_t seed, Picture* page) {
  uint32_t s = seed ? seed : 1;
  auto rnd = [&s]() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  // Symbols, sorted by height as the dictionary's height classes need.
  const int kSymbols = 80;
  std::vector<Picture> symbols;
  for (int i = 0; i < kSymbols; ++i) {
    Picture g(6 + static_cast<int32_t>(rnd() % 14), 10 + static_cast<int32_t>(i % 8) * 2);
    for (int32_t y = 0; y < g.height; ++y)
      for (int32_t x = 0; x < g.width; ++x)
        if (x == 0 || y == g.height - 1 || (rnd() % 5 == 0) || (x == g.width / 2 && y < g.height / 2)) g.Set(x, y, 1);
    symbols.push_back(g);
  }
  std::vector<int> order(kSymbols);
  for (int i = 0; i < kSymbols; ++i) order[i] = i;
  for (int i = 0; i < kSymbols; ++i)
    for (int j = i + 1; j < kSymbols; ++j)
      if (symbols[order[j]].height < symbols[order[i]].height) std::swap(order[i], order[j]);
  std::vector<Picture> sorted;
  for (int i : order) sorted.push_back(symbols[i]);
  symbols.swap(sorted);

  MQEncoder dict;
  std::vector<MQEncoder::Context> iadh(512), iadw(512), iaex(512), gb(65536);
  int32_t height = 0;
  for (int i = 0; i < kSymbols;) {
    const int32_t classHeight = symbols[i].height;
    EncodeInteger(&dict, &iadh, false, classHeight - height);
    height = classHeight;
    int32_t width = 0;
    for (; i < kSymbols && symbols[i].height == classHeight; ++i) {
      EncodeInteger(&dict, &iadw, false, symbols[i].width - width);
      width = symbols[i].width;
      EncodeGenericRows(&dict, &gb, symbols[i]);
    }
    EncodeInteger(&dict, &iadw, true, 0);
  }
  EncodeInteger(&dict, &iaex, false, 0);
  EncodeInteger(&dict, &iaex, false, kSymbols);
  Bytes dictData = {0, 0};
  const Bytes at = NominalAT(0);
  dictData.insert(dictData.end(), at.begin(), at.end());
  PutBE32(&dictData, kSymbols);
  PutBE32(&dictData, kSymbols);
  const Bytes dictCoded = dict.Finish();
  dictData.insert(dictData.end(), dictCoded.begin(), dictCoded.end());

  // Lines of words; each line is one strip whose T is the line's top.
  *page = Picture(w, h);
  MQEncoder text;
  std::vector<MQEncoder::Context> iadt(512), iafs(512), iads(512), iaid(128);
  const int codeLen = 7;  // 2^7 >= 80 symbols
  uint32_t instances = 0;
  int32_t stripT = 0, firstS = 0;
  EncodeInteger(&text, &iadt, false, 0);
  for (int32_t top = 40; top + 40 < h; top += 36) {
    EncodeInteger(&text, &iadt, false, top - stripT);
    stripT = top;
    int32_t x = 60 + static_cast<int32_t>(rnd() % 20);
    bool first = true;
    int32_t curS = 0;
    while (x + 30 < w - 60) {
      const int id = static_cast<int>(rnd() % kSymbols);
      if (first) {
        EncodeInteger(&text, &iafs, false, x - firstS);
        firstS = x;
        first = false;
      } else {
        EncodeInteger(&text, &iads, false, x - curS);
      }
      uint32_t prev = 1;
      for (int b = codeLen - 1; b >= 0; --b) {
        const int bit = (id >> b) & 1;
        text.Encode(&iaid[prev], bit);
        prev = (prev << 1) | static_cast<uint32_t>(bit);
      }
      const Picture& g = symbols[id];
      for (int32_t yy = 0; yy < g.height; ++yy)
        for (int32_t xx = 0; xx < g.width; ++xx)
          if (g.Get(xx, yy)) page->Set(x + xx, top + yy, 1);
      curS = x + g.width - 1;
      ++instances;
      x = curS + 2 + (rnd() % 6 == 0 ? 10 : 0);
    }
    EncodeInteger(&text, &iads, true, 0);
  }
  Bytes textData = RegionInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 0, 0);
  // Flags: arithmetic, no refinement, one strip, top-left corner, OR.
  textData.push_back(0x00);
  textData.push_back(0x10);
  PutBE32(&textData, instances);
  const Bytes textCoded = text.Finish();
  textData.insert(textData.end(), textCoded.begin(), textCoded.end());

  Bytes out = Segment(0, 48, PageInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h)));
  for (const Bytes& seg : {Segment(1, 0, dictData), Segment(2, 6, textData, {1}), Segment(3, 49, {})})
    out.insert(out.end(), seg.begin(), seg.end());
  return out;
}

// A repeatable picture with the look of a text page: lines of word-like blobs of strokes on white.
inline Picture TextLikePicture(int32_t w, int32_t h, uint32_t seed) {
  Picture p(w, h);
  uint32_t s = seed ? seed : 1;
  auto rnd = [&s]() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  const int32_t lineHeight = 24 + static_cast<int32_t>(h / 200);
  for (int32_t top = lineHeight; top + lineHeight < h - lineHeight; top += lineHeight + lineHeight / 2) {
    int32_t x = w / 12;
    while (x < w - w / 12) {
      const int32_t word = 20 + static_cast<int32_t>(rnd() % 120);
      for (int32_t gx = x; gx < x + word && gx < w; gx += 3 + static_cast<int32_t>(rnd() % 6)) {
        const int32_t glyphTop = top + static_cast<int32_t>(rnd() % (lineHeight / 3 + 1));
        const int32_t thickness = 1 + static_cast<int32_t>(rnd() % 3);
        for (int32_t yy = glyphTop; yy < top + lineHeight; ++yy)
          for (int32_t t = 0; t < thickness; ++t) p.Set(gx + t, yy, 1);
        if (rnd() % 3 == 0)
          for (int32_t xx = gx; xx < gx + 6; ++xx) p.Set(xx, glyphTop + static_cast<int32_t>(rnd() % 8), 1);
      }
      x += word + 12 + static_cast<int32_t>(rnd() % 10);
    }
  }
  return p;
}

}  // namespace jbig2test

#endif  // TESTS_TVCODEC_JBIG2_ENCODER_H
