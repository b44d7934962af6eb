// Dialog templates are binary structures that may come from anywhere in memory: any bytes must read without harm.
#include <cstddef>
#include <cstdint>

#include "standin/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  standin::DialogTemplate dialog;
  standin::ReadDialogTemplate(data, size, &dialog);
  return 0;
}
