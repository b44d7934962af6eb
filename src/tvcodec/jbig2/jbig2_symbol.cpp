/*
 * Decodes the data of a symbol dictionary segment, in its arithmetic or Huffman form, into a new
 * CJBig2_SymbolDict. Prepare puts the input symbols and room for the new ones into one pointer
 * array. The decode then reads height classes: each is a height step, then width steps until
 * out-of-band. Each new symbol's slot is filled from a generic region, a single refinement or an
 * aggregate text region, or, in the Huffman form without aggregation, by cutting the class's
 * collective bitmap. Export then reads the alternating export runs and builds the dictionary, and
 * Release frees whatever new symbols the dictionary did not take.
 */
#include "tvcodec/jbig2/jbig2_symbol.h"

#include <cstring>

#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_generic.h"
#include "tvcodec/jbig2/jbig2_huffman.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_refinement.h"
#include "tvcodec/jbig2/jbig2_text.h"

namespace {

// The smallest n with 2^n >= count (0 for 0 or 1).
uint8_t CodeLength(uint64_t count) {
  // Example: count 5 tries 1, 2 and 4, all below 5, and stops at n = 3 because 8 >= 5. Callers use
  // it after Prepare has capped the total at 0x10000000, so the shift stays small.
  uint8_t n = 0;
  while ((static_cast<uint64_t>(1) << n) < count) ++n;
  return n;
}

}  // namespace

// The dictionary's own SDNUMEXSYMS counts only the entries Export filled, one at a time, so a
// dictionary dropped half built deletes just those bitmaps. The template contexts are freed here
// only when m_bContextRetained says the dictionary holds them.
CJBig2_SymbolDict::~CJBig2_SymbolDict() {
  CJBig2_Module* module = GetModule();
  for (uint32_t i = 0; i < SDNUMEXSYMS; ++i) delete SDEXSYMS[i];
  module->Free(SDEXSYMS);
  if (m_bContextRetained) {
    module->Free(m_gbContext);
    module->Free(m_grContext);
  }
}

// Must run before any decode. The array holds the SDNUMINSYMS input pointers, which are not owned
// here, followed by one slot per new symbol. The total is capped so that Malloc2's count fits, and
// with no symbols at all one slot is still requested, so that a null result means only failure.
bool CJBig2_SymbolDictProc::Prepare() {
  const uint64_t total = static_cast<uint64_t>(SDNUMINSYMS) + SDNUMNEWSYMS;
  if (total > 0x10000000) return false;
  m_pSymbols = static_cast<CJBig2_Image**>(
      GetModule()->Malloc2(sizeof(CJBig2_Image*), total ? static_cast<uint32_t>(total) : 1));
  if (!m_pSymbols) return false;
  for (uint32_t i = 0; i < SDNUMINSYMS; ++i) m_pSymbols[i] = SDINSYMS[i];
  m_nDecoded = 0;
  return true;
}

// Deletes only the new symbols decoded so far, never the input ones. Export cleared the slots of
// the symbols it moved, and deleting null does nothing, so no bitmap is freed twice. Does nothing
// when Prepare never made the array.
void CJBig2_SymbolDictProc::Release() {
  if (!m_pSymbols) return;
  for (uint32_t i = 0; i < m_nDecoded; ++i) delete m_pSymbols[SDNUMINSYMS + i];
  GetModule()->Free(m_pSymbols);
  m_pSymbols = nullptr;
  m_nDecoded = 0;
}

