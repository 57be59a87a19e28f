// SPDX-License-Identifier: MIT
#include "hive_pass.h"

#include <cstring>
#include <string>

#include "plain_entries.h"
#include "reg_syntax.h"

namespace {

// Compares piece by piece from the left and stops at the first difference. For the key A\B,
// section A gives shared 1, A\B gives shared 2 and exact, and A\B\C gives shared 2 without exact.
template <typename Unit>
SectionMatch MatchSection(TextView<Unit> path, const std::vector<Text<Unit>>& pieces) {
  SectionMatch match;
  // An empty path has no pieces, but the loop would see one empty piece in it.
  if (path.empty()) {
    match.exact = pieces.empty();
    return match;
  }
  for (std::size_t start = 0;;) {
    std::size_t stop = path.find(Unit('\\'), start);
    TextView<Unit> piece = path.substr(start, stop - start);
    if (match.shared == pieces.size() || !SameName(piece, pieces[match.shared])) {
      return match;  // a piece past the key's, or one that differs
    }
    ++match.shared;
    if (stop == TextView<Unit>::npos) break;
    start = stop + 1;
  }
  match.exact = match.shared == pieces.size();
  return match;
}

// The first `count` pieces of `path`.
template <typename Unit>
TextView<Unit> LeadingPieces(TextView<Unit> path, std::size_t count) {
  // For A\B\C and a count of 2, the second backslash is at 3, so the first three units, A\B, are
  // returned. A count of 0 gives an empty view.
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t stop = path.find(Unit('\\'), at);
    if (stop == TextView<Unit>::npos) return path;
    if (i + 1 == count) return path.substr(0, stop);
    at = stop + 1;
  }
  return TextView<Unit>();
}

template <typename Unit>
bool Refuse(TextView<Unit> text, std::size_t offset, std::string reason, StoreError* error) {
  *error = LineErrorAt(text, offset, std::move(reason));
  return false;
}

}  // namespace

template <typename Unit>
bool CheckLines(TextView<Unit> text, std::size_t begin, const SectionSink<Unit>& on_section,
                StoreError* error) {
  // A section is held back until the next section line or the end of the text, because its
  // values_end grows with each value. The sink may therefore have been given sections of a text
  // that is refused further on.
  std::optional<SectionSeen<Unit>> current;
  StoreError syntax;
  for (std::size_t pos = begin; pos < text.size();) {
    // Only inside a section, so that a value before the first one still reaches the refusal below.
    if (current && text[pos] == '"') {
      std::size_t after_entry = SkipPlainStringEntries(text, pos);
      if (after_entry > pos || SkipPlainEntry(text, pos, &after_entry)) {
        current->span.values_end = pos = after_entry;
        continue;
      }
    }
    PhysicalLine<Unit> line = LineAt(text, pos);
    std::size_t next = line.next;
    switch (ClassifyLine(line.content)) {
      // Leaves values_end alone: blank lines and comments after a section's last value stay
      // outside its span, while those between two values fall within it.
      case LineKind::kNothing:
        break;
      case LineKind::kSection: {
        TextView<Unit> path;
        if (!ParseSectionLine(line.content, &path, &syntax)) {
          return Refuse(text, pos, syntax.detail, error);
        }
        if (current && !on_section(*current)) return false;
        current = SectionSeen<Unit>{SectionSpan{pos, next, next}, path, SectionMatch()};
        break;
      }
      case LineKind::kValue:
        if (!current) return Refuse(text, pos, "value before the first section", error);
        // Moves `next` past the whole entry, so the NUL and CR checks below cover all of it, not
        // just its first line.
        if (!ParseValueEntry<Unit>(text, pos, nullptr, &next, &syntax)) {
          return Refuse(text, next, syntax.detail, error);
        }
        current->span.values_end = next;
        break;
      case LineKind::kOther:
        return Refuse(text, pos, "neither a section, a value nor a comment", error);
    }
    // The fast paths above pass no NUL and no lone CR; whatever else passed
    // may hold one.
    if (const Unit* nul = std::char_traits<Unit>::find(text.data() + pos, next - pos, Unit(0))) {
      return Refuse(text, static_cast<std::size_t>(nul - text.data()), kNulReason, error);
    }
    const std::size_t lone_cr = FindLoneCarriageReturn(text, pos, next);
    if (lone_cr != TextView<Unit>::npos) {
      return Refuse(text, lone_cr, kLoneCarriageReturnReason, error);
    }
    pos = next;
  }
  // The last section has no section line after it to hand it over. A text without sections passes,
  // and the sink is not called.
  return !current || on_section(*current);
}

template <typename Unit>
KeyMatcher<Unit>::KeyMatcher(const std::vector<Text<Unit>>& pieces, KeyScan<Unit>* scan)
    : pieces_(pieces), scan_(scan), runs_(pieces.size() + 1) {}

template <typename Unit>
SectionSeen<Unit> KeyMatcher<Unit>::Matched(SectionSeen<Unit> section) const {
  // Add reads this match, so a section has to go through here first.
  section.match = MatchSection(section.path, pieces_);
  return section;
}

template <typename Unit>
void KeyMatcher<Unit>::Add(const SectionSeen<Unit>& section) {
  const SectionMatch& match = section.match;
  // Run k spans the sections sharing at least the key's first k pieces, so run 0 takes in all. For
  // key A\B and sections A, A\B, A\B\C, D, run 1 goes from A through A\B\C and run 2 from A\B
  // through A\B\C.
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    if (k > match.shared) {
      // A closed run stays closed, as `started` remains set: matching sections later in the file
      // do not extend it.
      runs_[k].open = false;
    } else if (!runs_[k].started) {
      runs_[k].started = runs_[k].open = true;
      runs_[k].first_begin = section.span.begin;
    }
    if (k <= match.shared && runs_[k].open) runs_[k].end = section.span.values_end;
  }
  // Strictly greater, so among equally deep sections the first one supplies the path.
  if (!any_section_ || match.shared > scan_->depth) {
    scan_->depth = match.shared;
    deepest_path_ = section.path;
  }
  any_section_ = true;
  if (match.exact) {
    if (!scan_->own) {
      scan_->own = section.span;
    } else if (!scan_->own_again) {
      scan_->own_again = section.span.begin;
    }
  }
}

template <typename Unit>
void KeyMatcher<Unit>::Finish(std::size_t text_size) {
  // Valid once the last section has been added. Without sections no run has started, and the
  // subtree's end is the end of the text.
  const SubtreeRun& deepest = runs_[scan_->depth];
  scan_->existing_path = Text<Unit>(LeadingPieces(deepest_path_, scan_->depth));
  scan_->subtree_end = deepest.started ? deepest.end : text_size;
  // The last run matches the whole key, so this is the key's own section or one beneath it,
  // whichever comes first.
  if (runs_.back().started) scan_->first_below = runs_.back().first_begin;
}

template bool CheckLines(TextView<char>, std::size_t, const SectionSink<char>&, StoreError*);
template bool CheckLines(TextView<char16_t>, std::size_t, const SectionSink<char16_t>&,
                         StoreError*);
template class KeyMatcher<char>;
template class KeyMatcher<char16_t>;
