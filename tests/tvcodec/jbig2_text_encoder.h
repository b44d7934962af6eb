// Text pages in symbol mode for tests and benchmarks, written as scanning encoders write them: a dictionary of
// glyph classes and one text region placing their instances in lines of words, in arithmetic or Huffman coding,
// optionally with refined instances and with a second dictionary of refinements and aggregates of the first's
// classes. Built on the writer of jbig2_encoder.h, from the standard, apart from the decoder.
#ifndef TESTS_TVCODEC_JBIG2_TEXT_ENCODER_H
#define TESTS_TVCODEC_JBIG2_TEXT_ENCODER_H

#include <algorithm>
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "jbig2_encoder.h"

namespace jbig2test {

// A standard Huffman table of T.88 Annex B: its lines {PREFLEN, RANGELEN, RANGELOW} in the order of the
// standard (ordinary lines, lower range, upper range, then out-of-band where the table has it), codes assigned
// as B.3 assigns them.
class HuffmanTable {
 public:
  explicit HuffmanTable(int number) {
    struct Def {
      int number;
      bool oob;
      std::vector<Line> lines;
    };
    static const Def kTables[] = {
        {1, false, {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}}},
        {2, true, {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {0, 32, -1}, {6, 32, 75}, {6, 0, 0}}},
        {4, false, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {0, 32, -1}, {5, 32, 76}}},
        {6, false, {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64}, {4, 5, -32},
                    {2, 7, 0}, {3, 7, 128}, {3, 8, 256}, {4, 9, 512}, {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}}},
        {8, true, {{8, 3, -15}, {9, 1, -7}, {8, 1, -5}, {9, 0, -3}, {7, 0, -2}, {4, 0, -1}, {2, 1, 0}, {5, 0, 2},
                   {6, 0, 3}, {3, 4, 4}, {6, 1, 20}, {4, 4, 22}, {4, 5, 38}, {5, 6, 70}, {5, 7, 134}, {6, 7, 262},
                   {7, 8, 390}, {6, 10, 646}, {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}}},
        {11, false, {{1, 0, 1}, {2, 1, 2}, {4, 0, 4}, {4, 1, 5}, {5, 1, 7}, {5, 2, 9}, {6, 2, 13}, {7, 2, 17},
                     {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}}},
        {14, false, {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}, {0, 32, -3}, {0, 32, 3}}},
        {15, false, {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {4, 0, 2},
                     {5, 1, 3}, {6, 2, 5}, {7, 4, 9}, {7, 32, -25}, {7, 32, 25}}},
    };
    for (const Def& d : kTables) {
      if (d.number != number) continue;
      lines_ = d.lines;
      oob_ = d.oob;
    }
    AssignCodes();
  }

  // Writes v: false when no line of the table holds it.
  bool Encode(BitWriter* out, int64_t v) const {
    const size_t n = lines_.size() - (oob_ ? 3 : 2);
    for (size_t i = 0; i < n; ++i) {
      const Line& l = lines_[i];
      if (l.preflen && v >= l.low && v < l.low + (int64_t{1} << l.rangelen)) {
        out->Put(l.code, l.preflen);
        out->Put(static_cast<uint64_t>(v - l.low), l.rangelen);
        return true;
      }
    }
    const Line& low = lines_[n];
    const Line& high = lines_[n + 1];
    if (v <= low.low && low.preflen) {
      out->Put(low.code, low.preflen);
      out->Put(static_cast<uint64_t>(low.low - v), 32);
      return true;
    }
    if (v >= high.low && high.preflen) {
      out->Put(high.code, high.preflen);
      out->Put(static_cast<uint64_t>(v - high.low), 32);
      return true;
    }
    return false;
  }
  void EncodeOOB(BitWriter* out) const { out->Put(lines_.back().code, lines_.back().preflen); }

  struct Line {
    int preflen, rangelen;
    int64_t low;
    uint32_t code;
    Line(int p, int r, int64_t l) : preflen(p), rangelen(r), low(l), code(0) {}
  };

  // Canonical codes for the given prefix lengths, in the order of the lines (T.88 B.3); length 0 gets none.
  static std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    int maxLen = 0;
    for (int l : lengths) maxLen = std::max(maxLen, l);
    std::vector<uint32_t> count(static_cast<size_t>(maxLen) + 1, 0), codes(lengths.size(), 0);
    for (int l : lengths) ++count[static_cast<size_t>(l)];
    count[0] = 0;
    uint32_t first = 0;
    for (int len = 1; len <= maxLen; ++len) {
      first = (first + count[static_cast<size_t>(len) - 1]) << 1;
      uint32_t code = first;
      for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i] == len) codes[i] = code++;
    }
    return codes;
  }

 private:
  void AssignCodes() {
    std::vector<int> lengths;
    for (const Line& l : lines_) lengths.push_back(l.preflen);
    const std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (size_t i = 0; i < lines_.size(); ++i) lines_[i].code = codes[i];
  }

  std::vector<Line> lines_;
  bool oob_ = false;
};

