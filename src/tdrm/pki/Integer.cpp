// The signed integer of unlimited size over the word-array arithmetic.
#include "tdrm/pki/Integer.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>

#include "tvcrt/tv_assert.h"

namespace {

const char kFile[] = "Integer";

// No value grows beyond this many words, so that bit counts fit 32 bits and word counts an int.
const int kMaxWords = 0x07FFFFFF;

TV_DWORD* NewWordArray(int n) {
  if (n <= 0 || n > kMaxWords) return nullptr;
  TV_DWORD* words = static_cast<TV_DWORD*>(TV_Alloc(static_cast<uint32_t>(n), sizeof(TV_DWORD), 0));
  if (words) SetWords(words, 0, n);
  return words;
}

inline int EvenWords(int n) { return n + (n & 1); }

}  // namespace

uint32_t RoundUpWordCount(uint32_t n) {
  static const uint32_t kSmall[9] = {2, 2, 2, 4, 4, 8, 8, 8, 8};
  if (n <= 8) return kSmall[n];
  if (n <= 16) return 16;
  if (n <= 32) return 32;
  if (n <= 64) return 64;
  if (n > (1u << 30)) return 1u << 31;
  uint32_t p = 128;
  while (p < n) p <<= 1;
  return p;
}

uint32_t ReadBigEndianLength(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// ---------------------------------------------------------------------------------------------------------
// Storage

Integer::Integer() : m_nCapacity(0), m_nLength(0), m_pWords(nullptr), m_nSign(0) {}

Integer::Integer(const Integer& other) : Integer() { *this = other; }

Integer::Integer(Integer&& other) noexcept
    : m_nCapacity(other.m_nCapacity), m_nLength(other.m_nLength), m_pWords(other.m_pWords),
      m_nSign(other.m_nSign) {
  other.m_nCapacity = 0;
  other.m_nLength = 0;
  other.m_pWords = nullptr;
  other.m_nSign = 0;
}

Integer::~Integer() { FreeWords(); }

Integer& Integer::operator=(const Integer& other) {
  if (this == &other) return *this;
  const int n = other.m_nLength;
  m_nLength = 0;
  m_nSign = other.m_nSign;
  if (n == 0) return *this;
  Reserve(n);
  if (m_nCapacity < n) {
    m_nSign = 0;
    return *this;
  }
  CopyWords(m_pWords, other.m_pWords, n);
  m_nLength = n;
  return *this;
}

Integer& Integer::operator=(Integer&& other) noexcept {
  if (this == &other) return *this;
  FreeWords();
  m_nCapacity = other.m_nCapacity;
  m_nLength = other.m_nLength;
  m_pWords = other.m_pWords;
  m_nSign = other.m_nSign;
  other.m_nCapacity = 0;
  other.m_nLength = 0;
  other.m_pWords = nullptr;
  other.m_nSign = 0;
  return *this;
}

void Integer::FreeWords() { ReleaseWords(); }

void Integer::ReleaseWords() {
  if (m_pWords) TV_Free(m_pWords, 0);
  m_pWords = nullptr;
  m_nCapacity = 0;
  m_nLength = 0;
}

void Integer::GrowTo(int n) {
  if (m_nCapacity >= n) return;
  TV_DWORD* words = NewWordArray(n);
  if (!words) return;
  CopyWords(words, m_pWords, m_nLength);
  if (m_pWords) TV_Free(m_pWords, 0);
  m_pWords = words;
  m_nCapacity = n;
}

void Integer::Reserve(int n) {
  if (m_nCapacity >= n) return;
  if (n > kMaxWords / 2) return;
  GrowTo(2 * n);
}

bool Integer::SetZeroWords(int n) {
  m_nSign = 0;
  if (n <= 0) {
    m_nLength = 0;
    return true;
  }
  if (m_nCapacity < n) {
    ReleaseWords();
    GrowTo(n);
    if (m_nCapacity < n) return false;
  } else {
    SetWords(m_pWords, 0, n);
  }
  m_nLength = n;
  return true;
}

Integer Integer::FromWord(TV_DWORD w) {
  Integer r;
  if (r.SetZeroWords(2)) r.m_pWords[0] = w;
  return r;
}

Integer Integer::Power2(uint32_t n) {
  Integer r;
  uint64_t words = (static_cast<uint64_t>(n) + 32) / 32;
  if (words > static_cast<uint64_t>(kMaxWords)) return r;
  if (r.SetZeroWords(static_cast<int>(words))) r.m_pWords[n / 32] = 1u << (n % 32);
  return r;
}

// ---------------------------------------------------------------------------------------------------------
// The shared values 0 and 1

namespace {

struct IntegerHolder {
  Integer* m_pValue;
  void Reset() {
    delete m_pValue;
    m_pValue = nullptr;
  }
};

enum { kNotBuilt = 0, kBuilding = 1, kBuilt = 2 };

IntegerHolder g_ZeroHolder;
IntegerHolder g_OneHolder;
std::atomic<int> g_ZeroGuard{kNotBuilt};
std::atomic<int> g_OneGuard{kNotBuilt};

const Integer& SharedValue(std::atomic<int>& guard, IntegerHolder& holder, Integer* (*make)()) {
  for (;;) {
    int state = guard.load(std::memory_order_acquire);
    if (state == kBuilt) return *holder.m_pValue;
    if (state == kNotBuilt) {
      int expected = kNotBuilt;
      if (!guard.compare_exchange_strong(expected, kBuilding, std::memory_order_acq_rel)) continue;
      Integer* value = make();
      if (!value) {
        // Without memory the caller gets an empty value (0); the next call tries again.
        guard.store(kNotBuilt, std::memory_order_release);
        static const Integer kEmpty;
        return kEmpty;
      }
      holder.m_pValue = value;
      guard.store(kBuilt, std::memory_order_release);
      return *value;
    }
    std::this_thread::yield();
  }
}

void ReleaseIntegerZero() {
  g_ZeroHolder.Reset();
  g_ZeroGuard.store(kNotBuilt, std::memory_order_release);
}

void ReleaseIntegerOne() {
  g_OneHolder.Reset();
  g_OneGuard.store(kNotBuilt, std::memory_order_release);
}

int ScheduleIntegerZeroRelease() { return std::atexit(ReleaseIntegerZero); }
int ScheduleIntegerOneRelease() { return std::atexit(ReleaseIntegerOne); }

const int g_ZeroReleaseScheduled = ScheduleIntegerZeroRelease();
const int g_OneReleaseScheduled = ScheduleIntegerOneRelease();

}  // namespace

Integer* Integer::NewZero() {
  Integer* value = new Integer();
  if (value && !value->SetZeroWords(1)) {
    delete value;
    return nullptr;
  }
  return value;
}

Integer* Integer::NewOne() {
  Integer* value = new Integer();
  if (!value) return nullptr;
  if (!value->SetZeroWords(1)) {
    delete value;
    return nullptr;
  }
  value->m_pWords[0] = 1;
  return value;
}

const Integer& Integer::Zero() {
  (void)g_ZeroReleaseScheduled;
  return SharedValue(g_ZeroGuard, g_ZeroHolder, &Integer::NewZero);
}

const Integer& Integer::One() {
  (void)g_OneReleaseScheduled;
  return SharedValue(g_OneGuard, g_OneHolder, &Integer::NewOne);
}

// ---------------------------------------------------------------------------------------------------------
// Bytes

void Integer::LoadBigEndian(const uint8_t* bytes, uint32_t count) {
  if (!bytes) return;
  const int32_t sign = m_nSign;
  ReleaseWords();
  uint32_t words = RoundUpWordCount(static_cast<uint32_t>((static_cast<uint64_t>(count) + 3) / 4));
  if (words > static_cast<uint32_t>(kMaxWords) || !SetZeroWords(static_cast<int>(words))) {
    m_nSign = sign;
    return;
  }
  m_nSign = sign;
  for (uint32_t i = 0; i < count; ++i)
    m_pWords[i / 4] |= static_cast<TV_DWORD>(bytes[count - 1 - i]) << (8 * (i % 4));
}

void Integer::Decode(const uint8_t* bytes, uint32_t count) {
  if (!bytes) return;
  while (count > 0 && *bytes == 0) {
    ++bytes;
    --count;
  }
  LoadBigEndian(bytes, count);
}

void Integer::SetByte(uint32_t i, uint8_t b) {
  const uint32_t word = i / 4;
  if (word >= static_cast<uint32_t>(kMaxWords)) return;
  const int n = static_cast<int>(word) + 1;
  Reserve(n);
  if (m_nCapacity < n) return;
  if (m_nLength < n) SetWords(m_pWords + m_nLength, 0, n - m_nLength);
  m_nLength = n;
  const unsigned shift = 8 * (i % 4);
  m_pWords[word] = (m_pWords[word] & ~(0xFFu << shift)) | static_cast<TV_DWORD>(b) << shift;
}

uint32_t Integer::DecodeLengthPrefixed(const uint8_t* bytes, uint32_t available) {
  ReleaseWords();
  m_nSign = 0;
  if (!bytes || available < 4) return 0;
  const uint32_t length = ReadBigEndianLength(bytes);
  if (length > available - 4) return 0;
  if (length > 0) Reserve(static_cast<int>((static_cast<uint64_t>(length) + 3) / 4));
  const uint8_t* last = bytes + 4 + length - 1;
  for (uint32_t i = 0; i < length; ++i) {
    SetByte(i, last[-static_cast<intptr_t>(i)]);
    if (m_nLength != static_cast<int>(i / 4) + 1) {
      // No room for the value: it reads as 0 and the item is refused.
      ReleaseWords();
      return 0;
    }
  }
  return length + 4;
}

// ---------------------------------------------------------------------------------------------------------
// Queries and comparison

bool Integer::GetBit(uint32_t n) const {
  const uint32_t word = n / 32;
  if (word >= static_cast<uint32_t>(m_nLength)) return false;
  return (m_pWords[word] >> (n % 32)) & 1;
}

int Integer::WordCount() const { return CountWords(m_pWords, m_nLength); }

uint32_t Integer::BitCount() const {
  const int n = WordCount();
  if (n == 0) return 0;
  return static_cast<uint32_t>(n - 1) * 32 + static_cast<uint32_t>(BitPrecision(m_pWords[n - 1]));
}

uint32_t Integer::ByteCount() const { return (BitCount() + 7) / 8; }

Integer Integer::AbsoluteValue() const {
  Integer r(*this);
  r.m_nSign = 0;
  return r;
}

void Integer::Negate() {
  if (IsZero())
    m_nSign = 0;
  else
    m_nSign ^= 1;
}

int Integer::CompareMagnitude(const Integer& a, const Integer& b) {
  const int na = a.WordCount(), nb = b.WordCount();
  if (na != nb) return na < nb ? -1 : 1;
  return CompareWords(a.m_pWords, b.m_pWords, na);
}

int Integer::Compare(const Integer& a, const Integer& b) {
  if (a.m_nSign != b.m_nSign) return a.IsNegative() ? -1 : 1;
  const int magnitude = CompareMagnitude(a, b);
  return a.IsNegative() ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------------------------------------
// Addition and subtraction

void Integer::AddMagnitudes(Integer& sum, const Integer& a, const Integer& b) {
  const Integer* longer = &a;
  const Integer* shorter = &b;
  if (a.WordCount() < b.WordCount()) std::swap(longer, shorter);
  const int nl = longer->WordCount(), ns = shorter->WordCount();
  Integer r;
  if (!r.SetZeroWords(nl + 1)) {
    sum = std::move(r);
    return;
  }
  TV_DWORD carry = AddWords(r.m_pWords, longer->m_pWords, shorter->m_pWords, ns);
  CopyWords(r.m_pWords + ns, longer->m_pWords + ns, nl - ns);
  carry = IncrementWords(r.m_pWords + ns, nl - ns, carry);
  r.m_pWords[nl] = carry;
  r.m_nLength = carry ? nl + 1 : nl;
  sum = std::move(r);
}

void Integer::SubtractMagnitudes(Integer& diff, const Integer& a, const Integer& b) {
  const Integer* larger = &a;
  const Integer* smaller = &b;
  if (CompareMagnitude(a, b) < 0) std::swap(larger, smaller);
  const int nl = larger->WordCount(), ns = smaller->WordCount();
  Integer r;
  if (r.SetZeroWords(nl)) {
    TV_DWORD borrow = SubtractWords(r.m_pWords, larger->m_pWords, smaller->m_pWords, ns);
    CopyWords(r.m_pWords + ns, larger->m_pWords + ns, nl - ns);
    DecrementWords(r.m_pWords + ns, nl - ns, borrow);
  }
  diff = std::move(r);
}

void Integer::AddSigned(Integer& sum, const Integer& a, const Integer& b) {
  if (a.m_nSign == b.m_nSign) {
    const int32_t sign = a.m_nSign;
    AddMagnitudes(sum, a, b);
    sum.m_nSign = sign;
  } else {
    // The sign of the operand with the larger magnitude.
    const int32_t sign = CompareMagnitude(a, b) >= 0 ? a.m_nSign : b.m_nSign;
    SubtractMagnitudes(sum, a, b);
    sum.m_nSign = sign;
  }
  if (sum.IsZero()) sum.m_nSign = 0;
}

void Integer::SubtractSigned(Integer& diff, const Integer& a, const Integer& b) {
  if (a.m_nSign != b.m_nSign) {
    const int32_t sign = a.m_nSign;
    AddMagnitudes(diff, a, b);
    diff.m_nSign = sign;
  } else {
    const int32_t sign = Compare(a, b) < 0 ? 1 : 0;
    SubtractMagnitudes(diff, a, b);
    diff.m_nSign = sign;
  }
  if (diff.IsZero()) diff.m_nSign = 0;
}

Integer Integer::Plus(const Integer& b) const {
  Integer r;
  AddSigned(r, *this, b);
  return r;
}

Integer Integer::Minus(const Integer& b) const {
  Integer r;
  SubtractSigned(r, *this, b);
  return r;
}

Integer Integer::PlusWord(TV_DWORD w) const { return Plus(FromWord(w)); }

// ---------------------------------------------------------------------------------------------------------
// Multiplication

void Integer::MultiplyMagnitudes(Integer& product, const Integer& a, const Integer& b) {
  const int na = a.WordCount(), nb = b.WordCount();
  Integer r;
  if (na > 0 && nb > 0 && r.SetZeroWords(na + nb)) MultiplyWords(r.m_pWords, a.m_pWords, na, b.m_pWords, nb);
  product = std::move(r);
}

void Integer::MultiplySigned(Integer& product, const Integer& a, const Integer& b) {
  const int32_t sign = a.m_nSign ^ b.m_nSign;
  MultiplyMagnitudes(product, a, b);
  product.m_nSign = product.IsZero() ? 0 : sign;
}

Integer Integer::TimesWord(TV_DWORD w) const {
  const int n = WordCount();
  Integer r;
  if (n > 0 && r.SetZeroWords(n + 1)) {
    r.m_pWords[n] = MultiplyWordsByWord(r.m_pWords, m_pWords, n, w);
    r.m_nSign = r.IsZero() ? 0 : m_nSign;
  }
  return r;
}

Integer Integer::Times(const Integer& b) const {
  if (b.WordCount() == 1) {
    Integer r = TimesWord(b.m_pWords[0]);
    if (!r.IsZero()) r.m_nSign = m_nSign ^ b.m_nSign;
    return r;
  }
  Integer r;
  MultiplySigned(r, *this, b);
  return r;
}

// ---------------------------------------------------------------------------------------------------------
// Division

void Integer::DivideMagnitudes(Integer& remainder, Integer& quotient, const Integer& a, const Integer& b) {
  const int nb = b.WordCount();
  if (nb == 0) return;
  if (CompareMagnitude(a, b) < 0) {
    Integer r(a);
    r.m_nSign = 0;
    remainder = std::move(r);
    quotient.SetZeroWords(0);
    return;
  }
  const int na = a.WordCount();
  const int NA = EvenWords(na), NB = EvenWords(nb);
  Integer q, r;
  TV_DWORD* workspace =
      static_cast<TV_DWORD*>(TV_Alloc(static_cast<uint32_t>(na + nb + 1), sizeof(TV_DWORD), 0));
  if (workspace && q.SetZeroWords(NA - NB + 2) && r.SetZeroWords(NB)) {
    DivideWords(q.m_pWords, r.m_pWords, workspace, a.m_pWords, na, b.m_pWords, nb);
  } else {
    q.SetZeroWords(0);
    r.SetZeroWords(0);
  }
  if (workspace) TV_Free(workspace, 0);
  remainder = std::move(r);
  quotient = std::move(q);
}

void Integer::Divide(Integer& remainder, Integer& quotient, const Integer& dividend, const Integer& divisor) {
  if (divisor.IsZero()) return;
  Integer r, q;
  DivideMagnitudes(r, q, dividend, divisor);
  if (dividend.IsNegative() && !dividend.IsZero()) {
    q.Negate();
    if (!r.IsZero()) {
      q = q.Minus(One());
      Integer d = divisor.AbsoluteValue();
      r = d.Minus(r);
    }
  }
  remainder = std::move(r);
  quotient = std::move(q);
}

void Integer::DivideByWord(TV_DWORD& remainder, Integer& quotient, const Integer& dividend, TV_DWORD divisor) {
  if (!TV_ASSERT(divisor, kFile)) return;
  if ((divisor & (divisor - 1)) == 0 && !dividend.IsNegative()) {
    quotient = dividend >> static_cast<uint32_t>(BitPrecision(divisor) - 1);
    remainder = dividend.GetWord(0) & (divisor - 1);
    return;
  }
  const int n = dividend.WordCount();
  Integer q;
  TV_DDWORD rem = 0;
  if (n > 0 && q.SetZeroWords(n)) {
    for (int i = n - 1; i >= 0; --i) {
      TV_DDWORD cur = rem << 32 | dividend.m_pWords[i];
      q.m_pWords[i] = static_cast<TV_DWORD>(cur / divisor);
      rem = cur % divisor;
    }
  }
  if (dividend.IsNegative() && n > 0) {
    q.Negate();
    if (rem) {
      q = q.Minus(One());
      rem = divisor - rem;
    }
  }
  remainder = static_cast<TV_DWORD>(rem);
  quotient = std::move(q);
}

TV_DWORD Integer::ModWord(TV_DWORD rhs) const {
  if (!TV_ASSERT(rhs, kFile)) return 0;
  const int n = WordCount();
  TV_DWORD r;
  if ((rhs & (rhs - 1)) == 0) {
    r = GetWord(0) & (rhs - 1);
  } else if (rhs == 3 || rhs == 5) {
    // 2^32 is 1 modulo both, so the words' sum keeps the remainder.
    TV_DDWORD sum = 0;
    for (int i = 0; i < n; ++i) sum += m_pWords[i];
    r = static_cast<TV_DWORD>(sum % rhs);
  } else {
    TV_DDWORD rem = 0;
    for (int i = n - 1; i >= 0; --i) rem = (rem << 32 | m_pWords[i]) % rhs;
    r = static_cast<TV_DWORD>(rem);
  }
  if (IsNegative() && r) r = rhs - r;
  return r;
}

Integer Integer::DividedBy(const Integer& b) const {
  Integer q;
  if (b.WordCount() == 1) {
    TV_DWORD r;
    DivideByWord(r, q, *this, b.m_pWords[0]);
    return q;
  }
  Integer r;
  Divide(r, q, *this, b);
  return q;
}

Integer Integer::Modulo(const Integer& b) const {
  if (b.WordCount() == 1) return FromWord(ModWord(b.m_pWords[0]));
  Integer r, q;
  Divide(r, q, *this, b);
  return r;
}

// ---------------------------------------------------------------------------------------------------------
// Shifts

Integer& Integer::ShiftLeftInPlace(uint32_t n) {
  const int count = WordCount();
  if (count == 0) return *this;
  const uint64_t length = static_cast<uint64_t>(count) + (static_cast<uint64_t>(n) + 31) / 32;
  if (length > static_cast<uint64_t>(kMaxWords)) {
    SetZeroWords(0);
    return *this;
  }
  const int newLength = static_cast<int>(length);
  GrowTo(newLength);
  if (m_nCapacity < newLength) {
    SetZeroWords(0);
    return *this;
  }
  SetWords(m_pWords + count, 0, newLength - count);
  m_nLength = newLength;
  ShiftWordsUpByWords(m_pWords, newLength, static_cast<int>(n / 32));
  ShiftWordsLeftByBits(m_pWords, newLength, n % 32);
  return *this;
}

Integer Integer::ShiftLeft(uint32_t n) const {
  Integer r(*this);
  r.ShiftLeftInPlace(n);
  return r;
}

Integer& Integer::operator>>=(uint32_t n) {
  const uint32_t words = n / 32;
  if (words >= static_cast<uint32_t>(m_nLength)) {
    SetWords(m_pWords, 0, m_nLength);
  } else {
    ShiftWordsDownByWords(m_pWords, m_nLength, static_cast<int>(words));
    ShiftWordsRightByBits(m_pWords, m_nLength - static_cast<int>(words), n % 32);
  }
  if (IsNegative() && IsZero()) *this = Zero();
  return *this;
}

Integer Integer::operator>>(uint32_t n) const {
  Integer r(*this);
  r >>= n;
  return r;
}

// ---------------------------------------------------------------------------------------------------------
// Modular inverse

Integer Integer::InverseMod(const Integer& mod) const {
  if (!TV_ASSERT(mod.IsPositive(), kFile)) return Integer();
  // Nothing is invertible modulo 0; answering first also keeps the reduction below from repeating forever.
  if (mod.IsZero()) return Zero();
  if (IsNegative() || CompareMagnitude(*this, mod) >= 0) return Modulo(mod).InverseMod(mod);

  if (mod.IsOdd()) {
    const int count = mod.WordCount();
    const int N = static_cast<int>(RoundUpWordCount(static_cast<uint32_t>(count)));
    Integer m, almost, result;
    TV_DWORD* workspace = static_cast<TV_DWORD*>(TV_Alloc(static_cast<uint32_t>(4 * N), sizeof(TV_DWORD), 0));
    if (!workspace || !m.SetZeroWords(N) || !almost.SetZeroWords(N) || !result.SetZeroWords(N)) {
      if (workspace) TV_Free(workspace, 0);
      return Integer();
    }
    CopyWords(m.m_pWords, mod.m_pWords, count);
    unsigned k = AlmostInverseWords(almost.m_pWords, workspace, m_pWords, WordCount(), m.m_pWords, N);
    TV_Free(workspace, 0);
    DivideByPowerOfTwoMod(result.m_pWords, almost.m_pWords, k, m.m_pWords, N);
    return result;
  }

  if (IsEven()) return Zero();
  if (CompareMagnitude(*this, One()) == 0) return One();
  Integer u = mod.InverseMod(*this);
  if (u.IsZero()) return Zero();
  return mod.Times(Minus(u)).PlusWord(1).DividedBy(*this);
}
