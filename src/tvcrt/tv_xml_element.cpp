/*
 * Keeps an XML element's names, attributes and children, and answers lookups on them. Attributes
 * sit in an array in the order first set; from 16 of them CXML_AttrMap also keeps two
 * open-addressing hash tables of record indices, one keyed by name and one by namespace and name.
 * Each index draws a seed from a process-wide random key. Find, SetAt and AddToIndex all settle on
 * the first record of a key, so a lookup gives the same answer with or without the index. Elements
 * free names, attributes and children through their own allocator, and each child frees its own
 * subtree.
 */
#include <bcrypt.h>

#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_xml.h"
#include "tvcrt/tv_xml_parser.h"

// For example "xml:lang" gives space "xml" and name "lang"; "a:b:c" splits at the first colon into
// "a" and "b:c".
void TVXML_SplitQualifiedName(const CTV_ByteStringC& bsFullName, CTV_ByteStringC& bsSpace, CTV_ByteStringC& bsName) {
  if (bsFullName.IsEmpty()) return;
  const char* text = bsFullName.GetCStr();
  const int32_t len = bsFullName.GetLength();
  const void* colon = std::memchr(text, ':', static_cast<size_t>(len));
  if (!colon) {
    bsName = bsFullName;
    return;
  }
  const int32_t at = static_cast<int32_t>(static_cast<const char*>(colon) - text);
  bsSpace = CTV_ByteStringC(text, at);
  bsName = CTV_ByteStringC(text + at + 1, len - at - 1);
}

void CXML_AttrItem::Empty(ITV_Allocator* pAllocator) {
  m_QSpaceName.Empty(pAllocator);
  m_AttrName.Empty(pAllocator);
  m_Value.Empty(pAllocator);
}

namespace {

bool Matches(const CXML_AttrItem& item, const CTV_ByteStringC& space, const CTV_ByteStringC& name) {
  // An empty space matches any namespace, so an unqualified name finds the first attribute of that
  // name whatever its prefix.
  if (CTV_ByteStringC(item.m_AttrName) != name) return false;
  return space.IsEmpty() || CTV_ByteStringC(item.m_QSpaceName) == space;
}

// Elements of fewer attributes are searched record by record.
constexpr int kIndexFrom = 16;
// The most slots a table of the index may have.
constexpr uint32_t kMaxIndexSize = 1u << 28;

// Spreads the bits of h across the whole word with alternating xor-shifts and multiplications; it
// serves both the name hashes and the making of each seed.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// A key drawn once per process from the system's random source. Mixed into the seed each index draws, it keeps
// names chosen to collide from colliding: the addresses the seeds also mix are much the same from run to run.
uint64_t ProcessKey() {
  // The lambda runs once, on the first call, even when several threads arrive together; every
  // later call returns the same key.
  static const uint64_t key = [] {
    uint64_t k = 0;
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, reinterpret_cast<UCHAR*>(&k), sizeof(k), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // When the system source fails, the key is made from the mixed address of k.
      k = Mix(reinterpret_cast<uintptr_t>(&k));
    }
    return k;
  }();
  return key;
}

// The bytes and their count mixed into h eight at a time. The seed each index draws keeps names chosen to collide
// from colliding.
uint64_t HashBytes(const CTV_ByteStringC& bytes, uint64_t h) {
  const char* p = bytes.GetCStr();
  int32_t n = bytes.GetLength();
  // The length is mixed in first because the tail is padded with zero bytes: "ab" and "ab"
  // followed by a NUL would otherwise hash alike.
  h = Mix(h ^ static_cast<uint64_t>(n));
  // memcpy reads each 8-byte word whatever its alignment; a 10-byte name gives one full word and a
  // 2-byte tail.
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    h = Mix(h ^ word);
  }
  uint64_t tail = 0;
  if (n > 0) memcpy(&tail, p, static_cast<size_t>(n));
  return Mix(h ^ tail);
}

}  // namespace

