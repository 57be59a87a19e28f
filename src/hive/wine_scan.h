// SPDX-License-Identifier: MIT
// The check of a whole Wine registry file for one key, in one pass: every
// line read as Wine's loader reads it, and refused where the loader
// refuses the file or reads the line otherwise (it would drop it, make a
// value empty, or read other names); and for the key, what an edit needs.
#ifndef REGPUT_WINE_SCAN_H_
#define REGPUT_WINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store_error.h"
#include "wine_text.h"

// A value line of a section (with its continuation lines).
struct WineValueEntry {
  WineName name;
  std::size_t begin = 0;  // where its first line begins
  std::size_t end = 0;    // where the line after its last begins
};

// A section: its line, its `#time` line, and its extent.
struct WineSection {
  std::size_t begin = 0;       // where the section line begins
  std::size_t close = 0;       // the `]` that ends its path
  std::size_t stamp_end = 0;   // where the time stamp's digits end on that line (Wine
                               // reads no more of it: what follows stays)
  std::size_t body = 0;        // where the line after it begins
  std::optional<std::size_t> time_begin;  // the `#time` line's content
  std::size_t time_end = 0;
  std::size_t last_end = 0;    // past the line end of its last line that is not blank
  std::size_t next = 0;        // where the next section, or the end of the text, begins
  bool has_values = false;
  bool kept_for_itself = false;  // a class, a link, or lines Wine does not read
  std::vector<WineValueEntry> values;  // only for the key's own section
};

struct WineScan {
  // The key's names, spelled as the hive spells those that exist (their
  // first spelling) and as asked after them.
  WinePath spelled;
  std::size_t existing = 0;  // how many of the names exist, as keys Wine makes
  std::optional<WineSection> own;
  bool second_section = false;
  // The section of the deepest existing key above, where there is one of
  // exactly that key and the key itself does not exist.
  std::optional<WineSection> ancestor;
  std::size_t insert_at = 0;  // where a section of the key goes in Wine's order
  std::string line_end = "\n";
  std::string arch;  // what `#arch=` says, empty when the file has none
  // What the comment Wine's save writes after the header says the file's
  // keys are relative to, and where that line begins.
  std::optional<std::string> relative_to;
  std::size_t relative_at = 0;
  // Whether any section lies below `key` + Wow6432Node at each depth: where
  // a 32-bit program's view is led (a 64-bit prefix).
  std::vector<bool> wow64_below;
};

// Whose keys a file of Wine's holds.
enum class WineRoot { kUser, kMachine };

// Refuses (a LineError at its line) a file whose header says its keys are
// not `root`'s: a user's (REGISTRY\\User\\S-...), or the machine's
// (REGISTRY\\Machine); each also in the form before the REGISTRY root. A
// file that says nothing is anyone's. `scan` is ScanWineHive's of `text`.
StoreResult CheckWineRoot(std::string_view text, const WineScan& scan, WineRoot root);

// Checks every line of `text` and fills `scan` for the key of `key`.
// Refuses (a LineError with its number, as Wine counts lines) a file Wine's
// loader refuses whole or reads otherwise, anywhere in it.
StoreResult ScanWineHive(std::string_view text, const WinePath& key, WineScan* scan);

// The same, in up to `count` parts on threads of their own, split at
// section lines: gives ScanWineHive's result for any count (a part refused,
// or a thread not granted, has the file read again in one pass).
// `*in_parts` (when not null) says whether the parts gave it.
StoreResult ScanWineHiveInParts(std::string_view text, const WinePath& key, std::size_t count,
                                WineScan* scan, bool* in_parts = nullptr);

// The one section from `begin` (its section line) to `next` (the next
// section line, or the end of the text), read as a key's own section is
// (its values by name); false where it is not exactly one section the
// check takes.
[[nodiscard]] bool ReadWineSection(std::string_view text, std::size_t begin, std::size_t next,
                                   WineSection* section);

// A section as the check met it, once it has ended.
struct WineSectionSeen {
  std::size_t begin = 0;     // its section line
  std::size_t body = 0;      // the line after it
  std::size_t last_end = 0;  // past its last line that is not blank
  std::size_t next = 0;      // the next section, or the end of the text
};
using WineSectionSink = std::function<void(const WineSectionSeen&, const WinePath& path)>;

// The check of every line of `text` as ScanWineHive does it, in up to
// `count` parts on threads (0: split as ScanWineHive splits, from 2 MiB),
// each section handed with its path to the sink of its part, in the order
// of the file: `sinks_for(n)` gives the sinks of n parts, each called on
// its part's thread. Where a part is refused the file is read again in one
// pass, whose one sink is asked for again; that pass names the line.
StoreResult CheckWineSections(
    std::string_view text, std::size_t count,
    const std::function<std::vector<WineSectionSink>(std::size_t parts)>& sinks_for);

// A section as the check met it, and what the caller's `standing_of` made
// of its path: whatever the caller asks of each section (how far along a
// key's way it is, which key, where it stands among a tree's names).
template <typename Standing>
struct WineSectionMark {
  WineSectionSeen seen;
  Standing standing{};
};

// Every section in the order of the file, each with its path's standing,
// from parts as from one pass (`count` as CheckWineSections takes it).
// `standing_of(path)` must be safe to call on several threads at once.
template <typename Standing, typename StandingOf>
StoreResult CheckWineHiveInParts(std::string_view text, std::size_t count,
                                 const StandingOf& standing_of,
                                 std::vector<WineSectionMark<Standing>>* marks) {
  std::vector<std::vector<WineSectionMark<Standing>>> marked;
  const auto sinks_for = [&](std::size_t parts) {
    marked.assign(parts, {});
    std::vector<WineSectionSink> sinks;
    for (std::vector<WineSectionMark<Standing>>& into : marked) {
      sinks.emplace_back([&standing_of, &into](const WineSectionSeen& seen, const WinePath& path) {
        into.push_back({seen, standing_of(path)});
      });
    }
    return sinks;
  };
  marks->clear();
  if (StoreResult result = CheckWineSections(text, count, sinks_for); !result) return result;
  // Joined without growing, each part let go once it is in: a large file's
  // marks are held about once, not three times.
  std::size_t total = 0;
  for (const std::vector<WineSectionMark<Standing>>& part : marked) total += part.size();
  marks->reserve(total);
  for (std::vector<WineSectionMark<Standing>>& part : marked) {
    marks->insert(marks->end(), part.begin(), part.end());
    std::vector<WineSectionMark<Standing>>().swap(part);
  }
  return Succeeded();
}
template <typename Standing, typename StandingOf>
StoreResult CheckWineHive(std::string_view text, const StandingOf& standing_of,
                          std::vector<WineSectionMark<Standing>>* marks) {
  return CheckWineHiveInParts(text, 0, standing_of, marks);
}

// Where a 32-bit program's view of `key` in a 64-bit prefix first turns
// into a Wow6432Node subkey, at or after depth `from` (at least 1): the
// depth d of the first existing key key[0..d) with a Wow6432Node subkey,
// unless key[d] names it already. None where it does not. `scan` is
// ScanWineHive's for `key`.
std::optional<std::size_t> Wow64TurnOf(const WineScan& scan, const WinePath& key,
                                        std::size_t from);

// The name Wine gives the 32-bit view's subkey.
extern const WineName kWow6432Node;

// The number of the line holding `offset`, as Wine counts (LF ends a line).
std::size_t WineLineNumberAt(std::string_view text, std::size_t offset);

#endif  // REGPUT_WINE_SCAN_H_
