// The signed integer of unlimited size over the word-array arithmetic.
#include "tdrm/pki/Integer.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>

#include "tvcrt/tv_assert.h"

namespace {

// Tag handed to every TV_ASSERT in this file so its failures can be told apart.
const char kFile[] = "Integer";

// Room for n 64-bit words, zero-filled; null when n is out of range or the memory is not there.
TV_Limb* NewLimbArray(int n) {
  if (n <= 0 || n > Integer::kMaxLimbs) return nullptr;
  TV_Limb* limbs = static_cast<TV_Limb*>(TV_Alloc(static_cast<uint32_t>(n), sizeof(TV_Limb), 0));
  if (limbs) SetWords(limbs, 0, n);
  return limbs;
}

// Converts a count of 32-bit words to 64-bit limbs, rounding up: 5 words need 3 limbs. m_nLength
// and m_nCapacity count words, while the arrays hold limbs.
inline int LimbsFor(int words) { return (words + 1) / 2; }

}  // namespace

// Rounds a word count up to a power of two, with a floor of 2, so every loaded value fills whole
// limbs: 0 to 2 give 2, 3 gives 4, 5 gives 8 and 100 gives 128.
uint32_t RoundUpWordCount(uint32_t n) {
  static const uint32_t kSmall[9] = {2, 2, 2, 4, 4, 8, 8, 8, 8};
  if (n <= 8) return kSmall[n];
  if (n <= 16) return 16;
  if (n <= 32) return 32;
  if (n <= 64) return 64;
  // Above 2^30 the answer is capped at 2^31, because doubling p past that would wrap to 0 and the
  // loop below would never end.
  if (n > (1u << 30)) return 1u << 31;
  uint32_t p = 128;
  while (p < n) p <<= 1;
  return p;
}

// Reads a four-byte big-endian count, so bytes 00 00 01 02 give 258. The caller must supply four
// readable bytes.
uint32_t ReadBigEndianLength(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// ---------------------------------------------------------------------------------------------------------
// Storage

Integer::Integer() : m_nCapacity(0), m_nLength(0), m_pLimbs(nullptr), m_nSign(0) {}

// Delegates to the empty state first, so the copy assignment starts from a null buffer and zero
// capacity.
Integer::Integer(const Integer& other) : Integer() { *this = other; }

// Takes over the buffer and leaves the source as an empty zero, so the source's destructor frees
// nothing.
Integer::Integer(Integer&& other) noexcept
    : m_nCapacity(other.m_nCapacity), m_nLength(other.m_nLength), m_pLimbs(other.m_pLimbs),
      m_nSign(other.m_nSign) {
  other.m_nCapacity = 0;
  other.m_nLength = 0;
  other.m_pLimbs = nullptr;
  other.m_nSign = 0;
}

Integer::~Integer() { FreeWords(); }

// Reuses the existing buffer when it is already big enough, and copies only the limbs that cover
// the other value's words. If the room cannot be found, the target becomes zero with sign 0 rather
// than keeping a stale length.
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
  CopyWords(m_pLimbs, other.m_pLimbs, LimbsFor(n));
  m_nLength = n;
  return *this;
}

Integer& Integer::operator=(Integer&& other) noexcept {
  if (this == &other) return *this;
  FreeWords();
  m_nCapacity = other.m_nCapacity;
  m_nLength = other.m_nLength;
  m_pLimbs = other.m_pLimbs;
  m_nSign = other.m_nSign;
  other.m_nCapacity = 0;
  other.m_nLength = 0;
  other.m_pLimbs = nullptr;
  other.m_nSign = 0;
  return *this;
}

void Integer::FreeWords() { ReleaseWords(); }

// Resets length and capacity to 0 together with the pointer, so no count ever describes freed
// memory.
void Integer::ReleaseWords() {
  if (m_pLimbs) TV_Free(m_pLimbs, 0);
  m_pLimbs = nullptr;
  m_nCapacity = 0;
  m_nLength = 0;
}

// Takes n in 32-bit words. It allocates a fresh zeroed array of LimbsFor(n) limbs, copies the
// current limbs into it and swaps it in. If allocation fails, the old buffer and capacity stay as
// they were, so callers test m_nCapacity afterwards. Asking for 5 words allocates 3 limbs and
// records a capacity of 6.
void Integer::GrowTo(int n) {
  if (m_nCapacity >= n) return;
  TV_Limb* limbs = NewLimbArray(LimbsFor(n));
  if (!limbs) return;
  CopyWords(limbs, m_pLimbs, LimbCount());
  if (m_pLimbs) TV_Free(m_pLimbs, 0);
  m_pLimbs = limbs;
  m_nCapacity = 2 * LimbsFor(n);
}

