// SPDX-License-Identifier: MIT
// Matching sections to a key. A section path is compared name by name with
// the key's names; the matcher keeps, for each depth, the first run of
// sections at or below the key of that depth, where a new subkey goes.
#include "key_match.h"

#include "reg_read.h"
#include "text_fold.h"

namespace {

// For the key A\B, the path A\B\C shares two names but is not exact, since C goes past the key,
// and the path A shares one and is not exact either.
template <typename Unit>
SectionMatch MatchSection(TextView<Unit> path, const std::vector<Text<Unit>>& key_names) {
  SectionMatch match;
  bool past = false;  // a name past the key's, or one that differs
  ForEachKeyName(path, [&](TextView<Unit> name) {
    // The size test comes first so that a path longer than the key does not index beyond
    // key_names.
    past = match.shared == key_names.size() || !SameName(name, key_names[match.shared]);
    if (!past) ++match.shared;
    return !past;
  });
  match.exact = !past && match.shared == key_names.size();
  return match;
}

}  // namespace

template <typename Unit>
std::u16string FoldedName(TextView<Unit> name) {
  std::u16string folded(name.size(), u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = CodeUnitOf(name[i]);
    // This split at 0x80 mirrors SameName; change both together, or folded names stop agreeing
    // with it.
    folded[i] = unit < 0x80 ? AsciiUpper(unit) : UpperCase(unit);
  }
  return folded;
}

template <typename Unit>
bool SameName(TextView<Unit> a, NonDeduced<TextView<Unit>> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const char16_t x = CodeUnitOf(a[i]);
    const char16_t y = CodeUnitOf(b[i]);
    if (x < 0x80 && y < 0x80) {
      if (AsciiUpper(x) != AsciiUpper(y)) return false;
    } else if (UpperCase(x) != UpperCase(y)) {
      return false;
    }
  }
  return true;
}

// One run for each depth from 0 to the full key, so the last is the key's own. key_names is held
// by reference and must outlive the matcher.
template <typename Unit>
KeyMatcher<Unit>::KeyMatcher(const std::vector<Text<Unit>>& key_names, KeyScan<Unit>* scan)
    : key_names_(key_names), scan_(scan), runs_(key_names.size() + 1) {}

template <typename Unit>
MatchedSection<Unit> KeyMatcher<Unit>::Matched(const SectionSeen<Unit>& section) const {
  return MatchedSection<Unit>{section, MatchSection(section.path, key_names_)};
}

// With the key A\B and sections A, A\B, C, A\D, the run of depth 1 starts at A, ends with the
// values of A\B, and is closed by C.
template <typename Unit>
void KeyMatcher<Unit>::Add(const MatchedSection<Unit>& matched) {
  const SectionSeen<Unit>& section = matched.section;
  const SectionMatch& match = matched.match;
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    // Closing leaves `started` set, so a later section at this depth cannot reopen or move the
    // first run.
    if (k > match.shared) {
      runs_[k].open = false;
    } else if (!runs_[k].started) {
      runs_[k].started = runs_[k].open = true;
      runs_[k].first_begin = section.span.begin;
    }
    if (k <= match.shared && runs_[k].open) runs_[k].end = section.span.values_end;
  }
  // Strictly deeper, so the first spelling wins among equals; any_section_ lets the first section
  // in even when it shares nothing.
  if (!any_section_ || match.shared > scan_->depth) {
    scan_->depth = match.shared;
    deepest_path_ = section.path;
  }
  any_section_ = true;
  if (section.span.dangling != static_cast<std::size_t>(-1)) scan_->dangling = section.span.dangling;
  if (match.exact) {
    if (!scan_->own_section) {
      scan_->own_section = section.span;
    } else if (!scan_->second_section) {
      scan_->second_section = section.span.begin;
    }
  }
}

template <typename Unit>
void KeyMatcher<Unit>::Finish(std::size_t text_size) {
  // The section that set the depth also started this run, so it is unstarted only when no section
  // was added.
  const SubtreeRun& deepest = runs_[scan_->depth];
  scan_->existing_path = Text<Unit>(LeadingKeyNames(deepest_path_, scan_->depth));
  scan_->subtree_end = deepest.started ? deepest.end : text_size;
  if (runs_.back().started) scan_->first_below = runs_.back().first_begin;
}

// The templates are defined in this source file, so a new unit type needs its own instantiations
// here to link.
template bool SameName(TextView<char>, NonDeduced<TextView<char>>);
template bool SameName(TextView<char16_t>, NonDeduced<TextView<char16_t>>);
template std::u16string FoldedName(TextView<char>);
template std::u16string FoldedName(TextView<char16_t>);
template std::u16string FoldedName(TextView<char32_t>);
template class KeyMatcher<char>;
template class KeyMatcher<char16_t>;
template bool SameName(TextView<char32_t>, NonDeduced<TextView<char32_t>>);
template class KeyMatcher<char32_t>;
