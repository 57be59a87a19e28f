// SPDX-License-Identifier: MIT
// Planning the one edit a registry call makes to a hive's text, as the
// splice that makes it (hive_splice.h): every byte the call does not change
// stays where it was.
#ifndef REGPUT_HIVE_EDIT_H_
#define REGPUT_HIVE_EDIT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hive_splice.h"
#include "hive_units.h"
#include "key_match.h"
#include "store_error.h"

// A value to store: empty `name` is the default value; `bytes` as
// FormatValueLine takes them.
template <typename Unit>
struct HiveValue {
  TextView<Unit> name;
  std::uint32_t type = 0;
  std::string_view bytes;
};

template <typename Unit>
struct KeyPlan {
  bool created = false;                    // the last key did not exist
  std::optional<HiveSplice<Unit>> splice;  // none: the text stays as it is
};

// Sections for the keys of `key_names` that do not exist yet, after the subtree
// of their nearest existing ancestor. `scan` is ScanHive's for `key_names`.
template <typename Unit>
KeyPlan<Unit> PlanCreateKey(NonDeduced<TextView<Unit>> text, const KeyScan<Unit>& scan,
                            const std::vector<Text<Unit>>& key_names);

// Stores `value` in the key of `key_names` (giving it a section if it has none),
// replacing a value of the same name; `*splice` is left empty when the value
// is already stored with the same type and bytes. Refuses (a
// LineError) when the key has two sections, or its section two values of
// that name: an edit of one would not be what a registry editor reads; and
// (ERROR_INVALID_PARAMETER) string data without its terminating zero unit,
// which a registry editor would add.
template <typename Unit>
StoreResult PlanSetValue(NonDeduced<TextView<Unit>> text, const KeyScan<Unit>& scan,
                         const std::vector<Text<Unit>>& key_names, const HiveValue<Unit>& value,
                         std::optional<HiveSplice<Unit>>* splice);

// Deletes the value of `name` from the key's section; `*splice` is left
// empty where the key holds no such value. Refuses (a LineError) a key with
// two sections, or a section with two values of the name. `scan` is
// ScanHive's for the key.
template <typename Unit>
StoreResult PlanDeleteValue(NonDeduced<TextView<Unit>> text, const KeyScan<Unit>& scan,
                            NonDeduced<TextView<Unit>> name,
                            std::optional<HiveSplice<Unit>>* splice);

// Deletes the key of `key_names` with every key below it: the sections of
// them all, wherever they stand, each with the lines up to the next section
// (`*splices` ascending, empty where the key does not exist). Checks every
// line of `text` as ScanHive does.
template <typename Unit>
StoreResult PlanDeleteKey(NonDeduced<TextView<Unit>> text, const std::vector<Text<Unit>>& key_names,
                          std::vector<HiveSplice<Unit>>* splices);
// The same for each key of `keys` in turn, in one pass: what deleting them
// one after the other leaves (a key's deletion here touches no other
// section, so the sections that go are those at or below any of them).
template <typename Unit>
StoreResult PlanDeleteKeys(NonDeduced<TextView<Unit>> text,
                           const std::vector<std::vector<Text<Unit>>>& keys,
                           std::vector<HiveSplice<Unit>>* splices);

#endif  // REGPUT_HIVE_EDIT_H_
