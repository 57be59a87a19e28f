// SPDX-License-Identifier: MIT
// An import into a Wine registry file planned in one pass over the file and
// one over the import: the file's sections, in Wine's order, merged with the
// import's keys, and each touched section's edit made once. The result is
// the text that planning each step of the import on the text the steps
// before it left gives, byte for byte, but for the time stamps: every key
// the import touches gets the one stamp `now`.
#ifndef REGPUT_WINE_IMPORT_PLAN_H_
#define REGPUT_WINE_IMPORT_PLAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hive_splice.h"
#include "wine_edit.h"
#include "wine_text.h"

// A value of the import: empty `name` is the default value; `bytes` the
// registry's data (text types as UTF-16 with the terminating zero); the
// caller keeps both. `deleted`: the value of that name is deleted instead
// (`"name"=-`), which is no error where there is none.
struct WineImportValue {
  std::u16string_view name;
  std::string_view bytes;
  std::uint32_t type = 0;
  bool deleted = false;
};

// A key of the import, as the import names it (a 32-bit view not yet
// turned), and the values stored in it, in order; none: the key is only
// created, as it is first where its first value is a deletion. `deleted`:
// the key is deleted instead, with every key below it (no values).
struct WineImportKey {
  WinePath path;
  std::vector<WineImportValue> values;
  bool deleted = false;
};

// How the file is to be read and written.
struct WineImportFile {
  std::string line_end = "\n";  // the file's, as its header ends
  // A 64-bit prefix: a key below an existing key with a Wow6432Node subkey
  // is that subkey's (as a 32-bit program's view is).
  bool turns_32bit_view = false;
};

// Plans the import of `keys` into `text`, a file ScanWineHive takes, keys
// and values deleted among the values stored. The
// splices are ascending and none overlaps another; none at all where the
// text stays as it is. Declines a file with a key of two sections, sections
// or values out of Wine's order, a last line without its line end, or a
// line the check refuses, and a 32-bit view that may turn twice.
[[nodiscard]] ImportPlanned PlanWineImport(std::string_view text,
                                           const std::vector<WineImportKey>& keys,
                                           const WineImportFile& file, WineStamp now,
                                           std::vector<HiveSplice<char>>* splices);

#endif  // REGPUT_WINE_IMPORT_PLAN_H_
