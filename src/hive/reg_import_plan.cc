// SPDX-License-Identifier: MIT
// The model of a `.reg` hive's sections for an import. A registry editor's
// file keeps no order: a key's new section goes after the first run of
// consecutive sections at or below its deepest existing ancestor, before
// the lines that end that run's last section (a blank line, a comment),
// which then end the new one. Each section of the model is its head (its
// line and values), the values a step added after them, and what follows
// them up to the next section (its tail), which may move.
#include "reg_import_plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "hive_scan.h"
#include "kept_bytes.h"
#include "key_match.h"
#include "line_pass.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "text_fold.h"
#include "text_parts.h"
#include "value_type.h"

namespace {

constexpr int kNone = -1;

// The import's keys as a tree of names compared as the registry compares
// them: each child found by its parent and its folded name, put together
// in one reused text, so that a look-up makes nothing.
template <typename Unit>
class NameTree {
 public:
  NameTree() : parents_(1, kNone) {}

  int Add(TextView<Unit> name, int parent) {
    KeyOf(name, parent);
    auto found = index_.find(key_);
    if (found != index_.end()) return found->second;
    const int child = static_cast<int>(parents_.size());
    index_.emplace(key_, child);
    parents_.push_back(parent);
    return child;
  }
  int Child(int node, TextView<Unit> name) {
    KeyOf(name, node);
    auto found = index_.find(key_);
    return found == index_.end() ? kNone : found->second;
  }
  int Parent(int node) const { return parents_[static_cast<std::size_t>(node)]; }
  std::size_t size() const { return parents_.size(); }

 private:
  void KeyOf(TextView<Unit> name, int parent) {
    key_.clear();
    key_ += static_cast<char16_t>(static_cast<unsigned>(parent) >> 16);
    key_ += static_cast<char16_t>(static_cast<unsigned>(parent) & 0xffff);
    for (Unit c : name) {
      const char16_t unit = CodeUnitOf(c);
      key_ += unit < 0x80 ? AsciiUpper(unit) : UpperCase(unit);
    }
  }

  std::vector<int> parents_;
  std::unordered_map<std::u16string, int> index_;
  std::u16string key_;
};

template <typename Unit>
class RegImportModel {
 public:
  RegImportModel(TextView<Unit> text, const Text<Unit>& line_end) : text_(text), eol_(line_end) {}

