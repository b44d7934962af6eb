// Symbol dictionaries: the symbol dictionary decoding procedure in arithmetic and Huffman coding (height
// classes, refinement and aggregation, collective bitmaps, export runs) and the dictionary it makes.
#ifndef TVCODEC_JBIG2_JBIG2_SYMBOL_H
#define TVCODEC_JBIG2_JBIG2_SYMBOL_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;
class CJBig2_HuffmanTable;
class CJBig2_Image;

// The exported symbols of a symbol dictionary segment (entries may be null for symbols without pixels), and the
// coding contexts it kept for later dictionaries.
class CJBig2_SymbolDict : public CJBig2_Object {
 public:
  CJBig2_SymbolDict() = default;
  CJBig2_SymbolDict(const CJBig2_SymbolDict&) = delete;
  CJBig2_SymbolDict& operator=(const CJBig2_SymbolDict&) = delete;
  ~CJBig2_SymbolDict();

  uint32_t SDNUMEXSYMS = 0;
  CJBig2_Image** SDEXSYMS = nullptr;
  bool m_bContextRetained = false;
  JBig2ArithCtx* m_gbContext = nullptr;
  uint32_t m_nGbContexts = 0;
  JBig2ArithCtx* m_grContext = nullptr;
  uint32_t m_nGrContexts = 0;
};

class CJBig2_SymbolDictProc : public CJBig2_Object {
 public:
  CJBig2_SymbolDictProc() = default;

  // A new dictionary, or null (the reason reported).
  CJBig2_SymbolDict* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* gbContext,
                                 JBig2ArithCtx* grContext);
  CJBig2_SymbolDict* DecodeHuffman(CJBig2_BitStream* pStream, JBig2ArithCtx* grContext);

  bool SDHUFF = false;
  bool SDREFAGG = false;
  uint32_t SDNUMINSYMS = 0;
  CJBig2_Image* const* SDINSYMS = nullptr;
  uint32_t SDNUMNEWSYMS = 0;
  uint32_t SDNUMEXSYMS = 0;
  const CJBig2_HuffmanTable* SDHUFFDH = nullptr;
  const CJBig2_HuffmanTable* SDHUFFDW = nullptr;
  const CJBig2_HuffmanTable* SDHUFFBMSIZE = nullptr;
  const CJBig2_HuffmanTable* SDHUFFAGGINST = nullptr;
  uint8_t SDTEMPLATE = 0;
  int32_t SDAT[8] = {};
  uint32_t SDRTEMPLATE = 0;
  int32_t SDRAT[4] = {};

  // The decode's work meter, handed to the procedures that decode the symbols; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;

 private:
  // The symbols: SDINSYMS followed by the new ones as they are decoded (every aggregate and refinement refers
  // into this one array).
  bool Prepare();
  void Release();
  // Says that the dictionary was refused for its work, where it was.
  void ReportRefusedWork(const char* form) const;
  // Whether the height class about to be read is one too many (said when it is).
  bool TooManyClasses(uint64_t classes, const char* form) const;
  // Marks the exported symbols from the runs given by next(), then builds the dictionary.
  template <class NextRun>
  CJBig2_SymbolDict* Export(NextRun next, const char* form);

  CJBig2_Image** m_pSymbols = nullptr;
  uint32_t m_nDecoded = 0;
};

#endif  // TVCODEC_JBIG2_JBIG2_SYMBOL_H