// Reads export runs through next, which returns a negative value after a failure it has already
// reported, 0 with a run length, or a positive value for out-of-band, which is refused here. Runs
// alternate between not exported and exported, starting with not exported, and must cover every
// symbol exactly. For example, a total of 5 with runs 2 and 3 exports symbols 2 to 4.
template <class NextRun>
CJBig2_SymbolDict* CJBig2_SymbolDictProc::Export(NextRun next, const char* form) {
  CJBig2_Module* module = GetModule();
  const uint32_t total = SDNUMINSYMS + SDNUMNEWSYMS;
  uint8_t* exported = static_cast<uint8_t*>(module->Malloc(total ? total : 1));
  if (!exported) return nullptr;
  memset(exported, 0, total);
  uint32_t EXINDEX = 0;
  uint8_t CUREXFLAG = 0;
  // Every run but the first covers a symbol where the runs alternate; a run of none between two others changes
  // nothing, so room for one beside each is enough. Runs of none could otherwise go on for as long as the data (or
  // the allowance for decoding past their end) lasts.
  const uint64_t most = 2 * static_cast<uint64_t>(total) + 2;
  for (uint64_t runs = 0; EXINDEX < total; ++runs) {
    // Example: with 3 symbols, most is 8, so runs 0 to 7 may be read and the ninth run is refused.
    if (runs == most) {
      module->ReportError("symbol dictionary decoding procedure (%s): more export runs than symbols.", form);
      module->Free(exported);
      return nullptr;
    }
    int32_t EXRUNLENGTH;
    const int32_t ret = next(&EXRUNLENGTH);
    if (ret < 0) {
      module->Free(exported);
      return nullptr;
    }
    // A run longer than the symbols left would overrun exported. A run that ends exactly at total
    // ends the loop.
    if (ret > 0 || EXRUNLENGTH < 0 || static_cast<uint32_t>(EXRUNLENGTH) > total - EXINDEX) {
      module->ReportError("symbol dictionary decoding procedure (%s): Invalid EXRUNLENGTH value.", form);
      module->Free(exported);
      return nullptr;
    }
    memset(exported + EXINDEX, CUREXFLAG, static_cast<uint32_t>(EXRUNLENGTH));
    EXINDEX += static_cast<uint32_t>(EXRUNLENGTH);
    CUREXFLAG = !CUREXFLAG;
  }
  // The dictionary's array is sized by the declared SDNUMEXSYMS. Flagged symbols beyond that
  // number are skipped, and fewer flagged symbols leave the dictionary's count lower.
  CJBig2_SymbolDict* dict = new (module) CJBig2_SymbolDict;
  if (dict && SDNUMEXSYMS) {
    dict->SDEXSYMS = static_cast<CJBig2_Image**>(module->Malloc2(sizeof(CJBig2_Image*), SDNUMEXSYMS));
    if (!dict->SDEXSYMS) {
      delete dict;
      dict = nullptr;
    }
  }
  bool ok = dict != nullptr;
  for (uint32_t i = 0; i < total && ok; ++i) {
    if (!exported[i] || dict->SDNUMEXSYMS >= SDNUMEXSYMS) continue;
    CJBig2_Image* symbol = m_pSymbols[i];
    if (i < SDNUMINSYMS) {
      // Input symbols are copied: each dictionary owns its bitmaps. One without pixels is exported as such.
      if (symbol) {
        symbol = new (module) CJBig2_Image(*symbol);
        // A copy has failed when it is missing, or when it has no pixels although its source has
        // them. The loop then stops, and the partly filled dictionary is deleted along with the
        // symbols it already took.
        if (!symbol || (!symbol->m_pData && m_pSymbols[i]->m_pData)) {
          delete symbol;
          ok = false;
          break;
        }
      }
    } else {
      // New symbols are moved, not copied: the slot is cleared so that Release leaves the bitmap
      // to the dictionary. A null new symbol is exported as null.
      m_pSymbols[i] = nullptr;
    }
    dict->SDEXSYMS[dict->SDNUMEXSYMS++] = symbol;
  }
  module->Free(exported);
  if (!ok) {
    delete dict;
    return nullptr;
  }
  return dict;
}

