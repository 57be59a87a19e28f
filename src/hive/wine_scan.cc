// SPDX-License-Identifier: MIT
// The reader of a Wine registry file, line by line as Wine's loader reads
// it (an LF ends a line, a CR before it is dropped), and one section read
// alone.
#include "wine_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "hex_digits.h"
#include "name_limits.h"
#include "plain_text_scan.h"
#include "wine_plain_values.h"
#include "wine_scanner.h"

std::size_t WineLineNumberAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

namespace {

// C's isspace, which the loader skips before a line and around `=`; but
// for CR, which inside a line is refused.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool OnlyBlanksFrom(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (!IsSpace(line[i])) return false;
  }
  return true;
}

}  // namespace

// A last line without its line end is read as Wine reads it, whole; a
// line that continues past the end of the file is refused.
bool WineScanner::NextLine(std::size_t at, WineLine* line) {
  if (at >= limit_) {
    return Refuse(at, "a line continued past the end of the file: the file may have been cut "
                      "short, and Wine would read only what was written of it");
  }
  const std::size_t lf = text_.find('\n', at);
  if (lf == std::string_view::npos) {
    line->begin = at;
    line->content = text_.substr(at);
    line->next = text_.size();
    return true;
  }
  std::size_t end = lf;
  if (end > at && text_[end - 1] == '\r') --end;
  line->begin = at;
  line->content = text_.substr(at, end - at);
  line->next = lf + 1;
  return true;
}

// A CR or a NUL in a line no reader of its parts looks at (a comment, an
// option Wine does not read): the readers refuse every other byte they do
// not take.
bool WineScanner::CheckPlainLine(const WineLine& line) {
  const std::size_t at = line.begin;
  const char* const begin = line.content.data();
  const std::size_t size = line.content.size();
  if (const void* cr = std::memchr(begin, '\r', size)) {
    return Refuse(at + static_cast<std::size_t>(static_cast<const char*>(cr) - begin),
                  "a CR without an LF after it, which Wine reads as part of the line (Wine "
                  "ends lines with LF, or CR LF)");
  }
  if (const void* nul = std::memchr(begin, '\0', size)) {
    return Refuse(at + static_cast<std::size_t>(static_cast<const char*>(nul) - begin),
                  "a NUL byte, which Wine reads as the end of the line");
  }
  return true;
}

bool WineScanner::ReadHeader(std::size_t* next) {
  if (text_.substr(0, 3) == "\xef\xbb\xbf") {
    return Refuse(0, "a byte-order mark before the header: Wine refuses the whole file and "
                     "starts with an empty HKEY_CURRENT_USER");
  }
  const std::size_t lf = text_.find('\n');
  const std::size_t cr = text_.find('\r');
  if (cr != std::string_view::npos && (lf == std::string_view::npos || cr + 1 < lf)) {
    return Refuse(0, "lines that end in CR alone: Wine reads the whole file as one line, "
                     "refuses it and starts with an empty HKEY_CURRENT_USER");
  }
  WineLine line;
  if (!NextLine(0, &line)) return false;
  if (line.content != kWineHeader) {
    return Refuse(0, std::string("a header other than the line \"") + kWineHeader +
                         "\" alone (Wine refuses the whole file and starts with an empty "
                         "HKEY_CURRENT_USER)");
  }
  if (text_[line.next - 2] == '\r') scan_->line_end = "\r\n";
  *next = line.next;
  return true;
}

namespace {

// What `path` is to the key: how many names they share, and which comes
// first in Wine's order.
struct PathRelation {
  std::size_t common = 0;
  int order = 0;
};
// `known`: how many leading names are known to match already.
PathRelation RelationOf(const WinePath& path, const WinePath& key, std::size_t known = 0) {
  PathRelation relation;
  relation.common = known;
  const std::size_t shared = std::min(path.size(), key.size());
  while (relation.common < shared &&
         CompareWineNames(path[relation.common], key[relation.common]) == 0) {
    ++relation.common;
  }
  if (relation.common < shared) {
    relation.order = CompareWineNames(path[relation.common], key[relation.common]);
  } else if (path.size() != key.size()) {
    relation.order = path.size() < key.size() ? -1 : 1;
  }
  return relation;
}

bool IsWow6432Node(const WineName& name) { return CompareWineNames(name, kWow6432Node) == 0; }

}  // namespace

