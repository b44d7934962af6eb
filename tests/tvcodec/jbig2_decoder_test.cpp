// The JBIG2 decoder's primitives: bit stream, MQ decoder and integer decoding, Huffman tables, the bitmap and its
// composition, and the generic region procedure's two paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/test_support.h"
#include "jbig2_encoder.h"
#include "jbig2_test_util.h"
#include "tvcodec/codec/codec_fax.h"
#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcodec/jbig2/jbig2_generic.h"
#include "tvcodec/jbig2/jbig2_halftone.h"
#include "tvcodec/jbig2/jbig2_huffman.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_refinement.h"
#include "tvge/ge/tv_dib.h"

using jbig2test::Bytes;
using jbig2test::RecordingModule;

namespace {

using jbig2test::BitWriter;

template <class T, class... Args>
T* New(CJBig2_Module* module, Args&&... args) {
  return new (module) T(std::forward<Args>(args)...);
}

TEST(Jbig2BitStream, ReadsAsThePartsSay) {
  RecordingModule module;
  const uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
  {
    // A stream over more than 0x10000001 bytes is empty; nothing is read from its (never touched) data.
    CJBig2_BitStream* big = New<CJBig2_BitStream>(&module, data, 0x10000001u);
    uint32_t v;
    EXPECT_EQ(0u, big->GetLength());
    EXPECT_EQ(-1, big->ReadInteger(&v));
    EXPECT_EQ(-1, big->Read1Bit(&v));
    delete big;
  }
  CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, data, 5);
  uint32_t v = 0;
  EXPECT_EQ(0, s->ReadNBits(3, &v));
  EXPECT_EQ(5u, v);
  uint8_t c;
  EXPECT_EQ(0, s->Read1Byte(&c));  // the byte holding those bits, bit index kept
  EXPECT_EQ(0xA5, c);
  EXPECT_EQ(3u, s->GetBitIdx());
  s->SetOffset(1);
  EXPECT_EQ(0, s->ReadInteger(&v));  // exactly 4 bytes left
  EXPECT_EQ(0x3CFF0180u, v);
  s->SetOffset(2);
  EXPECT_EQ(-1, s->ReadInteger(&v));  // 3 left: fails, offset stays
  EXPECT_EQ(2u, s->GetOffset());
  EXPECT_EQ(0x01, s->GetNextByte());
  s->SetOffset(4);
  EXPECT_EQ(0xFF, s->GetNextByte());
  // 3 bits left and 8 asked: the 3 bits; then nothing is left and a read of bits fails.
  s->SetBitPos(4 * 8 + 5);
  EXPECT_EQ(0, s->ReadNBits(8, &v));
  EXPECT_EQ(0u, v);
  EXPECT_EQ(-1, s->ReadNBits(8, &v));
  EXPECT_EQ(0, s->ReadNBits(0, &v));
  delete s;
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Arith, DecodesTheStandardTestSequence) {
  TV_REQUIRE_TESTDATA();
  const Bytes encoded = jbig2test::ReadStream("mq-test-sequence/encoded.bin");
  const Bytes decoded = jbig2test::ReadStream("mq-test-sequence/decoded.bin");
  ASSERT_EQ(30u, encoded.size());
  ASSERT_EQ(32u, decoded.size());
  RecordingModule module;
  CJBig2_BitStream* stream = New<CJBig2_BitStream>(&module, encoded.data(), static_cast<uint32_t>(encoded.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
  decoder->Init(stream);
  JBig2ArithCtx cx = 0;
  for (int i = 0; i < 256; ++i) {
    const int expected = (decoded[i / 8] >> (7 - i % 8)) & 1;
    ASSERT_EQ(expected, decoder->Decode(&cx)) << "decision " << i;
  }
  delete decoder;
  delete stream;
}

TEST(Jbig2Arith, LeavesAMarkerUnconsumedAndFillsPastTheEnd) {
  RecordingModule module;
  const uint8_t data[] = {0x12, 0xFF, 0x90, 0x55};
  CJBig2_BitStream* stream = New<CJBig2_BitStream>(&module, data, sizeof(data));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
  decoder->Init(stream);
  JBig2ArithCtx cx[4] = {};
  for (int i = 0; i < 2000; ++i) decoder->Decode(&cx[i & 3]);
  // The decoder stopped on the 0xFF before the marker and has been filling since.
  EXPECT_EQ(1u, decoder->m_State.m_dwOffset);
  EXPECT_GT(decoder->GetFillCount(), 0u);
  decoder->SyncStream();
  EXPECT_EQ(1u, stream->GetOffset());
  delete decoder;
  delete stream;
}

// Random coded data with 0xFF bytes and markers sprinkled in.
Bytes RandomCodedData(std::mt19937* rng, uint32_t maxLength) {
  Bytes data(1 + (*rng)() % maxLength);
  for (uint8_t& b : data) {
    const uint32_t r = (*rng)() % 16;
    b = r == 0 ? 0xFF : r == 1 ? static_cast<uint8_t>(0x90 + (*rng)() % 0x70) : static_cast<uint8_t>((*rng)());
  }
  return data;
}

// The decoder's registers after INITDEC on the data (which they go on reading).
JBig2ArithState StartDecoding(const Bytes& data) {
  RecordingModule module;
  CJBig2_BitStream* stream = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
  decoder->Init(stream);
  const JBig2ArithState s = decoder->m_State;
  delete decoder;
  delete stream;
  return s;
}

bool SameRegisters(const JBig2ArithState& a, const JBig2ArithState& b) {
  return a.m_A == b.m_A && a.m_C == b.m_C && a.m_CT == b.m_CT && a.m_dwOffset == b.m_dwOffset &&
         a.m_nFill == b.m_nFill;
}

TEST(Jbig2Arith, FollowsTheProcedureOfTheStandardByteByByte) {
  // Random data with 0xFF bytes and markers, and data without them (where bytes are taken in two at a time),
  // contexts in random states: every decision and context, the interval, the upper half of the code register,
  // the read position and the count of filled bytes as the procedure has them, past the end of the data too.
  std::mt19937 rng(31);
  RecordingModule module;
  for (int iter = 0; iter < 60; ++iter) {
    Bytes data = RandomCodedData(&rng, 300);
    if (iter % 2)
      for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 0xFF);
    const uint32_t start = static_cast<uint32_t>(rng() % 3 % data.size());
    CJBig2_BitStream* stream = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
    stream->SetOffset(start);
    CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
    decoder->Init(stream);
    jbig2test::MQDecoder plain(data.data(), static_cast<uint32_t>(data.size()), start);
    JBig2ArithCtx cx[16];
    jbig2test::MQEncoder::Context plainCx[16];
    for (int i = 0; i < 16; ++i) {
      plainCx[i].index = static_cast<uint8_t>(rng() % 47);
      plainCx[i].mps = static_cast<uint8_t>(rng() & 1);
      cx[i] = static_cast<JBig2ArithCtx>(plainCx[i].index * 2 + plainCx[i].mps);
    }
    for (int i = 0; i < 5000; ++i) {
      const uint32_t c = rng() % 16;
      ASSERT_EQ(plain.Decode(&plainCx[c]), decoder->Decode(&cx[c])) << "iteration " << iter << " decision " << i;
      ASSERT_EQ(plainCx[c].index * 2 + plainCx[c].mps, cx[c]) << "iteration " << iter << " decision " << i;
      const JBig2ArithState& s = decoder->m_State;
      ASSERT_EQ(plain.a(), s.m_A >> 16) << "iteration " << iter << " decision " << i;
      ASSERT_EQ(plain.c() >> 16, s.m_C >> 16) << "iteration " << iter << " decision " << i;
      ASSERT_EQ(plain.offset(), s.Position()) << "iteration " << iter << " decision " << i;
      ASSERT_EQ(plain.fills(), decoder->GetFillCount()) << "iteration " << iter << " decision " << i;
      if (i % 997 == 0) {
        decoder->SyncStream();
        ASSERT_EQ(plain.offset(), stream->GetOffset()) << "iteration " << iter << " decision " << i;
      }
    }
    delete decoder;
    delete stream;
  }
}

TEST(Jbig2Arith, BranchFreeDecodingFollowsTheBranchingDecoder) {
  // Random data with 0xFF bytes and markers, contexts in random states: every decision, context and register
  // the same after each step, past the end of the data too.
  std::mt19937 rng(21);
  for (int iter = 0; iter < 40; ++iter) {
    const Bytes data = RandomCodedData(&rng, 300);
    JBig2ArithState branching = StartDecoding(data);
    JBig2ArithState branchFree = branching;
    JBig2ArithCtx cxA[16], cxB[16];
    for (int i = 0; i < 16; ++i) cxA[i] = cxB[i] = static_cast<JBig2ArithCtx>(rng() % 94);
    for (int i = 0; i < 6000; ++i) {
      const uint32_t c = rng() % 16;
      const int a = branching.Decode(&cxA[c]);
      const int b = branchFree.DecodeUnpredictable(&cxB[c]);
      ASSERT_EQ(a, b) << "iteration " << iter << " decision " << i;
      ASSERT_EQ(cxA[c], cxB[c]) << "iteration " << iter << " decision " << i;
      ASSERT_TRUE(SameRegisters(branching, branchFree)) << "iteration " << iter << " decision " << i;
    }
  }
}

// The integer and symbol-ID procedures of T.88 A.2 and A.3 written out plainly, one decision at a time.
int32_t PlainInteger(JBig2ArithState* s, JBig2ArithCtx* cx, int32_t* value) {
  uint32_t prev = 1;
  auto bit = [&]() {
    const uint32_t d = static_cast<uint32_t>(s->Decode(&cx[prev]));
    prev = prev < 256 ? (prev << 1) | d : (((prev & 0xFF) << 1) | d) | 0x100;
    return d;
  };
  const uint32_t sign = bit();
  int bits;
  uint32_t offset;
  if (!bit()) {
    bits = 2, offset = 0;
  } else if (!bit()) {
    bits = 4, offset = 4;
  } else if (!bit()) {
    bits = 6, offset = 20;
  } else if (!bit()) {
    bits = 8, offset = 84;
  } else if (!bit()) {
    bits = 12, offset = 340;
  } else {
    bits = 32, offset = 4436;
  }
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | bit();
  int32_t r = static_cast<int32_t>(v + offset);
  if (sign && r > 0) r = -r;
  *value = r;
  return sign && r == 0 ? 1 : 0;
}

uint32_t PlainSymbolID(JBig2ArithState* s, JBig2ArithCtx* cx, uint32_t len) {
  uint32_t prev = 1;
  for (uint32_t i = 0; i < len; ++i) prev = (prev << 1) | static_cast<uint32_t>(s->Decode(&cx[prev]));
  return prev - (1u << len);
}

TEST(Jbig2Arith, IntegerAndSymbolIdDecodingFollowThePlainProcedures) {
  // Random data and contexts in random states; the values, contexts and registers agree after every value.
  std::mt19937 rng(24);
  for (int iter = 0; iter < 60; ++iter) {
    const Bytes data = RandomCodedData(&rng, 400);
    JBig2ArithState plain = StartDecoding(data);
    JBig2ArithState fast = plain;
    const uint32_t len = iter % 10;
    std::vector<JBig2ArithCtx> intA(512), intB(512), idA(size_t{1} << len), idB(size_t{1} << len);
    for (size_t i = 0; i < intA.size(); ++i) intA[i] = intB[i] = static_cast<JBig2ArithCtx>(rng() % 94);
    for (size_t i = 0; i < idA.size(); ++i) idA[i] = idB[i] = static_cast<JBig2ArithCtx>(rng() % 94);
    for (int i = 0; i < 400; ++i) {
      if (rng() % 3) {
        int32_t a = 0, b = 0;
        const int32_t ra = PlainInteger(&plain, intA.data(), &a);
        const int32_t rb = JBig2_DecodeInteger(fast, intB.data(), &b);
        ASSERT_EQ(ra, rb) << "iteration " << iter << " value " << i;
        ASSERT_EQ(a, b) << "iteration " << iter << " value " << i;
      } else {
        ASSERT_EQ(PlainSymbolID(&plain, idA.data(), len), JBig2_DecodeSymbolID(fast, idB.data(), len))
            << "iteration " << iter << " value " << i;
      }
      ASSERT_TRUE(SameRegisters(plain, fast)) << "iteration " << iter << " value " << i;
      ASSERT_TRUE(intA == intB && idA == idB) << "iteration " << iter << " value " << i;
    }
  }
}

using jbig2test::EncodeInteger;

TEST(Jbig2Arith, IntegerDecodingGivesValuesAndOutOfBand) {
  const int32_t values[] = {0, 1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 100000, -1, -5, -4436, -70000};
  jbig2test::MQEncoder enc;
  std::vector<jbig2test::MQEncoder::Context> cx(512);
  for (int32_t v : values) EncodeInteger(&enc, &cx, false, v);
  EncodeInteger(&enc, &cx, true, 0);
  const Bytes data = enc.Finish();
  RecordingModule module;
  CJBig2_BitStream* stream = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
  decoder->Init(stream);
  CJBig2_ArithIntDecoder* iax = New<CJBig2_ArithIntDecoder>(&module);
  ASSERT_TRUE(iax->IsValid());
  for (int32_t v : values) {
    int32_t got = 12345;
    EXPECT_EQ(0, iax->Decode(decoder, &got));
    EXPECT_EQ(v, got);
  }
  int32_t got = 12345;
  EXPECT_EQ(1, iax->Decode(decoder, &got));
  EXPECT_EQ(0, got);
  delete iax;
  delete decoder;
  delete stream;
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Arith, SymbolIdContextsThatCannotBeHadLeaveTheDecoderUnusable) {
  RecordingModule module;
  CJBig2_MemoryBudget budget(&module, 1 << 20);
  CJBig2_ArithIaidDecoder* small = New<CJBig2_ArithIaidDecoder>(&budget, uint8_t{10});
  ASSERT_TRUE(small);
  EXPECT_TRUE(small->IsValid());
  CJBig2_ArithIaidDecoder* huge = New<CJBig2_ArithIaidDecoder>(&budget, uint8_t{28});
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->IsValid());
  delete huge;
  delete small;
  EXPECT_EQ(0u, budget.GetUsed());
}

