// The hive reader and editor. Whatever text ParseHive accepts, creating a
// key and setting a value must give text that it accepts again, in which
// every other key and value is exactly as it was, and the value is stored:
// setting it once more changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "hive_text.h"
#include "reg_syntax.h"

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

Contents Enumerate(std::string_view text, const HiveDocument& doc) {
  Contents contents;
  for (const HiveSection& section : doc.sections) {
    auto& values = contents[Folded(section.path)];
    for (std::size_t pos = section.body; pos < section.values_end;) {
      PhysicalLine line = LineAt(text, pos);
      std::string_view content = line.content;
      while (!content.empty() && (content[0] == ' ' || content[0] == '\t')) content.remove_prefix(1);
      if (content.empty() || (content[0] != '"' && content[0] != '@')) {
        pos = line.next;
        continue;
      }
      ParsedValue value;
      std::string error;
      if (!ParseValueEntry(text, pos, &value, &pos, &error)) std::abort();
      values[Folded(value.name)] = {value.name, value.type, value.bytes};
    }
  }
  return contents;
}

HiveDocument MustParse(const std::string& text) {
  HiveDocument doc;
  HiveProblem problem;
  if (!ParseHive(text, &doc, &problem)) std::abort();
  return doc;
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
  HiveDocument doc;
  HiveProblem problem;
  if (!ParseHive(text, &doc, &problem)) return 0;
  const Contents before = Enumerate(text, doc);

  static const char* const kPaths[] = {"", "K", "K\\Sub", "Software\\Vendor\\Key1", "a]b\\c"};
  std::string path = kPaths[choice[0] % 5];
  if (!doc.sections.empty() && choice[0] % 2 == 0) {
    path = doc.sections[choice[1] % doc.sections.size()].path;
    if (choice[0] & 4) path = FlipCase(path);
    if (choice[0] & 8) path += "\\New";
  }
  const std::vector<std::string> pieces = Split(path);
  const std::string key = Folded(Join(pieces, pieces.size()));

  // Creating the key.
  KeyPlan plan = PlanCreateKey(text, doc, pieces);
  std::string created = plan.splice ? ApplySplice(text, *plan.splice) : text;
  if (plan.created != plan.splice.has_value()) std::abort();
  ExpectOnlyChange(before, Enumerate(created, MustParse(created)), key, nullptr, nullptr);

  // Setting a value in it.
  static const char* const kNames[] = {"", "v", "V", "quote\"back\\slash", "@"};
  std::string name = kNames[choice[2] % 5];
  auto section = before.find(key);
  if (section != before.end() && !section->second.empty() && choice[2] % 2 == 0) {
    auto it = section->second.begin();
    std::advance(it, choice[1] % section->second.size());
    name = FlipCase(it->second.spelling);
  }
  static const std::uint32_t kTypes[] = {1, 2, 3, 4, 0, 7, 0x1b, 1};
  static const std::string kBytes[] = {std::string("x\0", 2), std::string("line\r\nbreak\0", 12),
                                       std::string("\x01\x02\x03\x04", 4), "",
                                       std::string(300, '\xAB'), std::string("a\0b\0", 4),
                                       "\"\\", std::string("caf\xE9\0", 5)};
  Stored stored{name, kTypes[choice[3] % 8], kBytes[(choice[3] >> 3) % 8]};
  HiveValue value;
  value.name = name;
  value.type = stored.type;
  value.bytes = stored.bytes;
  std::optional<HiveSplice> splice = PlanSetValue(text, doc, pieces, value);
  std::string set = splice ? ApplySplice(text, *splice) : text;
  HiveDocument set_doc = MustParse(set);
  ExpectOnlyChange(before, Enumerate(set, set_doc), key, &name, &stored);
  if (PlanSetValue(set, set_doc, pieces, value)) std::abort();
  return 0;
}
