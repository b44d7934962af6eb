// The public-key hot paths, each beside the crypto library's big numbers doing the same mathematics:
// - a 2048-bit modular exponentiation with a full-size exponent (odd modulus: the Montgomery path);
// - raw RSA-2048 verification with the public exponent 65537;
// - DSA verification with 1024/160 and 2048/256 parameters.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

#include "tdrm/bn_oracle.h"
#include "tdrm/pki/montgomery.h"
#include "tdrm/pki/rsascheme.h"
#include "tdrm/pki_keys.h"

namespace {

using tvtest::Bn;
using tvtest::BnCtx;
using tvtest::NewBn;

const std::vector<uint8_t> kData = {'b', 'e', 'n', 'c', 'h'};

PkiByteSpan Span(const std::vector<uint8_t>& bytes) { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }

void BM_ModExp2048(benchmark::State& state) {
  Bn m = tvtest::RandomBn(2048), base = tvtest::RandomBn(2047), e = tvtest::RandomBn(2048);
  BN_set_bit(m.get(), 0);
  Integer im = tvtest::ToInteger(m.get()), ibase = tvtest::ToInteger(base.get()), ie = tvtest::ToInteger(e.get());
  for (auto _ : state) benchmark::DoNotOptimize(ModularExponentiate(ibase, ie, im));
}
BENCHMARK(BM_ModExp2048)->Unit(benchmark::kMillisecond);

void BM_ModExp2048_Peer(benchmark::State& state) {
  BnCtx bn;
  Bn m = tvtest::RandomBn(2048), base = tvtest::RandomBn(2047), e = tvtest::RandomBn(2048), r = NewBn();
  BN_set_bit(m.get(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp(r.get(), base.get(), e.get(), m.get(), bn.ctx));
}
BENCHMARK(BM_ModExp2048_Peer)->Unit(benchmark::kMillisecond);

void BM_RsaVerify2048(benchmark::State& state) {
  const tvtest::RsaKey& key = tvtest::SharedRsaKey(2048);
  std::vector<uint8_t> signature = key.Sign(kData);
  PkiByteSpan d = Span(kData), s = Span(signature), k = Span(key.blob);
  if (RsaVerifySha1Digest(&d, &s, &k) != 1) state.SkipWithError("signature does not verify");
  for (auto _ : state) benchmark::DoNotOptimize(RsaVerifySha1Digest(&d, &s, &k));
}
BENCHMARK(BM_RsaVerify2048)->Unit(benchmark::kMicrosecond);

void BM_RsaVerify2048_Peer(benchmark::State& state) {
  const tvtest::RsaKey& key = tvtest::SharedRsaKey(2048);
  std::vector<uint8_t> signature = key.Sign(kData);
  BnCtx bn;
  Bn m = NewBn();
  for (auto _ : state) {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(kData.data(), kData.size(), digest);
    Bn h(BN_bin2bn(digest, SHA_DIGEST_LENGTH, nullptr));
    Bn s(BN_bin2bn(signature.data(), static_cast<int>(signature.size()), nullptr));
    BN_mod_exp(m.get(), s.get(), key.e.get(), key.n.get(), bn.ctx);
    benchmark::DoNotOptimize(BN_cmp(m.get(), h.get()));
  }
}
BENCHMARK(BM_RsaVerify2048_Peer)->Unit(benchmark::kMicrosecond);

void BM_DsaVerify(benchmark::State& state) {
  const tvtest::DsaKeyPair& key = tvtest::SharedDsaKey(static_cast<int>(state.range(0)));
  std::vector<uint8_t> signature = key.Sign(kData);
  PkiByteSpan d = Span(kData), s = Span(signature), k = Span(key.blob);
  if (DsaVerifySha1Digest(&d, &s, &k) != 1) state.SkipWithError("signature does not verify");
  for (auto _ : state) benchmark::DoNotOptimize(DsaVerifySha1Digest(&d, &s, &k));
}
BENCHMARK(BM_DsaVerify)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_DsaVerify_Peer(benchmark::State& state) {
  const tvtest::DsaKeyPair& key = tvtest::SharedDsaKey(static_cast<int>(state.range(0)));
  std::vector<uint8_t> signature = key.Sign(kData);
  const int width = static_cast<int>(key.Width());
  BnCtx bn;
  Bn w = NewBn(), u1 = NewBn(), u2 = NewBn(), v1 = NewBn(), v2 = NewBn(), v = NewBn();
  for (auto _ : state) {
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(kData.data(), kData.size(), digest);
    Bn h(BN_bin2bn(digest, SHA_DIGEST_LENGTH, nullptr));
    Bn r(BN_bin2bn(signature.data(), width, nullptr));
    Bn s(BN_bin2bn(signature.data() + width, width, nullptr));
    BN_mod_inverse(w.get(), s.get(), key.q.get(), bn.ctx);
    BN_mod_mul(u1.get(), h.get(), w.get(), key.q.get(), bn.ctx);
    BN_mod_mul(u2.get(), r.get(), w.get(), key.q.get(), bn.ctx);
    BN_mod_exp(v1.get(), key.g.get(), u1.get(), key.p.get(), bn.ctx);
    BN_mod_exp(v2.get(), key.y.get(), u2.get(), key.p.get(), bn.ctx);
    BN_mod_mul(v.get(), v1.get(), v2.get(), key.p.get(), bn.ctx);
    BN_nnmod(v.get(), v.get(), key.q.get(), bn.ctx);
    benchmark::DoNotOptimize(BN_cmp(v.get(), r.get()));
  }
}
BENCHMARK(BM_DsaVerify_Peer)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
