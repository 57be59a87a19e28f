// SPDX-License-Identifier: MIT
// The fast paths through a Wine file against the full reader. The input is
// the lines of a section [K]; its first byte chooses a limit and whether
// stamps are passed over. Whatever lines the fast path passes, up to the
// limit and never past it, the reader reads as K's values one after
// another (and its stamps), ending where it ends; a plain section path
// splits into the names the reader reads; and
// the file read for K (whose values the reader reads whole) and for another
// key (whose plain lines are passed over) is taken or refused alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kept_failure.h"
#include "wine_plain_values.h"
#include "wine_scan.h"
#include "wine_text.h"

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
  const bool with_time = data[0] & 1;
  const std::size_t end = SkipPlainWineValues(text, body, limit, with_time);
  if (end < body || end > limit) __builtin_trap();
  if (end > body) {
    if (text[end - 1] != '\n') __builtin_trap();
    const std::string cut = text.substr(0, end);
    WineScan scan;
    StoreError error;
    if (!Kept(ScanWineHive(cut, {u"K"}, &scan), &error) || !scan.own) __builtin_trap();
    // Values one after another, and stamps where asked, the last one kept.
    std::size_t at = body;
    std::size_t stamp = kSection.rfind("#time=");
    auto value = scan.own->values.begin();
    while (at < end) {
      if (with_time && cut.compare(at, 6, "#time=") == 0) {
        stamp = at;
        at = cut.find('\n', at) + 1;
        continue;
      }
      if (value == scan.own->values.end() || value->begin != at) __builtin_trap();
      at = value++->end;
    }
    if (value != scan.own->values.end() || at != end || scan.own->last_end != end ||
        scan.own->time_begin != stamp) {
      __builtin_trap();
    }
  }
  // The input's first line as the path of a section line.
  const std::string_view line(text.data() + body, std::min(text.find('\n', body), text.size()) - body);
  std::vector<NameSpan> names;
  std::size_t close = 0;
  if (SplitPlainWinePath(line, 0, &names, &close)) {
    WineName whole;
    const WineStringRead read = ReadWineString(line, 0, ']', &whole);
    if (!read.read || read.end != close + 1) __builtin_trap();
    WinePath split;
    for (std::size_t start = 0;;) {
      const std::size_t slash = whole.find(u'\\', start);
      split.push_back(whole.substr(start, slash == WineName::npos ? WineName::npos : slash - start));
      if (slash == WineName::npos) break;
      start = slash + 1;
    }
    if (split.size() != names.size()) __builtin_trap();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = line.substr(names[i].begin, names[i].end - names[i].begin);
      if (split[i] != WineName(name.begin(), name.end()) || name.empty() || name.size() > 255) {
        __builtin_trap();
      }
    }
  }
  WineScan own, other;
  StoreError own_error, other_error;
  const bool read = Kept(ScanWineHive(text, {u"K"}, &own), &own_error);
  if (Kept(ScanWineHive(text, {u"Other"}, &other), &other_error) != read) __builtin_trap();
  if (!read && (own_error.line != other_error.line || own_error.detail != other_error.detail)) {
    __builtin_trap();
  }
  return 0;
}
