// SPDX-License-Identifier: MIT
// A large text checked in parts on threads, for both formats: how many
// parts, where they begin (at a section line, so that each is checked as
// one pass would check it), and the threads that check them. The only
// operating-system code of the text model is here.
#ifndef REGPUT_TEXT_PARTS_H_
#define REGPUT_TEXT_PARTS_H_

#include <cstddef>
#include <functional>
#include <vector>

#include "hive_units.h"

// How many parts a text of `bytes` is checked in: one below 2 MiB, else one
// per MiB, on no more threads than the processors the process may use
// (sched_getaffinity), and at most eight.
std::size_t ScanPartCount(std::size_t bytes);

// Calls `run` with each part's index below `count` and returns when every
// call has ended: part 0, and any part no thread could be had for, on this
// thread; each other part on a thread of its own.
void RunParts(std::size_t count, const std::function<void(std::size_t)>& run);

// The items below `items` in `parts` runs of consecutive ones, as even as
// can be, each run `run(part, begin, end)` a part of RunParts.
void RunItemsInParts(std::size_t items, std::size_t parts,
                     const std::function<void(std::size_t, std::size_t, std::size_t)>& run);

// A part: from `begin` up to `end`.
struct TextPartSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Up to `count` parts of the lines from `begin`, each after the first
// starting at a line that begins with `[` (found after the part's nominal
// start, no further than the next one's, so that this is one pass at
// most). A line that starts with `[` cannot go on a line before it but as
// continued data, which the part before refuses: it goes on past its end.
template <typename Unit>
std::vector<TextPartSpan> SplitAtSectionLines(NonDeduced<TextView<Unit>> text, std::size_t begin,
                                              std::size_t count);

#endif  // REGPUT_TEXT_PARTS_H_
