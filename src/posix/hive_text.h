// A hive file's text as sections and value entries, and the single splice
// that one registry call makes to it. Every byte that the call does not
// change stays where it was.
#ifndef REGPUT_HIVE_TEXT_H_
#define REGPUT_HIVE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The first line of every hive, and the whole of a new one.
extern const char kHiveHeader[];
extern const char kNewHiveText[];

struct HiveSection {
  std::string path;            // below the root, as spelled; "" is the root
  std::size_t begin = 0;       // the section line
  std::size_t body = 0;        // the line after it
  std::size_t values_end = 0;  // after its last value entry, or `body`
};

struct HiveDocument {
  std::string line_end;  // as the file's first line ends
  std::vector<HiveSection> sections;
};

struct HiveProblem {
  std::size_t line = 0;  // 1-based
  std::string reason;
};

// Reads `text` into `doc`. Refuses (false, with the line and reason) a text
// that does not begin with the REGEDIT4 line, holds a NUL byte, a line that
// is neither blank, a comment, a section nor a value entry, a value before
// the first section, or two sections or two values of one section whose
// names differ only in case.
bool ParseHive(std::string_view text, HiveDocument* doc, HiveProblem* problem);

// Replace `erase` bytes at `offset` with `insert`.
struct HiveSplice {
  std::size_t offset = 0;
  std::size_t erase = 0;
  std::string insert;
};

std::string ApplySplice(std::string_view text, const HiveSplice& splice);

// A value to store: empty `name` is the default value.
struct HiveValue {
  std::string_view name;
  std::uint32_t type = 0;
  std::string_view bytes;
};

struct KeyPlan {
  bool created = false;               // the last key did not exist
  std::optional<HiveSplice> splice;   // none: the text stays as it is
};

// Sections for the keys of `pieces` that do not exist yet, after the subtree
// of their nearest existing ancestor.
KeyPlan PlanCreateKey(std::string_view text, const HiveDocument& doc,
                      const std::vector<std::string>& pieces);

// Stores `value` in the key of `pieces` (giving it a section if it has none),
// replacing a value of the same name; none when it is already stored with
// the same type and bytes.
std::optional<HiveSplice> PlanSetValue(std::string_view text,
                                       const HiveDocument& doc,
                                       const std::vector<std::string>& pieces,
                                       const HiveValue& value);

#endif  // REGPUT_HIVE_TEXT_H_
