// The public-key module's signed integer of unlimited size: sign and magnitude, the magnitude in 32-bit words
// least significant first. The words are stored two to a 64-bit word (the arithmetic's unit): lengths and
// capacities count 32-bit words, capacities are always even, and when the length is odd the upper half of the
// last 64-bit word in use is zero. Operations return new values and leave their operands alone; a failed
// allocation gives a zero result, a zero divisor leaves division results as they were. Programming errors (a zero
// word divisor, a negative modulus) are reported through the runtime's assertion report.
#ifndef TDRM_PKI_INTEGER_H
#define TDRM_PKI_INTEGER_H

#include <cstdint>

#include "tdrm/pki/algorithm.h"
#include "tvcrt/tv_memmgr.h"

// The array size for n words: 2, 2, 2, 4, 4, 8, 8, 8, 8 for n = 0 to 8, then the smallest power of two >= n
// (at least 16). Always an even power of two. Counts above 2^30 give 2^31 words, which no allocation grants.
uint32_t RoundUpWordCount(uint32_t n);

// The 32-bit big-endian value of four bytes: the count that leads each key number.
uint32_t ReadBigEndianLength(const uint8_t* bytes);

class Integer : public CTV_Object {
 public:
  Integer();
  Integer(const Integer& other);
  Integer(Integer&& other) noexcept;
  ~Integer();
  Integer& operator=(const Integer& other);
  Integer& operator=(Integer&& other) noexcept;

  // One word w (an array of two words).
  static Integer FromWord(TV_DWORD w);
  // 2^n for n >= 1, with (n + 32) / 32 words.
  static Integer Power2(uint32_t n);

  // The shared values 0 and 1, built on first use and released at exit.
  static const Integer& Zero();
  static const Integer& One();
  static Integer* NewZero();
  static Integer* NewOne();

  // Storage. GrowTo makes room for n words (rounded up to even), Reserve for 2n; both keep the words in use and
  // change nothing when the room is already there or cannot be allocated.
  void GrowTo(int n);
  void Reserve(int n);
  void FreeWords();
  void ReleaseWords();

  // Big-endian bytes: LoadBigEndian keeps the sign and sizes the array by RoundUpWordCount; Decode skips
  // leading zero bytes first. A null pointer changes nothing.
  void LoadBigEndian(const uint8_t* bytes, uint32_t count);
  void Decode(const uint8_t* bytes, uint32_t count);
  // Replaces byte i of the magnitude (the length becomes i / 4 + 1); bytes are set in increasing order of i.
  void SetByte(uint32_t i, uint8_t b);
  // Reads one key number {4-byte big-endian count L, L magnitude bytes} from at most `available` bytes into
  // this value (sign 0) and returns L + 4; returns 0 and leaves 0 when the item runs past the available bytes.
  uint32_t DecodeLengthPrefixed(const uint8_t* bytes, uint32_t available);

  int GetLength() const { return m_nLength; }
  int GetCapacity() const { return m_nCapacity; }
  // Word i of the magnitude; 0 at or beyond the length.
  TV_DWORD GetWord(int i) const {
    return i >= 0 && i < m_nLength ? static_cast<TV_DWORD>(m_pLimbs[i / 2] >> (32 * (i % 2))) : 0;
  }
  // The 64-bit words in use, least significant first (64-bit word i holds words 2i and 2i + 1).
  int LimbCount() const { return (m_nLength + 1) / 2; }
  const TV_Limb* GetLimbs() const { return m_pLimbs; }
  TV_Limb* MutableLimbs() { return m_pLimbs; }
  // Index of the highest non-zero 64-bit word + 1.
  int SignificantLimbs() const { return CountWords(m_pLimbs, LimbCount()); }

