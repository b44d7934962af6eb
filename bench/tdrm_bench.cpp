// The public-key hot paths, each beside the crypto library doing the same work with its big numbers, the key read
// from bytes on every call on both sides:
// - one 2048-bit Montgomery square and product (the kernels beneath every exponentiation), and the radix-2^52
//   square that exponentiations run on where the processor has AVX-512 IFMA;
// - a 2048-bit modular exponentiation with a full-size exponent and an odd modulus (the Montgomery path);
// - raw RSA verification of 1024, 2048 and 4096 bits with the public exponent 65537: the signature raised to the
//   exponent, compared with the SHA-1 digest;
// - DSA verification with 1024/160 and 2048/256 parameters; the peer computes g^u1 y^u2 with one simultaneous
//   exponentiation in a Montgomery context made for the call, as the library's own DSA verification does.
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

// The five bytes that are signed once and verified on every iteration. Both sides hash them with
// SHA-1 inside the timed work.
const std::vector<uint8_t> kData = {'b', 'e', 'n', 'c', 'h'};

// Wraps the vector's bytes as a PkiByteSpan without copying, so the vector must outlive every use
// of the span. The length is narrowed to 32 bits.
PkiByteSpan Span(const std::vector<uint8_t>& bytes) { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }

// The key numbers of a blob, each {4-byte big-endian count, magnitude}.
std::vector<std::vector<uint8_t>> KeyNumbers(const std::vector<uint8_t>& blob) {
  std::vector<std::vector<uint8_t>> numbers;
  size_t at = 0;
  // Each number takes a 4-byte big-endian length and then that many bytes. The loop ends once
  // fewer than 4 bytes remain. For example, the length bytes 00 00 01 00 give 256, so the next
  // number starts 260 bytes further on.
  while (at + 4 <= blob.size()) {
    const size_t length = static_cast<size_t>(blob[at]) << 24 | static_cast<size_t>(blob[at + 1]) << 16 |
                          static_cast<size_t>(blob[at + 2]) << 8 | blob[at + 3];
    // The magnitude is copied without its length prefix, ready for BN_bin2bn, which reads
    // big-endian bytes.
    numbers.emplace_back(blob.begin() + static_cast<long>(at + 4), blob.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
  }
  return numbers;
}

// Parses the big-endian bytes into `into`, reusing that BIGNUM rather than allocating a new one.
// This lets the peer loops reread the key on every iteration.
BIGNUM* Read(const std::vector<uint8_t>& bytes, BIGNUM* into) {
  return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), into);
}

// A 2048-bit odd modulus and two values below it, in Montgomery form on both sides.
struct MontgomeryOperands {
  // This member is declared before m, a and b, so it is initialised first and their default
  // initialisers can draw from it.
  tvtest::SeededNumbers numbers{2048};
  Bn m = numbers.Odd(2048), a = numbers.Random(2047), b = numbers.Random(2046);
};

