// SPDX-License-Identifier: MIT
// A registry file to import, read whole as a registry editor imports it,
// into the keys and values the import stores. Pure: the text in, the keys
// or the line that refuses the file out.
#ifndef REGPUT_REG_IMPORT_H_
#define REGPUT_REG_IMPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kept_bytes.h"
#include "store_error.h"

// A value as a registry editor stores it: the name in UTF-8, the data as
// its Unicode calls take them (text types in UTF-16 LE, with the
// terminating zero), both kept by the import's KeptBytes.
struct ImportValue {
  std::string_view name;  // empty: the key's default value
  std::string_view data;
  std::size_t line = 0;  // where it stands in the file
  std::uint32_t type = 0;
  bool deleted = false;  // `"name"=-`: the value is deleted (no type, no data)
};

// A section of the file: a key below HKEY_CURRENT_USER, or below
// HKEY_LOCAL_MACHINE where `machine` says so (no names: the root itself),
// created where missing, and the values of the section in order; or,
// `deleted`, the key deleted with every key below it (no values).
struct ImportKey {
  std::vector<std::string> names;  // UTF-8
  std::vector<ImportValue> values;
  std::size_t line = 0;
  std::size_t file = 0;  // which of the files imported together it is in
  bool deleted = false;
  bool machine = false;
};

// A run of an import's keys, in order; the keys stay the caller's.
class ImportKeyRun {
 public:
  ImportKeyRun(const std::vector<ImportKey>& keys)  // NOLINT: every key of an import
      : first_(keys.data()), count_(keys.size()) {}
  ImportKeyRun(const ImportKey* first, std::size_t count) : first_(first), count_(count) {}
  const ImportKey* begin() const { return first_; }
  const ImportKey* end() const { return first_ + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const ImportKey& operator[](std::size_t i) const { return first_[i]; }

 private:
  const ImportKey* first_;
  std::size_t count_;
};


// Reads `bytes`, a REGEDIT4 file in the run's ANSI code page or a Version 5
// one in UTF-16 with its byte-order mark (or any form the hive's reader
// takes), into its sections in order, each deletion where it stands.
// Refuses the whole file (a LineError with the line's number) for a line a
// registry editor would drop or read otherwise (a value after a key's
// deletion), a deletion of a root, and a key outside HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE: an import applies all of a file or nothing.
// The values' names and data are kept in `*held`, which is to outlive the
// keys. UTF-16 is read in place: `bytes` begin at an address aligned for
// its units, as a string's do.
StoreResult ReadImportFile(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held);

// What runs a file's parts: `part(i)` for each i below `count`, returning
// once every call has ended (on threads beside one another, or not).
using ImportPartRunner = void (*)(std::size_t count, const std::function<void(std::size_t)>& part);

// ReadImportFile, with a REGEDIT4 file of a page of single bytes, or a
// UTF-16 one, read in up to `parts` parts by `run_parts`, each after the
// first from a line that starts with `[`; the same keys, values and lines.
// A part refused, or a file of another form, is read in one pass, which
// names the line that refuses it as ReadImportFile does.
StoreResult ReadImportFileInParts(std::string_view bytes, std::size_t parts,
                                  ImportPartRunner run_parts, std::vector<ImportKey>* keys,
                                  KeptBytes* held);

#endif  // REGPUT_REG_IMPORT_H_
