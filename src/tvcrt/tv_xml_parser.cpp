/*
 * Parses an XML document held in memory into a tree of CXML_Element nodes with attribute maps and
 * text children. CXML_Element::Parse wraps the buffer in a CXML_DataBufAcc, which hands it out as
 * a single block. CXML_Parser then walks that block byte by byte through m_pBuffer, m_dwIndex and
 * m_dwBufferSize, and it calls HaveAvailData before every byte so that a block boundary is crossed
 * without the callers noticing. ParseElement recurses once for each child tag. All levels share
 * m_Decoder, for attribute values and text runs, and m_NameBuf, for the last name read. Failed
 * allocations are recorded through LeftOut or Stop, and the reason that wins is reported back
 * through GetParseEnd.
 */
#include "tvcrt/tv_xml_parser.h"

#include <cstring>

namespace {

// Builds the byte-class table at compile time from the class rules.
struct CharTypeTable {
  // Indexed by byte value, so every one of the 256 bytes has an entry.
  uint8_t v[256];
  // Digits also carry 0x20 in the hex field, 'a'-'f' carry 0x40 and 'A'-'F' carry 0x60, so one
  // mask tells the three digit ranges apart. The letter and name bits (0x02, 0x08, 0x10) never
  // overlap that field.
  constexpr CharTypeTable() : v() {
    for (int c = 0; c < 256; ++c) {
      uint8_t t = 0;
      const bool upper = c >= 'A' && c <= 'Z';
      const bool lower = c >= 'a' && c <= 'z';
      const bool high = c >= 0x80 && c <= 0xFD;
      const bool digit = c >= '0' && c <= '9';
      // Every control byte and the space count as white space, and so do 0xFE and 0xFF. Those two
      // top bytes are therefore never letters or name characters.
      if (c <= 0x20 || c >= 0xFE) t |= TVXML_IsSpace;
      // Bytes 0x80-0xFD count as letters, so the lead and continuation bytes of UTF-8 sequences
      // pass through names unchanged.
      if (upper || lower || high) t |= TVXML_IsLetter | TVXML_IsNameStart | TVXML_IsNameChar;
      // ':' may start a name but is not a name character. GetName deals with ':' itself before it
      // tests TVXML_IsNameChar.
      if (c == ':') t |= TVXML_IsNameStart;
      if (c == '_') t |= TVXML_IsNameStart | TVXML_IsNameChar;
      if (c == '-' || c == '.') t |= TVXML_IsNameChar;
      if (digit) t |= TVXML_IsDigit | TVXML_IsNameChar | 0x20;
      if (c >= 'a' && c <= 'f') t |= 0x40;
      // 0x60 is 0x20|0x40, which is the third distinct value of the two-bit hex field.
      if (c >= 'A' && c <= 'F') t |= 0x60;
      v[c] = t;
    }
  }
};
// Because the table is constexpr, all 256 entries are worked out at compile time, and
// g_TVXML_CharType below is filled as a constant.
constexpr CharTypeTable kCharTypes;

inline bool IsSpace(uint8_t c) { return (g_TVXML_CharType[c] & TVXML_IsSpace) != 0; }

// The value of a hexadecimal digit, or -1.
inline int HexValue(uint8_t c) {
  // Worked example: 'c' has 0x40 in the hex field, so this returns 'c' - 'a' + 10 = 12. A byte
  // such as 'g' has 0 there and gets -1.
  switch (g_TVXML_CharType[c] & TVXML_HexMask) {
    case 0x20:
      return c - '0';
    case 0x40:
      return c - 'a' + 10;
    case 0x60:
      return c - 'A' + 10;
    default:
      return -1;
  }
}

// The character of a predefined entity name, or 0.
uint32_t PredefinedEntity(const uint8_t* name, int len) {
  struct Entity {
    const char* name;
    int len;
    uint32_t ch;
  };
  static const Entity kEntities[] = {{"gt", 2, '>'}, {"lt", 2, '<'}, {"amp", 3, '&'}, {"apos", 4, '\''},
                                     {"quot", 4, '"'}};
  // The length is compared first, so memcmp never reads past the shorter name. Matching is
  // case-sensitive: "AMP" gives 0.
  for (const Entity& e : kEntities)
    if (e.len == len && std::memcmp(e.name, name, static_cast<size_t>(len)) == 0) return e.ch;
  return 0;
}

// The characters cut from the end of a text run when white space is not being kept.
const char16_t kTrimmedSpaces[] = u" \t\r\n";

}  // namespace

