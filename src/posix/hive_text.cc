#include "hive_text.h"

#include <algorithm>
#include <unordered_set>

#include "reg_syntax.h"

const char kHiveHeader[] = "REGEDIT4";
const char kNewHiveText[] = "REGEDIT4\r\n";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::size_t CountLines(std::string_view text, std::size_t from, std::size_t to) {
  return static_cast<std::size_t>(
      std::count(text.begin() + from, text.begin() + to, '\n'));
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> pieces;
  if (path.empty()) return pieces;
  for (std::size_t start = 0;;) {
    std::size_t stop = path.find('\\', start);
    if (stop == std::string_view::npos) {
      pieces.push_back(path.substr(start));
      return pieces;
    }
    pieces.push_back(path.substr(start, stop - start));
    start = stop + 1;
  }
}

std::string JoinPath(const std::vector<std::string_view>& pieces) {
  std::string path;
  for (std::string_view piece : pieces) {
    if (!path.empty()) path += '\\';
    path += piece;
  }
  return path;
}

// How a section stands to the key being looked for.
struct SectionMatch {
  std::size_t shared = 0;  // leading pieces equal to the key's
  bool exact = false;      // the section is the key's own
};

SectionMatch MatchSection(const HiveSection& section,
                          const std::vector<std::string>& pieces) {
  std::vector<std::string_view> own = SplitPath(section.path);
  SectionMatch match;
  while (match.shared < own.size() && match.shared < pieces.size() &&
         SameName(own[match.shared], pieces[match.shared])) {
    ++match.shared;
  }
  match.exact = match.shared == pieces.size() && own.size() == pieces.size();
  return match;
}

// What the document holds of a key's path.
struct KeyLookup {
  std::vector<SectionMatch> matches;  // one per section
  std::size_t depth = 0;              // leading pieces that exist as keys
  std::optional<std::size_t> own;     // the key's own section
  std::string existing_path;          // the `depth` pieces, first spelling
};

KeyLookup LookUpKey(const HiveDocument& doc,
                    const std::vector<std::string>& pieces) {
  KeyLookup lookup;
  std::optional<std::size_t> deepest;
  for (std::size_t i = 0; i < doc.sections.size(); ++i) {
    SectionMatch match = MatchSection(doc.sections[i], pieces);
    lookup.matches.push_back(match);
    if (match.exact && !lookup.own) lookup.own = i;
    if (!deepest || match.shared > lookup.depth) {
      deepest = i;
      lookup.depth = match.shared;
    }
  }
  if (deepest && lookup.depth > 0) {
    std::vector<std::string_view> own = SplitPath(doc.sections[*deepest].path);
    own.resize(lookup.depth);
    lookup.existing_path = JoinPath(own);
  }
  return lookup;
}

// First section below (or at) the key of `depth` pieces, if any.
std::optional<std::size_t> FirstInSubtree(const KeyLookup& lookup,
                                          std::size_t depth) {
  for (std::size_t i = 0; i < lookup.matches.size(); ++i) {
    if (lookup.matches[i].shared >= depth) return i;
  }
  return std::nullopt;
}

