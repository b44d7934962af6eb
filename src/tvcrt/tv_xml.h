// The XML element tree: CXML_Element::Parse reads a UTF-8 document held in memory into elements with namespace
// prefixes, tags, attributes with UTF-16 values, and an ordered list of child elements and text runs. The reader
// is lenient: malformed input gives no tree or a shorter one, never an error of its own.
#ifndef TVCRT_TV_XML_H
#define TVCRT_TV_XML_H

#include <cstddef>
#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"
#include "tvcrt/tv_memmgr.h"

// Splits "prefix:name" at its first ':'. An empty name sets nothing; without ':' the whole view is the local name
// and the namespace is left as it was.
void TVXML_SplitQualifiedName(const CTV_ByteStringC& bsFullName, CTV_ByteStringC& bsSpace, CTV_ByteStringC& bsName);

// One attribute. Its strings belong to the owning element's allocator; Empty frees them.
struct CXML_AttrItem {
  CTV_ByteStringL m_QSpaceName;
  CTV_ByteStringL m_AttrName;
  CTV_WideStringL m_Value;

  void Empty(ITV_Allocator* pAllocator);
};

// The attributes of an element, in the order they were first set; the record array is made on the first one.
// Once there are many, a hash index finds a record by its name in constant time, so that an element of very many
// attributes costs what they hold.
class CXML_AttrMap {
 public:
  CXML_AttrMap() : m_pMap(nullptr), m_pIndex(nullptr), m_nIndexSize(0), m_Seed(0) {}
  ~CXML_AttrMap() { RemoveAll(nullptr); }
  CXML_AttrMap(const CXML_AttrMap&) = delete;
  CXML_AttrMap& operator=(const CXML_AttrMap&) = delete;

  // The value of the attribute with that name (and, when space is not empty, that namespace), or null.
  const CTV_WideStringL* Lookup(const CTV_ByteStringC& space, const CTV_ByteStringC& name) const;
  // Replaces the value of a matching attribute or appends a new one. On allocation failure the attribute is left
  // out (a matching one loses its value), and the answer is false.
  bool SetAt(const CTV_ByteStringC& space, const CTV_ByteStringC& name, const CTV_WideStringC& value,
             ITV_Allocator* pAllocator);
  int GetSize() const;
  // The record at index; an index outside the map is reported and gives null.
  CXML_AttrItem* GetAt(int index) const;
  void RemoveAll(ITV_Allocator* pAllocator);
  // The seed of the index's hashes: 0 before the map first had an index.
  uint64_t GetIndexSeed() const { return m_Seed; }

  CTV_ObjectArray<CXML_AttrItem>* m_pMap;

 private:
  // The first record that matches (the one Lookup and SetAt mean), or -1.
  int Find(const CTV_ByteStringC& space, const CTV_ByteStringC& name) const;
  // Makes the index anew for the records there are, with room for as many again; without memory there is none
  // until the records have doubled, and records are found by going through them.
  void Reindex(ITV_Allocator* pAllocator);
  void AddToIndex(int index);

  // Two open-addressing tables of m_nIndexSize slots (a power of two) each holding a record's index plus one (0:
  // empty): the first keyed by name, the second by namespace and name, each giving the first record of its key.
  int32_t* m_pIndex;
  uint32_t m_nIndexSize;
  uint64_t m_Seed;
};

// A text run between child elements.
struct CXML_Content : public CTV_Object {
  CXML_Content() : m_bCDATA(0) {}

  int32_t m_bCDATA;  // never set by the reader
  CTV_WideStringL m_Content;
};

// Elements nest at most this deep; the reader stops at a deeper one, as at the end of the input.
#define TVXML_MAX_DEPTH 1024

class CXML_Element : public CTV_Object {
 public:
  enum ChildType { Invalid = 0, Element = 1, Content = 2 };

  // How the reading of a document ended: where the document or its input ends, or where the reader stopped
  // short of them. A tree the reader stopped short on holds only what came before that point. Of several, the
  // first is said, but a want of memory before all.
  enum ParseEnd {
    ReadToEnd = 0,        // the root element was read to its end, or to the end of the input
    StoppedTooDeep = 1,   // an element lies deeper than TVXML_MAX_DEPTH
    StoppedNoMemory = 2,  // an element could not be made: its content could not be told from its parent's
    LeftOutNoMemory = 3,  // read to the end, but a name, attribute, text run or child could not be kept
  };

  // Reads the document at pBuffer into a new tree owned by the caller, or null. Unless bSaveSpaceChars is set,
  // trailing spaces, tabs and line breaks of each text run are dropped; leading ones always are. The byte offset
  // the reader reached is stored through pParsedSize when given, and how the reading ended through pEnd. With an
  // allocator every node, name and value comes from it (free the root with its destructor and the allocator's
  // Free); without one, delete the root.
  static CXML_Element* Parse(const void* pBuffer, size_t size, bool bSaveSpaceChars = false,
                             int64_t* pParsedSize = nullptr, ITV_Allocator* pAllocator = nullptr,
                             ParseEnd* pEnd = nullptr);

  explicit CXML_Element(ITV_Allocator* pAllocator = nullptr);
  ~CXML_Element();
  CXML_Element(const CXML_Element&) = delete;
  CXML_Element& operator=(const CXML_Element&) = delete;

  // Frees names, attributes and children.
  void Empty();
  void RemoveChildren();
  void SetTag(const CTV_ByteStringC& qSpace, const CTV_ByteStringC& tagName);

  CXML_Element* GetParent() const { return m_pParent; }

  // "prefix:tag" when qualified and a prefix exists, else the tag.
  CTV_ByteString GetTagName(bool bQualified = false) const;

  // Children are elements and text runs together, in document order.
  int CountChildren() const;
  // The child element at index, or null when that child is text or the index is outside the children.
  CXML_Element* GetElement(int index) const;
  // The text of the child at index when it is a text run, else empty.
  CTV_WideString GetContent(int index) const;
  // The index-th child element (from 0) with that tag and, when space is not empty, that prefix; null when there
  // is none or index < 0.
  CXML_Element* GetElement(const CTV_ByteStringC& space, const CTV_ByteStringC& tag, int index) const;

  // Attribute names may be qualified ("prefix:name").
  bool HasAttr(const CTV_ByteStringC& qName) const;
  // True and the value, or false with attribute untouched.
  bool GetAttrValue(const CTV_ByteStringC& name, CTV_WideString& attribute) const;
  // The value, empty when absent.
  CTV_WideString GetAttrValue(const CTV_ByteStringC& name) const;

  // Child records: (kind, pointer) pairs in document order.
  struct ChildRecord {
    uintptr_t m_Type;  // ChildType
    void* m_pChild;
  };

  ITV_Allocator* m_pAllocator;
  CXML_Element* m_pParent;
  CTV_ByteStringL m_QSpaceName;
  CTV_ByteStringL m_TagName;
  CXML_AttrMap m_AttrMap;
  CTV_ArrayTemplate<ChildRecord> m_Children;
};

#endif  // TVCRT_TV_XML_H