int CXML_AttrMap::Find(const CTV_ByteStringC& space, const CTV_ByteStringC& name) const {
  if (!m_pMap) return -1;
  if (!m_pIndex) {
    for (int i = 0; i < m_pMap->GetSize(); ++i)
      if (Matches(*m_pMap->GetAt(i), space, name)) return i;
    return -1;
  }
  // Without a namespace the first record of that name matches, whatever its namespace; with one, the first of
  // both.
  const bool byName = space.IsEmpty();
  // The second table's hash starts from the namespace under the inverted seed and then takes the
  // name, so one name under two prefixes gets two keys.
  const uint64_t hash = byName ? HashBytes(name, m_Seed) : HashBytes(name, HashBytes(space, ~m_Seed));
  const int32_t* table = byName ? m_pIndex : m_pIndex + m_nIndexSize;
  const uint32_t mask = m_nIndexSize - 1;
  // The probe has no bound of its own: it ends at an empty slot, and there always is one because
  // SetAt keeps each table under half full.
  for (uint32_t slot = static_cast<uint32_t>(hash) & mask;; slot = (slot + 1) & mask) {
    if (!table[slot]) return -1;
    const CXML_AttrItem* item = m_pMap->GetAt(table[slot] - 1);
    if (CTV_ByteStringC(item->m_AttrName) == name && (byName || CTV_ByteStringC(item->m_QSpaceName) == space))
      return table[slot] - 1;
  }
}

void CXML_AttrMap::AddToIndex(int index) {
  const CXML_AttrItem* item = m_pMap->GetAt(index);
  const CTV_ByteStringC space(item->m_QSpaceName), name(item->m_AttrName);
  const uint32_t mask = m_nIndexSize - 1;
  // A key already there keeps its first record.
  for (int half = 0; half < 2; ++half) {
    const uint64_t hash = half == 0 ? HashBytes(name, m_Seed) : HashBytes(name, HashBytes(space, ~m_Seed));
    int32_t* table = m_pIndex + (half == 0 ? 0 : m_nIndexSize);
    for (uint32_t slot = static_cast<uint32_t>(hash) & mask;; slot = (slot + 1) & mask) {
      if (!table[slot]) {
        // Slots hold the record index plus one, so that 0 can mean empty.
        table[slot] = index + 1;
        break;
      }
      const CXML_AttrItem* other = m_pMap->GetAt(table[slot] - 1);
      if (CTV_ByteStringC(other->m_AttrName) == name && (half == 0 || CTV_ByteStringC(other->m_QSpaceName) == space))
        break;
    }
  }
}

void CXML_AttrMap::Reindex(ITV_Allocator* pAllocator) {
  if (m_pIndex) TV_AllocatorFree(m_pIndex, pAllocator);
  m_pIndex = nullptr;
  const uint32_t count = static_cast<uint32_t>(m_pMap->GetSize());
  uint32_t size = 64;
  while (size < 4 * count && size < kMaxIndexSize) size *= 2;
  // This is set even when no index follows, so SetAt tries again only once the records pass half
  // this size.
  m_nIndexSize = size;
  // Past about 2^27 records the cap keeps the tables below twice the records; no index is made and
  // records are found by scanning.
  if (size < 2 * count) return;
  // Both tables come in one allocation; at the cap this is 2^31 bytes, which still fits the 32-bit
  // size.
  m_pIndex = static_cast<int32_t*>(TV_AllocatorAlloc(2 * size * static_cast<uint32_t>(sizeof(int32_t)), pAllocator));
  if (!m_pIndex) return;
  memset(m_pIndex, 0, 2 * static_cast<size_t>(size) * sizeof(int32_t));
  // The seed is drawn after allocating because it mixes in the new tables' address as well as the
  // map's.
  m_Seed = Mix(ProcessKey() ^ Mix(reinterpret_cast<uintptr_t>(m_pIndex) ^ reinterpret_cast<uintptr_t>(this)));
  // Records are added in order, so the earliest record of each key takes the slot.
  for (uint32_t i = 0; i < count; ++i) AddToIndex(static_cast<int>(i));
}