// The canonical code assignment of T.88 B.3, written out again from the standard for the test.
std::vector<uint32_t> CanonicalCodes(const JBig2StandardTable& t) {
  std::vector<uint32_t> codes(t.count);
  int maxLen = 0;
  std::vector<uint32_t> lenCount(64);
  for (uint32_t i = 0; i < t.count; ++i) {
    ++lenCount[t.lines[i].PREFLEN];
    maxLen = std::max(maxLen, t.lines[i].PREFLEN);
  }
  lenCount[0] = 0;
  uint32_t first = 0;
  for (int len = 1; len <= maxLen; ++len) {
    first = (first + lenCount[len - 1]) << 1;
    uint32_t code = first;
    for (uint32_t i = 0; i < t.count; ++i)
      if (t.lines[i].PREFLEN == len) codes[i] = code++;
  }
  return codes;
}

TEST(Jbig2Huffman, EveryStandardTableDecodesTheCodesOfItsDefinition) {
  RecordingModule module;
  for (uint32_t n = 1; n <= 15; ++n) {
    const JBig2StandardTable& t = kJBig2StandardTables[n];
    const std::vector<uint32_t> codes = CanonicalCodes(t);
    CJBig2_HuffmanTable* table = New<CJBig2_HuffmanTable>(&module, n);
    ASSERT_TRUE(table->IsOK());
    const uint32_t lowLine = t.HTOOB ? t.count - 3 : t.count - 2;
    for (uint32_t i = 0; i < t.count; ++i) {
      const JBig2TableLine& line = t.lines[i];
      if (line.PREFLEN == 0) continue;
      const bool oob = t.HTOOB && i == t.count - 1;
      // The smallest, a middle and the largest offset of the line's range (ranges of 32 bits stay in int32).
      const uint64_t span = line.RANGELEN >= 32 ? (1ull << 20) : (1ull << line.RANGELEN);
      for (uint64_t off : {uint64_t{0}, span / 2, span - 1}) {
        BitWriter w;
        w.Put(codes[i], line.PREFLEN);
        if (!oob) w.Put(off, line.RANGELEN);
        CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
        int32_t value = 0;
        const int32_t ret = table->Decode(s, &value);
        if (oob) {
          EXPECT_EQ(1, ret) << "B." << n << " line " << i;
        } else {
          EXPECT_EQ(0, ret) << "B." << n << " line " << i;
          const int64_t expected = i == lowLine ? line.RANGELOW - static_cast<int64_t>(off) : line.RANGELOW + static_cast<int64_t>(off);
          EXPECT_EQ(expected, value) << "B." << n << " line " << i << " offset " << off;
        }
        EXPECT_EQ(static_cast<uint32_t>(line.PREFLEN + (oob ? 0 : line.RANGELEN)), s->GetBitPos());
        delete s;
      }
    }
    delete table;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Huffman, TableB2Examples) {
  RecordingModule module;
  CJBig2_HuffmanTable* table = New<CJBig2_HuffmanTable>(&module, 2u);
  struct Case {
    uint8_t byte;
    int bits;
    int32_t ret;
    int32_t value;
  } cases[] = {{0xFC, 6, 1, 0}, {0x00, 1, 0, 0}, {0xEA, 7, 0, 8}};
  for (const Case& c : cases) {
    CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, &c.byte, 1u);
    int32_t value = -1;
    EXPECT_EQ(c.ret, table->Decode(s, &value));
    if (c.ret == 0) {
      EXPECT_EQ(c.value, value);
    }
    EXPECT_EQ(static_cast<uint32_t>(c.bits), s->GetBitPos());
    delete s;
  }
  delete table;
}

TEST(Jbig2Huffman, CodesReadAtOnceAsReadBitByBit) {
  // Canonical codes of seeded lengths (short, standard-like, long, past 32 bits, with unused lengths and gaps)
  // read from seeded bytes through a window that ends anywhere: the same items and the same stream positions,
  // the last read failing at the end, as reading a bit at a time and looking each length up.
  RecordingModule module;
  std::mt19937 rng(44);
  for (int iter = 0; iter < 400; ++iter) {
    const uint32_t count = 1 + rng() % 300;
    const int32_t maxLen = std::vector<int32_t>{3, 9, 16, 31, 32, 33, 40}[rng() % 7];
    std::vector<int32_t> lengths(count);
    for (int32_t& l : lengths) l = rng() % 5 == 0 ? 0 : 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(maxLen));
    JBig2CanonicalCode code;
    ASSERT_TRUE(code.Build(&module, lengths.data(), count));
    Bytes data(1 + rng() % 64);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    const uint32_t window = static_cast<uint32_t>(rng() % (data.size() + 1));
    const uint32_t start = static_cast<uint32_t>(rng() % (data.size() * 8));
    CJBig2_BitStream* fast = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
    CJBig2_BitStream* plain = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
    for (CJBig2_BitStream* s : {fast, plain}) {
      s->SetBitPos(start);
      s->SetWindowEnd(window);
    }
    for (int n = 0; n < 1000; ++n) {
      int64_t expected = -1;
      uint32_t value = 0;
      for (int32_t len = 1; len <= code.MaxLen() && expected < 0; ++len) {
        uint32_t bit;
        if (plain->Read1Bit(&bit) != 0) break;
        value = (value << 1) | bit;
        expected = code.Find(len, value);
      }
      ASSERT_EQ(expected, code.Read(fast)) << "iteration " << iter << " read " << n;
      ASSERT_EQ(plain->GetBitPos(), fast->GetBitPos()) << "iteration " << iter << " read " << n;
      if (expected < 0) break;
    }
    delete fast;
    delete plain;
    code.Release(&module);
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Huffman, TablesSegmentLinesEndAtTheUpperBound) {
  RecordingModule module;
  // HTOOB 0, HTPS 2, HTRS 3; HTLOW 0, HTHIGH 10; lines (1, 3), (2, 2): 0 + 8 = 8, then 8 + 4 = 12 >= 10.
  BitWriter w;
  w.Put(0x00 | (1 << 1) | (2 << 4), 8);
  w.Put(0, 32);
  w.Put(10, 32);
  w.Put(1, 2), w.Put(3, 3);
  w.Put(2, 2), w.Put(2, 3);
  w.Put(3, 2);  // lower range
  w.Put(3, 2);  // upper range
  CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
  CJBig2_HuffmanTable* table = New<CJBig2_HuffmanTable>(&module, s);
  EXPECT_TRUE(table->IsOK());
  EXPECT_EQ(4u, table->Size());
  delete table;
  delete s;
}

TEST(Jbig2Huffman, ATablesSegmentWithoutEndIsUnusableNotEndless) {
  RecordingModule module;
  // HTRS 1 with every range length 0: each line adds 1 to CURRANGELOW, so reaching HTHIGH 0x7FFFFFFF would take
  // 2^31 lines; the lines come from 9 bytes, and reads past them fail.
  BitWriter w;
  w.Put(0, 8);
  w.Put(0, 32);
  w.Put(0x7FFFFFFF, 32);
  for (int i = 0; i < 9; ++i) w.Put(0, 8);
  CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
  CJBig2_HuffmanTable* table = New<CJBig2_HuffmanTable>(&module, s);
  EXPECT_FALSE(table->IsOK());
  delete table;
  delete s;
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Huffman, ValuesOutsideThe32BitRangeFail) {
  RecordingModule module;
  // Table B.1's upper range: code 111 then 32 bits added to 65808.
  BitWriter w;
  w.Put(7, 3);
  w.Put(0xFFFFFFFFu, 32);
  CJBig2_HuffmanTable* table = New<CJBig2_HuffmanTable>(&module, 1u);
  CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
  int32_t value;
  EXPECT_EQ(-1, table->Decode(s, &value));
  delete s;
  delete table;
}

