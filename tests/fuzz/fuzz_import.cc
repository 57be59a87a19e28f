// SPDX-License-Identifier: MIT
// The reader of a file to import, on any bytes, in the code page its first
// byte chooses. It reads them or refuses them whole; what it reads is in
// the file's order (each key on its own line, its values on lines after
// it), a key's deletion has a path and no values, a value's deletion no
// type and no data, and every name is a name. Every byte of what it kept
// is read, so that the sanitizers see a view past what was kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kept_bytes.h"
#include "reg_import.h"
#include "text_fold.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Single-byte pages, the pages of characters of several bytes, UTF-8.
  static constexpr std::uint32_t kPages[] = {1252, 1250, 874, 932, 936, 949, 950, 65001};
  SelectAnsiCodePage(kPages[data[0] % (sizeof kPages / sizeof kPages[0])]);
  // In a string of its own, as the tool reads a file: UTF-16 is read in
  // place, from an address aligned for its units.
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<ImportKey> keys;
  KeptBytes held;
  const StoreResult read = ReadImportFile(bytes, &keys, &held);
  if (!read) {
    if (!keys.empty()) __builtin_trap();
    return 0;
  }
  std::size_t last_line = 0;
  unsigned sum = 0;
  for (const ImportKey& key : keys) {
    if (key.line <= last_line) __builtin_trap();
    last_line = key.line;
    if (key.deleted && (key.names.empty() || !key.values.empty())) __builtin_trap();
    for (const std::string& name : key.names) {
      if (name.empty()) __builtin_trap();
    }
    for (const ImportValue& value : key.values) {
      if (value.line <= last_line) __builtin_trap();
      last_line = value.line;
      if (value.deleted && (value.type != 0 || !value.data.empty())) __builtin_trap();
      for (const char c : value.name) sum += static_cast<unsigned char>(c);
      for (const char c : value.data) sum += static_cast<unsigned char>(c);
    }
  }
  // Kept from being optimized away.
  volatile unsigned seen = sum;
  static_cast<void>(seen);
  return 0;
}
