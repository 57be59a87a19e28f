// SPDX-License-Identifier: MIT
// The hive reader and editor. Whatever text ScanHive accepts, creating a
// key and setting a value must give text that it accepts again, in which
// every other key and value is exactly as a registry editor would read it
// before, and the value is stored: setting it once more changes nothing.
// The contents are read here line by line, as a registry editor imports
// them (sections of one key merged, the later of two values winning). After
// four bytes of choices, the text: UTF-16 after the byte-order mark FF FE,
// as the store reads it, else 8-bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "hive_edit.h"
#include "hive_input.h"
#include "hive_scan.h"
#include "kept_failure.h"
#include "plain_entries.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "text_fold.h"
#include "value_type.h"

namespace {

// A name as the registry compares it: each unit's UTF-16 code unit by its
// upper-case mapping, so that names a registry editor merges are one key.
template <typename Unit>
std::u16string Folded(const Text<Unit>& s) {
  std::u16string folded;
  for (Unit c : s) folded.push_back(UpperCase(CodeUnitOf(c)));
  return folded;
}

template <typename Unit>
struct Stored {
  Text<Unit> spelling;
  std::uint32_t type;
  std::string bytes;
  bool operator==(const Stored& o) const {
    return std::tie(spelling, type, bytes) == std::tie(o.spelling, o.type, o.bytes);
  }
};

// Folded section path -> folded value name -> value.
template <typename Unit>
using Contents = std::map<std::u16string, std::map<std::u16string, Stored<Unit>>>;

template <typename Unit>
std::vector<Text<Unit>> Split(const Text<Unit>& path) {
  std::vector<Text<Unit>> key_names;
  Text<Unit> piece;
  for (Unit c : path + Unit('\\')) {
    if (c != '\\') {
      piece += c;
    } else if (!piece.empty()) {
      key_names.push_back(piece);
      piece.clear();
    }
  }
  return key_names;
}

template <typename Unit>
Text<Unit> Join(const std::vector<Text<Unit>>& key_names) {
  Text<Unit> path;
  for (std::size_t i = 0; i < key_names.size(); ++i) {
    if (i > 0) path += '\\';
    path += key_names[i];
  }
  return path;
}

// The contents, and each section path as the file first spells it.
template <typename Unit>
Contents<Unit> Enumerate(TextView<Unit> text, std::vector<Text<Unit>>* spellings = nullptr) {
  Contents<Unit> contents;
  std::map<std::u16string, Stored<Unit>>* values = nullptr;
  StoreError error;
  for (std::size_t pos = LineAt(text, 0).next; pos < text.size();) {
    PhysicalLine<Unit> line = LineAt(text, pos);
    TextView<Unit> content = line.content;
    while (!content.empty() && (content[0] == ' ' || content[0] == '\t')) content.remove_prefix(1);
    if (!content.empty() && content[0] == '[') {
      TextView<Unit> path;
      if (!Kept(ParseSectionLine(content, &path), &error)) std::abort();
      // Doubled and trailing backslashes name the key without them.
      const std::u16string folded = Folded(Join(Split(Text<Unit>(path))));
      if (spellings != nullptr && contents.count(folded) == 0) spellings->emplace_back(path);
      values = &contents[folded];
    } else if (!content.empty() && (content[0] == '"' || content[0] == '@')) {
      ParsedValue<Unit> value;
      if (values == nullptr || !Kept(ParseValueEntry(text, pos, &value, &line.next), &error)) {
        std::abort();
      }
      auto existing = values->find(Folded(value.name));
      Text<Unit> spelling = existing != values->end() ? existing->second.spelling : value.name;
      (*values)[Folded(value.name)] = {spelling, value.type, value.bytes};
    }
    pos = line.next;
  }
  return contents;
}

template <typename Unit>
KeyScan<Unit> MustScan(TextView<Unit> text, const std::vector<Text<Unit>>& key_names) {
  KeyScan<Unit> scan;
  StoreError problem;
  if (!Kept(ScanHive<Unit>(text, key_names, &scan), &problem)) std::abort();
  return scan;
}

template <typename Unit>
Text<Unit> FlipCase(Text<Unit> s) {
  for (Unit& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<Unit>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<Unit>(c + 32);
  }
  return s;
}

// Every section of `before` is in `after` with the same values, but for the
// one value that was set; a section new in `after` holds nothing, or only it.
template <typename Unit>
void ExpectOnlyChange(const Contents<Unit>& before, const Contents<Unit>& after,
                      const std::u16string& key, const Text<Unit>* name,
                      const Stored<Unit>* value) {
  for (const auto& [path, values] : after) {
    auto old = before.find(path);
    std::map<std::u16string, Stored<Unit>> expected;
    if (old != before.end()) expected = old->second;
    if (name && path == key) {
      auto existing = expected.find(Folded(*name));
      Stored<Unit> stored = *value;
      if (existing != expected.end()) stored.spelling = existing->second.spelling;
      expected[Folded(*name)] = stored;
    }
    if (values != expected) std::abort();
  }
  for (const auto& entry : before) {
    if (after.find(entry.first) == after.end()) std::abort();
  }
}

template <typename Unit>
void FuzzOne(const std::uint8_t* choice, TextView<Unit> text) {
  // The fast readings of plain entries accept nothing the full one refuses.
  for (std::size_t pos = 0; pos < text.size(); pos = LineAt(text, pos).next) {
    std::size_t fast_end = 0, full_end = 0;
    ParsedValue<Unit> parsed;
    StoreError error;
    // Nor do they pass a NUL, which the full reading would take as text.
    if (SkipPlainEntry(text, pos, &fast_end) &&
        (!Kept(ParseValueEntry(text, pos, &parsed, &full_end), &error) || full_end != fast_end ||
         text.find(Unit(0), pos) < fast_end)) {
      std::abort();
    }
    std::size_t run_end = SkipPlainStringEntries(text, pos);
    if (text.find(Unit(0), pos) < run_end) std::abort();
    for (std::size_t at = pos; at < run_end; at = full_end) {
      if (!Kept(ParseValueEntry(text, at, &parsed, &full_end), &error) ||
          parsed.type != kTypeString || full_end > run_end) {
        std::abort();
      }
    }
  }

  KeyScan<Unit> any;
  StoreError problem;
  if (!Kept(ScanHive<Unit>(text, {}, &any), &problem)) return;
  if (text.find(Unit(0)) != TextView<Unit>::npos) std::abort();
  std::vector<Text<Unit>> section_paths;
  const Contents<Unit> before = Enumerate(text, &section_paths);

  static const char* const kPaths[] = {"", "K", "K\\Sub", "Software\\Vendor\\Key1", "a]b\\c"};
  Text<Unit> path = Widen<Unit>(kPaths[choice[0] % 5]);
  if (!section_paths.empty() && choice[0] % 2 == 0) {
    path = section_paths[choice[1] % section_paths.size()];
    if (choice[0] & 4) path = FlipCase(path);
    if (choice[0] & 8) path += Widen<Unit>("\\New");
  }
  const std::vector<Text<Unit>> key_names = Split(path);
  const std::u16string key = Folded(Join(key_names));

  // Creating the key.
  const KeyScan<Unit> scan = MustScan(text, key_names);
  KeyPlan<Unit> plan = PlanCreateKey<Unit>(text, scan, key_names);
  const Text<Unit> created = plan.splice ? ApplySplice<Unit>(text, *plan.splice) : Text<Unit>(text);
  if (plan.created != plan.splice.has_value()) std::abort();
  MustScan(TextView<Unit>(created), key_names);
  ExpectOnlyChange<Unit>(before, Enumerate(TextView<Unit>(created)), key, nullptr, nullptr);
  if (plan.created && Enumerate(TextView<Unit>(created)).count(key) == 0) std::abort();

  // Setting a value in it.
  static const char* const kNames[] = {"", "v", "V", "quote\"back\\slash", "@"};
  Text<Unit> name = Widen<Unit>(kNames[choice[2] % 5]);
  auto section = before.find(key);
  if (section != before.end() && !section->second.empty() && choice[2] % 2 == 0) {
    auto it = section->second.begin();
    std::advance(it, choice[1] % section->second.size());
    name = FlipCase(it->second.spelling);
  }
  static const std::uint32_t kTypes[] = {kTypeString, kTypeExpandString, kTypeBinary, kTypeDword,
                                         0, 7, 0x1b, kTypeString};
  // Text in the hive's own units, each with its terminating zero unit.
  static const std::string kBytes[] = {std::string("x\0", 2), std::string("line\r\nbreak\0", 12),
                                       std::string("\x01\x02\x03\x04", 4), "",
                                       std::string(300, '\xAB'), std::string("a\0b\0", 4),
                                       "\"\\", std::string("caf\xE9\0", 5)};
  static const std::string kUnitBytes[] = {
      std::string("x\0\0\0", 4), std::string("\r\0\n\0\0\0", 6), std::string("\x01\x02\x03\x04", 4),
      "", std::string(300, '\xAB'), std::string("a\0\0\0b\0\0\0", 8), std::string("\"\0\\\0", 4),
      std::string("\x3d\xd8\x00\xde\xe9\x00\x00\x00", 8)};
  const std::string& bytes = (kDataUnitSize<Unit> == 1 ? kBytes : kUnitBytes)[(choice[3] >> 3) % 8];
  Stored<Unit> stored{name, kTypes[choice[3] % 8], bytes};
  HiveValue<Unit> value;
  value.name = name;
  value.type = stored.type;
  value.bytes = stored.bytes;
  std::optional<HiveSplice<Unit>> splice;
  if (!Kept(PlanSetValue<Unit>(text, scan, key_names, value, &splice), &problem))
    return;  // duplicates
  const Text<Unit> set = splice ? ApplySplice<Unit>(text, *splice) : Text<Unit>(text);
  ExpectOnlyChange(before, Enumerate(TextView<Unit>(set)), key, &name, &stored);
  std::optional<HiveSplice<Unit>> again;
  if (!Kept(PlanSetValue<Unit>(set, MustScan(TextView<Unit>(set), key_names), key_names, value,
                               &again),
            &problem) ||
      again) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  // The top bit of the fourth choice reads 8-bit text as Shift-JIS, as
  // characters first.
  if ((data[3] & 0x80) != 0 && EncodingOf(bytes) == HiveEncoding::kEightBit) {
    SelectAnsiCodePage(932);
    Text<char32_t> characters;
    StoreError error;
    if (Kept(ReadAsCharacters(bytes, &characters, nullptr), &error)) {
      FuzzOne(data, TextView<char32_t>(characters));
    }
    SelectAnsiCodePage(1252);
    return 0;
  }
  WithHiveText(bytes, [data](auto text) { FuzzOne(data, text); });
  return 0;
}
