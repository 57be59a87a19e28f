// SPDX-License-Identifier: MIT
// The lines of a `.reg` hive: how they end, what kind each is, which number
// a registry editor gives it, and the names every section line holds. Pure
// functions over text in either of a hive's code units (hive_units.h).
#ifndef REGPUT_REG_LINES_H_
#define REGPUT_REG_LINES_H_

#include <cstddef>
#include <string>

#include "hive_units.h"
#include "name_limits.h"
#include "store_error.h"

// The name of the hive's root key as it stands in section lines.
extern const char kHiveRootName[];
// The root of the machine's keys, which only an import names.
extern const char kMachineRootName[];

// Where the next line begins when a line ends at `pos`: after an LF, a CR
// LF or a CR without its LF there (a registry editor ends a line at each),
// or at the end of the text. npos when no line ends there.
template <typename Unit>
std::size_t NextLineAt(TextView<Unit> text, std::size_t pos) {
  if (pos == text.size()) return pos;
  if (text[pos] == '\n') return pos + 1;
  if (text[pos] != '\r') return TextView<Unit>::npos;
  return pos + 1 < text.size() && text[pos + 1] == '\n' ? pos + 2 : pos + 1;
}

// The blanks a line may have around its parts: space and tab.
template <typename Unit>
bool IsBlank(Unit c) {
  return c == ' ' || c == '\t';
}
template <typename Unit>
TextView<Unit> SkipBlanks(TextView<Unit> s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Whether `rest` of a line holds nothing a registry editor reads: blanks,
// and a comment (`;`) after them. Such a line is skipped inside hex data.
template <typename Unit>
bool OnlyBlanksOrComment(TextView<Unit> rest) {
  rest = SkipBlanks(rest);
  return rest.empty() || rest.front() == ';';
}

// One physical line of `text` starting at `begin`: its content without the
// line end (LF, CR LF, or a CR without its LF, as a registry editor ends
// lines), and where the next line begins (text.size() after the last).
template <typename Unit>
struct PhysicalLine {
  TextView<Unit> content;
  std::size_t next = 0;
};
template <typename Unit>
PhysicalLine<Unit> LineAt(TextView<Unit> text, std::size_t begin);

// What a line is, by its first non-blank character.
enum class LineKind {
  kNothing,  // blank, or a comment (`;` or `#`)
  kSection,  // `[`
  kValue,    // `"` or `@`
  kOther,    // anything else, which no hive holds
};
template <typename Unit>
LineKind ClassifyLine(TextView<Unit> content);

// LineError for the line holding `offset`, with its number as a registry
// editor counts lines. A NUL up to the end of that line says more than its
// syntax, so it is named instead, at its own line.
template <typename Unit>
[[nodiscard]] StoreError LineErrorAt(TextView<Unit> text, std::size_t offset,
                                     std::string reason);

// The reason a line with a NUL is refused.
extern const char kNulReason[];

// The line end that closes a line ending at `end` (CR LF, LF or CR), or
// none.
template <typename Unit>
Text<Unit> LineEndBefore(TextView<Unit> text, std::size_t end) {
  if (end >= 2 && IsAscii(text.substr(end - 2, 2), "\r\n")) return Widen<Unit>("\r\n");
  if (end >= 1 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
    return Text<Unit>(1, text[end - 1]);
  }
  return Text<Unit>();
}

#endif  // REGPUT_REG_LINES_H_