  bool IsPositive() const { return m_nSign == 0; }
  bool IsNegative() const { return m_nSign == 1; }
  bool IsOdd() const { return m_nLength > 0 && (m_pLimbs[0] & 1); }
  bool IsEven() const { return !IsOdd(); }
  bool IsZero() const { return SignificantLimbs() == 0; }
  bool GetBit(uint32_t n) const;
  bool TestBit(uint32_t n) const { return GetBit(n); }
  int WordCount() const;
  uint32_t BitCount() const;
  uint32_t ByteCount() const;
  Integer AbsoluteValue() const;
  void Negate();

  static int CompareMagnitude(const Integer& a, const Integer& b);
  static int Compare(const Integer& a, const Integer& b);
  bool operator>=(const Integer& b) const { return Compare(*this, b) >= 0; }
  bool operator<=(const Integer& b) const { return Compare(*this, b) <= 0; }
  bool operator==(const Integer& b) const { return Compare(*this, b) == 0; }
  bool operator!=(const Integer& b) const { return Compare(*this, b) != 0; }
  bool operator<(const Integer& b) const { return Compare(*this, b) < 0; }
  bool operator>(const Integer& b) const { return Compare(*this, b) > 0; }

  Integer Plus(const Integer& b) const;
  Integer Minus(const Integer& b) const;
  Integer PlusWord(TV_DWORD w) const;
  Integer Times(const Integer& b) const;
  Integer TimesWord(TV_DWORD w) const;
  Integer DividedBy(const Integer& b) const;
  Integer Modulo(const Integer& b) const;
  TV_DWORD ModWord(TV_DWORD d) const;
  Integer operator+(const Integer& b) const { return Plus(b); }
  Integer operator-(const Integer& b) const { return Minus(b); }
  Integer operator*(const Integer& b) const { return Times(b); }
  Integer operator/(const Integer& b) const { return DividedBy(b); }
  Integer operator%(const Integer& b) const { return Modulo(b); }

  // Floored division by |divisor|: the remainder lies in [0, |divisor|). A zero divisor leaves both results
  // as they were.
  static void Divide(Integer& remainder, Integer& quotient, const Integer& dividend, const Integer& divisor);
  static void DivideByWord(TV_DWORD& remainder, Integer& quotient, const Integer& dividend, TV_DWORD divisor);

  Integer ShiftLeft(uint32_t n) const;
  Integer& ShiftLeftInPlace(uint32_t n);
  Integer operator<<(uint32_t n) const { return ShiftLeft(n); }
  Integer operator>>(uint32_t n) const;
  Integer& operator>>=(uint32_t n);

  // The inverse of this value modulo m, or 0 when there is none.
  Integer InverseMod(const Integer& m) const;

  // Sign-magnitude building blocks.
  static void AddSigned(Integer& sum, const Integer& a, const Integer& b);
  static void SubtractSigned(Integer& diff, const Integer& a, const Integer& b);
  static void AddMagnitudes(Integer& sum, const Integer& a, const Integer& b);
  static void SubtractMagnitudes(Integer& diff, const Integer& a, const Integer& b);
  static void MultiplySigned(Integer& product, const Integer& a, const Integer& b);
  static void MultiplyMagnitudes(Integer& product, const Integer& a, const Integer& b);
  static void DivideMagnitudes(Integer& remainder, Integer& quotient, const Integer& a, const Integer& b);

  // Replaces the contents by n zero words (length n, sign 0); false, leaving 0, when they cannot be had.
  bool SetZeroWords(int n);
  // The same with n zero 64-bit words (length 2n).
  bool SetZeroLimbs(int n) { return n <= kMaxLimbs && SetZeroWords(2 * n); }

  // No value grows beyond this many 64-bit words, so that bit counts fit 32 bits and word counts an int.
  static constexpr int kMaxLimbs = 0x03FFFFFF;

 private:
  int32_t m_nCapacity;
  int32_t m_nLength;
  TV_Limb* m_pLimbs;
  int32_t m_nSign;
};

#endif  // TDRM_PKI_INTEGER_H
