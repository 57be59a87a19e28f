// SPDX-License-Identifier: MIT
// Parts of a text and the threads that check them.
#include "text_parts.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace {

// Below this much text per thread, starting one costs more than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
constexpr std::size_t kMostThreads = 8;

// The processors this process may run on, which a CPU set may make fewer
// than the machine has.
std::size_t UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace

std::size_t ScanPartCount(std::size_t text_bytes) {
  if (text_bytes < 2 * kBytesPerThread) return 1;  // without asking the system
  return std::min({UsableProcessors(), kMostThreads, text_bytes / kBytesPerThread});
}

void RunParts(std::size_t count, const std::function<void(std::size_t)>& run) {
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    threads.reserve(count);
    for (; started < count; ++started) threads.emplace_back(run, started);
  } catch (...) {
    // Fewer threads than parts: the rest are run on this one.
  }
  if (count > 0) run(0);
  for (std::size_t i = started; i < count; ++i) run(i);
  for (std::thread& thread : threads) thread.join();
}

void RunItemsInParts(std::size_t items, std::size_t parts,
                     const std::function<void(std::size_t, std::size_t, std::size_t)>& run) {
  RunParts(parts,
           [&](std::size_t part) { run(part, part * items / parts, (part + 1) * items / parts); });
}
