// The segment handlers of refinement regions, symbol dictionaries, text regions, pattern dictionaries and
// halftone regions.
#include <cstring>

#include "tvcodec/jbig2/jbig2_bitstream.h"
#include "tvcodec/jbig2/jbig2_context.h"
#include "tvcodec/jbig2/jbig2_generic.h"
#include "tvcodec/jbig2/jbig2_halftone.h"
#include "tvcodec/jbig2/jbig2_huffman.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_refinement.h"
#include "tvcodec/jbig2/jbig2_symbol.h"
#include "tvcodec/jbig2/jbig2_text.h"

namespace {

// The Huffman tables one segment uses: standard ones built for it (each at most once) and user ones borrowed
// from the tables segments it refers to, taken in the order the selections are made.
class TableSet {
 public:
  // Keeps the context and the segment so that User can look up the segment's referred tables
  // segments one after another. No table is built until one is asked for.
  TableSet(CJBig2_Module* module, CJBig2_Context* context, CJBig2_Segment* segment)
      : m_pModule(module), m_pContext(context), m_pSegment(segment) {}
  // Frees only the standard tables this set built; deleting an empty slot does nothing. User
  // tables belong to their tables segments and stay with them.
  ~TableSet() {
    for (CJBig2_HuffmanTable* t : m_Standard) delete t;
  }
  TableSet(const TableSet&) = delete;
  TableSet& operator=(const TableSet&) = delete;

  // Builds standard table n on its first request and keeps it, so a second selection of the same
  // number gets the same object. n must be below 16. A table that fails its check yields null but
  // stays in its slot, and the destructor frees it.
  const CJBig2_HuffmanTable* Standard(uint32_t n) {
    if (!m_Standard[n]) m_Standard[n] = new (m_pModule) CJBig2_HuffmanTable(n);
    return m_Standard[n] && m_Standard[n]->IsOK() ? m_Standard[n] : nullptr;
  }
  // Each call asks for the next referred segment of type 53 and advances the counter even when the
  // lookup fails. The first user selection gets index 0, the second index 1, and so on. A missing
  // segment, or one whose table is absent or not OK, yields null.
  const CJBig2_HuffmanTable* User() {
    CJBig2_Segment* seg = m_pContext->FindReferredSegmentByType(m_pSegment, 53, m_nUser++);
    return seg && seg->m_Result.ht && seg->m_Result.ht->IsOK() ? seg->m_Result.ht : nullptr;
  }

 private:
  CJBig2_Module* m_pModule;
  CJBig2_Context* m_pContext;
  CJBig2_Segment* m_pSegment;
  // One slot per standard table number, null until that table is built.
  CJBig2_HuffmanTable* m_Standard[16] = {};
  // The index of the next tables segment that User will ask for.
  int32_t m_nUser = 0;
};

// The smallest n with 2^n >= count (0 for 0 or 1).
uint8_t CodeLength(uint64_t count) {
  // The loop doubles until the power reaches count. For count 5 it passes 1, 2 and 4 and stops at
  // n = 3, since 8 >= 5. For count 4 it stops at n = 2.
  uint8_t n = 0;
  while ((static_cast<uint64_t>(1) << n) < count) ++n;
  return n;
}

// Contexts for this segment: a copy of the kept ones when given (as many as are kept, the rest zero), else zero.
JBig2ArithCtx* MakeContexts(CJBig2_Module* module, uint32_t count, const JBig2ArithCtx* kept, uint32_t keptCount) {
  // At most count contexts are copied, so a kept set larger than this template needs is cut short.
  // A refused allocation returns null.
  JBig2ArithCtx* contexts = JBig2_AllocContexts(module, count);
  if (contexts && kept) memcpy(contexts, kept, (keptCount < count ? keptCount : count) * sizeof(JBig2ArithCtx));
  return contexts;
}

}  // namespace

