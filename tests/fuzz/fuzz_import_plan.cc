// SPDX-License-Identifier: MIT
// The import planned in one pass against its steps planned one by one, on
// any text: where a one-pass plan is made, each step must succeed and the
// two texts must be the same, byte for byte. The first bytes choose the
// import's keys and values (names that fold into one another, a
// Wow6432Node, a new key and an existing one, values deleted, and keys in a
// Wine file's import), the rest is the file: read as a Wine file, and as a
// REGEDIT4 hive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "import_steps.h"
#include "kept_failure.h"
#include "reg_header.h"
#include "text_fold.h"

namespace {

const char* const kNames[] = {"Software", "software", "Wow6432Node", "A", "a", "B", "Zed", "M"};
const char* const kValueNames[] = {"", "v", "V", "w"};

struct Choices {
  const std::uint8_t* at;
  std::size_t left;
  unsigned Next(unsigned count) {
    if (left == 0) return 0;
    --left;
    return *at++ % count;
  }
};

struct Import {
  std::vector<std::vector<std::string>> paths;
  std::vector<std::vector<std::pair<std::string, std::uint32_t>>> values;  // name, type
  std::vector<bool> deleted;  // the key deleted (`[-key]`), in a Wine file's import
};

Import ChosenImport(Choices* choices) {
  Import import;
  for (unsigned keys = 1 + choices->Next(4); keys > 0; --keys) {
    std::vector<std::string>& path = import.paths.emplace_back();
    for (unsigned depth = 1 + choices->Next(3); depth > 0; --depth) {
      path.push_back(kNames[choices->Next(std::size(kNames))]);
    }
    auto& values = import.values.emplace_back();
    const unsigned count_or_deleted = choices->Next(4);
    import.deleted.push_back(count_or_deleted == 3);
    for (unsigned count = count_or_deleted % 3; count > 0; --count) {
      // Type 0: the value deleted (`"name"=-`).
      static const std::uint32_t kTypes[] = {1, 4, 0};
      values.emplace_back(kValueNames[choices->Next(std::size(kValueNames))],
                          kTypes[choices->Next(3)]);
    }
  }
  return import;
}

const std::string kDword("\x05\x00\x00\x00", 4);

void CheckWine(const std::string& text, const Import& import, bool turns) {
  const std::string text_bytes(reinterpret_cast<const char*>(u"x\0"), 4);
  std::vector<WineImportKey> keys;
  std::deque<WineName> names;  // the values' names, held
  for (std::size_t k = 0; k < import.paths.size(); ++k) {
    WineImportKey& key = keys.emplace_back();
    for (const std::string& name : import.paths[k]) key.path.emplace_back(name.begin(), name.end());
    key.deleted = import.deleted[k];
    for (const auto& [name, type] : import.values[k]) {
      key.values.push_back(WineImportValue{names.emplace_back(name.begin(), name.end()),
                                           type == 1 ? std::string_view(text_bytes)
                                                     : std::string_view(kDword),
                                           type, type == 0});
    }
  }
  const WineStamp now{0x1d9aa1a0c0ffee0};
  WineImportFile file;
  file.turns_32bit_view = turns;
  // The header's line end, as the session takes it.
  WineScan header;
  StoreError error;
  if (!Kept(ScanWineHive(text.substr(0, std::min(text.find("\n["), text.size()) + 1), {}, &header),
            &error)) {
    return;
  }
  file.line_end = header.line_end;
  std::vector<HiveSplice<char>> splices;
  if (PlanWineImport(text, keys, file, now, &splices) != ImportPlanned::kPlanned) return;
  const std::optional<std::string> steps = WineStepByStep(text, keys, turns, now);
  if (!steps || *steps != Spliced<char>(text, splices)) __builtin_trap();
}

void CheckReg(const std::string& text, const Import& import) {
  Text<char> line_end;
  std::size_t body = 0;
  StoreError error;
  if (!Kept(ReadHeader<char>(text, &line_end, &body), &error)) return;
  static const std::string kText("x\0", 2);
  std::vector<RegImportKey<char>> keys;
  for (std::size_t k = 0; k < import.paths.size(); ++k) {
    // A key's deletion in a .reg hive is a pass of its own, not the model's.
    if (import.deleted[k]) continue;
    RegImportKey<char>& key = keys.emplace_back();
    key.names = import.paths[k];
    for (const auto& [name, type] : import.values[k]) {
      key.values.push_back(RegImportValue<char>{name,
                                                type == 1 ? std::string_view(kText)
                                                          : std::string_view(kDword),
                                                type, type == 0});
    }
  }
  std::vector<HiveSplice<char>> splices;
  if (PlanRegImport<char>(text, keys, line_end, &splices) != ImportPlanned::kPlanned) return;
  const std::optional<Text<char>> steps = RegStepByStep<char>(text, keys);
  if (!steps || *steps != Spliced<char>(text, splices)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool selected = (SelectAnsiCodePage(1252), true);
  (void)selected;
  Choices choices{data, std::min<std::size_t>(size, 16)};
  const Import import = ChosenImport(&choices);
  const bool turns = choices.Next(2) == 0;
  const std::size_t used = static_cast<std::size_t>(choices.at - data);
  const std::string text(reinterpret_cast<const char*>(data) + used, size - used);
  CheckWine(text, import, turns);
  CheckReg(text, import);
  return 0;
}
