// The REGEDIT4 line syntax: section lines and value lines, both directions.
// Pure functions over text.
#ifndef REGPUT_REG_SYNTAX_H_
#define REGPUT_REG_SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The name of the hive's root key as it stands in section lines.
extern const char kHiveRootName[];

// Key and value names compare without regard to the case of ASCII letters
// only, as the registry does in every code page.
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

// Parses the value entry that starts at `begin` (a line whose first
// non-blank character is `"` or `@`); hex data may continue over further
// lines. On success fills `value` (when not null: null only checks the
// entry, without allocating) and `*end` (where the next line begins) and
// returns true; otherwise sets `*error` to the reason and `*end` to the
// start of the offending line.
bool ParseValueEntry(std::string_view text, std::size_t begin,
                     ParsedValue* value, std::size_t* end, std::string* error);

// Recognises, quickly and without allocating, an entry written as a
// registry editor writes it: a name without escapes, then text without
// escapes, `dword:` and 8 digits, or `hex:` bytes (wrapped or not), in lower
// case and with nothing else on the line. Sets `*next` to where the next
// line begins. False for anything else, which ParseValueEntry must then
// decide; what this accepts, ParseValueEntry accepts too, with the same end.
// Nor does it accept an entry holding a NUL.
bool SkipPlainEntry(std::string_view text, std::size_t begin, std::size_t* next);

// Where the run of consecutive `"name"="text"` entries without escapes that
// starts at `begin` ends (`begin` itself when the line there is not one).
// The fastest path through a hive, which is mostly such lines; every line
// it passes, ParseValueEntry accepts, and none of them holds a NUL.
std::size_t SkipPlainStringEntries(std::string_view text, std::size_t begin);

// Parses a section line's content (without its line end) into the key path
// below the root (a view into `content`), "" for the root itself. Returns
// false with `*error` set for a line that is not a section of this hive.
bool ParseSectionLine(std::string_view content, std::string_view* path,
                      std::string* error);

#endif  // REGPUT_REG_SYNTAX_H_
