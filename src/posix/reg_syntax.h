// SPDX-License-Identifier: MIT
// The line grammar of a hive: the header, what kind each line is, section
// lines and value lines, both directions, and where in the text a line is.
// Pure functions over text in either of a hive's code units (hive_units.h).
#ifndef REGPUT_REG_SYNTAX_H_
#define REGPUT_REG_SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "hive_units.h"
#include "store_error.h"

// The first lines a registry editor reads a hive by: REGEDIT4, and the
// header of its Unicode export (which, in a file without a byte-order mark,
// it reads as 8-bit text like REGEDIT4).
extern const char kRegedit4Header[];
extern const char kVersion5Header[];

// The whole of a new hive, as a registry editor writes one: UTF-16 LE with
// its byte-order mark, the Version 5 header, CR LF.
TextView<char16_t> NewHiveText();

// The name of the hive's root key as it stands in section lines.
extern const char kHiveRootName[];

// The longest key name the registry takes, in code units.
constexpr std::size_t kMaxKeyNameLength = 255;

// How a registry editor reads a file: UTF-16 after a little-endian
// byte-order mark, 8-bit text otherwise.
enum class HiveEncoding { kEightBit, kUtf16 };
HiveEncoding EncodingOf(std::string_view bytes);

// A UTF-16 hive's bytes as its units, the byte-order mark first. Refuses
// (a LineError) an odd number of bytes.
bool Utf16Units(std::string_view bytes, TextView<char16_t>* units, StoreError* error);

// The value of a hexadecimal digit in a hive, in either case, or -1: hex
// data and dword digits, read alike by the grammar and the fast path. A
// table: hex data is most of what a pass reads between quotes.
struct HexDigitTable {
  signed char value[256];
  constexpr HexDigitTable() : value() {
    for (signed char& v : value) v = -1;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
      value['a' + d] = static_cast<signed char>(10 + d);
      value['A' + d] = static_cast<signed char>(10 + d);
    }
  }
};
inline constexpr HexDigitTable kHexDigits{};
template <typename Unit>
int HexDigitOf(Unit c) {
  const auto unit = static_cast<std::make_unsigned_t<Unit>>(c);
  return unit < 256 ? kHexDigits.value[unit] : -1;
}

// Whether `text` begins with the ASCII `prefix`, unit for unit.
template <typename Unit>
bool StartsWithExactly(TextView<Unit> text, std::string_view prefix) {
  return text.size() >= prefix.size() && IsAscii(text.substr(0, prefix.size()), prefix);
}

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

// "[HKEY_CURRENT_USER]" for the empty path, else "[HKEY_CURRENT_USER\path]".
template <typename Unit>
Text<Unit> FormatSectionLine(TextView<Unit> path);

// One value as an entry, without its final line end: `@=` for the empty
// name, a quoted string for REG_SZ text without line breaks, `dword:` for
// a 4-byte REG_DWORD, otherwise `hex:` (REG_BINARY) or `hex(N):` bytes,
// wrapped at 80 columns with `\` and `line_end` as a registry editor does.
// `bytes` are the data as the registry holds it for this kind of hive:
// text of the hive's own units, with its terminating zero unit.
template <typename Unit>
Text<Unit> FormatValueLine(TextView<Unit> name, std::uint32_t type, std::string_view bytes,
                           Same<TextView<Unit>> line_end);

// A value entry read back. `name` is unescaped; empty for `@`. `bytes` are
// as FormatValueLine takes them.
template <typename Unit>
struct ParsedValue {
  Text<Unit> name;
  std::uint32_t type = 0;
  std::string bytes;
};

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

// Checks that `text` begins with a header this store reads in its units:
// REGEDIT4 or the Version 5 header in 8-bit text, the byte-order mark and
// the Version 5 header in UTF-16. Sets `*line_end` to how that line ends
// (LF, CR LF, a lone CR, or CR CR LF, which a registry editor reads as a
// line and an empty one) and `*body` to where the next line begins. A file
// in another format is refused with what it is.
template <typename Unit>
bool ReadHeader(TextView<Unit> text, Text<Unit>* line_end, std::size_t* body,
                StoreError* error);

// LineError for the line holding `offset`, with its number as a registry
// editor counts lines. A NUL up to the end of that line says more than its
// syntax, so it is named instead, at its own line.
template <typename Unit>
StoreError LineErrorAt(TextView<Unit> text, std::size_t offset, std::string reason);

// The reason a line with a NUL is refused.
extern const char kNulReason[];

// Parses the value entry that starts at `begin` (a line whose first
// non-blank character is `"` or `@`; `""` names the default value too). A
// comment (`;`) may follow the data. Hex data continues over further lines
// after a comma and a backslash; between them, empty, blank and comment
// lines are skipped, and the end of the file ends the data. Text given as
// bytes (`hex(1)`, `hex(2)`, `hex(7)`) gets a terminating zero unit where it
// has none, as a registry editor reads it. On success fills `value` (when
// not null: null only checks the entry, without allocating) and `*end`
// (where the next line begins) and returns true; otherwise sets `*error` (a
// LineError without its number) and `*end` to the start of the offending
// line.
template <typename Unit>
bool ParseValueEntry(TextView<Unit> text, std::size_t begin, ParsedValue<Unit>* value,
                     std::size_t* end, StoreError* error);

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
// into `content` in which empty pieces are to be skipped. Returns false with
// `*error` set for a line that is not a section of this hive.
template <typename Unit>
bool ParseSectionLine(TextView<Unit> content, TextView<Unit>* path, StoreError* error);

#endif  // REGPUT_REG_SYNTAX_H_
