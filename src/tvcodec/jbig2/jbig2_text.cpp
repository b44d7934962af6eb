/*
 * Decodes a text region through one template, Decode, which reads every value through a source:
 * ArithSource takes values from arithmetic integer decoders, and HuffmanSource takes them from
 * Huffman tables and raw bits on a bit stream. DecodeArith and DecodeHuffman build the source and
 * call Decode. Decode reads the strip T deltas, then for each instance its S position, strip
 * offset, symbol ID and optional refinement, and hands the symbol or its refined copy to Place.
 * Place takes the composing work from the meter, then draws into the region bitmap, or straight
 * onto a page when a direct target is set. JBig2_DecodeSymbolIDHuffmanTable reads the run-coded
 * code lengths behind Huffman-coded symbol IDs.
 */
#include "tvcodec/jbig2/jbig2_text.h"

#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_huffman.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_refinement.h"

namespace {

// Where the values of the procedure come from in arithmetic coding: the integer decoders, on a copy of the
// arithmetic decoder's registers that the procedure holds while it decodes values and hands back to the decoder
// (Store) whenever the decoder itself is used.
struct ArithSource {
  static constexpr bool kHuffman = false;
  static constexpr const char* kForm = "arith";
  CJBig2_ArithDecoder* decoder;
  const JBig2IntDecoderState* ia;
  JBig2ArithState s;
  // Store must run before anything uses the decoder itself, and Load after it, or the copy and the
  // decoder's registers drift apart.
  void Store() { decoder->m_State = s; }
  void Load() { s = decoder->m_State; }
  // 0 a value, 1 out-of-band, -1 failure.
  int32_t DT(int32_t* v) { return ia->IADT->Decode(s, v); }
  int32_t FS(int32_t* v) { return ia->IAFS->Decode(s, v); }
  int32_t DS(int32_t* v) { return ia->IADS->Decode(s, v); }
  int32_t IT(uint32_t, int32_t* v) { return ia->IAIT->Decode(s, v); }
  int32_t RI(int32_t* v) { return ia->IARI->Decode(s, v); }
  int32_t RDW(int32_t* v) { return ia->IARDW->Decode(s, v); }
  int32_t RDH(int32_t* v) { return ia->IARDH->Decode(s, v); }
  int32_t RDX(int32_t* v) { return ia->IARDX->Decode(s, v); }
  int32_t RDY(int32_t* v) { return ia->IARDY->Decode(s, v); }
  // Decoding past the end of the data is bounded by the decoder's guard: every instance counts as one value.
  // The guard counts nothing, and cannot end the decoding, until the decoder's decisions come from past its
  // data (JBig2ArithState::IsPastData).
  bool Exhausted() {
    // Store first, so the guard sees the registers the integer decoders have actually reached.
    if (!s.IsPastData()) return false;
    Store();
    decoder->NoteDecoded(1);
    return decoder->IsExhausted();
  }
};

// Where they come from in Huffman coding: the tables over the bit stream.
struct HuffmanSource {
  static constexpr bool kHuffman = true;
  static constexpr const char* kForm = "huffman";
  CJBig2_BitStream* stream;
  const CJBig2_TextRegionProc* proc;
  int32_t Value(const CJBig2_HuffmanTable* table, int32_t* v) { return table->Decode(stream, v); }
  int32_t DT(int32_t* v) { return Value(proc->SBHUFFDT, v); }
  int32_t FS(int32_t* v) { return Value(proc->SBHUFFFS, v); }
  int32_t DS(int32_t* v) { return Value(proc->SBHUFFDS, v); }
  // The strip offset is a plain number of the given width in bits, and the refinement flag a
  // single bit.
  int32_t IT(uint32_t bits, int32_t* v) { return stream->ReadNBits(bits, v); }
  int32_t RI(int32_t* v) { return stream->ReadNBits(1, v); }
  int32_t RDW(int32_t* v) { return Value(proc->SBHUFFRDW, v); }
  int32_t RDH(int32_t* v) { return Value(proc->SBHUFFRDH, v); }
  int32_t RDX(int32_t* v) { return Value(proc->SBHUFFRDX, v); }
  int32_t RDY(int32_t* v) { return Value(proc->SBHUFFRDY, v); }
  // Huffman decoding ends only through a failed read, which Decode reports as too short.
  bool Exhausted() { return false; }
};

// The instance's symbol ID.
bool DecodeID(ArithSource& src, const CJBig2_TextRegionProc*, uint32_t* ID) {
  *ID = src.ia->IAID->Decode(src.s);
  return true;
}

bool DecodeID(HuffmanSource& src, const CJBig2_TextRegionProc* proc, uint32_t* ID) {
  // Without prefix codes the ID is read raw; with them, a negative Read result is a failure.
  if (!proc->SBSYMCODES) return src.stream->ReadNBits(proc->SBSYMCODELEN, ID) == 0;
  const int64_t found = proc->SBSYMCODES->Read(src.stream);
  if (found < 0) return false;
  *ID = static_cast<uint32_t>(found);
  return true;
}

// The refinement procedure's parameters for an instance of the symbol with the decoded deltas; false, with the
// reason reported, for a negative size.
bool SetUpRefinement(const CJBig2_TextRegionProc* proc, CJBig2_RefinementRegionProc* grrd, const CJBig2_Image* symbol,
                     int32_t RDW, int32_t RDH, int32_t RDX, int32_t RDY, const char* form) {
  // Sizes are computed in 64 bits, so a shrink larger than the symbol shows as negative: width 3
  // with RDW -5 gives -2, which is refused.
  const int64_t width = static_cast<int64_t>(symbol->m_nWidth) + RDW;
  const int64_t height = static_cast<int64_t>(symbol->m_nHeight) + RDH;
  if (width < 0 || height < 0) {
    proc->GetModule()->ReportError("text region decoding procedure (%s): Invalid RDWI or RDHI value.", form);
    return false;
  }
  // Offsets beyond 32 bits put every reference pixel outside the reference, as a large one does.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < -0x40000000 ? -0x40000000 : v > 0x40000000 ? 0x40000000 : v);
  };
  // Sizes that do not fit 32 bits saturate to the largest unsigned value.
  grrd->GRW = width > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(width);
  grrd->GRH = height > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(height);
  grrd->GRTEMPLATE = proc->SBRTEMPLATE;
  grrd->GRREFERENCE = symbol;
  // The reference offset is half the size delta, shifted toward minus infinity, plus the position
  // delta: RDW -3 and RDX 1 give -2 + 1 = -1.
  grrd->GRREFERENCEDX = clamp((static_cast<int64_t>(RDW) >> 1) + RDX);
  grrd->GRREFERENCEDY = clamp((static_cast<int64_t>(RDH) >> 1) + RDY);
  // Typical prediction is always off for instance refinements.
  grrd->TPGRON = false;
  for (int i = 0; i < 4; ++i) grrd->GRAT[i] = proc->SBRAT[i];
  return true;
}

