// SPDX-License-Identifier: MIT
// The pass over a hive's lines. Most lines of a large hive are plain entries,
// which the fast path takes without parsing; everything else goes through
// the grammar, and what no fast path vouches for is checked for NULs.
#include "line_pass.h"

#include <optional>
#include <string>

#include "plain_entries.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"

// Walks hive text a line, an entry or a run of entries at a time; besides the position, its only
// state is the section it is inside. Values push that section's end forward, and the section goes
// to the sink when the next one begins or the range ends. A section can therefore reach the sink
// before a later line is refused, so a sink must not take a call as proof that the whole range
// passes.
StoreError StoppedBySink() { return Failure(kStatusInvalidParameter, "the check was stopped"); }

template <typename Unit>
StoreResult CheckLines(TextView<Unit> text, std::size_t begin, std::size_t limit,
                       const SectionSink<Unit>& on_section) {
  std::optional<SectionSeen<Unit>> current;
  for (std::size_t pos = begin; pos < limit;) {
    if (current && text[pos] == '"') {
      // Both helpers scan against the end of the whole text and know nothing of limit, so the end
      // they give is compared with it before it is taken. The single-entry form is tried only
      // where the run passed nothing.
      std::size_t after_entry = SkipPlainStringEntries(text, pos);
      if (after_entry > pos || SkipPlainEntry(text, pos, &after_entry)) {
        if (after_entry > limit) return LineErrorAt(text, pos, "an entry past the part");
        current->span.values_end = pos = after_entry;
        continue;
      }
    }
    PhysicalLine<Unit> line = LineAt(text, pos);
    std::size_t next = line.next;
    switch (ClassifyLine(line.content)) {
      case LineKind::kNothing:
        break;
      case LineKind::kSection: {
        TextView<Unit> path;
        if (StoreResult syntax = ParseSectionLine(line.content, &path); !syntax) {
          return LineErrorAt(text, pos, syntax.error().detail);
        }
        // The section held so far must go out before the assignment below overwrites it; a section
        // line with bad syntax has already returned by here.
        if (current && !on_section(*current)) return StoppedBySink();
        current = SectionSeen<Unit>{SectionSpan{pos, next, next}, path};
        break;
      }
      case LineKind::kValue:
        if (!current) return LineErrorAt(text, pos, "value before the first section");
        // An accepted entry leaves next after its continuation lines; after a failure, next is the
        // position whose line the error names.
        if (StoreResult syntax = CheckValueEntry<Unit>(text, pos, &next); !syntax) {
          return LineErrorAt(text, next, syntax.error().detail);
        }
        if (next > limit) return LineErrorAt(text, pos, "an entry past the part");
        if (next == text.size()) current->span.dangling = DanglingContinuation(text, pos);
        current->span.values_end = next;
        break;
      case LineKind::kOther:
        if (IsJoinedHeaderLine(line.content)) break;
        return LineErrorAt(text, pos, "neither a section, a value nor a comment");
    }
    // The fast paths above pass no NUL; whatever else passed may hold one.
    if (const Unit* nul = std::char_traits<Unit>::find(text.data() + pos, next - pos, Unit(0))) {
      return LineErrorAt(text, static_cast<std::size_t>(nul - text.data()), kNulReason);
    }
    pos = next;
  }
  if (current && !on_section(*current)) return StoppedBySink();
  return Succeeded();
}

template StoreResult CheckLines(TextView<char>, std::size_t, std::size_t, const SectionSink<char>&);
template StoreResult CheckLines(TextView<char16_t>, std::size_t, std::size_t,
                                const SectionSink<char16_t>&);
template StoreResult CheckLines(TextView<char32_t>, std::size_t, std::size_t,
                                const SectionSink<char32_t>&);