// Called with the number of classes read before the next one. For example, with 4 new symbols
// classes 0 to 9 pass, and the eleventh class is refused.
bool CJBig2_SymbolDictProc::TooManyClasses(uint64_t classes, const char* form) const {
  // A height class without symbols adds none; room for one beside each class that has some is enough. Empty
  // classes could otherwise go on for as long as the data (or the allowance for decoding past their end) lasted.
  if (classes < 2 * static_cast<uint64_t>(SDNUMNEWSYMS) + 2) return false;
  GetModule()->ReportError("symbol dictionary decoding procedure (%s): more height classes than symbols.", form);
  return true;
}

// After a failed decode, adds a dictionary-level message if the shared work meter refused some
// work. Says nothing when there is no meter or it refused nothing.
void CJBig2_SymbolDictProc::ReportRefusedWork(const char* form) const {
  if (!m_pWork || !m_pWork->WasRefused()) return;
  GetModule()->ReportError("symbol dictionary decoding procedure (%s): decoding %u new symbols takes too much work.",
                           form, SDNUMNEWSYMS);
}

// Every integer, symbol ID and export run comes from pArithDecoder. gbContext serves the generic
// regions of plain symbols, and grContext serves the refinements, whether direct or inside
// aggregate text regions.
CJBig2_SymbolDict* CJBig2_SymbolDictProc::DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                                                      JBig2ArithCtx* grContext) {
  CJBig2_Module* module = GetModule();
  if (!Prepare()) return nullptr;
  // Thirteen integer decoders. The first six belong to the dictionary itself, and IA[6] to IA[12]
  // serve only the aggregate text regions. IA[3] and IA[4] are IARDX and IARDY here and are also
  // part of that state, so single refinements and aggregates share them.
  CJBig2_ArithIntDecoder* IA[13];
  for (CJBig2_ArithIntDecoder*& d : IA) d = new (module) CJBig2_ArithIntDecoder;
  CJBig2_ArithIntDecoder *IADH = IA[0], *IADW = IA[1], *IAAI = IA[2], *IARDX = IA[3], *IARDY = IA[4],
                         *IAEX = IA[5];
  const uint8_t SBSYMCODELEN = CodeLength(static_cast<uint64_t>(SDNUMINSYMS) + SDNUMNEWSYMS);
  // IAID's code length covers every symbol the dictionary can hold, input and new.
  CJBig2_ArithIaidDecoder* IAID = new (module) CJBig2_ArithIaidDecoder(SBSYMCODELEN);
  const JBig2IntDecoderState state = {IA[6], IA[7], IA[8], IA[9], IA[10], IA[11], IA[12], IA[3], IA[4], IAID};
  CJBig2_SymbolDict* dict = nullptr;
  // A decoder that could not be made or is not valid stops the decode before anything is read.
  // Deleting the null ones at the end does nothing.
  bool ok = IAID && IAID->IsValid();
  for (CJBig2_ArithIntDecoder* d : IA) ok = ok && d && d->IsValid();
  // Counts one step of decoding and asks whether the coded data, with what may be decoded past
  // their end, have run out. It is asked before each class, after each width and before each
  // export run, so that each loop ends once the data do.
  auto exhausted = [&]() {
    pArithDecoder->NoteDecoded(1);
    if (!pArithDecoder->IsExhausted()) return false;
    module->ReportError("symbol dictionary decoding procedure (arith): coded data end before the dictionary does.");
    return true;
  };
  int64_t HCHEIGHT = 0;
  // Classes are read until the declared number of new symbols is reached. The last class must
  // still close with an out-of-band width, because any further width is refused as one symbol too
  // many.
  for (uint64_t classes = 0; ok && m_nDecoded < SDNUMNEWSYMS; ++classes) {
    if (exhausted() || TooManyClasses(classes, "arith")) {
      ok = false;
      break;
    }
    int32_t HCDH;
    IADH->Decode(pArithDecoder, &HCDH);
    // HCHEIGHT sums signed steps in 64 bits, so no sum overflows. For example, a height of 10
    // followed by a step of -11 gives -1, which is refused.
    HCHEIGHT += HCDH;
    if (HCHEIGHT < 0 || HCHEIGHT > 65535) {
      module->ReportError("symbol dictionary decoding procedure (arith): invalid HCHEIGHT value.");
      ok = false;
      break;
    }
    int64_t SYMWIDTH = 0;
    for (;;) {
      int32_t DW;
      // A result of 1 is out-of-band and closes the class.
      if (IADW->Decode(pArithDecoder, &DW) == 1) break;
      if (exhausted()) {
        ok = false;
        break;
      }
      if (m_nDecoded >= SDNUMNEWSYMS) {
        module->ReportError("symbol dictionary decoding procedure (arith): NSYMSDECODED >= SDNUMNEWSYMS.");
        ok = false;
        break;
      }
      // Widths restart at 0 in each class, grow by signed steps and are checked like the height.
      SYMWIDTH += DW;
      if (SYMWIDTH < 0 || SYMWIDTH > 65535) {
        module->ReportError("symbol dictionary decoding procedure (arith): invalid SYMWIDTH value.");
        ok = false;
        break;
      }
      CJBig2_Image* BS = nullptr;
      // A symbol with zero height or zero width gets no bitmap and keeps a null slot.
      if (HCHEIGHT != 0 && SYMWIDTH != 0) {
        if (!SDREFAGG) {
          // A plain symbol is a SYMWIDTH x HCHEIGHT generic region with the dictionary's template
          // and AT pixels, decoded on the shared decoder and meter.
          CJBig2_GenericRegionProc* grd = new (module) CJBig2_GenericRegionProc;
          if (grd) {
            grd->m_pWork = m_pWork;
            grd->GBW = static_cast<uint32_t>(SYMWIDTH);
            grd->GBH = static_cast<uint32_t>(HCHEIGHT);
            grd->GBTEMPLATE = SDTEMPLATE;
            for (int i = 0; i < 8; ++i) grd->GBAT[i] = SDAT[i];
            BS = grd->DecodeArith(pArithDecoder, gbContext);
            delete grd;
          }
          if (!BS) {
            ok = false;
            break;
          }
        } else {
          int32_t REFAGGNINST;
          IAAI->Decode(pArithDecoder, &REFAGGNINST);
          // With more than one instance, the symbol is a text region built from earlier symbols,
          // each refined. SBNUMSYMS limits it to the input symbols and the symbols decoded before
          // this one, which are already in m_pSymbols.
          if (REFAGGNINST > 1) {
            CJBig2_TextRegionProc* trd = new (module) CJBig2_TextRegionProc;
            if (trd) {
              trd->m_pWork = m_pWork;
              trd->SBHUFF = false;
              trd->SBREFINE = true;
              trd->SBW = static_cast<uint32_t>(SYMWIDTH);
              trd->SBH = static_cast<uint32_t>(HCHEIGHT);
              trd->SBNUMINSTANCES = static_cast<uint32_t>(REFAGGNINST);
              trd->SBSTRIPS = 1;
              trd->SBNUMSYMS = SDNUMINSYMS + m_nDecoded;
              trd->SBSYMCODELEN = CodeLength(trd->SBNUMSYMS);
              trd->SBSYMS = m_pSymbols;
              trd->REFCORNER = 1;
              trd->SBRTEMPLATE = SDRTEMPLATE;
              for (int i = 0; i < 4; ++i) trd->SBRAT[i] = SDRAT[i];
              BS = trd->DecodeArith(pArithDecoder, grContext, &state);
              delete trd;
            }
            if (!BS) {
              ok = false;
              break;
            }
          } else if (REFAGGNINST == 1) {
            // With exactly one instance, the symbol refines one earlier symbol moved by (RDX,
            // RDY). An ID that is not yet decoded, or whose slot is null, ends the decode.
            uint32_t ID;
            int32_t RDX, RDY;
            IAID->Decode(pArithDecoder, &ID);
            IARDX->Decode(pArithDecoder, &RDX);
            IARDY->Decode(pArithDecoder, &RDY);
            if (ID >= SDNUMINSYMS + m_nDecoded) {
              module->ReportError("symbol dictionary decoding procedure (arith): refinement references unknown symbol %d",
                                  static_cast<int32_t>(ID));
              ok = false;
              break;
            }
            if (!m_pSymbols[ID]) {
              ok = false;
              break;
            }
            CJBig2_RefinementRegionProc* grrd = new (module) CJBig2_RefinementRegionProc;
            if (grrd) {
              grrd->m_pWork = m_pWork;
              grrd->GRW = static_cast<uint32_t>(SYMWIDTH);
              grrd->GRH = static_cast<uint32_t>(HCHEIGHT);
              grrd->GRTEMPLATE = SDRTEMPLATE;
              grrd->GRREFERENCE = m_pSymbols[ID];
              grrd->GRREFERENCEDX = RDX;
              grrd->GRREFERENCEDY = RDY;
              for (int i = 0; i < 4; ++i) grrd->GRAT[i] = SDRAT[i];
              BS = grrd->Decode(pArithDecoder, grContext);
              delete grrd;
            }
            if (!BS) {
              ok = false;
              break;
            }
          }
        }
      }
      // Every symbol takes its slot, null when it got no bitmap (zero height or width, or an
      // instance count below 1), so slot numbers follow the order of decoding.
      m_pSymbols[SDNUMINSYMS + m_nDecoded++] = BS;
    }
  }
  if (ok) {
    // Each export run first passes the exhaustion check, and its value then comes from IAEX.
    dict = Export(
        [&](int32_t* run) {
          if (exhausted()) return -1;
          return IAEX->Decode(pArithDecoder, run);
        },
        "arith");
  }
  // Decoders are deleted first. Release then frees the new symbols the dictionary did not take, or
  // all of them after a failure.
  for (CJBig2_ArithIntDecoder* d : IA) delete d;
  delete IAID;
  Release();
  if (!dict) ReportRefusedWork("arith");
  return dict;
}

