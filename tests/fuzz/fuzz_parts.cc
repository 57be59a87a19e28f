// SPDX-License-Identifier: MIT
// A hive checked in parts on several threads must give what one pass gives:
// the same findings for the key, or the same refused line and reason.
// Input: one byte choosing the part count and the key, then the text: UTF-16
// after the byte-order mark FF FE, as the store reads it, else 8-bit. Part
// boundaries fall at `[` lines wherever they are, so the small texts here
// split as a large one would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hive_input.h"
#include "hive_scan.h"
#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"

namespace {

bool SameSpan(const std::optional<SectionSpan>& a, const std::optional<SectionSpan>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->begin == b->begin && a->body == b->body && a->values_end == b->values_end);
}

template <typename Unit>
void CompareParts(std::uint8_t choice, TextView<Unit> text) {
  static const std::vector<std::vector<std::string>> kKeys = {
      {}, {"K"}, {"k", "Sub"}, {"A"}, {"a", "b"}, {"Software", "Vendor", "Key1"}};
  std::vector<Text<Unit>> key;
  for (const std::string& piece : kKeys[choice % kKeys.size()]) key.push_back(Widen<Unit>(piece));
  const std::size_t parts = 2 + choice / kKeys.size() % 15;

  KeyScan<Unit> one, many;
  StoreError one_problem, many_problem;
  const bool one_ok = Kept(ScanHiveInParts<Unit>(text, key, 1, &one), &one_problem);
  const bool many_ok = Kept(ScanHiveInParts<Unit>(text, key, parts, &many), &many_problem);
  if (one_ok != many_ok) std::abort();
  if (!one_ok) {
    if (one_problem.line != many_problem.line || one_problem.detail != many_problem.detail) {
      std::abort();
    }
    return;
  }
  if (one.line_end != many.line_end || one.depth != many.depth ||
      one.existing_path != many.existing_path || !SameSpan(one.own_section, many.own_section) ||
      one.second_section != many.second_section || one.subtree_end != many.subtree_end ||
      one.first_below != many.first_below) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  WithHiveText(bytes, [data](auto text) { CompareParts(data[0], text); });
  return 0;
}
