// SPDX-License-Identifier: MIT
// The fast path through a Wine registry file: value lines as Wine's server
// saves the commonest ones, recognised without reading their names or data.
// Every line it passes, the full reader reads as a value line that ends
// where this says; anything else is left to it.
#ifndef REGPUT_WINE_PLAIN_VALUES_H_
#define REGPUT_WINE_PLAIN_VALUES_H_

#include <cstddef>
#include <string_view>

// Where the run of value lines that starts at `begin` (a line start) ends:
// `"name"=` with a name of printable ASCII without `"` or `\`, then
// `"text"` so too, `dword:` and eight hex digits, or `hex:` bytes as Wine
// wraps them; nothing else on a line, each ending in LF or CR LF at or
// before `limit`. `begin` itself when the line there is not one.
std::size_t SkipPlainWineValues(std::string_view text, std::size_t begin, std::size_t limit);

#endif  // REGPUT_WINE_PLAIN_VALUES_H_
