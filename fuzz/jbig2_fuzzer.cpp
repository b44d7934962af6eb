// The JBIG2 module over outside bytes, with every allocation of the process held to 32 MB and the drawing work of
// every decode to a million units. A stand-alone file (starting with the JBIG2 file ID) is decoded, as its last
// byte picks, whole or progressively with a pause pattern, or (when it is sequential) as an embedded stream whose
// leading page-0 segments are handed over as global segments. Other input is an embedded stream: the first byte
// picks the pause pattern and the page size, the next two split global segments from the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tvcodec/codec/codec_jbig2.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_memmgr_testing.h"
#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_dib.h"

namespace {

constexpr uint64_t kCap = 32u << 20;
constexpr size_t kHeader = 16;
uint64_t g_live = 0;

// The core allocator's system table, refusing whatever would take the live total above the cap.
void* CappedAlloc(TVMem_SystemMgr*, uint32_t size, uint32_t) {
  if (size > kCap - kHeader || g_live + size + kHeader > kCap) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<uint64_t*>(block) = size;
  g_live += size + kHeader;
  return block + kHeader;
}
void* CappedAllocDebug(TVMem_SystemMgr* t, uint32_t size, uint32_t flags, const char*, int32_t) {
  return CappedAlloc(t, size, flags);
}
void CappedFree(TVMem_SystemMgr*, void* p, uint32_t) {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  g_live -= *reinterpret_cast<uint64_t*>(block) + kHeader;
  std::free(block);
}
void* CappedRealloc(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t flags) {
  if (!p) return CappedAlloc(t, size, flags);
  uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
  const uint64_t old = *reinterpret_cast<uint64_t*>(block);
  if (size > kCap - kHeader || (size > old && g_live + (size - old) > kCap)) return nullptr;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(block, size + kHeader));
  if (!grown) return nullptr;
  *reinterpret_cast<uint64_t*>(grown) = size;
  g_live = g_live - old + size;
  return grown + kHeader;
}
void* CappedReallocDebug(TVMem_SystemMgr* t, void* p, uint32_t size, uint32_t flags, const char*, int32_t) {
  return CappedRealloc(t, p, size, flags);
}

TVMem_SystemMgr g_table = {CappedAlloc, CappedAllocDebug, CappedRealloc, CappedReallocDebug,
                           nullptr,     nullptr,          CappedFree,    nullptr};

// Pauses at the steps whose bits are set in the pattern (repeating every 8 steps).
class PatternPause : public ITV_Pause {
 public:
  explicit PatternPause(uint8_t pattern) : m_pattern(pattern) {}
  bool NeedToPause() override { return (m_pattern >> (m_step++ & 7)) & 1; }

 private:
  uint8_t m_pattern;
  uint32_t m_step = 0;
};

constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kMaxSteps = 100000;

// The drawing work each decode may spend (see CJBig2_Context::kWorkLimit): a page that the 32 MB allow could let a
// decode draw for seconds under the sanitizers, which the fuzz step would take for a hang.
constexpr uint64_t kWorkLimit = uint64_t{1} << 20;

// Pattern 0 decodes at once, any other pattern progressively.
void DecodeEmbedded(CCodec_Jbig2Module* module, const uint8_t* globals, size_t globalSize, const uint8_t* data,
                    size_t size, uint32_t width, uint32_t height, uint8_t pattern) {
  const uint32_t pitch = ((width + 31) / 32) * 4;
  std::vector<uint8_t> buf(static_cast<size_t>(pitch) * height);
  if (pattern == 0) {
    module->Decode(width, height, data, static_cast<uint32_t>(size), globals, static_cast<uint32_t>(globalSize),
                   buf.data(), pitch);
    return;
  }
  CJbig2ProgressiveContext* context = module->CreateContext();
  if (!context) return;
  PatternPause pause(pattern);
  int32_t status = module->StartDecode(context, width, height, data, static_cast<uint32_t>(size), globals,
                                       static_cast<uint32_t>(globalSize), buf.data(), pitch, &pause);
  for (int i = 0; status == JBIG2_DECODE_TOBECONTINUED && i < kMaxSteps; ++i)
    status = module->ContinueDecode(context, &pause);
  module->DestroyContext(context);
}