// The input symbols of a symbol dictionary or text region: the exported symbols of the referred dictionaries,
// end to end, in the order of the referred-to list; the array is null for none. False when a referred segment
// is missing (reported for the named region) or memory is refused.
bool CJBig2_Context::CollectSymbols(CJBig2_Segment* pSegment, const char* region, CJBig2_Image*** pSymbols,
                                    uint32_t* pCount, CJBig2_SymbolDict** pLastDict) {
  *pSymbols = nullptr;
  *pCount = 0;
  // Every output is reset first, so a false return leaves no stale array or dictionary with the
  // caller.
  if (pLastDict) *pLastDict = nullptr;
  uint64_t total = 0;
  // The first pass checks that every reference resolves and totals the export counts, so the array
  // can be sized once. Referred segments of other types are passed over.
  for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count; ++i) {
    CJBig2_Segment* seg = FindSegmentByNumber(pSegment->m_pReferred_to_segment_numbers[i]);
    if (!seg) {
      ReportUnusableReference(pSegment, region, "can't find refered to segments");
      return false;
    }
    // Only symbol dictionaries (type 0) with a result add symbols. A dictionary whose result is
    // null adds none.
    if (seg->Type() == 0 && seg->m_Result.sd) total += seg->m_Result.sd->SDNUMEXSYMS;
  }
  // With no symbols no array is made, but the last dictionary is still found, so that its kept
  // contexts can be reused. A referred dictionary that exports zero symbols is one such case.
  if (total == 0) {
    // Every referred number resolved in the loop above, so seg is not null here.
    for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count && pLastDict; ++i) {
      CJBig2_Segment* seg = FindSegmentByNumber(pSegment->m_pReferred_to_segment_numbers[i]);
      if (seg->Type() == 0 && seg->m_Result.sd) *pLastDict = seg->m_Result.sd;
    }
    return true;
  }
  // Totals above this cap are refused without a message. The check also keeps the cast to 32 bits
  // below exact.
  if (total > 0x10000000) return false;
  // The budget may refuse the element size times the count; a refusal returns false.
  CJBig2_Image** symbols =
      static_cast<CJBig2_Image**>(m_Budget.Malloc2(sizeof(CJBig2_Image*), static_cast<uint32_t>(total)));
  if (!symbols) return false;
  uint32_t n = 0;
  // The second pass copies pointers, not images. The array borrows each dictionary's symbols, and
  // the caller frees only the array.
  for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count; ++i) {
    CJBig2_Segment* seg = FindSegmentByNumber(pSegment->m_pReferred_to_segment_numbers[i]);
    if (seg->Type() != 0 || !seg->m_Result.sd) continue;
    const CJBig2_SymbolDict* dict = seg->m_Result.sd;
    // Symbols are laid end to end. With dictionaries of 3 and 2 exports, the second dictionary's
    // symbols fill indices 3 and 4.
    for (uint32_t k = 0; k < dict->SDNUMEXSYMS; ++k) symbols[n++] = dict->SDEXSYMS[k];
    // After the loop this is the last symbol dictionary in the referred-to list.
    if (pLastDict) *pLastDict = seg->m_Result.sd;
  }
  *pSymbols = symbols;
  *pCount = n;
  return true;
}