bool WineScanner::ReadSection(const WineLine& line) {
  std::size_t p = 0;
  while (IsSpace(line.content[p])) ++p;
  std::size_t end = 0;
  // Most paths hold nothing to unescape: their names are split in place.
  const bool plain = SplitPlainWinePath(line.content, p + 1, &plain_names_, &end);
  if (plain) {
    ++end;
  } else if (!ReadName(line, p + 1, ']', &whole_, &end)) {
    return false;
  }
  std::size_t digits = end;
  while (digits < line.content.size() && IsSpace(line.content[digits])) ++digits;
  std::size_t after = digits;
  while (after < line.content.size() && line.content[after] >= '0' &&
         line.content[after] <= '9') {
    ++after;
  }
  // Wine reads the seconds as sscanf's " %u" does, and nothing after them.
  if (after - digits > 10) {
    return Refuse(line.begin + digits, "a time stamp of more than 10 digits, which Wine reads "
                                       "as another time");
  }
  // The section before ends here, while path_ is still its path.
  EndSection(line.begin);
  if (plain) {
    TakePlainPath(line);
  } else if (!SplitPath(line)) {
    return false;
  }
  in_section_ = true;
  section_ = WineSection();
  section_.begin = line.begin;
  section_.close = line.begin + end - 1;
  section_.stamp_end = line.begin + after;
  section_.body = line.next;
  section_.last_end = line.next;
  RelateToKey(line.begin);
  return true;
}

// The names of the section's path (whole_) into path_, whose strings keep
// their room from section to section.
bool WineScanner::SplitPath(const WineLine& line) {
  unchanged_ = 0;
  std::size_t names = 0;
  if (!whole_.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = whole_.find(u'\\', start);
      if (names == path_.size()) path_.emplace_back();
      WineName& name = path_[names++];
      name.assign(whole_, start, slash == WineName::npos ? WineName::npos : slash - start);
      if (name.empty()) {
        return Refuse(line.begin, "an empty key name in the path (a leading, trailing or "
                                  "doubled \\\\), which Wine reads as other keys");
      }
      if (name.size() > kMaxKeyNameLength) {
        return Refuse(line.begin, "a key name longer than " + std::to_string(kMaxKeyNameLength) +
                                      " characters, which Wine refuses with the values after it");
      }
      if (slash == WineName::npos) break;
      start = slash + 1;
    }
  }
  path_.resize(names);
  return true;
}

// The names of a plain path (plain_names_) into path_, widened.
void WineScanner::TakePlainPath(const WineLine& line) {
  const std::size_t before = path_.size();
  path_.resize(plain_names_.size());
  unchanged_ = 0;
  bool same = true;
  for (std::size_t i = 0; i < plain_names_.size(); ++i) {
    const std::string_view name = line.content.substr(
        plain_names_[i].begin, plain_names_[i].end - plain_names_[i].begin);
    WineName& taken = path_[i];
    // A section's path mostly shares its first names with the one before.
    same = same && i < before && taken.size() == name.size() &&
           std::equal(name.begin(), name.end(), taken.begin(),
                      [](char c, char16_t u) { return static_cast<unsigned char>(c) == u; });
    if (same) {
      ++unchanged_;
    } else {
      taken.assign(name.begin(), name.end());
    }
  }
}

// What the section just begun at `begin` is to the key: how far it spells
// the key's names, whether it leads a 32-bit view below it, whether it is
// the first to sort after the key, and its role.
void WineScanner::RelateToKey(std::size_t begin) {
  // The names the path shares with the last one matched the key as far as
  // that one did.
  const PathRelation relation =
      RelationOf(path_, key_, std::min({unchanged_, last_common_, path_.size(), key_.size()}));
  last_common_ = relation.common;
  if (relation.common > spelled_depth_) {
    for (std::size_t i = spelled_depth_; i < relation.common; ++i) scan_->spelled[i] = path_[i];
    spelled_depth_ = relation.common;
  }
  scan_->existing = std::max(scan_->existing, relation.common);
  // A section below key[0..d) + Wow6432Node leads a 32-bit view there.
  if (relation.common < path_.size() && relation.common <= key_.size() &&
      IsWow6432Node(path_[relation.common])) {
    scan_->wow64_below[relation.common] = true;
  }
  if (relation.order > 0 && !insert_found_) {
    scan_->insert_at = begin;
    insert_found_ = true;
  }
  role_ = Role::kOther;
  if (every_section_own_) {
    role_ = Role::kOwn;
  } else if (relation.order == 0) {
    if (scan_->own) {
      scan_->second_section = true;
    } else {
      role_ = Role::kOwn;
    }
  } else if (relation.common == path_.size() && path_.size() < key_.size() &&
             (!scan_->ancestor || path_.size() > ancestor_depth_)) {
    role_ = Role::kAncestor;
    ancestor_depth_ = path_.size();
  }
}