// Grows to twice the request so that repeated small growth does not reallocate every time.
// Requests above kMaxLimbs are ignored and leave the capacity short, which callers detect.
void Integer::Reserve(int n) {
  if (m_nCapacity >= n) return;
  if (n > kMaxLimbs) return;
  GrowTo(2 * n);
}

// Makes the value zero with length n words. A short buffer is released and replaced at exactly the
// asked size, and it comes back zeroed from NewLimbArray; a big enough buffer is cleared in place.
// On allocation failure it returns false, leaving no buffer and length 0.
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
    SetWords(m_pLimbs, 0, LimbsFor(n));
  }
  m_nLength = n;
  return true;
}

// Two words, that is one limb, with w in the low limb; if storage fails the result is an empty
// zero.
Integer Integer::FromWord(TV_DWORD w) {
  Integer r;
  if (r.SetZeroWords(2)) r.m_pLimbs[0] = w;
  return r;
}

Integer Integer::Power2(uint32_t n) {
  Integer r;
  // Computes floor(n/32)+1 words, enough to reach bit n. For n = 64 that is 3 words in 2 limbs,
  // and bit 0 of limb 1 is set.
  uint64_t words = (static_cast<uint64_t>(n) + 32) / 32;
  if (words > static_cast<uint64_t>(2 * kMaxLimbs)) return r;
  if (r.SetZeroWords(static_cast<int>(words))) r.m_pLimbs[n / 64] = static_cast<TV_Limb>(1) << (n % 64);
  return r;
}

// ---------------------------------------------------------------------------------------------------------
// The shared values 0 and 1

namespace {

// Owns a lazily built shared value; Reset deletes it and clears the pointer.
struct IntegerHolder {
  Integer* m_pValue;
  void Reset() {
    delete m_pValue;
    m_pValue = nullptr;
  }
};

// States of each guard: not built yet, being built by some thread, and ready to read.
enum { kNotBuilt = 0, kBuilding = 1, kBuilt = 2 };

IntegerHolder g_ZeroHolder;
IntegerHolder g_OneHolder;
std::atomic<int> g_ZeroGuard{kNotBuilt};
std::atomic<int> g_OneGuard{kNotBuilt};

// Builds a shared value once without a lock. The thread whose compare-exchange moves the guard
// from not built to building calls make, stores the pointer and then stores built with release
// order, so a reader that loads built with acquire sees a finished value. Threads that find
// building yield and retry, and a failed exchange simply re-reads the state.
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
        // A function-local static, so the fallback zero outlives every caller that holds a
        // reference to it.
        static const Integer kEmpty;
        return kEmpty;
      }
      holder.m_pValue = value;
      guard.store(kBuilt, std::memory_order_release);
      return *value;
    }
    // Another thread is building the value; wait until it finishes or gives up.
    std::this_thread::yield();
  }
}

// Runs as an exit handler: it deletes the value and resets the guard, so a later call to Zero
// builds the value anew.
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

// Registered during static initialization, so each release is queued once per process.
const int g_ZeroReleaseScheduled = ScheduleIntegerZeroRelease();
const int g_OneReleaseScheduled = ScheduleIntegerOneRelease();

}  // namespace

// Zero held in one word of real storage rather than an empty buffer; returns null if that storage
// cannot be had.
Integer* Integer::NewZero() {
  Integer* value = new Integer();
  if (value && !value->SetZeroWords(1)) {
    delete value;
    return nullptr;
  }
  return value;
}

// One, with length one word and limb 0 set to 1; returns null when allocation fails.
Integer* Integer::NewOne() {
  Integer* value = new Integer();
  if (!value) return nullptr;
  if (!value->SetZeroWords(1)) {
    delete value;
    return nullptr;
  }
  value->m_pLimbs[0] = 1;
  return value;
}

// The reference stays valid until the exit handler frees the value. If the build fails, it refers
// to a static empty zero instead.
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

