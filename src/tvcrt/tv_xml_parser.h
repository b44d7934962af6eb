// The XML reader behind CXML_Element::Parse: byte classes, the block reader interface it reads through, the
// memory-buffer reader, and the parser itself.
#ifndef TVCRT_TV_XML_PARSER_H
#define TVCRT_TV_XML_PARSER_H

#include <cstddef>
#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_utf.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_buffer.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_objectalloc.h"
#include "tvcrt/tv_stream.h"
#include "tvcrt/tv_xml.h"

// Byte classes, one entry per byte value.
#define TVXML_IsSpace 0x01      // 0x00-0x20, 0xFE, 0xFF
#define TVXML_IsLetter 0x02     // 'A'-'Z', 'a'-'z', 0x80-0xFD
#define TVXML_IsDigit 0x04      // '0'-'9'
#define TVXML_IsNameStart 0x08  // ':', '_', letters, 0x80-0xFD
#define TVXML_IsNameChar 0x10   // '-', '.', '_', digits, letters, 0x80-0xFD (not ':')
#define TVXML_HexMask 0x60      // 0x20 for '0'-'9', 0x40 for 'a'-'f', 0x60 for 'A'-'F'
extern const uint8_t g_TVXML_CharType[256];

// Input handed out in blocks, so that a reader can cross block boundaries.
class ITV_BufferRead : public ITV_StreamRead {
 public:
  // Moves to the next block (with restart, back to the first); false when there is none.
  virtual bool ReadNextBlock(bool bRestart = false) = 0;
  virtual const uint8_t* GetBlockBuffer() = 0;
  virtual size_t GetBlockSize() = 0;
  virtual int64_t GetBlockOffset() = 0;

 protected:
  ~ITV_BufferRead() = default;
};

// The whole memory buffer as one block.
class CXML_DataBufAcc : public ITV_BufferRead, public CTV_Object {
 public:
  CXML_DataBufAcc(const uint8_t* pBuffer, uint32_t size, ITV_Allocator* pAllocator)
      : m_pAllocator(pAllocator), m_pBuffer(pBuffer), m_dwSize(size), m_dwCurPos(0) {}
  virtual ~CXML_DataBufAcc() {}

  // Destroys the reader and frees it through the allocator it came from.
  void Release() override;
  bool IsEOF() override { return m_dwCurPos >= m_dwSize; }
  int64_t GetPosition() override { return m_dwCurPos; }
  size_t ReadBlock(void*, size_t) override { return 0; }
  bool ReadNextBlock(bool bRestart = false) override;
  const uint8_t* GetBlockBuffer() override { return m_pBuffer; }
  size_t GetBlockSize() override { return m_dwSize; }
  int64_t GetBlockOffset() override { return 0; }

 private:
  ITV_Allocator* m_pAllocator;
  const uint8_t* m_pBuffer;
  uint32_t m_dwSize;
  uint32_t m_dwCurPos;
};

class CXML_Parser {
 public:
  CXML_Parser(ITV_Allocator* pAllocator, bool bSaveSpaceChars);
  ~CXML_Parser();
  CXML_Parser(const CXML_Parser&) = delete;
  CXML_Parser& operator=(const CXML_Parser&) = delete;

  // Reads the buffer through a new memory reader that the parser owns; false when the reader cannot be made.
  bool Init(const uint8_t* pBuffer, size_t size);
  // Starts reading through m_pDataAcc at offset 0.
  bool Init(bool bOwnedStream);

  bool ReadNextBlock();
  bool IsEOF();
  // True when a byte is available at the index, reading further blocks as needed.
  bool HaveAvailData() { return (m_dwIndex < m_dwBufferSize && !m_bStopped) || NextAvailBlock(); }
  void SkipWhiteSpaces();
  // A qualified name; at each ':' what was read so far becomes the namespace. The views stay valid until the
  // next call.
  void GetName(CTV_ByteStringC& space, CTV_ByteStringC& name);
  // Skips to just after the terminator, or to the end.
  void SkipLiterals(const CTV_ByteStringC& str);
  // Decodes the reference after an '&' into the decoder: a character, or the reference's own text when it names
  // no known entity.
  void GetCharRef(CTV_UTF8Decoder& decoder);
  void GetTagName(CTV_ByteStringC& space, CTV_ByteStringC& name, bool& bEndTag, bool bStartTag);
  // A quoted attribute value, held in m_Decoder.
  void GetAttrValue();
  CXML_Element* ParseElement(CXML_Element* pParent, bool bStartTag);
  // Appends a non-empty text run to pElement, taking the string over (it is left empty); without memory the run
  // is left out.
  void InsertContentSegment(bool bCDATA, CTV_WideStringL& content, CXML_Element* pElement);

  // The absolute offset reached.
  int64_t GetCurrentOffset() const { return m_nBufferOffset + static_cast<int64_t>(m_dwIndex); }
  // Whether the reader stopped short of the document's end, and why.
  CXML_Element::ParseEnd GetParseEnd() const { return m_StopReason; }

  ITV_Allocator* m_pAllocator;
  ITV_BufferRead* m_pDataAcc;
  bool m_bOwnedStream;
  bool m_bSaveSpaceChars;
  const uint8_t* m_pBuffer;
  size_t m_dwBufferSize;
  int64_t m_nBufferOffset;
  size_t m_dwIndex;

 private:
  // Takes the reader's next block, empty or not; false when the reader has none.
  bool FetchBlock();
  // HaveAvailData past the end of the current block.
  bool NextAvailBlock();
  // Ends the reading here, as the end of the input would, for the reason given.
  void Stop(CXML_Element::ParseEnd reason);
  // Notes that something read could not be kept for lack of memory; the reading goes on.
  void LeftOut();
  // Records how the tree falls short of the document.
  void NoteShortfall(CXML_Element::ParseEnd reason);
  // Ends the text run gathered in m_Decoder as a content child of pElement.
  void EndContentRun(CXML_Element* pElement);
  // Appends a child record; on failure the child is freed and left out.
  void AppendChild(CXML_Element* pElement, CXML_Element::ChildType type, void* pChild);

  int m_nDepth;
  bool m_bStopped;           // the reader stopped short of the document: read as the end of the input
  CXML_Element::ParseEnd m_StopReason;
  CTV_UTF8Decoder m_Decoder;  // the text being gathered: a content run or an attribute value
  CTV_BinaryBuf m_NameBuf;    // the bytes of the last name read, without its colons
};

#endif  // TVCRT_TV_XML_PARSER_H
