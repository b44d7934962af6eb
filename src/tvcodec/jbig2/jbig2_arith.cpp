/*
 * Turns the 47-state MQ probability table into a 94-entry table indexed by context value, and
 * implements the parts of the arithmetic decoder that touch its stream. Init loads the registers
 * from the stream. Retire adds the bytes read to the past-end allowance, and SyncStream writes the
 * read position back to the stream. It also allocates the zeroed context arrays that the integer
 * and symbol-ID decoders own and free through the module.
 */
#include "tvcodec/jbig2/jbig2_arith.h"

#include <cstring>

#include "tvcodec/jbig2/jbig2_bitstream.h"

namespace {

// The probability estimation table of the MQ coder: Qe, NMPS, NLPS and SWITCH for each of the 47 states.
struct QeState {
  uint16_t Qe;
  uint8_t NMPS;
  uint8_t NLPS;
  uint8_t SWITCH;
};

// NMPS and NLPS here are state indices; MakeQeTable doubles them into context values.
constexpr QeState kStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

struct QeTable {
  JBig2ArithQe entries[94];
};

constexpr QeTable MakeQeTable() {
  QeTable table = {};
  for (int i = 0; i < 47; ++i) {
    for (int mps = 0; mps < 2; ++mps) {
      // The context value is the state times two plus the MPS. For example, state 0 with MPS 1 is
      // entry 1, its NMPS is 1*2+1 = 3, and its NLPS is 1*2+(1^1) = 2, because SWITCH flips the
      // MPS on a less probable symbol.
      JBig2ArithQe& e = table.entries[i * 2 + mps];
      // Qe goes into the upper half of the word, where the decoder keeps its interval A.
      e.Qe = static_cast<uint32_t>(kStates[i].Qe) << 16;
      e.NMPS = static_cast<uint8_t>(kStates[i].NMPS * 2 + mps);
      e.NLPS = static_cast<uint8_t>(kStates[i].NLPS * 2 + (mps ^ kStates[i].SWITCH));
    }
  }
  return table;
}

constexpr QeTable kQeTable = MakeQeTable();

}  // namespace

const JBig2ArithQe kJBig2ArithQe[94] = {
#define E(n) kQeTable.entries[n]
    E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10), E(11), E(12), E(13),
    E(14), E(15), E(16), E(17), E(18), E(19), E(20), E(21), E(22), E(23), E(24), E(25), E(26), E(27),
    E(28), E(29), E(30), E(31), E(32), E(33), E(34), E(35), E(36), E(37), E(38), E(39), E(40), E(41),
    E(42), E(43), E(44), E(45), E(46), E(47), E(48), E(49), E(50), E(51), E(52), E(53), E(54), E(55),
    E(56), E(57), E(58), E(59), E(60), E(61), E(62), E(63), E(64), E(65), E(66), E(67), E(68), E(69),
    E(70), E(71), E(72), E(73), E(74), E(75), E(76), E(77), E(78), E(79), E(80), E(81), E(82), E(83),
    E(84), E(85), E(86), E(87), E(88), E(89), E(90), E(91), E(92), E(93),
#undef E
};

void CJBig2_ArithDecoder::Init(CJBig2_BitStream* pStream) {
  // Bytes read under an earlier Init of this object are counted before m_dwStart is reset.
  Retire();
  m_pStream = pStream;
  m_pPastEnd = pStream->GetPastEnd() ? pStream->GetPastEnd() : &m_OwnPastEnd;
  JBig2ArithState& s = m_State;
  s.m_pData = pStream->GetBuffer();
  s.m_dwLength = pStream->GetLength();
  s.m_dwOffset = pStream->GetOffset();
  m_dwStart = s.m_dwOffset;
  s.m_nFill = 0;
  s.m_bAhead = 0;
  s.m_CT = 0;
  // With no byte at the offset, 0xFF is read instead, and that byte counts as fill.
  if (s.m_dwOffset < s.m_dwLength) {
    s.m_B = s.m_pData[s.m_dwOffset];
  } else {
    s.m_B = 0xFF;
    ++s.m_nFill;
  }
  // This is INITDEC. After ByteIn the counter is 8, or 7 after a 0xFF; shifting seven bits leaves
  // CT at 1 or 0, and A starts with only its top bit set.
  s.m_C = (s.m_B ^ 0xFF) << 16;
  s.ByteIn();
  s.m_C <<= 7;
  s.m_CT -= 7;
  s.m_A = 0x80000000u;
}

void CJBig2_ArithDecoder::Retire() {
  if (!m_pStream) return;
  const uint32_t position = m_State.Position();
  // Moving the start to the current position keeps a later Retire, such as the destructor's, from
  // counting the same bytes twice.
  m_pPastEnd->qwBytes += position - m_dwStart;
  m_dwStart = position;
}

void CJBig2_ArithDecoder::SyncStream() {
  // SetOffset clamps the offset to the stream's full length and clears the bit index.
  if (m_pStream) m_pStream->SetOffset(m_State.Position());
}

JBig2ArithCtx* JBig2_AllocContexts(CJBig2_Module* pModule, uint32_t count) {
  // A zero count still yields a one-context block, so callers can tell success from refusal by
  // null alone.
  if (count == 0) count = 1;
  JBig2ArithCtx* contexts = static_cast<JBig2ArithCtx*>(pModule->Malloc2(sizeof(JBig2ArithCtx), count));
  // Zeroed contexts all start in state 0 with MPS 0.
  if (contexts) memset(contexts, 0, count * sizeof(JBig2ArithCtx));
  return contexts;
}

// 512 contexts cover every PREV value of the integer procedure, which holds at most nine bits
// below its leading 1.
CJBig2_ArithIntDecoder::CJBig2_ArithIntDecoder() : m_pIAx(JBig2_AllocContexts(GetModule(), 512)) {}

CJBig2_ArithIntDecoder::~CJBig2_ArithIntDecoder() { GetModule()->Free(m_pIAx); }

int32_t CJBig2_ArithIntDecoder::Decode(CJBig2_ArithDecoder* pArithDecoder, int32_t* nResult) {
  return JBig2_DecodeInteger(pArithDecoder->m_State, m_pIAx, nResult);
}

CJBig2_ArithIaidDecoder::CJBig2_ArithIaidDecoder(uint8_t SBSYMCODELENA)
    : m_pIAID(SBSYMCODELENA < 31 ? JBig2_AllocContexts(GetModule(), 1u << SBSYMCODELENA) : nullptr),
      SBSYMCODELEN(SBSYMCODELENA) {}

CJBig2_ArithIaidDecoder::~CJBig2_ArithIaidDecoder() { GetModule()->Free(m_pIAID); }

int32_t CJBig2_ArithIaidDecoder::Decode(CJBig2_ArithDecoder* pArithDecoder, uint32_t* nResult) {
  *nResult = JBig2_DecodeSymbolID(pArithDecoder->m_State, m_pIAID, SBSYMCODELEN);
  // Symbol IDs have no out-of-band case, so the result is always 0.
  return 0;
}