// How the page is coded.
struct TextPageOptions {
  bool huffman = false;
  // Some instances of the text region refined (template 0, nominal AT pixels), as lossless encoders do for
  // instances that differ a little from their class.
  bool refine = false;
  // A second dictionary, referring to the first: refinements of some of its classes and, in arithmetic coding,
  // aggregates (two classes side by side) of others.
  bool refagg = false;
  int classes = 300;
  // Huffman dictionaries: the collective bitmap of a height class coded by this (MMR), else uncompressed.
  Bytes (*mmr)(const Picture&) = nullptr;
};

namespace textpage {

inline uint32_t Next(uint32_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// A glyph: two to four strokes (stems, bars, a diagonal, a bowl), two or three pixels thick.
inline Picture Glyph(uint32_t* s) {
  Picture g(8 + static_cast<int32_t>(Next(s) % 20), 14 + static_cast<int32_t>(Next(s) % 20));
  const int32_t t = 2 + static_cast<int32_t>(Next(s) % 2);
  const int strokes = 2 + static_cast<int>(Next(s) % 3);
  for (int k = 0; k < strokes; ++k) {
    const uint32_t kind = Next(s) % 5;
    for (int32_t y = 0; y < g.height; ++y) {
      for (int32_t x = 0; x < g.width; ++x) {
        bool on = false;
        if (kind == 0) on = x < t;
        if (kind == 1) on = x >= g.width - t;
        if (kind == 2) on = y < t || y >= g.height - t;
        if (kind == 3) {
          const int32_t d = x * g.height - y * g.width;
          on = d >= -t * g.height && d <= t * g.height;
        }
        if (kind == 4) {
          const int32_t cx = g.width / 2, cy = g.height * 2 / 3, r = std::min(g.width, g.height) / 2;
          const int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          on = d2 <= r * r && d2 >= (r - t) * (r - t);
        }
        if (on) g.Set(x, y, 1);
      }
    }
  }
  return g;
}

// The symbol a little changed: a few pixels at its edges flipped.
inline Picture Variant(const Picture& g, uint32_t* s) {
  Picture v = g;
  const int flips = 2 + static_cast<int>(Next(s) % 6);
  for (int i = 0; i < flips; ++i) {
    const int32_t x = static_cast<int32_t>(Next(s) % static_cast<uint32_t>(g.width));
    const int32_t y = static_cast<int32_t>(Next(s) % static_cast<uint32_t>(g.height));
    v.Set(x, y, !v.Get(x, y));
  }
  return v;
}

// The refinement template 0 context of pixel (x, y) of p against reference r placed at (dx, dy), with the
// nominal AT pixels (-1, -1) in both.
inline uint32_t RefinementContext(const Picture& p, const Picture& r, int32_t dx, int32_t dy, int32_t x, int32_t y) {
  auto R = [&](int32_t a, int32_t b) { return static_cast<uint32_t>(r.Get(a - dx, b - dy)); };
  auto P = [&](int32_t a, int32_t b) { return static_cast<uint32_t>(p.Get(a, b)); };
  return R(x + 1, y + 1) | R(x, y + 1) << 1 | R(x - 1, y + 1) << 2 | R(x + 1, y) << 3 | R(x, y) << 4 |
         R(x - 1, y) << 5 | R(x + 1, y - 1) << 6 | R(x, y - 1) << 7 | R(x - 1, y - 1) << 8 | P(x - 1, y) << 9 |
         P(x + 1, y - 1) << 10 | P(x, y - 1) << 11 | P(x - 1, y - 1) << 12;
}

inline void EncodeRefinement(MQEncoder* enc, std::vector<MQEncoder::Context>* contexts, const Picture& p,
                             const Picture& reference, int32_t dx, int32_t dy) {
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      enc->Encode(&(*contexts)[RefinementContext(p, reference, dx, dy, x, y)], p.Get(x, y));
}

inline uint8_t CodeLength(uint32_t count) {
  uint8_t n = 0;
  while ((uint64_t{1} << n) < count) ++n;
  return n;
}

inline void EncodeId(MQEncoder* enc, std::vector<MQEncoder::Context>* cx, int len, uint32_t id) {
  uint32_t prev = 1;
  for (int b = len - 1; b >= 0; --b) {
    const int bit = static_cast<int>((id >> b) & 1);
    enc->Encode(&(*cx)[prev], bit);
    prev = (prev << 1) | static_cast<uint32_t>(bit);
  }
}

// A new symbol of a dictionary: its picture, and how it is coded in a refinement/aggregate dictionary.
struct NewSymbol {
  Picture picture;
  // Refinement of symbol ref, or an aggregate of symbols parts[0] and parts[1] side by side (gap 1).
  int kind = 0;  // 0 generic, 1 refinement, 2 aggregate
  uint32_t ref = 0;
  uint32_t parts[2] = {0, 0};
};

// The integer and refinement contexts of an arithmetic dictionary, kept across its symbols.
struct ArithDictContexts {
  std::vector<MQEncoder::Context> iadh = std::vector<MQEncoder::Context>(512), iadw = iadh, iaai = iadh,
                                  iardx = iadh, iardy = iadh, iaex = iadh, iadt = iadh, iafs = iadh, iads = iadh,
                                  iari = iadh, gb = std::vector<MQEncoder::Context>(65536),
                                  gr = std::vector<MQEncoder::Context>(8192), iaid;
};

// The data of a symbol dictionary segment holding the new symbols (sorted by height, then width, as the
// caller gives them) after numIn input symbols (all given in `all`, inputs first), exporting only the new ones.
inline Bytes DictionaryData(const std::vector<NewSymbol>& symbols, const std::vector<Picture>& all, uint32_t numIn,
                            bool huffman, bool refagg, Bytes (*mmr)(const Picture&)) {
  const uint32_t numNew = static_cast<uint32_t>(symbols.size());
  Bytes out;
  uint16_t flags = static_cast<uint16_t>((huffman ? 1 : 0) | (refagg ? 2 : 0));
  out.push_back(static_cast<uint8_t>(flags >> 8));
  out.push_back(static_cast<uint8_t>(flags));
  if (!huffman) {
    const Bytes at = NominalAT(0);
    out.insert(out.end(), at.begin(), at.end());
  }
  if (refagg) out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  PutBE32(&out, numNew);
  PutBE32(&out, numNew);
  const uint8_t idLen = CodeLength(numIn + numNew);
  if (!huffman) {
    ArithDictContexts c;
    c.iaid.resize(size_t{1} << idLen);
    MQEncoder enc;
    int32_t height = 0;
    for (size_t i = 0; i < symbols.size();) {
      const int32_t classHeight = symbols[i].picture.height;
      EncodeInteger(&enc, &c.iadh, false, classHeight - height);
      height = classHeight;
      int32_t width = 0;
      for (; i < symbols.size() && symbols[i].picture.height == classHeight; ++i) {
        const NewSymbol& s = symbols[i];
        EncodeInteger(&enc, &c.iadw, false, s.picture.width - width);
        width = s.picture.width;
        if (!refagg) {
          EncodeGenericRows(&enc, &c.gb, s.picture);
        } else if (s.kind == 1) {
          EncodeInteger(&enc, &c.iaai, false, 1);
          EncodeId(&enc, &c.iaid, idLen, s.ref);
          EncodeInteger(&enc, &c.iardx, false, 0);
          EncodeInteger(&enc, &c.iardy, false, 0);
          EncodeRefinement(&enc, &c.gr, s.picture, all[s.ref], 0, 0);
        } else {
          // Two instances in one strip at T 0, top-left corner, none refined.
          EncodeInteger(&enc, &c.iaai, false, 2);
          EncodeInteger(&enc, &c.iadt, false, 0);
          EncodeInteger(&enc, &c.iadt, false, 0);
          EncodeInteger(&enc, &c.iafs, false, 0);
          EncodeId(&enc, &c.iaid, idLen, s.parts[0]);
          EncodeInteger(&enc, &c.iari, false, 0);
          EncodeInteger(&enc, &c.iads, false, 2);
          EncodeId(&enc, &c.iaid, idLen, s.parts[1]);
          EncodeInteger(&enc, &c.iari, false, 0);
          EncodeInteger(&enc, &c.iads, true, 0);
        }
      }
      EncodeInteger(&enc, &c.iadw, true, 0);
    }
    EncodeInteger(&enc, &c.iaex, false, static_cast<int32_t>(numIn));
    EncodeInteger(&enc, &c.iaex, false, static_cast<int32_t>(numNew));
    const Bytes coded = enc.Finish();
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
  }
  const HuffmanTable b1(1), b2(2), b4(4), b15(15);
  std::vector<MQEncoder::Context> gr(8192);
  BitWriter bits;
  int32_t height = 0;
  for (size_t i = 0; i < symbols.size();) {
    const int32_t classHeight = symbols[i].picture.height;
    b4.Encode(&bits, classHeight - height);
    height = classHeight;
    int32_t width = 0;
    const size_t first = i;
    for (; i < symbols.size() && symbols[i].picture.height == classHeight; ++i) {
      const NewSymbol& s = symbols[i];
      b2.Encode(&bits, s.picture.width - width);
      width = s.picture.width;
      if (!refagg) continue;
      // Refinements only (see SymbolTextPageStream).
      if (s.kind == 1) {
        b1.Encode(&bits, 1);
        bits.Put(s.ref, idLen ? idLen : 1);
        b15.Encode(&bits, 0);
        b15.Encode(&bits, 0);
        MQEncoder enc;
        EncodeRefinement(&enc, &gr, s.picture, all[s.ref], 0, 0);
        const Bytes coded = enc.Finish();
        b1.Encode(&bits, static_cast<int64_t>(coded.size()));
        bits.Append(coded);
      }
    }
    b2.EncodeOOB(&bits);
    if (refagg) continue;
    // The class's collective bitmap, its symbols side by side.
    int32_t total = 0;
    for (size_t k = first; k < i; ++k) total += symbols[k].picture.width;
    Picture collective(total, classHeight);
    int32_t x0 = 0;
    for (size_t k = first; k < i; ++k) {
      const Picture& p = symbols[k].picture;
      for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) collective.Set(x0 + x, y, p.Get(x, y));
      x0 += p.width;
    }
    Bytes coded;
    if (mmr) {
      coded = mmr(collective);
    } else {
      const int32_t rowBytes = (total + 7) / 8;
      coded.assign(static_cast<size_t>(rowBytes) * classHeight, 0);
      for (int32_t y = 0; y < classHeight; ++y)
        for (int32_t x = 0; x < total; ++x)
          if (collective.Get(x, y))
            coded[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    b1.Encode(&bits, mmr ? static_cast<int64_t>(coded.size()) : 0);
    bits.Append(coded);
  }
  b1.Encode(&bits, numIn);
  b1.Encode(&bits, numNew);
  out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
  return out;
}

// Huffman code lengths for the symbol IDs from their counts (unused symbols get none).
inline std::vector<int> HuffmanLengths(const std::vector<uint32_t>& counts) {
  std::vector<int> lengths(counts.size(), 0);
  typedef std::pair<uint64_t, int> Node;
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
  std::vector<int> parent;
  for (size_t i = 0; i < counts.size(); ++i) {
    parent.push_back(-1);
    if (counts[i]) queue.push(Node(counts[i], static_cast<int>(i)));
  }
  if (queue.size() == 1) {
    lengths[static_cast<size_t>(queue.top().second)] = 1;
    return lengths;
  }
  while (queue.size() > 1) {
    const Node a = queue.top();
    queue.pop();
    const Node b = queue.top();
    queue.pop();
    parent.push_back(-1);
    const int node = static_cast<int>(parent.size()) - 1;
    parent[static_cast<size_t>(a.second)] = node;
    parent[static_cast<size_t>(b.second)] = node;
    queue.push(Node(a.first + b.first, node));
  }
  for (size_t i = 0; i < counts.size(); ++i) {
    if (!counts[i]) continue;
    int depth = 0;
    for (int n = static_cast<int>(i); parent[static_cast<size_t>(n)] >= 0; n = parent[static_cast<size_t>(n)]) ++depth;
    lengths[i] = depth;
  }
  return lengths;
}

// The same held to 16 bits, as decoders' tables expect: the counts are halved (keeping every used symbol) until
// the longest code fits.
inline std::vector<int> CodeLengths(std::vector<uint32_t> counts) {
  for (;;) {
    const std::vector<int> lengths = HuffmanLengths(counts);
    if (*std::max_element(lengths.begin(), lengths.end()) <= 16) return lengths;
    for (uint32_t& c : counts) c = c ? (c + 1) / 2 : 0;
  }
}

}  // namespace textpage

// A text page of some thousands of glyph instances from options.classes classes, in lines of words on a page
// of w x h, coded as the options say. Gives the embedded stream (page information, dictionaries, text region,
// end of page) and the page it describes.
inline Bytes SymbolTextPageStream(int32_t w, int32_t h, uint32_t seed, const TextPageOptions& options, Picture* page) {
  using namespace textpage;
  uint32_t s = seed ? seed : 1;
  // The classes, sorted by height then width as height classes (and Huffman width deltas) need.
  std::vector<Picture> base;
  for (int i = 0; i < options.classes; ++i) base.push_back(Glyph(&s));
  std::stable_sort(base.begin(), base.end(), [](const Picture& a, const Picture& b) {
    return a.height != b.height ? a.height < b.height : a.width < b.width;
  });
  const uint32_t n1 = static_cast<uint32_t>(base.size());
  std::vector<NewSymbol> first;
  for (const Picture& p : base) first.push_back(NewSymbol{p, 0, 0, {0, 0}});
  std::vector<Picture> all = base;
  // The second dictionary: a refinement of every fourth class, an aggregate of pairs of others.
  std::vector<NewSymbol> second;
  if (options.refagg) {
    for (uint32_t i = 0; i < n1; i += 4) second.push_back(NewSymbol{Variant(base[i], &s), 1, i, {0, 0}});
    // Huffman dictionaries hold refinements only: decoders differ on how an aggregate's symbol IDs are coded.
    for (uint32_t i = 1; i + 1 < n1 && !options.huffman; i += 6) {
      const uint32_t a = i, b = (i * 7 + 3) % n1;
      NewSymbol agg;
      agg.kind = 2;
      agg.parts[0] = a;
      agg.parts[1] = b;
      agg.picture = Picture(base[a].width + 1 + base[b].width, std::max(base[a].height, base[b].height));
      for (int k = 0; k < 2; ++k) {
        const Picture& p = base[agg.parts[k]];
        const int32_t x0 = k ? base[a].width + 1 : 0;
        for (int32_t y = 0; y < p.height; ++y)
          for (int32_t x = 0; x < p.width; ++x)
            if (p.Get(x, y)) agg.picture.Set(x0 + x, y, 1);
      }
      second.push_back(agg);
    }
    std::stable_sort(second.begin(), second.end(), [](const NewSymbol& a, const NewSymbol& b) {
      return a.picture.height != b.picture.height ? a.picture.height < b.picture.height
                                                  : a.picture.width < b.picture.width;
    });
    for (const NewSymbol& n : second) all.push_back(n.picture);
  }
  const uint32_t numSyms = static_cast<uint32_t>(all.size());

  // Lines of words, glyph bottoms on the baseline; ids drawn with a skew toward the first ids of a shuffle, as
  // letters are in text.
  struct Instance {
    uint32_t id;
    int32_t x, baseline;
    bool refined;
    Picture refinedPicture;
  };
  std::vector<uint32_t> rank(numSyms);
  for (uint32_t i = 0; i < numSyms; ++i) rank[i] = i;
  for (uint32_t i = numSyms; i > 1; --i) std::swap(rank[i - 1], rank[Next(&s) % i]);
  std::vector<std::vector<Instance>> lines;
  const int32_t margin = w / 16, pitch = 60;
  for (int32_t baseline = margin + 40; baseline + margin < h; baseline += pitch) {
    std::vector<Instance> line;
    int32_t x = margin + static_cast<int32_t>(Next(&s) % 20);
    int inWord = 2 + static_cast<int>(Next(&s) % 7);
    for (;;) {
      const uint32_t r = Next(&s) % numSyms;
      const uint32_t id = rank[(r * (Next(&s) % numSyms)) / numSyms];
      if (x + all[id].width >= w - margin) break;
      Instance in{id, x, baseline, options.refine && Next(&s) % 10 == 0, Picture()};
      if (in.refined) in.refinedPicture = Variant(all[id], &s);
      line.push_back(in);
      x += all[id].width + 2 + static_cast<int32_t>(Next(&s) % 3);
      if (--inWord == 0) {
        x += 14;
        inWord = 2 + static_cast<int>(Next(&s) % 7);
      }
    }
    if (!line.empty()) lines.push_back(line);
  }
  *page = Picture(w, h);
  uint32_t instances = 0;
  std::vector<uint32_t> counts(numSyms, 0);
  for (const std::vector<Instance>& line : lines) {
    for (const Instance& in : line) {
      const Picture& g = in.refined ? in.refinedPicture : all[in.id];
      for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x)
          if (g.Get(x, y)) page->Set(in.x + x, in.baseline - g.height + 1 + y, 1);
      ++counts[in.id];
      ++instances;
    }
  }

  // The text region: one strip per line, T the baseline (bottom-left corner), OR, refinement template 0.
  Bytes textData = RegionInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, 0, 0);
  const uint16_t flags = static_cast<uint16_t>((options.huffman ? 1 : 0) | (options.refine ? 2 : 0));
  textData.push_back(static_cast<uint8_t>(flags >> 8));
  textData.push_back(static_cast<uint8_t>(flags));
  // Huffman: FS B.6, DS B.8, DT B.11, refinement deltas B.14, size B.1.
  if (options.huffman) textData.insert(textData.end(), {0, 0});
  if (options.refine) textData.insert(textData.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  PutBE32(&textData, instances);
  std::vector<MQEncoder::Context> gr(8192);
  if (!options.huffman) {
    MQEncoder text;
    std::vector<MQEncoder::Context> iadt(512), iafs(512), iads(512), iari(512), iardw(512), iardh(512), iardx(512),
        iardy(512);
    const int codeLen = CodeLength(numSyms);
    std::vector<MQEncoder::Context> iaid(size_t{1} << codeLen);
    int32_t stripT = 0, firstS = 0;
    EncodeInteger(&text, &iadt, false, 0);
    for (const std::vector<Instance>& line : lines) {
      EncodeInteger(&text, &iadt, false, line[0].baseline - stripT);
      stripT = line[0].baseline;
      int32_t curS = 0;
      for (size_t k = 0; k < line.size(); ++k) {
        const Instance& in = line[k];
        if (k == 0) {
          EncodeInteger(&text, &iafs, false, in.x - firstS);
          firstS = in.x;
        } else {
          EncodeInteger(&text, &iads, false, in.x - curS);
        }
        EncodeId(&text, &iaid, codeLen, in.id);
        if (options.refine) {
          EncodeInteger(&text, &iari, false, in.refined ? 1 : 0);
          if (in.refined) {
            for (std::vector<MQEncoder::Context>* cx : {&iardw, &iardh, &iardx, &iardy})
              EncodeInteger(&text, cx, false, 0);
            EncodeRefinement(&text, &gr, in.refinedPicture, all[in.id], 0, 0);
          }
        }
        curS = in.x + all[in.id].width - 1;
      }
      EncodeInteger(&text, &iads, true, 0);
    }
    const Bytes coded = text.Finish();
    textData.insert(textData.end(), coded.begin(), coded.end());
  } else {
    const HuffmanTable b1(1), b6(6), b8(8), b11(11), b14(14);
    BitWriter bits;
    // The symbol ID table: every run code five bits long for the lengths 0 to 31, then each symbol's length;
    // every symbol gets a code, as encoders that put only the symbols a page uses into its dictionary give.
    for (uint32_t& c : counts) c = c ? c : 1;
    const std::vector<int> lengths = CodeLengths(counts);
    std::vector<int> runLengths(35, 0);
    for (int i = 0; i < 32; ++i) runLengths[static_cast<size_t>(i)] = 5;
    for (int l : runLengths) bits.Put(static_cast<uint64_t>(l), 4);
    const std::vector<uint32_t> runCodes = HuffmanTable::CanonicalCodes(runLengths);
    for (int l : lengths) bits.Put(runCodes[static_cast<size_t>(l)], 5);
    bits.Align();
    const std::vector<uint32_t> idCodes = HuffmanTable::CanonicalCodes(lengths);
    int32_t stripT = -1, firstS = 0;
    b11.Encode(&bits, 1);
    for (const std::vector<Instance>& line : lines) {
      b11.Encode(&bits, line[0].baseline - stripT);
      stripT = line[0].baseline;
      int32_t curS = 0;
      for (size_t k = 0; k < line.size(); ++k) {
        const Instance& in = line[k];
        if (k == 0) {
          b6.Encode(&bits, in.x - firstS);
          firstS = in.x;
        } else {
          b8.Encode(&bits, in.x - curS);
        }
        bits.Put(idCodes[in.id], lengths[in.id]);
        if (options.refine) {
          bits.Put(in.refined ? 1 : 0, 1);
          if (in.refined) {
            for (int i = 0; i < 4; ++i) b14.Encode(&bits, 0);
            MQEncoder enc;
            EncodeRefinement(&enc, &gr, in.refinedPicture, all[in.id], 0, 0);
            const Bytes coded = enc.Finish();
            b1.Encode(&bits, static_cast<int64_t>(coded.size()));
            bits.Append(coded);
          }
        }
        curS = in.x + all[in.id].width - 1;
      }
      b8.EncodeOOB(&bits);
    }
    textData.insert(textData.end(), bits.bytes().begin(), bits.bytes().end());
  }

  Bytes out = Segment(0, 48, PageInfo(static_cast<uint32_t>(w), static_cast<uint32_t>(h)));
  std::vector<Bytes> segments = {
      Segment(1, 0, DictionaryData(first, base, 0, options.huffman, false, options.mmr), {}, 1, 0, 1)};
  if (options.refagg) {
    // The second dictionary keeps the first for the text region.
    segments.push_back(
        Segment(2, 0, DictionaryData(second, all, n1, options.huffman, true, options.mmr), {1}, 1, 0, 3));
    segments.push_back(Segment(3, 6, textData, {1, 2}));
  } else {
    segments.push_back(Segment(3, 6, textData, {1}));
  }
  segments.push_back(Segment(4, 49, {}));
  for (const Bytes& seg : segments) out.insert(out.end(), seg.begin(), seg.end());
  return out;
}

}  // namespace jbig2test

#endif  // TESTS_TVCODEC_JBIG2_TEXT_ENCODER_H