// Integers come from the tables the caller set in SDHUFFDH, SDHUFFDW, SDHUFFAGGINST and
// SDHUFFBMSIZE, read from pStream. Refinement data inside are arithmetic-coded with grContext.
CJBig2_SymbolDict* CJBig2_SymbolDictProc::DecodeHuffman(CJBig2_BitStream* pStream, JBig2ArithCtx* grContext) {
  CJBig2_Module* module = GetModule();
  if (!Prepare()) return nullptr;
  // Without aggregation, each new symbol's width is kept so that each class's collective bitmap
  // can be cut after it is read. With aggregation, no widths are needed.
  uint32_t* widths = SDREFAGG ? nullptr
                              : static_cast<uint32_t*>(module->Malloc2(sizeof(uint32_t), SDNUMNEWSYMS ? SDNUMNEWSYMS : 1));
  CJBig2_HuffmanTable* tables[4] = {};
  CJBig2_HuffmanTable *B1 = nullptr, *B6 = nullptr, *B8 = nullptr, *B11 = nullptr, *B15 = nullptr;
  // Tables for the aggregate text regions, made from 1, 6, 8, 11 and 15. Below they serve as the
  // refinement size, FS, DS, DT and the four refinement deltas.
  if (SDREFAGG) {
    tables[0] = B1 = new (module) CJBig2_HuffmanTable(1u);
    tables[1] = B6 = new (module) CJBig2_HuffmanTable(6u);
    tables[2] = B8 = new (module) CJBig2_HuffmanTable(8u);
    tables[3] = B11 = new (module) CJBig2_HuffmanTable(11u);
  }
  CJBig2_HuffmanTable* ownB15 = SDREFAGG ? new (module) CJBig2_HuffmanTable(15u) : nullptr;
  B15 = ownB15;
  // ownB1 is made in both forms: it reads the size of a single refinement's data and every export
  // run.
  CJBig2_HuffmanTable* ownB1 = new (module) CJBig2_HuffmanTable(1u);
  bool ok = (SDREFAGG || widths) && ownB1 && ownB1->IsOK();
  if (SDREFAGG) {
    for (CJBig2_HuffmanTable* t : tables) ok = ok && t && t->IsOK();
    ok = ok && B15 && B15->IsOK();
  }
  const char* kTooShort = "symbol dictionary decoding procedure (huffman): too short.";
  // Single-refinement IDs are read as idLength bits, at least 1. For example, a total of 1 symbol
  // gives 0, which is raised to 1.
  const uint8_t idLength = CodeLength(static_cast<uint64_t>(SDNUMINSYMS) + SDNUMNEWSYMS);
  int64_t HCHEIGHT = 0;
  // There is no exhaustion check here; instead, each table read that fails is reported as too
  // short.
  for (uint64_t classes = 0; ok && m_nDecoded < SDNUMNEWSYMS; ++classes) {
    if (TooManyClasses(classes, "huffman")) {
      ok = false;
      break;
    }
    int32_t HCDH;
    if (SDHUFFDH->Decode(pStream, &HCDH) != 0) {
      module->ReportError("%s", kTooShort);
      ok = false;
      break;
    }
    HCHEIGHT += HCDH;
    if (HCHEIGHT < 0 || HCHEIGHT > 65535) {
      module->ReportError("symbol dictionary decoding procedure (huffman): invalid HCHEIGHT value.");
      ok = false;
      break;
    }
    // HCFIRSTSYM marks where this class starts among the new symbols, and TOTWIDTH how wide its
    // collective bitmap is. TOTWIDTH stays in 64 bits because up to 0x10000000 symbols of up to
    // 65535 pixels each can add up past 32 bits.
    const uint32_t HCFIRSTSYM = m_nDecoded;
    int64_t SYMWIDTH = 0;
    int64_t TOTWIDTH = 0;
    for (;;) {
      int32_t DW;
      const int32_t ret = SDHUFFDW->Decode(pStream, &DW);
      // 1 is out-of-band and closes the class; any other nonzero result is a failed read.
      if (ret == 1) break;
      if (ret != 0) {
        module->ReportError("%s", kTooShort);
        ok = false;
        break;
      }
      if (m_nDecoded >= SDNUMNEWSYMS) {
        module->ReportError("symbol dictionary decoding procedure (huffman): NSYMSDECODED >= SDNUMNEWSYMS.");
        ok = false;
        break;
      }
      SYMWIDTH += DW;
      if (SYMWIDTH < 0 || SYMWIDTH > 65535) {
        module->ReportError("symbol dictionary decoding procedure (huffman): invalid SYMWIDTH value.");
        ok = false;
        break;
      }
      TOTWIDTH += SYMWIDTH;
      CJBig2_Image* BS = nullptr;
      if (!SDREFAGG) {
        // A zero-height class records widths of 0, so none of its symbols is cut out.
        widths[m_nDecoded] = HCHEIGHT ? static_cast<uint32_t>(SYMWIDTH) : 0;
      } else if (HCHEIGHT != 0 && SYMWIDTH != 0) {
        int32_t REFAGGNINST;
        if (SDHUFFAGGINST->Decode(pStream, &REFAGGNINST) != 0) {
          module->ReportError("%s", kTooShort);
          ok = false;
          break;
        }
        // Only the input symbols and the symbols decoded before this one can be referred to.
        const uint32_t SBNUMSYMS = SDNUMINSYMS + m_nDecoded;
        if (REFAGGNINST > 1) {
          CJBig2_TextRegionProc* trd = new (module) CJBig2_TextRegionProc;
          if (trd) {
            trd->m_pWork = m_pWork;
            trd->SBHUFF = true;
            trd->SBREFINE = true;
            trd->SBW = static_cast<uint32_t>(SYMWIDTH);
            trd->SBH = static_cast<uint32_t>(HCHEIGHT);
            trd->SBNUMINSTANCES = static_cast<uint32_t>(REFAGGNINST);
            trd->SBSTRIPS = 1;
            trd->SBNUMSYMS = SBNUMSYMS;
            trd->SBSYMCODELEN = idLength ? idLength : 1;
            trd->SBSYMS = m_pSymbols;
            trd->REFCORNER = 1;
            trd->SBHUFFFS = B6;
            trd->SBHUFFDS = B8;
            trd->SBHUFFDT = B11;
            trd->SBHUFFRDW = B15;
            trd->SBHUFFRDH = B15;
            trd->SBHUFFRDX = B15;
            trd->SBHUFFRDY = B15;
            trd->SBHUFFRSIZE = B1;
            trd->SBRTEMPLATE = SDRTEMPLATE;
            for (int i = 0; i < 4; ++i) trd->SBRAT[i] = SDRAT[i];
            BS = trd->DecodeHuffman(pStream, grContext);
            delete trd;
          }
          if (!BS) {
            ok = false;
            break;
          }
        } else if (REFAGGNINST == 1) {
          uint32_t ID;
          int32_t RDX, RDY, BMSIZE;
          // The ID is read as raw bits, then the deltas with B15 and the data's byte count with
          // ownB1.
          if (pStream->ReadNBits(idLength ? idLength : 1, &ID) != 0) {
            module->ReportError("%s", kTooShort);
            ok = false;
            break;
          }
          if (ID >= SBNUMSYMS || !m_pSymbols[ID]) {
            ok = false;
            break;
          }
          if (B15->Decode(pStream, &RDX) != 0 || B15->Decode(pStream, &RDY) != 0 ||
              ownB1->Decode(pStream, &BMSIZE) != 0) {
            module->ReportError("%s", kTooShort);
            ok = false;
            break;
          }
          // The refinement data start on a byte boundary. A negative BMSIZE leaves the symbol
          // without a bitmap, which ends the decode.
          pStream->AlignByte();
          CJBig2_RefinementRegionProc* grrd = new (module) CJBig2_RefinementRegionProc;
          if (grrd && BMSIZE >= 0) {
            grrd->m_pWork = m_pWork;
            grrd->GRW = static_cast<uint32_t>(SYMWIDTH);
            grrd->GRH = static_cast<uint32_t>(HCHEIGHT);
            grrd->GRTEMPLATE = SDRTEMPLATE;
            grrd->GRREFERENCE = m_pSymbols[ID];
            grrd->GRREFERENCEDX = RDX;
            grrd->GRREFERENCEDY = RDY;
            for (int i = 0; i < 4; ++i) grrd->GRAT[i] = SDRAT[i];
            BS = JBig2_DecodeRefinementData(pStream, static_cast<uint32_t>(BMSIZE), grrd, grContext);
          }
          delete grrd;
          if (!BS) {
            ok = false;
            break;
          }
        }
      }
      // Without aggregation the slot stays null until the class's bitmap is cut below. m_nDecoded
      // already counts it, so Release frees whatever is put there.
      m_pSymbols[SDNUMINSYMS + m_nDecoded++] = BS;
    }
    // With aggregation every symbol was decoded on its own. Only the plain form reads a collective
    // bitmap after the out-of-band width.
    if (!ok || SDREFAGG) continue;
    // The class's collective bitmap, cut into its symbols.
    int32_t BMSIZE;
    // A BMSIZE of 0 means the bitmap is stored uncompressed; any other size is the byte length of
    // its MMR data.
    if (SDHUFFBMSIZE->Decode(pStream, &BMSIZE) != 0 || BMSIZE < 0) {
      module->ReportError("%s", kTooShort);
      ok = false;
      break;
    }
    pStream->AlignByte();
    CJBig2_Image* BHC = nullptr;
    if (BMSIZE == 0) {
      // Uncompressed rows are packed into ceil(TOTWIDTH / 8) bytes. For example, TOTWIDTH 20 and
      // HCHEIGHT 3 give 3-byte rows, 9 bytes in all, which are checked against what the stream
      // holds before anything is read.
      const uint64_t rowBytes = (static_cast<uint64_t>(TOTWIDTH) + 7) >> 3;
      const uint64_t size = rowBytes * static_cast<uint64_t>(HCHEIGHT);
      if (pStream->GetBytesLeft() < size) {
        module->ReportError("%s", kTooShort);
        ok = false;
        break;
      }
      if (TOTWIDTH > 0 && HCHEIGHT > 0) {
        BHC = new (module) CJBig2_Image(TOTWIDTH <= JBIG2_MAX_IMAGE_WIDTH ? static_cast<int32_t>(TOTWIDTH) : 0,
                                        static_cast<int32_t>(HCHEIGHT));
        if (!BHC || !BHC->m_pData) {
          delete BHC;
          ok = false;
          break;
        }
        const uint8_t* src = pStream->GetPointer();
        for (int64_t y = 0; y < HCHEIGHT; ++y) {
          uint8_t* row = BHC->m_pData + y * BHC->m_nStride;
          memcpy(row, src + y * rowBytes, rowBytes);
          memset(row + rowBytes, 0, static_cast<uint32_t>(BHC->m_nStride) - rowBytes);
        }
      }
      pStream->AddOffset(static_cast<uint32_t>(size));
    } else {
      // The MMR-coded collective bitmap occupies BMSIZE bytes, whatever the Group 4 decoder reads of them.
      const uint32_t start = pStream->GetOffset();
      const uint32_t windowEnd = pStream->GetLength();
      const uint32_t size = static_cast<uint32_t>(BMSIZE);
      // The window ends after BMSIZE bytes, or at the stream's end if fewer remain, so the MMR
      // decoder cannot read into the data that follow. Afterwards the window is restored and the
      // offset is set to exactly start + BMSIZE.
      pStream->SetWindowEnd(size < windowEnd - start ? start + size : windowEnd);
      CJBig2_GenericRegionProc* grd = new (module) CJBig2_GenericRegionProc;
      if (grd) {
        grd->m_pWork = m_pWork;
        grd->MMR = true;
        // TOTWIDTH can pass 32 bits, so it is clamped before GBW takes it.
        grd->GBW = static_cast<uint32_t>(TOTWIDTH > 0xFFFFFFFF ? 0xFFFFFFFF : TOTWIDTH);
        grd->GBH = static_cast<uint32_t>(HCHEIGHT);
        // BHC stays null if the MMR decode gives no bitmap, and the class's symbols then keep null
        // slots.
        grd->StartDecodeMMR(&BHC, pStream);
        delete grd;
      }
      pStream->SetWindowEnd(windowEnd);
      pStream->SetOffset(start);
      pStream->AddOffset(size);
    }
    // Symbols are cut left to right from x = 0. For example, widths 5, 0 and 7 give sub-images at
    // x 0 and x 5, and the zero-width symbol stays null.
    if (BHC) {
      int64_t x = 0;
      for (uint32_t i = HCFIRSTSYM; i < m_nDecoded; ++i) {
        const uint32_t w = widths[i];
        if (w) m_pSymbols[SDNUMINSYMS + i] = BHC->SubImage(static_cast<int32_t>(x), 0, static_cast<int32_t>(w),
                                                            static_cast<int32_t>(HCHEIGHT));
        x += w;
      }
      delete BHC;
    }
  }
  CJBig2_SymbolDict* dict = nullptr;
  if (ok) {
    // Export runs are read with ownB1, and any nonzero result, out-of-band included, fails the run
    // here.
    dict = Export(
        [&](int32_t* run) {
          if (ownB1->Decode(pStream, run) == 0) return 0;
          module->ReportError("%s", kTooShort);
          return -1;
        },
        "huffman");
  }
  // The tables are deleted only after Export, which still reads with ownB1; Release comes last.
  module->Free(widths);
  for (CJBig2_HuffmanTable* t : tables) delete t;
  delete ownB15;
  delete ownB1;
  Release();
  if (!dict) ReportRefusedWork("huffman");
  return dict;
}
