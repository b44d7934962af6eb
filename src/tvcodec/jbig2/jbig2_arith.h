// The MQ arithmetic decoder of JBIG2 with its adaptive contexts, and the integer and symbol-ID decoding
// procedures built on it. A context is one byte: the probability state index times two plus the more probable
// symbol, so that one table lookup gives every transition.
#ifndef TVCODEC_JBIG2_JBIG2_ARITH_H
#define TVCODEC_JBIG2_JBIG2_ARITH_H

#include <cstdint>
#include <cstring>

#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;

typedef uint8_t JBig2ArithCtx;

// The decoding step sits in the innermost loop of every region; it is always inlined there.
#define JBIG2_INLINE inline __attribute__((always_inline))
#define JBIG2_INLINE_LAMBDA __attribute__((always_inline))

// One entry per context value: the state's Qe (in the upper half of a 32-bit word, as the decoder keeps the
// interval), and the context values after a more and a less probable symbol.
struct JBig2ArithQe {
  uint32_t Qe;
  uint8_t NMPS;
  uint8_t NLPS;
};
extern const JBig2ArithQe kJBig2ArithQe[94];

// The decoder's registers and its read position, copied into a local by the hot loops so they stay in
// registers. The interval A is kept shifted into the upper half of its word, so that it compares with the code
// register C without a shift and its top bit is the sign. Past the end of its data, and at a marker, the
// decoder reads 1 bits; each such byte is counted.
struct JBig2ArithState {
  const uint8_t* m_pData;
  uint32_t m_dwLength;
  uint32_t m_dwOffset;
  uint32_t m_C;
  uint32_t m_A;
  uint32_t m_CT;
  uint32_t m_B;
  uint32_t m_nFill;
  // 1 after BYTEIN was done twice at once: until the second byte's bits are reached the read position is a
  // byte ahead of BYTEIN's.
  uint32_t m_bAhead;

  JBIG2_INLINE void ByteIn() {
    m_bAhead = 0;
    if (m_B == 0xFF) {
      const uint32_t b1 = m_dwOffset + 1 < m_dwLength ? m_pData[m_dwOffset + 1] : 0xFF;
      if (b1 > 0x8F) {
        m_CT = 8;
        ++m_nFill;
      } else {
        ++m_dwOffset;
        m_B = b1;
        m_C += 0xFE00 - (m_B << 9);
        m_CT = 7;
      }
    } else {
      if (m_dwOffset < m_dwLength) ++m_dwOffset;
      if (m_dwOffset < m_dwLength) {
        m_B = m_pData[m_dwOffset];
      } else {
        m_B = 0xFF;
        ++m_nFill;
      }
      m_C += 0xFF00 - (m_B << 8);
      m_CT = 8;
    }
  }

  // BYTEIN twice at once where that is plain: the byte held and the next are not 0xFF and two more bytes of data
  // follow, so that neither a marker nor the end of the data can be met. The low half of C holds both bytes and
  // the counter 16; the read position runs a byte ahead until the second byte's bits are reached (Position gives
  // the one BYTEIN would have).
  JBIG2_INLINE void Refill() {
    if (m_B != 0xFF && m_dwOffset + 2 < m_dwLength && m_pData[m_dwOffset + 1] != 0xFF) {
      m_B = m_pData[m_dwOffset + 2];
      m_C += 0xFFFF - (static_cast<uint32_t>(m_pData[m_dwOffset + 1]) << 8 | m_B);
      m_dwOffset += 2;
      m_CT = 16;
      m_bAhead = 1;
      return;
    }
    ByteIn();
  }

  // The byte BYTEIN would hold: the read position less the byte taken in ahead.
  uint32_t Position() const { return m_dwOffset - (m_bAhead & (m_CT >= 8 ? 1 : 0)); }

  // Whether every decision now comes from the 1 bits read past the data (or at a marker): a byte taken in stays
  // in the code register for three more, so the decisions made while the first three such bytes come in may still
  // be the data's own, as the last decisions of a stream that compresses well are.
  bool IsPastData() const { return m_nFill > 3; }

  // Shifts A and C left until A's top bit is set, taking in bytes whenever the bit counter runs out: as many
  // shifts at once as the counter allows.
  JBIG2_INLINE void Renormalize() {
    uint32_t n = static_cast<uint32_t>(__builtin_clz(m_A));
    for (;;) {
      if (m_CT == 0) Refill();
      const uint32_t m = n < m_CT ? n : m_CT;
      m_A <<= m;
      m_C <<= m;
      m_CT -= m;
      n -= m;
      if (__builtin_expect(n == 0, 1)) return;
    }
  }

