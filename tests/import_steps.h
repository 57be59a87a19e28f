// SPDX-License-Identifier: MIT
// What an import gives when each of its steps is planned on the text the
// steps before it left, as runs store them one by one: the reference the
// one-pass plans are held against, by the unit tests and the fuzz target.
#ifndef REGPUT_TESTS_IMPORT_STEPS_H_
#define REGPUT_TESTS_IMPORT_STEPS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hive_edit.h"
#include "hive_scan.h"
#include "kept_failure.h"
#include "reg_import_plan.h"
#include "wine_edit.h"
#include "wine_import_plan.h"
#include "wine_scan.h"

// A Wine file's text after each step, or none where a step fails: a key
// deleted, or opened first where it has no values or its first is a
// deletion, then each value stored or deleted, as the session's steps take
// them.
inline std::optional<std::string> WineStepByStep(std::string text,
                                                 const std::vector<WineImportKey>& keys,
                                                 bool turns, WineStamp now) {
  // The key's path as its view turns, and its scan.
  auto resolve = [&](const WinePath& asked, WinePath* path, WineScan* scan) {
    *path = asked;
    StoreError error;
    if (!Kept(ScanWineHive(text, *path, scan), &error)) return false;
    for (std::size_t from = 1; turns;) {
      const std::optional<std::size_t> turn = Wow64TurnOf(*scan, *path, from);
      if (!turn) break;
      path->insert(path->begin() + static_cast<std::ptrdiff_t>(*turn), kWow6432Node);
      if (!Kept(ScanWineHive(text, *path, scan), &error)) return false;
      from = *turn + 1;
    }
    return true;
  };
  auto apply = [&](const WinePlan& plan) {
    std::string next;
    for (std::string_view piece : SplicedPieces(text, plan.splices)) next += piece;
    text = std::move(next);
  };
  auto step = [&](const WinePath& asked, const WineImportValue* import_value,
                  bool key_deleted = false) {
    WinePath path;
    WineScan scan;
    StoreError error;
    if (!resolve(asked, &path, &scan)) return false;
    WinePlan plan;
    if (key_deleted) {
      if (!Kept(PlanWineDeletion(text, scan, path, nullptr, now, &plan), &error)) return false;
    } else if (import_value != nullptr && import_value->deleted) {
      const WineName name(import_value->name);
      if (!Kept(PlanWineDeletion(text, scan, path, &name, now, &plan), &error)) {
        return false;
      }
    } else {
      std::optional<WineValue> value;
      if (import_value != nullptr) {
        value = WineValue{WineName(import_value->name), import_value->type,
                          std::string(import_value->bytes)};
      }
      if (!Kept(PlanWineEdit(text, scan, path, value ? &*value : nullptr, now, &plan), &error)) {
        return false;
      }
    }
    apply(plan);
    return true;
  };
  for (const WineImportKey& key : keys) {
    if (key.deleted) {
      if (!step(key.path, nullptr, true)) return std::nullopt;
      continue;
    }
    const bool opened_first = key.values.empty() || key.values.front().deleted;
    if (opened_first && !step(key.path, nullptr)) return std::nullopt;
    for (const WineImportValue& value : key.values) {
      if (!step(key.path, &value)) return std::nullopt;
    }
  }
  return text;
}

// The same for a `.reg` hive in its units, values deleted among them.
template <typename Unit>
std::optional<Text<Unit>> RegStepByStep(Text<Unit> text, const std::vector<RegImportKey<Unit>>& keys) {
  for (const RegImportKey<Unit>& key : keys) {
    KeyScan<Unit> scan;
    StoreError error;
    if (key.values.empty() || key.values.front().deleted) {
      if (!Kept(ScanHive<Unit>(text, key.names, &scan), &error)) return std::nullopt;
      const KeyPlan<Unit> plan = PlanCreateKey<Unit>(text, scan, key.names);
      if (plan.splice) text = ApplySplice<Unit>(text, *plan.splice);
    }
    for (const RegImportValue<Unit>& value : key.values) {
      if (!Kept(ScanHive<Unit>(text, key.names, &scan), &error)) return std::nullopt;
      if (value.deleted) {
        std::optional<HiveSplice<Unit>> splice;
        if (!Kept(PlanDeleteValue<Unit>(text, scan, value.name, &splice), &error)) {
          return std::nullopt;
        }
        if (splice) text = ApplySplice<Unit>(text, *splice);
        continue;
      }
      HiveValue<Unit> hive_value;
      hive_value.name = value.name;
      hive_value.type = value.type;
      hive_value.bytes = value.bytes;
      std::optional<HiveSplice<Unit>> splice;
      if (!Kept(PlanSetValue<Unit>(text, scan, key.names, hive_value, &splice), &error)) {
        return std::nullopt;
      }
      if (splice) text = ApplySplice<Unit>(text, *splice);
    }
  }
  return text;
}

// The text a one-pass plan's splices make.
template <typename Unit>
Text<Unit> Spliced(TextView<Unit> text, const std::vector<HiveSplice<Unit>>& splices) {
  Text<Unit> result;
  std::size_t at = 0;
  for (const HiveSplice<Unit>& splice : splices) {
    result += text.substr(at, splice.offset - at);
    result += splice.insert;
    at = splice.offset + splice.erase;
  }
  return result + Text<Unit>(text.substr(at));
}

#endif  // REGPUT_TESTS_IMPORT_STEPS_H_
