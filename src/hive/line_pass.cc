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

template <typename Unit>
bool CheckLines(TextView<Unit> text, std::size_t begin, std::size_t limit,
                const SectionSink<Unit>& on_section, StoreError* error) {
  std::optional<SectionSeen<Unit>> current;
  StoreError syntax;
  for (std::size_t pos = begin; pos < limit;) {
    if (current && text[pos] == '"') {
      std::size_t after_entry = SkipPlainStringEntries(text, pos);
      if (after_entry > pos || SkipPlainEntry(text, pos, &after_entry)) {
        if (after_entry > limit) return RefuseLineAt(text, pos, "an entry past the part", error);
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
        if (!ParseSectionLine(line.content, &path, &syntax)) {
          return RefuseLineAt(text, pos, syntax.detail, error);
        }
        if (current && !on_section(*current)) return false;
        current = SectionSeen<Unit>{SectionSpan{pos, next, next}, path};
        break;
      }
      case LineKind::kValue:
        if (!current) return RefuseLineAt(text, pos, "value before the first section", error);
        if (!CheckValueEntry<Unit>(text, pos, &next, &syntax)) {
          return RefuseLineAt(text, next, syntax.detail, error);
        }
        if (next > limit) return RefuseLineAt(text, pos, "an entry past the part", error);
        if (next == text.size()) current->span.dangling = DanglingContinuation(text, pos);
        current->span.values_end = next;
        break;
      case LineKind::kOther:
        if (IsJoinedHeaderLine(line.content)) break;
        return RefuseLineAt(text, pos, "neither a section, a value nor a comment", error);
    }
    // The fast paths above pass no NUL; whatever else passed may hold one.
    if (const Unit* nul = std::char_traits<Unit>::find(text.data() + pos, next - pos, Unit(0))) {
      return RefuseLineAt(text, static_cast<std::size_t>(nul - text.data()), kNulReason, error);
    }
    pos = next;
  }
  return !current || on_section(*current);
}

template bool CheckLines(TextView<char>, std::size_t, std::size_t, const SectionSink<char>&,
                         StoreError*);
template bool CheckLines(TextView<char16_t>, std::size_t, std::size_t,
                         const SectionSink<char16_t>&, StoreError*);
template bool CheckLines(TextView<char32_t>, std::size_t, std::size_t,
                         const SectionSink<char32_t>&, StoreError*);
