// The low-level cipher and digest calls used here are deprecated in the crypto library's current series but
// still exported; this file alone uses them, so the deprecation warnings are silenced here and nowhere else.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tdrm/tdrm_crypto.h"

#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_memmgr.h"

static_assert(sizeof(AES_KEY) == 60 * 4 + 4, "AES key schedule: 60 round-key words and the round count");

namespace {

bool IsAesBlockSize(uint32_t blockSize) { return blockSize == 16 || blockSize == 24 || blockSize == 32; }

// Both directions: whole blocks of the context's block size and whole 16-byte cipher blocks, since with a
// block size of 24 a multiple of 24 may end in a partial cipher block, which the library would pad and write
// out in full past the caller's buffer.
void AesCbc(AesContext* ctx, uint8_t* output, const uint8_t* input, uint32_t length, int encrypt) {
  uint32_t blockSize = ctx->m_BlockSize;
  if (!IsAesBlockSize(blockSize)) return;
  if (length % blockSize != 0 || length % AES_BLOCK_SIZE != 0 || length == 0) return;
  AES_cbc_encrypt(input, output, length, &ctx->m_KeySchedule, ctx->m_ChainBuffer, encrypt);
}

// Sizes from the crypto library are size_t; anything beyond 32 bits saturates so that the memory manager
// refuses it rather than allocating a truncated block.
uint32_t ByteCount(size_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size); }

// Runs before the C++ static initialisers of the program, so before any of them can make the crypto library
// allocate. The library refuses when it has allocated already; its own functions then stay in charge of the
// blocks it holds, and the helpers work the same either way.
__attribute__((constructor(101))) void InstallCryptoMemFunctions() {
  (void)CRYPTO_set_mem_functions(TV_CryptoAlloc, TV_CryptoRealloc, TV_CryptoFree);
}

}  // namespace

void AesSetKey(AesContext* ctx, uint32_t blockSize, const uint8_t* key, uint32_t keyLength, int forEncryption) {
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return;
  ctx->m_BlockSize = blockSize;
  int bits = static_cast<int>(keyLength * 8);
  if (forEncryption)
    AES_set_encrypt_key(key, bits, &ctx->m_KeySchedule);
  else
    AES_set_decrypt_key(key, bits, &ctx->m_KeySchedule);
}

void AesSetIV(AesContext* ctx, const uint8_t* iv) {
  if (!IsAesBlockSize(ctx->m_BlockSize)) return;
  TV_memcpy32(ctx->m_ChainBuffer, iv, ctx->m_BlockSize);
}

void AesEncryptCbc(AesContext* ctx, uint8_t* output, const uint8_t* input, uint32_t length) {
  AesCbc(ctx, output, input, length, AES_ENCRYPT);
}

void AesDecryptCbc(AesContext* ctx, uint8_t* output, const uint8_t* input, uint32_t length) {
  AesCbc(ctx, output, input, length, AES_DECRYPT);
}

void Rc4CryptBlock(uint8_t* data, uint32_t dataLength, const uint8_t* key, int32_t keyLength) {
  // RC4's key schedule cycles through the key, so an empty key has nothing to cycle through.
  if (keyLength <= 0 || dataLength == 0) return;
  RC4_KEY state;
  RC4_set_key(&state, keyLength, key);
  RC4(&state, dataLength, data, data);
}

void Md5Digest(const uint8_t* data, uint32_t dataLength, uint8_t* output) {
  MD5_CTX state;
  if (!MD5_Init(&state)) return;
  MD5_Update(&state, data, dataLength);
  MD5_Final(output, &state);
}

void Sha1Digest(const uint8_t* data, uint32_t dataLength, uint8_t* output) {
  SHA_CTX state;
  SHA1_Init(&state);
  SHA1_Update(&state, data, dataLength);
  SHA1_Final(output, &state);
}

extern "C" void* TV_CryptoAlloc(size_t size, const char*, int) { return TV_Alloc(ByteCount(size), 1, 0); }

extern "C" void* TV_CryptoRealloc(void* pointer, size_t size, const char*, int) {
  if (size == 0) {
    TV_Free(pointer, 0);
    return nullptr;
  }
  return TV_Realloc(pointer, ByteCount(size), 1, 0);
}

extern "C" void TV_CryptoFree(void* pointer, const char*, int) { TV_Free(pointer, 0); }