// Where a section added below the key of `depth` pieces goes: after the
// last entry of the run of sections that make up that key's subtree.
std::size_t SubtreeEnd(std::string_view text, const HiveDocument& doc,
                       const KeyLookup& lookup, std::size_t depth) {
  std::optional<std::size_t> first = FirstInSubtree(lookup, depth);
  if (!first) return text.size();
  std::size_t last = *first;
  while (last + 1 < lookup.matches.size() &&
         lookup.matches[last + 1].shared >= depth) {
    ++last;
  }
  return doc.sections[last].values_end;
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
HiveSplice AddMissingSections(std::string_view text, const HiveDocument& doc,
                              const std::vector<std::string>& pieces,
                              const KeyLookup& lookup,
                              const HiveValue* value) {
  const std::string& le = doc.line_end;
  HiveSplice splice;
  splice.offset = SubtreeEnd(text, doc, lookup, lookup.depth);
  splice.insert = LineStartAt(text, splice.offset, le);
  std::string path = lookup.existing_path;
  for (std::size_t i = lookup.depth; i < pieces.size(); ++i) {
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

std::optional<FoundValue> FindValue(std::string_view text,
                                    const HiveSection& section,
                                    std::string_view name) {
  std::size_t pos = section.body;
  while (pos < section.values_end) {
    PhysicalLine line = LineAt(text, pos);
    std::string_view content = SkipBlanks(line.content);
    if (content.empty() || (content[0] != '"' && content[0] != '@')) {
      pos = line.next;
      continue;
    }
    FoundValue found;
    std::string error;
    found.begin = pos;
    // Already accepted by ParseHive, so it parses again.
    ParseValueEntry(text, pos, &found.parsed, &found.end, &error);
    if (SameName(found.parsed.name, name)) return found;
    pos = found.end;
  }
  return std::nullopt;
}

// The line end that closes the entry ending at `end`, or none.
std::string_view EntryLineEnd(std::string_view text, std::size_t end) {
  if (end >= 2 && text.substr(end - 2, 2) == "\r\n") return "\r\n";
  if (end >= 1 && text[end - 1] == '\n') return "\n";
  return "";
}

}  // namespace

bool ParseHive(std::string_view text, HiveDocument* doc, HiveProblem* problem) {
  doc->sections.clear();
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    *problem = {CountLines(text, 0, nul) + 1, "NUL byte (not REGEDIT4 text)"};
    return false;
  }
  PhysicalLine first = LineAt(text, 0);
  if (first.content != kHiveHeader) {
    *problem = {1, "does not begin with the line REGEDIT4"};
    return false;
  }
  bool crlf = first.next >= 2 && text[first.next - 1] == '\n' &&
              text[first.next - 2] == '\r';
  bool lf = first.next >= 1 && text[first.next - 1] == '\n';
  doc->line_end = (lf && !crlf) ? "\n" : "\r\n";

  std::unordered_set<std::string> section_names;
  std::unordered_set<std::string> value_names;
  std::size_t pos = first.next;
  std::size_t line_number = 2;
  while (pos < text.size()) {
    PhysicalLine line = LineAt(text, pos);
    std::string_view content = SkipBlanks(line.content);
    std::size_t next = line.next;
    std::string error;
    if (content.empty() || content[0] == ';') {
      // blank line or comment
    } else if (content[0] == '[') {
      HiveSection section;
      if (!ParseSectionLine(content, &section.path, &error)) {
        *problem = {line_number, error};
        return false;
      }
      if (!section_names.insert(FoldedName(section.path)).second) {
        *problem = {line_number, "second section for the same key"};
        return false;
      }
      section.begin = pos;
      section.body = section.values_end = next;
      doc->sections.push_back(std::move(section));
      value_names.clear();
    } else if (content[0] == '"' || content[0] == '@') {
      if (doc->sections.empty()) {
        *problem = {line_number, "value before the first section"};
        return false;
      }
      ParsedValue value;
      if (!ParseValueEntry(text, pos, &value, &next, &error)) {
        *problem = {line_number + CountLines(text, pos, next), error};
        return false;
      }
      if (!value_names.insert(FoldedName(value.name)).second) {
        *problem = {line_number, "second value of the same name in a section"};
        return false;
      }
      doc->sections.back().values_end = next;
    } else {
      *problem = {line_number, "neither a section, a value nor a comment"};
      return false;
    }
    line_number += CountLines(text, pos, next);
    pos = next;
  }
  return true;
}

std::string ApplySplice(std::string_view text, const HiveSplice& splice) {
  std::string result;
  result.reserve(text.size() - splice.erase + splice.insert.size());
  result.append(text.substr(0, splice.offset));
  result.append(splice.insert);
  result.append(text.substr(splice.offset + splice.erase));
  return result;
}

KeyPlan PlanCreateKey(std::string_view text, const HiveDocument& doc,
                      const std::vector<std::string>& pieces) {
  KeyLookup lookup = LookUpKey(doc, pieces);
  KeyPlan plan;
  if (lookup.depth == pieces.size()) return plan;
  plan.created = true;
  plan.splice = AddMissingSections(text, doc, pieces, lookup, nullptr);
  return plan;
}

std::optional<HiveSplice> PlanSetValue(std::string_view text,
                                       const HiveDocument& doc,
                                       const std::vector<std::string>& pieces,
                                       const HiveValue& value) {
  const std::string& le = doc.line_end;
  KeyLookup lookup = LookUpKey(doc, pieces);
  if (lookup.own) {
    const HiveSection& section = doc.sections[*lookup.own];
    std::optional<FoundValue> found = FindValue(text, section, value.name);
    HiveSplice splice;
    if (!found) {
      splice.offset = section.values_end;
      splice.insert = LineStartAt(text, splice.offset, le) +
                      FormatValueLine(value.name, value.type, value.bytes, le) +
                      le;
      return splice;
    }
    if (found->parsed.type == value.type && found->parsed.bytes == value.bytes) {
      return std::nullopt;
    }
    // The stored spelling of the name stays.
    splice.offset = found->begin;
    splice.erase = found->end - found->begin;
    splice.insert = FormatValueLine(found->parsed.name, value.type, value.bytes, le);
    splice.insert += EntryLineEnd(text, found->end);
    return splice;
  }
  if (lookup.depth < pieces.size()) {
    return AddMissingSections(text, doc, pieces, lookup, &value);
  }
  // The key exists only through sections below it (or is the root): its
  // own section goes in front of them, as a registry editor would order it.
  std::string section_line = FormatSectionLine(lookup.existing_path);
  std::string entry = FormatValueLine(value.name, value.type, value.bytes, le);
  HiveSplice splice;
  std::optional<std::size_t> first = FirstInSubtree(lookup, pieces.size());
  if (first) {
    splice.offset = doc.sections[*first].begin;
    splice.insert = section_line + le + entry + le + le;
  } else {
    splice.offset = text.size();
    splice.insert = LineStartAt(text, splice.offset, le) + le + section_line +
                    le + entry + le;
  }
  return splice;
}