// Reads a refinement region's header, picks its reference and decodes the region with arithmetic
// coding. The result is kept as the segment's image for type 40 and composed onto the page for
// other types.
int32_t CJBig2_Context::ParseGenericRefinementRegion(CJBig2_Segment* pSegment) {
  JBig2RegionInfo ri;
  uint8_t cFlags;
  // Every short read of this header reports the same message and returns JBIG2_ERROR_TOO_SHORT.
  auto tooShort = [this]() {
    m_Budget.ReportError("generic refinement region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  };
  // Flag bit 0 is the template and bit 1 is TPGRON.
  if (ParseRegionInfo(&ri) != JBIG2_SUCCESS || m_pStream->Read1Byte(&cFlags) != 0) return tooShort();
  CJBig2_RefinementRegionProc* pGRRD = new (&m_Budget) CJBig2_RefinementRegionProc;
  if (!pGRRD) return JBIG2_FAILED;
  pGRRD->m_pWork = m_pWork;
  pGRRD->GRW = static_cast<uint32_t>(ri.width);
  pGRRD->GRH = static_cast<uint32_t>(ri.height);
  pGRRD->GRTEMPLATE = cFlags & 0x01;
  pGRRD->TPGRON = (cFlags >> 1) & 0x01;
  // Only template 0 carries four adaptive pixel bytes. Template 1 reads none.
  if (pGRRD->GRTEMPLATE == 0) {
    for (int i = 0; i < 4; ++i) {
      uint8_t c;
      if (m_pStream->Read1Byte(&c) != 0) {
        delete pGRRD;
        return tooShort();
      }
      // Each byte is cast to signed, so 0xFF becomes -1.
      pGRRD->GRAT[i] = static_cast<int8_t>(c);
    }
  }
  // The reference: the first intermediate region referred to, or the page under the region.
  const CJBig2_Image* reference = nullptr;
  CJBig2_Image* pageCut = nullptr;
  // When there are references, the page is never the reference, even if none of the references is
  // a region.
  if (pSegment->m_nReferred_to_segment_count > 0) {
    bool found = false;
    // Every referred number must resolve, even after the reference has been found.
    for (int32_t i = 0; i < pSegment->m_nReferred_to_segment_count; ++i) {
      CJBig2_Segment* seg = FindSegmentByNumber(pSegment->m_pReferred_to_segment_numbers[i]);
      if (!seg) {
        delete pGRRD;
        ReportUnusableReference(pSegment, "generic refinement region segment", "can't find refered to segments");
        return JBIG2_ERROR_FATAL;
      }
      const uint32_t type = seg->Type();
      // The first referred segment of type 4, 20, 36 or 40 is the reference. Later ones are only
      // checked to exist.
      if (!found && (type == 4 || type == 20 || type == 36 || type == 40)) {
        // A found segment whose result is not an image still counts as found; it then reads as
        // empty below.
        reference = seg->m_nResultType == JBIG2_IMAGE_POINTER ? seg->m_Result.im : nullptr;
        found = true;
      }
    }
    if (!found) {
      delete pGRRD;
      m_Budget.ReportError("generic refinement region segment : can't find refered to intermediate region");
      return JBIG2_ERROR_FATAL;
    }
  } else if (m_pPage) {
    pageCut = m_pPage->SubImage(ri.x, ri.y, ri.width, ri.height);
    reference = pageCut;
  }
  // A reference without pixels (or none at all) reads as all 0.
  CJBig2_Image* empty = nullptr;
  // If the budget refuses even this 0 by 0 image, reference stays null, decoding is skipped and
  // the segment fails.
  if (!reference) {
    empty = new (&m_Budget) CJBig2_Image(0, 0);
    reference = empty;
  }
  pGRRD->GRREFERENCE = reference;
  // The number of contexts depends on the template. A refused allocation is caught by the check
  // below together with the decoder.
  JBig2ArithCtx* grContext = JBig2_AllocContexts(&m_Budget, JBig2_RefinementContextCount(pGRRD->GRTEMPLATE));
  CJBig2_ArithDecoder* decoder = new (&m_Budget) CJBig2_ArithDecoder;
  CJBig2_Image* image = nullptr;
  // Decoding runs only when the contexts, the decoder and the reference all exist; otherwise image
  // stays null.
  if (grContext && decoder && reference) {
    decoder->Init(m_pStream);
    image = pGRRD->Decode(decoder, grContext);
    decoder->SyncStream();
  }
  // The decoder, contexts, procedure, page cutout and empty image are freed on every path before
  // the result is looked at.
  delete decoder;
  m_Budget.Free(grContext);
  delete pGRRD;
  delete pageCut;
  delete empty;
  // The result is recorded even when it is null, so a failed segment is an image segment without
  // an image.
  pSegment->m_nResultType = JBIG2_IMAGE_POINTER;
  pSegment->m_Result.im = image;
  if (!image) return Failure();
  // After arithmetic-coded data the stream is aligned and then moved two bytes on, as in every
  // arithmetic-coded handler in this file.
  m_pStream->AlignByte();
  m_pStream->AddOffset(2);
  // Type 40 keeps its image for other segments to refer to. Other types compose it and drop it at
  // once.
  if (pSegment->Type() == 40) return JBIG2_SUCCESS;
  // Composition may grow the page. A refused growth fails the segment, but the image is cleared
  // all the same.
  const bool placed = ComposeRegion(ri, image, nullptr);
  pSegment->ClearResult();
  return placed ? JBIG2_SUCCESS : JBIG2_ERROR_FATAL;
}

// Reads the header, input symbols and tables, then decodes the dictionary in one call, so the
// pause goes unused. The result becomes the segment's dictionary, which keeps its contexts when
// flag bit 9 is set.
int32_t CJBig2_Context::ParseSymbolDict(CJBig2_Segment* pSegment, ITV_Pause*) {
  uint16_t wFlags;
  auto tooShort = [this]() {
    m_Budget.ReportError("symbol dictionary segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  };
  // Bit 0 selects Huffman coding and bit 1 refinement or aggregation. Bits 10-11 are the template.
  // Any nonzero value in bits 12-13 makes the refinement template 1.
  if (m_pStream->ReadShortInteger(&wFlags) != 0) return tooShort();
  CJBig2_SymbolDictProc* pSDD = new (&m_Budget) CJBig2_SymbolDictProc;
  if (!pSDD) return JBIG2_FAILED;
  pSDD->m_pWork = m_pWork;
  pSDD->SDHUFF = wFlags & 0x0001;
  pSDD->SDREFAGG = (wFlags >> 1) & 0x0001;
  pSDD->SDTEMPLATE = (wFlags >> 10) & 0x0003;
  pSDD->SDRTEMPLATE = ((wFlags >> 12) & 0x0003) ? 1 : 0;
  bool ok = true;
  // Arithmetic coding reads the adaptive pixels: 8 bytes for template 0 and 2 bytes for the
  // others.
  if (!pSDD->SDHUFF) {
    const int n = pSDD->SDTEMPLATE == 0 ? 8 : 2;
    for (int i = 0; i < n && ok; ++i) {
      uint8_t c;
      ok = m_pStream->Read1Byte(&c) == 0;
      pSDD->SDAT[i] = static_cast<int8_t>(c);
    }
  }
  // The 4 refinement adaptive pixel bytes are read only with refinement or aggregation on and
  // refinement template 0.
  if (ok && pSDD->SDREFAGG && pSDD->SDRTEMPLATE == 0) {
    for (int i = 0; i < 4 && ok; ++i) {
      uint8_t c;
      ok = m_pStream->Read1Byte(&c) == 0;
      pSDD->SDRAT[i] = static_cast<int8_t>(c);
    }
  }
  ok = ok && m_pStream->ReadInteger(&pSDD->SDNUMEXSYMS) == 0 && m_pStream->ReadInteger(&pSDD->SDNUMNEWSYMS) == 0;
  if (!ok) {
    delete pSDD;
    return tooShort();
  }
  // Counts above 65535 are refused with JBIG2_ERROR_LIMIT before any memory for symbols is set
  // aside.
  if (pSDD->SDNUMEXSYMS > 65535 || pSDD->SDNUMNEWSYMS > 65535) {
    delete pSDD;
    m_Budget.ReportError("symbol dictionary segment : too many export/new symbols.");
    return JBIG2_ERROR_LIMIT;
  }
  CJBig2_Image** inputs = nullptr;
  CJBig2_SymbolDict* lastDict = nullptr;
  // SDNUMINSYMS is filled in directly. lastDict supplies the contexts that may be reused below.
  if (!CollectSymbols(pSegment, "symbol dictionary segment", &inputs, &pSDD->SDNUMINSYMS, &lastDict)) {
    delete pSDD;
    return JBIG2_ERROR_FATAL;
  }
  pSDD->SDINSYMS = inputs;
  int32_t nRet = JBIG2_SUCCESS;
  TableSet tables(&m_Budget, this, pSegment);
  if (pSDD->SDHUFF) {
    // DH sits in bits 2-3 and DW in bits 4-5. Value 0 or 1 picks a standard table (4 or 5 for DH,
    // 2 or 3 for DW), 3 picks a user table, and 2 is refused.
    const uint32_t dh = (wFlags >> 2) & 3, dw = (wFlags >> 4) & 3;
    if (dh == 2 || dw == 2) {
      m_Budget.ReportError("symbol dictionary segment : SDHUFFDH=2 or SDHUFFDW=2 is not permitted.");
      nRet = JBIG2_ERROR_FATAL;
    }
    // User tables are taken in the order of this array. With DH and BMSIZE both from the user, DH
    // gets the first referred tables segment and BMSIZE the second.
    struct Choice {
      const CJBig2_HuffmanTable** table;
      bool user;
      uint32_t standard;
      const char* missing;
    } choices[] = {
        {&pSDD->SDHUFFDH, dh == 3, dh == 0 ? 4u : 5u, "symbol dictionary segment : SDHUFFDH can't find user supplied table."},
        {&pSDD->SDHUFFDW, dw == 3, dw == 0 ? 2u : 3u, "symbol dictionary segment : SDHUFFDW can't find user supplied table."},
        {&pSDD->SDHUFFBMSIZE, ((wFlags >> 6) & 1) != 0, 1u,
         "symbol dictionary segment : SDHUFFBMSIZE can't find user supplied table."},
        {&pSDD->SDHUFFAGGINST, ((wFlags >> 7) & 1) != 0, 1u,
         "symbol dictionary segment : SDHUFFAGGINST can't find user supplied table."},
    };
    for (const Choice& c : choices) {
      // After the first failure no further table is looked up.
      if (nRet != JBIG2_SUCCESS) break;
      // AGGINST is used only with refinement or aggregation. Skipping it here means it takes no
      // user table from the ones that follow.
      if (c.table == &pSDD->SDHUFFAGGINST && !pSDD->SDREFAGG) continue;
      *c.table = c.user ? tables.User() : tables.Standard(c.standard);
      // Only a missing user table gets its own message. A standard table that fails its check
      // fails without one.
      if (!*c.table) {
        if (c.user) m_Budget.ReportError("%s", c.missing);
        nRet = JBIG2_ERROR_FATAL;
      }
    }
  }
  // Contexts, continued from the last referred dictionary when it kept them and this one asks for them.
  const bool reuse = (wFlags & 0x0100) && lastDict && lastDict->m_bContextRetained;
  JBig2ArithCtx* gbContext = nullptr;
  JBig2ArithCtx* grContext = nullptr;
  const uint32_t gbCount = JBig2_GenericContextCount(pSDD->SDTEMPLATE);
  const uint32_t grCount = JBig2_RefinementContextCount(pSDD->SDRTEMPLATE);
  // Generic contexts are made only for arithmetic coding. Refinement contexts are made whenever
  // aggregation is on, Huffman coding included.
  if (nRet == JBIG2_SUCCESS && !pSDD->SDHUFF) {
    gbContext = MakeContexts(&m_Budget, gbCount, reuse ? lastDict->m_gbContext : nullptr,
                             reuse ? lastDict->m_nGbContexts : 0);
    if (!gbContext) nRet = JBIG2_FAILED;
  }
  if (nRet == JBIG2_SUCCESS && pSDD->SDREFAGG) {
    grContext = MakeContexts(&m_Budget, grCount, reuse ? lastDict->m_grContext : nullptr,
                             reuse ? lastDict->m_nGrContexts : 0);
    if (!grContext) nRet = JBIG2_FAILED;
  }
  // The result type is set before decoding, so a failed segment holds a null dictionary.
  pSegment->m_nResultType = JBIG2_SYMBOL_DICT_POINTER;
  pSegment->m_Result.sd = nullptr;
  if (nRet == JBIG2_SUCCESS) {
    CJBig2_SymbolDict* dict = nullptr;
    // The Huffman path is only aligned after decoding, with no two-byte move.
    if (pSDD->SDHUFF) {
      dict = pSDD->DecodeHuffman(m_pStream, grContext);
      m_pStream->AlignByte();
    } else {
      CJBig2_ArithDecoder* decoder = new (&m_Budget) CJBig2_ArithDecoder;
      if (decoder) {
        decoder->Init(m_pStream);
        // If the decoder cannot be made, dict stays null and Failure decides the result.
        dict = pSDD->DecodeArith(decoder, gbContext, grContext);
        decoder->SyncStream();
        delete decoder;
      }
      m_pStream->AlignByte();
      m_pStream->AddOffset(2);
    }
    if (!dict) {
      nRet = Failure();
    } else {
      // With bit 9 the dictionary takes the contexts and their counts. Clearing the local pointers
      // keeps the frees below from releasing them. A count is 0 where no contexts were made, as
      // for generic contexts under Huffman coding.
      if (wFlags & 0x0200) {
        dict->m_bContextRetained = true;
        dict->m_gbContext = gbContext;
        dict->m_nGbContexts = gbContext ? gbCount : 0;
        dict->m_grContext = grContext;
        dict->m_nGrContexts = grContext ? grCount : 0;
        gbContext = grContext = nullptr;
      }
      pSegment->m_Result.sd = dict;
    }
  }
  // Frees the contexts not handed over and the inputs array. The symbols in that array belong to
  // the referred dictionaries.
  m_Budget.Free(gbContext);
  m_Budget.Free(grContext);
  m_Budget.Free(inputs);
  delete pSDD;
  return nRet;
}

// Reads the header, symbols and code tables and decodes the instances in one call. Type 4 keeps
// the image; other types compose it onto the page or draw it straight onto the page.
int32_t CJBig2_Context::ParseTextRegion(CJBig2_Segment* pSegment) {
  JBig2RegionInfo ri;
  uint16_t wFlags, wHuffFlags = 0;
  auto tooShort = [this]() {
    m_Budget.ReportError("text region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  };
  if (ParseRegionInfo(&ri) != JBIG2_SUCCESS || m_pStream->ReadShortInteger(&wFlags) != 0) return tooShort();
  CJBig2_TextRegionProc* pTRD = new (&m_Budget) CJBig2_TextRegionProc;
  if (!pTRD) return JBIG2_FAILED;
  pTRD->m_pWork = m_pWork;
  pTRD->SBW = static_cast<uint32_t>(ri.width);
  pTRD->SBH = static_cast<uint32_t>(ri.height);
  pTRD->SBHUFF = wFlags & 0x0001;
  pTRD->SBREFINE = (wFlags >> 1) & 0x0001;
  // The strip count is 1, 2, 4 or 8, taken from bits 2-3.
  pTRD->SBSTRIPS = 1u << ((wFlags >> 2) & 0x0003);
  pTRD->REFCORNER = (wFlags >> 4) & 0x0003;
  pTRD->TRANSPOSED = (wFlags >> 6) & 0x0001;
  pTRD->SBCOMBOP = (wFlags >> 7) & 0x0003;
  pTRD->SBDEFPIXEL = (wFlags >> 9) & 0x0001;
  // Bits 10-14 are a 5-bit signed offset: 17 becomes -15, while 15 stays 15.
  const int32_t offset = (wFlags >> 10) & 0x001F;
  pTRD->SBDSOFFSET = static_cast<int8_t>(offset >= 16 ? offset - 32 : offset);
  pTRD->SBRTEMPLATE = (wFlags >> 15) & 0x0001;
  // The Huffman flags word follows the flags only under Huffman coding; otherwise it stays 0.
  bool ok = !pTRD->SBHUFF || m_pStream->ReadShortInteger(&wHuffFlags) == 0;
  if (ok && pTRD->SBREFINE && pTRD->SBRTEMPLATE == 0) {
    for (int i = 0; i < 4 && ok; ++i) {
      uint8_t c;
      ok = m_pStream->Read1Byte(&c) == 0;
      pTRD->SBRAT[i] = static_cast<int8_t>(c);
    }
  }
  ok = ok && m_pStream->ReadInteger(&pTRD->SBNUMINSTANCES) == 0;
  if (!ok) {
    delete pTRD;
    return tooShort();
  }
  CJBig2_Image** symbols = nullptr;
  // SBNUMSYMS is filled in directly. No last dictionary is asked for, since text regions reuse no
  // contexts.
  if (!CollectSymbols(pSegment, "text region segment", &symbols, &pTRD->SBNUMSYMS, nullptr)) {
    delete pTRD;
    return JBIG2_ERROR_FATAL;
  }
  pTRD->SBSYMS = symbols;
  int32_t nRet = JBIG2_SUCCESS;
  // Every instance takes at least one bit in Huffman coding; in arithmetic coding far more instances than the
  // data could place are refused as well.
  const uint64_t bitsLeft = static_cast<uint64_t>(m_pStream->GetBytesLeft()) * 8;
  // For example, 10 bytes left is 80 bits. Huffman coding then admits up to 80 instances, and
  // arithmetic coding up to 80 * 128 + 1024 = 11264.
  if (pTRD->SBNUMINSTANCES > (pTRD->SBHUFF ? bitsLeft : bitsLeft * 128 + 1024)) {
    m_Budget.ReportError("text region segment : more instances than the data can hold.");
    nRet = JBIG2_ERROR_FATAL;
  }
  JBig2CanonicalCode codes;
  TableSet tables(&m_Budget, this, pSegment);
  if (nRet == JBIG2_SUCCESS && pTRD->SBHUFF) {
    // A Huffman text region needs at least one symbol, since the symbol ID table is decoded from
    // the stream.
    if (pTRD->SBNUMSYMS == 0 || !JBig2_DecodeSymbolIDHuffmanTable(&m_Budget, m_pStream, pTRD->SBNUMSYMS, &codes)) {
      m_Budget.ReportError("text region segment: symbol ID huffman table decode failure!");
      nRet = JBIG2_ERROR_FATAL;
    } else {
      m_pStream->AlignByte();
      // The codes are a local, so this pointer is valid only until the release at the end of this
      // function.
      pTRD->SBSYMCODES = &codes;
    }
    // Each field has 2 bits, RSIZE 1. Only FS and the four refinement fields refuse value 2. DS
    // picks table 8 + ds, so ds = 2 gives 10, and DT picks 11 + dt, so dt = 2 gives 13.
    const uint32_t fs = wHuffFlags & 3, ds = (wHuffFlags >> 2) & 3, dt = (wHuffFlags >> 4) & 3,
                   rdw = (wHuffFlags >> 6) & 3, rdh = (wHuffFlags >> 8) & 3, rdx = (wHuffFlags >> 10) & 3,
                   rdy = (wHuffFlags >> 12) & 3, rsize = (wHuffFlags >> 14) & 1;
    if (nRet == JBIG2_SUCCESS && (fs == 2 || rdw == 2 || rdh == 2 || rdx == 2 || rdy == 2)) {
      m_Budget.ReportError(
          "text region segment : SBHUFFFS=2 or SBHUFFRDW=2 or SBHUFFRDH=2 or SBHUFFRDX=2 or SBHUFFRDY=2 is not "
          "permitted");
      nRet = JBIG2_ERROR_FATAL;
    }
    // User tables follow the order of this array. With FS and DT from the user, FS gets the first
    // referred tables segment and DT the second.
    struct Choice {
      const CJBig2_HuffmanTable** table;
      bool user;
      uint32_t standard;
      const char* name;
    } choices[] = {
        {&pTRD->SBHUFFFS, fs == 3, fs == 0 ? 6u : 7u, "SBHUFFFS"},
        {&pTRD->SBHUFFDS, ds == 3, 8u + ds, "SBHUFFDS"},
        {&pTRD->SBHUFFDT, dt == 3, 11u + dt, "SBHUFFDT"},
        {&pTRD->SBHUFFRDW, rdw == 3, rdw == 0 ? 14u : 15u, "SBHUFFRDW"},
        {&pTRD->SBHUFFRDH, rdh == 3, rdh == 0 ? 14u : 15u, "SBHUFFRDH"},
        {&pTRD->SBHUFFRDX, rdx == 3, rdx == 0 ? 14u : 15u, "SBHUFFRDX"},
        {&pTRD->SBHUFFRDY, rdy == 3, rdy == 0 ? 14u : 15u, "SBHUFFRDY"},
        {&pTRD->SBHUFFRSIZE, rsize == 1, 1u, "SBHUFFRSIZE"},
    };
    for (const Choice& c : choices) {
      // After the first failure no further table is looked up.
      if (nRet != JBIG2_SUCCESS) break;
      *c.table = c.user ? tables.User() : tables.Standard(c.standard);
      if (!*c.table) {
        if (c.user) m_Budget.ReportError("text region segment : %s can't find user supplied table", c.name);
        nRet = JBIG2_ERROR_FATAL;
      }
    }
  } else {
    // Under arithmetic coding a symbol ID takes CodeLength bits: 5 symbols give 3 bits, and 1
    // symbol gives 0.
    pTRD->SBSYMCODELEN = CodeLength(pTRD->SBNUMSYMS);
  }
  JBig2ArithCtx* grContext = nullptr;
  // Refinement contexts start zeroed; a text region reuses none.
  if (nRet == JBIG2_SUCCESS && pTRD->SBREFINE) {
    grContext = JBig2_AllocContexts(&m_Budget, JBig2_RefinementContextCount(pTRD->SBRTEMPLATE));
    if (!grContext) nRet = JBIG2_FAILED;
  }
  // The result type is set before decoding, so a failed segment holds a null image.
  pSegment->m_nResultType = JBIG2_IMAGE_POINTER;
  pSegment->m_Result.im = nullptr;
  // An immediate region ORed onto the page from white, its instances ORed too, gives the same page when the
  // instances go onto the page straight, clipped to the region: that saves making and composing the region.
  const bool direct = nRet == JBIG2_SUCCESS && pSegment->Type() != 4 && (ri.flags & 7) == JBIG2_COMPOSE_OR &&
                      pTRD->SBCOMBOP == JBIG2_COMPOSE_OR && !pTRD->SBDEFPIXEL && m_pPage && m_pPage->m_pData &&
                      ri.width >= 0 && ri.height >= 0;
  if (direct) {
    // The page grows for the region before any instance is drawn onto it. A refused growth fails
    // the segment before decoding.
    if (!GrowPageFor(ri)) {
      nRet = JBIG2_ERROR_FATAL;
    } else {
      // Right and bottom are summed in 64 bits and then clamped. For x = 2147483000 and width 1000
      // the sum 2147484000 clamps to 2147483647.
      const int64_t right = static_cast<int64_t>(ri.x) + ri.width, bottom = static_cast<int64_t>(ri.y) + ri.height;
      auto clamp = [](int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
      pTRD->SetDirectTarget(m_pPage, ri.x, ri.y, JBig2Rect{ri.x, ri.y, clamp(right), clamp(bottom)});
    }
  }
  if (nRet == JBIG2_SUCCESS) {
    CJBig2_Image* image = nullptr;
    // The Huffman path is only aligned, with no two-byte move.
    if (pTRD->SBHUFF) {
      image = pTRD->DecodeHuffman(m_pStream, grContext);
      m_pStream->AlignByte();
    } else {
      CJBig2_ArithDecoder* decoder = new (&m_Budget) CJBig2_ArithDecoder;
      if (decoder) {
        decoder->Init(m_pStream);
        image = pTRD->DecodeArith(decoder, grContext, nullptr);
        decoder->SyncStream();
        delete decoder;
      }
      m_pStream->AlignByte();
      m_pStream->AddOffset(2);
    }
    pSegment->m_Result.im = image;
    // A non-intermediate region is composed unless it was already drawn straight onto the page,
    // and its image is dropped either way.
    if (!image) {
      nRet = Failure();
    } else if (pSegment->Type() != 4) {
      if (!direct && !ComposeRegion(ri, image, nullptr)) nRet = JBIG2_ERROR_FATAL;
      pSegment->ClearResult();
    }
  }
  // The codes, contexts and symbols array are released on every path. The symbol images themselves
  // stay with their dictionaries.
  codes.Release(&m_Budget);
  m_Budget.Free(grContext);
  m_Budget.Free(symbols);
  delete pTRD;
  return nRet;
}

// Decodes the patterns in one call, so the pause goes unused, and keeps the resulting dictionary
// as the segment's result.
int32_t CJBig2_Context::ParsePatternDict(CJBig2_Segment* pSegment, ITV_Pause*) {
  uint8_t cFlags, pw, ph;
  uint32_t grayMax;
  if (m_pStream->Read1Byte(&cFlags) != 0 || m_pStream->Read1Byte(&pw) != 0 || m_pStream->Read1Byte(&ph) != 0 ||
      m_pStream->ReadInteger(&grayMax) != 0) {
    m_Budget.ReportError("pattern dictionary segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // GRAYMAX above 65535 is refused with JBIG2_ERROR_LIMIT before any decoding.
  if (grayMax > 65535) {
    m_Budget.ReportError("pattern dictionary segment : too max gray max.");
    return JBIG2_ERROR_LIMIT;
  }
  CJBig2_PatternDictProc* pPDD = new (&m_Budget) CJBig2_PatternDictProc;
  if (!pPDD) return JBIG2_FAILED;
  pPDD->m_pWork = m_pWork;
  // Bit 0 selects MMR and bits 1-2 the template.
  pPDD->HDMMR = cFlags & 0x01;
  pPDD->HDTEMPLATE = (cFlags >> 1) & 0x03;
  pPDD->HDPW = pw;
  pPDD->HDPH = ph;
  pPDD->GRAYMAX = grayMax;
  // The result type is set before decoding, so a failed segment holds a null dictionary.
  pSegment->m_nResultType = JBIG2_PATTERN_DICT_POINTER;
  CJBig2_PatternDict* dict = nullptr;
  if (pPDD->HDMMR) {
    dict = pPDD->DecodeMMR(m_pStream);
    m_pStream->AlignByte();
  } else {
    JBig2ArithCtx* gbContext = JBig2_AllocContexts(&m_Budget, JBig2_GenericContextCount(pPDD->HDTEMPLATE));
    CJBig2_ArithDecoder* decoder = new (&m_Budget) CJBig2_ArithDecoder;
    // If the contexts or the decoder are refused, dict stays null and Failure decides the result.
    if (gbContext && decoder) {
      decoder->Init(m_pStream);
      dict = pPDD->DecodeArith(decoder, gbContext);
      decoder->SyncStream();
    }
    delete decoder;
    m_Budget.Free(gbContext);
    m_pStream->AlignByte();
    m_pStream->AddOffset(2);
  }
  delete pPDD;
  pSegment->m_Result.pd = dict;
  return dict ? JBIG2_SUCCESS : Failure();
}

// Reads the region's header and coded gray-scale values and starts composing; *pStatus tells how far it went.
int32_t CJBig2_Context::StartHalftoneRegion(CJBig2_Segment* pSegment, ITV_Pause* pPause, int32_t* pStatus) {
  JBig2RegionInfo ri;
  uint8_t cFlags;
  uint32_t gw, gh, gx, gy;
  uint16_t rx, ry;
  // The header is the region information and a flags byte, then grid width, height, x and y of 32
  // bits each, then two 16-bit vector values.
  if (ParseRegionInfo(&ri) != JBIG2_SUCCESS || m_pStream->Read1Byte(&cFlags) != 0 ||
      m_pStream->ReadInteger(&gw) != 0 || m_pStream->ReadInteger(&gh) != 0 || m_pStream->ReadInteger(&gx) != 0 ||
      m_pStream->ReadInteger(&gy) != 0 || m_pStream->ReadShortInteger(&rx) != 0 ||
      m_pStream->ReadShortInteger(&ry) != 0) {
    m_Budget.ReportError("halftone region segment : data header too short.");
    return JBIG2_ERROR_TOO_SHORT;
  }
  // Exactly one referred segment is accepted.
  if (pSegment->m_nReferred_to_segment_count != 1) {
    m_Budget.ReportError("halftone region segment : refered to segment count not equals 1");
    return JBIG2_ERROR_FATAL;
  }
  CJBig2_Segment* seg = FindSegmentByNumber(pSegment->m_pReferred_to_segment_numbers[0]);
  // The referred segment must be a pattern dictionary, type 16.
  if (!seg || seg->Type() != 16) {
    ReportUnusableReference(pSegment, "halftone region segment", "refered to segment is not pattern dict");
    return JBIG2_ERROR_FATAL;
  }
  const CJBig2_PatternDict* dict = seg->m_Result.pd;
  // There must be at least one pattern, and a first one. Cell size is taken from that first
  // pattern.
  if (!dict || dict->NUMPATS == 0 || !dict->HDPATS[0]) {
    m_Budget.ReportError("halftone region segment : has no patterns input");
    return JBIG2_ERROR_FATAL;
  }
  CJBig2_HalftoneRegionProc* pHRD = new (&m_Budget) CJBig2_HalftoneRegionProc;
  if (!pHRD) return JBIG2_FAILED;
  // Bit 0 is MMR, bits 1-2 the template, bit 3 enables skipping, bits 4-6 the combination operator
  // and bit 7 the default pixel.
  pHRD->HBW = static_cast<uint32_t>(ri.width);
  pHRD->HBH = static_cast<uint32_t>(ri.height);
  pHRD->HMMR = cFlags & 0x01;
  pHRD->HTEMPLATE = (cFlags >> 1) & 0x03;
  pHRD->HENABLESKIP = (cFlags >> 3) & 0x01;
  pHRD->HCOMBOP = (cFlags >> 4) & 0x07;
  pHRD->HDEFPIXEL = (cFlags >> 7) & 0x01;
  pHRD->HGW = gw;
  pHRD->HGH = gh;
  // The grid origin is reinterpreted as signed: 0xFFFFFFFF gives -1.
  pHRD->HGX = static_cast<int32_t>(gx);
  pHRD->HGY = static_cast<int32_t>(gy);
  pHRD->HRX = rx;
  pHRD->HRY = ry;
  pHRD->HNUMPATS = dict->NUMPATS;
  // The pattern array is borrowed by pointer from the dictionary, not copied.
  pHRD->HPATS = dict->HDPATS;
  pHRD->HPW = static_cast<uint32_t>(dict->HDPATS[0]->m_nWidth);
  pHRD->HPH = static_cast<uint32_t>(dict->HDPATS[0]->m_nHeight);
  pHRD->m_pWork = m_pWork;
  // From here the region is pending. m_pHRD and m_ri outlive this call, so composing can resume
  // later and compose with this region's information.
  m_pHRD = pHRD;
  m_ri = ri;
  pSegment->m_nResultType = JBIG2_IMAGE_POINTER;
  pSegment->m_Result.im = nullptr;
  // The coded data are read whole before any cell is composed, so the stream moves past them at once.
  *pStatus = JBIG2_STATUS_FAILED;
  if (pHRD->HMMR) {
    *pStatus = pHRD->StartDecodeMMR(m_pStream, pPause);
    m_pStream->AlignByte();
  } else {
    JBig2ArithCtx* gbContext = JBig2_AllocContexts(&m_Budget, JBig2_GenericContextCount(pHRD->HTEMPLATE));
    CJBig2_ArithDecoder* decoder = new (&m_Budget) CJBig2_ArithDecoder;
    if (gbContext && decoder) {
      decoder->Init(m_pStream);
      *pStatus = pHRD->StartDecodeArith(decoder, gbContext, pPause);
      decoder->SyncStream();
    }
    // The decoder and contexts are freed right after the start, even when composing is paused.
    delete decoder;
    m_Budget.Free(gbContext);
    m_pStream->AlignByte();
    m_pStream->AddOffset(2);
  }
  return JBIG2_SUCCESS;
}

// The first call starts the region. While m_pHRD is pending, later calls resume composing under
// the given pause.
int32_t CJBig2_Context::ParseHalftoneRegion(CJBig2_Segment* pSegment, ITV_Pause* pPause) {
  int32_t status = JBIG2_STATUS_FAILED;
  if (m_pHRD) {
    status = m_pHRD->ContinueDecode(pPause);
  } else {
    const int32_t nRet = StartHalftoneRegion(pSegment, pPause, &status);
    // The start fails before the region becomes pending, so nothing is left to delete.
    if (nRet != JBIG2_SUCCESS) return nRet;
  }
  // Paused while composing: the region stays pending, and goes onto the page once it is whole.
  if (status == JBIG2_STATUS_TOBECONTINUED) {
    // The context records the pause and the segment counts as not yet failed.
    m_ProcessingStatus = JBIG2_STATUS_TOBECONTINUED;
    return JBIG2_SUCCESS;
  }
  // The image and the budget state are read before DeletePendingRegion ends the pending region.
  CJBig2_Image* image = m_pHRD->TakeRegion();
  const bool overBudget = m_pHRD->IsOverBudget();
  DeletePendingRegion();
  // The image is stored with the segment even when the work ran over.
  pSegment->m_Result.im = image;
  if (overBudget) {
    m_Budget.ReportError("halftone region segment : composing the cells takes too much work.");
    return JBIG2_ERROR_LIMIT;
  }
  if (!image) return Failure();
  // Type 20 keeps its image. Other types are composed with m_ri, which was saved at the start
  // because a resumed call reads no header.
  if (pSegment->Type() == 20) return JBIG2_SUCCESS;
  const bool placed = ComposeRegion(m_ri, image, nullptr);
  pSegment->ClearResult();
  return placed ? JBIG2_SUCCESS : JBIG2_ERROR_FATAL;
}