// Per-pixel reference of composing.
int Combine(int d, int s, uint32_t op) {
  switch (op) {
    case 0:
      return d | s;
    case 1:
      return d & s;
    case 2:
      return d ^ s;
    case 3:
      return !(d ^ s);
    default:
      return s;
  }
}

CJBig2_Image* RandomImage(CJBig2_Module* module, int32_t w, int32_t h, std::mt19937* rng) {
  CJBig2_Image* im = New<CJBig2_Image>(module, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) im->SetPixel(x, y, (*rng)() & 1);
  return im;
}

TEST(Jbig2Image, SizesAndLimits) {
  RecordingModule module;
  struct Case {
    int32_t w, h;
    int32_t stride;
    bool data;
  } cases[] = {{33, 2, 8, true},        {32, 2, 4, true},         {0x7FFFFFE1, 1, 0, false},
               {8192, 102400, 1024, false}, {8192, 102399, 1024, true}, {0, 5, 0, false}};
  for (const Case& c : cases) {
    CJBig2_Image* im = New<CJBig2_Image>(&module, c.w, c.h);
    ASSERT_TRUE(im);
    if (c.stride) {
      EXPECT_EQ(c.stride, im->m_nStride) << c.w;
    }
    EXPECT_EQ(c.data, im->m_pData != nullptr) << c.w << "x" << c.h;
    delete im;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Image, PixelsRowsAndExpansion) {
  RecordingModule module;
  CJBig2_Image* im = New<CJBig2_Image>(&module, 20, 8);
  im->Fill(true);
  EXPECT_EQ(0, im->GetPixel(-1, 0));
  EXPECT_EQ(0, im->GetPixel(20, 0));
  im->SetPixel(20, 0, 0);
  im->SetPixel(-1, 0, 0);
  EXPECT_EQ(1, im->GetPixel(19, 0));
  im->CopyLine(5, -1);
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(0, im->GetPixel(x, 5));
  delete im;

  CJBig2_Image* two = New<CJBig2_Image>(&module, 16, 2);
  two->Fill(false);
  two->SetPixel(3, 1, 1);
  ASSERT_TRUE(two->Expand(5, true));
  EXPECT_EQ(5, two->m_nHeight);
  EXPECT_EQ(1, two->GetPixel(3, 1));
  EXPECT_EQ(0, two->GetPixel(4, 1));
  for (int32_t y = 2; y < 5; ++y)
    for (int32_t i = 0; i < two->m_nStride; ++i) EXPECT_EQ(0xFF, two->m_pData[y * two->m_nStride + i]);
  // Growth past the limits is refused and the bitmap stays as it was.
  EXPECT_FALSE(two->Expand(0x6400000 / 4, false));
  EXPECT_EQ(5, two->m_nHeight);
  EXPECT_EQ(1, two->GetPixel(3, 1));
  delete two;
}

TEST(Jbig2Image, FailedExpansionKeepsDataAndHeight) {
  RecordingModule module;
  CJBig2_MemoryBudget budget(&module, 4096);
  CJBig2_Image* im = New<CJBig2_Image>(&budget, 64, 16);
  im->Fill(false);
  im->SetPixel(7, 7, 1);
  uint8_t* before = im->m_pData;
  EXPECT_FALSE(im->Expand(1000, true));
  EXPECT_EQ(16, im->m_nHeight);
  EXPECT_EQ(before, im->m_pData);
  EXPECT_EQ(1, im->GetPixel(7, 7));
  delete im;
}

TEST(Jbig2Image, ComposeMatchesPixelByPixelComposition) {
  RecordingModule module;
  std::mt19937 rng(20);
  for (int iter = 0; iter < 400; ++iter) {
    // Every fourth case wide enough for rows of several words.
    const uint32_t wide = iter % 4 == 0 ? 4 : 1;
    const int32_t sw = 1 + rng() % (90 * wide), sh = 1 + rng() % 12, dw = 1 + rng() % (100 * wide),
                  dh = 1 + rng() % 14;
    const int32_t x = static_cast<int32_t>(rng() % (140 * wide)) - 50 * static_cast<int32_t>(wide),
                  y = static_cast<int32_t>(rng() % 30) - 12;
    const uint32_t op = rng() % 8;
    CJBig2_Image* src = RandomImage(&module, sw, sh, &rng);
    CJBig2_Image* dst = RandomImage(&module, dw, dh, &rng);
    // Meaningless bits after each row's last pixel must not leak into the result.
    for (int32_t r = 0; r < sh; ++r)
      for (int32_t b = (sw + 7) / 8; b < src->m_nStride; ++b) src->m_pData[r * src->m_nStride + b] = 0xFF;
    if (sw % 8)
      for (int32_t r = 0; r < sh; ++r) src->m_pData[r * src->m_nStride + sw / 8] |= static_cast<uint8_t>(0xFF >> (sw % 8));
    CJBig2_Image* expected = New<CJBig2_Image>(&module, *dst);
    const bool band = rng() % 2;
    JBig2Rect rect = {0, static_cast<int32_t>(rng() % sh), sw, 0};
    rect.bottom = rect.top + 1 + static_cast<int32_t>(rng() % (sh - rect.top));
    bool any = false;
    for (int32_t sy = band ? rect.top : 0; sy < (band ? rect.bottom : sh); ++sy) {
      for (int32_t sx = 0; sx < sw; ++sx) {
        const int32_t dx = x + sx, dy = y + sy - (band ? rect.top : 0);
        if (dx < 0 || dy < 0 || dx >= dw || dy >= dh || op > 4) continue;
        expected->SetPixel(dx, dy, Combine(dst->GetPixel(dx, dy), src->GetPixel(sx, sy), op));
        any = true;
      }
    }
    const bool composed = band ? dst->ComposeFrom(x, y, src, op, rect) : dst->ComposeFrom(x, y, src, op);
    EXPECT_EQ(any, composed);
    for (int32_t yy = 0; yy < dh; ++yy)
      for (int32_t xx = 0; xx < dw; ++xx)
        ASSERT_EQ(expected->GetPixel(xx, yy), dst->GetPixel(xx, yy))
            << "iteration " << iter << " op " << op << " at " << xx << "," << yy;
    delete expected;
    delete dst;
    delete src;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Image, ComposeEdgeCases) {
  RecordingModule module;
  CJBig2_Image* src = New<CJBig2_Image>(&module, 10, 10);
  src->Fill(true);
  CJBig2_Image* dst = New<CJBig2_Image>(&module, 64, 20);
  dst->Fill(false);
  EXPECT_TRUE(dst->ComposeFrom(-5, -5, src, JBIG2_COMPOSE_OR));
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(x < 5 && y < 5 ? 1 : 0, dst->GetPixel(x, y));
  dst->Fill(false);
  EXPECT_FALSE(dst->ComposeFrom(0x100001, 0, src, JBIG2_COMPOSE_OR));
  EXPECT_FALSE(dst->ComposeFrom(0x100000, 0, src, JBIG2_COMPOSE_OR));
  for (uint32_t op = 5; op < 8; ++op) EXPECT_FALSE(dst->ComposeFrom(0, 0, src, op));
  for (int32_t i = 0; i < dst->m_nStride * 20; ++i) ASSERT_EQ(0, dst->m_pData[i]);
  // XNOR of white onto white is black; REPLACE of white clears only the covered pixels.
  src->Fill(false);
  EXPECT_TRUE(dst->ComposeFrom(0, 0, src, JBIG2_COMPOSE_XNOR));
  EXPECT_EQ(1, dst->GetPixel(9, 9));
  EXPECT_EQ(0, dst->GetPixel(10, 9));
  dst->Fill(true);
  EXPECT_TRUE(dst->ComposeFrom(2, 2, src, JBIG2_COMPOSE_REPLACE));
  EXPECT_EQ(0, dst->GetPixel(2, 2));
  EXPECT_EQ(1, dst->GetPixel(12, 2));
  EXPECT_EQ(1, dst->GetPixel(1, 1));
  // A source of width 40 at x = 3 changes bits 3 to 42 of each covered row.
  CJBig2_Image* wide = New<CJBig2_Image>(&module, 40, 1);
  wide->Fill(true);
  dst->Fill(false);
  EXPECT_TRUE(dst->ComposeFrom(3, 0, wide, JBIG2_COMPOSE_OR));
  for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(x >= 3 && x <= 42 ? 1 : 0, dst->GetPixel(x, 0)) << x;
  delete wide;
  delete dst;
  delete src;
}

TEST(Jbig2Image, SubImageMatchesPixelByPixelCopy) {
  RecordingModule module;
  std::mt19937 rng(22);
  for (int iter = 0; iter < 300; ++iter) {
    const int32_t sw = 1 + rng() % 200, sh = 1 + rng() % 6;
    CJBig2_Image* src = RandomImage(&module, sw, sh, &rng);
    // Bits after each row's last pixel are set, and must not be copied.
    for (int32_t r = 0; r < sh; ++r)
      for (int32_t b = (sw + 7) / 8; b < src->m_nStride; ++b) src->m_pData[r * src->m_nStride + b] = 0xFF;
    if (sw % 8)
      for (int32_t r = 0; r < sh; ++r) src->m_pData[r * src->m_nStride + sw / 8] |= static_cast<uint8_t>(0xFF >> (sw % 8));
    // Every other cut at most a word wide, as symbols cut from a collective bitmap are.
    const int32_t w = 1 + rng() % (iter % 2 ? 64 : 220), h = 1 + rng() % 8;
    const int32_t x = static_cast<int32_t>(rng() % 300) - 100, y = static_cast<int32_t>(rng() % 10) - 3;
    CJBig2_Image* sub = src->SubImage(x, y, w, h);
    ASSERT_TRUE(sub && sub->m_pData);
    for (int32_t yy = 0; yy < h; ++yy) {
      for (int32_t xx = 0; xx < w; ++xx)
        ASSERT_EQ(src->GetPixel(x + xx, y + yy), sub->GetPixel(xx, yy)) << "iteration " << iter << " at " << xx << "," << yy;
      // The bits after the last pixel are 0, to the end of the row.
      if (w % 8) {
        ASSERT_EQ(0, sub->m_pData[yy * sub->m_nStride + w / 8] & (0xFF >> (w % 8))) << "iteration " << iter;
      }
      for (int32_t b = (w + 7) / 8; b < sub->m_nStride; ++b)
        ASSERT_EQ(0, sub->m_pData[yy * sub->m_nStride + b]) << "iteration " << iter << " byte " << b;
    }
    delete sub;
    delete src;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Image, SubImageCutsWithZeroOutside) {
  RecordingModule module;
  CJBig2_Image* im = New<CJBig2_Image>(&module, 50, 3);
  im->Fill(false);
  im->SetPixel(40, 1, 1);
  CJBig2_Image* sub = im->SubImage(37, 0, 20, 3);
  ASSERT_TRUE(sub && sub->m_pData);
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(x == 3 ? 1 : 0, sub->GetPixel(x, 1)) << x;
  delete sub;
  im->Fill(true);
  sub = im->SubImage(-3, -1, 60, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 60; ++x)
      EXPECT_EQ(x >= 3 && x < 53 && y >= 1 && y < 4 ? 1 : 0, sub->GetPixel(x, y)) << x << "," << y;
  // Bits after the last pixel are 0.
  EXPECT_EQ(0, sub->m_pData[7] & 0x0F);
  delete sub;
  EXPECT_EQ(nullptr, im->SubImage(0, 0, 0, 3));
  delete im;
}

// Decodes a region from the given coded bytes with the given parameters.
CJBig2_Image* DecodeRegion(CJBig2_Module* module, const Bytes& data, uint32_t w, uint32_t h, uint8_t tmpl,
                           bool tpgdon, const int32_t* at, bool forceGeneral, CJBig2_Image* skip = nullptr) {
  CJBig2_BitStream* s = New<CJBig2_BitStream>(module, data.data(), static_cast<uint32_t>(data.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(module);
  decoder->Init(s);
  JBig2ArithCtx* contexts = JBig2_AllocContexts(module, JBig2_GenericContextCount(tmpl));
  CJBig2_GenericRegionProc* proc = New<CJBig2_GenericRegionProc>(module);
  proc->GBW = w;
  proc->GBH = h;
  proc->GBTEMPLATE = tmpl;
  proc->TPGDON = tpgdon;
  proc->USESKIP = skip != nullptr;
  proc->SKIP = skip;
  for (int i = 0; i < 8; ++i) proc->GBAT[i] = at[i];
  proc->SetForceGeneralPath(forceGeneral);
  CJBig2_Image* im = proc->DecodeArith(decoder, contexts);
  delete proc;
  module->Free(contexts);
  delete decoder;
  delete s;
  return im;
}

const int32_t kNominal[4][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}, {2, -1}};

TEST(Jbig2Generic, FastAndGeneralPathsGiveTheSameBits) {
  RecordingModule module;
  std::mt19937 rng(7);
  for (int iter = 0; iter < 160; ++iter) {
    const uint8_t tmpl = iter % 4;
    const bool tpgdon = (iter / 4) % 2;
    // Nominal AT pixels, AT pixels anywhere T.88 allows them, and anywhere at all (also right of and below x).
    const int atKind = (iter / 8) % 3;
    const bool useSkip = (iter / 24) % 2;
    const uint32_t w = 1 + rng() % 77, h = 1 + rng() % 40;
    int32_t at[8];
    for (int i = 0; i < 8; ++i) at[i] = kNominal[tmpl][i];
    if (atKind > 0) {
      for (int i = 0; i < 8; i += 2) {
        at[i] = static_cast<int32_t>(rng() % 256) - 128;
        at[i + 1] = atKind == 1 ? -static_cast<int32_t>(rng() % 129) : static_cast<int32_t>(rng() % 256) - 128;
        if (atKind == 1 && at[i + 1] == 0 && at[i] >= 0) at[i] = -1 - at[i] % 100;
        if (rng() % 3 == 0) at[i] = static_cast<int32_t>(rng() % 9) - 4;
      }
    }
    CJBig2_Image* skip = nullptr;
    if (useSkip) {
      skip = New<CJBig2_Image>(&module, static_cast<int32_t>(w), static_cast<int32_t>(h));
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) skip->SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), rng() % 4 == 0);
    }
    Bytes data(64 + rng() % 200);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    CJBig2_Image* fast = DecodeRegion(&module, data, w, h, tmpl, tpgdon, at, false, skip);
    CJBig2_Image* general = DecodeRegion(&module, data, w, h, tmpl, tpgdon, at, true, skip);
    ASSERT_TRUE(fast && general);
    EXPECT_TRUE(jbig2test::PageFromImage(fast) == jbig2test::PageFromImage(general))
        << "template " << int(tmpl) << " tpgdon " << tpgdon << " AT kind " << atKind << " skip " << useSkip << " "
        << w << "x" << h;
    delete fast;
    delete general;
    delete skip;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Halftones, PatternsAreCutFromTheCollectiveBitmap) {
  // Pattern widths around the word sizes and past them; each pattern holds its part of the collective bitmap
  // and nothing after its last pixel.
  RecordingModule module;
  std::mt19937 rng(23);
  for (uint32_t hdpw : {1u, 3u, 7u, 8u, 13u, 31u, 32u, 33u, 57u, 63u, 64u, 65u, 100u, 130u}) {
    const uint32_t graymax = rng() % 12, hdph = 1 + rng() % 5;
    jbig2test::Picture collective(static_cast<int32_t>(hdpw * (graymax + 1)), static_cast<int32_t>(hdph));
    for (int32_t y = 0; y < collective.height; ++y)
      for (int32_t x = 0; x < collective.width; ++x) collective.Set(x, y, rng() & 1);
    const int32_t at[8] = {-static_cast<int32_t>(hdpw), 0, -3, -1, 2, -2, -2, -2};
    const Bytes data = jbig2test::EncodeGenericRegion(collective, 0, false, at);
    CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
    CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
    decoder->Init(s);
    JBig2ArithCtx* contexts = JBig2_AllocContexts(&module, JBig2_GenericContextCount(0));
    CJBig2_PatternDictProc* proc = New<CJBig2_PatternDictProc>(&module);
    proc->HDPW = hdpw;
    proc->HDPH = hdph;
    proc->GRAYMAX = graymax;
    CJBig2_PatternDict* dict = proc->DecodeArith(decoder, contexts);
    ASSERT_TRUE(dict) << hdpw;
    ASSERT_EQ(graymax + 1, dict->NUMPATS);
    for (uint32_t i = 0; i <= graymax; ++i) {
      const CJBig2_Image* pattern = dict->HDPATS[i];
      ASSERT_EQ(static_cast<int32_t>(hdpw), pattern->m_nWidth);
      ASSERT_EQ(static_cast<int32_t>(hdph), pattern->m_nHeight);
      for (int32_t y = 0; y < static_cast<int32_t>(hdph); ++y) {
        for (int32_t x = 0; x < static_cast<int32_t>(hdpw); ++x)
          ASSERT_EQ(collective.Get(static_cast<int32_t>(hdpw * i) + x, y), pattern->GetPixel(x, y))
              << "width " << hdpw << " pattern " << i << " at " << x << "," << y;
        const uint8_t* row = pattern->m_pData + y * pattern->m_nStride;
        for (int32_t b = static_cast<int32_t>(hdpw / 8); b < pattern->m_nStride; ++b)
          ASSERT_EQ(0, row[b] & (b == static_cast<int32_t>(hdpw / 8) ? 0xFF >> (hdpw % 8) : 0xFF))
              << "width " << hdpw << " pattern " << i << " byte " << b;
      }
    }
    delete dict;
    delete proc;
    module.Free(contexts);
    delete decoder;
    delete s;
  }
  EXPECT_EQ(0, module.live);
}

// A halftone region's parameters and coded gray-scale data.
struct HalftoneCase {
  uint32_t hbw, hbh, hgw, hgh;
  int32_t hgx, hgy;
  uint16_t hrx, hry;
  uint32_t op;
  bool defPixel, skip, mmr;
  uint8_t tmpl;
  Bytes data;
};

void SetUpHalftone(CJBig2_HalftoneRegionProc* proc, const HalftoneCase& c, CJBig2_Image* const* patterns,
                   uint32_t count) {
  proc->HBW = c.hbw;
  proc->HBH = c.hbh;
  proc->HMMR = c.mmr;
  proc->HTEMPLATE = c.tmpl;
  proc->HNUMPATS = count;
  proc->HPATS = patterns;
  proc->HDEFPIXEL = c.defPixel;
  proc->HCOMBOP = c.op;
  proc->HENABLESKIP = c.skip;
  proc->HGW = c.hgw;
  proc->HGH = c.hgh;
  proc->HGX = c.hgx;
  proc->HGY = c.hgy;
  proc->HRX = c.hrx;
  proc->HRY = c.hry;
  proc->HPW = static_cast<uint32_t>(patterns[0]->m_nWidth);
  proc->HPH = static_cast<uint32_t>(patterns[0]->m_nHeight);
}

// The grid position of cell (ng, mg), floor-divided by 256.
void CellPlace(const HalftoneCase& c, uint32_t ng, uint32_t mg, int64_t* x, int64_t* y) {
  *x = (static_cast<int64_t>(c.hgx) + static_cast<int64_t>(mg) * c.hry + static_cast<int64_t>(ng) * c.hrx) >> 8;
  *y = (static_cast<int64_t>(c.hgy) + static_cast<int64_t>(mg) * c.hrx - static_cast<int64_t>(ng) * c.hry) >> 8;
}

// The gray values as the halftone procedure states them: the skip bitmap from every cell's place, and every value
// decoded. False when they cannot be.
bool GrayValues(CJBig2_Module* module, const HalftoneCase& c, int64_t pw, int64_t ph, uint32_t count,
                std::vector<uint32_t>* out) {
  CJBig2_Image* skip = nullptr;
  if (c.skip && !c.mmr) {
    skip = New<CJBig2_Image>(module, static_cast<int32_t>(c.hgw), static_cast<int32_t>(c.hgh));
    for (uint32_t mg = 0; mg < c.hgh; ++mg) {
      for (uint32_t ng = 0; ng < c.hgw; ++ng) {
        int64_t x, y;
        CellPlace(c, ng, mg, &x, &y);
        skip->SetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg),
                       x + pw <= 0 || x >= c.hbw || y + ph <= 0 || y >= c.hbh);
      }
    }
  }
  uint8_t bpp = 1;
  while ((1u << bpp) < count) ++bpp;
  CJBig2_BitStream* stream = New<CJBig2_BitStream>(module, c.data.data(), static_cast<uint32_t>(c.data.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(module);
  decoder->Init(stream);
  JBig2ArithCtx* contexts = JBig2_AllocContexts(module, JBig2_GenericContextCount(c.tmpl));
  CJBig2_GrayScaleImageProc* gsd = New<CJBig2_GrayScaleImageProc>(module);
  gsd->GSMMR = c.mmr;
  gsd->GSUSESKIP = skip != nullptr;
  gsd->GSBPP = bpp;
  gsd->GSW = c.hgw;
  gsd->GSH = c.hgh;
  gsd->GSTEMPLATE = c.tmpl;
  gsd->GSKIP = skip;
  CJBig2_GrayScaleValues* values = c.mmr ? gsd->DecodeMMR(stream) : gsd->DecodeArith(decoder, contexts);
  out->clear();
  for (uint32_t mg = 0; values && mg < c.hgh; ++mg)
    for (uint32_t ng = 0; ng < c.hgw; ++ng) out->push_back(values->Get(ng, mg));
  delete values;
  delete gsd;
  module->Free(contexts);
  delete decoder;
  delete stream;
  delete skip;
  return values != nullptr;
}

// The region as the halftone procedure states it: every cell of the grid composed in turn.
CJBig2_Image* PlainHalftone(CJBig2_Module* module, const HalftoneCase& c, CJBig2_Image* const* patterns,
                            uint32_t count) {
  CJBig2_Image* region = New<CJBig2_Image>(module, static_cast<int32_t>(c.hbw), static_cast<int32_t>(c.hbh));
  region->Fill(c.defPixel);
  if (!c.hgw || !c.hgh) return region;
  std::vector<uint32_t> values;
  if (!GrayValues(module, c, patterns[0]->m_nWidth, patterns[0]->m_nHeight, count, &values)) {
    delete region;
    return nullptr;
  }
  for (uint32_t mg = 0; mg < c.hgh; ++mg) {
    for (uint32_t ng = 0; ng < c.hgw; ++ng) {
      const uint32_t v = values[static_cast<size_t>(mg) * c.hgw + ng];
      int64_t x, y;
      CellPlace(c, ng, mg, &x, &y);
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
      region->ComposeFrom(static_cast<int32_t>(x), static_cast<int32_t>(y), patterns[v < count ? v : count - 1], c.op);
    }
  }
  return region;
}

// A run of the procedure under a work limit, in steps under a pause object or whole without one: the region, and
// what each step did.
struct HalftoneRun {
  CJBig2_Image* region = nullptr;
  bool overBudget = false;
  uint64_t work = 0;
  uint64_t composed = 0;
  // The work done by each call, the start first.
  std::vector<uint64_t> steps;
};

HalftoneRun RunHalftone(CJBig2_Module* module, const HalftoneCase& c, CJBig2_Image* const* patterns, uint32_t count,
                        uint64_t limit, ITV_Pause* pause) {
  HalftoneRun run;
  CJBig2_BitStream* stream = New<CJBig2_BitStream>(module, c.data.data(), static_cast<uint32_t>(c.data.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(module);
  decoder->Init(stream);
  JBig2ArithCtx* contexts = JBig2_AllocContexts(module, JBig2_GenericContextCount(c.tmpl));
  CJBig2_HalftoneRegionProc* proc = New<CJBig2_HalftoneRegionProc>(module);
  SetUpHalftone(proc, c, patterns, count);
  proc->m_qwWorkLimit = limit;
  if (pause) {
    int32_t status = c.mmr ? proc->StartDecodeMMR(stream, pause) : proc->StartDecodeArith(decoder, contexts, pause);
    run.steps.push_back(proc->GetWork());
    while (status == JBIG2_STATUS_TOBECONTINUED) {
      const uint64_t before = proc->GetWork();
      status = proc->ContinueDecode(pause);
      run.steps.push_back(proc->GetWork() - before);
    }
    run.region = proc->TakeRegion();
    EXPECT_EQ(run.region != nullptr, status == JBIG2_STATUS_FINISHED);
  } else {
    // The whole region at once.
    run.region = c.mmr ? proc->DecodeMMR(stream) : proc->DecodeArith(decoder, contexts);
    run.steps.push_back(proc->GetWork());
  }
  run.overBudget = proc->IsOverBudget();
  run.work = proc->GetWork();
  run.composed = proc->GetCellsComposed();
  delete proc;
  module->Free(contexts);
  delete decoder;
  delete stream;
  return run;
}

// The cells of the grid whose patterns land on the region.
uint64_t CellsOnRegion(const HalftoneCase& c, int64_t pw, int64_t ph) {
  uint64_t n = 0;
  for (uint32_t mg = 0; mg < c.hgh; ++mg) {
    for (uint32_t ng = 0; ng < c.hgw; ++ng) {
      const int64_t x =
          (static_cast<int64_t>(c.hgx) + static_cast<int64_t>(mg) * c.hry + static_cast<int64_t>(ng) * c.hrx) >> 8;
      const int64_t y =
          (static_cast<int64_t>(c.hgy) + static_cast<int64_t>(mg) * c.hrx - static_cast<int64_t>(ng) * c.hry) >> 8;
      n += x + pw > 0 && x < c.hbw && y + ph > 0 && y < c.hbh;
    }
  }
  return n;
}

// Both ways decode through a budget of the given size (0: none), so that allocations fail alike.
void ExpectSameHalftone(CJBig2_Module* module, const HalftoneCase& c, CJBig2_Image* const* patterns, uint32_t count,
                        const std::string& what, uint64_t limit = 0) {
  CJBig2_MemoryBudget plainBudget(module, limit), budget(module, limit);
  CJBig2_Image* plain = PlainHalftone(limit ? &plainBudget : module, c, patterns, count);
  const HalftoneRun run = RunHalftone(limit ? &budget : module, c, patterns, count, UINT64_MAX, nullptr);
  EXPECT_EQ(plain != nullptr, run.region != nullptr) << what;
  if (plain && run.region) {
    EXPECT_TRUE(jbig2test::PageFromImage(plain) == jbig2test::PageFromImage(run.region)) << what;
    EXPECT_EQ(CellsOnRegion(c, patterns[0]->m_nWidth, patterns[0]->m_nHeight), run.composed) << what;
  }
  delete plain;
  delete run.region;
}

TEST(Jbig2Halftones, OnlyCellsThatLandOnTheRegionAreComposed) {
  // Seeded grids of every orientation, placed across the region, around it and far from it, with every
  // operator, skipping or not, in both codings: the same region and the same success as composing every cell.
  RecordingModule module;
  std::mt19937 rng(43);
  for (int iter = 0; iter < 600; ++iter) {
    const int32_t pw = 1 + static_cast<int32_t>(rng() % 12), ph = 1 + static_cast<int32_t>(rng() % 12);
    const uint32_t count = 1 + rng() % 6;
    std::vector<CJBig2_Image*> patterns;
    for (uint32_t i = 0; i < count; ++i) {
      CJBig2_Image* p = New<CJBig2_Image>(&module, pw, ph);
      for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) p->SetPixel(x, y, rng() % 3 == 0);
      patterns.push_back(p);
    }
    HalftoneCase c;
    c.hbw = 1 + rng() % 40;
    c.hbh = 1 + rng() % 40;
    c.hgw = rng() % 14;
    c.hgh = rng() % 14;
    // Grid origins from far left or above to far right or below, in 1/256 pixel.
    const int32_t spread = iter % 3 == 0 ? 200000 : 20000;
    c.hgx = static_cast<int32_t>(rng() % (2 * spread)) - spread / 2;
    c.hgy = static_cast<int32_t>(rng() % (2 * spread)) - spread / 2;
    c.hrx = static_cast<uint16_t>(iter % 5 == 0 ? 0 : rng() % 2048);
    c.hry = static_cast<uint16_t>(iter % 7 == 0 ? 0 : rng() % 2048);
    c.op = rng() % 5;
    c.defPixel = rng() % 2;
    c.skip = rng() % 2;
    c.mmr = rng() % 4 == 0;
    c.tmpl = static_cast<uint8_t>(rng() % 4);
    c.data.resize(rng() % 3 == 0 ? rng() % 3 : 8 + rng() % 200);
    for (uint8_t& b : c.data) b = static_cast<uint8_t>(rng());
    ExpectSameHalftone(&module, c, patterns.data(), count, "iteration " + std::to_string(iter));
    for (CJBig2_Image* p : patterns) delete p;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Halftones, GridsThatMissTheRegionSucceedOrFailAsDecodingThemWould) {
  // Grids none of whose cells land on the region, whose gray values then go unread: with the memory their
  // decoding needs they succeed, without it they fail, as decoding them does; coded data that end long before
  // the bit planes do fail neither. Then the same grids with one corner on the region.
  RecordingModule module;
  CJBig2_Image* patterns[4];
  for (CJBig2_Image*& p : patterns) {
    p = New<CJBig2_Image>(&module, 4, 4);
    p->Fill(true);
  }
  struct Row {
    uint32_t hgw, hgh;
    bool skip, mmr;
    size_t bytes;
    uint64_t limit;
  };
  // The gray values of 64K cells are their two bit planes of 8 KB each; the skip bitmap takes 8 KB, the
  // arithmetic coding's contexts 64 KB.
  const Row rows[] = {
      {256, 256, false, false, 2, 0},       {256, 256, true, false, 0, 0},      {256, 256, true, false, 64, 0},
      {256, 256, false, true, 16, 0},       {1, 1 << 18, true, false, 0, 0},    {256, 256, false, false, 2, 78000},
      {256, 256, false, false, 2, 86000},   {256, 256, true, false, 64, 86000}, {256, 256, true, false, 64, 94000},
      {256, 256, false, true, 16, 12000},   {256, 256, false, true, 16, 20000}, {256, 256, false, false, 2, 1 << 20},
      {256, 256, false, true, 16, 1 << 20},
  };
  for (const Row& r : rows) {
    for (bool corner : {false, true}) {
      HalftoneCase c;
      c.hbw = 30;
      c.hbh = 20;
      c.hgw = r.hgw;
      c.hgh = r.hgh;
      // A grid running right and down from below the region's left, or from its bottom-right corner.
      c.hgx = corner ? 28 * 256 : -40 * 256;
      c.hgy = corner ? 18 * 256 : 20 * 256;
      c.hrx = 256;
      c.hry = 0;
      c.op = JBIG2_COMPOSE_XOR;
      c.defPixel = false;
      c.skip = r.skip;
      c.mmr = r.mmr;
      c.tmpl = 0;
      c.data.assign(r.bytes, 0x5A);
      ExpectSameHalftone(&module, c, patterns, 4,
                         std::to_string(r.hgw) + "x" + std::to_string(r.hgh) + (r.mmr ? " MMR" : "") +
                             (r.skip ? " skip" : "") + " limit " + std::to_string(r.limit) +
                             (corner ? " corner" : " outside"),
                         r.limit);
    }
  }
  for (CJBig2_Image* p : patterns) delete p;
  EXPECT_EQ(0, module.live);
}

// The work of composing a pattern at (x, y) as the procedure counts it: each of its rows on the region costs the
// 64-bit words its pixels there span. Operators past REPLACE, and places further out than composing reaches,
// change nothing and cost nothing.
uint64_t PatternWork(const HalftoneCase& c, int64_t pw, int64_t ph, int64_t x, int64_t y) {
  if (c.op > JBIG2_COMPOSE_REPLACE || x < -JBIG2_MAX_COMPOSE_OFFSET || x > JBIG2_MAX_COMPOSE_OFFSET ||
      y < -JBIG2_MAX_COMPOSE_OFFSET || y > JBIG2_MAX_COMPOSE_OFFSET)
    return 0;
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + pw, c.hbw);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + ph, c.hbh);
  if (x1 <= x0 || y1 <= y0) return 0;
  return static_cast<uint64_t>((y1 - y0) * (((x1 - 1) >> 6) - (x0 >> 6) + 1));
}

// What composing a grid costs: every cell whose pattern lands on the region, and only the cells whose patterns
// show in the end: at each place the last cell under REPLACE, one cell of each pattern there under OR and AND,
// one of each pattern that comes there an odd number of times under XOR and XNOR.
struct HalftoneWork {
  uint64_t all = 0;
  uint64_t showing = 0;
  uint64_t showingCells = 0;
  // Under REPLACE the last cell at each place, else the patterns left at each place.
  std::map<std::pair<int64_t, int64_t>, std::vector<uint32_t>> shown;
};

HalftoneWork WorkOf(const HalftoneCase& c, int64_t pw, int64_t ph, uint32_t count,
                    const std::vector<uint32_t>& values) {
  HalftoneWork w;
  std::map<std::tuple<int64_t, int64_t, uint32_t>, uint32_t> times;
  std::map<std::pair<int64_t, int64_t>, uint32_t> last;
  for (uint32_t mg = 0; mg < c.hgh; ++mg) {
    for (uint32_t ng = 0; ng < c.hgw; ++ng) {
      int64_t x, y;
      CellPlace(c, ng, mg, &x, &y);
      if (x + pw <= 0 || x >= c.hbw || y + ph <= 0 || y >= c.hbh) continue;
      const uint64_t work = PatternWork(c, pw, ph, x, y);
      w.all += work;
      if (!work) continue;
      const uint32_t v = std::min(values[static_cast<size_t>(mg) * c.hgw + ng], count - 1);
      ++times[std::make_tuple(x, y, v)];
      last[{x, y}] = v;
    }
  }
  if (c.op == JBIG2_COMPOSE_REPLACE) {
    for (const auto& place : last) w.shown[place.first] = {place.second};
  } else {
    const bool toggle = c.op == JBIG2_COMPOSE_XOR || c.op == JBIG2_COMPOSE_XNOR;
    for (const auto& t : times)
      if (toggle ? t.second % 2 : t.second > 0)
        w.shown[{std::get<0>(t.first), std::get<1>(t.first)}].push_back(std::get<2>(t.first));
  }
  for (const auto& place : w.shown) {
    w.showingCells += place.second.size();
    w.showing += place.second.size() * PatternWork(c, pw, ph, place.first.first, place.first.second);
  }
  return w;
}

// Patterns of random pixels, each of the given size.
std::vector<CJBig2_Image*> RandomPatterns(CJBig2_Module* module, std::mt19937* rng, uint32_t count, int32_t pw,
                                          int32_t ph) {
  std::vector<CJBig2_Image*> patterns;
  for (uint32_t i = 0; i < count; ++i) {
    CJBig2_Image* p = New<CJBig2_Image>(module, pw, ph);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) p->SetPixel(x, y, (*rng)() % 3 == 0);
    patterns.push_back(p);
  }
  return patterns;
}

TEST(Jbig2Halftones, PastTheWorkLimitOnlyCellsThatShowAreComposed) {
  // Seeded grids whose cells coincide or overlap, down to every cell on one place, with patterns partly outside
  // the region and every operator, under limits around the work of composing every cell and of composing those
  // that show: the region is the one every cell composed gives, or it is refused when even the cells that show
  // pass the limit.
  RecordingModule module;
  std::mt19937 rng(47);
  int folded = 0, refused = 0, plain = 0;
  for (int iter = 0; iter < 1000; ++iter) {
    const int32_t pw = 1 + static_cast<int32_t>(rng() % (iter % 4 == 0 ? 140 : 12));
    const int32_t ph = 1 + static_cast<int32_t>(rng() % 12);
    const uint32_t count = 1 + rng() % 5;
    std::vector<CJBig2_Image*> patterns = RandomPatterns(&module, &rng, count, pw, ph);
    HalftoneCase c;
    c.hbw = 1 + rng() % 90;
    c.hbh = 1 + rng() % 40;
    c.hgw = rng() % 24;
    c.hgh = rng() % 24;
    // From every cell on one place, through vectors shorter than a pixel, to ones that cannot share a place.
    const uint32_t kinds[] = {0, 64, 256, 363, 700};
    const uint32_t reach = kinds[rng() % 5];
    c.hrx = static_cast<uint16_t>(reach ? rng() % reach : 0);
    c.hry = static_cast<uint16_t>(reach && rng() % 3 ? rng() % reach : 0);
    // Origins from a pattern's width left of the region (or above it) across it.
    c.hgx = static_cast<int32_t>(rng() % ((c.hbw + 2 * pw) * 256)) - 2 * pw * 256;
    c.hgy = static_cast<int32_t>(rng() % ((c.hbh + 2 * ph) * 256)) - 2 * ph * 256;
    c.op = iter % 50 == 0 ? 5 + rng() % 3 : rng() % 5;
    c.defPixel = rng() % 2;
    c.skip = rng() % 2;
    c.mmr = rng() % 4 == 0;
    c.tmpl = static_cast<uint8_t>(rng() % 4);
    c.data.resize(8 + rng() % 200);
    for (uint8_t& b : c.data) b = static_cast<uint8_t>(rng());
    const std::string what = "iteration " + std::to_string(iter);
    std::vector<uint32_t> values;
    if (c.hgw && c.hgh) {
      ASSERT_TRUE(GrayValues(&module, c, pw, ph, count, &values)) << what;
    }
    const HalftoneWork w = WorkOf(c, pw, ph, count, values);
    const uint64_t limits[] = {w.all, w.all - 1, w.showing, w.showing - 1, 0, rng() % (w.all + 1)};
    const uint64_t limit = limits[rng() % 6];
    CJBig2_Image* whole = PlainHalftone(&module, c, patterns.data(), count);
    ASSERT_TRUE(whole) << what;
    const HalftoneRun run = RunHalftone(&module, c, patterns.data(), count, limit, nullptr);
    if (w.all <= limit) {
      ++plain;
      ASSERT_TRUE(run.region) << what;
      EXPECT_EQ(w.all, run.work) << what;
      EXPECT_EQ(CellsOnRegion(c, pw, ph), run.composed) << what;
    } else if (w.showing <= limit) {
      ++folded;
      ASSERT_TRUE(run.region) << what << " limit " << limit << " all " << w.all << " showing " << w.showing;
      EXPECT_EQ(w.showing, run.work) << what;
      EXPECT_EQ(w.showingCells, run.composed) << what;
    } else {
      ++refused;
      EXPECT_FALSE(run.region) << what;
      EXPECT_TRUE(run.overBudget) << what;
    }
    if (run.region) {
      EXPECT_FALSE(run.overBudget) << what;
      EXPECT_TRUE(jbig2test::PageFromImage(whole) == jbig2test::PageFromImage(run.region)) << what;
    }
    delete run.region;
    delete whole;
    for (CJBig2_Image* p : patterns) delete p;
  }
  // Each outcome came often.
  EXPECT_GT(plain, 200);
  EXPECT_GT(folded, 200);
  EXPECT_GT(refused, 70);
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Halftones, AbuttingCellsComposeAsCellByCell) {
  // Seeded grids whose cells abut (square patterns, the vector a pattern's width along x), which are composed a
  // row of cells at a time: patterns of a few pixels with one bit plane, up to 56 pixels with up to sixteen, wider
  // ones, and more values than a table holds, from origins left of and above the region, with every operator,
  // at once and under a pause object. The region, the cells composed and the work are those of composing cell by
  // cell; under a limit one word short of that work the region is refused.
  RecordingModule module;
  std::mt19937 rng(61);
  // Under the sanitizers a sample.
  const int iterations = tvtest::kSanitized ? 100 : 300;
  for (int iter = 0; iter < iterations; ++iter) {
    const int32_t widths[] = {1 + static_cast<int32_t>(rng() % 7), 8 + static_cast<int32_t>(rng() % 49),
                              57 + static_cast<int32_t>(rng() % 100), 33 + static_cast<int32_t>(rng() % 8)};
    const int kind = iter % 20 == 3 ? 3 : iter % 3;
    const int32_t pw = widths[kind];
    // The last kind: 33 to 40 rows of 1025 to 1100 patterns, more values than the table holds.
    const uint32_t count = kind == 3 ? 1025 + rng() % 76 : iter % 5 == 0 ? 1 + rng() % 2 : 1 + rng() % 70;
    std::vector<CJBig2_Image*> patterns = RandomPatterns(&module, &rng, count, pw, pw);
    HalftoneCase c;
    c.hbw = 1 + rng() % 300;
    c.hbh = 1 + rng() % 120;
    c.hgw = rng() % 40;
    c.hgh = rng() % 40;
    c.hrx = static_cast<uint16_t>(pw * 256);
    c.hry = 0;
    c.hgx = static_cast<int32_t>(rng() % ((c.hbw + 2 * pw) * 256)) - 2 * pw * 256;
    c.hgy = static_cast<int32_t>(rng() % ((c.hbh + 2 * pw) * 256)) - 2 * pw * 256;
    c.op = iter % 40 == 0 ? 5 + rng() % 3 : rng() % 5;
    c.defPixel = rng() % 2;
    c.skip = rng() % 2;
    c.mmr = rng() % 4 == 0;
    c.tmpl = static_cast<uint8_t>(rng() % 4);
    c.data.resize(8 + rng() % 400);
    for (uint8_t& b : c.data) b = static_cast<uint8_t>(rng());
    const std::string what = "iteration " + std::to_string(iter) + ", patterns of " + std::to_string(pw);
    std::vector<uint32_t> values;
    if (c.hgw && c.hgh) {
      ASSERT_TRUE(GrayValues(&module, c, pw, pw, count, &values)) << what;
    }
    const HalftoneWork w = WorkOf(c, pw, pw, count, values);
    CJBig2_Image* whole = PlainHalftone(&module, c, patterns.data(), count);
    ASSERT_TRUE(whole) << what;
    jbig2test::AlwaysPause pause;
    for (ITV_Pause* asked : {static_cast<ITV_Pause*>(nullptr), static_cast<ITV_Pause*>(&pause)}) {
      const HalftoneRun run = RunHalftone(&module, c, patterns.data(), count, UINT64_MAX, asked);
      ASSERT_TRUE(run.region) << what;
      EXPECT_TRUE(jbig2test::PageFromImage(whole) == jbig2test::PageFromImage(run.region)) << what;
      EXPECT_EQ(CellsOnRegion(c, pw, pw), run.composed) << what;
      EXPECT_EQ(w.all, run.work) << what;
      delete run.region;
    }
    if (w.all) {
      const HalftoneRun run = RunHalftone(&module, c, patterns.data(), count, w.all - 1, nullptr);
      EXPECT_FALSE(run.region) << what;
      EXPECT_TRUE(run.overBudget) << what;
      delete run.region;
    }
    delete whole;
    for (CJBig2_Image* p : patterns) delete p;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Halftones, ComposingAsksThePauseObjectAndResumesWhereItStopped) {
  // Grids of large patterns composed under a pause object that always asks to pause: every call does at most a
  // step of work and one pattern more, and the region is the one composing every cell at once gives, whether
  // every cell is composed or only those that show.
  RecordingModule module;
  std::mt19937 rng(53);
  // The grids composed in more than one call, sparse and dense.
  int paused[2] = {};
  for (int iter = 0; iter < 8; ++iter) {
    const int32_t pw = 40 + static_cast<int32_t>(rng() % 90), ph = 40 + static_cast<int32_t>(rng() % 25);
    const uint32_t count = 2 + rng() % 6;
    std::vector<CJBig2_Image*> patterns = RandomPatterns(&module, &rng, count, pw, ph);
    HalftoneCase c;
    c.hbw = 200 + rng() % 200;
    c.hbh = 150 + rng() % 150;
    // Every other grid runs half a pixel a cell, so that four cells share each place.
    const bool dense = iter % 2;
    c.hgw = (dense ? 110 : 60) + rng() % 20;
    c.hgh = (dense ? 110 : 60) + rng() % 20;
    c.hrx = static_cast<uint16_t>(dense ? 128 : 700 + rng() % 800);
    c.hry = static_cast<uint16_t>(dense ? 0 : rng() % 600);
    // The sparse grids start partly outside the region.
    c.hgx = dense ? static_cast<int32_t>(rng() % (50 * 256)) : -static_cast<int32_t>(rng() % (pw * 256));
    c.hgy = dense ? static_cast<int32_t>(rng() % (50 * 256)) : -static_cast<int32_t>(rng() % (ph * 256));
    c.op = rng() % 5;
    c.defPixel = rng() % 2;
    c.skip = false;
    c.mmr = true;
    c.tmpl = 0;
    c.data.resize(12000);
    for (uint8_t& b : c.data) b = static_cast<uint8_t>(rng());
    const std::string what = "iteration " + std::to_string(iter);
    std::vector<uint32_t> values;
    ASSERT_TRUE(GrayValues(&module, c, pw, ph, count, &values)) << what;
    const HalftoneWork w = WorkOf(c, pw, ph, count, values);
    const uint64_t limit = dense ? w.all - 1 : w.all;
    ASSERT_LE(w.showing, limit) << what;
    jbig2test::AlwaysPause pause;
    const HalftoneRun run = RunHalftone(&module, c, patterns.data(), count, limit, &pause);
    ASSERT_TRUE(run.region) << what;
    EXPECT_EQ(dense ? w.showing : w.all, run.work) << what;
    const uint64_t mostPerCell = static_cast<uint64_t>(ph) * ((pw + 63) / 64 + 1);
    EXPECT_GE(run.steps.size(), 1 + run.work / (CJBig2_HalftoneRegionProc::kPauseStep + mostPerCell)) << what;
    paused[dense] += run.steps.size() > 1;
    EXPECT_GE(pause.asked, static_cast<int>(run.steps.size()) - 1) << what;
    for (uint64_t step : run.steps) EXPECT_LE(step, CJBig2_HalftoneRegionProc::kPauseStep + mostPerCell) << what;
    CJBig2_Image* whole = PlainHalftone(&module, c, patterns.data(), count);
    EXPECT_TRUE(jbig2test::PageFromImage(whole) == jbig2test::PageFromImage(run.region)) << what;
    delete whole;
    delete run.region;
    for (CJBig2_Image* p : patterns) delete p;
  }
  EXPECT_GE(paused[0], 3);
  EXPECT_GE(paused[1], 3);
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Halftones, CellsOnOnePlaceComposeEachPatternThereOnce) {
  // A grid of 640 x 640 cells with a zero vector puts every pattern of 255 x 255 pixels onto one place:
  // composing every cell would take more than a work limit of 2^28. Only the patterns
  // that show there are composed: the last one under REPLACE, each one under OR and AND, each one that comes an
  // odd number of times under XOR and XNOR. The gray values are random (MMR), or in runs of 100 cells of one
  // value, runs of 64 of them counted at once, which give each count of each value (arithmetic coding).
  RecordingModule module;
  std::mt19937 rng(59);
  std::vector<CJBig2_Image*> patterns = RandomPatterns(&module, &rng, 3, 255, 255);
  HalftoneCase c;
  c.hbw = 600;
  c.hbh = 500;
  c.hgw = c.hgh = 640;
  c.hgx = 200 * 256 + 17;
  c.hgy = 300 * 256;
  c.hrx = c.hry = 0;
  c.defPixel = false;
  c.skip = false;
  c.tmpl = 0;
  std::vector<uint32_t> runs(640 * 640);
  for (uint32_t i = 0; i < runs.size(); ++i) runs[i] = (i % 640 + 13 * (i / 640)) / 100 % 4;
  // One cell more of value 1, so that the counts of 1 and of 2 (with 3) differ in parity.
  runs[7 * 640 + 5] = 1;
  for (bool inRuns : {false, true}) {
    c.mmr = !inRuns;
    if (inRuns) {
      c.data = jbig2test::EncodeGrayScale(runs, 640, 640, 2, 0);
    } else {
      c.data.resize(3000);
      for (uint8_t& b : c.data) b = static_cast<uint8_t>(rng());
    }
    std::vector<uint32_t> values;
    ASSERT_TRUE(GrayValues(&module, c, 255, 255, 3, &values));
    if (inRuns) {
      ASSERT_TRUE(values == runs);
    }
    uint32_t times[3] = {};
    for (uint32_t v : values) ++times[std::min(v, 2u)];
    for (uint32_t op = 0; op <= JBIG2_COMPOSE_REPLACE; ++op) {
      c.op = op;
      const std::string what = std::string(inRuns ? "runs" : "random") + ", operator " + std::to_string(op);
      const HalftoneRun run = RunHalftone(&module, c, patterns.data(), 3, uint64_t{1} << 28, nullptr);
      ASSERT_TRUE(run.region) << what;
      // What shows: composed here onto the default pixel.
      CJBig2_Image* expected = New<CJBig2_Image>(&module, 600, 500);
      expected->Fill(false);
      uint64_t shown = 0;
      if (op == JBIG2_COMPOSE_REPLACE) {
        expected->ComposeFrom(200, 300, patterns[std::min(values.back(), 2u)], op);
        shown = 1;
      } else {
        for (uint32_t v = 0; v < 3; ++v) {
          if (op == JBIG2_COMPOSE_XOR || op == JBIG2_COMPOSE_XNOR ? times[v] % 2 == 0 : times[v] == 0) continue;
          expected->ComposeFrom(200, 300, patterns[v], op);
          ++shown;
        }
      }
      EXPECT_EQ(shown, run.composed) << what;
      EXPECT_EQ(shown * 200 * 5, run.work) << what;
      EXPECT_TRUE(jbig2test::PageFromImage(expected) == jbig2test::PageFromImage(run.region)) << what;
      delete expected;
      delete run.region;
    }
  }
  for (CJBig2_Image* p : patterns) delete p;
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Generic, EncodedPicturesComeBack) {
  RecordingModule module;
  const jbig2test::Picture p = jbig2test::TextLikePicture(203, 97, 5);
  for (int tmpl = 0; tmpl < 4; ++tmpl) {
    for (bool tpgdon : {false, true}) {
      const Bytes data = jbig2test::EncodeGenericRegion(p, tmpl, tpgdon);
      for (bool general : {false, true}) {
        CJBig2_Image* im = DecodeRegion(&module, data, 203, 97, static_cast<uint8_t>(tmpl), tpgdon, kNominal[tmpl], general);
        ASSERT_TRUE(im);
        int64_t diff = 0;
        for (int32_t y = 0; y < 97; ++y)
          for (int32_t x = 0; x < 203; ++x) diff += im->GetPixel(x, y) != p.Get(x, y);
        EXPECT_EQ(0, diff) << "template " << tmpl << " tpgdon " << tpgdon << " general " << general;
        delete im;
      }
    }
  }
}

// Pictures whose white runs, strokes running on from row to row and edges meet the fast path's shortcuts at
// every offset within a byte and at the row ends: coded, then decoded by both paths, which must give the picture;
// the same data damaged part way must still decode alike on both paths.
TEST(Jbig2Generic, BothPathsGiveThePictureOfWhiteRunsAndStrokes) {
  RecordingModule module;
  std::mt19937 rng(41);
  enum Kind { kWhite, kDots, kStrokes, kText, kNoise, kBlack };
  struct Case {
    Kind kind;
    int32_t w, h;
  };
  const Case cases[] = {{kWhite, 9, 5},     {kWhite, 300, 40},  {kDots, 17, 30},    {kDots, 257, 60},
                        {kStrokes, 8, 20},  {kStrokes, 65, 50}, {kStrokes, 131, 70}, {kText, 203, 97},
                        {kText, 64, 64},    {kNoise, 40, 20},   {kBlack, 23, 9},    {kDots, 17000, 4}};
  for (const Case& c : cases) {
    jbig2test::Picture p =
        c.kind == kText ? jbig2test::TextLikePicture(c.w, c.h, rng()) : jbig2test::Picture(c.w, c.h);
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        switch (c.kind) {
          case kDots:
            if (rng() % 97 == 0) p.Set(x, y, 1);
            break;
          case kStrokes:
            // Vertical strokes of one to three pixels that start and stop, with short bars across.
            if ((x % 11 < 1 + (x / 11) % 3 && (y + x) % 17 > 3) || (y % 13 == 0 && x % 29 < 6)) p.Set(x, y, 1);
            break;
          case kNoise:
            p.Set(x, y, rng() & 1);
            break;
          case kBlack:
            p.Set(x, y, 1);
            break;
          default:
            break;
        }
      }
    }
    for (int tmpl = 0; tmpl < 4; ++tmpl) {
      for (bool tpgdon : {false, true}) {
        Bytes data = jbig2test::EncodeGenericRegion(p, tmpl, tpgdon);
        const uint32_t w = static_cast<uint32_t>(c.w), h = static_cast<uint32_t>(c.h);
        const uint8_t t = static_cast<uint8_t>(tmpl);
        CJBig2_Image* fast = DecodeRegion(&module, data, w, h, t, tpgdon, kNominal[tmpl], false);
        CJBig2_Image* general = DecodeRegion(&module, data, w, h, t, tpgdon, kNominal[tmpl], true);
        ASSERT_TRUE(fast && general);
        EXPECT_TRUE(jbig2test::PageFromImage(fast) == jbig2test::PageFromImage(general))
            << "kind " << c.kind << " " << c.w << "x" << c.h << " template " << tmpl << " tpgdon " << tpgdon;
        int64_t diff = 0;
        for (int32_t y = 0; y < c.h; ++y)
          for (int32_t x = 0; x < c.w; ++x) diff += fast->GetPixel(x, y) != p.Get(x, y);
        EXPECT_EQ(0, diff) << "kind " << c.kind << " " << c.w << "x" << c.h << " template " << tmpl;
        delete fast;
        delete general;
        // Damaged from a third of the way on: whatever comes out, both paths agree.
        for (size_t i = data.size() / 3; i < data.size(); i += 1 + rng() % 5) data[i] = static_cast<uint8_t>(rng());
        fast = DecodeRegion(&module, data, w, h, t, tpgdon, kNominal[tmpl], false);
        general = DecodeRegion(&module, data, w, h, t, tpgdon, kNominal[tmpl], true);
        ASSERT_TRUE(fast && general);
        EXPECT_TRUE(jbig2test::PageFromImage(fast) == jbig2test::PageFromImage(general))
            << "damaged, kind " << c.kind << " " << c.w << "x" << c.h << " template " << tmpl << " tpgdon " << tpgdon;
        delete fast;
        delete general;
      }
    }
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Generic, AtPixelsRightOfTheCurrentPixelReadZeroAndSkippedPixelsStayWhite) {
  RecordingModule module;
  std::mt19937 rng(3);
  Bytes data(300);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  // An AT pixel on the current row to the right reads 0, so it decodes like one pointing at an empty pixel
  // above the region.
  const int32_t right[8] = {2, 0, -3, -1, 2, -2, -2, -2};
  const int32_t outside[8] = {0, -100, -3, -1, 2, -2, -2, -2};
  CJBig2_Image* a = DecodeRegion(&module, data, 50, 20, 0, false, right, false);
  CJBig2_Image* b = DecodeRegion(&module, data, 50, 20, 0, false, outside, false);
  EXPECT_TRUE(jbig2test::PageFromImage(a) == jbig2test::PageFromImage(b));
  delete a;
  delete b;
  // Every pixel skipped: nothing decoded, all white.
  CJBig2_Image* skip = New<CJBig2_Image>(&module, 50, 20);
  skip->Fill(true);
  Bytes ones(300, 0x00);
  CJBig2_Image* c = DecodeRegion(&module, ones, 50, 20, 0, false, kNominal[0], false, skip);
  for (int32_t i = 0; i < c->m_nStride * 20; ++i) ASSERT_EQ(0, c->m_pData[i]);
  delete c;
  delete skip;
}

TEST(Jbig2Generic, FirstTypicalPredictionBitMakesRowZeroWhite) {
  // The first decision (the SLTP context) is 1: row 0 copies the white row above the region.
  jbig2test::Picture p(40, 3);
  for (int32_t x = 0; x < 40; x += 3) p.Set(x, 1, 1);
  const Bytes data = jbig2test::EncodeGenericRegion(p, 0, true);
  RecordingModule module;
  CJBig2_Image* im = DecodeRegion(&module, data, 40, 3, 0, true, kNominal[0], false);
  for (int32_t x = 0; x < 40; ++x) {
    EXPECT_EQ(0, im->GetPixel(x, 0));
    EXPECT_EQ(x % 3 == 0 ? 1 : 0, im->GetPixel(x, 1));
  }
  delete im;
}

TEST(Jbig2Generic, ProgressiveDecodingReturnsBandByBand) {
  RecordingModule module;
  const jbig2test::Picture p = jbig2test::TextLikePicture(60, 120, 9);
  for (uint8_t tmpl : {uint8_t{0}, uint8_t{2}}) {
    const uint32_t rows = tmpl == 0 ? 10 : 120;
    const Bytes data = jbig2test::EncodeGenericRegion(p, tmpl, false);
    CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
    CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
    decoder->Init(s);
    JBig2ArithCtx* contexts = JBig2_AllocContexts(&module, JBig2_GenericContextCount(tmpl));
    CJBig2_GenericRegionProc* proc = New<CJBig2_GenericRegionProc>(&module);
    proc->GBW = 60;
    proc->GBH = rows;
    proc->GBTEMPLATE = tmpl;
    for (int i = 0; i < 8; ++i) proc->GBAT[i] = kNominal[tmpl][i];
    jbig2test::AlwaysPause pause;
    CJBig2_Image* image = nullptr;
    std::vector<JBig2Rect> bands;
    int32_t status = proc->StartDecodeArith(&image, decoder, contexts, &pause);
    bands.push_back(proc->GetReplaceRect());
    while (status == JBIG2_STATUS_TOBECONTINUED) {
      status = proc->ContinueDecode(&pause);
      bands.push_back(proc->GetReplaceRect());
    }
    EXPECT_EQ(JBIG2_STATUS_FINISHED, status);
    if (tmpl == 0) {
      ASSERT_EQ(10u, bands.size());
      for (int32_t n = 0; n < 10; ++n) EXPECT_TRUE(bands[n] == (JBig2Rect{0, n, 60, n + 1})) << n;
    } else {
      // The template-2 fast routine asks only after rows 0, 50 and 100.
      ASSERT_EQ(4u, bands.size());
      EXPECT_TRUE(bands[0] == (JBig2Rect{0, 0, 60, 1}));
      EXPECT_TRUE(bands[1] == (JBig2Rect{0, 1, 60, 51}));
      EXPECT_TRUE(bands[2] == (JBig2Rect{0, 51, 60, 101}));
      EXPECT_TRUE(bands[3] == (JBig2Rect{0, 101, 60, 120}));
    }
    for (uint32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < 60; ++x) ASSERT_EQ(p.Get(x, static_cast<int32_t>(y)), image->GetPixel(x, static_cast<int32_t>(y)));
    delete image;
    delete proc;
    module.Free(contexts);
    delete decoder;
    delete s;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Generic, AllWhiteMmrRegionIsAllZero) {
  std::vector<uint8_t> white(((100 + 7) / 8) * 30, 0xFF);
  CCodec_FaxModule fax;
  uint8_t* coded = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(fax.Encode(white.data(), 100, 30, (100 + 7) / 8, coded, size));
  RecordingModule module;
  CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, coded, size);
  CJBig2_GenericRegionProc* proc = New<CJBig2_GenericRegionProc>(&module);
  proc->MMR = true;
  proc->GBW = 100;
  proc->GBH = 30;
  CJBig2_Image* image = nullptr;
  EXPECT_EQ(JBIG2_STATUS_FINISHED, proc->StartDecodeMMR(&image, s));
  ASSERT_TRUE(image);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(0, image->GetPixel(x, y));
  delete image;
  delete proc;
  delete s;
  TV_Free(coded, 0);
}

TEST(Jbig2Generic, CodedDataThatRunOutFailAHugeRegion) {
  RecordingModule module;
  const Bytes data = {0x00, 0x00};
  const int32_t* at = kNominal[0];
  CJBig2_Image* im = DecodeRegion(&module, data, 4000, 4000, 0, false, at, false);
  EXPECT_EQ(nullptr, im);
  ASSERT_FALSE(module.errors.empty());
  EXPECT_EQ(0u, module.errors.back().find("Generic region decoding procedure: coded data end before row "));
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Refinement, FastAndGeneralPathsGiveTheSameBits) {
  RecordingModule module;
  std::mt19937 rng(11);
  for (int iter = 0; iter < 120; ++iter) {
    const uint32_t tmpl = iter % 2;
    const bool tpgron = (iter / 2) % 2;
    const int32_t rw = 1 + rng() % 60, rh = 1 + rng() % 30;
    CJBig2_Image* ref = RandomImage(&module, rw, rh, &rng);
    // Clear some areas so that typical prediction finds uniform neighbourhoods.
    for (int32_t y = 0; y < rh; ++y)
      for (int32_t x = 0; x < rw; ++x)
        if ((x / 7 + y / 5) % 3 == 0) ref->SetPixel(x, y, (x / 7) % 2);
    Bytes data(40 + rng() % 150);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    CJBig2_Image* images[2];
    for (int general = 0; general < 2; ++general) {
      CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
      CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
      decoder->Init(s);
      JBig2ArithCtx* contexts = JBig2_AllocContexts(&module, JBig2_RefinementContextCount(tmpl));
      CJBig2_RefinementRegionProc* proc = New<CJBig2_RefinementRegionProc>(&module);
      std::mt19937 params(static_cast<uint32_t>(iter));
      proc->GRW = iter % 5 == 0 ? static_cast<uint32_t>(rw) : 1 + params() % 70;
      proc->GRH = 1 + params() % 35;
      proc->GRTEMPLATE = tmpl;
      proc->GRREFERENCE = ref;
      proc->GRREFERENCEDX = iter % 5 == 0 ? 0 : static_cast<int32_t>(params() % 21) - 10;
      proc->GRREFERENCEDY = static_cast<int32_t>(params() % 11) - 5;
      proc->TPGRON = tpgron;
      for (int i = 0; i < 4; ++i) proc->GRAT[i] = iter % 3 == 0 ? -1 : static_cast<int32_t>(params() % 7) - 3;
      proc->SetForceGeneralPath(general == 1);
      images[general] = proc->Decode(decoder, contexts);
      delete proc;
      module.Free(contexts);
      delete decoder;
      delete s;
    }
    ASSERT_TRUE(images[0] && images[1]);
    EXPECT_TRUE(jbig2test::PageFromImage(images[0]) == jbig2test::PageFromImage(images[1]))
        << "iteration " << iter << " template " << tmpl << " tpgron " << tpgron;
    delete images[0];
    delete images[1];
    delete ref;
  }
  EXPECT_EQ(0, module.live);
}

TEST(Jbig2Refinement, TypicalPredictionOverWhiteAndEmptySizes) {
  RecordingModule module;
  // The first decision (the typical-prediction context) turns LTP on; over an all-white reference every pixel
  // is then white without decoding.
  jbig2test::MQEncoder enc;
  std::vector<jbig2test::MQEncoder::Context> cx(8192);
  enc.Encode(&cx[0x0010], 1);
  for (int i = 0; i < 29; ++i) enc.Encode(&cx[0x0010], 0);
  const Bytes data = enc.Finish();
  CJBig2_Image* ref = New<CJBig2_Image>(&module, 30, 30);
  ref->Fill(false);
  CJBig2_BitStream* s = New<CJBig2_BitStream>(&module, data.data(), static_cast<uint32_t>(data.size()));
  CJBig2_ArithDecoder* decoder = New<CJBig2_ArithDecoder>(&module);
  decoder->Init(s);
  JBig2ArithCtx* contexts = JBig2_AllocContexts(&module, 8192);
  CJBig2_RefinementRegionProc* proc = New<CJBig2_RefinementRegionProc>(&module);
  proc->GRW = 30;
  proc->GRH = 30;
  proc->GRREFERENCE = ref;
  proc->TPGRON = true;
  for (int i = 0; i < 4; ++i) proc->GRAT[i] = -1;
  CJBig2_Image* image = proc->Decode(decoder, contexts);
  ASSERT_TRUE(image && image->m_pData);
  for (int32_t i = 0; i < image->m_nStride * 30; ++i) ASSERT_EQ(0, image->m_pData[i]);
  delete image;
  proc->GRW = 0;
  image = proc->Decode(decoder, contexts);
  ASSERT_TRUE(image);
  EXPECT_EQ(nullptr, image->m_pData);
  delete image;
  delete proc;
  module.Free(contexts);
  delete decoder;
  delete s;
  delete ref;
}

}  // namespace