void WineScanner::EndSection(std::size_t next) {
  if (!in_section_) return;
  section_.next = next;
  if (sink_ != nullptr) {
    (*sink_)(WineSectionSeen{section_.begin, section_.body, section_.last_end, next}, path_);
  }
  if (role_ == Role::kOwn) {
    scan_->own = std::move(section_);
  } else if (role_ == Role::kAncestor) {
    section_.values.clear();
    scan_->ancestor = std::move(section_);
  }
  in_section_ = false;
}

bool WineScanner::ReadOption(const WineLine& line, std::size_t p) {
  const std::string_view option = line.content.substr(p);
  if (!in_section_) {
    if (option.substr(0, 6) == "#arch=") {
      const std::string_view arch = option.substr(6);
      if (arch != "win32" && arch != "win64") {
        return Refuse(line.begin, "an #arch other than win32 or win64: Wine refuses the whole "
                                  "file and starts with an empty HKEY_CURRENT_USER");
      }
      if (!scan_->arch.empty() && scan_->arch != arch) {
        return Refuse(line.begin, "a second #arch of the other kind: Wine refuses the whole "
                                  "file and starts with an empty HKEY_CURRENT_USER");
      }
      scan_->arch = std::string(arch);
      return true;
    }
    return CheckPlainLine(line);
  }
  section_.last_end = line.next;
  if (option.substr(0, 6) == "#time=") {
    std::size_t digits = 6;
    while (digits < option.size() && HexDigitOf(option[digits]) >= 0) ++digits;
    if (digits == 6 || digits > 6 + 16 || digits != option.size()) {
      return Refuse(line.begin, "a #time that is not up to 16 hex digits, which Wine reads "
                                "as another time");
    }
    section_.time_begin = line.begin + p;
    section_.time_end = line.begin + line.content.size();
    return true;
  }
  section_.kept_for_itself = true;
  if (option.substr(0, 7) == "#class=") {
    WineName name;
    std::size_t end = 0;
    if (option.size() < 8 || option[7] != '"') {
      return Refuse(line.begin, "a #class without its quotes, which Wine does not read");
    }
    if (!ReadName(line, p + 8, '"', &name, &end)) return false;
    if (!OnlyBlanksFrom(line.content, end)) {
      return Refuse(line.begin + end, "something after the class's closing quote");
    }
    return true;
  }
  return CheckPlainLine(line);
}

// Wine's loader reads no comment; but the one Wine's save writes before the
// first key says whose keys the file holds, which the scan keeps
// (CheckWineRoot).
bool WineScanner::ReadComment(const WineLine& line, std::size_t p) {
  if (!CheckPlainLine(line)) return false;
  if (in_section_) {
    section_.kept_for_itself = true;
    return true;
  }
  static constexpr std::string_view kRelative = ";; All keys relative to ";
  const std::string_view comment = line.content.substr(p);
  if (comment.substr(0, kRelative.size()) != kRelative || scan_->relative_to) return true;
  std::string_view root = comment.substr(kRelative.size());
  while (!root.empty() && IsSpace(root.back())) root.remove_suffix(1);
  scan_->relative_to = std::string(root);
  scan_->relative_at = line.begin;
  return true;
}

