// SPDX-License-Identifier: MIT
// Planning an edit from a key's scan: where new sections and a new value
// go, which lines a replaced value spans, and the entry in the hive's form.
#include "hive_edit.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hive_scan.h"
#include "key_match.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "value_type.h"

namespace {

// Text to insert at `offset` that starts on a line of its own.
template <typename Unit>
Text<Unit> LineStartAt(TextView<Unit> text, std::size_t offset, const Text<Unit>& line_end) {
  return (offset > 0 && text[offset - 1] != '\n' && text[offset - 1] != '\r') ? line_end
                                                                             : Text<Unit>();
}

// Where to insert after a line that ends at `offset`. In a file whose lines
// end in CR CR LF a registry editor reads a line that ends at the first CR
// and an empty one: what is inserted goes after both.
template <typename Unit>
std::size_t AfterLineAt(TextView<Unit> text, std::size_t offset, const Text<Unit>& line_end) {
  if (IsAscii(TextView<Unit>(line_end), "\r\r\n") && offset > 0 && text[offset - 1] == '\r' &&
      IsAscii(text.substr(offset, 2), "\r\n")) {
    return offset + 2;
  }
  return offset;
}

// The line end that sets a new section apart from what comes before
// `offset`: none where an empty line in the file's own line ends already
// does.
template <typename Unit>
Text<Unit> SeparatorAt(TextView<Unit> text, std::size_t offset, const Text<Unit>& line_end) {
  const Text<Unit> empty_line = line_end + line_end;
  const bool after_empty_line =
      offset >= empty_line.size() &&
      text.substr(offset - empty_line.size(), empty_line.size()) == TextView<Unit>(empty_line);
  return after_empty_line ? Text<Unit>() : line_end;
}

template <typename Unit>
Text<Unit> SectionPath(const Text<Unit>& parent, TextView<Unit> piece) {
  Text<Unit> path = parent;
  if (!path.empty()) path += '\\';
  path += piece;
  return path;
}

// An insertion at the end of a text whose last hex data the end of the file
// cut after a backslash: the backslash goes, so that what is added is not
// read as that data, and the data (now ending in a comma) reads as before.
template <typename Unit>
HiveSplice<Unit> ClosingDangling(TextView<Unit> text, const KeyScan<Unit>& scan,
                                 HiveSplice<Unit> splice) {
  if (!scan.dangling || splice.offset != text.size() || splice.erase != 0) return splice;
  const std::size_t backslash = *scan.dangling;
  Text<Unit> insert(text.substr(backslash + 1));
  insert += splice.insert;
  splice.offset = backslash;
  splice.erase = text.size() - backslash;
  splice.insert = std::move(insert);
  return splice;
}

// The missing keys of `key_names` as new sections after their ancestor's
// subtree, the last one holding `value` when there is one.
template <typename Unit>
HiveSplice<Unit> AddMissingSections(TextView<Unit> text, const KeyScan<Unit>& scan,
                                    const std::vector<Text<Unit>>& key_names,
                                    const HiveValue<Unit>* value) {
  const Text<Unit>& line_end = scan.line_end;
  HiveSplice<Unit> splice;
  splice.offset = AfterLineAt(text, scan.subtree_end, line_end);
  splice.insert = LineStartAt(text, splice.offset, line_end);
  Text<Unit> path = scan.existing_path;
  for (std::size_t i = scan.depth; i < key_names.size(); ++i) {
    path = SectionPath(path, TextView<Unit>(key_names[i]));
    splice.insert += i == scan.depth && splice.insert.empty()
                         ? SeparatorAt(text, splice.offset, line_end)
                         : line_end;
    splice.insert += FormatSectionLine(TextView<Unit>(path)) + line_end;
  }
  if (value != nullptr) {
    splice.insert += FormatValueLine(value->name, value->type, value->bytes, line_end) + line_end;
  }
  return ClosingDangling(text, scan, std::move(splice));
}

// A value entry found in a section, with the span it covers.
template <typename Unit>
struct FoundValue {
  ParsedValue<Unit> parsed;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The entry of `name` in `section`; refuses a second one.
template <typename Unit>
StoreResult FindValue(TextView<Unit> text, const SectionSpan& section, TextView<Unit> name,
                      std::optional<FoundValue<Unit>>* found) {
  std::size_t pos = section.body;
  while (pos < section.values_end) {
    PhysicalLine<Unit> line = LineAt(text, pos);
    if (ClassifyLine(line.content) != LineKind::kValue) {
      pos = line.next;
      continue;
    }
    FoundValue<Unit> entry;
    entry.begin = pos;
    // Already accepted by ScanHive, so it parses again; were it not, the
    // edit would not be made.
    if (StoreResult parsed = ParseValueEntry(text, pos, &entry.parsed, &entry.end); !parsed) {
      return LineErrorAt(text, entry.end, parsed.error().detail);
    }
    if (SameName(TextView<Unit>(entry.parsed.name), name)) {
      if (*found) return LineErrorAt(text, pos, "second value of the name being written");
      *found = std::move(entry);
    }
    pos = entry.end;
  }
  return Succeeded();
}

}  // namespace


template <typename Unit>
KeyPlan<Unit> PlanCreateKey(NonDeduced<TextView<Unit>> text, const KeyScan<Unit>& scan,
                            const std::vector<Text<Unit>>& key_names) {
  KeyPlan<Unit> plan;
  if (scan.depth == key_names.size()) return plan;
  plan.created = true;
  plan.splice = AddMissingSections<Unit>(text, scan, key_names, nullptr);
  return plan;
}

template <typename Unit>
StoreResult PlanSetValue(NonDeduced<TextView<Unit>> text, const KeyScan<Unit>& scan,
                         const std::vector<Text<Unit>>& key_names, const HiveValue<Unit>& value,
                         std::optional<HiveSplice<Unit>>* splice) {
  const Text<Unit>& line_end = scan.line_end;
  splice->reset();
  // A registry editor would add the zero on import: the file cannot hold
  // what the registry would.
  if (IsStringType(value.type) && !value.bytes.empty() && !EndsInZeroUnit<Unit>(value.bytes)) {
    return Failure(kStatusInvalidParameter,
                   "string data without its terminating zero, which a registry "
                   "editor adds");
  }
  if (scan.second_section) {
    return LineErrorAt(text, *scan.second_section, "second section for the key being written");
  }
  if (scan.own_section) {
    std::optional<FoundValue<Unit>> found;
    if (StoreResult result = FindValue(text, *scan.own_section, value.name, &found); !result) {
      return result;
    }
    HiveSplice<Unit> edit;
    if (!found) {
      edit.offset = AfterLineAt(text, scan.own_section->values_end, line_end);
      edit.insert = LineStartAt(text, edit.offset, line_end) +
                    FormatValueLine(value.name, value.type, value.bytes, line_end) + line_end;
      edit = ClosingDangling(text, scan, std::move(edit));
    } else if (found->parsed.type == value.type && found->parsed.bytes == value.bytes) {
      return Succeeded();
    } else {
      // The stored spelling of the name stays.
      edit.offset = found->begin;
      edit.erase = found->end - found->begin;
      edit.insert = FormatValueLine(TextView<Unit>(found->parsed.name), value.type,
                                    value.bytes, line_end);
      edit.insert += LineEndBefore(text, found->end);
    }
    *splice = std::move(edit);
    return Succeeded();
  }
  if (scan.depth < key_names.size()) {
    *splice = AddMissingSections<Unit>(text, scan, key_names, &value);
    return Succeeded();
  }
  // The key exists only through sections below it (or is the root): its
  // own section goes in front of them, as a registry editor would order it.
  Text<Unit> section_line = FormatSectionLine(TextView<Unit>(scan.existing_path));
  Text<Unit> entry = FormatValueLine(value.name, value.type, value.bytes, line_end);
  HiveSplice<Unit> edit;
  if (scan.first_below) {
    edit.offset = *scan.first_below;
    edit.insert = section_line + line_end + entry + line_end + line_end;
  } else {
    edit.offset = text.size();
    const Text<Unit> line_start = LineStartAt(text, edit.offset, line_end);
    edit.insert = line_start + (line_start.empty() ? SeparatorAt(text, edit.offset, line_end) : line_end) +
                  section_line + line_end + entry + line_end;
    edit = ClosingDangling(text, scan, std::move(edit));
  }
  *splice = std::move(edit);
  return Succeeded();
}

template <typename Unit>
StoreResult PlanDeleteValue(NonDeduced<TextView<Unit>> text, const KeyScan<Unit>& scan,
                            NonDeduced<TextView<Unit>> name,
                            std::optional<HiveSplice<Unit>>* splice) {
  splice->reset();
  if (scan.second_section) {
    return LineErrorAt(text, *scan.second_section, "second section for the key being written");
  }
  if (!scan.own_section) return Succeeded();
  std::optional<FoundValue<Unit>> found;
  if (StoreResult result = FindValue(text, *scan.own_section, name, &found); !result) return result;
  if (found) {
    HiveSplice<Unit> edit;
    edit.offset = found->begin;
    edit.erase = found->end - found->begin;
    *splice = std::move(edit);
  }
  return Succeeded();
}

template <typename Unit>
StoreResult PlanDeleteKeys(NonDeduced<TextView<Unit>> text,
                           const std::vector<std::vector<Text<Unit>>>& keys,
                           std::vector<HiveSplice<Unit>>* splices) {
  splices->clear();
  // Each key's path folded, its names apart by a backslash (no key name
  // holds one); a section goes where one of its leading paths is there.
  std::unordered_set<std::u16string> deleted;
  bool root = false;  // every section goes
  for (const std::vector<Text<Unit>>& names : keys) {
    root = root || names.empty();
    std::u16string path;
    for (const Text<Unit>& name : names) {
      if (!path.empty()) path += u'\\';
      path += FoldedName(TextView<Unit>(name));
    }
    deleted.insert(std::move(path));
  }
  // Each section's line, and whether it is of a key deleted or below one.
  std::vector<std::pair<std::size_t, bool>> sections;
  std::u16string path;
  const auto take = [&](const SectionSeen<Unit>& seen) {
    bool gone = root;
    path.clear();
    ForEachKeyName(seen.path, [&](TextView<Unit> name) {
      if (!path.empty()) path += u'\\';
      path += FoldedName(name);
      gone = gone || deleted.count(path) != 0;
      return !gone;
    });
    sections.emplace_back(seen.span.begin, gone);
    return true;
  };
  if (StoreResult result = CheckHive<Unit>(text, take); !result) return result;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!sections[i].second) continue;
    const std::size_t begin = sections[i].first;
    while (i + 1 < sections.size() && sections[i + 1].second) ++i;
    const std::size_t end = i + 1 < sections.size() ? sections[i + 1].first : text.size();
    HiveSplice<Unit> edit;
    edit.offset = begin;
    edit.erase = end - begin;
    splices->push_back(std::move(edit));
  }
  return Succeeded();
}