namespace {

// Big-endian bytes into zeroed words: byte i from the end is byte i mod 8 of word i / 8.
void FillFromBigEndian(TV_Limb* limbs, const uint8_t* bytes, uint32_t count) {
  const uint8_t* end = bytes + count;
  uint32_t word = 0;
  // Each pass takes the last eight remaining bytes as one limb, most significant first; the count
  // % 8 leading bytes then form the top limb. Nine bytes 01..09 give limb 0 = 0x0203040506070809
  // and limb 1 = 0x01.
  while (end - bytes >= 8) {
    end -= 8;
    TV_Limb value = 0;
    for (int k = 0; k < 8; ++k) value = value << 8 | end[k];
    limbs[word++] = value;
  }
  TV_Limb value = 0;
  for (const uint8_t* at = bytes; at < end; ++at) value = value << 8 | *at;
  // When no bytes are left over, the top limb stays as the caller zeroed it.
  if (end > bytes) limbs[word] = value;
}

}  // namespace

// Replaces the magnitude with the bytes read as an unsigned big-endian number, but keeps the sign
// already set. The word count is ceil(count/4) rounded by RoundUpWordCount: 9 bytes give 3 words,
// rounded to 4 (2 limbs), and zero bytes still give 2 zero words. On failure the value has no
// storage but keeps its sign.
void Integer::LoadBigEndian(const uint8_t* bytes, uint32_t count) {
  if (!bytes) return;
  const int32_t sign = m_nSign;
  ReleaseWords();
  uint32_t words = RoundUpWordCount(static_cast<uint32_t>((static_cast<uint64_t>(count) + 3) / 4));
  if (words > static_cast<uint32_t>(2 * kMaxLimbs) || !SetZeroWords(static_cast<int>(words))) {
    m_nSign = sign;
    return;
  }
  m_nSign = sign;
  FillFromBigEndian(m_pLimbs, bytes, count);
}

// Leading zero bytes are dropped first so they do not inflate the word count; an all-zero input
// loads as a run of no bytes.
void Integer::Decode(const uint8_t* bytes, uint32_t count) {
  if (!bytes) return;
  while (count > 0 && *bytes == 0) {
    ++bytes;
    --count;
  }
  LoadBigEndian(bytes, count);
}

// Sets byte i counted from the least significant end, which is byte i % 8 of limb i / 8, growing
// storage as needed. The length becomes the word that holds byte i, so setting bytes in rising
// order leaves it at the word of the last byte. Byte 5, for example, lies in word 1 and limb 0, at
// a shift of 40 bits.
void Integer::SetByte(uint32_t i, uint8_t b) {
  const uint32_t word = i / 4;
  if (word >= static_cast<uint32_t>(2 * kMaxLimbs)) return;
  const int n = static_cast<int>(word) + 1;
  Reserve(n);
  if (m_nCapacity < n) return;
  // Words between the old length and the new one start at zero; so does the unused half of the last 64-bit word.
  for (int w = m_nLength; w < n; ++w) m_pLimbs[w / 2] &= w % 2 ? 0xFFFFFFFFu : 0;
  if (n % 2) m_pLimbs[n / 2] &= 0xFFFFFFFFu;
  m_nLength = n;
  const unsigned shift = 8 * (i % 8);
  m_pLimbs[i / 8] = (m_pLimbs[i / 8] & ~(static_cast<TV_Limb>(0xFF) << shift)) | static_cast<TV_Limb>(b) << shift;
}

// Reads a four-byte big-endian length followed by that many magnitude bytes, and always yields a
// non-negative value. It returns the bytes consumed, 4 + length, or 0 when the length exceeds what
// is available or storage fails. A zero length consumes 4 bytes and leaves an empty zero. A prefix
// of 00 00 00 05 followed by five bytes gives 2 words and returns 9.
uint32_t Integer::DecodeLengthPrefixed(const uint8_t* bytes, uint32_t available) {
  ReleaseWords();
  m_nSign = 0;
  if (!bytes || available < 4) return 0;
  const uint32_t length = ReadBigEndianLength(bytes);
  // Compared against available - 4 so the sum cannot overflow; available >= 4 was checked just
  // above.
  if (length > available - 4) return 0;
  if (length == 0) return 4;
  // What setting the bytes one by one from the least significant leaves: room for twice the words, the length
  // that of the last byte's word.
  const uint64_t words = (static_cast<uint64_t>(length) + 3) / 4;
  if (words > static_cast<uint64_t>(kMaxLimbs)) return 0;
  Reserve(static_cast<int>(words));
  if (m_nCapacity < static_cast<int>(words)) {
    // No room for the value: it reads as 0 and the item is refused.
    ReleaseWords();
    return 0;
  }
  SetWords(m_pLimbs, 0, LimbsFor(static_cast<int>(words)));
  FillFromBigEndian(m_pLimbs, bytes + 4, length);
  m_nLength = static_cast<int>(words);
  return length + 4;
}

