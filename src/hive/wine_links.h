// SPDX-License-Identifier: MIT
// Symbolic link keys in a Wine registry file (a section with `#link` and
// its SymbolicLinkValue): where a key's path meets one, and where it
// leads. A 64-bit prefix's system.reg holds dozens: the 32-bit view's keys
// that are the 64-bit ones (Wow6432Node\...\Fonts is ...\Fonts).
#ifndef REGPUT_WINE_LINKS_H_
#define REGPUT_WINE_LINKS_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "store_error.h"
#include "wine_text.h"

// Whether `text` may hold a link at all (a `#link` line): where it holds
// none, no path meets one.
bool MayHoldWineLinks(std::string_view text);

// A link on the way to a key: the first `depth` names of the key are the
// link, which leads to `target` (names below the file's root).
struct WineLinkOnPath {
  std::size_t depth = 0;
  WinePath target;
};

// The shallowest key on the way to `key` (the key itself included) that is
// a link, or none. `root` is the root the file's names are below, as a
// link names it (`\Registry\Machine`); a link that leads elsewhere (another
// file's keys) is refused, as is one whose target cannot be read. Checks
// every line of `text` as ScanWineHive does.
[[nodiscard]] bool FindWineLinkOnPath(std::string_view text, const WinePath& key,
                                      std::u16string_view root,
                                      std::optional<WineLinkOnPath>* link, StoreError* error);

// Whether a link key stands on the way to any of `keys` (each key itself
// included), their paths taken as they are (no 32-bit view turned), in one
// check of every line of `text`.
[[nodiscard]] bool AnyWineLinkOnPaths(std::string_view text, const std::vector<WinePath>& keys,
                                      bool* found, StoreError* error);

#endif  // REGPUT_WINE_LINKS_H_
