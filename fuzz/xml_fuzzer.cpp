// Feeds any bytes to the XML reader, walks the tree it builds through the query calls, and frees it; then reads
// the same bytes again through an allocator that runs dry after a number of blocks taken from the input, so that
// the reader's failure paths are exercised too: a reading that ends as it does with plenty of memory must give the
// same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_xml.h"

namespace {

struct DryingAllocator {
  ITV_Allocator table;
  int left;
};

DryingAllocator* Of(ITV_Allocator* a) { return reinterpret_cast<DryingAllocator*>(a); }

void* Alloc(ITV_Allocator* a, uint32_t size) {
  if (Of(a)->left-- <= 0) return nullptr;
  return std::malloc(size ? size : 1);
}
void* AllocDebug(ITV_Allocator* a, uint32_t size, const char*, int32_t) { return Alloc(a, size); }
void* Realloc(ITV_Allocator* a, void* p, uint32_t size) {
  if (Of(a)->left-- <= 0) return nullptr;
  return std::realloc(p, size ? size : 1);
}
void* ReallocDebug(ITV_Allocator* a, void* p, uint32_t size, const char*, int32_t) { return Realloc(a, p, size); }
void Free(ITV_Allocator*, void* p) { std::free(p); }

// The walk's results go here so that no query is optimised away.
volatile size_t g_sink;

void Walk(const CXML_Element* e) {
  size_t sink = 0;
  sink += e->GetTagName(true).GetLength() + e->GetTagName(false).GetLength();
  sink += e->HasAttr("id") ? 1 : 0;
  sink += e->GetAttrValue("xml:lang").GetLength();
  for (int i = 0; i < e->m_AttrMap.GetSize(); ++i) sink += e->m_AttrMap.GetAt(i)->m_Value.m_Length;
  const int n = e->CountChildren();
  for (int i = 0; i < n; ++i) {
    sink += e->GetContent(i).GetLength();
    if (const CXML_Element* child = e->GetElement(i)) Walk(child);
  }
  if (n > 0 && e->GetElement(0)) {
    const CTV_ByteString first = e->GetElement(0)->GetTagName();
    sink += e->GetElement("", CTV_ByteStringC(first), 0) ? 1 : 0;
  }
  g_sink = g_sink + sink;
}

// Every name, attribute and text of the tree, in order.
void Picture(const CXML_Element* e, std::string* out) {
  const CTV_ByteString tag = e->GetTagName(true);
  out->append(tag.GetCStr(), static_cast<size_t>(tag.GetLength()));
  out->push_back('{');
  for (int i = 0; i < e->m_AttrMap.GetSize(); ++i) {
    const CXML_AttrItem* a = e->m_AttrMap.GetAt(i);
    out->append(a->m_QSpaceName.m_Ptr ? a->m_QSpaceName.m_Ptr : "", static_cast<size_t>(a->m_QSpaceName.m_Length));
    out->push_back(':');
    out->append(a->m_AttrName.m_Ptr ? a->m_AttrName.m_Ptr : "", static_cast<size_t>(a->m_AttrName.m_Length));
    out->push_back('=');
    if (a->m_Value.m_Ptr) {
      out->append(reinterpret_cast<const char*>(a->m_Value.m_Ptr), 2 * static_cast<size_t>(a->m_Value.m_Length));
    }
    out->push_back(';');
  }
  out->push_back('[');
  for (int i = 0; i < e->CountChildren(); ++i) {
    if (const CXML_Element* child = e->GetElement(i)) {
      Picture(child, out);
    } else {
      const CTV_WideString text = e->GetContent(i);
      out->push_back('"');
      out->append(reinterpret_cast<const char*>(text.GetPtr()), 2 * static_cast<size_t>(text.GetLength()));
    }
    out->push_back(',');
  }
  out->push_back(']');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t reached = -1;
  const bool keepSpaces = (size & 1) != 0;
  CXML_Element::ParseEnd plentyEnd = CXML_Element::ReadToEnd;
  CXML_Element* root = CXML_Element::Parse(data, size, keepSpaces, &reached, nullptr, &plentyEnd);
  if (reached < 0 || static_cast<uint64_t>(reached) > size) std::abort();
  std::string whole;
  if (root) {
    Walk(root);
    if (!keepSpaces) Picture(root, &whole);
    delete root;
  }

  if (size > 0) {
    DryingAllocator dry{{AllocDebug, Alloc, ReallocDebug, Realloc, Free}, data[0] * 2};
    CXML_Element::ParseEnd end = CXML_Element::ReadToEnd;
    root = CXML_Element::Parse(data, size, false, nullptr, &dry.table, &end);
    std::string picture;
    if (root) {
      Walk(root);
      if (!keepSpaces) Picture(root, &picture);
      root->~CXML_Element();
      Free(&dry.table, root);
    }
    // Read the same way with plenty of memory (even sizes), the tree is the same unless the reading says otherwise.
    if (!keepSpaces && end == plentyEnd && picture != whole) std::abort();
  }
  return 0;
}
