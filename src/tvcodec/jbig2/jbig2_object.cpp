/*
 * Puts a 16-byte header in front of every decoder object and every budgeted block. Objects keep
 * the module that allocated them, so the plain delete and GetModule can find it again. A memory
 * budget keeps each block's total size, so Free and Realloc can move its running count exactly.
 * CJBig2_MemoryBudget passes requests on to a parent module and refuses any that would pass its
 * limit, calling Reclaim and trying again first. Slot arrays put several objects in one block,
 * each slot with its own header.
 */
#include "tvcodec/jbig2/jbig2_object.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The header in front of every decoder object and of every block of a memory budget: 16 bytes keep the block
// behind it as aligned as the allocator's own blocks.
constexpr uint32_t kHeaderSize = 16;

// Written at the object's address minus kHeaderSize; GetModule and the plain delete read it back
// from there.
struct ObjectHeader {
  CJBig2_Module* pModule;
};
static_assert(sizeof(ObjectHeader) <= kHeaderSize, "object header fits its slot");

// The total that Malloc charged, header included, so Free takes back exactly that amount.
struct BlockHeader {
  uint64_t qwSize;
};
static_assert(sizeof(BlockHeader) <= kHeaderSize, "block header fits its slot");

}  // namespace

bool JBig2_CheckedSize2(uint32_t dwSize, uint32_t num, uint32_t* pSize) {
  // Refuses any product of 0xFFFFFFFF or more: dwSize 0x10000 with num 0x10000 fails, since
  // 0x10000 >= 0xFFFF; num 0 gives size 0.
  if (num && dwSize >= 0xFFFFFFFFu / num) return false;
  *pSize = dwSize * num;
  return true;
}

bool JBig2_CheckedSize3(uint32_t dwSize, uint32_t num1, uint32_t num2, uint32_t* pSize) {
  // The two counts are multiplied first, and each product gets the same check.
  if (num2 && num1 >= 0xFFFFFFFFu / num2) return false;
  const uint32_t count = num1 * num2;
  if (count && dwSize >= 0xFFFFFFFFu / count) return false;
  *pSize = dwSize * count;
  return true;
}

void* CJBig2_Object::operator new(size_t size, CJBig2_Module* pModule) noexcept {
  // Sizes that would pass 32 bits once the header is added are refused.
  if (!pModule || size > 0xFFFFFFFFu - kHeaderSize) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(pModule->Malloc(static_cast<uint32_t>(size) + kHeaderSize));
  if (!block) return nullptr;
  reinterpret_cast<ObjectHeader*>(block)->pModule = pModule;
  return block + kHeaderSize;
}

// The matching placement delete, run when a constructor throws after new(size, pModule), so the
// module comes from the argument.
void CJBig2_Object::operator delete(void* p, CJBig2_Module* pModule) noexcept {
  if (p) pModule->Free(static_cast<uint8_t*>(p) - kHeaderSize);
}

void CJBig2_Object::operator delete(void* p) noexcept {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kHeaderSize;
  reinterpret_cast<ObjectHeader*>(block)->pModule->Free(block);
}

CJBig2_Module* CJBig2_Object::GetModule() const {
  const uint8_t* block = reinterpret_cast<const uint8_t*>(this) - kHeaderSize;
  return reinterpret_cast<const ObjectHeader*>(block)->pModule;
}

namespace {

// The object size rounded up to whole headers, plus one header: objectSize 40 gives 16 + 48 = 64.
size_t SlotSize(size_t objectSize) { return kHeaderSize + ((objectSize + kHeaderSize - 1) / kHeaderSize) * kHeaderSize; }

}  // namespace

uint8_t* CJBig2_Object::AllocSlots(CJBig2_Module* pModule, size_t objectSize, uint32_t count) {
  const size_t slot = SlotSize(objectSize);
  if (!pModule || count == 0 || slot > 0xFFFFFFFFu) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(pModule->Malloc2(static_cast<uint32_t>(slot), count));
  if (!block) return nullptr;
  // Each slot gets its header, so GetModule works on objects built in the slots.
  for (uint32_t i = 0; i < count; ++i) reinterpret_cast<ObjectHeader*>(block + i * slot)->pModule = pModule;
  return block;
}

void* CJBig2_Object::SlotAt(uint8_t* pSlots, size_t objectSize, uint32_t index) {
  // With 64-byte slots, index 2 is pSlots + 128 + 16.
  return pSlots + index * SlotSize(objectSize) + kHeaderSize;
}

void CJBig2_Object::FreeSlots(CJBig2_Module* pModule, uint8_t* pSlots) {
  if (pSlots) pModule->Free(pSlots);
}

CJBig2_MemoryBudget::CJBig2_MemoryBudget(CJBig2_Module* pParent, uint64_t qwLimit)
    : m_pParent(pParent), m_qwLimit(qwLimit), m_qwUsed(0) {}