// Each TVXML_ROW(r) expands to the sixteen entries r to r+15, so the sixteen rows copy all 256
// values of kCharTypes.
const uint8_t g_TVXML_CharType[256] = {
#define TVXML_ROW(r)                                                                                          \
  kCharTypes.v[r + 0], kCharTypes.v[r + 1], kCharTypes.v[r + 2], kCharTypes.v[r + 3], kCharTypes.v[r + 4],   \
      kCharTypes.v[r + 5], kCharTypes.v[r + 6], kCharTypes.v[r + 7], kCharTypes.v[r + 8], kCharTypes.v[r + 9], \
      kCharTypes.v[r + 10], kCharTypes.v[r + 11], kCharTypes.v[r + 12], kCharTypes.v[r + 13],                \
      kCharTypes.v[r + 14], kCharTypes.v[r + 15]
    TVXML_ROW(0x00), TVXML_ROW(0x10), TVXML_ROW(0x20), TVXML_ROW(0x30), TVXML_ROW(0x40), TVXML_ROW(0x50),
    TVXML_ROW(0x60), TVXML_ROW(0x70), TVXML_ROW(0x80), TVXML_ROW(0x90), TVXML_ROW(0xA0), TVXML_ROW(0xB0),
    TVXML_ROW(0xC0), TVXML_ROW(0xD0), TVXML_ROW(0xE0), TVXML_ROW(0xF0),
#undef TVXML_ROW
};

void CXML_DataBufAcc::Release() { TV_DeleteObject(this, m_pAllocator); }

// The memory reader has exactly one block. The first call, or any call with bRestart, jumps the
// position to the end and reports the block. Every later call returns false. As a result, IsEOF is
// already true once the block has been handed out. When size is 0, even the first call returns
// false.
bool CXML_DataBufAcc::ReadNextBlock(bool bRestart) {
  if (bRestart) m_dwCurPos = 0;
  if (m_dwCurPos < m_dwSize) {
    m_dwCurPos = m_dwSize;
    return true;
  }
  return false;
}

CXML_Parser::CXML_Parser(ITV_Allocator* pAllocator, bool bSaveSpaceChars)
    : m_pAllocator(pAllocator),
      m_pDataAcc(nullptr),
      m_bOwnedStream(false),
      m_bSaveSpaceChars(bSaveSpaceChars),
      m_pBuffer(nullptr),
      m_dwBufferSize(0),
      m_nBufferOffset(0),
      m_dwIndex(0),
      m_nDepth(0),
      m_bStopped(false),
      m_StopReason(CXML_Element::ReadToEnd) {}

CXML_Parser::~CXML_Parser() {
  if (m_bOwnedStream && m_pDataAcc) m_pDataAcc->Release();
}

bool CXML_Parser::Init(const uint8_t* pBuffer, size_t size) {
  // The memory reader counts in 32 bits; a larger document is refused rather than cut short.
  if (size > 0xFFFFFFFFu || (!pBuffer && size > 0)) return false;
  // The reader is allocated from the parser's allocator and is given that same allocator, so its
  // Release frees it there.
  m_pDataAcc = TV_NewObject<CXML_DataBufAcc>(m_pAllocator, pBuffer, static_cast<uint32_t>(size), m_pAllocator);
  if (!m_pDataAcc) {
    Stop(CXML_Element::StoppedNoMemory);
    return false;
  }
  // Passing true makes the parser own the reader, so the destructor releases it.
  return Init(true);
}

bool CXML_Parser::Init(bool bOwnedStream) {
  m_bOwnedStream = bOwnedStream;
  m_nBufferOffset = 0;
  m_dwIndex = 0;
  m_dwBufferSize = 0;
  m_pBuffer = nullptr;
  // The result is ignored. Empty input still initializes, and the parser then simply finds no
  // data: HaveAvailData is false and IsEOF is true.
  ReadNextBlock();
  return true;
}

bool CXML_Parser::FetchBlock() {
  if (!m_pDataAcc->ReadNextBlock(false)) return false;
  m_pBuffer = m_pDataAcc->GetBlockBuffer();
  // A null block pointer gives a size of 0, so the index test in HaveAvailData never lets the
  // parser read through it.
  m_dwBufferSize = m_pBuffer ? m_pDataAcc->GetBlockSize() : 0;
  m_nBufferOffset = m_pDataAcc->GetBlockOffset();
  // The index restarts at 0 for each block. GetCurrentOffset adds m_nBufferOffset to turn it back
  // into an absolute offset.
  m_dwIndex = 0;
  return true;
}

