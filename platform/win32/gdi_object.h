// The GDI object table: every handle the GDI stand-ins give out is the address of a live `gdi::Object`, found
// again through this table so that a stale or foreign handle is refused instead of followed. Other areas (pens,
// fonts, palettes) derive their objects from `gdi::Object` and register them here.
//
// Every GDI call takes `gdi::Lock()` for its whole run; the table and the objects are built on first use and never
// destroyed with the program's static objects.
#ifndef TV_PLATFORM_WIN32_GDI_OBJECT_H
#define TV_PLATFORM_WIN32_GDI_OBJECT_H

#include <atomic>
#include <mutex>
#include <type_traits>

#include "winapi/gdi.h"

namespace gdi {

class Object {
 public:
  explicit Object(DWORD type) : type_(type) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  DWORD type() const { return type_; }

  // What GetObjectA/W write: with a null buffer the size needed, else the bytes written (0 when size is too
  // small or the type has no description).
  virtual int Describe(int size, void* buffer, bool wide) const {
    (void)size;
    (void)buffer;
    (void)wide;
    return 0;
  }

  bool stock = false;     // stock objects are never deleted
  int selectedNow = 0;    // selections in the current state of device contexts
  int selectedSaved = 0;  // selections held by saved states (SaveDC)
  bool deletePending = false;

 private:
  DWORD type_;
};

// A recursive lock whose taking again by the thread that holds it costs a comparison and a count, so that the
// lookups inside a GDI call take it as cheaply as they check that it is held. Taking it free costs one atomic
// exchange and letting it go another; a thread that finds it held sleeps on it (a futex) until it is let go.
class RecursiveLock {
 public:
  constexpr RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock() {
    const void* self = Self();
    // Only this thread ever stores its own mark, so a relaxed look tells whether it holds the lock.
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
      Wait();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) Wake();
  }

 private:
  enum : int { kFree = 0, kHeld = 1, kWaitedFor = 2 };

  // A mark of the calling thread: the address of a variable of its own.
  static const void* Self() {
    static thread_local char mark;
    return &mark;
  }
  // Takes the lock once another thread lets it go, marking it waited for meanwhile.
  void Wait();
  // Wakes one thread waiting for the lock.
  void Wake();

  std::atomic<int> state_{kFree};
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;
};

// The one lock of the GDI stand-ins (recursive: GDI calls may be made from inside others). It is set up before
// any code runs and leaves nothing to undo at exit, so it serves during static start-up and exit alike.
static_assert(std::is_trivially_destructible<RecursiveLock>::value, "the GDI lock outlives every static object");
inline RecursiveLock g_lock;
inline RecursiveLock& Lock() { return g_lock; }
typedef std::lock_guard<RecursiveLock> Guard;

// Adds a new object to the table and returns its handle; null (and the object deleted) when `object` is null or
// the table has no room for it.
HGDIOBJ Register(Object* object);

// The live object of a handle, or null; with a nonzero type only an object of that type.
Object* Lookup(HGDIOBJ handle, DWORD type = 0);
template <class T>
T* LookupAs(HGDIOBJ handle, DWORD type) {
  return static_cast<T*>(Lookup(handle, type));
}

// Removes an object from the table (its handle stops working) and deletes it, or, while a saved state of a
// device context still holds it, deletes it when the last such state lets it go.
void Destroy(Object* object);

// Selection bookkeeping of device-context states; an object whose deletion is pending is deleted when the last
// selection goes.
void AddSelection(Object* object, bool saved);
void DropSelection(Object* object, bool saved);

// A stock object by index, or null for an index with none. Areas add their stock objects to the table in
// gdi_stock.cpp.
Object* Stock(int index);

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_OBJECT_H