CJBig2_Image* RefineInstance(ArithSource& src, const CJBig2_TextRegionProc* proc, JBig2ArithCtx* grContext,
                             const CJBig2_Image* symbol, int32_t RDW, int32_t RDH, int32_t RDX, int32_t RDY) {
  // A failed allocation leaves image null, so the caller sees a plain failure.
  CJBig2_RefinementRegionProc* grrd = new (proc->GetModule()) CJBig2_RefinementRegionProc;
  CJBig2_Image* image = nullptr;
  if (grrd) grrd->m_pWork = proc->m_pWork;
  if (grrd && SetUpRefinement(proc, grrd, symbol, RDW, RDH, RDX, RDY, ArithSource::kForm)) {
    // The refinement decoder shares the arithmetic decoder, so the registers go back before it
    // runs and are reloaded after, letting the next integer decode continue from its bits.
    src.Store();
    image = grrd->Decode(src.decoder, grContext);
    src.Load();
  }
  delete grrd;
  return image;
}

CJBig2_Image* RefineInstance(HuffmanSource& src, const CJBig2_TextRegionProc* proc, JBig2ArithCtx* grContext,
                             const CJBig2_Image* symbol, int32_t RDW, int32_t RDH, int32_t RDX, int32_t RDY) {
  CJBig2_Module* module = proc->GetModule();
  int32_t BMSIZE;
  // The refinement data's byte size comes first; a failed read or a negative size counts as too
  // short.
  if (proc->SBHUFFRSIZE->Decode(src.stream, &BMSIZE) != 0 || BMSIZE < 0) {
    module->ReportError("text region decoding procedure (huffman): too short.");
    return nullptr;
  }
  // The refinement data starts on a byte boundary and is handed exactly BMSIZE bytes.
  src.stream->AlignByte();
  CJBig2_RefinementRegionProc* grrd = new (module) CJBig2_RefinementRegionProc;
  CJBig2_Image* image = nullptr;
  if (grrd) grrd->m_pWork = proc->m_pWork;
  if (grrd && SetUpRefinement(proc, grrd, symbol, RDW, RDH, RDX, RDY, HuffmanSource::kForm))
    image = JBig2_DecodeRefinementData(src.stream, static_cast<uint32_t>(BMSIZE), grrd, grContext);
  delete grrd;
  return image;
}

