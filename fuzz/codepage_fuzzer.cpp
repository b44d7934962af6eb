// Text decoders of outside input: the code-page conversions, the UTF-8 decoder and encoder, and Base64. The first
// byte picks the code page; the rest is the text. Besides memory errors, a size query that disagrees with the
// conversion it sizes is a failure.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tvcrt/tv_basic_utf.h"
#include "tvcrt/tv_extension.h"

namespace {

const UINT kCodePages[] = {932, 936, 949, 950, CP_UTF8};

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<char16_t> ToWide(UINT codePage, const char* bytes, int size) {
  int n = MultiByteToWideChar(codePage, 0, bytes, size, nullptr, 0);
  Check(n > 0 && n <= size);
  std::vector<char16_t> out(static_cast<size_t>(n));
  Check(MultiByteToWideChar(codePage, 0, bytes, size, out.data(), n) == n);
  return out;
}

std::vector<char> ToBytes(UINT codePage, const char16_t* units, int count) {
  BOOL used = FALSE;
  BOOL* usedDefault = codePage == CP_UTF8 ? nullptr : &used;
  int n = WideCharToMultiByte(codePage, 0, units, count, nullptr, 0, nullptr, usedDefault);
  Check(n > 0 && n <= 3 * count);
  std::vector<char> out(static_cast<size_t>(n));
  Check(WideCharToMultiByte(codePage, 0, units, count, out.data(), n, nullptr, usedDefault) == n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const UINT codePage = kCodePages[data[0] % 5];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int length = static_cast<int>(size - 1);

  std::vector<char16_t> wide = ToWide(codePage, text, length);
  std::vector<char> back = ToBytes(codePage, wide.data(), static_cast<int>(wide.size()));
  if (codePage == CP_UTF8) Check(ToWide(CP_UTF8, back.data(), static_cast<int>(back.size())) == wide);

  // The same bytes read as UTF-16 units, which may hold unpaired surrogates.
  std::vector<char16_t> units(static_cast<size_t>(length) / 2);
  if (!units.empty()) std::memcpy(units.data(), text, units.size() * 2);
  if (!units.empty()) ToBytes(codePage, units.data(), static_cast<int>(units.size()));

  CTV_UTF8Decoder decoder;
  for (int i = 0; i < length; ++i) decoder.Input(static_cast<uint8_t>(text[i]));
  Check(decoder.GetResult().GetLength() <= length);
  CTV_UTF8Encoder encoder;
  for (char16_t u : units) encoder.Input(u);
  Check(encoder.GetResult().GetLength() <= 3 * static_cast<int32_t>(units.size()));

  CTV_Base64Decoder base64(u'=');
  if (!units.empty()) {
    int32_t count = base64.Decode(units.data(), static_cast<int32_t>(units.size()), nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(count));
    Check(base64.Decode(units.data(), static_cast<int32_t>(units.size()), out.data()) == count);
  }
  return 0;
}
