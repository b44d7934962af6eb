#include "gdi_object.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <type_traits>

namespace gdi {

namespace {

// The set of live objects: open addressing with linear probing over a power-of-two array of addresses, at most
// half full, so that finding a handle costs a multiplication and a probe or two instead of a division and a walk
// along a bucket list. It is set up before any code runs and its array is never given back, so that handles work
// during static start-up and exit.
class LiveSet {
 public:
  constexpr LiveSet() = default;

  bool Contains(const Object* object) const {
    if (!slots_) return false;
    for (size_t i = Home(object);; i = (i + 1) & mask_) {
      if (slots_[i] == object) return true;
      if (!slots_[i]) return false;
    }
  }

  // False when the array cannot grow.
  bool Insert(Object* object) {
    if ((count_ + 1) * 2 > mask_ + 1 && !Grow()) return false;
    size_t i = Home(object);
    while (slots_[i] && slots_[i] != object) i = (i + 1) & mask_;
    if (!slots_[i]) ++count_;
    slots_[i] = object;
    return true;
  }

  void Erase(const Object* object) {
    if (!slots_) return;
    size_t i = Home(object);
    while (slots_[i] != object) {
      if (!slots_[i]) return;
      i = (i + 1) & mask_;
    }
    // Entries after the gap that could not sit at their home slot move back into it, so that every entry stays
    // reachable from its home without markers of removed ones.
    for (size_t j = (i + 1) & mask_; slots_[j]; j = (j + 1) & mask_) {
      const size_t home = Home(slots_[j]);
      const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!between) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = nullptr;
    --count_;
  }

 private:
  size_t Home(const Object* object) const {
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) >> 4;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  bool Grow() {
    const size_t capacity = slots_ ? (mask_ + 1) * 2 : 256;
    Object** grown = new (std::nothrow) Object*[capacity]();
    if (!grown) return false;
    Object** old = slots_;
    const size_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = grown;
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    count_ = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
      if (old[i]) Insert(old[i]);
    delete[] old;
    return true;
  }

  Object** slots_ = nullptr;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t count_ = 0;
};

static_assert(std::is_trivially_destructible<LiveSet>::value, "the live objects are known until the end");
LiveSet g_live;

void DeleteIfUnused(Object* object) {
  if (object->deletePending && object->selectedNow == 0 && object->selectedSaved == 0) delete object;
}

}  // namespace

void RecursiveLock::Wait() {
  static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex is the lock's state word");
  int* word = reinterpret_cast<int*>(&state_);
  // Whoever takes the lock from here on leaves it marked as waited for, so that letting it go wakes the next.
  while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, kWaitedFor, nullptr, nullptr, 0);
}

void RecursiveLock::Wake() {
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

HGDIOBJ Register(Object* object) {
  if (!object) return nullptr;
  Guard hold(Lock());
  if (!g_live.Insert(object)) {
    delete object;
    return nullptr;
  }
  return reinterpret_cast<HGDIOBJ>(object);
}

Object* Lookup(HGDIOBJ handle, DWORD type) {
  if (!handle) return nullptr;
  Guard hold(Lock());
  Object* object = reinterpret_cast<Object*>(handle);
  if (!g_live.Contains(object)) return nullptr;
  if (type && object->type() != type) return nullptr;
  return object;
}

void Destroy(Object* object) {
  if (!object || object->stock) return;
  Guard hold(Lock());
  g_live.Erase(object);
  object->deletePending = true;
  DeleteIfUnused(object);
}

void AddSelection(Object* object, bool saved) {
  if (!object) return;
  if (saved)
    ++object->selectedSaved;
  else
    ++object->selectedNow;
}

void DropSelection(Object* object, bool saved) {
  if (!object) return;
  if (saved)
    --object->selectedSaved;
  else
    --object->selectedNow;
  DeleteIfUnused(object);
}

}  // namespace gdi
