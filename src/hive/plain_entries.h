// SPDX-License-Identifier: MIT
// The fast path through a hive: value entries written as a registry editor
// writes them, recognised without parsing or allocating. What these accept,
// ParseValueEntry accepts too, with the same end; anything else is left to
// it.
#ifndef REGPUT_PLAIN_ENTRIES_H_
#define REGPUT_PLAIN_ENTRIES_H_

#include <cstddef>

#include "hive_units.h"

// Recognises an entry at `begin`: a name without escapes, then text without
// escapes, `dword:` and 8 digits, or `hex:` bytes (wrapped or not), in lower
// case and with nothing else on the line, and no NUL or lone CR. Sets
// `*next` to where the next line begins; false for anything else.
template <typename Unit>
bool SkipPlainEntry(TextView<Unit> text, std::size_t begin, std::size_t* next);

// Where the run of consecutive `"name"="text"` entries without escapes that
// starts at `begin` ends (`begin` itself when the line there is not one).
// The fastest path through a hive, which is mostly such lines; none of the
// lines it passes holds a NUL or a lone CR.
template <typename Unit>
std::size_t SkipPlainStringEntries(TextView<Unit> text, std::size_t begin);

#endif  // REGPUT_PLAIN_ENTRIES_H_