// ---------------------------------------------------------------------------------------------------------
// Queries and comparison

bool Integer::GetBit(uint32_t n) const {
  // Bits past the stored length read as 0. Bit n sits in word n / 32 and in limb n / 64.
  if (n / 32 >= static_cast<uint32_t>(m_nLength)) return false;
  return (m_pLimbs[n / 64] >> (n % 64)) & 1;
}

// Counts 32-bit words up to the top nonzero one; a top limb whose upper half is empty counts as
// one word, so a single limb holding 5 gives 1.
int Integer::WordCount() const {
  const int limbs = SignificantLimbs();
  if (limbs == 0) return 0;
  return 2 * limbs - ((m_pLimbs[limbs - 1] >> 32) ? 0 : 1);
}

// Each limb below the top significant one counts as a full 64 bits, plus whatever BitPrecision
// reports for the top limb. ByteCount then rounds up, so 9 bits need 2 bytes.
uint32_t Integer::BitCount() const {
  const int limbs = SignificantLimbs();
  if (limbs == 0) return 0;
  return static_cast<uint32_t>(limbs - 1) * 64 + static_cast<uint32_t>(BitPrecision(m_pLimbs[limbs - 1]));
}

uint32_t Integer::ByteCount() const { return (BitCount() + 7) / 8; }

Integer Integer::AbsoluteValue() const {
  Integer r(*this);
  r.m_nSign = 0;
  return r;
}

// Zero keeps sign 0, which Compare relies on, because it decides by sign alone when the signs
// differ.
void Integer::Negate() {
  if (IsZero())
    m_nSign = 0;
  else
    m_nSign ^= 1;
}

// The value with more significant limbs is larger, and only equal counts reach the word compare,
// so leading zero limbs never matter.
int Integer::CompareMagnitude(const Integer& a, const Integer& b) {
  const int na = a.SignificantLimbs(), nb = b.SignificantLimbs();
  if (na != nb) return na < nb ? -1 : 1;
  return CompareWords(a.m_pLimbs, b.m_pLimbs, na);
}