StoreResult CheckWineRoot(std::string_view text, const WineScan& scan, WineRoot root) {
  if (!scan.relative_to) return Succeeded();
  const std::string_view named = *scan.relative_to;
  // The second forms are what Wine wrote before the REGISTRY root, which it
  // reads still (measured: Wine 8 rewrites the line at its save).
  const bool user = named.substr(0, 18) == "REGISTRY\\\\User\\\\S-" ||
                    named.substr(0, 10) == "\\\\User\\\\S-";
  const bool machine = named == "REGISTRY\\\\Machine" || named == "\\\\Machine";
  if (root == WineRoot::kUser ? user : machine) return Succeeded();
  std::string whose = "the keys of " + std::string(named);
  if (machine) {
    whose = "the machine's keys (HKEY_LOCAL_MACHINE: a prefix's system.reg)";
  } else if (named == "REGISTRY\\\\User\\\\.Default" || named == "\\\\User\\\\.Default") {
    whose = "the default profile's keys (a prefix's userdef.reg)";
  } else if (user) {
    whose = "a user's keys (HKEY_CURRENT_USER: a prefix's user.reg)";
  }
  const std::string wanted =
      root == WineRoot::kUser
          ? "not of the current user's (REGISTRY\\\\User\\\\S-...): this tool writes only "
            "HKEY_CURRENT_USER into it"
          : "not of the machine's (REGISTRY\\\\Machine): its keys go into user.reg";
  return LineError("a file of " + whose + ", " + wanted, WineLineNumberAt(text, scan.relative_at));
}

bool WineScanner::ReadHexData(WineLine line, std::size_t from, std::size_t* next) {
  std::size_t i = from;
  for (;;) {
    const std::string_view c = line.content;
    while (i < c.size() && HexDigitOf(c[i]) >= 0) {
      if (i + 1 >= c.size() || HexDigitOf(c[i + 1]) < 0) {
        return Refuse(line.begin + i, "a byte that is not two hex digits, which Wine reads "
                                      "otherwise");
      }
      i += 2;
      if (i < c.size() && c[i] == ',') ++i;
    }
    if (i < c.size() && c[i] == '\\' && i + 1 == c.size()) {
      if (!NextLine(line.next, &line)) return false;
      i = 0;
      while (i < line.content.size() && IsSpace(line.content[i])) ++i;
      continue;
    }
    if (!OnlyBlanksFrom(c, i)) {
      return Refuse(line.begin + i, "hex data Wine does not read (bytes are two hex digits "
                                    "between commas; a line is continued by a last \\): "
                                    "Wine would make the value empty");
    }
    *next = line.next;
    return true;
  }
}

// The data forms Wine's loader reads, by the tag each begins with.
constexpr std::string_view kStringTags[] = {"\"", "str:\"", "str(2):\"", "str(7):\""};
constexpr std::string_view kDwordTag = "dword:";
constexpr std::string_view kHexTag = "hex:";
constexpr std::string_view kTypedHexTag = "hex(";  // then the type in hex, then "):"
constexpr std::size_t kMostHexDigits = 8;          // of a dword, and of a type

// A value's data, from `at` of its first line; `*next` is where the line
// after its last begins.
bool WineScanner::ReadData(const WineLine& line, std::size_t at, std::size_t* next) {
  const std::string_view c = line.content;
  const std::string_view data = c.substr(at);
  for (std::string_view tag : kStringTags) {
    if (data.substr(0, tag.size()) != tag) continue;
    std::size_t end = 0;
    if (!ReadName(line, at + tag.size(), '"', nullptr, &end)) return false;
    if (!OnlyBlanksFrom(c, end)) {
      return Refuse(line.begin + end, "something after the string's closing quote, which Wine "
                                      "does not read");
    }
    *next = line.next;
    return true;
  }
  if (data.substr(0, kDwordTag.size()) == kDwordTag) {
    const std::size_t first = at + kDwordTag.size();
    std::size_t digits = first;
    while (digits < c.size() && HexDigitOf(c[digits]) >= 0) ++digits;
    if (digits == first || digits > first + kMostHexDigits || !OnlyBlanksFrom(c, digits)) {
      return Refuse(line.begin + at, "dword data that is not 1 to 8 hex digits, which Wine "
                                     "reads as another number");
    }
    *next = line.next;
    return true;
  }
  if (data.substr(0, kHexTag.size()) == kHexTag) {
    return ReadHexData(line, at + kHexTag.size(), next);
  }
  if (data.substr(0, kTypedHexTag.size()) == kTypedHexTag) {
    const std::size_t first = at + kTypedHexTag.size();
    std::size_t digits = first;
    while (digits < c.size() && HexDigitOf(c[digits]) >= 0) ++digits;
    if (digits == first || digits > first + kMostHexDigits || c.substr(digits, 2) != "):") {
      return Refuse(line.begin + at, "a hex(N) type that is not 1 to 8 hex digits, which Wine "
                                     "reads as another type");
    }
    return ReadHexData(line, digits + 2, next);
  }
  return Refuse(line.begin + at, "data of a form Wine does not read (\"...\", str(2):\"...\", "
                                 "str(7):\"...\", dword:, hex: or hex(N):, in lower case): "
                                 "Wine would make the value empty");
}