const CTV_WideStringL* CXML_AttrMap::Lookup(const CTV_ByteStringC& space, const CTV_ByteStringC& name) const {
  const int found = Find(space, name);
  return found < 0 ? nullptr : &m_pMap->GetAt(found)->m_Value;
}

bool CXML_AttrMap::SetAt(const CTV_ByteStringC& space, const CTV_ByteStringC& name, const CTV_WideStringC& value,
                         ITV_Allocator* pAllocator) {
  const int found = Find(space, name);
  if (found >= 0) {
    CTV_WideStringL& kept = m_pMap->GetAt(found)->m_Value;
    kept.Set(value, pAllocator);
    // A stored length that differs from the value's shows that the copy failed.
    return kept.m_Length == value.GetLength();
  }
  if (!m_pMap) {
    // The array's memory comes from the allocator, and the array is also given the allocator to
    // use.
    m_pMap = TV_NewObject<CTV_ObjectArray<CXML_AttrItem>>(pAllocator, pAllocator);
    if (!m_pMap) return false;
  }
  CXML_AttrItem* item = m_pMap->AddSpace();
  if (!item) return false;
  item->m_QSpaceName.Set(space, pAllocator);
  item->m_AttrName.Set(name, pAllocator);
  item->m_Value.Set(value, pAllocator);
  // A copy whose length differs from its source's counts as failed. The record is emptied and
  // dropped again, so the map never holds a partly set attribute, and the index never sees it.
  if (item->m_QSpaceName.m_Length != space.GetLength() || item->m_AttrName.m_Length != name.GetLength() ||
      item->m_Value.m_Length != value.GetLength()) {
    item->Empty(pAllocator);
    m_pMap->SetSize(m_pMap->GetSize() - 1);
    return false;
  }
  // The index grows before it is half full.
  const int count = m_pMap->GetSize();
  // With 16 records a first index of 64 slots is made; records 17 to 32 are only added to it, and
  // the 33rd rebuilds it at 256 slots.
  if (m_pIndex && 2 * static_cast<uint32_t>(count) <= m_nIndexSize)
    AddToIndex(count - 1);
  else if (count >= kIndexFrom && 2 * static_cast<uint32_t>(count) > m_nIndexSize)
    Reindex(pAllocator);
  return true;
}

int CXML_AttrMap::GetSize() const { return m_pMap ? m_pMap->GetSize() : 0; }

CXML_AttrItem* CXML_AttrMap::GetAt(int index) const {
  // Reports an index outside the map and gives null.
  if (!TV_ASSERT_TEXT(index >= 0 && index < GetSize(), "index < m_nSize", "tv_basic")) return nullptr;
  return m_pMap->GetAt(index);
}

void CXML_AttrMap::RemoveAll(ITV_Allocator* pAllocator) {
  if (m_pIndex) TV_AllocatorFree(m_pIndex, pAllocator);
  m_pIndex = nullptr;
  m_nIndexSize = 0;
  if (!m_pMap) return;
  for (int i = 0; i < m_pMap->GetSize(); ++i) m_pMap->GetAt(i)->Empty(pAllocator);
  TV_DeleteObject(m_pMap, pAllocator);
  m_pMap = nullptr;
}

CXML_Element::CXML_Element(ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator), m_pParent(nullptr), m_Children(pAllocator) {}

// Empty runs before the members are destroyed, so ~CXML_AttrMap's RemoveAll(nullptr) finds the map
// and index already freed through the element's allocator.
CXML_Element::~CXML_Element() { Empty(); }

void CXML_Element::Empty() {
  m_QSpaceName.Empty(m_pAllocator);
  m_TagName.Empty(m_pAllocator);
  m_AttrMap.RemoveAll(m_pAllocator);
  RemoveChildren();
}