  // The renormalisation when the counter covers the shifts (the common case) in one step, else a shift at a
  // time with bytes taken in. A top bit already set shifts by 0.
  JBIG2_INLINE void RenormalizeOnce() {
    const uint32_t n = static_cast<uint32_t>(__builtin_clz(m_A));
    if (__builtin_expect(n <= m_CT, 1)) {
      m_A <<= n;
      m_C <<= n;
      m_CT -= n;
      return;
    }
    Renormalize();
  }

  // DECODE without branches on the decision, for contexts whose decisions are close to random (integers and
  // symbol IDs), where a branch on each would mostly be mispredicted. The same arithmetic as Decode: the lower
  // or upper part of the interval, the conditional exchange, and the context's next state when the interval is
  // renormalised.
  JBIG2_INLINE int DecodeUnpredictable(JBig2ArithCtx* pCX) {
    const uint32_t cx = *pCX;
    return DecodeUnpredictable(pCX, cx, kJBig2ArithQe[cx].Qe);
  }

  // The same with the context's value cx and its Qe already read by the caller.
  JBIG2_INLINE int DecodeUnpredictable(JBig2ArithCtx* pCX, uint32_t cx, uint32_t Qe) {
    const JBig2ArithQe& qe = kJBig2ArithQe[cx];
    const uint32_t a = m_A - Qe;
    const uint32_t upper = m_C >= a;
    const uint32_t flip = upper ^ static_cast<uint32_t>(a < Qe);
    const uint32_t renorm = upper | ((a >> 31) ^ 1);
    // The selections by masks: written as conditionals, the compiler may turn them back into branches.
    const uint32_t upperMask = 0u - upper;
    m_C -= a & upperMask;
    m_A = a + ((Qe - a) & upperMask);
    // NMPS and NLPS side by side: the one the flip picks, by a shift rather than a branch.
    uint16_t pair;
    memcpy(&pair, &qe.NMPS, 2);
    const uint32_t next = (static_cast<uint32_t>(pair) >> (flip << 3)) & 0xFF;
    *pCX = static_cast<JBig2ArithCtx>(cx ^ ((cx ^ next) & (0u - renorm)));
    RenormalizeOnce();
    return static_cast<int>((cx & 1) ^ flip);
  }

  JBIG2_INLINE int Decode(JBig2ArithCtx* pCX) {
    const uint32_t cx = *pCX;
    const uint32_t Qe = kJBig2ArithQe[cx].Qe;
    m_A -= Qe;
    if (__builtin_expect(m_C < m_A && (m_A >> 31), 1)) return static_cast<int>(cx & 1);
    return DecodeRest(pCX, cx, Qe);
  }

  // The rest of a decision whose interval, A already less Qe, needs renormalising or whose code register lies in
  // the upper part: the exchange, the context's next state and the renormalisation.
  JBIG2_INLINE int DecodeRest(JBig2ArithCtx* pCX, uint32_t cx, uint32_t Qe) {
    const JBig2ArithQe& qe = kJBig2ArithQe[cx];
    const int mps = static_cast<int>(cx & 1);
    int d;
    if (m_C < m_A) {
      if (m_A < Qe) {
        d = mps ^ 1;
        *pCX = qe.NLPS;
      } else {
        d = mps;
        *pCX = qe.NMPS;
      }
    } else {
      m_C -= m_A;
      if (m_A < Qe) {
        d = mps;
        *pCX = qe.NMPS;
      } else {
        d = mps ^ 1;
        *pCX = qe.NLPS;
      }
      m_A = Qe;
    }
    RenormalizeOnce();
    return d;
  }
};

// A chain of decisions in which each decision's context is one of two neighbours chosen by the bit before it
// (integers and symbol IDs). Both neighbours and their Qe are read while the current decision is worked out, and
// the bit only picks one: the chain of decisions does not wait on two loads per step. The neighbours are read
// after the current context is stored, so that a neighbour that is the current context reads its new value.
struct JBig2ArithChain {
  uint32_t cx;
  uint32_t Qe;

