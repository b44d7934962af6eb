// The JBIG2 decoder's allocation and reporting interface, and the base of every decoder object. Each object is
// allocated through the CJBig2_Module that is current for its decode and is freed through the same module,
// which a small header in front of the object remembers.
#ifndef TVCODEC_JBIG2_JBIG2_OBJECT_H
#define TVCODEC_JBIG2_JBIG2_OBJECT_H

#include <cstddef>
#include <cstdint>

#define JBIG2_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

// Results of the decoder's operations.
enum JBig2Result : int32_t {
  JBIG2_SUCCESS = 0,
  JBIG2_FAILED = -1,
  JBIG2_ERROR_TOO_SHORT = -2,
  JBIG2_ERROR_FATAL = -3,
  JBIG2_ERROR_FILE_FORMAT = -4,
  JBIG2_ERROR_STREAM_TYPE = -5,
  JBIG2_ERROR_LIMIT = -6,
  JBIG2_END_OF_PAGE = 2,
  JBIG2_END_OF_FILE = 3,
};

// Status of resumable work.
enum JBig2Status : int32_t {
  JBIG2_STATUS_READY = 0,
  JBIG2_STATUS_DECODING = 2,
  JBIG2_STATUS_TOBECONTINUED = 3,
  JBIG2_STATUS_FINISHED = 4,
  JBIG2_STATUS_FAILED = -1,
};

// How the decoder allocates, frees and reports. Sizes are bytes; the two multi-count forms refuse products that
// do not fit in 32 bits. A failure returns null.
class CJBig2_Module {
 public:
  virtual ~CJBig2_Module() = default;
  virtual void* Malloc(uint32_t dwSize) = 0;
  virtual void* Malloc2(uint32_t dwSize, uint32_t num) = 0;
  virtual void* Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) = 0;
  virtual void* Realloc(void* pMem, uint32_t dwSize) = 0;
  virtual void Free(void* pMem) = 0;
  virtual void ReportAssert(int32_t nExpression) = 0;
  virtual void ReportError(const char* format, ...) JBIG2_PRINTF_FORMAT(2, 3) = 0;
  virtual void ReportWarning(const char* format, ...) JBIG2_PRINTF_FORMAT(2, 3) = 0;
  virtual void ReportInfo(const char* format, ...) JBIG2_PRINTF_FORMAT(2, 3) = 0;
};

// The multi-count size rules that every module applies: Malloc2 refuses when dwSize >= 0xFFFFFFFF / num,
// Malloc3 when num1 >= 0xFFFFFFFF / num2 or the unit does not fit the same way. The size is given in *pSize.
bool JBig2_CheckedSize2(uint32_t dwSize, uint32_t num, uint32_t* pSize);
bool JBig2_CheckedSize3(uint32_t dwSize, uint32_t num1, uint32_t num2, uint32_t* pSize);

// Base of the decoder's heap objects: created with `new (module) T(...)`, which yields null when the module
// refuses the block, and destroyed with `delete`, which returns the block to the module it came from. Objects
// are deleted through their own type (no virtual destructor).
class CJBig2_Object {
 public:
  static void* operator new(size_t size, CJBig2_Module* pModule) noexcept;
  static void operator delete(void* p, CJBig2_Module* pModule) noexcept;
  static void operator delete(void* p) noexcept;
  static void* operator new(size_t) = delete;
  static void* operator new[](size_t) = delete;

  // The module that allocated this object.
  CJBig2_Module* GetModule() const;

  // Many objects of one type in one block: each slot holds an object of objectSize bytes behind the header that
  // GetModule reads. The owner builds the objects in the slots with placement new, destroys each itself and
  // frees the block with FreeSlots; delete is never used on them. AllocSlots gives null when refused.
  static uint8_t* AllocSlots(CJBig2_Module* pModule, size_t objectSize, uint32_t count);
  static void* SlotAt(uint8_t* pSlots, size_t objectSize, uint32_t index);
  static void FreeSlots(CJBig2_Module* pModule, uint8_t* pSlots);

 protected:
  CJBig2_Object() = default;
  ~CJBig2_Object() = default;
};

