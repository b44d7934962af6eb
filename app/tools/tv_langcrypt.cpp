// Build tool: enciphers a plain language file with the language-file key, as the program deciphers it.
//   tv_langcrypt <plain file> <enciphered file>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app_langkey.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tv_langcrypt <plain file> <enciphered file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tv_langcrypt: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > UINT32_MAX) {
    std::fprintf(stderr, "tv_langcrypt: %s is too large\n", argv[1]);
    return 1;
  }
  CryptLanguageData(reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<uint32_t>(bytes.size()));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "tv_langcrypt: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
