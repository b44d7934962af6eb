#include <cstring>

#include "tvcrt/tv_assert.h"
#include "tvcrt/tv_xml.h"
#include "tvcrt/tv_xml_parser.h"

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
  if (CTV_ByteStringC(item.m_AttrName) != name) return false;
  return space.IsEmpty() || CTV_ByteStringC(item.m_QSpaceName) == space;
}

}  // namespace

const CTV_WideStringL* CXML_AttrMap::Lookup(const CTV_ByteStringC& space, const CTV_ByteStringC& name) const {
  if (!m_pMap) return nullptr;
  for (int i = 0; i < m_pMap->GetSize(); ++i) {
    const CXML_AttrItem* item = m_pMap->GetAt(i);
    if (Matches(*item, space, name)) return &item->m_Value;
  }
  return nullptr;
}

void CXML_AttrMap::SetAt(const CTV_ByteStringC& space, const CTV_ByteStringC& name, const CTV_WideStringC& value,
                         ITV_Allocator* pAllocator) {
  if (m_pMap) {
    for (int i = 0; i < m_pMap->GetSize(); ++i) {
      CXML_AttrItem* item = m_pMap->GetAt(i);
      if (Matches(*item, space, name)) {
        item->m_Value.Set(value, pAllocator);
        return;
      }
    }
  } else {
    m_pMap = TV_NewObject<CTV_ObjectArray<CXML_AttrItem>>(pAllocator, pAllocator);
    if (!m_pMap) return;
  }
  CXML_AttrItem* item = m_pMap->AddSpace();
  if (!item) return;
  item->m_QSpaceName.Set(space, pAllocator);
  item->m_AttrName.Set(name, pAllocator);
  item->m_Value.Set(value, pAllocator);
  if (item->m_QSpaceName.m_Length != space.GetLength() || item->m_AttrName.m_Length != name.GetLength() ||
      item->m_Value.m_Length != value.GetLength()) {
    item->Empty(pAllocator);
    m_pMap->SetSize(m_pMap->GetSize() - 1);
  }
}

int CXML_AttrMap::GetSize() const { return m_pMap ? m_pMap->GetSize() : 0; }

CXML_AttrItem* CXML_AttrMap::GetAt(int index) const {
  if (!TV_ASSERT_TEXT(index >= 0 && index < GetSize(), "index < m_nSize", "tv_basic")) return nullptr;
  return m_pMap->GetAt(index);
}

void CXML_AttrMap::RemoveAll(ITV_Allocator* pAllocator) {
  if (!m_pMap) return;
  for (int i = 0; i < m_pMap->GetSize(); ++i) m_pMap->GetAt(i)->Empty(pAllocator);
  TV_DeleteObject(m_pMap, pAllocator);
  m_pMap = nullptr;
}

CXML_Element::CXML_Element(ITV_Allocator* pAllocator)
    : m_pAllocator(pAllocator), m_pParent(nullptr), m_Children(pAllocator) {}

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