bool CXML_Parser::ReadNextBlock() { return FetchBlock() && m_dwBufferSize > 0; }

bool CXML_Parser::IsEOF() {
  if (m_bStopped) return true;
  // Input has ended only when the reader has no more blocks and the current block is used up. A
  // stopped parser counts as ended even with bytes left.
  return m_pDataAcc->IsEOF() && m_dwIndex >= m_dwBufferSize;
}

void CXML_Parser::Stop(CXML_Element::ParseEnd reason) {
  m_bStopped = true;
  NoteShortfall(reason);
}

void CXML_Parser::LeftOut() { NoteShortfall(CXML_Element::LeftOutNoMemory); }

void CXML_Parser::NoteShortfall(CXML_Element::ParseEnd reason) {
  // The first shortfall is the one said, except that a want of memory outranks the depth bound: then not even the
  // part before the bound is whole.
  if (m_StopReason == CXML_Element::ReadToEnd ||
      (m_StopReason == CXML_Element::StoppedTooDeep && reason != CXML_Element::StoppedTooDeep))
    m_StopReason = reason;
}

bool CXML_Parser::NextAvailBlock() {
  // After Stop this returns false even if the current block still has bytes, which makes every
  // HaveAvailData loop end.
  if (m_bStopped) return false;
  while (m_dwIndex >= m_dwBufferSize) {
    // An empty block is stepped over; the input ends where the reader says so.
    if (m_pDataAcc->IsEOF() || !FetchBlock()) return false;
  }
  return true;
}

void CXML_Parser::SkipWhiteSpaces() {
  while (HaveAvailData()) {
    while (m_dwIndex < m_dwBufferSize && IsSpace(m_pBuffer[m_dwIndex])) m_dwIndex++;
    // Returns at the first byte that is not white space. If the inner loop used up the block, the
    // outer loop fetches the next one.
    if (m_dwIndex < m_dwBufferSize) return;
  }
}

void CXML_Parser::GetName(CTV_ByteStringC& space, CTV_ByteStringC& name) {
  // The name's segments are gathered without their colons; the namespace is the segment before the last colon.
  m_NameBuf.Clear();
  // Worked example for "a:b:c". m_NameBuf becomes "abc". At the first colon the namespace is [0,1)
  // = "a" and segment moves to 1. At the second colon the namespace becomes [1,2) = "b". The name
  // is then [2,3) = "c".
  int32_t space_begin = 0, space_end = 0, segment = 0;
  bool ended = false;
  // A piece the buffer cannot take is left out of the name.
  auto append = [this](size_t from) {
    const int32_t before = m_NameBuf.GetSize();
    m_NameBuf.AppendBlock(m_pBuffer + from, static_cast<int32_t>(m_dwIndex - from));
    // A failed AppendBlock leaves the size unchanged, which this comparison detects. An empty
    // piece is never counted as left out.
    if (m_dwIndex > from && m_NameBuf.GetSize() == before) LeftOut();
  };
  // The outer loop goes on across blocks, so a name split between two blocks is joined in
  // m_NameBuf. It ends at the first byte that is not a name character; if that is the first byte,
  // the name is empty.
  while (!ended && HaveAvailData()) {
    size_t run = m_dwIndex;
    while (m_dwIndex < m_dwBufferSize) {
      const uint8_t ch = m_pBuffer[m_dwIndex];
      if (ch == ':') {
        append(run);
        space_begin = segment;
        space_end = m_NameBuf.GetSize();
        segment = space_end;
        run = ++m_dwIndex;
        continue;
      }
      if (!(g_TVXML_CharType[ch] & TVXML_IsNameChar)) {
        ended = true;
        break;
      }
      m_dwIndex++;
    }
    append(run);
  }
  const uint8_t* bytes = m_NameBuf.GetBuffer();
  const int32_t size = m_NameBuf.GetSize();
  space = CTV_ByteStringC(bytes + space_begin, space_end - space_begin);
  name = CTV_ByteStringC(bytes + segment, size - segment);
}

