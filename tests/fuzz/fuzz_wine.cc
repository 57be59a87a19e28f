// SPDX-License-Identifier: MIT
// The Wine registry file's reader and editor. Whatever text ScanWineHive
// accepts, storing a value must give text that it accepts again, with the
// value in the key's one section; storing it once more changes nothing.
// Read in three parts, the text gives what one pass gives. The first byte
// chooses the key and the value, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kept_failure.h"
#include "wine_edit.h"
#include "wine_scan.h"
#include "wine_text.h"

namespace {

// SplicedPieces gives the edited text as views in order, and joining them makes a string of its
// own, which the target can scan as a new file.
std::string Applied(const std::string& text, const WinePlan& plan) {
  std::string out;
  for (std::string_view piece : SplicedPieces(text, plan.splices)) out += piece;
  return out;
}

// Two absent sections are the same. Otherwise each offset and flag compared here must agree, then
// the values one by one, so a part that counted offsets from its own start would show.
bool SameSection(const std::optional<WineSection>& a, const std::optional<WineSection>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  // The value counts are compared last here, before the loop below uses the first section's count
  // to index both lists.
  if (a->begin != b->begin || a->close != b->close || a->stamp_end != b->stamp_end ||
      a->body != b->body || a->time_begin != b->time_begin || a->time_end != b->time_end ||
      a->last_end != b->last_end || a->next != b->next || a->has_values != b->has_values ||
      a->kept_for_itself != b->kept_for_itself || a->values.size() != b->values.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a->values.size(); ++i) {
    if (a->values[i].name != b->values[i].name || a->values[i].begin != b->values[i].begin ||
        a->values[i].end != b->values[i].end) {
      return false;
    }
  }
  return true;
}

bool SameScan(const WineScan& a, const WineScan& b) {
  return a.spelled == b.spelled && a.existing == b.existing && SameSection(a.own, b.own) &&
         a.second_section == b.second_section && SameSection(a.ancestor, b.ancestor) &&
         a.insert_at == b.insert_at && a.line_end == b.line_end && a.arch == b.arch &&
         a.wow64_below == b.wow64_below;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const WinePath kKeys[] = {{}, {u"K"}, {u"k", u"Sub"}, {u"A", u"b", u"c"}, {u"Z\u00e9"}};
  static const std::u16string kNames[] = {u"", u"v", u"V", u"b_", u"\u00e9\"]"};
  // One byte makes all the choices. For 0x86 (134), 134 % 5 = 4 takes the last key, 134 / 5 = 26
  // and 26 % 5 = 1 takes the name `v`, and the set top bit takes type 1.
  const WinePath& key = kKeys[data[0] % 5];
  WineValue value;
  value.name = kNames[(data[0] / 5) % 5];
  value.type = (data[0] & 0x80) ? 1 : 3;
  // The lengths are given because the data holds zero bytes. The six bytes are three UTF-16 units:
  // `x`, a backslash, which the text must escape, and the ending zero.
  value.bytes = value.type == 1 ? std::string("x\0\\\0\0\0", 6) : std::string("\x01\xff", 2);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  WineScan scan, in_parts;
  StoreError error, parts_error;
  const bool read = Kept(ScanWineHiveInParts(text, key, 1, &scan), &error);
  if (Kept(ScanWineHiveInParts(text, key, 3, &in_parts), &parts_error) != read) __builtin_trap();
  if (!read) {
    // A refusal must name the same line and reason however the text was split.
    if (parts_error.line != error.line || parts_error.detail != error.detail) __builtin_trap();
    return 0;
  }
  if (!SameScan(in_parts, scan)) __builtin_trap();
  WineStamp now;
  now.filetime = 0x1dd945eaaf049d0ULL;
  WinePlan plan;
  // The planner may refuse a text that the scan took. That ends the run without a trap, since the
  // checks below are about edits that were made.
  if (!Kept(PlanWineEdit(text, scan, key, &value, now, &plan), &error)) return 0;
  const std::string edited = Applied(text, plan);

  WineScan again;
  if (!Kept(ScanWineHive(edited, key, &again), &error)) __builtin_trap();
  if (!again.own || again.second_section) __builtin_trap();
  int found = 0;
  for (const WineValueEntry& entry : again.own->values) {
    if (CompareWineNames(entry.name, value.name) == 0) {
      ++found;
      const std::string line = edited.substr(entry.begin, entry.end - entry.begin);
      // The entry's own name is used, not the one asked for, as a value already there may be
      // spelled another way.
      const std::string expected =
          FormatWineValue(entry.name, value.type, value.bytes, scan.line_end);
      if (line != expected) __builtin_trap();
    }
  }
  if (found != 1) __builtin_trap();
  WinePlan second;
  // The second plan starts from the edited text and its new scan, with the same stamp, so a splice
  // here would mean that storing is not stable.
  if (!Kept(PlanWineEdit(edited, again, key, &value, now, &second), &error)) __builtin_trap();
  if (!second.splices.empty()) __builtin_trap();
  return 0;
}