// Gives the smallest n with 2^n >= strips: 1 gives 0, 4 gives 2, 5 gives 3.
uint32_t Log2(uint32_t strips) {
  uint32_t n = 0;
  while ((1u << n) < strips) ++n;
  return n;
}

}  // namespace

bool CJBig2_TextRegionProc::Place(CJBig2_Image* pRegion, const CJBig2_Image* IBI, int64_t TI, int64_t* CURS) const {
  const int64_t WI = IBI->m_nWidth, HI = IBI->m_nHeight;
  // For right-hand corners (or top-hand ones when transposed) the cursor moves across the symbol
  // before it is placed, so S is its far edge. For example, with REFCORNER 3, CURS 10 and WI 4,
  // CURS becomes 13 and x = 13 - 4 + 1 = 10.
  if (!TRANSPOSED && (REFCORNER == 2 || REFCORNER == 3)) *CURS += WI - 1;
  if (TRANSPOSED && (REFCORNER == 0 || REFCORNER == 2)) *CURS += HI - 1;
  const int64_t SI = *CURS;
  int64_t x, y;
  if (!TRANSPOSED) {
    x = REFCORNER == 2 || REFCORNER == 3 ? SI - WI + 1 : SI;
    y = REFCORNER == 0 || REFCORNER == 2 ? TI - HI + 1 : TI;
  } else {
    x = REFCORNER == 2 || REFCORNER == 3 ? TI - WI + 1 : TI;
    y = REFCORNER == 0 || REFCORNER == 2 ? SI - HI + 1 : SI;
  }
  // Composing refuses positions far outside; anything beyond 32 bits lies there too.
  if (m_pTarget) {
    // With a direct target, the position is moved by the region's place and composing is clipped
    // to the region's rectangle; the 64-bit coordinates pass through unchanged.
    if (!JBig2_Spend(m_pWork, m_pTarget->ComposeWork(x + m_TargetX, y + m_TargetY, IBI, &m_TargetClip))) return false;
    m_pTarget->ComposeFromClipped(x + m_TargetX, y + m_TargetY, IBI, SBCOMBOP, m_TargetClip);
  } else if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
    if (!JBig2_Spend(m_pWork, pRegion->ComposeWork(x, y, IBI, nullptr))) return false;
    pRegion->ComposeFrom(static_cast<int32_t>(x), static_cast<int32_t>(y), IBI, SBCOMBOP);
  }
  // The other corners move the cursor after placing, so the next DS counts from the symbol's far
  // edge.
  if (!TRANSPOSED && (REFCORNER == 0 || REFCORNER == 1)) *CURS += WI - 1;
  if (TRANSPOSED && (REFCORNER == 1 || REFCORNER == 3)) *CURS += HI - 1;
  return true;
}

