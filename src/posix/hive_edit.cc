#include "hive_edit.h"

#include "reg_syntax.h"
#include "registry_api.h"
#include "value_type.h"

namespace {

bool Refuse(std::string_view text, std::size_t offset, std::string reason, StoreError* error) {
  *error = LineErrorAt(text, offset, std::move(reason));
  return false;
}

// Text to insert at `offset` that starts on a line of its own.
std::string LineStartAt(std::string_view text, std::size_t offset,
                        const std::string& line_end) {
  return (offset > 0 && text[offset - 1] != '\n') ? line_end : std::string();
}

std::string SectionPath(const std::string& parent, std::string_view piece) {
  return parent.empty() ? std::string(piece) : parent + '\\' + std::string(piece);
}

// The missing keys of `pieces` as new sections after their ancestor's
// subtree, the last one holding `value` when there is one.
HiveSplice AddMissingSections(std::string_view text, const KeyScan& scan,
                              const std::vector<std::string>& pieces,
                              const HiveValue* value) {
  const std::string& le = scan.line_end;
  HiveSplice splice;
  splice.offset = scan.subtree_end;
  splice.insert = LineStartAt(text, splice.offset, le);
  std::string path = scan.existing_path;
  for (std::size_t i = scan.depth; i < pieces.size(); ++i) {
    path = SectionPath(path, pieces[i]);
    splice.insert += le + FormatSectionLine(path) + le;
  }
  if (value != nullptr) {
    splice.insert += FormatValueLine(value->name, value->type, value->bytes, le) + le;
  }
  return splice;
}

// A value entry found in a section, with the span it covers.
struct FoundValue {
  ParsedValue parsed;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The entry of `name` in `section`; refuses a second one.
bool FindValue(std::string_view text, const SectionSpan& section, std::string_view name,
               std::optional<FoundValue>* found, StoreError* error) {
  std::size_t pos = section.body;
  while (pos < section.values_end) {
    PhysicalLine line = LineAt(text, pos);
    if (ClassifyLine(line.content) != LineKind::kValue) {
      pos = line.next;
      continue;
    }
    FoundValue entry;
    StoreError ignored;
    entry.begin = pos;
    // Already accepted by ScanHive, so it parses again.
    ParseValueEntry(text, pos, &entry.parsed, &entry.end, &ignored);
    if (SameName(entry.parsed.name, name)) {
      if (*found) return Refuse(text, pos, "second value of the name being written", error);
      *found = std::move(entry);
    }
    pos = entry.end;
  }
  return true;
}

// The line end that closes the entry ending at `end`, or none.
std::string_view EntryLineEnd(std::string_view text, std::size_t end) {
  if (end >= 2 && text.substr(end - 2, 2) == "\r\n") return "\r\n";
  if (end >= 1 && text[end - 1] == '\n') return "\n";
  return "";
}

}  // namespace

SplicedText Splice(std::string_view text, const HiveSplice& splice) {
  return {text.substr(0, splice.offset), splice.insert,
          text.substr(splice.offset + splice.erase)};
}

std::string ApplySplice(std::string_view text, const HiveSplice& splice) {
  SplicedText parts = Splice(text, splice);
  std::string result;
  result.reserve(parts.before.size() + parts.inserted.size() + parts.after.size());
  result.append(parts.before).append(parts.inserted).append(parts.after);
  return result;
}

KeyPlan PlanCreateKey(std::string_view text, const KeyScan& scan,
                      const std::vector<std::string>& pieces) {
  KeyPlan plan;
  if (scan.depth == pieces.size()) return plan;
  plan.created = true;
  plan.splice = AddMissingSections(text, scan, pieces, nullptr);
  return plan;
}

bool PlanSetValue(std::string_view text, const KeyScan& scan,
                  const std::vector<std::string>& pieces, const HiveValue& value,
                  std::optional<HiveSplice>* splice, StoreError* error) {
  const std::string& le = scan.line_end;
  splice->reset();
  // A registry editor would add the zero on import: the file cannot hold
  // what the registry would.
  if (IsStringType(value.type) && !value.bytes.empty() && value.bytes.back() != '\0') {
    error->status = ERROR_INVALID_PARAMETER;
    error->detail = "string data without its terminating zero, which a registry editor adds";
    error->line = 0;
    return false;
  }
  if (scan.own_again) {
    return Refuse(text, *scan.own_again, "second section for the key being written", error);
  }
  if (scan.own) {
    std::optional<FoundValue> found;
    if (!FindValue(text, *scan.own, value.name, &found, error)) return false;
    HiveSplice edit;
    if (!found) {
      edit.offset = scan.own->values_end;
      edit.insert = LineStartAt(text, edit.offset, le) +
                    FormatValueLine(value.name, value.type, value.bytes, le) + le;
    } else if (found->parsed.type == value.type && found->parsed.bytes == value.bytes) {
      return true;
    } else {
      // The stored spelling of the name stays.
      edit.offset = found->begin;
      edit.erase = found->end - found->begin;
      edit.insert = FormatValueLine(found->parsed.name, value.type, value.bytes, le);
      edit.insert += EntryLineEnd(text, found->end);
    }
    *splice = std::move(edit);
    return true;
  }
  if (scan.depth < pieces.size()) {
    *splice = AddMissingSections(text, scan, pieces, &value);
    return true;
  }
  // The key exists only through sections below it (or is the root): its
  // own section goes in front of them, as a registry editor would order it.
  std::string section_line = FormatSectionLine(scan.existing_path);
  std::string entry = FormatValueLine(value.name, value.type, value.bytes, le);
  HiveSplice edit;
  if (scan.first_below) {
    edit.offset = *scan.first_below;
    edit.insert = section_line + le + entry + le + le;
  } else {
    edit.offset = text.size();
    edit.insert = LineStartAt(text, edit.offset, le) + le + section_line + le + entry + le;
  }
  *splice = std::move(edit);
  return true;
}