void CXML_Parser::SkipLiterals(const CTV_ByteStringC& str) {
  const uint8_t* term = str.GetPtr();
  const int32_t len = str.GetLength();
  // With an empty terminator, nothing is skipped and the index stays where it is.
  if (len <= 0) return;
  int32_t matched = 0;
  // matched survives the outer loop, so a terminator split across two blocks is still found.
  while (HaveAvailData()) {
    while (m_dwIndex < m_dwBufferSize) {
      if (matched == 0) {
        // Nothing matched yet: jump to the next byte that can start the terminator.
        const void* hit = std::memchr(m_pBuffer + m_dwIndex, term[0], m_dwBufferSize - m_dwIndex);
        if (!hit) {
          m_dwIndex = m_dwBufferSize;
          break;
        }
        // memchr returned a pointer into the current block, so the difference is the index of that
        // byte within the block.
        m_dwIndex = static_cast<size_t>(static_cast<const uint8_t*>(hit) - m_pBuffer);
      }
      // A mismatch starts the count again after the mismatching byte, which is not tried as a first byte.
      if (m_pBuffer[m_dwIndex++] == term[matched]) {
        if (++matched == len) return;
      } else {
        matched = 0;
      }
    }
  }
}

void CXML_Parser::GetCharRef(CTV_UTF8Decoder& decoder) {
  // Called after the '&' has been consumed. If the input ends there, the '&' goes out on its own.
  if (!HaveAvailData()) {
    decoder.Input('&');
    return;
  }
  if (m_pBuffer[m_dwIndex] == '#') {
    m_dwIndex++;
    // A numeric reference: digits accumulate (wrapping), other bytes are passed over, ';' or the end ends it.
    bool hex = false;
    if (HaveAvailData() && m_pBuffer[m_dwIndex] == 'x') {
      hex = true;
      m_dwIndex++;
    }
    // Worked example: "&#x41;" gives 0*16+4 = 4, then 4*16+1 = 65. "&#65;" gives the same value.
    // Only a lowercase 'x' selects hexadecimal.
    uint32_t code = 0;
    while (HaveAvailData()) {
      const uint8_t ch = m_pBuffer[m_dwIndex++];
      if (ch == ';') break;
      if (hex) {
        const int digit = HexValue(ch);
        if (digit >= 0) code = code * 16 + static_cast<uint32_t>(digit);
      } else if (g_TVXML_CharType[ch] & TVXML_IsDigit) {
        code = code * 10 + static_cast<uint32_t>(ch - '0');
      }
    }
    decoder.AppendChar(code);
    return;
  }
  // A name up to ';'. The predefined names are short: a longer one is unknown, and its text goes out as it comes.
  uint8_t head[4];
  // Examples: "&amp;" holds 3 bytes, matches, and gives '&'. "&nbsp;" holds 4 bytes and matches
  // nothing, so "&nbsp" and then ";" go out. In "&hello;" the fifth byte 'o' spills "&hell", and
  // 'o' follows.
  int held = 0;
  bool spilled = false;
  bool terminated = false;
  while (HaveAvailData()) {
    const uint8_t ch = m_pBuffer[m_dwIndex++];
    if (ch == ';') {
      terminated = true;
      break;
    }
    if (!spilled) {
      if (held < 4) {
        head[held++] = ch;
        continue;
      }
      decoder.Input('&');
      for (int i = 0; i < held; ++i) decoder.Input(head[i]);
      spilled = true;
    }
    decoder.Input(ch);
  }
  if (!spilled) {
    const uint32_t ch = PredefinedEntity(head, held);
    if (ch) {
      decoder.AppendChar(ch);
      return;
    }
    decoder.Input('&');
    for (int i = 0; i < held; ++i) decoder.Input(head[i]);
  }
  if (terminated) decoder.Input(';');
}

// When bStartTag is true, the '<' has already been consumed. Otherwise the first '<' is searched
// for, and any text before it is skipped.
void CXML_Parser::GetTagName(CTV_ByteStringC& space, CTV_ByteStringC& name, bool& bEndTag, bool bStartTag) {
  bEndTag = false;
  space = CTV_ByteStringC();
  name = CTV_ByteStringC();
  bool after_lt = bStartTag;
  while (true) {
    if (!after_lt) SkipLiterals("<");
    after_lt = false;
    // When the input ends, the name stays empty, which ParseElement treats as "no element".
    if (!HaveAvailData()) return;
    const uint8_t ch = m_pBuffer[m_dwIndex];
    if (ch == '?') {
      m_dwIndex++;
      SkipLiterals("?>");
    } else if (ch == '!') {
      // Any markup declaration before a tag is skipped to the end of a comment.
      m_dwIndex++;
      SkipLiterals("-->");
    } else {
      break;
    }
  }
  // This read is valid because HaveAvailData has just returned true and nothing has been consumed
  // since.
  if (m_pBuffer[m_dwIndex] == '/') {
    m_dwIndex++;
    bEndTag = true;
  }
  GetName(space, name);
}