// What a memory budget asks for memory back when a request would pass its limit or its parent refuses it:
// blocks kept only in case they are wanted again.
class CJBig2_Reclaimer {
 public:
  // Frees what it can towards qwBytes; false when it freed nothing.
  virtual bool Reclaim(uint64_t qwBytes) = 0;

 protected:
  ~CJBig2_Reclaimer() = default;
};

// A module that forwards to another and holds the bytes it hands out to a limit, so that one decode can never
// hold more than that much memory whatever its input says. Every block carries a small header with its size.
class CJBig2_MemoryBudget final : public CJBig2_Module {
 public:
  CJBig2_MemoryBudget(CJBig2_Module* pParent, uint64_t qwLimit);
  ~CJBig2_MemoryBudget() override = default;

  void* Malloc(uint32_t dwSize) override;
  void* Malloc2(uint32_t dwSize, uint32_t num) override;
  void* Malloc3(uint32_t dwSize, uint32_t num1, uint32_t num2) override;
  void* Realloc(void* pMem, uint32_t dwSize) override;
  void Free(void* pMem) override;
  void ReportAssert(int32_t nExpression) override;
  void ReportError(const char* format, ...) override JBIG2_PRINTF_FORMAT(2, 3);
  void ReportWarning(const char* format, ...) override JBIG2_PRINTF_FORMAT(2, 3);
  void ReportInfo(const char* format, ...) override JBIG2_PRINTF_FORMAT(2, 3);

  CJBig2_Module* GetParent() const { return m_pParent; }
  // Bytes held now, headers included.
  uint64_t GetUsed() const { return m_qwUsed; }
  uint64_t GetLimit() const { return m_qwLimit; }
  // Counts memory that the decode holds outside this module (the page bitmap), so the limit covers it too;
  // false, and nothing counted, when it would pass the limit.
  bool Charge(uint64_t qwBytes);
  void Discharge(uint64_t qwBytes);
  // Asked for memory back before a request is refused; null for none.
  void SetReclaimer(CJBig2_Reclaimer* pReclaimer) { m_pReclaimer = pReclaimer; }

 private:
  // Whether the reclaimer gave some memory back towards qwBytes.
  bool Reclaim(uint64_t qwBytes) { return m_pReclaimer && m_pReclaimer->Reclaim(qwBytes); }
  // Says, the first time, that a request was refused: past the limit, or by the module beneath, with nothing
  // left to give back.
  void ReportLimit();

  CJBig2_Module* m_pParent;
  uint64_t m_qwLimit;
  uint64_t m_qwUsed;
  CJBig2_Reclaimer* m_pReclaimer = nullptr;
  bool m_bLimitReported = false;
};

// The drawing work one decode may spend, against an allowance its decoding context sets, so that a few bytes that
// declare a large number cannot keep a decode busy for long. Work is counted in pixels decoded by the arithmetic
// decoder and 64-bit words of bitmap rows composed, copied or decoded from MMR, which cost about the same. Each
// procedure that draws what a declared number asks takes its work from the meter before it draws.
class CJBig2_WorkMeter {
 public:
  // Takes qwWork from what is left; false, taking nothing, when less is left (the meter then stays refused).
  bool Spend(uint64_t qwWork) {
    if (qwWork > GetLeft()) {
      m_bRefused = true;
      return false;
    }
    m_qwSpent += qwWork;
    return true;
  }
  uint64_t GetLeft() const { return m_qwAllowance > m_qwSpent ? m_qwAllowance - m_qwSpent : 0; }
  void SetAllowance(uint64_t qwAllowance) { m_qwAllowance = qwAllowance; }
  // Whether some work was refused.
  bool WasRefused() const { return m_bRefused; }

 private:
  uint64_t m_qwSpent = 0;
  uint64_t m_qwAllowance = UINT64_MAX;
  bool m_bRefused = false;
};

// Takes work from a procedure's meter; a procedure without one (used on its own) draws without a bound.
inline bool JBig2_Spend(CJBig2_WorkMeter* pMeter, uint64_t qwWork) { return !pMeter || pMeter->Spend(qwWork); }

// The 64-bit words a row of w pixels spans from its first pixel.
inline uint64_t JBig2_RowWords(uint64_t w) { return (w + 63) >> 6; }

#endif  // TVCODEC_JBIG2_JBIG2_OBJECT_H
