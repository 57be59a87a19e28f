// SPDX-License-Identifier: MIT
// The checking pass over a hive's lines: every line checked by the grammar
// (the plain entries a registry editor writes by the fast path), and each
// section handed on as it ends. Nothing is built for the rest of the file.
#ifndef REGPUT_LINE_PASS_H_
#define REGPUT_LINE_PASS_H_

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "hive_units.h"
#include "store_error.h"

struct SectionSpan {
  std::size_t begin = 0;       // the section line
  std::size_t body = 0;        // the line after it
  std::size_t values_end = 0;  // after its last value entry, or `body`
  // In the last section of a file: the backslash of hex data that the end
  // of the file cut (DanglingContinuation), or npos.
  std::size_t dangling = static_cast<std::size_t>(-1);
};

// A section as the pass met it.
template <typename Unit>
struct SectionSeen {
  SectionSpan span;
  TextView<Unit> path;  // below the root, as the file spells it
};

// Takes each section once its values have ended; false stops the pass.
// What a check gives where its sink stopped it.
StoreError StoppedBySink();

template <typename Unit>
using SectionSink = std::function<bool(const SectionSeen<Unit>&)>;

// Checks every line from `begin` (the line after the header, or a section
// line) up to `limit` (a line start, or the end of `text`) and hands each
// section to `on_section`. Refuses (a LineError with its number) a NUL, a
// line that is neither blank, a comment, a section of HKEY_CURRENT_USER nor
// a value entry, a value before the first section, and an entry that runs
// past `limit`. Where `on_section` stopped it: StoppedBySink().
template <typename Unit>
StoreResult CheckLines(TextView<Unit> text, std::size_t begin, std::size_t limit,
                       const SectionSink<Unit>& on_section);

#endif  // REGPUT_LINE_PASS_H_