  bool Plan(const std::vector<RegImportKey<Unit>>& keys, std::vector<HiveSplice<Unit>>* splices) {
    if (text_.empty() || (text_.back() != '\n' && text_.back() != '\r') ||
        IsAscii(TextView<Unit>(eol_), "\r\r\n")) {
      return false;
    }
    // Where new lines end in CR alone, or a file whose lines end in LF has a
    // CR, new text and the file's may join into one CR LF, which a step
    // planned on the text as it then is reads otherwise.
    if (IsAscii(TextView<Unit>(eol_), "\r") ||
        (IsAscii(TextView<Unit>(eol_), "\n") && text_.find(Unit('\r')) != TextView<Unit>::npos)) {
      return false;
    }
    std::vector<std::vector<int>> key_nodes(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].names.empty()) return false;
      int node = 0;
      key_nodes[k].push_back(node);
      for (const Text<Unit>& name : keys[k].names) {
        node = tree_.Add(TextView<Unit>(name), node);
        key_nodes[k].push_back(node);
      }
    }
    if (!ReadSections()) return false;
    ReadAheadEditsOf(keys, key_nodes);
    if (StoredInOwnSectionsOnThreads(keys, key_nodes)) return Write(splices);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const RegImportKey<Unit>& key = keys[k];
      // A key whose first value is a deletion is opened first, as the steps
      // open it (created where missing).
      const bool opened_first = key.values.empty() || key.values.front().deleted;
      if (opened_first && !Step(key, key_nodes[k], nullptr)) return false;
      for (const RegImportValue<Unit>& value : key.values) {
        if (value.deleted ? !DeleteStep(key_nodes[k], value) : !Step(key, key_nodes[k], &value)) {
          return false;
        }
      }
    }
    return Write(splices);
  }

 private:
  struct Original {
    SectionSpan span;
    TextView<Unit> path;
    std::size_t next = 0;  // the next section, or the end of the text
  };
  // A section of the model: one of the hive's (the first ones, by their
  // number in the file) or one the import added.
  struct Added {
    Text<Unit> path;
  };
  // What follows a section's values up to the next section: its own lines,
  // the lines of another section of the hive that moved to it, or text.
  struct Tail {
    int original = kNone;
    Text<Unit> text;
  };
  // An entry read holds no name or data: the lines of one a step stored
  // over are read again when they are written, and compared then with the
  // first value stored (a large import holds no second copy of the hive).
  struct Entry {
    const RegImportValue<Unit>* first = nullptr;  // the first value a step stored in it
    const RegImportValue<Unit>* now = nullptr;    // and the last (none: as read)
    std::size_t begin = 0;                        // an entry read's span in the hive
    std::size_t end = 0;
    bool added = false;    // after the section's values, named as `first` names it
    bool changed = false;  // a step stored other data than the one before it
    bool erased = false;   // a step deleted it
  };
  struct Edit {
    std::vector<Entry> entries;
    // The entries read by their names folded, in that order (a section
    // keeps no order of its own), and the entries a step added.
    std::vector<std::pair<std::u16string, std::size_t>> read_by_name;
    std::map<std::u16string, std::size_t> added_by_name;
    bool any_added = false;
  };
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

  // The entry of a name folded that no step erased, or kNoEntry.
  static std::size_t EntryNamed(const Edit& edit, const std::u16string& folded) {
    const auto read = std::lower_bound(
        edit.read_by_name.begin(), edit.read_by_name.end(), folded,
        [](const std::pair<std::u16string, std::size_t>& named, const std::u16string& sought) {
          return named.first < sought;
        });
    if (read != edit.read_by_name.end() && read->first == folded &&
        !edit.entries[read->second].erased) {
      return read->second;
    }
    const auto added = edit.added_by_name.find(folded);
    return added == edit.added_by_name.end() ? kNoEntry : added->second;
  }

  bool ReadSections() {
    bool modelled = true;
    const SectionSink<Unit> sink = [&](const SectionSeen<Unit>& seen) {
      if (seen.span.dangling != static_cast<std::size_t>(-1)) {
        modelled = false;
        return false;
      }
      originals_.push_back(Original{seen.span, seen.path, 0});
      return true;
    };
    if (!CheckHive<Unit>(text_, sink) || !modelled || originals_.empty()) return false;
    const std::size_t count = originals_.size();
    for (std::size_t i = 0; i < count; ++i) {
      originals_[i].next = i + 1 < count ? originals_[i + 1].span.begin : text_.size();
    }
    next_.resize(count);
    prev_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      next_[i] = i + 1 < count ? static_cast<int>(i + 1) : kNone;
      prev_[i] = static_cast<int>(i) - 1;
    }
    started_.assign(tree_.size(), false);
    first_.assign(tree_.size(), kNone);
    run_end_.assign(tree_.size(), kNone);
    exact_count_.assign(tree_.size(), 0);
    first_exact_.assign(tree_.size(), kNone);
    std::vector<int> last(tree_.size(), kNone);
    std::vector<bool> closed(tree_.size(), false);
    for (std::size_t i = 0; i < count; ++i) {
      // The deepest node the section is at or below, and whether it is that
      // node's own.
      int node = 0;
      bool exact = true;
      ForEachKeyName(originals_[i].path, [&](TextView<Unit> name) {
        const int child = tree_.Child(node, name);
        if (child == kNone) {
          exact = false;
          return false;
        }
        node = child;
        return true;
      });
      if (exact) {
        if (exact_count_[static_cast<std::size_t>(node)]++ == 0) {
          first_exact_[static_cast<std::size_t>(node)] = static_cast<int>(i);
        }
      }
      // The first run of consecutive sections at or below each node.
      for (int at = node; at != kNone; at = tree_.Parent(at)) {
        const std::size_t n = static_cast<std::size_t>(at);
        if (!started_[n]) {
          started_[n] = true;
          first_[n] = run_end_[n] = static_cast<int>(i);
        } else if (!closed[n]) {
          if (last[n] == static_cast<int>(i) - 1) {
            run_end_[n] = static_cast<int>(i);
          } else {
            closed[n] = true;
          }
        }
        last[n] = static_cast<int>(i);
      }
    }
    return true;
  }

  bool IsOriginal(int chunk) const { return chunk < static_cast<int>(originals_.size()); }

  Tail TailOf(int chunk) const {
    auto found = tails_.find(chunk);
    if (found != tails_.end()) return found->second;
    return Tail{IsOriginal(chunk) ? chunk : kNone, Text<Unit>()};
  }

  TextView<Unit> PathOf(int chunk) const {
    if (IsOriginal(chunk)) return originals_[static_cast<std::size_t>(chunk)].path;
    return TextView<Unit>(added_[static_cast<std::size_t>(chunk) - originals_.size()].path);
  }

  bool Step(const RegImportKey<Unit>& key, const std::vector<int>& nodes,
            const RegImportValue<Unit>* value) {
    std::size_t depth = 0;
    while (depth + 1 < nodes.size() && started_[static_cast<std::size_t>(nodes[depth + 1])]) ++depth;
    const std::size_t size = key.names.size();
    const std::size_t node = static_cast<std::size_t>(nodes.back());
    if (value != nullptr) {
      // What the step would refuse is left to the steps, which name it.
      if (exact_count_[node] >= 2) return false;
      if (IsStringType(value->type) && !value->bytes.empty() &&
          !EndsInZeroUnit<Unit>(value->bytes)) {
        return false;
      }
      if (exact_count_[node] == 1) return StoreIn(first_exact_[node], *value);
    }
    if (depth < size) return AddMissing(key, nodes, depth, value);
    if (value != nullptr) return AddInFront(nodes, *value);
    return true;
  }

  // Sections for the missing keys of the path, after the first run of
  // sections below the deepest existing one; the last holds `value`.
  bool AddMissing(const RegImportKey<Unit>& key, const std::vector<int>& nodes, std::size_t depth,
                  const RegImportValue<Unit>* value) {
    const int ancestor = nodes[depth];
    const int after = run_end_[static_cast<std::size_t>(ancestor)];
    Text<Unit> path =
        LeadingKeyNames<Unit>(PathOf(first_[static_cast<std::size_t>(ancestor)]), depth);
    Tail moved = TailOf(after);
    tails_[after] = Tail{kNone, HeadEndsWithBlankLine(after) ? Text<Unit>() : eol_};
    int before = after;
    int last = kNone;
    for (std::size_t i = depth; i < key.names.size(); ++i) {
      if (!path.empty()) path += Unit('\\');
      path += key.names[i];
      last = NewChunk(path, before);
      tails_[last] = Tail{kNone, eol_};
      const std::size_t n = static_cast<std::size_t>(nodes[i + 1]);
      started_[n] = true;
      first_[n] = first_exact_[n] = last;
      exact_count_[n] = 1;
      before = last;
    }
    tails_[last] = std::move(moved);
    for (std::size_t i = depth + 1; i < nodes.size(); ++i) {
      run_end_[static_cast<std::size_t>(nodes[i])] = last;
    }
    for (int at = ancestor; at != kNone; at = tree_.Parent(at)) {
      if (run_end_[static_cast<std::size_t>(at)] == after) run_end_[static_cast<std::size_t>(at)] = last;
    }
    return value == nullptr || StoreIn(last, *value);
  }

  // The section of a key that exists only through sections below it, in
  // front of the first of them.
  bool AddInFront(const std::vector<int>& nodes, const RegImportValue<Unit>& value) {
    const std::size_t key = static_cast<std::size_t>(nodes.back());
    const int below = first_[key];
    const int chunk = NewChunk(LeadingKeyNames<Unit>(PathOf(below), nodes.size() - 1),
                               prev_[static_cast<std::size_t>(below)]);
    tails_[chunk] = Tail{kNone, eol_};
    for (int node : nodes) {
      if (first_[static_cast<std::size_t>(node)] == below) first_[static_cast<std::size_t>(node)] = chunk;
    }
    exact_count_[key] = 1;
    first_exact_[key] = chunk;
    return StoreIn(chunk, value);
  }

  // A new section of `path` after `before` (kNone: first of all).
  int NewChunk(const Text<Unit>& path, int before) {
    const int chunk = static_cast<int>(originals_.size() + added_.size());
    added_.push_back(Added{path});
    const int after = before == kNone ? first_chunk_ : next_[static_cast<std::size_t>(before)];
    next_.push_back(after);
    prev_.push_back(before);
    if (before == kNone) {
      first_chunk_ = chunk;
    } else {
      next_[static_cast<std::size_t>(before)] = chunk;
    }
    if (after != kNone) prev_[static_cast<std::size_t>(after)] = chunk;
    return chunk;
  }

  bool HeadEndsWithBlankLine(int chunk) const {
    if (!IsOriginal(chunk)) return false;
    auto edit = edits_.find(chunk);
    if (edit != edits_.end() && edit->second.any_added) return false;
    const std::size_t end = originals_[static_cast<std::size_t>(chunk)].span.values_end;
    const Text<Unit> blank = eol_ + eol_;
    return end >= blank.size() && text_.substr(end - blank.size(), blank.size()) == TextView<Unit>(blank);
  }

  // The sections of the hive the keys' values go into, read on threads
  // beside one another before the steps ask for them, where they hold
  // 2 MiB or more (a large import reads most of the hive so). One read here
  // that no step asks for costs its read; one not read here is read then.
  void ReadAheadEditsOf(const std::vector<RegImportKey<Unit>>& keys,
                        const std::vector<std::vector<int>>& key_nodes) {
    std::vector<int> wanted;
    std::vector<bool> taken(originals_.size(), false);
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::size_t node = static_cast<std::size_t>(key_nodes[k].back());
      if (keys[k].values.empty() || exact_count_[node] != 1) continue;
      const int chunk = first_exact_[node];
      if (!IsOriginal(chunk) || taken[static_cast<std::size_t>(chunk)]) continue;
      taken[static_cast<std::size_t>(chunk)] = true;
      wanted.push_back(chunk);
      const SectionSpan& span = originals_[static_cast<std::size_t>(chunk)].span;
      bytes += (span.values_end - span.body) * sizeof(Unit);
    }
    const std::size_t parts = std::min(ScanPartCount(bytes), wanted.size());
    if (parts < 2) return;
    std::vector<Edit> read(wanted.size());
    std::vector<char> ok(wanted.size(), 0);
    RunItemsInParts(wanted.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ok[i] = ReadEdit(wanted[i], &read[i]);
    });
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      read_ahead_.emplace(wanted[i],
                          ok[i] ? std::optional<Edit>(std::move(read[i])) : std::nullopt);
    }
  }

  Edit* EditOf(int chunk) {
    auto found = edits_.find(chunk);
    if (found != edits_.end()) return &found->second;
    auto ahead = read_ahead_.find(chunk);
    if (ahead != read_ahead_.end()) {
      std::optional<Edit> read = std::move(ahead->second);
      read_ahead_.erase(ahead);
      if (!read) return nullptr;
      return &edits_.emplace(chunk, std::move(*read)).first->second;
    }
    Edit edit;
    if (!ReadEdit(chunk, &edit)) return nullptr;
    return &edits_.emplace(chunk, std::move(edit)).first->second;
  }

  // The entries of section `chunk` (none for one the import adds); false
  // where a value cannot be read, or two have one name.
  bool ReadEdit(int chunk, Edit* read) const {
    Edit& edit = *read;
    if (IsOriginal(chunk)) {
      const SectionSpan& span = originals_[static_cast<std::size_t>(chunk)].span;
      for (std::size_t pos = span.body; pos < span.values_end;) {
        PhysicalLine<Unit> line = LineAt(text_, pos);
        if (ClassifyLine(line.content) != LineKind::kValue) {
          pos = line.next;
          continue;
        }
        ParsedValue<Unit> parsed;
        std::size_t end = 0;
        if (!ParseValueEntry(text_, pos, &parsed, &end)) return false;
        edit.read_by_name.emplace_back(FoldedName(TextView<Unit>(parsed.name)), edit.entries.size());
        Entry entry;
        entry.begin = pos;
        entry.end = end;
        edit.entries.push_back(std::move(entry));
        pos = end;
      }
    }
    std::sort(edit.read_by_name.begin(), edit.read_by_name.end());
    for (std::size_t i = 1; i < edit.read_by_name.size(); ++i) {
      // Two values of a name: the steps refuse to write it, and name it.
      if (edit.read_by_name[i - 1].first == edit.read_by_name[i].first) return false;
    }
    // Held to the end of the plan: no room to spare.
    edit.entries.shrink_to_fit();
    edit.read_by_name.shrink_to_fit();
    return true;
  }

  // The steps of a large import that only stores values in keys of one
  // section each touch nothing but those sections' edits: each section's
  // stores are made in the import's order (all that the steps' order says
  // of them), the sections on threads beside one another. False for any
  // other import, one whose sections hold less than 2 MiB, or one with a
  // section not modelled, with nothing changed but the edits made, as the
  // steps make them (which then decline that section).
  bool StoredInOwnSectionsOnThreads(const std::vector<RegImportKey<Unit>>& keys,
                                    const std::vector<std::vector<int>>& key_nodes) {
    std::vector<int> section_of(keys.size(), kNone);
    std::vector<int> group_of(originals_.size(), kNone);
    std::vector<int> sections;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::size_t node = static_cast<std::size_t>(key_nodes[k].back());
      if (exact_count_[node] != 1) return false;
      for (const RegImportValue<Unit>& value : keys[k].values) {
        // What the step refuses is left to the steps, which name it.
        if (value.deleted || (IsStringType(value.type) && !value.bytes.empty() &&
                              !EndsInZeroUnit<Unit>(value.bytes))) {
          return false;
        }
      }
      if (keys[k].values.empty()) continue;
      const int chunk = first_exact_[node];
      section_of[k] = chunk;
      if (group_of[static_cast<std::size_t>(chunk)] != kNone) continue;
      group_of[static_cast<std::size_t>(chunk)] = static_cast<int>(sections.size());
      sections.push_back(chunk);
      const SectionSpan& span = originals_[static_cast<std::size_t>(chunk)].span;
      bytes += (span.values_end - span.body) * sizeof(Unit);
    }
    const std::size_t parts = std::min(ScanPartCount(bytes), sections.size());
    if (parts < 2) return false;
    // Each section's edit, made here (from what was read ahead), and the
    // keys that store in it, in order.
    std::vector<Edit*> edits;
    for (const int chunk : sections) {
      Edit* edit = EditOf(chunk);
      if (edit == nullptr) return false;
      edits.push_back(edit);
    }
    std::vector<std::vector<const RegImportKey<Unit>*>> groups(sections.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (section_of[k] == kNone) continue;
      groups[static_cast<std::size_t>(group_of[static_cast<std::size_t>(section_of[k])])].push_back(
          &keys[k]);
    }
    RunItemsInParts(sections.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        for (const RegImportKey<Unit>* key : groups[i]) {
          for (const RegImportValue<Unit>& value : key->values) StoreInEdit(edits[i], value);
        }
      }
    });
    return true;
  }

  bool StoreIn(int chunk, const RegImportValue<Unit>& value) {
    Edit* edit = EditOf(chunk);
    if (edit == nullptr) return false;
    StoreInEdit(edit, value);
    return true;
  }

  // A store into a section of the hive, which touches nothing but its edit.
  static void StoreInEdit(Edit* edit, const RegImportValue<Unit>& value) {
    std::u16string folded = FoldedName(TextView<Unit>(value.name));
    const std::size_t found = EntryNamed(*edit, folded);
    if (found == kNoEntry) {
      Entry entry;
      entry.first = entry.now = &value;
      entry.added = true;
      edit->added_by_name.emplace(std::move(folded), edit->entries.size());
      edit->entries.push_back(std::move(entry));
      edit->any_added = true;
      return;
    }
    Entry& entry = edit->entries[found];
    if (entry.now != nullptr && !SameData(*entry.now, value)) entry.changed = true;
    if (entry.first == nullptr) entry.first = &value;
    entry.now = &value;
  }

  // A value's deletion: nothing where the key has no section of its own;
  // left to the steps (which refuse it) where it has two.
  bool DeleteStep(const std::vector<int>& nodes, const RegImportValue<Unit>& value) {
    const std::size_t node = static_cast<std::size_t>(nodes.back());
    if (exact_count_[node] >= 2) return false;
    return exact_count_[node] == 0 || DeleteIn(first_exact_[node], value);
  }

  // The entry of the value's name erased from the section, where it has
  // one. A value stored after it is a new one, put where the section's
  // values end: modelled only where they end where they ended, the entries
  // of the hive's after the last one left all erased (not a comment between).
  bool DeleteIn(int chunk, const RegImportValue<Unit>& value) {
    Edit* edit = EditOf(chunk);
    if (edit == nullptr) return false;
    const std::u16string folded = FoldedName(TextView<Unit>(value.name));
    const std::size_t found = EntryNamed(*edit, folded);
    if (found == kNoEntry) return true;
    Entry& entry = edit->entries[found];
    entry.erased = true;
    if (entry.added) edit->added_by_name.erase(folded);
    return entry.added || ValuesEndAsRead(chunk, *edit);
  }

  bool ValuesEndAsRead(int chunk, const Edit& edit) const {
    const SectionSpan& span = originals_[static_cast<std::size_t>(chunk)].span;
    std::size_t end = span.body;
    for (const Entry& entry : edit.entries) {
      if (!entry.added && !entry.erased) end = entry.end;
    }
    for (const Entry& entry : edit.entries) {
      if (entry.added || entry.begin < end) continue;
      if (entry.begin != end) return false;
      end = entry.end;
    }
    return end == span.values_end;
  }

  static bool SameData(const RegImportValue<Unit>& a, const RegImportValue<Unit>& b) {
    return a.type == b.type && a.bytes == b.bytes;
  }

  // The lines of an entry added or changed, named `name`: the stored
  // spelling of the name stays, and so does a changed entry's line end.
  Text<Unit> LinesOf(TextView<Unit> name, const Entry& entry) const {
    return FormatValueLine<Unit>(name, entry.now->type, entry.now->bytes, TextView<Unit>(eol_)) +
           (entry.added ? eol_ : LineEndBefore(text_, entry.end));
  }

  // The values a step added after a section's own, and its tail.
  Text<Unit> AddedLines(int chunk) const {
    Text<Unit> lines;
    auto edit = edits_.find(chunk);
    if (edit == edits_.end()) return lines;
    for (const Entry& entry : edit->second.entries) {
      if (entry.added && !entry.erased) lines += LinesOf(entry.first->name, entry);
    }
    return lines;
  }
  Text<Unit> TailText(int chunk) const {
    const Tail tail = TailOf(chunk);
    if (tail.original == kNone) return tail.text;
    const Original& original = originals_[static_cast<std::size_t>(tail.original)];
    return Text<Unit>(text_.substr(original.span.values_end, original.next - original.span.values_end));
  }
  Text<Unit> AddedText(int chunk) {
    return FormatSectionLine(PathOf(chunk)) + eol_ + AddedLines(chunk) + TailText(chunk);
  }

  // The splices of a section's own entries that steps changed or erased,
  // in the text's order, each through `splice`: one a step stored in is
  // read again, and changed where a later step changed it or the first
  // stored other data than it held. False where it no longer reads.
  template <typename Splice>
  bool EntryLines(const Edit& edit, Splice& splice) const {
    for (const Entry& entry : edit.entries) {
      if (entry.added) continue;
      if (entry.erased) {
        splice(entry.begin, entry.end - entry.begin, Text<Unit>());
      } else if (entry.now != nullptr) {
        ParsedValue<Unit> read;
        std::size_t end = 0;
        if (!ParseValueEntry(text_, entry.begin, &read, &end) || end != entry.end) return false;
        if (entry.changed || entry.first->type != read.type || entry.first->bytes != read.bytes) {
          splice(entry.begin, entry.end - entry.begin, LinesOf(TextView<Unit>(read.name), entry));
        }
      }
    }
    return true;
  }

  // Each edit's EntryLines, by its section, made on threads beside one
  // another where the sections edited hold 2 MiB or more (a large import
  // formats each value it stores here), and shrunk there (memory a thread
  // lets go of is reused by that thread); none where they are made as
  // written. An edit whose lines are made keeps only the entries it adds
  // (written after its section's values), so that what it read and looked
  // up is let go of as the lines take its place. False where one's lines
  // could not be made.
  bool EntryLinesOnThreads(std::unordered_map<int, std::vector<HiveSplice<Unit>>>* made) {
    std::vector<std::pair<int, Edit*>> edits;
    std::size_t bytes = 0;
    for (auto& [chunk, edit] : edits_) {
      if (!IsOriginal(chunk)) continue;
      edits.emplace_back(chunk, &edit);
      const SectionSpan& span = originals_[static_cast<std::size_t>(chunk)].span;
      bytes += (span.values_end - span.body) * sizeof(Unit);
    }
    const std::size_t parts = std::min(ScanPartCount(bytes), edits.size());
    if (parts < 2) return true;
    std::vector<std::vector<HiveSplice<Unit>>> lines(edits.size());
    std::vector<char> made_all(parts, 1);
    RunItemsInParts(edits.size(), parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        std::vector<HiveSplice<Unit>>* made = &lines[i];
        auto splice = [made](std::size_t offset, std::size_t erase, Text<Unit> insert) {
          AppendSplice(made, offset, erase, std::move(insert));
        };
        Edit* edit = edits[i].second;
        if (!EntryLines(*edit, splice)) {
          made_all[part] = 0;
          return;
        }
        FinishSplices(made);
        std::vector<Entry> added;
        for (Entry& entry : edit->entries) {
          if (entry.added) added.push_back(std::move(entry));
        }
        edit->entries = std::move(added);
        std::vector<std::pair<std::u16string, std::size_t>>().swap(edit->read_by_name);
        edit->added_by_name.clear();
      }
    });
    if (std::find(made_all.begin(), made_all.end(), 0) != made_all.end()) return false;
    for (std::size_t i = 0; i < edits.size(); ++i) {
      made->emplace(edits[i].first, std::move(lines[i]));
    }
    return true;
  }

  bool Write(std::vector<HiveSplice<Unit>>* splices) {
    splices->clear();
    auto splice = [splices](std::size_t offset, std::size_t erase, Text<Unit> insert) {
      AppendSplice(splices, offset, erase, std::move(insert));
    };
    // The sections added before the next of the hive's, or the end.
    auto added_after = [&](int chunk) {
      Text<Unit> added;
      for (int at = chunk == kNone ? first_chunk_ : next_[static_cast<std::size_t>(chunk)];
           at != kNone && !IsOriginal(at); at = next_[static_cast<std::size_t>(at)]) {
        added += AddedText(at);
      }
      return added;
    };
    splice(originals_.front().span.begin, 0, added_after(kNone));
    std::unordered_map<int, std::vector<HiveSplice<Unit>>> made;
    if (!EntryLinesOnThreads(&made)) return false;
    for (std::size_t i = 0; i < originals_.size(); ++i) {
      const int chunk = static_cast<int>(i);
      const SectionSpan& span = originals_[i].span;
      auto edit = edits_.find(chunk);
      if (edit != edits_.end()) {
        auto lines = made.find(chunk);
        if (lines != made.end()) {
          for (HiveSplice<Unit>& line : lines->second) {
            splice(line.offset, line.erase, std::move(line.insert));
          }
        } else if (!EntryLines(edit->second, splice)) {
          return false;
        }
      }
      if (TailOf(chunk).original == chunk) {
        splice(span.values_end, 0, AddedLines(chunk));
        splice(originals_[i].next, 0, added_after(chunk));
      } else {
        splice(span.values_end, originals_[i].next - span.values_end,
               AddedLines(chunk) + TailText(chunk) + added_after(chunk));
      }
    }
    FinishSplices(splices);
    return true;
  }

  TextView<Unit> text_;
  const Text<Unit>& eol_;
  NameTree<Unit> tree_;
  std::vector<Original> originals_;
  std::vector<Added> added_;
  // The sections in order: the hive's, then the added ones, by number.
  int first_chunk_ = 0;
  std::vector<int> next_, prev_;
  // The tails that are not a section's own lines.
  std::unordered_map<int, Tail> tails_;
  std::unordered_map<int, Edit> edits_;
  std::unordered_map<int, std::optional<Edit>> read_ahead_;  // none: not read
  // By node: whether a section is at or below it, the first of them, the
  // last of their first run, and its own sections.
  std::vector<bool> started_;
  std::vector<int> first_, run_end_, exact_count_, first_exact_;
};

}  // namespace

template <typename Unit>
ImportPlanned PlanRegImport(NonDeduced<TextView<Unit>> text,
                            const std::vector<RegImportKey<Unit>>& keys, const Text<Unit>& line_end,
                            std::vector<HiveSplice<Unit>>* splices) {
  RegImportModel<Unit> model(text, line_end);
  if (!model.Plan(keys, splices)) {
    splices->clear();
    return ImportPlanned::kDeclined;
  }
  return ImportPlanned::kPlanned;
}

template ImportPlanned PlanRegImport<char>(NonDeduced<TextView<char>>,
                                           const std::vector<RegImportKey<char>>&,
                                           const Text<char>&, std::vector<HiveSplice<char>>*);
template ImportPlanned PlanRegImport<char16_t>(NonDeduced<TextView<char16_t>>,
                                               const std::vector<RegImportKey<char16_t>>&,
                                               const Text<char16_t>&,
                                               std::vector<HiveSplice<char16_t>>*);
template ImportPlanned PlanRegImport<char32_t>(NonDeduced<TextView<char32_t>>,
                                               const std::vector<RegImportKey<char32_t>>&,
                                               const Text<char32_t>&,
                                               std::vector<HiveSplice<char32_t>>*);