void BM_MontSquare2048(benchmark::State& state) {
  MontgomeryOperands operands;
  Montgomery mont(tvtest::ToInteger(operands.m.get()));
  const Integer a = mont.ConvertIn(tvtest::ToInteger(operands.a.get()));
  const int n = mont.GetModulus().LimbCount();
  const MontgomeryKernels kernels = MontgomeryKernelsFor(n);
  std::vector<TV_Limb> x(a.GetLimbs(), a.GetLimbs() + n), scratch(static_cast<size_t>(MontgomeryScratchWords(n)));
  // `~v + 1` is the two's-complement negation of InvertOddDoubleWord applied to the modulus's
  // lowest limb. It is computed once, outside the timed loop, and handed to every kernel call.
  const TV_Limb minv = ~InvertOddDoubleWord(mont.GetModulus().GetLimbs()[0]) + 1;
  for (auto _ : state) {
    // Result and operand are both x, so each square feeds the next. The timed work is a chain of
    // dependent squarings that cannot be hoisted out of the loop.
    kernels.square(x.data(), x.data(), mont.GetModulus().GetLimbs(), minv, n, scratch.data());
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_MontSquare2048);

void BM_MontMultiply2048(benchmark::State& state) {
  MontgomeryOperands operands;
  Montgomery mont(tvtest::ToInteger(operands.m.get()));
  const Integer a = mont.ConvertIn(tvtest::ToInteger(operands.a.get()));
  const Integer b = mont.ConvertIn(tvtest::ToInteger(operands.b.get()));
  const int n = mont.GetModulus().LimbCount();
  const MontgomeryKernels kernels = MontgomeryKernelsFor(n);
  std::vector<TV_Limb> x(a.GetLimbs(), a.GetLimbs() + n), y(b.GetLimbs(), b.GetLimbs() + n);
  std::vector<TV_Limb> scratch(static_cast<size_t>(MontgomeryScratchWords(n)));
  const TV_Limb minv = ~InvertOddDoubleWord(mont.GetModulus().GetLimbs()[0]) + 1;
  for (auto _ : state) {
    // x is multiplied by the fixed y in place, chaining each product into the next, as the square
    // benchmark does.
    kernels.multiply(x.data(), x.data(), y.data(), mont.GetModulus().GetLimbs(), minv, n, scratch.data());
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_MontMultiply2048);

void BM_AlmostMontSquare2048(benchmark::State& state) {
  MontgomeryOperands operands;
  Montgomery mont(tvtest::ToInteger(operands.m.get()));
  const int n = mont.GetModulus().LimbCount(), limbs = Radix52Limbs(n);
  const bool ifma = MontgomeryActiveLevel() == MontgomeryLevel::Ifma;
  const AlmostMontgomeryFn product = AlmostMontgomeryAt(MontgomeryActiveLevel(), limbs);
  state.SetLabel(ifma ? "ifma" : "plain");
  std::vector<TV_Limb> m(static_cast<size_t>(limbs)), x(static_cast<size_t>(limbs));
  // The modulus and the Montgomery-form operand are both repacked into `limbs` radix-52 words
  // before timing. The kernel works only on that layout.
  ToRadix52(m.data(), limbs, mont.GetModulus().GetLimbs(), n);
  const Integer a = mont.ConvertIn(tvtest::ToInteger(operands.a.get()));
  ToRadix52(x.data(), limbs, a.GetLimbs(), a.LimbCount());
  // The constant is derived from the radix-52 low word, not the 64-bit one. It is masked with
  // kRadix52Mask so that it fits one 52-bit limb.
  const TV_Limb k0 = (~InvertOddDoubleWord(m[0]) + 1) & kRadix52Mask;
  for (auto _ : state) {
    // x is passed as both factors and as the result, so this times a squaring whose output feeds
    // the next call.
    product(x.data(), x.data(), x.data(), m.data(), k0, limbs);
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_AlmostMontSquare2048);

// The peer's Montgomery product of a value with itself, and of two values.
void PeerMontgomery(benchmark::State& state, bool square) {
  MontgomeryOperands operands;
  BnCtx bn;
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  // The Montgomery context is built once, outside the timed loop, as the own kernels' setup is.
  // Only BN_mod_mul_montgomery is measured.
  BN_MONT_CTX_set(mont, operands.m.get(), bn.ctx);
  Bn x = NewBn(), y = NewBn();
  BN_to_montgomery(x.get(), operands.a.get(), mont, bn.ctx);
  BN_to_montgomery(y.get(), operands.b.get(), mont, bn.ctx);
  // x is both result and first factor, giving the same dependent chain as the own kernels. When
  // `square` is true, the second factor is x again.
  for (auto _ : state)
    benchmark::DoNotOptimize(BN_mod_mul_montgomery(x.get(), x.get(), square ? x.get() : y.get(), mont, bn.ctx));
  BN_MONT_CTX_free(mont);
}

void BM_MontSquare2048_Peer(benchmark::State& state) { PeerMontgomery(state, true); }
BENCHMARK(BM_MontSquare2048_Peer);

void BM_MontMultiply2048_Peer(benchmark::State& state) { PeerMontgomery(state, false); }
BENCHMARK(BM_MontMultiply2048_Peer);

void BM_ModExp2048(benchmark::State& state) {
  tvtest::SeededNumbers numbers(2048);
  Bn m = numbers.Odd(2048), base = numbers.Random(2047), e = numbers.Random(2048);
  Integer im = tvtest::ToInteger(m.get()), ibase = tvtest::ToInteger(base.get()), ie = tvtest::ToInteger(e.get());
  // The Integer conversions are done once before the loop, so only ModularExponentiate itself is
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(ModularExponentiate(ibase, ie, im));
}
BENCHMARK(BM_ModExp2048)->Unit(benchmark::kMillisecond);

void BM_ModExp2048_Peer(benchmark::State& state) {
  BnCtx bn;
  tvtest::SeededNumbers numbers(2048);
  Bn m = numbers.Odd(2048), base = numbers.Random(2047), e = numbers.Random(2048), r = NewBn();
  // With an odd modulus, BN_mod_exp takes the library's Montgomery exponentiation, so both sides
  // run the same kind of path.
  for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp(r.get(), base.get(), e.get(), m.get(), bn.ctx));
}
BENCHMARK(BM_ModExp2048_Peer)->Unit(benchmark::kMillisecond);

void BM_RsaVerify(benchmark::State& state) {
  const tvtest::RsaKey& key = tvtest::SharedRsaKey(static_cast<int>(state.range(0)));
  std::vector<uint8_t> signature = key.Sign(kData);
  PkiByteSpan d = Span(kData), s = Span(signature), k = Span(key.blob);
  // The signature is checked once before timing. A wrong key or signature then skips the benchmark
  // instead of timing a failing path.
  if (RsaVerifySha1Digest(&d, &s, &k) != 1) state.SkipWithError("signature does not verify");
  for (auto _ : state) benchmark::DoNotOptimize(RsaVerifySha1Digest(&d, &s, &k));
}
BENCHMARK(BM_RsaVerify)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_RsaVerify_Peer(benchmark::State& state) {
  const tvtest::RsaKey& key = tvtest::SharedRsaKey(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> signature = key.Sign(kData);
  // The blob is split once. The loop then reads numbers[0] as the modulus and numbers[1] as the
  // exponent, in the blob's order.
  const std::vector<std::vector<uint8_t>> numbers = KeyNumbers(key.blob);
  BnCtx bn;
  Bn n = NewBn(), e = NewBn(), h = NewBn(), s = NewBn(), m = NewBn();
  int verified = 0;
  for (auto _ : state) {
    Read(numbers[0], n.get());
    Read(numbers[1], e.get());
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(kData.data(), kData.size(), digest);
    BN_bin2bn(digest, SHA_DIGEST_LENGTH, h.get());
    Read(signature, s.get());
    // Requires s < n, then compares s^e mod n with the SHA-1 digest as plain integers, so the
    // recovered value must equal the 20-byte digest with nothing around it. Short-circuiting
    // leaves `verified` at 0 on the first failure.
    verified = BN_cmp(s.get(), n.get()) < 0 && BN_mod_exp(m.get(), s.get(), e.get(), n.get(), bn.ctx) &&
               BN_cmp(m.get(), h.get()) == 0;
    benchmark::DoNotOptimize(verified);
  }
  // Only the last iteration's outcome is checked here, after timing.
  if (!verified) state.SkipWithError("signature does not verify");
}
BENCHMARK(BM_RsaVerify_Peer)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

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
  const std::vector<uint8_t> signature = key.Sign(kData);
  const std::vector<std::vector<uint8_t>> numbers = KeyNumbers(key.blob);
  const int width = static_cast<int>(key.Width());
  BnCtx bn;
  Bn p = NewBn(), q = NewBn(), g = NewBn(), y = NewBn(), h = NewBn(), r = NewBn(), s = NewBn();
  Bn w = NewBn(), u1 = NewBn(), u2 = NewBn(), v = NewBn();
  int verified = 0;
  for (auto _ : state) {
    // The blob's numbers are read in the order p, q, g, y on every iteration, which matches the
    // own side reading the key from bytes on each call.
    Read(numbers[0], p.get());
    Read(numbers[1], q.get());
    Read(numbers[2], g.get());
    Read(numbers[3], y.get());
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(kData.data(), kData.size(), digest);
    BN_bin2bn(digest, SHA_DIGEST_LENGTH, h.get());
    BN_bin2bn(signature.data(), width, r.get());
    BN_bin2bn(signature.data() + width, width, s.get());
    // A fresh Montgomery context is made and freed inside the timed loop, so its setup cost is
    // part of each verification.
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    // Checks 0 < r < q and 0 < s < q, then computes w = s^-1 mod q, u1 = h·w mod q and u2 = r·w
    // mod q. It then computes v = g^u1·y^u2 mod p in one simultaneous exponentiation, reduces v
    // mod q and compares it with r. Any failing step stops the chain with `verified` at 0.
    verified = !BN_is_zero(r.get()) && BN_cmp(r.get(), q.get()) < 0 && !BN_is_zero(s.get()) &&
               BN_cmp(s.get(), q.get()) < 0 && BN_mod_inverse(w.get(), s.get(), q.get(), bn.ctx) &&
               BN_mod_mul(u1.get(), h.get(), w.get(), q.get(), bn.ctx) &&
               BN_mod_mul(u2.get(), r.get(), w.get(), q.get(), bn.ctx) && mont &&
               BN_MONT_CTX_set(mont, p.get(), bn.ctx) &&
               BN_mod_exp2_mont(v.get(), g.get(), u1.get(), y.get(), u2.get(), p.get(), bn.ctx, mont) &&
               BN_nnmod(v.get(), v.get(), q.get(), bn.ctx) && BN_cmp(v.get(), r.get()) == 0;
    BN_MONT_CTX_free(mont);
    benchmark::DoNotOptimize(verified);
  }
  if (!verified) state.SkipWithError("signature does not verify");
}
BENCHMARK(BM_DsaVerify_Peer)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