  JBIG2_INLINE void Start(const JBig2ArithCtx* p) {
    cx = *p;
    Qe = kJBig2ArithQe[cx].Qe;
  }
  // Decides with the context at contexts[cur], then makes contexts[next + bit] the next one.
  JBIG2_INLINE uint32_t Step(JBig2ArithState& s, JBig2ArithCtx* contexts, uint32_t cur, uint32_t next) {
    const uint32_t bit = static_cast<uint32_t>(s.DecodeUnpredictable(&contexts[cur], cx, Qe));
    const uint32_t c0 = contexts[next], c1 = contexts[next + 1];
    const uint32_t q0 = kJBig2ArithQe[c0].Qe, q1 = kJBig2ArithQe[c1].Qe;
    const uint32_t m = 0u - bit;
    cx = c0 ^ ((c0 ^ c1) & m);
    Qe = q0 ^ ((q0 ^ q1) & m);
    return bit;
  }
  // Decides with the context at contexts[cur], the last of the chain.
  JBIG2_INLINE uint32_t Last(JBig2ArithState& s, JBig2ArithCtx* contexts, uint32_t cur) {
    return static_cast<uint32_t>(s.DecodeUnpredictable(&contexts[cur], cx, Qe));
  }
};

// The arithmetic integer decoding procedure over the 512 contexts of one integer kind, on registers the caller
// holds: 0 with the value, 1 for out-of-band (the value is then 0). PREV keeps the last bits decoded (at most
// nine) with a leading 1. The registers are worked on in a local copy: the contexts are bytes, and a store to
// one could otherwise be taken to change the caller's registers, which would then be reloaded after each step.
JBIG2_INLINE int32_t JBig2_DecodeInteger(JBig2ArithState& state, JBig2ArithCtx* IAx, int32_t* nResult) {
  JBig2ArithState s = state;
  static constexpr uint8_t kBits[6] = {2, 4, 6, 8, 12, 32};
  static constexpr uint32_t kOffset[6] = {0, 4, 20, 84, 340, 4436};
  // PREV's successor is base(PREV) + D: PREV shifted left, keeping eight bits and the leading 1 once it has nine.
  auto base = [](uint32_t prev) JBIG2_INLINE_LAMBDA { return prev < 256 ? prev << 1 : ((prev & 127) << 1) | 256; };
  JBig2ArithChain chain;
  chain.Start(&IAx[1]);
  const uint32_t S = chain.Step(s, IAx, 1, 2);
  uint32_t PREV = 2 | S;
  // The prefix: the count of 1 bits before a 0, at most five, chooses the value's length and offset.
  uint32_t n = 0;
  while (n < 5) {
    const uint32_t b = chain.Step(s, IAx, PREV, PREV << 1);
    PREV = (PREV << 1) | b;
    if (!b) break;
    ++n;
  }
  const uint32_t nBits = kBits[n];
  uint32_t V = 0;
  for (uint32_t i = 0; i < nBits; ++i) {
    const uint32_t next = base(PREV);
    const uint32_t D = chain.Step(s, IAx, PREV, next);
    PREV = next | D;
    V = (V << 1) | D;
  }
  // The sum is a 32-bit signed value; a magnitude past the signed range wraps and is then not negated.
  state = s;
  int32_t value = static_cast<int32_t>(V + kOffset[n]);
  if (S == 1 && value > 0) value = -value;
  *nResult = value;
  return S == 1 && value == 0 ? 1 : 0;
}

// The arithmetic symbol-ID decoding procedure over 2^SBSYMCODELEN contexts, on registers the caller holds (in a
// local copy, as above).
JBIG2_INLINE uint32_t JBig2_DecodeSymbolID(JBig2ArithState& state, JBig2ArithCtx* IAID, uint32_t SBSYMCODELEN) {
  JBig2ArithState s = state;
  uint32_t PREV = 1;
  if (SBSYMCODELEN > 0) {
    JBig2ArithChain chain;
    chain.Start(&IAID[1]);
    for (uint32_t i = 0; i + 1 < SBSYMCODELEN; ++i) PREV = (PREV << 1) | chain.Step(s, IAID, PREV, PREV << 1);
    PREV = (PREV << 1) | chain.Last(s, IAID, PREV);
  }
  state = s;
  return SBSYMCODELEN < 32 ? PREV - (1u << SBSYMCODELEN) : 0;
}

