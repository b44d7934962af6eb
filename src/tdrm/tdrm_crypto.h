// The crypto module's symmetric helpers over the OpenSSL crypto library: AES in CBC mode on a context that the
// caller owns, a one-shot RC4 pass in place, and one-shot MD5 and SHA-1 digests. They report nothing: a call
// either acts or, when its sizes are not acceptable, does nothing. The crypto library's own allocations go to
// the core memory manager through the three hooks at the end.
#ifndef TDRM_TDRM_CRYPTO_H
#define TDRM_TDRM_CRYPTO_H

#include <openssl/aes.h>

#include <cstddef>
#include <cstdint>

// Plain storage owned by the caller (a local or a member), zero-filled before first use; nothing to release.
struct AesContext {
  AES_KEY m_KeySchedule;       // built for one direction: encryption or decryption
  uint32_t m_BlockSize;        // 16, 24 or 32 once keyed; any other value (0 when fresh) means not ready
  uint8_t m_ChainBuffer[32];   // the IV as set; its first 16 bytes are the CBC chaining value
};

// Keys the context for AES-128, -192 or -256 (key length 16, 24 or 32; any other length changes nothing) and
// stores the block size. The chaining value is kept until the next AesSetIV.
void AesSetKey(AesContext* ctx, uint32_t blockSize, const uint8_t* key, uint32_t keyLength, int forEncryption);

// Copies block-size bytes of the IV into the chaining buffer; nothing on an unready context.
void AesSetIV(AesContext* ctx, const uint8_t* iv);

// One CBC pass of whole blocks, continuing the context's chaining value and leaving it updated. The length must
// be a multiple of the block size and of the 16-byte cipher block; otherwise nothing is read or written. No
// padding: callers pad their plaintext. Encryption needs a context keyed for encryption, decryption one keyed
// for decryption.
void AesEncryptCbc(AesContext* ctx, uint8_t* output, const uint8_t* input, uint32_t length);
void AesDecryptCbc(AesContext* ctx, uint8_t* output, const uint8_t* input, uint32_t length);

// Enciphers or deciphers the data in place with a fresh RC4 keystream from the key; a key length of 0 or less
// changes nothing.
void Rc4CryptBlock(uint8_t* data, uint32_t dataLength, const uint8_t* key, int32_t keyLength);

// One-shot digests into 16 and 20 bytes.
void Md5Digest(const uint8_t* data, uint32_t dataLength, uint8_t* output);
void Sha1Digest(const uint8_t* data, uint32_t dataLength, uint8_t* output);

// The crypto library's allocation functions, installed before its first allocation in the process: blocks come
// from the default memory manager (null on failure). A reallocation to 0 bytes frees the block and returns null.
extern "C" {
void* TV_CryptoAlloc(size_t size, const char* file, int line);
void* TV_CryptoRealloc(void* pointer, size_t size, const char* file, int line);
void TV_CryptoFree(void* pointer, const char* file, int line);
}

#endif  // TDRM_TDRM_CRYPTO_H
