// SPDX-License-Identifier: MIT
// The fast path through a Wine file against the full reader. The input is
// the lines of a section [K]; its first byte chooses a limit. Whatever
// lines the fast path passes, up to the limit and never past it, the
// reader reads as K's values one after another, ending where it ends; and
// the file read for K (whose values the reader reads whole) and for another
// key (whose plain lines are passed over) is taken or refused alike.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wine_plain_values.h"
#include "wine_scan.h"

namespace {

const std::string kSection =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win32\n\n[K] 1\n#time=1\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text = kSection + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t body = kSection.size();
  // Mostly the whole text; else a cut at a share of it.
  const std::size_t limit =
      data[0] >= 128 ? text.size() : body + (text.size() - body) * data[0] / 128;
  const std::size_t end = SkipPlainWineValues(text, body, limit);
  if (end < body || end > limit) __builtin_trap();
  if (end > body) {
    if (text[end - 1] != '\n') __builtin_trap();
    WineScan scan;
    StoreError error;
    if (!ScanWineHive(text.substr(0, end), {u"K"}, &scan, &error) || !scan.own) __builtin_trap();
    std::size_t at = body;
    for (const WineValueEntry& value : scan.own->values) {
      if (value.begin != at) __builtin_trap();
      at = value.end;
    }
    if (at != end || scan.own->last_end != end) __builtin_trap();
  }
  WineScan own, other;
  StoreError own_error, other_error;
  const bool read = ScanWineHive(text, {u"K"}, &own, &own_error);
  if (ScanWineHive(text, {u"Other"}, &other, &other_error) != read) __builtin_trap();
  if (!read && (own_error.line != other_error.line || own_error.detail != other_error.detail)) {
    __builtin_trap();
  }
  return 0;
}
