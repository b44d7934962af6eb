/*
 * Exercises Pkcs7DecryptEnvelope, Pkcs7DecryptEnvelopeWithPfx and Pkcs7EnvelopeDecoder on
 * envelopes built for the CmsIdentity fixtures, with crypt32 provided through the standin module
 * registry, whose modules and exports tests can hide. Each test starts with alice_'s key imported
 * into the "MY" store and g_Fake reset. At the end, the decoder folder is cleared, hidden modules
 * are restored and no message or store handle may be left open. The Decrypt helpers fill the
 * output with 0xEE first, so they can check that nothing past the capacity or kPkcs7MaxContent is
 * written, and that a failure writes nothing and leaves the length unchanged. Other tests register
 * two outside libraries exporting FakeDecode and FakeFree, to show that this pair is preferred
 * when both load and that its buffer is always freed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cms_fixture.h"
#include "common/openssl_fixtures.h"
#include "standin/crypt32.h"
#include "standin/module.h"
#include "tdrm/tdrm_pkcs7.h"
#include "tvcrt/tv_stream.h"
#include "winapi/module.h"

namespace {

using tvtest::CmsIdentity;
using tvtest::EnvelopeFor;
using tvtest::Secret;

// The fake outside decoder: answers a fixed secret (or what a test sets), and records what it was given back.
struct FakeDecoder {
  // Counts FakeDecode calls; tests expect 1 when the pair is used and 0 when it is passed over.
  int calls = 0;
  // Counts FakeFree calls, expected to be exactly 1 per decryption even when the pair's result is
  // refused.
  int frees = 0;
  // Returned by FakeDecode; a nonzero value is the failure the library must handle, as in the
  // "failure status" case.
  int32_t status = 0;
  // The bytes FakeDecode hands back. Tests overwrite it to produce content that is too long or
  // empty.
  std::vector<uint8_t> answer = Secret(12, 0xA0);
  // Set by FakeFree only when every reported byte of the buffer was zero, showing the content was
  // wiped before release.
  bool wipedBeforeFree = false;
  // Length of the message FakeDecode received, compared with the envelope size to show it was
  // passed whole.
  uint32_t lastLength = 0;
};
// Global so the plain function pointers exported through the registry can reach it; SetUp and some
// loops reset it by assigning a new FakeDecoder.
FakeDecoder g_Fake;

int32_t WINAPI FakeDecode(const uint8_t* message, uint32_t length, uint8_t** content, uint32_t* contentLength) {
  (void)message;
  ++g_Fake.calls;
  g_Fake.lastLength = length;
  // The extra byte keeps the allocation nonzero for an empty answer. The content handed out is
  // always a fresh heap buffer that FakeFree releases.
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(g_Fake.answer.size() + 1));
  std::memcpy(buffer, g_Fake.answer.data(), g_Fake.answer.size());
  *content = buffer;
  *contentLength = static_cast<uint32_t>(g_Fake.answer.size());
  // Buffer and length are set even when the status is nonzero, so the caller has to free the
  // buffer on failure too.
  return g_Fake.status;
}

void WINAPI FakeFree(void* buffer) {
  ++g_Fake.frees;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  g_Fake.wipedBeforeFree = true;
  // Checks only answer.size() bytes, the length FakeDecode reported; with an empty answer
  // wipedBeforeFree stays true.
  for (size_t i = 0; i < g_Fake.answer.size(); ++i)
    if (bytes[i] != 0) g_Fake.wipedBeforeFree = false;
  std::free(buffer);
}

// A stream that reports more bytes than it holds, and reads what it holds.
class ShortStream : public ITV_FileRead {
 public:
  ShortStream(std::vector<uint8_t> data, int64_t reportedSize) : data_(std::move(data)), size_(reportedSize) {}
  void Release() override {}
  // EOF follows the bytes actually held, not the reported size.
  bool IsEOF() override { return position_ >= data_.size(); }
  int64_t GetPosition() override { return static_cast<int64_t>(position_); }
  size_t ReadBlock(void* buffer, size_t size) override {
    // Clamps to the bytes remaining, so a request past the end returns fewer bytes, or 0 at the
    // end.
    size_t n = std::min(size, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }
  // Returns the reported size, which the test sets 100 bytes above the data held.
  int64_t GetSize() override { return size_; }
  // Range reads are refused, leaving only sequential ReadBlock calls to the code under test.
  bool SetRange(int64_t, int64_t) override { return false; }
  void ClearRange() override {}
  bool ReadBlock(void*, int64_t, size_t) override { return false; }

 private:
  std::vector<uint8_t> data_;
  int64_t size_;
  size_t position_ = 0;
};

class Pkcs7Test : public ::testing::Test {
 protected:
  // Runs once per suite: it registers crypt32, records whether the legacy ciphers loaded, and
  // creates the three identities shared by every test.
  static void SetUpTestSuite() {
    standin::RegisterCrypt32();
    // Envelopes sealed with RC2 or DES and legacy PFX files are made here with the same provider.
    legacy_ = standin::LegacyAlgorithmsLoaded();
    alice_ = new CmsIdentity("Alice", 7);
    bob_ = new CmsIdentity("Bob", 8);
    carol_ = new CmsIdentity("Carol", 9);
  }
  // Deletes the identities made in SetUpTestSuite after the last test of the suite.
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
    delete carol_;
  }
  // Stops the test if storeDir_ has no path; otherwise alice_'s PFX goes into "MY" and the fake
  // decoder's counters start from zero.
  void SetUp() override {
    ASSERT_FALSE(storeDir_.path().empty());
    std::vector<uint8_t> pfx = alice_->Pfx("alice");
    ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "alice"));
    g_Fake = FakeDecoder();
  }
  // Clears the decoder folder and unhides modules so no setting carries into the next test, then
  // checks that every message and store handle was closed.
  void TearDown() override {
    SetDecoderDllFolder(nullptr);
    standin::UnhideAllModules();
    EXPECT_EQ(standin::OpenMessageCount(), 0);
    EXPECT_EQ(standin::OpenStoreCount(), 0);
  }

  // The first library is registered with no exports and the second with the decryption and free
  // entry points. Callers also set a decoder folder, and the pair is used only when both modules
  // load.
  static void RegisterFakePair() {
    standin::RegisterModule("jrsysCryptoDll.dll", nullptr, 0);
    const standin::ModuleExport exports[] = {
        {"DecodeRSAP7EnvelopedData", standin::AsFarProc(&FakeDecode)},
        {"CryptoFree", standin::AsFarProc(&FakeFree)},
    };
    standin::RegisterModule("jrsysMSCryptoDll.dll", exports, 2);
  }

  // Decrypts through the "MY" store into a 24-byte buffer; the result, and the content when it succeeded.
  static int Decrypt(const std::vector<uint8_t>& message, std::vector<uint8_t>* content,
                     uint32_t capacity = kPkcs7MaxContent) {
    // Eight spare bytes past kPkcs7MaxContent let the checks below catch writes beyond the largest
    // accepted content.
    uint8_t out[kPkcs7MaxContent + 8];
    std::memset(out, 0xEE, sizeof(out));
    // length carries the capacity in and the content length out.
    uint32_t length = capacity;
    int result = Pkcs7DecryptEnvelope(message.data(), static_cast<uint32_t>(message.size()), out, &length);
    // Nothing beyond the capacity (or beyond 24 bytes) is ever written; a failure writes nothing at all.
    for (size_t i = std::min<uint32_t>(capacity, kPkcs7MaxContent); i < sizeof(out); ++i) EXPECT_EQ(out[i], 0xEE);
    if (result) {
      content->assign(out, out + length);
    } else {
      // On failure the length must still equal the capacity passed in.
      EXPECT_EQ(length, capacity);
      for (size_t i = 0; i < sizeof(out); ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
      content->clear();
    }
    return result;
  }

  // The same with the key from a PFX stream and its password.
  static int DecryptWithPfx(const std::vector<uint8_t>& pfx, const char* password, const std::vector<uint8_t>& message,
                            std::vector<uint8_t>* content, uint32_t capacity = kPkcs7MaxContent) {
    // Copies the PFX so the stream reads from a buffer owned here, which outlives the call.
    std::vector<uint8_t> bytes = pfx;
    ITV_MemoryStream* stream = TV_CreateMemoryStream(bytes.data(), bytes.size());
    EXPECT_NE(stream, nullptr);
    if (!stream) return 0;
    uint8_t out[kPkcs7MaxContent + 8];
    std::memset(out, 0xEE, sizeof(out));
    uint32_t length = capacity;
    int result = Pkcs7DecryptEnvelopeWithPfx(stream, password, message.data(), static_cast<uint32_t>(message.size()),
                                             out, &length);
    stream->Release();
    if (result) {
      // Past-capacity bytes are checked here only on success; on failure the full scan below
      // covers them.
      for (size_t i = std::min<uint32_t>(capacity, kPkcs7MaxContent); i < sizeof(out); ++i) EXPECT_EQ(out[i], 0xEE);
      content->assign(out, out + length);
    } else {
      EXPECT_EQ(length, capacity);
      for (size_t i = 0; i < sizeof(out); ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
      content->clear();
    }
    return result;
  }

  // Gives each test its own certificate store location. While a nested ScopedCertStoreDir is in
  // scope, a test works with a store that starts empty.
  tvtest::ScopedCertStoreDir storeDir_;
  static CmsIdentity* alice_;
  static CmsIdentity* bob_;
  static CmsIdentity* carol_;
  // False when the legacy ciphers could not be loaded; the legacy tests then stop at their
  // ASSERT_TRUE.
  static bool legacy_;
};

bool Pkcs7Test::legacy_ = false;

CmsIdentity* Pkcs7Test::alice_ = nullptr;
CmsIdentity* Pkcs7Test::bob_ = nullptr;
CmsIdentity* Pkcs7Test::carol_ = nullptr;

TEST_F(Pkcs7Test, DecryptsSecretsOfOneTo24BytesWithTheUsersKey) {
  struct Cipher {
    const char* name;
    const EVP_CIPHER* cipher;
  };
  const Cipher ciphers[] = {{"AES-128", EVP_aes_128_cbc()}, {"AES-256", EVP_aes_256_cbc()},
                            {"3DES", EVP_des_ede3_cbc()}};
  for (const Cipher& c : ciphers) {
    // Sizes around the 8- and 16-byte cipher block boundaries and up to the 24-byte limit.
    for (size_t size : {1u, 7u, 16u, 23u, 24u}) {
      std::vector<uint8_t> secret = Secret(size);
      std::vector<uint8_t> content;
      EXPECT_EQ(Decrypt(EnvelopeFor({alice_}, secret, c.cipher), &content), 1) << c.name << " " << size;
      EXPECT_EQ(content, secret) << c.name << " " << size;
    }
  }
}

TEST_F(Pkcs7Test, RefusesContentLongerThanTheBuffer) {
  std::vector<uint8_t> content;
  // 25 bytes is one past the limit and 200 spans many blocks; both must fail without writing.
  EXPECT_EQ(Decrypt(EnvelopeFor({alice_}, Secret(25)), &content), 0);
  EXPECT_EQ(Decrypt(EnvelopeFor({alice_}, Secret(200)), &content), 0);
}

TEST_F(Pkcs7Test, OutputLengthGivesTheBufferSizeAndReceivesTheContentLength) {
  std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(20));
  struct Case {
    uint32_t capacity;
    int result;
  };
  // The buffer's size as given, at most 24 bytes of it; a smaller buffer than the content fails unwritten.
  const Case cases[] = {{0, 0}, {19, 0}, {20, 1}, {24, 1}, {1000, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> content;
    EXPECT_EQ(Decrypt(message, &content, c.capacity), c.result) << c.capacity;
    if (c.result) {
      EXPECT_EQ(content, Secret(20)) << c.capacity;
    }
  }
}

TEST_F(Pkcs7Test, TriesEachRecipientUntilOneHasAKey) {
  // Whatever order DER gives the recipients, the one with a key in the store is found.
  std::vector<uint8_t> message = EnvelopeFor({bob_, alice_}, Secret(10));
  std::vector<uint8_t> content;
  EXPECT_EQ(Decrypt(message, &content), 1);
  EXPECT_EQ(content, Secret(10));
  // The recipient at index 1 is the only one with a key: the first index is passed over.
  std::vector<uint8_t> other = EnvelopeFor({alice_, carol_}, Secret(10));
  // RecipientIndex tells which of the two sits at index 1. Only that identity's key is imported
  // into a fresh store, so success shows the decoder went past index 0.
  const CmsIdentity* second = tvtest::RecipientIndex(other, *carol_) == 1 ? carol_ : alice_;
  tvtest::ScopedCertStoreDir fresh;
  std::vector<uint8_t> pfx = second->Pfx("x");
  ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "x"));
  EXPECT_EQ(Decrypt(other, &content), 1);
  EXPECT_EQ(content, Secret(10));
}

TEST_F(Pkcs7Test, FailsForAnotherRecipientAndForBadMessages) {
  std::vector<uint8_t> good = EnvelopeFor({alice_}, Secret(16));
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> flipped = good;
  flipped[flipped.size() - 3] ^= 0x55;  // in the encrypted content: the padding no longer checks
  std::vector<uint8_t> badTag = good;
  // 0x04 is the DER OCTET STRING tag where the outer SEQUENCE should begin, so parsing fails at
  // once.
  badTag[0] = 0x04;
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
  };
  const Case cases[] = {
      {"another recipient", EnvelopeFor({bob_, carol_}, Secret(16))},
      {"empty", {}},
      {"truncated", truncated},
      {"bad tag", badTag},
      {"junk", Secret(64)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> content;
    EXPECT_EQ(Decrypt(c.message, &content), 0) << c.name;
  }
  // A changed last block mostly breaks the padding; when it does not, what comes out is not the secret.
  std::vector<uint8_t> content;
  if (Decrypt(flipped, &content)) {
    EXPECT_NE(content, Secret(16));
  }

  uint8_t out[24];
  uint32_t length = sizeof(out);
  // Null message, null output and null length each fail. The null message comes with a nonzero
  // length, so the length alone cannot account for the refusal.
  EXPECT_EQ(Pkcs7DecryptEnvelope(nullptr, 10, out, &length), 0);
  EXPECT_EQ(Pkcs7DecryptEnvelope(good.data(), static_cast<uint32_t>(good.size()), nullptr, &length), 0);
  EXPECT_EQ(Pkcs7DecryptEnvelope(good.data(), static_cast<uint32_t>(good.size()), out, nullptr), 0);
}

TEST_F(Pkcs7Test, DecryptsWithAPfxStreamAndItsPassword) {
  std::vector<uint8_t> message = EnvelopeFor({bob_}, Secret(24));
  std::vector<uint8_t> pfx = bob_->Pfx("b0b pass");
  struct Case {
    const char* name;
    std::vector<uint8_t> pfx;
    const char* password;
    int result;
  };
  const Case cases[] = {
      {"right password", pfx, "b0b pass", 1},
      {"wrong password", pfx, "b0b pas", 0},
      {"empty password", pfx, "", 0},
      {"another identity", carol_->Pfx("b0b pass"), "b0b pass", 0},
      {"not a pfx", Secret(100), "b0b pass", 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.pfx;
    ITV_MemoryStream* stream = TV_CreateMemoryStream(bytes.data(), bytes.size());
    ASSERT_NE(stream, nullptr);
    uint8_t out[24] = {};
    uint32_t length = sizeof(out);
    EXPECT_EQ(Pkcs7DecryptEnvelopeWithPfx(stream, c.password, message.data(), static_cast<uint32_t>(message.size()),
                                          out, &length),
              c.result)
        << c.name;
    if (c.result) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + length), Secret(24)) << c.name;
    }
    stream->Release();
  }

  uint8_t out[24];
  uint32_t length = sizeof(out);
  // A stream with no bytes must be refused, as must a null stream below.
  ITV_MemoryStream* empty = TV_CreateMemoryStream(true);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Pkcs7DecryptEnvelopeWithPfx(empty, "b0b pass", message.data(), static_cast<uint32_t>(message.size()), out,
                                        &length),
            0);
  empty->Release();
  EXPECT_EQ(Pkcs7DecryptEnvelopeWithPfx(nullptr, "x", message.data(), static_cast<uint32_t>(message.size()), out,
                                        &length),
            0);
}

TEST_F(Pkcs7Test, PfxStreamShorterThanItsSizeHandsOnOnlyWhatWasRead) {
  std::vector<uint8_t> message = EnvelopeFor({bob_}, Secret(5));
  std::vector<uint8_t> pfx = bob_->Pfx("pw");
  // Claims 100 bytes more than the PFX holds. The decryption still succeeds, so only the bytes
  // actually read reach the PFX parser.
  ShortStream stream(pfx, static_cast<int64_t>(pfx.size()) + 100);
  uint8_t out[24];
  uint32_t length = sizeof(out);
  EXPECT_EQ(Pkcs7DecryptEnvelopeWithPfx(&stream, "pw", message.data(), static_cast<uint32_t>(message.size()), out,
                                        &length),
            1);
  EXPECT_EQ(length, 5u);
}

TEST_F(Pkcs7Test, OutsidePairTakesPrecedenceWhenBothLoad) {
  RegisterFakePair();
  SetDecoderDllFolder(u"/opt/decoders");
  std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(16));
  std::vector<uint8_t> content;
  EXPECT_EQ(Decrypt(message, &content), 1);
  // The content is the fake's answer, not the envelope's secret, so the outside pair decrypted it
  // rather than crypt32.
  EXPECT_EQ(content, g_Fake.answer);
  EXPECT_EQ(g_Fake.calls, 1);
  EXPECT_EQ(g_Fake.lastLength, message.size());
  EXPECT_EQ(g_Fake.frees, 1);
  EXPECT_TRUE(g_Fake.wipedBeforeFree);
  // Both load counts are back to 0, so every library that was loaded was released again.
  EXPECT_EQ(standin::ModuleLoadCount(standin::FindModule("jrsysCryptoDll.dll")), 0);
  EXPECT_EQ(standin::ModuleLoadCount(standin::FindModule("jrsysMSCryptoDll.dll")), 0);
}

TEST_F(Pkcs7Test, OutsidePairFailuresStillReleaseItsBuffer) {
  RegisterFakePair();
  SetDecoderDllFolder(u"/opt/decoders");
  std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(16));
  struct Case {
    const char* name;
    int32_t status;
    std::vector<uint8_t> answer;
    uint32_t capacity;
  };
  // A nonzero status, 25 bytes over the limit, 12 bytes against a capacity of 8, and empty content
  // each fail, yet FakeFree is still called exactly once.
  const Case cases[] = {
      {"failure status", 5, Secret(8), 24},
      {"too long", 0, Secret(25), 24},
      {"longer than the buffer", 0, Secret(12), 8},
      {"empty", 0, {}, 24},
  };
  for (const Case& c : cases) {
    g_Fake = FakeDecoder();
    g_Fake.status = c.status;
    g_Fake.answer = c.answer;
    std::vector<uint8_t> content;
    // The crypt32 path is not tried after the pair failed.
    EXPECT_EQ(Decrypt(message, &content, c.capacity), 0) << c.name;
    EXPECT_EQ(g_Fake.frees, 1) << c.name;
  }
}

TEST_F(Pkcs7Test, OneMissingOutsideLibraryFallsBackToCrypt32) {
  RegisterFakePair();
  SetDecoderDllFolder(u"/opt/decoders");
  std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(9));
  // Hiding either library alone sends decryption to crypt32, and FakeDecode is never called.
  for (const char* missing : {"jrsysCryptoDll.dll", "jrsysMSCryptoDll.dll"}) {
    standin::UnhideAllModules();
    standin::HideModule(missing, true);
    g_Fake = FakeDecoder();
    std::vector<uint8_t> content;
    EXPECT_EQ(Decrypt(message, &content), 1) << missing;
    EXPECT_EQ(content, Secret(9)) << missing;
    EXPECT_EQ(g_Fake.calls, 0) << missing;
    EXPECT_EQ(standin::ModuleLoadCount(standin::FindModule("jrsysCryptoDll.dll")), 0);
    EXPECT_EQ(standin::ModuleLoadCount(standin::FindModule("jrsysMSCryptoDll.dll")), 0);
  }
}

TEST_F(Pkcs7Test, MissingCrypt32OrEntryPointsFail) {
  std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(9));
  std::vector<uint8_t> content;
  standin::HideModule("crypt32.dll", true);
  EXPECT_EQ(Decrypt(message, &content), 0);
  standin::UnhideAllModules();
  // Each of these four crypt32 exports is needed: hiding any one makes decryption fail, and
  // restoring all makes it succeed again.
  for (const char* name : {"CertOpenSystemStoreA", "CryptMsgOpenToDecode", "CryptMsgControl", "CryptMsgGetParam"}) {
    standin::HideExport("crypt32.dll", name, true);
    EXPECT_EQ(Decrypt(message, &content), 0) << name;
    standin::UnhideAllModules();
  }
  EXPECT_EQ(Decrypt(message, &content), 1);
}

TEST_F(Pkcs7Test, DecoderDestructorClosesMessageAndStore) {
  std::vector<uint8_t> message = EnvelopeFor({bob_}, Secret(9));  // no key for Bob in the store
  {
    Pkcs7EnvelopeDecoder decoder;
    uint8_t out[24];
    uint32_t length = sizeof(out);
    // The failed call leaves one message and one store open inside decoder until its destructor
    // runs.
    EXPECT_EQ(decoder.DecryptViaSystem(message.data(), static_cast<uint32_t>(message.size()), out, &length), 0);
    EXPECT_EQ(standin::OpenMessageCount(), 1);
    EXPECT_EQ(standin::OpenStoreCount(), 1);
  }
  EXPECT_EQ(standin::OpenMessageCount(), 0);
  EXPECT_EQ(standin::OpenStoreCount(), 0);

  // A PFX store is closed by the call itself; the message by the destructor.
  std::vector<uint8_t> pfx = bob_->Pfx("pw");
  ITV_MemoryStream* stream = TV_CreateMemoryStream(pfx.data(), pfx.size());
  ASSERT_NE(stream, nullptr);
  {
    Pkcs7EnvelopeDecoder decoder;
    uint8_t out[24];
    uint32_t length = sizeof(out);
    EXPECT_EQ(decoder.DecryptWithPfx(stream, "pw", message.data(), static_cast<uint32_t>(message.size()), out, &length),
              1);
    EXPECT_EQ(standin::OpenStoreCount(), 0);
    EXPECT_EQ(standin::OpenMessageCount(), 1);
  }
  EXPECT_EQ(standin::OpenMessageCount(), 0);
  stream->Release();
}

TEST_F(Pkcs7Test, DecoderFolderSetting) {
  // While unset, the folder reads as null and its copy as empty.
  EXPECT_EQ(GetDecoderDllFolder(), nullptr);
  EXPECT_TRUE(CopyDecoderDllFolder().IsEmpty());
  SetDecoderDllFolder(u"/srv/dec");
  ASSERT_NE(GetDecoderDllFolder(), nullptr);
  EXPECT_EQ(std::u16string(GetDecoderDllFolder()), u"/srv/dec");
  CTV_WideString copy = CopyDecoderDllFolder();
  // An empty string clears the setting back to null, while the copy taken before keeps its own
  // value.
  SetDecoderDllFolder(u"");
  EXPECT_EQ(GetDecoderDllFolder(), nullptr);
  EXPECT_EQ(std::u16string(copy.GetPtr(), static_cast<size_t>(copy.GetLength())), u"/srv/dec");

  // A folder whose libraries are not there: the crypt32 path.
  SetDecoderDllFolder(u"/nowhere");
  standin::HideModule("jrsysCryptoDll.dll", true);
  standin::HideModule("jrsysMSCryptoDll.dll", true);
  std::vector<uint8_t> content;
  EXPECT_EQ(Decrypt(EnvelopeFor({alice_}, Secret(3)), &content), 1);
}

// Envelopes made now by the crypto library for Alice, whose key is in the user's store, with the content sealed by
// the ciphers senders use, the legacy ones included.
TEST_F(Pkcs7Test, DecryptsEnvelopesSealedWithEveryCommonCipher) {
  // RC2, RC2-40 and DES envelopes can be made only with the legacy provider loaded.
  ASSERT_TRUE(legacy_);
  struct Cipher {
    const char* name;
    const EVP_CIPHER* cipher;
  };
  const Cipher ciphers[] = {{"AES-128", EVP_aes_128_cbc()}, {"AES-192", EVP_aes_192_cbc()},
                            {"AES-256", EVP_aes_256_cbc()}, {"3DES", EVP_des_ede3_cbc()},
                            {"RC2", EVP_rc2_cbc()},         {"RC2-40", EVP_rc2_40_cbc()},
                            {"DES", EVP_des_cbc()}};
  for (const Cipher& c : ciphers) {
    std::vector<uint8_t> message = EnvelopeFor({alice_}, Secret(24, 0x30), c.cipher);
    ASSERT_FALSE(message.empty()) << c.name;
    std::vector<uint8_t> content;
    EXPECT_EQ(Decrypt(message, &content), 1) << c.name;
    EXPECT_EQ(content, Secret(24, 0x30)) << c.name;
  }
}

// The usual Windows export of a key: PFX with the certificates under 40-bit RC2 and the key under 3DES, used as a
// stream with its password, and imported into the user's store.
TEST_F(Pkcs7Test, DecryptsWithALegacyExportedPfx) {
  ASSERT_TRUE(legacy_);
  const std::vector<uint8_t> pfx = bob_->Pfx("export", true);
  // Confirms the fixture really uses 40-bit RC2, so that case is covered.
  ASSERT_TRUE(tvtest::UsesRc2_40(pfx));
  for (const EVP_CIPHER* cipher : {EVP_aes_256_cbc(), EVP_rc2_cbc()}) {
    // carol_ is listed first and has no key in the PFX, so the decoder must go on to bob_.
    std::vector<uint8_t> message = EnvelopeFor({carol_, bob_}, Secret(16, 0x41), cipher);
    std::vector<uint8_t> content;
    EXPECT_EQ(DecryptWithPfx(pfx, "export", message, &content), 1);
    EXPECT_EQ(content, Secret(16, 0x41));
    // A password differing only in the case of its last letter must fail.
    EXPECT_EQ(DecryptWithPfx(pfx, "exporT", message, &content), 0);
  }

  // A fresh store holding only bob_'s key, with a DES envelope decrypted through the store path.
  tvtest::ScopedCertStoreDir fresh;
  ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "export"));
  std::vector<uint8_t> content;
  EXPECT_EQ(Decrypt(EnvelopeFor({bob_}, Secret(7, 0x50), EVP_des_cbc()), &content), 1);
  EXPECT_EQ(content, Secret(7, 0x50));
}

// A message for a recipient named by the subject key identifier of its certificate, as OpenSSL's command writes it
// (cms -encrypt -keyid), decrypts with that certificate's key from a PFX stream and from the user's store, giving
// what the command's own decryption gives; a PFX without an integrity check (-nomac) serves as well.
TEST_F(Pkcs7Test, DecryptsForARecipientNamedByItsKeyIdentifier) {
  TV_NEED_OPENSSL_FIXTURES();
  const std::vector<uint8_t> message = tvtest::OpenSslFixture("keyid.der");
  const std::vector<uint8_t> peer = tvtest::OpenSslFixture("keyid_peer.bin");
  // The command's own decryption must equal secret.bin, so the expected plaintext is the known
  // secret.
  ASSERT_EQ(peer, tvtest::OpenSslFixture("secret.bin"));
  for (const char* file : {"default.pfx", "nomac.pfx"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> pfx = tvtest::OpenSslFixture(file);
    std::vector<uint8_t> content;
    EXPECT_EQ(DecryptWithPfx(pfx, "right", message, &content), 1);
    EXPECT_EQ(content, peer);
    EXPECT_EQ(DecryptWithPfx(pfx, "wrong", message, &content), 0);
  }

  tvtest::ScopedCertStoreDir fresh;
  const std::vector<uint8_t> pfx = tvtest::OpenSslFixture("default.pfx");
  ASSERT_TRUE(standin::ImportPfxToSystemStore("MY", pfx.data(), pfx.size(), "right"));
  std::vector<uint8_t> content;
  EXPECT_EQ(Decrypt(message, &content), 1);
  EXPECT_EQ(content, peer);
}

// Failures write nothing: the caller's buffer and length stay as they were.
TEST_F(Pkcs7Test, FailuresLeaveTheOutputAsItWas) {
  const std::vector<uint8_t> good = EnvelopeFor({alice_}, Secret(20), EVP_aes_128_cbc());
  const std::vector<uint8_t> pfx = alice_->Pfx("pw");
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    uint32_t capacity;
  };
  // Every case fails on both paths: a wrong recipient, truncation, a capacity below the 20-byte
  // content, and content over the limit.
  std::vector<Case> cases = {
      {"another recipient", EnvelopeFor({bob_}, Secret(20)), kPkcs7MaxContent},
      {"truncated by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1), kPkcs7MaxContent},
      {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
       kPkcs7MaxContent},
      {"buffer one byte short", good, 19},
      {"buffer of one byte", good, 1},
      {"content longer than 24 bytes", EnvelopeFor({alice_}, Secret(25)), kPkcs7MaxContent},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> content;
    EXPECT_EQ(Decrypt(c.message, &content, c.capacity), 0) << c.name;
    EXPECT_EQ(DecryptWithPfx(pfx, "pw", c.message, &content, c.capacity), 0) << c.name;
  }
  std::vector<uint8_t> content;
  // A capacity exactly equal to the content length succeeds on both paths, so 19 is the largest
  // failing capacity.
  EXPECT_EQ(Decrypt(good, &content, 20), 1);
  EXPECT_EQ(DecryptWithPfx(pfx, "pw", good, &content, 20), 1);
}

}  // namespace
