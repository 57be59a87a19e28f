#include "hive_text.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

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

// A section as the pass met it, and how it stands to the key.
struct SectionSeen {
  SectionSpan span;
  std::string_view path;  // below the root, as the file spells it
  SectionMatch match;
};

// Checks every line from `begin` (the line after the header, or a section
// line) to the end of `text`, and hands each section to `on_section` once
// its values have ended; stops, false, if that returns false.
template <class OnSection>
bool CheckLines(std::string_view text, std::size_t begin, OnSection&& on_section,
                HiveProblem* problem) {
  std::optional<SectionSeen> current;  // its match is left to `on_section`
  std::string error;
  for (std::size_t pos = begin; pos < text.size();) {
    if (current && text[pos] == '"') {
      std::size_t after_entry = SkipPlainStringEntries(text, pos);
      if (after_entry > pos || SkipPlainEntry(text, pos, &after_entry)) {
        current->span.values_end = pos = after_entry;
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
      if (current && !on_section(*current)) return false;
      current = SectionSeen{SectionSpan{pos, next, next}, path, SectionMatch()};
    } else if (content[0] == '"' || content[0] == '@') {
      if (!current) return Refuse(text, pos, "value before the first section", problem);
      if (!ParseValueEntry(text, pos, nullptr, &next, &error)) {
        return Refuse(text, next, error, problem);
      }
      current->span.values_end = next;
    } else {
      return Refuse(text, pos, "neither a section, a value nor a comment", problem);
    }
    // The fast paths above pass no NUL; whatever else passed may hold one.
    if (const void* nul = std::memchr(text.data() + pos, '\0', next - pos)) {
      return Refuse(text, static_cast<const char*>(nul) - text.data(), kNulReason, problem);
    }
    pos = next;
  }
  return !current || on_section(*current);
}

// Follows the sections in the order of the file and fills a KeyScan for the
// key of `pieces`.
class KeyMatcher {
 public:
  KeyMatcher(const std::vector<std::string>& pieces, KeyScan* scan)
      : pieces_(pieces), scan_(scan), runs_(pieces.size() + 1) {}

  SectionSeen Matched(SectionSeen section) const {
    section.match = MatchSection(section.path, pieces_);
    return section;
  }

  // `section` as Matched gave it.
  void Add(const SectionSeen& section) {
    const SectionMatch& match = section.match;
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      if (k > match.shared) {
        runs_[k].open = false;
      } else if (!runs_[k].started) {
        runs_[k].started = runs_[k].open = true;
        runs_[k].first_begin = section.span.begin;
      }
      if (k <= match.shared && runs_[k].open) runs_[k].end = section.span.values_end;
    }
    if (!any_section_ || match.shared > scan_->depth) {
      scan_->depth = match.shared;
      deepest_path_ = section.path;
    }
    any_section_ = true;
    if (match.exact) {
      if (!scan_->own) {
        scan_->own = section.span;
      } else if (!scan_->own_again) {
        scan_->own_again = section.span.begin;
      }
    }
  }

  void Finish(std::size_t text_size) {
    const SubtreeRun& deepest = runs_[scan_->depth];
    scan_->existing_path = std::string(LeadingPieces(deepest_path_, scan_->depth));
    scan_->subtree_end = deepest.started ? deepest.end : text_size;
    if (runs_.back().started) scan_->first_below = runs_.back().first_begin;
  }

 private:
  const std::vector<std::string>& pieces_;
  KeyScan* scan_;
  std::vector<SubtreeRun> runs_;
  std::string_view deepest_path_;
  bool any_section_ = false;
};

// Below this much text per thread, starting one costs more than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
constexpr std::size_t kMostThreads = 8;
// Sections a part may keep for the matcher; a hive needing more (sections
// that alternate in how they stand to the key) is checked in one pass,
// which keeps none.
constexpr std::size_t kMostSectionsPerPart = 4096;

// A stretch of the text from a section line to the next stretch, checked on
// a thread of its own.
struct TextPart {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<SectionSeen> sections;
  bool checked = false;
};

