// SPDX-License-Identifier: MIT
// glibc grows a thread's heap by what an allocation lacks and the main heap
// by that and M_TOP_PAD (128 KiB): one mprotect or brk each. 16 MiB a step
// makes a 200,000-value import's 6,600 mprotect calls a few dozen.
#include <malloc.h>

#include "heap_steps.h"

void GrowHeapsInLargeSteps() {
  // Only speed depends on it: a refusal leaves the allocator as it was.
  static_cast<void>(mallopt(M_TOP_PAD, 16 << 20));
}
