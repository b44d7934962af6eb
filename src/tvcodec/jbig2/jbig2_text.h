// The text region decoding procedure: symbol instances placed strip by strip into a region bitmap, each
// optionally refined, in arithmetic or Huffman coding. It also decodes the aggregate symbols of symbol
// dictionaries.
#ifndef TVCODEC_JBIG2_JBIG2_TEXT_H
#define TVCODEC_JBIG2_JBIG2_TEXT_H

#include <cstdint>

#include "tvcodec/jbig2/jbig2_arith.h"
#include "tvcodec/jbig2/jbig2_image.h"
#include "tvcodec/jbig2/jbig2_object.h"

class CJBig2_BitStream;
class CJBig2_HuffmanTable;
class CJBig2_Image;
class JBig2CanonicalCode;

// The arithmetic integer decoders a text region decodes with, borrowed from a symbol dictionary so that their
// statistics carry from one aggregate symbol to the next.
struct JBig2IntDecoderState {
  CJBig2_ArithIntDecoder* IADT;
  CJBig2_ArithIntDecoder* IAFS;
  CJBig2_ArithIntDecoder* IADS;
  CJBig2_ArithIntDecoder* IAIT;
  CJBig2_ArithIntDecoder* IARI;
  CJBig2_ArithIntDecoder* IARDW;
  CJBig2_ArithIntDecoder* IARDH;
  CJBig2_ArithIntDecoder* IARDX;
  CJBig2_ArithIntDecoder* IARDY;
  CJBig2_ArithIaidDecoder* IAID;
};

class CJBig2_TextRegionProc : public CJBig2_Object {
 public:
  CJBig2_TextRegionProc() = default;

  // A new SBW x SBH region bitmap, or null on failure (with the reason reported). pState null: the procedure
  // makes its own integer decoders.
  CJBig2_Image* DecodeArith(CJBig2_ArithDecoder* pArithDecoder, JBig2ArithCtx* grContext,
                            const JBig2IntDecoderState* pState);
  CJBig2_Image* DecodeHuffman(CJBig2_BitStream* pStream, JBig2ArithCtx* grContext);

  bool SBHUFF = false;
  bool SBREFINE = false;
  uint32_t SBW = 0;
  uint32_t SBH = 0;
  uint32_t SBNUMINSTANCES = 0;
  uint32_t SBSTRIPS = 1;
  uint32_t SBNUMSYMS = 0;
  // Huffman coding: the symbols' prefix codes; null: every symbol ID is SBSYMCODELEN bits long, its index.
  const JBig2CanonicalCode* SBSYMCODES = nullptr;
  uint8_t SBSYMCODELEN = 0;
  CJBig2_Image* const* SBSYMS = nullptr;
  bool SBDEFPIXEL = false;
  uint32_t SBCOMBOP = 0;
  bool TRANSPOSED = false;
  uint32_t REFCORNER = 0;
  int8_t SBDSOFFSET = 0;
  const CJBig2_HuffmanTable* SBHUFFFS = nullptr;
  const CJBig2_HuffmanTable* SBHUFFDS = nullptr;
  const CJBig2_HuffmanTable* SBHUFFDT = nullptr;
  const CJBig2_HuffmanTable* SBHUFFRDW = nullptr;
  const CJBig2_HuffmanTable* SBHUFFRDH = nullptr;
  const CJBig2_HuffmanTable* SBHUFFRDX = nullptr;
  const CJBig2_HuffmanTable* SBHUFFRDY = nullptr;
  const CJBig2_HuffmanTable* SBHUFFRSIZE = nullptr;
  uint32_t SBRTEMPLATE = 0;
  int32_t SBRAT[4] = {};

  // The decode's work meter, from which the region's bitmap, each instance's composing and each refinement take
  // their work before they are drawn; none: no bound.
  CJBig2_WorkMeter* m_pWork = nullptr;
  // The work of decoding one instance's values, whether or not it is drawn: in time, about as much as decoding
  // eight pixels of a generic region that compresses poorly.
  static constexpr uint64_t kInstanceWork = 8;

  // Instead of a region bitmap, the instances may go straight onto the page (the caller checks that this gives
  // the same page: OR everywhere and a white default pixel): their positions are moved by the region's place,
  // and only pixels inside the region change. The procedure then gives a bitmap without data.
  void SetDirectTarget(CJBig2_Image* pPage, int64_t x, int64_t y, const JBig2Rect& rtRegion) {
    m_pTarget = pPage;
    m_TargetX = x;
    m_TargetY = y;
    m_TargetClip = rtRegion;
  }

 private:
  template <class Source>
  CJBig2_Image* Decode(Source& src, JBig2ArithCtx* grContext);

  CJBig2_Image* m_pTarget = nullptr;
  int64_t m_TargetX = 0;
  int64_t m_TargetY = 0;
  JBig2Rect m_TargetClip = {0, 0, 0, 0};
  // Places IBI into the region at the instance's position, moving CURS as REFCORNER and TRANSPOSED say; false,
  // placing nothing, when the decode has too little work left to compose it.
  bool Place(CJBig2_Image* pRegion, const CJBig2_Image* IBI, int64_t TI, int64_t* CURS) const;
};

// Reads the symbol ID Huffman table of a Huffman-coded text region into the SBNUMSYMS symbols' codes; false
// when it cannot be read. The stream is not aligned after it.
bool JBig2_DecodeSymbolIDHuffmanTable(CJBig2_Module* pModule, CJBig2_BitStream* pStream, uint32_t SBNUMSYMS,
                                      JBig2CanonicalCode* pCodes);

#endif  // TVCODEC_JBIG2_JBIG2_TEXT_H