template <class Source>
CJBig2_Image* CJBig2_TextRegionProc::Decode(Source& src, JBig2ArithCtx* grContext) {
  CJBig2_Module* module = GetModule();
  const char* form = Source::kForm;
  // A direct target gets a 0 x 0 bitmap. An SBW above JBIG2_MAX_IMAGE_WIDTH or an SBH above the
  // int32 range gives a zero dimension.
  CJBig2_Image* SBREG =
      m_pTarget ? new (module) CJBig2_Image(0, 0)
                : new (module) CJBig2_Image(SBW <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(SBW) : 0,
                                            SBH <= 0x7FFFFFFF ? static_cast<int32_t>(SBH) : 0);
  if (!SBREG) return nullptr;
  auto fail = [&]() -> CJBig2_Image* {
    delete SBREG;
    return nullptr;
  };
  auto tooMuchWork = [&]() -> CJBig2_Image* {
    module->ReportError("text region decoding procedure (%s): placing %u instances in a region of %u x %u takes "
                        "too much work.",
                        form, SBNUMINSTANCES, SBW, SBH);
    return fail();
  };
  // Filling the bitmap is charged as words per row times rows before it happens.
  if (SBREG->m_pData && !JBig2_Spend(m_pWork, JBig2_RowWords(static_cast<uint32_t>(SBREG->m_nWidth)) *
                                                  static_cast<uint32_t>(SBREG->m_nHeight)))
    return tooMuchWork();
  SBREG->Fill(SBDEFPIXEL);
  auto tooShort = [&]() -> CJBig2_Image* {
    module->ReportError("text region decoding procedure (%s): too short.", form);
    return fail();
  };
  int32_t value;
  if (src.DT(&value) != 0) return tooShort();
  // The first DT is taken negatively, so the first strip's own DT is added to it: SBSTRIPS 4 with
  // DTs 1 then 3 gives STRIPT -4 + 12 = 8.
  int64_t STRIPT = -static_cast<int64_t>(value) * SBSTRIPS;
  int64_t FIRSTS = 0;
  uint32_t NINSTANCES = 0;
  const uint32_t stripBits = Log2(SBSTRIPS);
  while (NINSTANCES < SBNUMINSTANCES) {
    if (src.DT(&value) != 0) return tooShort();
    STRIPT += static_cast<int64_t>(value) * SBSTRIPS;
    bool first = true;
    int64_t CURS = 0;
    // Instances of one strip. The first is placed by FS relative to FIRSTS, which accumulates
    // across strips; each later one by DS plus SBDSOFFSET relative to the cursor. An out-of-band
    // DS ends the strip.
    for (;;) {
      if (src.Exhausted()) {
        module->ReportError("text region decoding procedure (%s): coded data end before the region does.", form);
        return fail();
      }
      // Decoding an instance's values is work wherever the instance lands, off the region too.
      if (!JBig2_Spend(m_pWork, kInstanceWork)) return tooMuchWork();
      if (first) {
        if (src.FS(&value) != 0) return tooShort();
        FIRSTS += value;
        CURS = FIRSTS;
        first = false;
      } else {
        const int32_t ret = src.DS(&value);
        if (ret == 1) break;
        if (ret != 0) return tooShort();
        CURS += static_cast<int64_t>(value) + SBDSOFFSET;
      }
      // In arithmetic coding, decoding stops once the count is reached, right after the next S
      // value is read.
      if (!Source::kHuffman && NINSTANCES >= SBNUMINSTANCES) return SBREG;
      int32_t CURT = 0;
      // With a single strip, CURT stays 0 and nothing is read.
      if (SBSTRIPS != 1 && src.IT(stripBits, &CURT) != 0) return tooShort();
      const int64_t TI = STRIPT + CURT;
      uint32_t ID = 0;
      if (!DecodeID(src, this, &ID)) return tooShort();
      if (ID >= SBNUMSYMS) {
        module->ReportError("text region decoding procedure (%s): symbol id out of range.(%u/%u)", form, ID,
                            SBNUMSYMS);
        return fail();
      }
      int32_t RI = 0;
      if (SBREFINE && src.RI(&RI) != 0) return tooShort();
      const CJBig2_Image* symbol = SBSYMS[ID];
      if (!symbol) {
        // A symbol without pixels: Huffman coding passes an unrefined one over, everything else fails.
        if (Source::kHuffman && !RI) continue;
        return fail();
      }
      CJBig2_Image* refined = nullptr;
      if (RI) {
        int32_t RDW, RDH, RDX, RDY;
        if (src.RDW(&RDW) != 0 || src.RDH(&RDH) != 0 || src.RDX(&RDX) != 0 || src.RDY(&RDY) != 0)
          return tooShort();
        refined = RefineInstance(src, this, grContext, symbol, RDW, RDH, RDX, RDY);
        // A null image caused by the work meter refusing is reported as too much work; any other
        // null is a plain failure.
        if (!refined) return m_pWork && m_pWork->WasRefused() ? tooMuchWork() : fail();
      }
      const CJBig2_Image* IBI = refined ? refined : symbol;
      const bool placed = Place(SBREG, IBI, TI, &CURS);
      // The refined copy belongs to this instance only and is freed whether or not it was placed.
      delete refined;
      if (!placed) return tooMuchWork();
      ++NINSTANCES;
    }
  }
  return SBREG;
}

