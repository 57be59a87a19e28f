// SPDX-License-Identifier: MIT
// The edit a registry call makes to a Wine registry file: what Wine's
// server would have saved after the same call, in the places its save puts
// things, with every other byte where it was.
#ifndef REGPUT_WINE_EDIT_H_
#define REGPUT_WINE_EDIT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hive_splice.h"
#include "store_error.h"
#include "wine_scan.h"
#include "wine_text.h"

// A value to store: empty `name` is the default value; `bytes` the
// registry's data (text types as UTF-16 with the terminating zero).
struct WineValue {
  WineName name;
  std::uint32_t type = 0;
  std::string bytes;
};

struct WinePlan {
  bool created = false;  // the key did not exist
  // Ascending, none overlapping another; empty when the text stays.
  std::vector<HiveSplice<char>> splices;
};

// The edit that opens (creating where it does not exist) the key of `key`
// and, with `value`, stores the value in it, at the time `now`. `scan` is
// ScanWineHive's for `key`. The key gets a section where Wine would save
// one; every key whose last-write time the registry updates gets `now` (the
// key of a stored value, the parent of a created key), and a parent Wine
// would no longer save (it has no values, no class and now a subkey) loses
// its section. Refuses (a LineError) to store into a key with two sections
// or a section with two values of the name: Wine merges them, and an edit
// of one would not be what it reads.
StoreResult PlanWineEdit(std::string_view text, const WineScan& scan, const WinePath& key,
                         const WineValue* value, WineStamp now, WinePlan* plan);

// The edit that deletes, at the time `now`, the value of `*value_name` in
// the key of `key` (a null `value_name`: the key with every key below it),
// as Wine's server would save after the same call; none where there is no
// such value or key. Deleting a value touches the key, and a key left with
// no values but subkeys loses its section; deleting a key drops the
// sections of its whole subtree and touches the parent, which gets a
// section where it is left with neither values nor subkeys (measured).
// `scan` is ScanWineHive's for `key`; every line is checked again.
StoreResult PlanWineDeletion(std::string_view text, const WineScan& scan, const WinePath& key,
                             const WineName* value_name, WineStamp now, WinePlan* plan);

#endif  // REGPUT_WINE_EDIT_H_