void CXML_Parser::GetAttrValue() {
  m_Decoder.Clear();
  if (!HaveAvailData()) return;
  const uint8_t quote = m_pBuffer[m_dwIndex];
  // A value without a quote leaves the decoder empty and the index unmoved. A value with no
  // closing quote runs to the end of the input.
  if (quote != '\'' && quote != '"') return;
  m_dwIndex++;
  while (HaveAvailData()) {
    const uint8_t ch = m_pBuffer[m_dwIndex++];
    if (ch == quote) return;
    if (ch == '&')
      GetCharRef(m_Decoder);
    else
      m_Decoder.Input(ch);
  }
}

void CXML_Parser::AppendChild(CXML_Element* pElement, CXML_Element::ChildType type, void* pChild) {
  // The child type is stored as an integer next to the pointer. On success, the record owns the
  // child from here on.
  if (pElement->m_Children.Add(CXML_Element::ChildRecord{static_cast<uintptr_t>(type), pChild})) return;
  LeftOut();
  if (type == CXML_Element::Element) {
    TV_DeleteObject(static_cast<CXML_Element*>(pChild), m_pAllocator);
  } else {
    CXML_Content* content = static_cast<CXML_Content*>(pChild);
    // The content's string is emptied through the allocator before the object holding it is
    // deleted.
    content->m_Content.Empty(m_pAllocator);
    TV_DeleteObject(content, m_pAllocator);
  }
}

void CXML_Parser::InsertContentSegment(bool bCDATA, CTV_WideStringL& content, CXML_Element* pElement) {
  // An empty string makes no content object, and its absence is not counted as left out.
  CXML_Content* run = content.m_Length > 0 ? TV_NewObject<CXML_Content>(m_pAllocator) : nullptr;
  if (!run) {
    if (content.m_Length > 0) LeftOut();
    content.Empty(m_pAllocator);
    return;
  }
  run->m_bCDATA = bCDATA ? 1 : 0;
  run->m_Content = content;
  // The string's memory now belongs to run. Resetting content keeps the caller from also freeing
  // it.
  content = CTV_WideStringL();
  AppendChild(pElement, CXML_Element::Content, run);
}

void CXML_Parser::EndContentRun(CXML_Element* pElement) {
  const CTV_WideStringC gathered = m_Decoder.GetResult();
  if (m_Decoder.DroppedForMemory()) LeftOut();
  if (gathered.GetLength() > 0) {
    CTV_WideStringL text;
    // The decoder's result is copied into an allocator-owned string. A copy shorter than the
    // source means the copy failed partway.
    text.Set(gathered, m_pAllocator);
    if (text.m_Length != gathered.GetLength()) LeftOut();
    // A run made only of white space becomes empty here, and InsertContentSegment then drops it.
    if (!m_bSaveSpaceChars) text.TrimRight(kTrimmedSpaces);
    InsertContentSegment(false, text, pElement);
  }
  m_Decoder.Clear();
}