void DecodeFile(CCodec_Jbig2Module* module, const uint8_t* data, size_t size, uint8_t pattern) {
  ITV_FileRead* file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size, false, nullptr);
  if (!file) return;
  uint32_t w = 0, h = 0, pitch = 0;
  uint8_t* buf = nullptr;
  CJbig2ProgressiveContext* context = pattern ? module->CreateContext() : nullptr;
  if (!pattern && module->DecodeFile(file, &w, &h, &pitch, &buf)) TV_Free(buf, 0);
  if (context) {
    PatternPause pause(pattern);
    buf = nullptr;
    int32_t status = module->StartDecodeFile(context, file, &w, &h, &pitch, &buf, &pause);
    for (int i = 0; status == JBIG2_DECODE_TOBECONTINUED && i < kMaxSteps; ++i)
      status = module->ContinueDecode(context, &pause);
    module->DestroyContext(context);
    if (buf) TV_Free(buf, 0);
  }
  file->Release();
}

// The length of the segment header at p (short forms only), or 0.
size_t HeaderLength(const uint8_t* p, size_t left, uint32_t* page, uint32_t* dataLength) {
  if (left < 11 || (p[5] >> 5) == 7) return 0;
  const uint32_t number = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  const size_t refs = p[5] >> 5;
  const size_t width = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
  const size_t pageBytes = (p[4] & 0x40) ? 4 : 1;
  const size_t n = 6 + refs * width + pageBytes + 4;
  if (left < n) return 0;
  *page = pageBytes == 1 ? p[n - 5] : static_cast<uint32_t>(p[n - 8]) << 24 | p[n - 7] << 16 | p[n - 6] << 8 | p[n - 5];
  *dataLength = static_cast<uint32_t>(p[n - 4]) << 24 | p[n - 3] << 16 | p[n - 2] << 8 | p[n - 1];
  return n;
}

// The module of every decode, its work held to kWorkLimit.
CCodec_Jbig2Module* Module() {
  static CCodec_Jbig2Module* module = [] {
    static CCodec_Jbig2Module instance;
    instance.SetWorkLimit(kWorkLimit);
    return &instance;
  }();
  return module;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Every allocation of the process, the decoder's and the caller's, stays within 32 MB.
  static std::vector<char*> args(*argv, *argv + *argc);
  static char limit[] = "-malloc_limit_mb=32";
  args.push_back(limit);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  TVMem_Testing_SetDefaultSystemMgr(&g_table);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CCodec_Jbig2Module& module = *Module();
  if (size >= 9 && memcmp(data, kFileId, 8) == 0) {
    const uint8_t choice = data[size - 1];
    const uint8_t pattern = (choice & 2) ? static_cast<uint8_t>(choice | 1) : 0;
    if (!(choice & 1) || !(data[8] & 1)) {
      DecodeFile(&module, data, size, pattern);
      return 0;
    }
    const size_t header = (data[8] & 2) ? 9 : 13;
    if (size <= header) return 0;
    // Leading segments of page 0 become the global segments of an embedded stream.
    const uint8_t* stream = data + header;
    size_t left = size - header;
    size_t globals = 0;
    uint32_t page, length;
    while (size_t n = HeaderLength(stream + globals, left - globals, &page, &length)) {
      if (page != 0 || length > left - globals - n) break;
      globals += n + length;
    }
    DecodeEmbedded(&module, globals ? stream : nullptr, globals, stream + globals, left - globals, 399, 400, pattern);
    return 0;
  }
  if (size < 3) return 0;
  static const uint32_t kSizes[4] = {1, 64, 399, 1024};
  const uint32_t width = kSizes[data[0] & 3];
  const uint32_t height = kSizes[(data[0] >> 2) & 3];
  const size_t split = (static_cast<size_t>(data[1]) << 8 | data[2]) % (size - 2);
  DecodeEmbedded(&module, split ? data + 3 : nullptr, split, data + 3 + split, size - 3 - split, width, height,
                 static_cast<uint8_t>(data[0] >> 4));
  return 0;
}
