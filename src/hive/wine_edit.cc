// SPDX-License-Identifier: MIT
// Planning an edit of a Wine registry file.
#include "wine_edit.h"

#include <algorithm>

namespace {

HiveSplice<char> SpliceOf(std::size_t offset, std::size_t erase, std::string insert) {
  HiveSplice<char> splice;
  splice.offset = offset;
  splice.erase = erase;
  splice.insert = std::move(insert);
  return splice;
}

// What a line added at `offset` begins with: after a last line without its
// line end, the first line added at the end brings that line end.
class LineStart {
 public:
  LineStart(std::string_view text, const std::string& line_end)
      : end_(text.size()), line_end_(line_end), pending_(!text.empty() && text.back() != '\n') {}
  std::string operator()(std::size_t offset, std::string lines) {
    if (!pending_ || offset != end_) return lines;
    pending_ = false;
    return line_end_ + lines;
  }

 private:
  std::size_t end_;
  const std::string& line_end_;
  bool pending_;
};

// A key's last-write time set to `now` in its section: the seconds after
// its path (any text after them stays) and its `#time` line (added after the
// section line, as Wine saves it, where the file had none).
void Touch(const WineSection& section, WineStamp now, const std::string& line_end,
           LineStart* line_start, std::vector<HiveSplice<char>>* splices) {
  splices->push_back(SpliceOf(section.close + 1, section.stamp_end - section.close - 1,
                              FormatWineSeconds(now)));
  if (section.time_begin) {
    splices->push_back(SpliceOf(*section.time_begin, section.time_end - *section.time_begin,
                                FormatWineTimeLine(now)));
  } else {
    splices->push_back(SpliceOf(section.body, 0,
                                (*line_start)(section.body, FormatWineTimeLine(now) + line_end)));
  }
}

// The sections from `begin` to `next` removed. The blank line before a
// section belongs to it in Wine's save; at the end of the file a section
// added brings its own. A blank line after a line continued by its last
// backslash is the hex data's, which it ends: it stays.
HiveSplice<char> Removal(std::string_view text, std::size_t begin, std::size_t next,
                         const std::string& eol) {
  const std::string blank = eol + eol;
  if (next == text.size() && begin >= blank.size() &&
      text.substr(begin - blank.size(), blank.size()) == blank &&
      !EndsContinued(text.substr(0, begin - blank.size()))) {
    begin -= eol.size();
  }
  return SpliceOf(begin, next - begin, "");
}

// Ascending; at one offset what only inserts comes before what erases from
// there (a section's new #time line before the removal of the sections
// after it), so that none overlaps another.
void SortSplices(std::vector<HiveSplice<char>>* splices) {
  std::stable_sort(splices->begin(), splices->end(),
                   [](const HiveSplice<char>& a, const HiveSplice<char>& b) {
                     return a.offset < b.offset || (a.offset == b.offset && a.erase == 0 &&
                                                    b.erase != 0);
                   });
}

StoreError RefuseAt(std::string_view text, std::size_t offset, std::string reason) {
  return LineError(std::move(reason), WineLineNumberAt(text, offset));
}

// Wine merges what it reads twice: an edit of one would not be what it
// reads.
StoreError RefuseSecondSection(std::string_view text, const WineSection& own) {
  return RefuseAt(text, own.begin,
                  "the key has a second section further on, which Wine "
                  "merges with this one; one section an edit can keep "
                  "whole is needed");
}
StoreError RefuseSecondValue(std::string_view text, const WineValueEntry& entry) {
  return RefuseAt(text, entry.begin,
                  "a second value of the name in the key's section, "
                  "which Wine reads as one");
}

}  // namespace

StoreResult PlanWineEdit(std::string_view text, const WineScan& scan, const WinePath& key,
                         const WineValue* value, WineStamp now, WinePlan* plan) {
  *plan = WinePlan();
  plan->created = scan.existing < key.size();
  std::vector<HiveSplice<char>>& splices = plan->splices;
  const std::string& eol = scan.line_end;
  LineStart line_start(text, eol);

  if (scan.own) {
    if (value == nullptr) return Succeeded();
    const WineSection& own = *scan.own;
    if (scan.second_section) {
      return RefuseSecondSection(text, own);
    }
    const WineValueEntry* stored = nullptr;
    std::size_t insert_at = own.last_end;
    for (const WineValueEntry& entry : own.values) {
      const int order = CompareWineNames(entry.name, value->name);
      if (order == 0) {
        if (stored != nullptr) {
          return RefuseSecondValue(text, entry);
        }
        stored = &entry;
      } else if (order > 0 && insert_at == own.last_end && stored == nullptr) {
        insert_at = entry.begin;
      }
    }
    if (stored != nullptr) {
      const std::string line = FormatWineValue(stored->name, value->type, value->bytes, eol);
      // Stored already, also as a last line without its line end.
      const std::string_view stored_text = text.substr(stored->begin, stored->end - stored->begin);
      const bool unended = stored->end == text.size() && text.back() != '\n';
      if (stored_text == line || (unended && std::string(stored_text) + eol == line)) {
        return Succeeded();
      }
      Touch(own, now, eol, &line_start, &splices);
      splices.push_back(SpliceOf(stored->begin, stored->end - stored->begin, line));
    } else {
      Touch(own, now, eol, &line_start, &splices);
      splices.push_back(SpliceOf(
          insert_at, 0,
          line_start(insert_at, FormatWineValue(value->name, value->type, value->bytes, eol))));
    }
  } else {
    // A key Wine knows only as the parent of other keys needs a section
    // only for a value; a new key gets one either way.
    if (!plan->created && value == nullptr) return Succeeded();
    std::string block = "[" + FormatWinePath(scan.spelled) + "]" + FormatWineSeconds(now) + eol +
                        FormatWineTimeLine(now) + eol;
    if (value != nullptr) block += FormatWineValue(value->name, value->type, value->bytes, eol);
    block = scan.insert_at < text.size() ? block + eol : eol + block;
    splices.push_back(SpliceOf(scan.insert_at, 0, line_start(scan.insert_at, std::move(block))));
  }

  if (plan->created && scan.ancestor) {
    const WineSection& parent = *scan.ancestor;
    if (!parent.has_values && !parent.kept_for_itself) {
      splices.push_back(Removal(text, parent.begin, parent.next, eol));
    } else {
      Touch(parent, now, eol, &line_start, &splices);
    }
  }
  SortSplices(&splices);
  return Succeeded();
}

