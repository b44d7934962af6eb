// Core runtime throughput, each beside the C library or a peer library doing the same work.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_xml.h"

namespace {

// Pairs each core runtime routine with the C library, std::string or libxml2 doing the same work,
// and reports items or bytes per second. The primitive benchmarks take a length and a destination
// offset from TV_PRIMITIVE_ARGS. Their buffers carry 8 or 16 spare bytes, so an offset of 1, or
// the move's shift of 3, stays inside. Haystacks and strings are built before each timed loop. The
// 10 MB XML text is built once and shared by both parsers, so only parsing and freeing are timed.
void BM_TV_AllocFree(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    void* p = TV_Alloc(size, 1, 0);
    // DoNotOptimize keeps the pointer live, so the allocate-free pair is not removed.
    benchmark::DoNotOptimize(p);
    TV_Free(p, 0);
  }
  // One item per allocate-free pair.
  state.SetItemsProcessed(state.iterations());
}
// A small block and a page-sized one.
BENCHMARK(BM_TV_AllocFree)->Arg(16)->Arg(4096);

void BM_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(4096);

// Sizes: the short copies of the engine's rows and a large block. Offset 1 makes the destination unaligned.
#define TV_PRIMITIVE_ARGS ->Args({16, 0})->Args({256, 0})->Args({256, 1})->Args({1 << 20, 0})->Args({1 << 20, 1})

void BM_TV_memcpy32(benchmark::State& state) {
  // The source holds ones and the destination zeros, and the 8 spare bytes absorb the offset.
  std::vector<uint8_t> src(state.range(0) + 8, 1), dst(state.range(0) + 8);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // range(1) shifts only the destination; the source stays aligned at the vector's start.
    TV_memcpy32(dst.data() + state.range(1), src.data(), n);
    // ClobberMemory makes the compiler treat the written bytes as read, so the copy is kept.
    benchmark::ClobberMemory();
  }
  // Only the copy length counts toward bytes per second, not the padding.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memcpy32) TV_PRIMITIVE_ARGS;

