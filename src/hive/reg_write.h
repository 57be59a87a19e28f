// SPDX-License-Identifier: MIT
// Section and value lines as a registry editor's export writes them. Pure
// functions over text in either of a hive's code units (hive_units.h).
#ifndef REGPUT_REG_WRITE_H_
#define REGPUT_REG_WRITE_H_

#include <cstdint>
#include <string_view>

#include "hive_units.h"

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
                           NonDeduced<TextView<Unit>> line_end);

#endif  // REGPUT_REG_WRITE_H_