namespace {

// How a section stands to the key a deletion names.
enum Standing { kOther, kOwn, kBelow, kParent, kBesideBelowParent };

Standing StandingOf(const WinePath& key, const WinePath& path) {
  std::size_t shared = 0;
  while (shared < key.size() && shared < path.size() &&
         CompareWineNames(key[shared], path[shared]) == 0) {
    ++shared;
  }
  if (shared == key.size()) return path.size() == shared ? kOwn : kBelow;
  if (shared + 1 == key.size()) return path.size() == shared ? kParent : kBesideBelowParent;
  return kOther;
}

StoreResult DeleteValue(std::string_view text, const WineScan& scan, const WineName& name,
                        bool has_subkeys, WineStamp now, WinePlan* plan) {
  if (!scan.own) return Succeeded();
  const WineSection& own = *scan.own;
  if (scan.second_section) {
    return RefuseSecondSection(text, own);
  }
  const WineValueEntry* stored = nullptr;
  for (const WineValueEntry& entry : own.values) {
    if (CompareWineNames(entry.name, name) != 0) continue;
    if (stored != nullptr) {
      return RefuseSecondValue(text, entry);
    }
    stored = &entry;
  }
  if (stored == nullptr) return Succeeded();
  const std::string& eol = scan.line_end;
  if (own.values.size() == 1 && has_subkeys && !own.kept_for_itself) {
    // Wine saves no section for a key with subkeys and nothing of its own.
    plan->splices.push_back(Removal(text, own.begin, own.next, eol));
    return Succeeded();
  }
  LineStart line_start(text, eol);
  Touch(own, now, eol, &line_start, &plan->splices);
  plan->splices.push_back(SpliceOf(stored->begin, stored->end - stored->begin, ""));
  SortSplices(&plan->splices);
  return Succeeded();
}

}  // namespace

StoreResult PlanWineDeletion(std::string_view text, const WineScan& scan, const WinePath& key,
                             const WineName* value_name, WineStamp now, WinePlan* plan) {
  *plan = WinePlan();
  std::vector<WineSectionMark<Standing>> marks;
  const auto standing_of = [&key](const WinePath& path) { return StandingOf(key, path); };
  if (StoreResult result = CheckWineHive(text, standing_of, &marks); !result) return result;
  const auto has = [&marks](Standing standing) {
    return std::any_of(marks.begin(), marks.end(),
                       [standing](const WineSectionMark<Standing>& mark) {
                         return mark.standing == standing;
                       });
  };
  if (value_name != nullptr) {
    return DeleteValue(text, scan, *value_name, has(kBelow), now, plan);
  }
  const std::string& eol = scan.line_end;
  LineStart line_start(text, eol);
  std::vector<HiveSplice<char>>& splices = plan->splices;
  const bool parent_left_bare = key.size() > 1 && !has(kParent) && !has(kBesideBelowParent);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].standing != kOwn && marks[i].standing != kBelow) continue;
    const std::size_t begin = marks[i].seen.begin;
    while (i + 1 < marks.size() &&
           (marks[i + 1].standing == kOwn || marks[i + 1].standing == kBelow)) {
      ++i;
    }
    const std::size_t next = marks[i].seen.next;
    if (parent_left_bare && splices.empty()) {
      // The parent is a key of its own now: its section takes the place
      // of the first one gone (its subkeys followed it in Wine's order).
      const WinePath parent(scan.spelled.begin(), scan.spelled.end() - 1);
      std::string block = "[" + FormatWinePath(parent) + "]" + FormatWineSeconds(now) + eol +
                          FormatWineTimeLine(now) + eol;
      if (next < text.size()) block += eol;
      splices.push_back(SpliceOf(begin, next - begin, std::move(block)));
    } else {
      splices.push_back(Removal(text, begin, next, eol));
    }
  }
  if (splices.empty()) return Succeeded();
  for (const WineSectionMark<Standing>& mark : marks) {
    if (mark.standing != kParent) continue;
    WineSection parent;
    if (ReadWineSection(text, mark.seen.begin, mark.seen.next, &parent)) {
      Touch(parent, now, eol, &line_start, &splices);
    }
  }
  SortSplices(&splices);
  return Succeeded();
}
