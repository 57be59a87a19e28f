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

template <typename Unit>
std::vector<TextPartSpan> SplitAtSectionLines(NonDeduced<TextView<Unit>> text, std::size_t begin,
                                              std::size_t count) {
  static const Unit kSectionStart[] = {'\n', '['};
  std::vector<TextPartSpan> parts(1);
  parts[0].begin = begin;
  const std::size_t step = count > 0 ? (text.size() - begin) / count : 0;
  for (std::size_t i = 1; i < count && step > 0; ++i) {
    const std::size_t from = std::max(begin + i * step - 1, parts.back().begin);
    const std::size_t found =
        text.substr(0, begin + (i + 1) * step).find(TextView<Unit>(kSectionStart, 2), from);
    if (found == TextView<Unit>::npos) continue;
    parts.back().end = found + 1;
    parts.emplace_back().begin = found + 1;
  }
  parts.back().end = text.size();
  return parts;
}

template std::vector<TextPartSpan> SplitAtSectionLines<char>(NonDeduced<TextView<char>>,
                                                             std::size_t, std::size_t);
template std::vector<TextPartSpan> SplitAtSectionLines<char16_t>(NonDeduced<TextView<char16_t>>,
                                                                 std::size_t, std::size_t);
template std::vector<TextPartSpan> SplitAtSectionLines<char32_t>(NonDeduced<TextView<char32_t>>,
                                                                 std::size_t, std::size_t);