CXML_Element* CXML_Parser::ParseElement(CXML_Element* pParent, bool bStartTag) {
  if (IsEOF()) return nullptr;
  CTV_ByteStringC space, name;
  bool end_tag = false;
  GetTagName(space, name, end_tag, bStartTag);
  // An end tag or an empty name yields no element. The caller parsing content simply adds no
  // child.
  if (name.IsEmpty() || end_tag) return nullptr;
  CXML_Element* element = TV_NewObject<CXML_Element>(m_pAllocator, m_pAllocator);
  if (!element) {
    // Without the element its content cannot be told from its parent's: the document ends here.
    Stop(CXML_Element::StoppedNoMemory);
    return nullptr;
  }
  element->m_pParent = pParent;
  element->SetTag(space, name);
  // SetTag copies both strings. A length that differs from the source means a copy failed, so the
  // tag is kept only in part.
  if (element->m_QSpaceName.m_Length != space.GetLength() || element->m_TagName.m_Length != name.GetLength()) LeftOut();

  while (true) {
    SkipWhiteSpaces();
    // The attribute loop ends at the first byte that cannot start a name, normally '/' or '>'.
    if (!HaveAvailData() || !(g_TVXML_CharType[m_pBuffer[m_dwIndex]] & TVXML_IsNameStart)) break;
    CTV_ByteStringC attr_space, attr_name;
    GetName(attr_space, attr_name);
    SkipWhiteSpaces();
    // An attribute with no '=' ends the loop. The byte reached is then read as the end of the tag
    // below, and the element is deleted unless it is '/' or '>'.
    if (!HaveAvailData() || m_pBuffer[m_dwIndex] != '=') break;
    m_dwIndex++;
    SkipWhiteSpaces();
    GetAttrValue();
    if (!element->m_AttrMap.SetAt(attr_space, attr_name, m_Decoder.GetResult(), m_pAllocator) ||
        m_Decoder.DroppedForMemory())
      LeftOut();
  }
  m_Decoder.Clear();

  SkipWhiteSpaces();
  // Input that ends inside a start tag still returns the element, with no content.
  if (!HaveAvailData()) return element;
  const uint8_t ch = m_pBuffer[m_dwIndex++];
  if (ch == '/') {
    // Self-closing tag: the byte after '/' is consumed as the tag's close, and the element gets no
    // content.
    if (HaveAvailData()) m_dwIndex++;
    return element;
  }
  if (ch != '>') {
    TV_DeleteObject(element, m_pAllocator);
    return nullptr;
  }
  SkipWhiteSpaces();
  // These early returns happen before m_nDepth is raised, so they need no matching decrement.
  if (!HaveAvailData()) return element;

  // Content: text gathers in the decoder until a child, an end tag or the end of the input.
  m_nDepth++;
  while (HaveAvailData()) {
    const uint8_t c = m_pBuffer[m_dwIndex++];
    if (c == '&') {
      GetCharRef(m_Decoder);
      continue;
    }
    if (c != '<') {
      m_Decoder.Input(c);
      continue;
    }
    // A '<' that is the last byte of the input ends the content.
    if (!HaveAvailData()) break;
    const uint8_t next = m_pBuffer[m_dwIndex];
    if (next == '/') {
      // The end tag's name is not compared with the start tag's.
      m_dwIndex++;
      CTV_ByteStringC end_space, end_name;
      GetName(end_space, end_name);
      SkipWhiteSpaces();
      // Consumes the byte after the end tag's name and spaces, normally its '>'.
      if (HaveAvailData()) m_dwIndex++;
      break;
    }
    if (next == '?') {
      m_dwIndex++;
      SkipLiterals("?>");
      SkipWhiteSpaces();
      continue;
    }
    if (next == '!') {
      // A CDATA section, a comment or another declaration. The text before it stays in the run; a CDATA
      // section's own text is dropped.
      m_dwIndex++;
      if (HaveAvailData()) {
        const uint8_t kind = m_pBuffer[m_dwIndex++];
        if (kind == '[') {
          SkipLiterals("]]>");
        } else if (kind == '-') {
          // For "<!-- x -->", the second '-' is consumed here, and SkipLiterals then finds the
          // closing "-->".
          if (HaveAvailData()) m_dwIndex++;
          SkipLiterals("-->");
        } else {
          SkipLiterals(">");
        }
      }
      SkipWhiteSpaces();
      continue;
    }
    // The text before a child tag is closed first, so text runs and child elements stay in
    // document order.
    EndContentRun(element);
    // At the bound, the child is not parsed. Stop also makes HaveAvailData false, so every
    // enclosing content loop ends too.
    if (m_nDepth >= TVXML_MAX_DEPTH) {
      Stop(CXML_Element::StoppedTooDeep);
      break;
    }
    // true because the '<' has already been consumed. A null child, such as a malformed tag, is
    // dropped without being counted.
    CXML_Element* child = ParseElement(element, true);
    if (child) AppendChild(element, CXML_Element::Element, child);
    SkipWhiteSpaces();
  }
  // Closes the text that came after the last child, or all of the text when there are no children.
  EndContentRun(element);
  m_nDepth--;
  return element;
}

// Any text before the first tag is skipped. The parser, and with it the reader it owns, goes away
// on return, while the tree stays allocated from pAllocator.
CXML_Element* CXML_Element::Parse(const void* pBuffer, size_t size, bool bSaveSpaceChars, int64_t* pParsedSize,
                                  ITV_Allocator* pAllocator, ParseEnd* pEnd) {
  CXML_Parser parser(pAllocator, bSaveSpaceChars);
  CXML_Element* root = nullptr;
  if (parser.Init(static_cast<const uint8_t*>(pBuffer), size)) root = parser.ParseElement(nullptr, false);
  // When no reader could be made, the parsed size is reported as 0.
  if (pParsedSize) *pParsedSize = parser.m_pDataAcc ? parser.GetCurrentOffset() : 0;
  if (pEnd) *pEnd = parser.GetParseEnd();
  return root;
}
