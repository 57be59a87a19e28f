// SPDX-License-Identifier: MIT
// A deletion planned on any text the check takes: the text it leaves is
// one the check takes again, holds no section of the key or of any key
// below it, and keeps every other section's line. The first bytes choose
// the key (names that fold into one another) and whether a value of it is
// deleted instead (eight bytes, whatever is used of them); the rest is the file, read as a Wine
// file and as a REGEDIT4 hive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hive_edit.h"
#include "hive_scan.h"
#include "import_steps.h"
#include "kept_failure.h"
#include "reg_read.h"
#include "text_fold.h"
#include "wine_edit.h"
#include "wine_scan.h"

namespace {

const char* const kNames[] = {"Software", "software", "A", "a", "B", "Zed"};
const std::string kValueNames[] = {"", "v", "V"};

// Whether `path` is `key` or below it, as the registry compares names.
bool Below(const WinePath& path, const WinePath& key) {
  if (path.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (CompareWineNames(path[i], key[i]) != 0) return false;
  }
  return true;
}

// Every section's path, in the order of the file, or false where the
// check refuses the text.
bool WineSections(const std::string& text, std::vector<WinePath>* paths) {
  std::vector<WinePath> seen;
  StoreError error;
  std::vector<WineSectionMark<std::uint64_t>> marks;
  const bool read = Kept(CheckWineHive(
                             text,
                             [&](const WinePath& path) {
                               seen.push_back(path);
                               return std::uint64_t{0};
                             },
                             &marks),
                         &error);
  *paths = std::move(seen);
  return read;
}

void CheckWine(const std::string& text, const WinePath& key, const WineName* value) {
  std::vector<WinePath> before;
  WineScan scan;
  StoreError error;
  // One pass, so that the standing function is called in the file's order.
  if (text.size() >= (2u << 20) || !WineSections(text, &before) ||
      !Kept(ScanWineHive(text, key, &scan), &error)) {
    return;
  }
  WinePlan plan;
  if (!Kept(PlanWineDeletion(text, scan, key, value, WineStamp{0x1d9aa1a0c0ffee0}, &plan),
            &error)) {
    return;
  }
  const std::string after = Spliced<char>(text, plan.splices);
  std::vector<WinePath> left;
  if (!WineSections(after, &left)) __builtin_trap();
  std::vector<WinePath> kept;
  for (const WinePath& path : before) {
    if (value != nullptr || !Below(path, key)) kept.push_back(path);
  }
  // The parent may come back as a section of its own, or go where a value
  // deletion left it bare; nothing else changes.
  for (const WinePath& path : left) {
    if (value == nullptr && Below(path, key)) __builtin_trap();
  }
  std::vector<WinePath> others_left, others_kept;
  const WinePath parent(key.begin(), key.end() - (key.empty() ? 0 : 1));
  for (const WinePath& path : left) {
    if (!(path.size() == parent.size() && Below(path, parent)) && !Below(path, key)) {
      others_left.push_back(path);
    }
  }
  for (const WinePath& path : kept) {
    if (!(path.size() == parent.size() && Below(path, parent)) && !Below(path, key)) {
      others_kept.push_back(path);
    }
  }
  if (others_left != others_kept) __builtin_trap();
}

void CheckReg(const std::string& text, const std::vector<std::string>& key,
              const std::string* value) {
  KeyScan<char> scan;
  StoreError error;
  if (!Kept(ScanHive<char>(text, key, &scan), &error)) return;
  Text<char> after;
  if (value != nullptr) {
    std::optional<HiveSplice<char>> splice;
    if (!Kept(PlanDeleteValue<char>(text, scan, *value, &splice), &error)) return;
    after = splice ? Spliced<char>(text, {*splice}) : text;
  } else {
    std::vector<HiveSplice<char>> splices;
    if (!Kept(PlanDeleteKey<char>(text, key, &splices), &error)) return;
    after = Spliced<char>(text, splices);
  }
  KeyScan<char> again;
  if (!Kept(ScanHive<char>(after, key, &again), &error)) __builtin_trap();
  if (value == nullptr && (again.own_section || again.first_below)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool selected = (SelectAnsiCodePage(1252), true);
  (void)selected;
  std::size_t used = 0;
  const auto next = [&](unsigned count) -> unsigned {
    return used < size && used < 8 ? data[used++] % count : 0;
  };
  std::vector<std::string> names;
  for (unsigned depth = 1 + next(3); depth > 0; --depth) {
    names.push_back(kNames[next(std::size(kNames))]);
  }
  const unsigned value_choice = next(1 + std::size(kValueNames));
  // The file after the choices' bytes, however many of them were used.
  used = std::min<std::size_t>(size, 8);
  const std::string text(reinterpret_cast<const char*>(data) + used, size - used);
  WinePath key;
  for (const std::string& name : names) key.emplace_back(name.begin(), name.end());
  const std::string* value = value_choice == 0 ? nullptr : &kValueNames[value_choice - 1];
  const WineName wine_value =
      value == nullptr ? WineName() : WineName(value->begin(), value->end());
  CheckWine(text, key, value == nullptr ? nullptr : &wine_value);
  CheckReg(text, names, value);
  return 0;
}
