#include "hive_text.h"

#include <algorithm>
#include <cstring>

#include "reg_syntax.h"

const char kHiveHeader[] = "REGEDIT4";
const char kNewHiveText[] = "REGEDIT4\r\n";

namespace {

const char kNulReason[] = "NUL byte (not REGEDIT4 text)";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

bool Refuse(std::string_view text, std::size_t offset, std::string reason,
            HiveProblem* problem) {
  // A NUL up to the end of the refused line says more than its syntax.
  std::size_t nul = text.substr(0, LineAt(text, offset).next).find('\0');
  if (nul != std::string_view::npos) {
    offset = nul;
    reason = kNulReason;
  }
  problem->line = static_cast<std::size_t>(
                      std::count(text.begin(), text.begin() + offset, '\n')) + 1;
  problem->reason = std::move(reason);
  return false;
}

// How a section stands to the key being looked for.
struct SectionMatch {
  std::size_t shared = 0;  // leading pieces equal to the key's
  bool exact = false;      // the section is the key's own
};

SectionMatch MatchSection(std::string_view path, const std::vector<std::string>& pieces) {
  SectionMatch match;
  if (path.empty()) {
    match.exact = pieces.empty();
    return match;
  }
  for (std::size_t start = 0;;) {
    std::size_t stop = path.find('\\', start);
    std::string_view piece = path.substr(start, stop - start);
    if (match.shared == pieces.size() || !SameName(piece, pieces[match.shared])) {
      return match;  // a piece past the key's, or one that differs
    }
    ++match.shared;
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  match.exact = match.shared == pieces.size();
  return match;
}

// The first `count` pieces of `path`.
std::string_view LeadingPieces(std::string_view path, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t stop = path.find('\\', at);
    if (stop == std::string_view::npos) return path;
    if (i + 1 == count) return path.substr(0, stop);
    at = stop + 1;
  }
  return std::string_view();
}

// The first run of consecutive sections at or below the key of some depth:
// a section added below that key goes after it.
struct SubtreeRun {
  bool started = false;
  bool open = false;
  std::size_t first_begin = 0;
  std::size_t end = 0;
};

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
               std::optional<FoundValue>* found, HiveProblem* problem) {
  std::size_t pos = section.body;
  while (pos < section.values_end) {
    PhysicalLine line = LineAt(text, pos);
    std::string_view content = SkipBlanks(line.content);
    if (content.empty() || (content[0] != '"' && content[0] != '@')) {
      pos = line.next;
      continue;
    }
    FoundValue entry;
    std::string error;
    entry.begin = pos;
    // Already accepted by ScanHive, so it parses again.
    ParseValueEntry(text, pos, &entry.parsed, &entry.end, &error);
    if (SameName(entry.parsed.name, name)) {
      if (*found) return Refuse(text, pos, "second value of the name being written", problem);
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

bool ScanHive(std::string_view text, const std::vector<std::string>& pieces,
              KeyScan* scan, HiveProblem* problem) {
  *scan = KeyScan();
  PhysicalLine first = LineAt(text, 0);
  if (first.content != kHiveHeader) {
    return Refuse(text, 0, "does not begin with the line REGEDIT4", problem);
  }
  bool crlf = first.next >= 2 && text[first.next - 1] == '\n' && text[first.next - 2] == '\r';
  bool lf = first.next >= 1 && text[first.next - 1] == '\n';
  scan->line_end = (lf && !crlf) ? "\n" : "\r\n";

  const std::size_t n = pieces.size();
  std::vector<SubtreeRun> runs(n + 1);
  std::optional<SectionSpan> current;
  SectionMatch current_match;
  std::string_view deepest_path;
  bool any_section = false;
  auto finish_section = [&] {
    if (!current) return;
    for (std::size_t k = 0; k <= current_match.shared; ++k) {
      if (runs[k].open) runs[k].end = current->values_end;
    }
    if (current_match.exact) {
      if (!scan->own) {
        scan->own = current;
      } else if (!scan->own_again) {
        scan->own_again = current->begin;
      }
    }
  };

  std::string error;
  for (std::size_t pos = first.next; pos < text.size();) {
    if (current && text[pos] == '"') {
      std::size_t after_entry = SkipPlainStringEntries(text, pos);
      if (after_entry > pos || SkipPlainEntry(text, pos, &after_entry)) {
        current->values_end = pos = after_entry;
        continue;
      }
    }
    PhysicalLine line = LineAt(text, pos);
    std::string_view content = SkipBlanks(line.content);
    std::size_t next = line.next;
    if (content.empty() || content[0] == ';') {
      // blank line or comment
    } else if (content[0] == '[') {
      std::string_view path;
      if (!ParseSectionLine(content, &path, &error)) return Refuse(text, pos, error, problem);
      finish_section();
      SectionMatch match = MatchSection(path, pieces);
      for (std::size_t k = 0; k <= n; ++k) {
        if (k > match.shared) {
          runs[k].open = false;
        } else if (!runs[k].started) {
          runs[k].started = runs[k].open = true;
          runs[k].first_begin = pos;
        }
      }
      if (!any_section || match.shared > scan->depth) {
        scan->depth = match.shared;
        deepest_path = path;
      }
      any_section = true;
      current = SectionSpan{pos, next, next};
      current_match = match;
    } else if (content[0] == '"' || content[0] == '@') {
      if (!current) return Refuse(text, pos, "value before the first section", problem);
      if (!ParseValueEntry(text, pos, nullptr, &next, &error)) {
        return Refuse(text, next, error, problem);
      }
      current->values_end = next;
    } else {
      return Refuse(text, pos, "neither a section, a value nor a comment", problem);
    }
    // The fast paths above pass no NUL; whatever else passed may hold one.
    if (const void* nul = std::memchr(text.data() + pos, '\0', next - pos)) {
      return Refuse(text, static_cast<const char*>(nul) - text.data(), kNulReason, problem);
    }
    pos = next;
  }
  finish_section();

  scan->existing_path = std::string(LeadingPieces(deepest_path, scan->depth));
  scan->subtree_end = runs[scan->depth].started ? runs[scan->depth].end : text.size();
  if (runs[n].started) scan->first_below = runs[n].first_begin;
  return true;
}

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
                  std::optional<HiveSplice>* splice, HiveProblem* problem) {
  const std::string& le = scan.line_end;
  splice->reset();
  if (scan.own_again) {
    return Refuse(text, *scan.own_again, "second section for the key being written", problem);
  }
  if (scan.own) {
    std::optional<FoundValue> found;
    if (!FindValue(text, *scan.own, value.name, &found, problem)) return false;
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