// What the arithmetic decoders of one decode decoded after their data ran out, and the bytes of data they read
// before: one allowance for the whole decode, so that many regions without data cannot each decode their fill.
struct JBig2PastEnd {
  uint64_t qwDecoded = 0;
  uint64_t qwBytes = 0;
};

class CJBig2_ArithDecoder : public CJBig2_Object {
 public:
  CJBig2_ArithDecoder() = default;
  CJBig2_ArithDecoder(const CJBig2_ArithDecoder&) = delete;
  CJBig2_ArithDecoder& operator=(const CJBig2_ArithDecoder&) = delete;
  ~CJBig2_ArithDecoder() { Retire(); }

  // INITDEC at the stream's current byte offset, reading no further than the stream's readable end. Past the end
  // of its data the decoder counts against the stream's allowance (its decode's), or its own where the stream
  // has none.
  void Init(CJBig2_BitStream* pStream);
  int Decode(JBig2ArithCtx* pCX) { return m_State.Decode(pCX); }

  // Puts the stream's byte offset on the byte the decoder holds (the last byte it consumed), bit index 0.
  void SyncStream();
  // Bytes the decoder has read beyond its data or at a marker.
  uint32_t GetFillCount() const { return m_State.m_nFill; }

  // The end-of-data guard. Past the end of its data the decoder goes on as if 1 bits followed, which encoders
  // rely on when they leave out trailing bytes; but a short stream must not drive the decoding of a huge
  // region. Callers tell the decoder how many pixels (or values) they decoded, a row predicted whole counting as
  // the one decision it takes; those decoded after the data ran out are counted, and once they pass a base
  // allowance plus an allowance per byte of real data the decoding is exhausted and the caller fails.
  void NoteDecoded(uint64_t nCount) {
    if (m_State.IsPastData()) m_pPastEnd->qwDecoded += nCount;
  }
  bool IsExhausted() const {
    const uint64_t bytes = m_pPastEnd->qwBytes + (m_State.Position() - m_dwStart);
    return m_pPastEnd->qwDecoded > kPastEndBase + kPastEndPerByte * bytes;
  }
  static constexpr uint64_t kPastEndBase = 1u << 22;
  static constexpr uint64_t kPastEndPerByte = 1u << 12;

  JBig2ArithState m_State = {};

 private:
  // Adds the bytes read since the start to the allowance's count.
  void Retire();

  CJBig2_BitStream* m_pStream = nullptr;
  uint32_t m_dwStart = 0;
  JBig2PastEnd m_OwnPastEnd;
  JBig2PastEnd* m_pPastEnd = &m_OwnPastEnd;
};

// The arithmetic integer decoding procedure: one instance per integer kind, each with its 512 contexts.
class CJBig2_ArithIntDecoder : public CJBig2_Object {
 public:
  CJBig2_ArithIntDecoder();
  ~CJBig2_ArithIntDecoder();
  // False when the contexts could not be allocated; the decoder must not be used then.
  bool IsValid() const { return m_pIAx != nullptr; }
  // 0 with the value, 1 for out-of-band (the value is then 0).
  int32_t Decode(CJBig2_ArithDecoder* pArithDecoder, int32_t* nResult);
  // The same on the caller's copy of the decoder's registers.
  JBIG2_INLINE int32_t Decode(JBig2ArithState& s, int32_t* nResult) { return JBig2_DecodeInteger(s, m_pIAx, nResult); }

 private:
  JBig2ArithCtx* m_pIAx;
};

// The arithmetic symbol-ID decoding procedure with its 2^SBSYMCODELEN contexts.
class CJBig2_ArithIaidDecoder : public CJBig2_Object {
 public:
  explicit CJBig2_ArithIaidDecoder(uint8_t SBSYMCODELENA);
  ~CJBig2_ArithIaidDecoder();
  bool IsValid() const { return m_pIAID != nullptr; }
  int32_t Decode(CJBig2_ArithDecoder* pArithDecoder, uint32_t* nResult);
  JBIG2_INLINE uint32_t Decode(JBig2ArithState& s) { return JBig2_DecodeSymbolID(s, m_pIAID, SBSYMCODELEN); }

 private:
  JBig2ArithCtx* m_pIAID;
  uint8_t SBSYMCODELEN;
};

// Allocates count zeroed contexts through the module; null when refused.
JBig2ArithCtx* JBig2_AllocContexts(CJBig2_Module* pModule, uint32_t count);

#endif  // TVCODEC_JBIG2_JBIG2_ARITH_H
