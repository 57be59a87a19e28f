// SPDX-License-Identifier: MIT
// The checking pass over a hive's lines, and the matcher that follows the
// sections it meets to what an edit of one key needs. Nothing is built for
// the rest of the file.
#ifndef REGPUT_HIVE_PASS_H_
#define REGPUT_HIVE_PASS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hive_units.h"
#include "store_error.h"

struct SectionSpan {
  std::size_t begin = 0;       // the section line
  std::size_t body = 0;        // the line after it
  std::size_t values_end = 0;  // after its last value entry, or `body`
};

// What a pass over the text found for the key of `pieces`.
template <typename Unit>
struct KeyScan {
  Text<Unit> line_end;                 // as the file's first line ends
  std::size_t depth = 0;               // leading pieces that exist as keys
  Text<Unit> existing_path;            // those pieces, as the file first spells them
  std::optional<SectionSpan> own;      // the key's own section
  std::optional<std::size_t> own_again;  // a second section for the key
  std::size_t subtree_end = 0;         // where a section below the key of `depth` pieces goes
  std::optional<std::size_t> first_below;  // first section of the key's subtree
};

// How a section stands to the key being looked for.
struct SectionMatch {
  std::size_t shared = 0;  // leading pieces equal to the key's
  bool exact = false;      // the section is the key's own
};

// A section as the pass met it, and how it stands to the key.
template <typename Unit>
struct SectionSeen {
  SectionSpan span;
  TextView<Unit> path;  // below the root, as the file spells it
  SectionMatch match;   // left for the matcher to fill
};

// Takes each section once its values have ended; false stops the pass.
template <typename Unit>
using SectionSink = std::function<bool(const SectionSeen<Unit>&)>;

// Checks every line from `begin` (the line after the header, or a section
// line) to the end of `text` and hands each section to `on_section`.
// Refuses (a LineError with its number) a NUL byte, a line that is neither
// blank, a comment, a section of HKEY_CURRENT_USER nor a value entry, and a
// value before the first section. False without an error when
// `on_section` stopped it.
template <typename Unit>
bool CheckLines(TextView<Unit> text, std::size_t begin, const SectionSink<Unit>& on_section,
                StoreError* error);

// Follows the sections in the order of the file and fills a KeyScan for the
// key of `pieces`.
template <typename Unit>
class KeyMatcher {
 public:
  KeyMatcher(const std::vector<Text<Unit>>& pieces, KeyScan<Unit>* scan);

  // `section` with its match against the key filled in.
  SectionSeen<Unit> Matched(SectionSeen<Unit> section) const;

  // Takes the next section, as Matched gave it.
  void Add(const SectionSeen<Unit>& section);

  // After the last section of a text of `text_size` bytes.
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

  const std::vector<Text<Unit>>& pieces_;
  KeyScan<Unit>* scan_;
  std::vector<SubtreeRun> runs_;
  TextView<Unit> deepest_path_;
  bool any_section_ = false;
};

#endif  // REGPUT_HIVE_PASS_H_
