// SPDX-License-Identifier: MIT
// An import into a `.reg` hive planned in one pass over the hive and one
// over the import: the hive's sections, in the order of the file, placed
// among the import's keys once, each step played on a model of the
// sections (which exist, where each key's first run of sections ends, what
// a touched section holds, what follows its values), and each touched
// section written once. The result is the text that planning each step on
// the text the steps before it left gives, byte for byte.
#ifndef REGPUT_REG_IMPORT_PLAN_H_
#define REGPUT_REG_IMPORT_PLAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hive_splice.h"
#include "hive_units.h"

// A value of the import in the hive's units: empty `name` is the default
// value; `bytes` as FormatValueLine takes them; the caller keeps both.
// `deleted`: the value of that name is deleted instead (`"name"=-`), which
// is no error where there is none.
template <typename Unit>
struct RegImportValue {
  TextView<Unit> name;
  std::string_view bytes;
  std::uint32_t type = 0;
  bool deleted = false;
};

// A key of the import and the values stored in it, in order; none: the key
// is only created, as it is first where its first value is a deletion.
template <typename Unit>
struct RegImportKey {
  std::vector<Text<Unit>> names;
  std::vector<RegImportValue<Unit>> values;
};

// Plans the import of `keys` into `text`, a hive ScanHive takes, whose
// first line ends in `line_end`. The splices are ascending and none
// overlaps another; none at all where the text stays as it is. Declines a
// hive with no section, one whose last line has no line end or whose hex
// data the end of the file cut, lines that end in CR CR LF or in CR alone
// (or a CR in a hive whose lines end in LF), a key of two
// sections or a section with two values of a name that a step writes or
// deletes, a line the check refuses, a value deleted where the values of
// its section would end higher up (a comment before it); and an import of
// the root key or of string data without its terminating zero.
template <typename Unit>
[[nodiscard]] ImportPlanned PlanRegImport(NonDeduced<TextView<Unit>> text,
                                          const std::vector<RegImportKey<Unit>>& keys,
                                          const Text<Unit>& line_end,
                                          std::vector<HiveSplice<Unit>>* splices);

#endif  // REGPUT_REG_IMPORT_PLAN_H_