bool WineScanner::ReadValue(WineLine line, std::size_t* next) {
  std::size_t p = 0;
  while (IsSpace(line.content[p])) ++p;
  if (!in_section_) {
    return Refuse(line.begin, "a value before any key's section, which Wine drops");
  }
  const std::string_view c = line.content;
  std::size_t at = p + 1;
  // Only the key's own values are told apart by name.
  name_.clear();
  if (c[p] == '"' && !ReadName(line, p + 1, '"', role_ == Role::kOwn ? &name_ : nullptr, &at)) {
    return false;
  }
  while (at < c.size() && IsSpace(c[at])) ++at;
  if (at == c.size() || c[at] != '=') {
    return Refuse(line.begin + at, "a value name without = after it, which Wine drops");
  }
  ++at;
  while (at < c.size() && IsSpace(c[at])) ++at;
  if (!ReadData(line, at, next)) return false;
  section_.has_values = true;
  section_.last_end = *next;
  if (role_ == Role::kOwn) section_.values.push_back({name_, line.begin, *next});
  return true;
}

StoreResult WineScanner::Run() {
  *scan_ = WineScan();
  scan_->spelled = key_;
  scan_->wow64_below.assign(key_.size() + 1, false);
  std::size_t at = 0;
  if (!ReadHeader(&at) || !ReadLines(at)) return std::move(error_);
  EndSection(text_.size());
  if (!insert_found_) scan_->insert_at = text_.size();
  if (scan_->own) scan_->existing = key_.size();
  if (scan_->ancestor && ancestor_depth_ != scan_->existing) scan_->ancestor.reset();
  return Succeeded();
}

StoreResult WineScanner::RunPart(std::size_t begin, std::size_t limit) {
  *scan_ = WineScan();
  scan_->spelled = key_;
  scan_->wow64_below.assign(key_.size() + 1, false);
  limit_ = limit;
  if (!ReadLines(begin)) return std::move(error_);
  EndSection(limit);
  return Succeeded();
}

bool WineScanner::ReadLines(std::size_t at) {
  while (at < limit_) {
    // Only the key's own values are told apart, and only the stamps of the
    // key's and its parent's sections kept: other lines are passed over
    // where they are written as Wine writes them.
    if (in_section_ && role_ != Role::kOwn) {
      const std::size_t after = SkipPlainWineValues(text_, at, limit_, role_ == Role::kOther);
      if (after != at) {
        section_.has_values = true;
        section_.last_end = after;
        at = after;
        continue;
      }
    }
    WineLine line;
    if (!NextLine(at, &line)) return false;
    std::size_t p = 0;
    while (p < line.content.size() && IsSpace(line.content[p])) ++p;
    std::size_t next = line.next;
    if (p == line.content.size()) {
      at = next;
      continue;
    }
    switch (line.content[p]) {
      case '[':
        if (!ReadSection(line)) return false;
        break;
      case '@':
      case '"':
        if (!ReadValue(line, &next)) return false;
        break;
      case '#':
        if (!ReadOption(line, p)) return false;
        break;
      case ';':
        if (!ReadComment(line, p)) return false;
        break;
      default:
        return Refuse(line.begin, "a line Wine does not read (not a key, a value, an option or "
                                  "a comment), which it would drop");
    }
    at = next;
  }
  return true;
}

const WineName kWow6432Node = u"Wow6432Node";

std::optional<std::size_t> Wow64TurnOf(const WineScan& scan, const WinePath& key,
                                        std::size_t from) {
  for (std::size_t depth = std::max<std::size_t>(from, 1);
       depth <= scan.existing && depth < scan.wow64_below.size(); ++depth) {
    if (!scan.wow64_below[depth]) continue;
    if (depth < key.size() && IsWow6432Node(key[depth])) continue;
    return depth;
  }
  return std::nullopt;
}

bool ReadWineSection(std::string_view text, std::size_t begin, std::size_t next,
                     WineSection* section) {
  static const WinePath kNoKey;
  WineScan scan;
  WineScanner scanner(text.substr(0, next), kNoKey, &scan);
  scanner.ReadEverySectionAsOwn();
  if (!scanner.RunPart(begin, next) || !scan.own || scan.second_section) return false;
  *section = std::move(*scan.own);
  return true;
}

