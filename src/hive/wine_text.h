// SPDX-License-Identifier: MIT
// The pieces of Wine's own registry file (`user.reg` of a prefix), read as
// Wine's server loads them and written as it saves them: its header, its
// escaped strings, its order of names, its value lines and section lines.
// The file is ASCII: every character above 127 stands as a `\x` escape of
// its UTF-16 code unit. Pure functions.
#ifndef REGPUT_WINE_TEXT_H_
#define REGPUT_WINE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The first line of every Wine registry file, alone on it.
extern const char kWineHeader[];

// Whether `bytes` is meant as a Wine registry file: its first line starts
// with the header, after a byte-order mark or not. Such a file is read by
// the Wine grammar, which refuses the forms Wine's loader refuses.
bool LooksLikeWineHive(std::string_view bytes);

// A registry name or string as Wine holds it: UTF-16 code units.
using WineName = std::u16string;
using WinePath = std::vector<WineName>;

// How reading a string of a Wine file ended.
struct WineStringRead {
  bool read = false;
  std::size_t end = 0;  // just past the delimiter; where the fault is when not read
  std::string reason;   // why Wine reads it otherwise, when not read
};

// Reads the escaped text of `line` from `from` up to the unescaped
// `delimiter`, as Wine's loader does, into `out` (which may be null: the
// text is then only checked). Refuses what the loader reads as other text
// or not at all: an escape it does not know, a byte above 0x7F or a control
// character other than a tab, no delimiter.
[[nodiscard]] WineStringRead ReadWineString(std::string_view line, std::size_t from,
                                            char delimiter, WineName* out);

// Appends `text` escaped as Wine's saver escapes it: a backslash before
// `\` and before each character of `escaped` (two of them: `""` for
// strings, `[]` for key names), C escapes and octal for control characters,
// `\x` for every unit above 127 with four digits when a hex digit follows.
void AppendWineString(std::u16string_view text, std::string_view escaped, std::string* out);

// The order of Wine's keys and values: unit by unit without regard to case
// (a unit's lower-case form of its registry folding), then the shorter
// first. Equal (0) exactly when the registry takes the names as one.
int CompareWineNames(std::u16string_view a, std::u16string_view b);

// A unit as that order compares it: two names compare equal exactly when
// they are as long and their units give the same.
char16_t WineOrderUnit(char16_t unit);

// A value line as Wine saves it, each of its lines ending in `line_end`
// (the file's): `"name"=` or `@=`, then `"text"`, `str(2):"text"`,
// `dword:%08x`, `hex:` or `hex(N):` with the bytes wrapped as Wine wraps
// them. `bytes` is the registry's data; text types hold UTF-16 with its
// terminating zero.
std::string FormatWineValue(std::u16string_view name, std::uint32_t type, std::string_view bytes,
                            std::string_view line_end);
// The same, added to the end of `*out`.
void AppendWineValue(std::u16string_view name, std::uint32_t type, std::string_view bytes,
                     std::string_view line_end, std::string* out);

// Whether the line that `text` ends with (its LF cut off) is continued on
// the next one, as Wine's loader continues hex data: by a last backslash,
// before a CR where the line ends in CR LF.
inline bool EndsContinued(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return !text.empty() && text.back() == '\\';
}

// The stamp of a key's last write, as its section line (seconds since 1970)
// and its `#time` line (the FILETIME, in hex) give it.
struct WineStamp {
  std::uint64_t filetime = 0;  // 100 ns since 1601
};
WineStamp WineStampOfUnixTime(std::int64_t seconds, long nanoseconds);
// " <seconds>", as it follows a section line's `]`.
std::string FormatWineSeconds(WineStamp stamp);
// "#time=<hex>" without the line end.
std::string FormatWineTimeLine(WineStamp stamp);

// The path of a section line, `\\` between the names, escaped as Wine
// escapes key names; no brackets.
std::string FormatWinePath(const WinePath& path);

#endif  // REGPUT_WINE_TEXT_H_