void BM_memcpy(benchmark::State& state) {
  std::vector<uint8_t> src(state.range(0) + 8, 1), dst(state.range(0) + 8);
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::memcpy(dst.data() + state.range(1), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memcpy) TV_PRIMITIVE_ARGS;

void BM_TV_memset8(benchmark::State& state) {
  std::vector<uint8_t> dst(state.range(0) + 8);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // Fills with a single byte value, the same one std::memset gets below.
    TV_memset8(dst.data() + state.range(1), 0x5A, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memset8) TV_PRIMITIVE_ARGS;

void BM_TV_memset32_MixedValue(benchmark::State& state) {
  std::vector<uint8_t> dst(state.range(0) + 8);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // The four bytes of the pattern all differ, so the pattern cannot be repeated as one byte.
    TV_memset32(dst.data() + state.range(1), 0x11223344, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memset32_MixedValue) TV_PRIMITIVE_ARGS;

void BM_memset(benchmark::State& state) {
  std::vector<uint8_t> dst(state.range(0) + 8);
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::memset(dst.data() + state.range(1), 0x5A, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memset) TV_PRIMITIVE_ARGS;

void BM_TV_memcmp32(benchmark::State& state) {
  // Both buffers are all 3s, so no byte differs and every comparison scans the whole length, with
  // or without the offset.
  std::vector<uint8_t> a(state.range(0) + 8, 3), b(state.range(0) + 8, 3);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TV_memcmp32(a.data() + state.range(1), b.data(), n));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memcmp32) TV_PRIMITIVE_ARGS;

void BM_memcmp(benchmark::State& state) {
  std::vector<uint8_t> a(state.range(0) + 8, 3), b(state.range(0) + 8, 3);
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data() + state.range(1), b.data(), n));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memcmp) TV_PRIMITIVE_ARGS;

void BM_TV_memmove32_Overlap(benchmark::State& state) {
  // The 16 spare bytes cover the shift of 3 plus the offset of 1.
  std::vector<uint8_t> buf(state.range(0) + 16, 1);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // The destination starts 3 or 4 bytes past the source, inside its range, so source bytes must
    // be read before being overwritten. All bytes are 1, so repeated moves leave the contents
    // unchanged.
    TV_memmove32(buf.data() + 3 + state.range(1), buf.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memmove32_Overlap) TV_PRIMITIVE_ARGS;

// Strings. Appending one character at a time shows the cost of exact growth (every append reallocates) beside
// std::string's geometric growth; appending 16-byte pieces is the common case of building names and paths.
void BM_ByteString_AppendChar(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    CTV_ByteString s;
    for (int64_t i = 0; i < n; ++i) s += 'x';
    benchmark::DoNotOptimize(s.GetCStr());
  }
  // n characters appended per iteration, reported as bytes.
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_ByteString_AppendChar)->Arg(64)->Arg(4096);

void BM_StdString_AppendChar(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += 'x';
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdString_AppendChar)->Arg(64)->Arg(4096);

void BM_ByteString_AppendPiece(benchmark::State& state) {
  const int64_t n = state.range(0);
  const CTV_ByteStringC piece("0123456789abcdef");
  for (auto _ : state) {
    CTV_ByteString s;
    // Steps of 16: an argument of 64 takes 4 pieces and 4096 takes 256, so exactly n bytes are
    // appended.
    for (int64_t i = 0; i < n; i += 16) s += piece;
    benchmark::DoNotOptimize(s.GetCStr());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_ByteString_AppendPiece)->Arg(64)->Arg(4096);

void BM_StdString_AppendPiece(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string piece("0123456789abcdef");
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < n; i += 16) s += piece;
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdString_AppendPiece)->Arg(64)->Arg(4096);

// A text of n bytes whose only match of the needle is at its end; near-misses on the way.
std::string Haystack(int64_t n) {
  std::string hay;
  while (static_cast<int64_t>(hay.size()) < n - 8) hay += "name=vax;";
  hay.resize(static_cast<size_t>(n - 8));
  return hay + "name=val";
}

void BM_ByteString_Find(benchmark::State& state) {
  const std::string hay = Haystack(state.range(0));
  // Built outside the loop, so only Find is timed.
  const CTV_ByteString s(hay.data(), static_cast<int32_t>(hay.size()));
  for (auto _ : state) benchmark::DoNotOptimize(s.Find("name=val", 0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ByteString_Find)->Arg(256)->Arg(1 << 16);

void BM_StdString_Find(benchmark::State& state) {
  const std::string hay = Haystack(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(hay.find("name=val", 0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdString_Find)->Arg(256)->Arg(1 << 16);

void BM_WideString_Find(benchmark::State& state) {
  const std::string hay = Haystack(state.range(0));
  // Widens each ASCII byte to one UTF-16 unit, which keeps the text and the match position.
  const std::u16string wide(hay.begin(), hay.end());
  const CTV_WideString s(wide.data(), static_cast<int32_t>(wide.size()));
  for (auto _ : state) benchmark::DoNotOptimize(s.Find(u"name=val", 0));
  // Two bytes per character, so the rates compare per byte with the byte-string searches.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_WideString_Find)->Arg(256)->Arg(1 << 16);

void BM_StdU16String_Find(benchmark::State& state) {
  const std::string hay = Haystack(state.range(0));
  const std::u16string wide(hay.begin(), hay.end());
  for (auto _ : state) benchmark::DoNotOptimize(wide.find(u"name=val", 0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_StdU16String_Find)->Arg(256)->Arg(1 << 16);

// One line of mixed conversions, as the libraries format names, keys and numbers.
void BM_ByteString_Format(benchmark::State& state) {
  CTV_ByteString s;
  int i = 0;
  for (auto _ : state) {
    // ++i changes the number on each iteration, so the output text differs every time.
    s.Format("%s-%d: %08x %.2f", "font", ++i, 0xBEEFu, 3.25);
    benchmark::DoNotOptimize(s.GetCStr());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ByteString_Format);

void BM_StdString_Snprintf(benchmark::State& state) {
  std::string s;
  int i = 0;
  for (auto _ : state) {
    char buf[128];
    // The output is about 21 characters, well under 128, so n is exactly what snprintf wrote.
    const int n = std::snprintf(buf, sizeof buf, "%s-%d: %08x %.2f", "font", ++i, 0xBEEFu, 3.25);
    s.assign(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdString_Snprintf);

void BM_WideString_Format(benchmark::State& state) {
  CTV_WideString s;
  int i = 0;
  for (auto _ : state) {
    // Both the format and the %s argument are UTF-16 literals.
    s.Format(u"%s-%d: %08x %.2f", u"font", ++i, 0xBEEFu, 3.25);
    benchmark::DoNotOptimize(s.GetPtr());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WideString_Format);

// A language-file-like document of 10 MB: sections of string items and dialogs with controls, attribute values
// with entities, character references and non-ASCII text, text runs and comments.
const std::string& XmlDocument() {
  // The lambda runs once, on first use.
  static const std::string doc = [] {
    // 10 << 20 is 10,485,760 bytes. Sections are added until the text reaches that size, so it
    // overshoots by less than one section.
    const size_t target = 10u << 20;
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<Language name=\"Deutsch\">\n";
    for (int section = 0; d.size() < target; ++section) {
      d += "  <Section" + std::to_string(section) + ">\n    <Strings>\n";
      for (int i = 0; i < 200; ++i) {
        // The literal is split after the hex escapes because a following f would otherwise be read
        // as part of the escape.
        d += "      <String id=\"" + std::to_string(1000 + i) + "\" text=\"Datei &amp; Ordner \xC3\xB6" "ffnen &#8364; " +
             std::to_string(i) + "\"/>\n";
      }
      d += "    </Strings>\n    <Dialogs>\n";
      for (int i = 0; i < 20; ++i) {
        d += "      <Dialog id=\"" + std::to_string(100 + i) +
             "\" text=\"\xC3\x9C" "ber\" left=\"0\" top=\"0\" width=\"300\" height=\"200\">\n";
        // Eight controls in each of the 20 dialogs, each control with escaped text content.
        for (int c = 0; c < 8; ++c) {
          d += "        <Control id=\"" + std::to_string(1000 + c) +
               "\" text=\"OK\" left=\"10\" top=\"20\" width=\"75\" height=\"23\">Hinweis &lt;" +
               std::to_string(c) + "&gt; f\xC3\xBCr den Benutzer</Control>\n";
        }
        d += "        <!-- end of dialog -->\n      </Dialog>\n";
      }
      d += "    </Dialogs>\n  </Section" + std::to_string(section) + ">\n";
    }
    d += "</Language>\n";
    return d;
  }();
  return doc;
}

void BM_TV_XmlParse(benchmark::State& state) {
  const std::string& doc = XmlDocument();
  for (auto _ : state) {
    // A null root means the text did not parse. The tree is deleted inside the loop, so each
    // iteration times one build and one teardown.
    CXML_Element* root = CXML_Element::Parse(doc.data(), doc.size());
    if (!root) state.SkipWithError("the document did not parse");
    benchmark::DoNotOptimize(root);
    delete root;
  }
  // Every iteration parses the whole document, so bytes per second counts its full size each time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_TV_XmlParse)->Unit(benchmark::kMillisecond);

// libxml2 building its tree of the same document, blank text nodes dropped as our reader drops them.
void BM_libxml2_XmlParse(benchmark::State& state) {
  const std::string& doc = XmlDocument();
  for (auto _ : state) {
    // XML_PARSE_NONET forbids network access for any external resource.
    xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", "UTF-8",
                                   XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    if (!tree) state.SkipWithError("the document did not parse");
    benchmark::DoNotOptimize(tree);
    // Freed on every iteration, matching the delete on the other side.
    xmlFreeDoc(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_libxml2_XmlParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