void* CJBig2_MemoryBudget::Malloc(uint32_t dwSize) {
  const uint64_t total = static_cast<uint64_t>(dwSize) + kHeaderSize;
  if (total > 0xFFFFFFFFu) return nullptr;
  for (;;) {
    // m_qwLimit - m_qwUsed is the room left; the parent is asked only when the whole block fits in
    // it.
    uint8_t* block = total <= m_qwLimit - m_qwUsed
                         ? static_cast<uint8_t*>(m_pParent->Malloc(static_cast<uint32_t>(total)))
                         : nullptr;
    if (block) {
      reinterpret_cast<BlockHeader*>(block)->qwSize = total;
      m_qwUsed += total;
      return block + kHeaderSize;
    }
    // After each Reclaim that reports success, the allocation is tried again; the first failed
    // Reclaim reports the limit and returns null.
    if (!Reclaim(total)) {
      ReportLimit();
      return nullptr;
    }
  }
}

void* CJBig2_MemoryBudget::Malloc2(uint32_t dwSize, uint32_t num) {
  uint32_t size;
  return JBig2_CheckedSize2(dwSize, num, &size) ? Malloc(size) : nullptr;
}

void* CJBig2_MemoryBudget::Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) {
  uint32_t size;
  return JBig2_CheckedSize3(dwSize, num1, num2, &size) ? Malloc(size) : nullptr;
}

void* CJBig2_MemoryBudget::Realloc(void* pMem, uint32_t dwSize) {
  if (!pMem) return Malloc(dwSize);
  uint8_t* block = static_cast<uint8_t*>(pMem) - kHeaderSize;
  const uint64_t old = reinterpret_cast<BlockHeader*>(block)->qwSize;
  const uint64_t total = static_cast<uint64_t>(dwSize) + kHeaderSize;
  if (total > 0xFFFFFFFFu) return nullptr;
  for (;;) {
    // A shrink always goes to the parent; a growth only needs room for the difference, so 1040 to
    // 2064 bytes needs 1024 free.
    uint8_t* grown = total <= old || total - old <= m_qwLimit - m_qwUsed
                         ? static_cast<uint8_t*>(m_pParent->Realloc(block, static_cast<uint32_t>(total)))
                         : nullptr;
    if (grown) {
      reinterpret_cast<BlockHeader*>(grown)->qwSize = total;
      m_qwUsed = m_qwUsed - old + total;
      return grown + kHeaderSize;
    }
    // A shrink the parent refuses is not retried.
    if (total <= old || !Reclaim(total - old)) {
      ReportLimit();
      return nullptr;
    }
  }
}

void CJBig2_MemoryBudget::Free(void* pMem) {
  if (!pMem) return;
  uint8_t* block = static_cast<uint8_t*>(pMem) - kHeaderSize;
  m_qwUsed -= reinterpret_cast<BlockHeader*>(block)->qwSize;
  m_pParent->Free(block);
}

bool CJBig2_MemoryBudget::Charge(uint64_t qwBytes) {
  // With limit 100, used 90 and a charge of 30, Reclaim is asked for 20.
  while (qwBytes > m_qwLimit - m_qwUsed) {
    if (!Reclaim(qwBytes - (m_qwLimit - m_qwUsed))) {
      ReportLimit();
      return false;
    }
  }
  m_qwUsed += qwBytes;
  return true;
}

void CJBig2_MemoryBudget::ReportLimit() {
  // Only a decode's own budget, the one that gives memory back, says so: a budget around it refuses requests
  // that the decode may yet meet by giving up what it keeps.
  if (!m_pReclaimer || m_bLimitReported) return;
  m_bLimitReported = true;
  ReportError("the decode needs more memory than its limit allows");
}

// Takes back at most what is in use, so the count stops at zero.
void CJBig2_MemoryBudget::Discharge(uint64_t qwBytes) { m_qwUsed -= qwBytes < m_qwUsed ? qwBytes : m_qwUsed; }

void CJBig2_MemoryBudget::ReportAssert(int32_t nExpression) { m_pParent->ReportAssert(nExpression); }

// Formats once into 512 bytes, cutting longer text, and passes it on with "%s" so its percent
// signs are not read as a format again.
#define JBIG2_FORWARD_REPORT(method)           \
  char text[512];                              \
  va_list args;                                \
  va_start(args, format);                      \
  vsnprintf(text, sizeof(text), format, args); \
  va_end(args);                                \
  m_pParent->method("%s", text)

void CJBig2_MemoryBudget::ReportError(const char* format, ...) { JBIG2_FORWARD_REPORT(ReportError); }
void CJBig2_MemoryBudget::ReportWarning(const char* format, ...) { JBIG2_FORWARD_REPORT(ReportWarning); }
void CJBig2_MemoryBudget::ReportInfo(const char* format, ...) { JBIG2_FORWARD_REPORT(ReportInfo); }