void CXML_Element::RemoveChildren() {
  for (int i = 0; i < m_Children.GetSize(); ++i) {
    const ChildRecord& record = m_Children.GetData()[i];
    if (record.m_Type == Element) {
      // The child's destructor frees its own subtree first.
      TV_DeleteObject(static_cast<CXML_Element*>(record.m_pChild), m_pAllocator);
    } else if (record.m_Type == Content) {
      CXML_Content* content = static_cast<CXML_Content*>(record.m_pChild);
      // The text is freed through the element's allocator before the object is destroyed and its
      // memory returned the same way.
      content->m_Content.Empty(m_pAllocator);
      TV_DeleteObject(content, m_pAllocator);
    }
  }
  m_Children.RemoveAll();
}

void CXML_Element::SetTag(const CTV_ByteStringC& qSpace, const CTV_ByteStringC& tagName) {
  m_QSpaceName.Set(qSpace, m_pAllocator);
  m_TagName.Set(tagName, m_pAllocator);
}

CTV_ByteString CXML_Element::GetTagName(bool bQualified) const {
  // For prefix "w" and tag "p" the qualified name is "w:p".
  if (!bQualified || m_QSpaceName.m_Length == 0) return CTV_ByteString(CTV_ByteStringC(m_TagName));
  CTV_ByteString name{CTV_ByteStringC(m_QSpaceName)};
  name += ':';
  name += CTV_ByteStringC(m_TagName);
  return name;
}

int CXML_Element::CountChildren() const { return m_Children.GetSize(); }

CXML_Element* CXML_Element::GetElement(int index) const {
  if (index < 0 || index >= m_Children.GetSize()) return nullptr;
  const ChildRecord& record = m_Children.GetData()[index];
  return record.m_Type == Element ? static_cast<CXML_Element*>(record.m_pChild) : nullptr;
}

CTV_WideString CXML_Element::GetContent(int index) const {
  if (index < 0 || index >= m_Children.GetSize()) return CTV_WideString();
  const ChildRecord& record = m_Children.GetData()[index];
  if (record.m_Type != Content) return CTV_WideString();
  return CTV_WideString(CTV_WideStringC(static_cast<const CXML_Content*>(record.m_pChild)->m_Content));
}

CXML_Element* CXML_Element::GetElement(const CTV_ByteStringC& space, const CTV_ByteStringC& tag, int index) const {
  if (index < 0) return nullptr;
  for (int i = 0; i < m_Children.GetSize(); ++i) {
    const ChildRecord& record = m_Children.GetData()[i];
    if (record.m_Type != Element) continue;
    CXML_Element* child = static_cast<CXML_Element*>(record.m_pChild);
    if (CTV_ByteStringC(child->m_TagName) != tag) continue;
    if (!space.IsEmpty() && CTV_ByteStringC(child->m_QSpaceName) != space) continue;
    // index counts only matching elements: 1 gives the second child with that tag, skipping text
    // runs and other tags.
    if (index-- == 0) return child;
  }
  return nullptr;
}

bool CXML_Element::HasAttr(const CTV_ByteStringC& qName) const {
  CTV_ByteStringC space, name;
  TVXML_SplitQualifiedName(qName, space, name);
  return m_AttrMap.Lookup(space, name) != nullptr;
}

bool CXML_Element::GetAttrValue(const CTV_ByteStringC& name, CTV_WideString& attribute) const {
  CTV_ByteStringC space, local;
  // An unqualified name leaves space empty, so "lang" finds the first "lang" attribute under any
  // prefix.
  TVXML_SplitQualifiedName(name, space, local);
  const CTV_WideStringL* value = m_AttrMap.Lookup(space, local);
  if (!value) return false;
  attribute = CTV_WideString(CTV_WideStringC(*value));
  return true;
}

CTV_WideString CXML_Element::GetAttrValue(const CTV_ByteStringC& name) const {
  CTV_WideString value;
  GetAttrValue(name, value);
  return value;
}
