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
StoreResult FindWineLinkOnPath(std::string_view text, const WinePath& key, std::u16string_view root,
                               std::optional<WineLinkOnPath>* link);

// Wine's one shared key, in a 64-bit prefix's machine keys: the 32-bit
// view's Software\Classes leads by a link to Software\Classes\Wow6432Node,
// whose missing subkeys are the 64-bit Software\Classes' own, and which is
// itself that key (measured under Wine 8: a new key, and a value of the key
// itself, land in the 64-bit Software\Classes; CLSID, which it holds, stays
// its own). Whether `path` begins with that key.
bool BeginsWithWineSharedClasses(const WinePath& path);

// What resolving a key found on its way and below it, for its deletion.
struct WineKeyReach {
  // A link, or (where the view turns) a Wow6432Node key, is the key or
  // below it: deleting the key changes where the keys after it resolve.
  bool holds_link_or_turn = false;
};

// Each of `keys` replaced by the key the steps of an import store it in,
// as a 32-bit program's view meets the file: where `turns` (a 64-bit
// prefix), each existing key with a Wow6432Node subkey turns into that
// subkey (Wow64TurnOf), and each link on the way leads to its target
// (FindWineLinkOnPath), in turn, as often as they are met; all in one
// check of every line of `text`; where `shares_classes` (the machine's
// keys of a 64-bit prefix), a key that leads into the shared key is taken
// as BeginsWithWineSharedClasses says. The keys are taken in order, each on the
// file as the import finds it and the keys before it that are not
// `deleted` (each of which the import makes, with those above it). What
// each key met goes into `*reached`. Refused where the steps would refuse a
// key: a link out of the file, a target that cannot be read, links that
// lead on through more than `max_hops` links.
StoreResult ResolveWinePaths(std::string_view text, std::u16string_view root, bool turns,
                             bool shares_classes, std::size_t max_hops,
                             const std::vector<bool>& deleted, std::vector<WinePath>* keys,
                             std::vector<WineKeyReach>* reached);

#endif  // REGPUT_WINE_LINKS_H_
