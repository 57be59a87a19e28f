// SPDX-License-Identifier: MIT
// Reading a `.reg` hive's section and value lines as a registry editor
// reads them: lenient only where it is. Pure functions over text in either
// of a hive's code units (hive_units.h).
#ifndef REGPUT_REG_READ_H_
#define REGPUT_REG_READ_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "hive_units.h"
#include "store_error.h"

// A value entry read back. `name` is unescaped; empty for `@`. `bytes` are
// as FormatValueLine takes them.
template <typename Unit>
struct ParsedValue {
  Text<Unit> name;
  std::uint32_t type = 0;
  std::string bytes;
};

// Parses the value entry that starts at `begin` (a line whose first
// non-blank character is `"` or `@`; `""` names the default value too). A
// comment (`;`) may follow the data. Hex data continues over further lines
// after a comma and a backslash; between them, empty, blank and comment
// lines are skipped, and the end of the file ends the data. Text given as
// bytes (`hex(1)`, `hex(2)`, `hex(7)`) gets a terminating zero unit where it
// has none, as a registry editor reads it. On success fills `*value` and
// `*end` (where the next line begins); otherwise fails with a LineError
// without its number, and sets `*end` to the start of the offending line.
template <typename Unit>
StoreResult ParseValueEntry(TextView<Unit> text, std::size_t begin, ParsedValue<Unit>* value,
                            std::size_t* end);

// A line's content `"name"="text"` that ends at its closing quote, its name
// and text holding no quote, backslash or control character: the name and
// the text as they stand, which is what ParseValueEntry reads of them (the
// fast path for most of what a hive or an export holds); false for any
// other line.
template <typename Unit>
[[nodiscard]] bool SplitPlainStringEntry(TextView<Unit> content, TextView<Unit>* name,
                                         TextView<Unit>* data);

// The same check without keeping what the entry holds: nothing allocated.
template <typename Unit>
StoreResult CheckValueEntry(TextView<Unit> text, std::size_t begin, std::size_t* end);

// Where the backslash stands whose continuation the end of the file cut,
// in the entry at `begin` (which ParseValueEntry accepts); npos when its
// data ended on a line of its own. Whatever is added after such an entry
// would be read as its data, unless that backslash goes first.
template <typename Unit>
std::size_t DanglingContinuation(TextView<Unit> text, std::size_t begin);

// Parses a section line's content (without its line end) into the key path
// below the root, "" for the root itself. As a registry editor reads it:
// the name ends at the last `]` (what follows is ignored), and doubled or
// trailing backslashes collapse into the key they name, so `path` is a view
// into `content` in which empty pieces are to be skipped (ForEachKeyName).
// Refuses a line that is not a section of this hive.
template <typename Unit>
StoreResult ParseSectionLine(TextView<Unit> content, TextView<Unit>* path);
// The same for a line of UTF-16 text that was read from 8-bit text (of a
// code page of two-byte characters): text given as bytes is bytes of that
// page, as in 8-bit text (any number of them, a zero byte added where the
// last is none); a quoted string is the UTF-16 of the line.
template <typename Unit>
StoreResult ParseValueEntryOfEightBitText(TextView<Unit> text, std::size_t begin,
                                          ParsedValue<Unit>* value, std::size_t* end);
// The name of a line of a file to import that deletes a value (`"name"=-`,
// or `@=-` for the default value), unescaped as a value entry's.
template <typename Unit>
StoreResult ParseValueDeletionName(TextView<Unit> content, Text<Unit>* name);
// What a section line of a file to import names besides its path.
struct ImportSection {
  bool deletion = false;  // `[-path]`: the key deleted with every key below it
  bool machine = false;   // below HKEY_LOCAL_MACHINE, not HKEY_CURRENT_USER
  // Where the line names another root: that root's name, when it is one a
  // root could have (letters and `_`), else empty.
  std::string other_root;
};
// The same as ParseSectionLine for a line of a file to import, which may
// delete and may name the machine's keys.
template <typename Unit>
StoreResult ParseImportSectionLine(TextView<Unit> content, TextView<Unit>* path,
                                   ImportSection* section);

// Calls `take` with each key name of a backslash-separated path in turn
// until it returns false. Doubled and trailing backslashes name no empty
// key: a registry editor collapses them into the key they name, and the
// registry calls take a path so.
template <typename Unit, typename Take>
void ForEachKeyName(TextView<Unit> path, Take take) {
  for (std::size_t start = 0; start < path.size();) {
    std::size_t stop = path.find(Unit('\\'), start);
    if (stop == TextView<Unit>::npos) stop = path.size();
    if (stop > start && !take(path.substr(start, stop - start))) return;
    start = stop + 1;
  }
}

// The first `count` key names of `path`, one backslash between them.
template <typename Unit>
Text<Unit> LeadingKeyNames(TextView<Unit> path, std::size_t count) {
  Text<Unit> leading;
  std::size_t taken = 0;
  ForEachKeyName(path, [&](TextView<Unit> name) {
    if (taken == count) return false;
    if (taken++ > 0) leading += Unit('\\');
    leading += name;
    return true;
  });
  return leading;
}

#endif  // REGPUT_REG_READ_H_
