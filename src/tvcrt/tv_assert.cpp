/*
 * Routes every assertion report through one atomic function pointer, created on first use and set
 * to the standard-error report; installing null restores that default.
 */
#include "tvcrt/tv_assert.h"

#include <atomic>
#include <cstdio>

namespace {

void DefaultAssertHandler(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression ? expression : "?",
               file ? file : "?", line);
}

std::atomic<TV_AssertHandler>& Handler() {
  static std::atomic<TV_AssertHandler> handler{&DefaultAssertHandler};
  return handler;
}

}  // namespace

void TV_AssertReport(const char* expression, const char* file, int line) {
  Handler().load(std::memory_order_acquire)(expression, file, line);
}

TV_AssertHandler TV_SetAssertHandler(TV_AssertHandler handler) {
  TV_AssertHandler previous =
      Handler().exchange(handler ? handler : &DefaultAssertHandler, std::memory_order_acq_rel);
  // The default is handed back as null, so reinstalling the returned value restores it.
  return previous == &DefaultAssertHandler ? nullptr : previous;
}
