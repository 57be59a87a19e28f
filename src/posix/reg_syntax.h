// The REGEDIT4 line grammar: the header, what kind each line is, section
// lines and value lines, both directions, and where in the text a line is.
// Pure functions over text.
#ifndef REGPUT_REG_SYNTAX_H_
#define REGPUT_REG_SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store_error.h"

// The first line of every hive, and the whole of a new one.
extern const char kHiveHeader[];
extern const char kNewHiveText[];

// The name of the hive's root key as it stands in section lines.
extern const char kHiveRootName[];

// The longest key name the registry takes.
constexpr std::size_t kMaxKeyNameLength = 255;

// The blanks a line may have around its parts: space and tab.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
std::string_view SkipBlanks(std::string_view s);

// Key and value names compare as the registry compares what a registry
// editor reads from an 8-bit hive: each byte read in Windows-1252, then
// without regard to case (UpperCase).
bool SameName(std::string_view a, std::string_view b);

// "[HKEY_CURRENT_USER]" for the empty path, else "[HKEY_CURRENT_USER\path]".
std::string FormatSectionLine(std::string_view path);

// One value as a REGEDIT4 entry, without its final line end: `@=` for the
// empty name, a quoted string for REG_SZ text without line breaks, `dword:`
// for a 4-byte REG_DWORD, otherwise `hex:` (REG_BINARY) or `hex(N):` bytes,
// wrapped at 80 columns with `\` and `line_end` as a registry editor does.
std::string FormatValueLine(std::string_view name, std::uint32_t type,
                            std::string_view bytes, std::string_view line_end);

// A value entry read back. `name` is unescaped; empty for `@`.
struct ParsedValue {
  std::string name;
  std::uint32_t type = 0;
  std::string bytes;
};

// One physical line of `text` starting at `begin`: its content without the
// line end (LF or CR LF), and where the next line begins (text.size() after
// the last).
struct PhysicalLine {
  std::string_view content;
  std::size_t next = 0;
};
PhysicalLine LineAt(std::string_view text, std::size_t begin);

// What a line is, by its first non-blank character.
enum class LineKind {
  kNothing,  // blank, or a comment (`;`)
  kSection,  // `[`
  kValue,    // `"` or `@`
  kOther,    // anything else, which no hive holds
};
LineKind ClassifyLine(std::string_view content);

// Checks that `text` begins with the REGEDIT4 line; sets `*line_end` to how
// that line ends (CR LF unless it ends with a lone LF) and `*body` to where
// the next line begins. A file in another format (a byte-order mark, UTF-16,
// a Version 5 header) is refused with what it is.
bool ReadHeader(std::string_view text, std::string* line_end, std::size_t* body,
                StoreError* error);

// LineError for the line holding `offset`, with its number. A NUL byte up
// to the end of that line, or a lone CR in it, says more than its syntax,
// so it is named instead, at its own line.
StoreError LineErrorAt(std::string_view text, std::size_t offset, std::string reason);

// The reason a line with a NUL byte is refused.
extern const char kNulReason[];

// Where in text[begin, end) a carriage return stands that no line feed
// follows, or npos. A registry editor ends the line there, so a hive
// holding one is never read as the store would read it.
std::size_t FindLoneCarriageReturn(std::string_view text, std::size_t begin, std::size_t end);
extern const char kLoneCarriageReturnReason[];

// Parses the value entry that starts at `begin` (a line whose first
// non-blank character is `"` or `@`); hex data may continue over further
// lines; text given as bytes (`hex(1)`, `hex(2)`, `hex(7)`) gets a terminating
// zero where it has none, as a registry editor reads it. On success fills
// `value` (when not null: null only checks the
// entry, without allocating) and `*end` (where the next line begins) and
// returns true; otherwise sets `*error` (a LineError without its number)
// and `*end` to the start of the offending line.
bool ParseValueEntry(std::string_view text, std::size_t begin,
                     ParsedValue* value, std::size_t* end, StoreError* error);

// Parses a section line's content (without its line end) into the key path
// below the root (a view into `content`), "" for the root itself. Returns
// false with `*error` set for a line that is not a section of this hive.
bool ParseSectionLine(std::string_view content, std::string_view* path,
                      StoreError* error);

#endif  // REGPUT_REG_SYNTAX_H_
