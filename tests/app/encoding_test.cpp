// Hexadecimal text, the AES string cipher and percent-encoding.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_encoding.h"

namespace {

std::string Str(const CTV_ByteString& bs) { return std::string(bs.GetCStr(), static_cast<size_t>(bs.GetLength())); }

CTV_ByteStringC View(const std::string& s) { return CTV_ByteStringC(s.data(), static_cast<int32_t>(s.size())); }

TEST(HexDigitValue, EveryCharacter) {
  for (int c = 0; c < 256; ++c) {
    bool valid = true;
    int32_t value = HexDigitValue(static_cast<char>(c), &valid);
    int expected = -1;
    if (c >= '0' && c <= '9') expected = c - '0';
    if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
    EXPECT_EQ(expected >= 0, valid) << c;
    if (expected >= 0) {
      EXPECT_EQ(expected, value) << c;
    }
  }
}

TEST(HexEncode, UpperCaseDigitsHighHalfFirst) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF, 0x10, 0x09};
  EXPECT_EQ("00ABFF1009", Str(HexEncode(bytes, 5)));
  EXPECT_EQ("00ABFF", Str(HexEncode(bytes, 3)));
  EXPECT_EQ("", Str(HexEncode(bytes, 0)));
  EXPECT_EQ("", Str(HexEncode(bytes, -1)));
  EXPECT_EQ("", Str(HexEncode(nullptr, 4)));
}

TEST(HexDecode, RoundTripOfEveryByte) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  CTV_ByteString hex = HexEncode(all.data(), 256);
  ASSERT_EQ(512, hex.GetLength());
  CTV_ByteString out;
  ASSERT_TRUE(HexDecode(hex, out));
  ASSERT_EQ(256, out.GetLength());
  EXPECT_EQ(0, memcmp(all.data(), out.GetPtr(), 256));
}

TEST(HexDecode, Cases) {
  struct Case {
    std::string hex;
    bool ok;
    std::string out;  // what the output holds afterwards
  } cases[] = {
      {"", true, ""},
      {"00abFF", true, std::string("\x00\xab\xff", 3)},
      {"0g", false, ""},
      {"g0", false, ""},
      {"abc", false, "\xab"},                      // odd length: the last digit has no partner
      {"a", false, ""},
      {"ab cd", false, "\xab"},                    // a space is not a digit
      {"abx0cd", false, "\xab"},                   // decoding stops at the first bad character
      {std::string("ab\0d", 4), false, "\xab"},    // an embedded NUL is not a digit
      {"4142434445", true, "ABCDE"},
  };
  for (const Case& c : cases) {
    CTV_ByteString out;
    EXPECT_EQ(c.ok, HexDecode(View(c.hex), out)) << c.hex;
    EXPECT_EQ(c.out, Str(out)) << c.hex;
  }
}

TEST(HexDecode, AppendsToWhatTheOutputHolds) {
  CTV_ByteString out("xy");
  EXPECT_TRUE(HexDecode("7A", out));
  EXPECT_EQ("xyz", Str(out));
}

TEST(HexDecode, OddTextThatIsNotTerminated) {
  // A view into a larger buffer: the digit after the view's end is never read as the last digit's partner.
  const char buffer[] = "abcd";
  CTV_ByteString out;
  EXPECT_FALSE(HexDecode(CTV_ByteStringC(buffer, 3), out));
  EXPECT_EQ("\xab", Str(out));
}

// AES-128-CBC with a zero IV and no padding, by the crypto library's own interface.
std::string ReferenceEncrypt(const std::string& key16, const std::string& padded) {
  std::vector<unsigned char> out(padded.size() + 16);
  const unsigned char iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key16.data()), iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n1, reinterpret_cast<const unsigned char*>(padded.data()),
                    static_cast<int>(padded.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < n1 + n2; ++i) {
    hex += digits[out[i] >> 4];
    hex += digits[out[i] & 15];
  }
  return hex;
}

TEST(CryptStringAES, EncryptsLikeTheCryptoLibrary) {
  struct Case {
    std::string key;
    std::string text;
    size_t hexDigits;
  } cases[] = {
      {"0123456789abcdef", "hello", 32},
      {"0123456789abcdef", "exactly16bytes!!", 32},
      {"0123456789abcdef", "seventeen bytes!!", 64},
      {"short", "key shorter than a block", 64},                    // padded with zero bytes
      {"a key longer than sixteen bytes", "only 16 count", 32},     // cut to 16 bytes
      {"", "no key at all", 32},
      {"0123456789abcdef", std::string("a\0b", 3), 32},
  };
  for (const Case& c : cases) {
    std::string key16 = c.key.substr(0, 16);
    key16.resize(16, '\0');
    std::string padded = c.text;
    padded.resize((c.text.size() + 15) / 16 * 16, '\0');
    std::string hex = Str(CryptStringAES(APP_CRYPT_ENCRYPT, View(c.key), View(c.text)));
    EXPECT_EQ(c.hexDigits, hex.size()) << c.text;
    EXPECT_EQ(ReferenceEncrypt(key16, padded), hex) << c.text;
  }
}

