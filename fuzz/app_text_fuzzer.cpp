// The application's readers of text: date-time text, hexadecimal text and the string cipher's deciphering.
// The whole input is handed to each of them; a parsed date must be a real one, and is then moved and compared.
#include <cstddef>
#include <cstdint>

#include "app/app_datetime.h"
#include "app/app_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const CTV_ByteString bsText(data, static_cast<int32_t>(size));

  SYSTEMTIME st = {2014, 1, 4, 2, 3, 4, 5, 0};
  CTV_DateTime value(st);
  // A text is taken only when it leaves a real date and time; so is one read over the current time.
  if (value.Parse(bsText) && !value.IsValid()) __builtin_trap();
  if (!CTV_DateTime(bsText).IsValid()) __builtin_trap();
  CTV_DateTime moved(value);
  moved.AddSeconds(size > 0 ? static_cast<int32_t>(data[0]) * 1000003 - 127000000 : 1);
  moved.AddDays(static_cast<int16_t>(size > 1 ? (data[0] << 8 | data[1]) : -1));
  value.IsNotEarlierThan(moved);

  CTV_ByteString bsBytes;
  HexDecode(bsText, bsBytes);
  CryptStringAES(APP_CRYPT_DECRYPT, "0123456789abcdef", bsText);
  CTV_URLEncode().Encode(bsText);
  return 0;
}