template <typename Unit>
StoreResult PlanDeleteKey(NonDeduced<TextView<Unit>> text, const std::vector<Text<Unit>>& key_names,
                          std::vector<HiveSplice<Unit>>* splices) {
  return PlanDeleteKeys<Unit>(text, {key_names}, splices);
}

#define REGPUT_HIVE_EDIT_FOR(Unit)                                                                 \
  template KeyPlan<Unit> PlanCreateKey<Unit>(NonDeduced<TextView<Unit>>, const KeyScan<Unit>&,     \
                                             const std::vector<Text<Unit>>&);                      \
  template StoreResult PlanSetValue<Unit>(NonDeduced<TextView<Unit>>, const KeyScan<Unit>&,        \
                                          const std::vector<Text<Unit>>&, const HiveValue<Unit>&,  \
                                          std::optional<HiveSplice<Unit>>*);                       \
  template StoreResult PlanDeleteValue<Unit>(NonDeduced<TextView<Unit>>, const KeyScan<Unit>&,     \
                                             NonDeduced<TextView<Unit>>,                           \
                                             std::optional<HiveSplice<Unit>>*);                    \
  template StoreResult PlanDeleteKey<Unit>(                                                        \
      NonDeduced<TextView<Unit>>, const std::vector<Text<Unit>>&, std::vector<HiveSplice<Unit>>*); \
  template StoreResult PlanDeleteKeys<Unit>(NonDeduced<TextView<Unit>>,                            \
                                            const std::vector<std::vector<Text<Unit>>>&,           \
                                            std::vector<HiveSplice<Unit>>*);
REGPUT_HIVE_EDIT_FOR(char)
REGPUT_HIVE_EDIT_FOR(char16_t)
REGPUT_HIVE_EDIT_FOR(char32_t)
#undef REGPUT_HIVE_EDIT_FOR
