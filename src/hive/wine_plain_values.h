// SPDX-License-Identifier: MIT
// The fast paths through a Wine registry file: value lines as Wine's server
// saves the commonest ones, recognised without reading their names or data,
// and section paths without escapes, split without decoding. What these
// take, the full reader reads the same; anything else is left to it.
#ifndef REGPUT_WINE_PLAIN_VALUES_H_
#define REGPUT_WINE_PLAIN_VALUES_H_

#include <cstddef>
#include <string_view>
#include <vector>

// Where the run of value lines that starts at `begin` (a line start) ends:
// `"name"=` with a name of printable ASCII without `"` or `\`, then
// `"text"` so too, `dword:` and eight hex digits, or `hex:` bytes as Wine
// wraps them; with `with_time`, `#time=` lines of 1 to 16 hex digits too
// (a section whose stamps no edit touches). Nothing else on a line, each
// ending in LF or CR LF at or before `limit`. `begin` itself when the line
// there is not one.
std::size_t SkipPlainWineValues(std::string_view text, std::size_t begin, std::size_t limit,
                                bool with_time);

// A name's place in a line.
struct NameSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The names of a section line's path that starts at `from` (past its `[`),
// where it is written as Wine writes most: names of printable ASCII without
// `"`, `\` or `]`, 1 to 255 bytes each, with `\\` between them, up to the
// `]`. Their spans into `*names` (whose room is kept) and where the `]`
// is into `*close`; false for any other path, which is left to the reader.
bool SplitPlainWinePath(std::string_view line, std::size_t from, std::vector<NameSpan>* names,
                        std::size_t* close);

#endif  // REGPUT_WINE_PLAIN_VALUES_H_
