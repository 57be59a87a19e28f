// SPDX-License-Identifier: MIT
// How the sections of a hive stand to one key: names compared as the
// registry compares them, and the matcher that follows the sections in the
// order of the file to what an edit of that key needs.
#ifndef REGPUT_KEY_MATCH_H_
#define REGPUT_KEY_MATCH_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hive_units.h"
#include "line_pass.h"

// Key and value names compare as the registry compares what a registry
// editor reads from the hive: each unit as its UTF-16 code unit (a byte read
// in the run's ANSI code page), then without regard to case (text_fold's
// UpperCase).
template <typename Unit>
bool SameName(TextView<Unit> a, NonDeduced<TextView<Unit>> b);
// A name as the registry compares it: two are equal exactly when SameName
// says so.
template <typename Unit>
std::u16string FoldedName(TextView<Unit> name);

// What the sections of a text say of the key of `key_names`.
template <typename Unit>
struct KeyScan {
  Text<Unit> line_end;                 // as the file's first line ends
  std::size_t depth = 0;               // leading key_names that exist as keys
  Text<Unit> existing_path;            // those key_names, as the file first spells them
  std::optional<SectionSpan> own_section;  // the key's own section
  std::optional<std::size_t> second_section;  // a second section for the key
  std::size_t subtree_end = 0;         // where a section below the key of `depth` key_names goes
  std::optional<std::size_t> first_below;  // first section of the key's subtree
  // The backslash of hex data that the end of the file cut: what is added
  // at the end must first take it away, or it would be read as that data.
  std::optional<std::size_t> dangling;
};

// How a section stands to the key being looked for.
struct SectionMatch {
  std::size_t shared = 0;  // leading key_names equal to the key's
  bool exact = false;      // the section is the key's own
};

template <typename Unit>
struct MatchedSection {
  SectionSeen<Unit> section;
  SectionMatch match;
};

// Follows the sections in the order of the file and fills a KeyScan for the
// key of `key_names`. Matching a section needs nothing of the others, so a
// check in parts matches on its threads and adds in order.
template <typename Unit>
class KeyMatcher {
 public:
  KeyMatcher(const std::vector<Text<Unit>>& key_names, KeyScan<Unit>* scan);

  // How `section` stands to the key.
  MatchedSection<Unit> Matched(const SectionSeen<Unit>& section) const;

  // Takes the next section, as Matched gave it.
  void Add(const MatchedSection<Unit>& matched);

  // After the last section of a text of `text_size` units.
  void Finish(std::size_t text_size);

 private:
  // The first run of consecutive sections at or below the key of some
  // depth: a section added below that key goes after it.
  struct SubtreeRun {
    bool started = false;
    bool open = false;
    std::size_t first_begin = 0;
    std::size_t end = 0;
  };

  const std::vector<Text<Unit>>& key_names_;
  KeyScan<Unit>* scan_;
  std::vector<SubtreeRun> runs_;
  TextView<Unit> deepest_path_;
  bool any_section_ = false;
};

#endif  // REGPUT_KEY_MATCH_H_
