// A hive file's text: one pass that checks every line and finds what an
// edit of one key needs, and the single splice that one registry call makes.
// Nothing is built for the rest of the file; every byte that the call does
// not change stays where it was.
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

struct HiveProblem {
  std::size_t line = 0;  // 1-based
  std::string reason;
};

struct SectionSpan {
  std::size_t begin = 0;       // the section line
  std::size_t body = 0;        // the line after it
  std::size_t values_end = 0;  // after its last value entry, or `body`
};

// What a pass over the text found for the key of `pieces`.
struct KeyScan {
  std::string line_end;                // as the file's first line ends
  std::size_t depth = 0;               // leading pieces that exist as keys
  std::string existing_path;           // those pieces, as the file first spells them
  std::optional<SectionSpan> own;      // the key's own section
  std::optional<std::size_t> own_again;  // a second section for the key
  std::size_t subtree_end = 0;         // where a section below the key of `depth` pieces goes
  std::optional<std::size_t> first_below;  // first section of the key's subtree
};

// Checks every line of `text` and fills `scan` for the key of `pieces`.
// Refuses (false, with the line and reason) a text that does not begin with
// the REGEDIT4 line, holds a NUL byte, a line that is neither blank, a
// comment, a section of HKEY_CURRENT_USER nor a value entry, or a value
// before the first section. A large text is checked in parts on several
// threads.
bool ScanHive(std::string_view text, const std::vector<std::string>& pieces,
              KeyScan* scan, HiveProblem* problem);

// The same, checked in up to `parts` parts of any size, each on a thread of
// its own as far as the system grants them. Gives ScanHive's result for any
// count.
bool ScanHiveInParts(std::string_view text, const std::vector<std::string>& pieces,
                     std::size_t parts, KeyScan* scan, HiveProblem* problem);

// Replace `erase` bytes at `offset` with `insert`.
struct HiveSplice {
  std::size_t offset = 0;
  std::size_t erase = 0;
  std::string insert;
};

// The text changed by `splice`, as the three spans it is made of: what
// comes before, what is inserted, what comes after. A new file is written
// straight from them.
struct SplicedText {
  std::string_view before, inserted, after;
};
SplicedText Splice(std::string_view text, const HiveSplice& splice);

// The same, joined into one string.
std::string ApplySplice(std::string_view text, const HiveSplice& splice);

// A value to store: empty `name` is the default value.
struct HiveValue {
  std::string_view name;
  std::uint32_t type = 0;
  std::string_view bytes;
};

struct KeyPlan {
  bool created = false;              // the last key did not exist
  std::optional<HiveSplice> splice;  // none: the text stays as it is
};

// Sections for the keys of `pieces` that do not exist yet, after the subtree
// of their nearest existing ancestor. `scan` is ScanHive's for `pieces`.
KeyPlan PlanCreateKey(std::string_view text, const KeyScan& scan,
                      const std::vector<std::string>& pieces);

// Stores `value` in the key of `pieces` (giving it a section if it has none),
// replacing a value of the same name; `*splice` is left empty when the value
// is already stored with the same type and bytes. Refuses (false) when the
// key has two sections, or its section two values of that name: an edit of
// one would not be what a registry editor reads.
bool PlanSetValue(std::string_view text, const KeyScan& scan,
                  const std::vector<std::string>& pieces, const HiveValue& value,
                  std::optional<HiveSplice>* splice, HiveProblem* problem);

#endif  // REGPUT_HIVE_TEXT_H_
