// The hive reader and editor. Whatever text ScanHive accepts, creating a
// key and setting a value must give text that it accepts again, in which
// every other key and value is exactly as a registry editor would read it
// before, and the value is stored: setting it once more changes nothing.
// The contents are read here line by line, as a registry editor imports
// them (sections of one key merged, the later of two values winning).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "hive_edit.h"
#include "hive_scan.h"
#include "plain_entries.h"
#include "reg_syntax.h"
#include "value_type.h"

namespace {

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

struct Stored {
  std::string spelling;
  std::uint32_t type;
  std::string bytes;
  bool operator==(const Stored& o) const {
    return std::tie(spelling, type, bytes) == std::tie(o.spelling, o.type, o.bytes);
  }
};

// Folded section path -> folded value name -> value.
using Contents = std::map<std::string, std::map<std::string, Stored>>;

Contents Enumerate(std::string_view text) {
  Contents contents;
  std::map<std::string, Stored>* values = nullptr;
  StoreError error;
  for (std::size_t pos = LineAt(text, 0).next; pos < text.size();) {
    PhysicalLine line = LineAt(text, pos);
    std::string_view content = line.content;
    while (!content.empty() && (content[0] == ' ' || content[0] == '\t')) content.remove_prefix(1);
    if (!content.empty() && content[0] == '[') {
      std::string_view path;
      if (!ParseSectionLine(content, &path, &error)) std::abort();
      values = &contents[Folded(std::string(path))];
    } else if (!content.empty() && (content[0] == '"' || content[0] == '@')) {
      ParsedValue value;
      if (values == nullptr || !ParseValueEntry(text, pos, &value, &line.next, &error)) std::abort();
      auto existing = values->find(Folded(value.name));
      std::string spelling = existing != values->end() ? existing->second.spelling : value.name;
      (*values)[Folded(value.name)] = {spelling, value.type, value.bytes};
    }
    pos = line.next;
  }
  return contents;
}

KeyScan MustScan(const std::string& text, const std::vector<std::string>& pieces) {
  KeyScan scan;
  StoreError problem;
  if (!ScanHive(text, pieces, &scan, &problem)) std::abort();
  return scan;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : path + "\\") {
    if (c != '\\') {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  return pieces;
}

std::string Join(const std::vector<std::string>& pieces, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "\\" : "") + pieces[i];
  return path;
}

std::string FlipCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Every section of `before` is in `after` with the same values, but for the
// one value that was set; a section new in `after` holds nothing, or only it.
void ExpectOnlyChange(const Contents& before, const Contents& after, const std::string& key,
                      const std::string* name, const Stored* value) {
  for (const auto& [path, values] : after) {
    auto old = before.find(path);
    std::map<std::string, Stored> expected;
    if (old != before.end()) expected = old->second;
    if (name && path == key) {
      auto existing = expected.find(Folded(*name));
      Stored stored = *value;
      if (existing != expected.end()) stored.spelling = existing->second.spelling;
      expected[Folded(*name)] = stored;
    }
    if (values != expected) std::abort();
  }
  for (const auto& entry : before) {
    if (after.find(entry.first) == after.end()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t* choice = data;
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  // The fast readings of plain entries accept nothing the full one refuses.
  for (std::size_t pos = 0; pos < text.size(); pos = LineAt(text, pos).next) {
    std::size_t fast_end = 0, full_end = 0;
    ParsedValue parsed;
    StoreError error;
    // Nor do they pass a NUL, which the full reading would take as text.
    if (SkipPlainEntry(text, pos, &fast_end) &&
        (!ParseValueEntry(text, pos, &parsed, &full_end, &error) || full_end != fast_end ||
         text.find('\0', pos) < fast_end)) {
      std::abort();
    }
    std::size_t run_end = SkipPlainStringEntries(text, pos);
    if (text.find('\0', pos) < run_end) std::abort();
    for (std::size_t at = pos; at < run_end; at = full_end) {
      if (!ParseValueEntry(text, at, &parsed, &full_end, &error) || parsed.type != kTypeString ||
          full_end > run_end) {
        std::abort();
      }
    }
  }

  KeyScan any;
  StoreError problem;
  if (!ScanHive(text, {}, &any, &problem)) return 0;
  if (text.find('\0') != std::string::npos) std::abort();
  const Contents before = Enumerate(text);
  std::vector<std::string> section_paths;
  for (const auto& entry : before) section_paths.push_back(entry.first);

  static const char* const kPaths[] = {"", "K", "K\\Sub", "Software\\Vendor\\Key1", "a]b\\c"};
  std::string path = kPaths[choice[0] % 5];
  if (!section_paths.empty() && choice[0] % 2 == 0) {
    path = section_paths[choice[1] % section_paths.size()];
    if (choice[0] & 4) path = FlipCase(path);
    if (choice[0] & 8) path += "\\New";
  }
  const std::vector<std::string> pieces = Split(path);
  const std::string key = Folded(Join(pieces, pieces.size()));

  // Creating the key.
  const KeyScan scan = MustScan(text, pieces);
  KeyPlan plan = PlanCreateKey(text, scan, pieces);
  std::string created = plan.splice ? ApplySplice(text, *plan.splice) : text;
  if (plan.created != plan.splice.has_value()) std::abort();
  MustScan(created, pieces);
  ExpectOnlyChange(before, Enumerate(created), key, nullptr, nullptr);
  if (plan.created && Enumerate(created).count(key) == 0) std::abort();

  // Setting a value in it.
  static const char* const kNames[] = {"", "v", "V", "quote\"back\\slash", "@"};
  std::string name = kNames[choice[2] % 5];
  auto section = before.find(key);
  if (section != before.end() && !section->second.empty() && choice[2] % 2 == 0) {
    auto it = section->second.begin();
    std::advance(it, choice[1] % section->second.size());
    name = FlipCase(it->second.spelling);
  }
  static const std::uint32_t kTypes[] = {kTypeString, kTypeExpandString, kTypeBinary, kTypeDword,
                                         0, 7, 0x1b, kTypeString};
  static const std::string kBytes[] = {std::string("x\0", 2), std::string("line\r\nbreak\0", 12),
                                       std::string("\x01\x02\x03\x04", 4), "",
                                       std::string(300, '\xAB'), std::string("a\0b\0", 4),
                                       "\"\\", std::string("caf\xE9\0", 5)};
  Stored stored{name, kTypes[choice[3] % 8], kBytes[(choice[3] >> 3) % 8]};
  HiveValue value;
  value.name = name;
  value.type = stored.type;
  value.bytes = stored.bytes;
  std::optional<HiveSplice> splice;
  if (!PlanSetValue(text, scan, pieces, value, &splice, &problem)) return 0;  // duplicates
  std::string set = splice ? ApplySplice(text, *splice) : text;
  ExpectOnlyChange(before, Enumerate(set), key, &name, &stored);
  std::optional<HiveSplice> again;
  if (!PlanSetValue(set, MustScan(set, pieces), pieces, value, &again, &problem) || again) {
    std::abort();
  }
  return 0;
}