CJBig2_Image* CJBig2_TextRegionProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* grContext,
                                                 const JBig2IntDecoderState* pState) {
  CJBig2_Module* module = GetModule();
  JBig2IntDecoderState own = {};
  if (!pState) {
    // Decoders made here serve only this region; IAID is sized by SBSYMCODELEN.
    own.IADT = new (module) CJBig2_ArithIntDecoder;
    own.IAFS = new (module) CJBig2_ArithIntDecoder;
    own.IADS = new (module) CJBig2_ArithIntDecoder;
    own.IAIT = new (module) CJBig2_ArithIntDecoder;
    own.IARI = new (module) CJBig2_ArithIntDecoder;
    own.IARDW = new (module) CJBig2_ArithIntDecoder;
    own.IARDH = new (module) CJBig2_ArithIntDecoder;
    own.IARDX = new (module) CJBig2_ArithIntDecoder;
    own.IARDY = new (module) CJBig2_ArithIntDecoder;
    own.IAID = new (module) CJBig2_ArithIaidDecoder(SBSYMCODELEN);
  }
  const JBig2IntDecoderState* ia = pState ? pState : &own;
  CJBig2_Image* result = nullptr;
  const CJBig2_ArithIntDecoder* ints[] = {ia->IADT, ia->IAFS, ia->IADS,  ia->IAIT,  ia->IARI,
                                          ia->IARDW, ia->IARDH, ia->IARDX, ia->IARDY};
  // If any decoder is missing or invalid, nothing is decoded and the result is null, with no
  // reason reported here.
  bool valid = ia->IAID && ia->IAID->IsValid();
  for (const CJBig2_ArithIntDecoder* d : ints) valid = valid && d && d->IsValid();
  if (valid) {
    ArithSource src = {pArithDecoder, ia, pArithDecoder->m_State};
    result = Decode(src, grContext);
    // The final registers go back to the caller's decoder even when decoding failed.
    src.Store();
  }
  if (!pState) {
    // Only decoders made here are freed; borrowed ones stay with their owner.
    delete own.IADT;
    delete own.IAFS;
    delete own.IADS;
    delete own.IAIT;
    delete own.IARI;
    delete own.IARDW;
    delete own.IARDH;
    delete own.IARDX;
    delete own.IARDY;
    delete own.IAID;
  }
  return result;
}

CJBig2_Image* CJBig2_TextRegionProc::DecodeHuffman(CJBig2_BitStream* pStream, JBig2ArithCtx* grContext) {
  HuffmanSource src = {pStream, this};
  return Decode(src, grContext);
}

bool JBig2_DecodeSymbolIDHuffmanTable(CJBig2_Module* pModule, CJBig2_BitStream* pStream, uint32_t SBNUMSYMS,
                                      JBig2CanonicalCode* pCodes) {
  // The 35 run codes' own prefix lengths, then the run codes giving every symbol's code length.
  int32_t runLengths[35];
  // Each of the 35 run codes has a 4-bit prefix length.
  for (int32_t& len : runLengths) {
    uint32_t v;
    if (pStream->ReadNBits(4, &v) != 0) return false;
    len = static_cast<int32_t>(v);
  }
  JBig2CanonicalCode runCodes;
  if (!runCodes.Build(pModule, runLengths, 35)) {
    runCodes.Release(pModule);
    return false;
  }
  // At least one element is allocated, so zero symbols still get a buffer.
  int32_t* lengths = static_cast<int32_t*>(pModule->Malloc2(sizeof(int32_t), SBNUMSYMS ? SBNUMSYMS : 1));
  bool ok = lengths != nullptr;
  uint32_t i = 0;
  while (ok && i < SBNUMSYMS) {
    const int64_t run = runCodes.Read(pStream);
    if (run < 0) {
      ok = false;
      break;
    }
    uint32_t repeat = 1;
    int32_t value = 0;
    uint32_t extra;
    // Run codes 0 to 31 are literal lengths. Code 32 repeats the previous length 3 to 6 times (0
    // for the first symbol). Code 33 gives 3 to 10 zeros, and code 34 gives 11 to 138 zeros: code
    // 34 with extra 5 gives 16 zeros.
    if (run < 32) {
      value = static_cast<int32_t>(run);
    } else if (run == 32) {
      ok = pStream->ReadNBits(2, &extra) == 0;
      repeat = extra + 3;
      value = i ? lengths[i - 1] : 0;
    } else if (run == 33) {
      ok = pStream->ReadNBits(3, &extra) == 0;
      repeat = extra + 3;
    } else {
      ok = pStream->ReadNBits(7, &extra) == 0;
      repeat = extra + 11;
    }
    // A repeat past the remaining symbols fails: with 2 left, a repeat of 3 is refused. The
    // subtraction cannot wrap, since i never exceeds SBNUMSYMS.
    if (!ok || repeat > SBNUMSYMS - i) {
      ok = false;
      break;
    }
    for (uint32_t r = 0; r < repeat; ++r) lengths[i++] = value;
  }
  // The run codes are released on every path, and the lengths are freed once the symbol codes are
  // built from them.
  runCodes.Release(pModule);
  if (ok) ok = pCodes->Build(pModule, lengths, SBNUMSYMS);
  pModule->Free(lengths);
  return ok;
}
