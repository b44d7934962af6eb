/*
 * Lends each thread one kept block of working memory across decodes. A scratch object's first
 * Reserve takes the thread's block, unless another object on the same thread holds it, in which
 * case that object gets blocks of its own. The destructor gives a kept block of at most kKeptBytes
 * back to the thread and frees anything else. Detach hands out only blocks that would be freed
 * anyway, so the kept block never leaves.
 */
#include "tvcodec/codec/codec_scratch.h"

#include "tvcrt/tv_memmgr.h"

namespace {

// The thread's kept block. While a decode holds it, the decode's scratch object owns it.
struct KeptBlock {
  uint8_t* data = nullptr;
  uint64_t size = 0;
  bool busy = false;
  ~KeptBlock() {
    if (data) TV_Free(data, 0);
  }
};

// thread_local, so each thread has its own block, and KeptBlock's destructor frees it when the
// thread ends.
thread_local KeptBlock t_KeptBlock;

}  // namespace

CCodec_Scratch::CCodec_Scratch() : m_pData(nullptr), m_Capacity(0), m_bKept(false) {}

CCodec_Scratch::~CCodec_Scratch() {
  if (m_bKept) {
    KeptBlock& kept = t_KeptBlock;
    // Cleared before the size test, so even a kept block that grew too large lets the next scratch
    // object on the thread take the slot.
    kept.busy = false;
    if (m_Capacity <= kKeptBytes) {
      kept.data = m_pData;
      kept.size = m_Capacity;
      return;
    }
  }
  if (m_pData) TV_Free(m_pData, 0);
}

uint8_t* CCodec_Scratch::Reserve(uint64_t size) {
  // A zero size is asked as one byte, so success always returns a non-null block.
  if (size == 0) size = 1;
  if (size > kMaxBytes) return nullptr;
  // Only an object that holds nothing takes the kept block; its contents may be null with size 0,
  // and the block allocated below then becomes the one returned to the thread.
  if (!m_pData && !m_bKept && !t_KeptBlock.busy) {
    KeptBlock& kept = t_KeptBlock;
    m_pData = kept.data;
    m_Capacity = kept.size;
    m_bKept = true;
    kept.data = nullptr;
    kept.size = 0;
    kept.busy = true;
  }
  if (m_Capacity >= size) return m_pData;
  // The old contents are not wanted: a new block rather than a copy.
  if (m_pData) TV_Free(m_pData, 0);
  m_pData = static_cast<uint8_t*>(TV_Alloc(static_cast<uint32_t>(size), 1, 0));
  // On failure the object is left empty; a kept object stays kept.
  m_Capacity = m_pData ? size : 0;
  return m_pData;
}

uint8_t* CCodec_Scratch::Grow(uint64_t size) {
  if (size <= m_Capacity) return m_pData;
  if (size > kMaxBytes) return nullptr;
  uint8_t* bigger = static_cast<uint8_t*>(m_pData ? TV_Realloc(m_pData, static_cast<uint32_t>(size), 1, 0)
                                                  : TV_Alloc(static_cast<uint32_t>(size), 1, 0));
  if (!bigger) return nullptr;
  m_pData = bigger;
  m_Capacity = size;
  return bigger;
}

uint8_t* CCodec_Scratch::Detach(uint64_t size) {
  // A kept block that the destructor would return to the thread is refused, while one grown past
  // kKeptBytes may be handed over.
  if (!m_pData || (m_bKept && m_Capacity <= kKeptBytes) || size == 0 || size > kMaxBytes) return nullptr;
  uint8_t* block = m_pData;
  if (size != m_Capacity) {
    block = static_cast<uint8_t*>(TV_Realloc(m_pData, static_cast<uint32_t>(size), 1, 0));
    if (!block) return nullptr;
  }
  m_pData = nullptr;
  m_Capacity = 0;
  return block;
}