// Up to `count` parts of the lines from `begin`, each after the first
// starting at a section line. A line that starts with `[` cannot go on an
// entry before it, so every part is checked as it would be in one pass;
// whatever a part cannot tell from its own lines (hex data continued past
// its end) it refuses.
std::vector<TextPart> SplitAtSections(std::string_view text, std::size_t begin,
                                      std::size_t count) {
  std::vector<TextPart> parts(1);
  parts[0].begin = begin;
  const std::size_t step = (text.size() - begin) / count;
  for (std::size_t i = 1; i < count && step > 0; ++i) {
    // Looking no further than the next split keeps this one pass at most.
    const std::size_t from = std::max(begin + i * step - 1, parts.back().begin);
    const std::size_t found = text.substr(0, begin + (i + 1) * step).find("\n[", from);
    if (found == std::string_view::npos) continue;
    parts.back().end = found + 1;
    parts.emplace_back().begin = found + 1;
  }
  parts.back().end = text.size();
  return parts;
}

void CheckPart(std::string_view text, const KeyMatcher& matcher, TextPart* part) {
  // Sections in a row that share as many pieces with the key, none being
  // its own, tell the matcher no more than the first of them with the
  // values end of the last: most of a large hive is kept as a few entries.
  auto keep = [&matcher, part](const SectionSeen& seen) {
    SectionSeen section = matcher.Matched(seen);
    std::vector<SectionSeen>& kept = part->sections;
    if (!kept.empty() && !kept.back().match.exact && !section.match.exact &&
        kept.back().match.shared == section.match.shared) {
      kept.back().span.values_end = section.span.values_end;
    } else if (kept.size() < kMostSectionsPerPart) {
      kept.push_back(section);
    } else {
      return false;
    }
    return true;
  };
  try {
    HiveProblem ignored;  // a part refused or given up is checked again in one pass
    part->checked = CheckLines(text.substr(0, part->end), part->begin, keep, &ignored);
  } catch (...) {
    part->checked = false;
  }
}

// Checks the parts on threads, and hands their sections in order to
// `matcher`. False, with nothing handed over, when any part is refused,
// given up or not checked: the single pass then says exactly where and why.
bool CheckInParts(std::string_view text, std::size_t begin, std::size_t count,
                  KeyMatcher* matcher) {
  std::vector<TextPart> parts = SplitAtSections(text, begin, count);
  if (parts.size() < 2) return false;
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    threads.reserve(parts.size());
    for (; started < parts.size(); ++started) {
      threads.emplace_back(CheckPart, text, std::cref(*matcher), &parts[started]);
    }
  } catch (...) {
    // Fewer threads than parts: the rest are checked on this one.
  }
  CheckPart(text, *matcher, &parts[0]);
  for (std::size_t i = started; i < parts.size(); ++i) CheckPart(text, *matcher, &parts[i]);
  for (std::thread& thread : threads) thread.join();
  for (const TextPart& part : parts) {
    if (!part.checked) return false;
  }
  for (const TextPart& part : parts) {
    for (const SectionSeen& section : part.sections) matcher->Add(section);
  }
  return true;
}

// The processors this process may run on, which a CPU set may make fewer
// than the machine has.
std::size_t UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

std::size_t PartCount(std::size_t text_size) {
  if (text_size < 2 * kBytesPerThread) return 1;  // without asking the system
  return std::min({UsableProcessors(), kMostThreads, text_size / kBytesPerThread});
}

}  // namespace

bool ScanHive(std::string_view text, const std::vector<std::string>& pieces,
              KeyScan* scan, HiveProblem* problem) {
  return ScanHiveInParts(text, pieces, PartCount(text.size()), scan, problem);
}

bool ScanHiveInParts(std::string_view text, const std::vector<std::string>& pieces,
                     std::size_t parts, KeyScan* scan, HiveProblem* problem) {
  *scan = KeyScan();
  PhysicalLine first = LineAt(text, 0);
  if (first.content != kHiveHeader) {
    return Refuse(text, 0, "does not begin with the line REGEDIT4", problem);
  }
  bool crlf = first.next >= 2 && text[first.next - 1] == '\n' && text[first.next - 2] == '\r';
  bool lf = first.next >= 1 && text[first.next - 1] == '\n';
  scan->line_end = (lf && !crlf) ? "\n" : "\r\n";

  KeyMatcher matcher(pieces, scan);
  if (parts < 2 || !CheckInParts(text, first.next, parts, &matcher)) {
    auto add = [&matcher](const SectionSeen& section) {
      matcher.Add(matcher.Matched(section));
      return true;
    };
    if (!CheckLines(text, first.next, add, problem)) return false;
  }
  matcher.Finish(text.size());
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
