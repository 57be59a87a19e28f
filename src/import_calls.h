// SPDX-License-Identifier: MIT
// The platform's part of an import: the file read, the code page its 8-bit
// text is read in, and its keys and values stored. Each platform's build
// defines these in its own files.
#ifndef REGPUT_IMPORT_CALLS_H_
#define REGPUT_IMPORT_CALLS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "reg_import.h"
#include "registry_api.h"

// The largest file imported: a larger one is refused, not read.
constexpr std::size_t kMaxImportSize = std::size_t{256} * 1024 * 1024;

// The whole file at `path`, or standard input for "-", into `*bytes`. A
// failure's detail is the system's description of it.
StoreResult ReadImportSource(const char* path, std::string* bytes);

// The keys and values of `bytes`, as ReadImportFile reads them; a large
// file in parts on threads beside one another, where the platform has them.
StoreResult ReadImportText(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held);

// Selects the ANSI code page the run reads 8-bit text in, as a registry
// editor started in this environment reads it.
void SelectRunCodePage();

// How storing an import ended: ERROR_SUCCESS, or the failure's code and the
// file and line of the key or value it stands on.
struct ImportOutcome {
  LONG status = ERROR_SUCCESS;
  std::size_t file = 0;  // ImportKey::file
  std::size_t line = 0;
  bool value = false;     // a value could not be stored (else a key not created)
  bool deletion = false;  // ... or deleted
};

// Stores every key of `keys`, created where missing, and its values, and
// makes their deletions, in order.
ImportOutcome StoreImport(const std::vector<ImportKey>& keys);

#endif  // REGPUT_IMPORT_CALLS_H_