TEST(CryptStringAES, KnownVector) {
  // The first block of the published AES-128 CBC test vector (zero IV is the block XOR the vector's IV).
  const std::string key("\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c", 16);
  const std::string block("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
  const std::string text("\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a", 16);
  std::string mixed = text;
  for (int i = 0; i < 16; ++i) mixed[i] = static_cast<char>(text[i] ^ block[i]);
  EXPECT_EQ("7649ABAC8119B246CEE98E9B12E9197D", Str(CryptStringAES(APP_CRYPT_ENCRYPT, View(key), View(mixed))));
}

TEST(CryptStringAES, DecryptGivesTheTextBack) {
  const std::string key = "0123456789abcdef";
  for (const std::string text : {"a", "hello", "exactly16bytes!!", "seventeen bytes!!",
                                 "a somewhat longer text that runs over three blocks of sixteen"}) {
    CTV_ByteString hex = CryptStringAES(APP_CRYPT_ENCRYPT, View(key), View(text));
    EXPECT_EQ(text, Str(CryptStringAES(APP_CRYPT_DECRYPT, View(key), hex))) << text;
    // Lower-case digits decode the same.
    std::string lower = Str(hex);
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(text, Str(CryptStringAES(APP_CRYPT_DECRYPT, View(key), View(lower)))) << text;
  }
  // The text ends at its first zero byte when the last deciphered byte is zero.
  const std::string withZero("ab\0cd", 5);
  CTV_ByteString hex = CryptStringAES(APP_CRYPT_ENCRYPT, View(key), View(withZero));
  EXPECT_EQ("ab", Str(CryptStringAES(APP_CRYPT_DECRYPT, View(key), hex)));
  // A whole block without a zero at its end comes back whole, zero bytes inside included.
  const std::string full("0123456\0" "89abcdef", 16);
  hex = CryptStringAES(APP_CRYPT_ENCRYPT, View(key), View(full));
  EXPECT_EQ(full, Str(CryptStringAES(APP_CRYPT_DECRYPT, View(key), hex)));
  // Another key gives other bytes.
  EXPECT_NE("hello", Str(CryptStringAES(APP_CRYPT_DECRYPT, "fedcba9876543210",
                                        CryptStringAES(APP_CRYPT_ENCRYPT, View(key), "hello"))));
}

TEST(CryptStringAES, RefusedInput) {
  const CTV_ByteStringC key("0123456789abcdef");
  struct Case {
    int32_t mode;
    std::string text;
  } cases[] = {
      {7, "hello"},
      {10, "hello"},
      {0, ""},
      {APP_CRYPT_ENCRYPT, ""},
      {APP_CRYPT_DECRYPT, ""},
      {APP_CRYPT_DECRYPT, std::string(31, 'A')},               // odd number of digits
      {APP_CRYPT_DECRYPT, std::string(30, 'A')},               // 15 bytes
      {APP_CRYPT_DECRYPT, std::string(34, 'A')},               // 17 bytes
      {APP_CRYPT_DECRYPT, std::string(31, 'A') + "G"},         // not a digit
      {APP_CRYPT_DECRYPT, std::string(16, 'A') + " " + std::string(15, 'A')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ("", Str(CryptStringAES(c.mode, key, View(c.text)))) << c.mode << " " << c.text;
  }
}

TEST(UrlEncode, EveryByteClass) {
  CTV_URLEncode encoder;
  static const char digits[] = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    const bool kept = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const char byte = static_cast<char>(b);
    std::string expected = kept ? std::string(1, byte) : std::string{'%', digits[b >> 4], digits[b & 15]};
    EXPECT_EQ(!kept, IsUrlEncodedByte(static_cast<uint8_t>(b))) << b;
    EXPECT_EQ(expected, Str(encoder.Encode(CTV_ByteString(&byte, 1)))) << b;
    if (!kept) {
      EXPECT_EQ(expected, Str(FormatPercentByte(static_cast<uint8_t>(b)))) << b;
    }
  }
}

TEST(UrlEncode, Texts) {
  CTV_URLEncode encoder;
  struct Case {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"a b", "a%20b"},
      {"x-y_z.~", "x%2dy%5fz%2e%7e"},
      {"\xe9", "%e9"},
      {"AZaz09", "AZaz09"},
      {"", ""},
      {std::string("a\0b", 3), "a%00b"},
      {"/:@[`{", "%2f%3a%40%5b%60%7b"},  // the bytes next to each kept range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.encoded, Str(encoder.Encode(CTV_ByteString(View(c.text))))) << c.text;
  }
}

}  // namespace
