// SPDX-License-Identifier: MIT
// An allocator with no setting of how its heaps grow: they grow as it
// grows them.
#include "heap_steps.h"

void GrowHeapsInLargeSteps() {}