// Opposite signs decide at once. For two negatives the magnitude order flips, so -7 < -5 follows
// from 7 > 5.
int Integer::Compare(const Integer& a, const Integer& b) {
  if (a.m_nSign != b.m_nSign) return a.IsNegative() ? -1 : 1;
  const int magnitude = CompareMagnitude(a, b);
  return a.IsNegative() ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------------------------------------
// Addition and subtraction

void Integer::AddMagnitudes(Integer& sum, const Integer& a, const Integer& b) {
  // Adds |a| + |b| into a fresh value with one limb more than the longer operand. The shared low
  // limbs are added, the rest of the longer operand is copied, and the carry is propagated through
  // it. The length counts 2 words per limb and includes the top limb only when a carry reaches it:
  // one all-ones limb plus 1 gives 2 limbs, or 4 words. On allocation failure sum becomes empty.
  const Integer* longer = &a;
  const Integer* shorter = &b;
  if (a.SignificantLimbs() < b.SignificantLimbs()) std::swap(longer, shorter);
  const int nl = longer->SignificantLimbs(), ns = shorter->SignificantLimbs();
  Integer r;
  if (!r.SetZeroLimbs(nl + 1)) {
    sum = std::move(r);
    return;
  }
  TV_Limb carry = AddWords(r.m_pLimbs, longer->m_pLimbs, shorter->m_pLimbs, ns);
  CopyWords(r.m_pLimbs + ns, longer->m_pLimbs + ns, nl - ns);
  carry = IncrementWords(r.m_pLimbs + ns, nl - ns, carry);
  r.m_pLimbs[nl] = carry;
  r.m_nLength = 2 * (carry ? nl + 1 : nl);
  sum = std::move(r);
}

// Computes ||a| - |b|| by always subtracting the smaller magnitude from the larger, so the borrow
// is absorbed by the larger operand's upper limbs. An allocation failure yields an empty result.
void Integer::SubtractMagnitudes(Integer& diff, const Integer& a, const Integer& b) {
  const Integer* larger = &a;
  const Integer* smaller = &b;
  if (CompareMagnitude(a, b) < 0) std::swap(larger, smaller);
  const int nl = larger->SignificantLimbs(), ns = smaller->SignificantLimbs();
  Integer r;
  if (r.SetZeroLimbs(nl)) {
    TV_Limb borrow = SubtractWords(r.m_pLimbs, larger->m_pLimbs, smaller->m_pLimbs, ns);
    CopyWords(r.m_pLimbs + ns, larger->m_pLimbs + ns, nl - ns);
    DecrementWords(r.m_pLimbs + ns, nl - ns, borrow);
  }
  diff = std::move(r);
}

void Integer::AddSigned(Integer& sum, const Integer& a, const Integer& b) {
  // Both signs are read before sum is written, since sum is a reference that may be one of the
  // operands. Equal signs add the magnitudes and keep the sign. For -7 + 5 the magnitudes are
  // subtracted to give 2, and the result takes the sign of -7. A tie gives zero, and the last step
  // forces that to sign 0.
  const int32_t aSign = a.m_nSign, bSign = b.m_nSign;
  if (aSign == bSign) {
    AddMagnitudes(sum, a, b);
    sum.m_nSign = aSign;
  } else {
    // The sign of the operand with the larger magnitude.
    const int32_t sign = CompareMagnitude(a, b) >= 0 ? aSign : bSign;
    SubtractMagnitudes(sum, a, b);
    sum.m_nSign = sign;
  }
  if (sum.IsZero()) sum.m_nSign = 0;
}

void Integer::SubtractSigned(Integer& diff, const Integer& a, const Integer& b) {
  // With unlike signs, a - b is the magnitude sum carrying a's sign. With like signs, the result
  // is negative exactly when a < b: 3 - 5 gives -2, and -3 - (-5) gives 2.
  const int32_t aSign = a.m_nSign, bSign = b.m_nSign;
  if (aSign != bSign) {
    AddMagnitudes(diff, a, b);
    diff.m_nSign = aSign;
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

// w goes through a temporary one-limb value and the general signed add.
Integer Integer::PlusWord(TV_DWORD w) const { return Plus(FromWord(w)); }

// ---------------------------------------------------------------------------------------------------------
// Multiplication

void Integer::MultiplyMagnitudes(Integer& product, const Integer& a, const Integer& b) {
  // A zero operand leaves the product as an empty zero; otherwise na + nb limbs hold the full
  // product.
  const int na = a.SignificantLimbs(), nb = b.SignificantLimbs();
  Integer r;
  if (na > 0 && nb > 0 && r.SetZeroLimbs(na + nb)) MultiplyWords(r.m_pLimbs, a.m_pLimbs, na, b.m_pLimbs, nb);
  product = std::move(r);
}

void Integer::MultiplySigned(Integer& product, const Integer& a, const Integer& b) {
  const int32_t sign = a.m_nSign ^ b.m_nSign;
  MultiplyMagnitudes(product, a, b);
  product.m_nSign = product.IsZero() ? 0 : sign;
}

// The limb above the n source limbs receives the carry word that MultiplyWordsByWord returns. A
// zero value or a failed allocation gives an empty zero.
Integer Integer::TimesWord(TV_DWORD w) const {
  const int n = SignificantLimbs();
  Integer r;
  if (n > 0 && r.SetZeroLimbs(n + 1)) {
    r.m_pLimbs[n] = MultiplyWordsByWord(r.m_pLimbs, m_pLimbs, n, w);
    r.m_nSign = r.IsZero() ? 0 : m_nSign;
  }
  return r;
}

Integer Integer::Times(const Integer& b) const {
  // A one-word multiplier takes the TimesWord path. TimesWord copies only this value's sign, so
  // the product's sign is set here from both signs.
  if (b.WordCount() == 1) {
    Integer r = TimesWord(b.GetWord(0));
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
  // A zero divisor leaves both outputs untouched, and if |a| < |b| the quotient is 0 and the
  // remainder is |a|. Otherwise q gets na - nb + 1 limbs, r gets nb limbs, and DivideWords uses a
  // scratch array of na + nb + 1 limbs. If any of these cannot be had, both results come back
  // zero.
  const int nb = b.SignificantLimbs();
  if (nb == 0) return;
  if (CompareMagnitude(a, b) < 0) {
    Integer r(a);
    r.m_nSign = 0;
    remainder = std::move(r);
    quotient.SetZeroWords(0);
    return;
  }
  const int na = a.SignificantLimbs();
  Integer q, r;
  TV_Limb* workspace =
      static_cast<TV_Limb*>(TV_Alloc(static_cast<uint32_t>(na + nb + 1), sizeof(TV_Limb), 0));
  if (workspace && q.SetZeroLimbs(na - nb + 1) && r.SetZeroLimbs(nb)) {
    DivideWords(q.m_pLimbs, r.m_pLimbs, workspace, a.m_pLimbs, na, b.m_pLimbs, nb);
  } else {
    q.SetZeroWords(0);
    r.SetZeroWords(0);
  }
  if (workspace) TV_Free(workspace, 0);
  remainder = std::move(r);
  quotient = std::move(q);
}

// The quotient comes from the magnitudes and is adjusted only for a negative dividend, which keeps
// the remainder in [0, |divisor|). For -7 divided by 2: the magnitudes give 3 remainder 1, the
// quotient becomes -3 and then -4, and the remainder becomes 2 - 1 = 1; indeed -4 * 2 + 1 = -7. A
// zero divisor leaves both outputs unchanged.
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

// For a power of two and a non-negative dividend, the quotient is a right shift by one less than
// BitPrecision of the divisor, and the remainder is the masked low bits. Otherwise it runs long
// division from the top limb down, each step dividing the running remainder together with the next
// limb. A negative dividend gets the same adjustment as in Divide: -7 divided by 3 gives 2
// remainder 1, which becomes -3 remainder 2.
void Integer::DivideByWord(TV_DWORD& remainder, Integer& quotient, const Integer& dividend, TV_DWORD divisor) {
  if (!TV_ASSERT(divisor, kFile)) return;
  if ((divisor & (divisor - 1)) == 0 && !dividend.IsNegative()) {
    quotient = dividend >> static_cast<uint32_t>(BitPrecision(divisor) - 1);
    remainder = dividend.GetWord(0) & (divisor - 1);
    return;
  }
  const int n = dividend.SignificantLimbs();
  Integer q;
  TV_Limb rem = 0;
  if (n > 0 && q.SetZeroLimbs(n)) {
    for (int i = n - 1; i >= 0; --i) q.m_pLimbs[i] = DivideDoubleWord(rem, dividend.m_pLimbs[i], divisor, &rem);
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

// The result always lies in [0, rhs), because a nonzero remainder of a negative value is
// reflected: -7 mod 3 takes 7 mod 3 = 1 and returns 2. Powers of two just mask the low word, and
// other divisors run the long-division remainder chain over the limbs from the top.
TV_DWORD Integer::ModWord(TV_DWORD rhs) const {
  if (!TV_ASSERT(rhs, kFile)) return 0;
  const int n = SignificantLimbs();
  TV_DWORD r;
  if ((rhs & (rhs - 1)) == 0) {
    r = GetWord(0) & (rhs - 1);
  } else if (rhs == 3 || rhs == 5) {
    // 2^32 is 1 modulo both, so the sum of the 32-bit words keeps the remainder.
    TV_DDWORD sum = 0;
    for (int i = 0; i < n; ++i) sum += (m_pLimbs[i] & 0xFFFFFFFFu) + (m_pLimbs[i] >> 32);
    r = static_cast<TV_DWORD>(sum % rhs);
  } else {
    TV_Limb rem = 0;
    for (int i = n - 1; i >= 0; --i) DivideDoubleWord(rem, m_pLimbs[i], rhs, &rem);
    r = static_cast<TV_DWORD>(rem);
  }
  if (IsNegative() && r) r = rhs - r;
  return r;
}

// A one-word divisor goes through DivideByWord and its remainder is dropped; larger divisors use
// Divide.
Integer Integer::DividedBy(const Integer& b) const {
  Integer q;
  if (b.WordCount() == 1) {
    TV_DWORD r;
    DivideByWord(r, q, *this, b.GetWord(0));
    return q;
  }
  Integer r;
  Divide(r, q, *this, b);
  return q;
}

Integer Integer::Modulo(const Integer& b) const {
  // Either path gives a non-negative remainder; the word path wraps ModWord's result with
  // FromWord.
  if (b.WordCount() == 1) return FromWord(ModWord(b.GetWord(0)));
  Integer r, q;
  Divide(r, q, *this, b);
  return r;
}

// ---------------------------------------------------------------------------------------------------------
// Shifts

Integer& Integer::ShiftLeftInPlace(uint32_t n) {
  // The limb count grows by ceil(n / 64), so two limbs shifted by 70 need 4. After growing, the
  // new upper limbs are cleared, whole limbs move up by n / 64, and the rest shift by n % 64 bits.
  // A result beyond kMaxLimbs, or a failed growth, turns the value into zero; a zero value is
  // returned untouched.
  const int count = SignificantLimbs();
  if (count == 0) return *this;
  const uint64_t length = static_cast<uint64_t>(count) + (static_cast<uint64_t>(n) + 63) / 64;
  if (length > static_cast<uint64_t>(kMaxLimbs)) {
    SetZeroWords(0);
    return *this;
  }
  const int newLength = static_cast<int>(length);
  GrowTo(2 * newLength);
  if (m_nCapacity < 2 * newLength) {
    SetZeroWords(0);
    return *this;
  }
  SetWords(m_pLimbs + count, 0, newLength - count);
  m_nLength = 2 * newLength;
  ShiftWordsUpByWords(m_pLimbs, newLength, static_cast<int>(n / 64));
  ShiftWordsLeftByBits(m_pLimbs, newLength, n % 64);
  return *this;
}

Integer Integer::ShiftLeft(uint32_t n) const {
  Integer r(*this);
  r.ShiftLeftInPlace(n);
  return r;
}

Integer& Integer::operator>>=(uint32_t n) {
  // Shifts the magnitude and keeps the sign, so negative values round toward zero: -5 >> 1 gives
  // -2. A shift covering all stored limbs clears them all. A negative value that became zero is
  // replaced by the shared zero so that its sign is 0 again.
  const int limbs = LimbCount();
  const uint32_t words = n / 64;
  if (words >= static_cast<uint32_t>(limbs)) {
    SetWords(m_pLimbs, 0, limbs);
  } else {
    ShiftWordsDownByWords(m_pLimbs, limbs, static_cast<int>(words));
    ShiftWordsRightByBits(m_pLimbs, limbs - static_cast<int>(words), n % 64);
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
  // A non-positive modulus returns an empty value. A negative or too-large value is first reduced
  // by Modulo, which yields a value in [0, mod), so the recursion that follows runs only once.
  if (!TV_ASSERT(mod.IsPositive(), kFile)) return Integer();
  // Nothing is invertible modulo 0; answering first also keeps the reduction below from repeating forever.
  if (mod.IsZero()) return Zero();
  if (IsNegative() || CompareMagnitude(*this, mod) >= 0) return Modulo(mod).InverseMod(mod);

  // For an odd modulus, the almost-inverse routine returns a count k together with a value, which
  // is then divided by 2^k modulo mod. Both use N-limb buffers plus 4N + 1 limbs of scratch, and a
  // failed allocation returns an empty value.
  if (mod.IsOdd()) {
    const int N = mod.SignificantLimbs();
    Integer almost, result;
    TV_Limb* workspace = static_cast<TV_Limb*>(TV_Alloc(static_cast<uint32_t>(4 * N + 1), sizeof(TV_Limb), 0));
    if (!workspace || !almost.SetZeroLimbs(N) || !result.SetZeroLimbs(N)) {
      if (workspace) TV_Free(workspace, 0);
      return Integer();
    }
    unsigned k = AlmostInverseWords(almost.m_pLimbs, workspace, m_pLimbs, SignificantLimbs(), mod.m_pLimbs, N);
    DivideByPowerOfTwoMod(result.m_pLimbs, workspace, almost.m_pLimbs, k, mod.m_pLimbs, N);
    TV_Free(workspace, 0);
    return result;
  }

  // An even value shares the factor 2 with the even modulus, so no inverse exists and zero is
  // returned.
  if (IsEven()) return Zero();
  if (CompareMagnitude(*this, One()) == 0) return One();
  // Here the roles swap: u is the inverse of mod modulo this odd value a. Since mod * u ≡ 1 (mod
  // a), mod * (a - u) + 1 is divisible by a, and the quotient x satisfies x * a ≡ 1 (mod mod). For
  // a = 3 and mod = 4: u = 1, (4 * 2 + 1) / 3 = 3, and 3 * 3 = 9 ≡ 1 (mod 4). A zero u means there
  // is no inverse.
  Integer u = mod.InverseMod(*this);
  if (u.IsZero()) return Zero();
  return mod.Times(Minus(u)).PlusWord(1).DividedBy(*this);
}
