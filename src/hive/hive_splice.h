// SPDX-License-Identifier: MIT
// The one edit a call makes to a text: units erased at an offset and units
// put in their place, and the text it gives as three spans, so that a new
// file is written from where the untouched text already is.
#ifndef REGPUT_HIVE_SPLICE_H_
#define REGPUT_HIVE_SPLICE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "hive_units.h"

// Replace `erase` units at `offset` with `insert`.
template <typename Unit>
struct HiveSplice {
  std::size_t offset = 0;
  std::size_t erase = 0;
  Text<Unit> insert;
};

// Adds a splice after the last of `*splices` (none where it changes
// nothing): joined to it where they meet, so that a run of lines written
// one after another is one splice, in pieces of a bounded size each. A
// string grown line by line holds up to twice what it holds: the last
// splice gives its room back once another follows it (and the caller
// once the last is made, FinishSplices).
template <typename Unit>
void AppendSplice(std::vector<HiveSplice<Unit>>* splices, std::size_t offset, std::size_t erase,
                  Text<Unit> insert) {
  constexpr std::size_t kRoom = 256 * 1024 / sizeof(Unit);
  if (erase == 0 && insert.empty()) return;
  if (!splices->empty()) {
    HiveSplice<Unit>& last = splices->back();
    if (last.offset + last.erase == offset &&
        (last.insert.empty() || last.insert.size() + insert.size() <= kRoom)) {
      last.erase += erase;
      last.insert += insert;
      return;
    }
    last.insert.shrink_to_fit();
  }
  splices->push_back(HiveSplice<Unit>{offset, erase, std::move(insert)});
}

template <typename Unit>
void FinishSplices(std::vector<HiveSplice<Unit>>* splices) {
  if (!splices->empty()) splices->back().insert.shrink_to_fit();
}

// The text changed by a splice, as the three spans it is made of: what
// comes before, what is inserted, what comes after.
template <typename Unit>
struct SplicedText {
  TextView<Unit> before, inserted, after;
};

template <typename Unit>
SplicedText<Unit> Splice(NonDeduced<TextView<Unit>> text, const HiveSplice<Unit>& splice) {
  return {text.substr(0, splice.offset), splice.insert, text.substr(splice.offset + splice.erase)};
}

// The same, joined into one string.
template <typename Unit>
Text<Unit> ApplySplice(NonDeduced<TextView<Unit>> text, const HiveSplice<Unit>& splice) {
  const SplicedText<Unit> parts = Splice<Unit>(text, splice);
  Text<Unit> result;
  result.reserve(parts.before.size() + parts.inserted.size() + parts.after.size());
  result.append(parts.before).append(parts.inserted).append(parts.after);
  return result;
}

// An edit of a file's bytes: splices, ascending, none overlapping another.
using ByteEdit = std::vector<HiveSplice<char>>;

// The text changed by `splices` (ascending, none overlapping another), as
// consecutive pieces.
inline std::vector<std::string_view> SplicedPieces(std::string_view text,
                                                   const std::vector<HiveSplice<char>>& splices) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (const HiveSplice<char>& splice : splices) {
    pieces.push_back(text.substr(at, splice.offset - at));
    pieces.push_back(splice.insert);
    at = splice.offset + splice.erase;
  }
  pieces.push_back(text.substr(at));
  return pieces;
}

// What a plan of a whole import made of it.
enum class ImportPlanned {
  kPlanned,   // its splices make the text the import leaves
  kDeclined,  // a text or an import the plan does not model: each step is
              // planned instead, which also names a failure's line
};

#endif  // REGPUT_HIVE_SPLICE_H_
