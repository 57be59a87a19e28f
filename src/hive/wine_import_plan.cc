// SPDX-License-Identifier: MIT
// The import's keys become a tree of names in Wine's order; the check of
// the file places every section in that order (a section of a key of the
// tree, or between two of its names) without keeping its path. The steps
// of the import are then played on a model of the text: which sections are
// there, in order, what each section that a step touches holds, and how
// each section ends (the blank lines that Wine's save puts before a
// section, which an edit moves). The splices are written from the model at
// the end, each section's once.
#include "wine_import_plan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "text_parts.h"
#include "wine_scan.h"

namespace {

constexpr int kNone = -1;

struct WineNameLess {
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    return CompareWineNames(a, b) < 0;
  }
};

bool IsWow6432Node(const WineName& name) { return CompareWineNames(name, kWow6432Node) == 0; }

// The import's keys, and every key their 32-bit view may turn into, as a
// tree whose children are in Wine's order and whose nodes are numbered in
// the order Wine saves keys (a key before the keys below it).
class KeyTree {
 public:
  struct Node {
    std::u16string_view name;  // held by names_
    int parent = kNone;
    std::size_t depth = 0;
    std::vector<int> children;
    std::uint32_t order = 0;      // its place among all nodes
    std::uint32_t order_end = 0;  // past the last node below it
  };

  explicit KeyTree(bool turns) : turns_(turns), nodes_(1) {}

  // Room for about `count` nodes.
  void Reserve(std::size_t count) {
    nodes_.reserve(count);
    index_.reserve(count);
  }

  // `path`, and where `turns` every path its 32-bit view may turn into
  // (Wow6432Node put in after each of its leading names).
  void Add(const WinePath& path, bool turns) {
    std::vector<int> through(1, 0);
    for (const WineName& name : path) through.push_back(ChildMade(through.back(), name));
    if (!turns) return;
    for (std::size_t depth = 1; depth <= path.size(); ++depth) {
      int node = ChildMade(through[depth], kWow6432Node);
      for (std::size_t i = depth; i < path.size(); ++i) node = ChildMade(node, path[i]);
    }
  }

  // Once every key is added.
  void Finish() {
    // In Wine's order, which compares the names' units so (no name is
    // copied for it).
    for (Node& node : nodes_) {
      std::sort(node.children.begin(), node.children.end(), [this](int a, int b) {
        return CompareWineNames(nodes_[static_cast<std::size_t>(a)].name,
                                nodes_[static_cast<std::size_t>(b)].name) < 0;
      });
    }
    std::uint32_t next = 0;
    std::vector<std::pair<int, std::size_t>> stack{{0, 0}};
    nodes_[0].order = next++;
    while (!stack.empty()) {
      auto& [node, child] = stack.back();
      Node& at = nodes_[static_cast<std::size_t>(node)];
      if (child == at.children.size()) {
        at.order_end = next;
        stack.pop_back();
        continue;
      }
      const int below = at.children[child++];
      nodes_[static_cast<std::size_t>(below)].order = next++;
      stack.emplace_back(below, 0);
    }
  }

  const Node& operator[](int node) const { return nodes_[static_cast<std::size_t>(node)]; }
  std::size_t size() const { return nodes_.size(); }

  // How many of `node`'s children sort before `name`, and whether the next
  // one is `name`.
  std::size_t Rank(int node, const WineName& name, bool* equal) const {
    const std::vector<int>& children = nodes_[static_cast<std::size_t>(node)].children;
    std::size_t low = 0, high = children.size();
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (CompareWineNames(nodes_[static_cast<std::size_t>(children[mid])].name, name) < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    *equal = low < children.size() &&
             CompareWineNames(nodes_[static_cast<std::size_t>(children[low])].name, name) == 0;
    return low;
  }

  int Child(int node, const WineName& name) const {
    auto found = index_.find(NamedChild{node, name});
    return found == index_.end() ? kNone : found->second;
  }

  // Where a section of `path` is among the nodes: its own node, or the one
  // its path leaves the tree at and how many of that node's children sort
  // before the name it leaves at.
  struct Place {
    int node = 0;
    std::uint32_t rank = 0;
    bool exact = false;
    bool modelled = true;  // false: it leaves the tree below a key at a Wow6432Node
  };
  Place PlaceOf(const WinePath& path) const {
    Place place;
    for (const WineName& name : path) {
      const int child = Child(place.node, name);
      if (child != kNone) {
        place.node = child;
        continue;
      }
      bool equal = false;
      place.rank = static_cast<std::uint32_t>(Rank(place.node, name, &equal));
      // Where a 32-bit view may turn twice (no view turns at the root).
      place.modelled = !turns_ || place.node == 0 || !IsWow6432Node(name);
      return place;
    }
    place.exact = true;
    return place;
  }

  // The place in Wine's order, as a number: a node's own section at twice
  // its number plus one; a section that leaves the tree at twice the number
  // of the first node after it, and before those of the nodes below which
  // it leaves higher up.
  std::uint64_t OrderOf(const Place& place) const {
    const Node& at = nodes_[static_cast<std::size_t>(place.node)];
    if (place.exact) return (2 * static_cast<std::uint64_t>(at.order) + 1) << 16;
    const std::uint32_t after =
        place.rank < at.children.size()
            ? nodes_[static_cast<std::size_t>(at.children[place.rank])].order
            : at.order_end;
    return (2 * static_cast<std::uint64_t>(after)) << 16 | (0xffff - at.depth);
  }
  // The places of `node`'s section and of every section below it.
  std::pair<std::uint64_t, std::uint64_t> SubtreeOf(int node) const {
    const Node& at = nodes_[static_cast<std::size_t>(node)];
    return {(2 * static_cast<std::uint64_t>(at.order) + 1) << 16,
            (2 * static_cast<std::uint64_t>(at.order_end)) << 16 | (0xffff - at.depth)};
  }
  std::uint64_t OrderOf(int node) const {
    Place place;
    place.node = node;
    place.exact = true;
    return OrderOf(place);
  }

 private:
  // The child of `node` named `name`, made where missing.
  int ChildMade(int node, const WineName& name) {
    auto found = index_.find(NamedChild{node, name});
    if (found != index_.end()) return found->second;
    const int next = static_cast<int>(nodes_.size());
    const std::u16string_view held = names_.emplace_back(name);
    nodes_.push_back(Node{held, node, nodes_[static_cast<std::size_t>(node)].depth + 1, {}, 0, 0});
    nodes_[static_cast<std::size_t>(node)].children.push_back(next);
    index_.emplace(NamedChild{node, held}, next);
    return next;
  }

  // A child by its parent and its name, hashed and compared as Wine's
  // order compares names.
  struct NamedChild {
    int parent;
    std::u16string_view name;
  };
  // A unit as Wine's order takes it; most names are ASCII, whose units'
  // are looked up once.
  static char16_t OrderUnit(char16_t unit) {
    static const std::array<char16_t, 128> ascii = [] {
      std::array<char16_t, 128> units{};
      for (char16_t u = 0; u < 128; ++u) units[u] = WineOrderUnit(u);
      return units;
    }();
    return unit < 128 ? ascii[unit] : WineOrderUnit(unit);
  }

  struct NamedChildHash {
    std::size_t operator()(const NamedChild& child) const {
      std::size_t hash = 14695981039346656037ull ^ static_cast<std::size_t>(child.parent);
      for (char16_t unit : child.name) hash = (hash ^ OrderUnit(unit)) * 1099511628211ull;
      return hash;
    }
  };
  struct NamedChildEqual {
    bool operator()(const NamedChild& a, const NamedChild& b) const {
      return a.parent == b.parent && CompareWineNames(a.name, b.name) == 0;
    }
  };

  bool turns_;
  std::deque<WineName> names_;  // where they stay while nodes_ grows
  std::vector<Node> nodes_;
  std::unordered_map<NamedChild, int, NamedChildHash, NamedChildEqual> index_;
};

// A section of the file as read.
struct Original {
  std::size_t begin = 0;
  std::size_t next = 0;
  std::uint64_t order = 0;
  int node = 0;
  bool exact = false;
  bool removed = false;
};

// A value new to a section, by its name (held by the import): the
// import's value it holds now, whose line is made when it is written and
// to compare (a large import's lines are not held), and, in a section of
// the file, its place in the text as read, where the step that stored it
// put it.
struct ValueLine {
  const WineImportValue* value = nullptr;
  std::size_t at = 0;
};
using ValueLines = std::map<std::u16string_view, ValueLine, WineNameLess>;

// What the steps made of a value a section holds as read: what it holds
// now, none (as read), or kErased, which a step deleted: one pointer for
// each value read (a large import holds one for each value of the file).
struct ReadValueNow {
  inline static const WineImportValue kErased{};
  const WineImportValue* value = nullptr;
  bool erased() const { return value == &kErased; }
};

// A section of the file that a step touched: its values as read (in Wine's
// order, which the plan needs of them), and those new to it.
struct SectionEdit {
  WineSection read;
  std::size_t options_end = 0;  // past its last line of the header or an option
  bool touched = false;  // its stamps are the import's
  bool has_values = false;
  std::vector<ReadValueNow> read_now;  // by entry read
  std::size_t read_left = 0;           // entries read not erased
  std::size_t next_read = 0;           // after the entry a store last found
  ValueLines added;
  std::vector<int> erased;  // entries read whose values a step deleted, in that order
  std::size_t Values() const { return read_left + added.size(); }
};

// What follows a section's last line up to the next section: line ends
// added, or taken from the end of what it had.
struct Tail {
  std::string added;
  std::size_t trimmed = 0;
};

// A section the import adds.
struct Fresh {
  int node = kNone;
  WinePath spelled;
  ValueLines values;
  Tail tail;
};

// A section of the model: the header (which ends where the first section
// begins), one of the file's, or one the import added.
struct Chunk {
  enum Kind { kHeader, kOriginal, kFresh } kind = kHeader;
  int original = kNone;
  std::uint64_t order = 0;
};

class ImportModel {
 public:
  ImportModel(std::string_view text, const WineImportFile& file, WineStamp now)
      : text_(text), file_(file), eol_(file.line_end), seconds_(FormatWineSeconds(now)),
        time_line_(FormatWineTimeLine(now)), tree_(file.turns_32bit_view) {}

  bool Plan(const std::vector<WineImportKey>& keys, std::vector<HiveSplice<char>>* splices) {
    if (text_.empty() || text_.back() != '\n') return false;
    std::size_t names = 1;
    for (const WineImportKey& key : keys) {
      names += key.path.size() * (file_.turns_32bit_view ? key.path.size() + 1 : 1);
    }
    tree_.Reserve(names);
    for (const WineImportKey& key : keys) tree_.Add(key.path, file_.turns_32bit_view);
    tree_.Finish();
    if (!ReadSections()) return false;
    ReadAheadSectionsOf(keys);
    if (StoredInOwnSectionsOnThreads(keys)) return Write(splices);
    for (const WineImportKey& key : keys) {
      if (key.deleted) {
        if (!DeleteKey(key.path)) return false;
        continue;
      }
      int node = kNone;
      // A key whose first value is a deletion is opened first, as the
      // steps open it (created where missing).
      const bool opened_first = key.values.empty() || key.values.front().deleted;
      if (opened_first && !Step(key.path, nullptr, &node)) return false;
      for (const WineImportValue& value : key.values) {
        if (value.deleted) {
          if (!DeleteInOwn(node, value.name)) return false;
          continue;
        }
        // The key's next values go where its first went: its section is
        // there now, and no view turns otherwise for it.
        if (node != kNone && StoreInOwn(node, value)) continue;
        if (!Step(key.path, &value, &node)) return false;
      }
    }
    return Write(splices);
  }

 private:
  // The check of every line, each section placed among the tree's nodes.
  bool ReadSections() {
    const KeyTree& tree = tree_;
    std::vector<WineSectionMark<KeyTree::Place>> marks;
    if (!CheckWineHive(
            text_, [&tree](const WinePath& path) { return tree.PlaceOf(path); }, &marks)) {
      return false;
    }
    present_below_.assign(tree_.size(), 0);
    spellings_.assign(tree_.size(), Spelling());
    own_.assign(tree_.size(), kNone);
    fresh_at_.assign(tree_.size(), false);
    header_end_ = marks.empty() ? text_.size() : marks.front().seen.begin;
    originals_.reserve(marks.size());
    for (const WineSectionMark<KeyTree::Place>& mark : marks) {
      const KeyTree::Place& place = mark.standing;
      if (!place.modelled) return false;
      Original original;
      original.begin = mark.seen.begin;
      original.next = mark.seen.next;
      original.node = place.node;
      original.exact = place.exact;
      original.order = tree_.OrderOf(place);
      // Sections out of Wine's order, or two of one key, are not modelled.
      if (!originals_.empty()) {
        const Original& before = originals_.back();
        if (original.order < before.order || (original.exact && original.order == before.order)) {
          return false;
        }
      }
      if (original.exact) {
        own_[static_cast<std::size_t>(original.node)] = static_cast<int>(originals_.size());
      }
      AddPresent(original.node, 1);
      originals_.push_back(original);
    }
    last_original_ = originals_.empty() ? kNone : static_cast<int>(originals_.size()) - 1;
    return true;
  }

  // The file's own sections of the keys the import stores values in, read
  // on threads beside one another before the steps ask for them: a large
  // import reads most of the file again so (on one thread, as long as the
  // check of the whole file on all). A section read here that no step asks
  // for costs its read; one a step asks for but not read here is read then.
  void ReadAheadSectionsOf(const std::vector<WineImportKey>& keys) {
    std::vector<int> wanted;
    std::vector<bool> taken(originals_.size(), false);
    std::size_t bytes = 0;
    for (const WineImportKey& key : keys) {
      if (key.deleted || key.values.empty()) continue;
      int node = 0;
      for (const WineName& name : key.path) {
        node = tree_.Child(node, name);
        if (node == kNone) break;
      }
      if (node == kNone) continue;
      const int own = own_[static_cast<std::size_t>(node)];
      if (own == kNone || taken[static_cast<std::size_t>(own)]) continue;
      taken[static_cast<std::size_t>(own)] = true;
      wanted.push_back(own);
      const Original& original = originals_[static_cast<std::size_t>(own)];
      bytes += original.next - original.begin;
    }
    const std::size_t parts = std::min(ScanPartCount(bytes), wanted.size());
    if (parts < 2) return;
    read_ahead_.assign(wanted.size(), WineSection());
    read_ahead_ok_.assign(wanted.size(), 0);
    RunItemsInParts(wanted.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const Original& original = originals_[static_cast<std::size_t>(wanted[i])];
        read_ahead_ok_[i] = ReadModelled(original, &read_ahead_[i]);
        // Held to the end of the plan: shrunk here, where its room was
        // taken (memory a thread lets go of is reused by that thread).
        read_ahead_[i].values.shrink_to_fit();
      }
    });
    read_ahead_at_.assign(originals_.size(), kNone);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      read_ahead_at_[static_cast<std::size_t>(wanted[i])] = static_cast<int>(i);
    }
  }

  // A section of the file as ReadWineSection reads it; false also where
  // its values are out of Wine's order, or two have one name, which the
  // model does not take.
  bool ReadModelled(const Original& original, WineSection* section) const {
    if (!ReadWineSection(text_, original.begin, original.next, section)) return false;
    for (std::size_t i = 1; i < section->values.size(); ++i) {
      if (CompareWineNames(section->values[i - 1].name, section->values[i].name) >= 0) {
        return false;
      }
    }
    return true;
  }

  // The steps of a large import that only stores values in keys the file
  // has sections of touch nothing but those sections' edits: each section's
  // stores are made in the import's order (all that the steps' order says
  // of them), the sections on threads beside one another. False for any
  // other import, one whose sections hold less than 2 MiB, or one with a
  // section not modelled, with nothing changed but the edits made, as the
  // steps make them (which then decline that section).
  bool StoredInOwnSectionsOnThreads(const std::vector<WineImportKey>& keys) {
    std::vector<int> own_of(keys.size(), kNone);
    std::vector<bool> counted(originals_.size(), false);
    std::vector<int> sections;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const WineImportKey& key = keys[k];
      if (key.deleted) return false;
      for (const WineImportValue& value : key.values) {
        if (value.deleted) return false;
      }
      std::vector<int> nodes;
      std::size_t existing = 0;
      WinePath turned;
      const WinePath* path = Turned(key.path, &nodes, &existing, &turned);
      if (path == nullptr) return false;
      const int own = own_[static_cast<std::size_t>(nodes.back())];
      // Nothing is removed before the steps.
      if (own == kNone) return false;
      if (key.values.empty()) continue;
      own_of[k] = own;
      if (counted[static_cast<std::size_t>(own)]) continue;
      counted[static_cast<std::size_t>(own)] = true;
      sections.push_back(own);
      const Original& original = originals_[static_cast<std::size_t>(own)];
      bytes += original.next - original.begin;
    }
    const std::size_t parts = std::min(ScanPartCount(bytes), sections.size());
    if (parts < 2) return false;
    // Each section's edit, made here (from what was read ahead), and the
    // keys that store in it, in order.
    std::vector<int> group_of(originals_.size(), kNone);
    std::vector<SectionEdit*> edits;
    std::vector<std::vector<const WineImportKey*>> groups(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      SectionEdit* edit = EditOf(sections[i]);
      if (edit == nullptr) return false;
      edits.push_back(edit);
      group_of[static_cast<std::size_t>(sections[i])] = static_cast<int>(i);
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (own_of[k] == kNone) continue;
      groups[static_cast<std::size_t>(group_of[static_cast<std::size_t>(own_of[k])])].push_back(
          &keys[k]);
    }
    RunItemsInParts(sections.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
      Scratch scratch;
      for (std::size_t i = begin; i < end; ++i) {
        for (const WineImportKey* key : groups[i]) {
          for (const WineImportValue& value : key->values) StoreInEdit(edits[i], value, &scratch);
        }
      }
    });
    return true;
  }

  // The section `original` as ReadModelled reads it: as read ahead, once,
  // else now.
  bool ReadOriginal(int original, WineSection* section) {
    const Original& at = originals_[static_cast<std::size_t>(original)];
    if (read_ahead_at_.empty() || read_ahead_at_[static_cast<std::size_t>(original)] == kNone) {
      return ReadModelled(at, section);
    }
    const std::size_t ahead =
        static_cast<std::size_t>(read_ahead_at_[static_cast<std::size_t>(original)]);
    read_ahead_at_[static_cast<std::size_t>(original)] = kNone;
    *section = std::move(read_ahead_[ahead]);
    return read_ahead_ok_[ahead] != 0;
  }

  // The names of the section line at `begin`, as Wine reads them.
  bool PathAt(std::size_t begin, WinePath* path) const {
    const std::size_t lf = text_.find('\n', begin);
    std::string_view line = text_.substr(begin, lf - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\v' ||
                               line[p] == '\f')) {
      ++p;
    }
    WineName whole;
    if (p >= line.size() || line[p] != '[' || !ReadWineString(line, p + 1, ']', &whole).read) {
      return false;
    }
    path->clear();
    if (whole.empty()) return true;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = whole.find(u'\\', start);
      path->push_back(whole.substr(start, slash == WineName::npos ? WineName::npos : slash - start));
      if (slash == WineName::npos) return true;
      start = slash + 1;
    }
  }

  // A name as the hive spells it: as the first section below it does. Kept
  // for the next step until a section goes, which may change that section.
  bool SpellingAt(int node, WineName* name) {
    Spelling& kept = spellings_[static_cast<std::size_t>(node)];
    if (kept.removals == removals_ && kept.name) {
      *name = *kept.name;
      return true;
    }
    if (!FirstSpellingAt(node, name)) return false;
    kept = Spelling{*name, removals_};
    return true;
  }

  bool FirstSpellingAt(int node, WineName* name) const {
    const auto [first, last] = tree_.SubtreeOf(node);
    WinePath path;
    auto original = std::lower_bound(originals_.begin(), originals_.end(), first,
                                     [](const Original& o, std::uint64_t at) { return o.order < at; });
    while (original != originals_.end() && original->order <= last && original->removed) ++original;
    auto fresh = fresh_.lower_bound(first);
    const bool fresh_first = fresh != fresh_.end() && fresh->first <= last &&
                             (original == originals_.end() || original->order > last ||
                              fresh->first < original->order);
    const std::size_t depth = tree_[node].depth;
    if (fresh_first) {
      *name = fresh->second.spelled[depth - 1];
      return true;
    }
    if (original == originals_.end() || original->order > last || !PathAt(original->begin, &path) ||
        path.size() < depth) {
      return false;
    }
    *name = path[depth - 1];
    return true;
  }

  void AddPresent(int node, long count) {
    for (;; node = tree_[node].parent) {
      present_below_[static_cast<std::size_t>(node)] += count;
      if (node == 0) break;
    }
  }

  // One step: the key of `path` opened (created where missing) and, with
  // `value`, the value stored in it.
  // `*key_node` is the node of the key as its view turned.
  bool Step(const WinePath& asked, const WineImportValue* value, int* key_node) {
    std::vector<int> nodes;
    std::size_t existing = 0;
    WinePath turned;
    const WinePath* taken = Turned(asked, &nodes, &existing, &turned);
    if (taken == nullptr) return false;
    const WinePath& path = *taken;
    const int key = nodes.back();
    *key_node = key;
    const bool created = existing < path.size();
    const int own = own_[static_cast<std::size_t>(key)];
    const bool own_original = own != kNone && !originals_[static_cast<std::size_t>(own)].removed;
    if (own_original || fresh_at_[static_cast<std::size_t>(key)]) {
      return value == nullptr || StoreInOwn(key, *value);
    }
    if (!created && value == nullptr) return true;
    const std::uint64_t order = tree_.OrderOf(key);
    const bool at_end = !PresentAfter(order);
    Fresh fresh;
    fresh.node = key;
    fresh.spelled = path;
    for (std::size_t i = 0; i < existing; ++i) {
      if (!SpellingAt(nodes[i + 1], &fresh.spelled[i])) return false;
    }
    // The ancestor's part, planned on the text before the step as the new
    // section is.
    if (created && !TouchOrRemoveAncestor(nodes[existing])) return false;
    if (value != nullptr) {
      fresh.values.emplace(value->name, ValueLine{value});
    }
    if (at_end) {
      AddToTail(Last(), eol_);
    } else {
      fresh.tail.added = eol_;
    }
    fresh_.emplace(order, std::move(fresh));
    fresh_at_[static_cast<std::size_t>(key)] = true;
    AddPresent(key, 1);
    return true;
  }

  // The path a step takes for `asked`, its 32-bit view turned where the
  // text as it is now turns it (into `*turned`, unless it stays `asked`),
  // its nodes and how many of its names exist; null where it leaves the
  // tree.
  const WinePath* Turned(const WinePath& asked, std::vector<int>* nodes, std::size_t* existing,
                         WinePath* turned) const {
    if (!Resolve(asked, nodes, existing)) return nullptr;
    const WinePath* taken = &asked;
    if (!file_.turns_32bit_view) return taken;
    for (std::size_t from = 1;;) {
      const WinePath& path = *taken;
      std::optional<std::size_t> turn;
      for (std::size_t depth = from; depth <= *existing && depth <= path.size(); ++depth) {
        if (depth < path.size() && IsWow6432Node(path[depth])) continue;
        const int below = tree_.Child((*nodes)[depth], kWow6432Node);
        if (below != kNone && present_below_[static_cast<std::size_t>(below)] > 0) {
          turn = depth;
          break;
        }
      }
      if (!turn) return taken;
      if (taken == &asked) *turned = asked;
      turned->insert(turned->begin() + static_cast<std::ptrdiff_t>(*turn), kWow6432Node);
      taken = turned;
      if (!Resolve(*turned, nodes, existing)) return nullptr;
      from = *turn + 1;
    }
  }

  // The key of `asked` deleted with every key below it, as the steps
  // delete it: nothing where it has no section and none below it; else
  // each of those sections dropped, and the parent's section stamped, or,
  // where the parent is left with no section and no other subkey, one made
  // for it where the first one dropped was (Wine saves such a key).
  bool DeleteKey(const WinePath& asked) {
    std::vector<int> nodes;
    std::size_t existing = 0;
    WinePath turned;
    const WinePath* taken = Turned(asked, &nodes, &existing, &turned);
    if (taken == nullptr || taken->empty()) return false;
    const int key = nodes.back();
    if (present_below_[static_cast<std::size_t>(key)] == 0) return true;
    const int parent = tree_[key].parent;
    const auto [first, last] = tree_.SubtreeOf(key);
    SectionEdit* parent_section = nullptr;  // stamped once the run is dropped
    if (tree_[key].depth > 1 && present_below_[static_cast<std::size_t>(parent)] ==
                                    present_below_[static_cast<std::size_t>(key)]) {
      Fresh fresh;
      fresh.node = parent;
      fresh.spelled.assign(taken->begin(), taken->end() - 1);
      for (std::size_t i = 0; i < fresh.spelled.size(); ++i) {
        if (!SpellingAt(nodes[i + 1], &fresh.spelled[i])) return false;
      }
      // Where the sections dropped end the text, their removal takes this
      // line end back.
      fresh.tail.added = eol_;
      fresh_.emplace(tree_.OrderOf(parent), std::move(fresh));
      fresh_at_[static_cast<std::size_t>(parent)] = true;
      AddPresent(parent, 1);
    } else {
      const int own = own_[static_cast<std::size_t>(parent)];
      if (own != kNone && !originals_[static_cast<std::size_t>(own)].removed) {
        parent_section = EditOf(own);
        if (parent_section == nullptr) return false;
      }
    }
    // Dropped as one run, as the steps drop them: where they end the text,
    // the blank line before the first goes too. (Sections that leave the
    // tree at one place share their number: each one's own removal would
    // take a line end for each.)
    std::vector<std::pair<Chunk, int>> gone;
    for (auto original = std::lower_bound(
             originals_.begin(), originals_.end(), first,
             [](const Original& o, std::uint64_t at) { return o.order < at; });
         original != originals_.end() && original->order <= last; ++original) {
      if (original->removed) continue;
      gone.emplace_back(
          Chunk{Chunk::kOriginal, static_cast<int>(original - originals_.begin()), original->order},
          original->node);
    }
    for (auto fresh = fresh_.lower_bound(first); fresh != fresh_.end() && fresh->first <= last;
         ++fresh) {
      gone.emplace_back(Chunk{Chunk::kFresh, kNone, fresh->first}, fresh->second.node);
    }
    for (const auto& [chunk, node] : gone) Drop(chunk, node);
    // The steps stamp the parent once they have dropped the run: whether
    // the blank line before it goes is asked of its section before that
    // stamp, which may end it otherwise (after a line that a backslash
    // continues, the blank line stays).
    const bool planned = PresentAfter(last) || !EndsWithBlankLine(Before(first)) ||
                         TrimLineEnd(Before(first));
    if (parent_section != nullptr) parent_section->touched = true;
    return planned;
  }

  // The nodes of `path` (the root first) and how many of its names exist.
  bool Resolve(const WinePath& path, std::vector<int>* nodes, std::size_t* existing) const {
    nodes->assign(1, 0);
    *existing = 0;
    for (const WineName& name : path) {
      const int child = tree_.Child(nodes->back(), name);
      if (child == kNone) return false;
      nodes->push_back(child);
      if (present_below_[static_cast<std::size_t>(child)] > 0) *existing = nodes->size() - 1;
    }
    return true;
  }

  // The line of `value` under `name` as the section spells it.
  std::string Line(std::u16string_view name, const WineImportValue& value) const {
    return FormatWineValue(name, value.type, value.bytes, eol_);
  }
  SectionEdit* EditOf(int original) {
    // A key's values come one after another: its section is asked for
    // again and again (an edit stays where it is made).
    if (original == last_edit_.first && last_edit_.second != nullptr) return last_edit_.second;
    auto found = edits_.find(original);
    if (found != edits_.end()) {
      last_edit_ = {original, &found->second};
      return &found->second;
    }
    // Made where it stays: its values are named by the names it read.
    auto made = edits_.emplace(original, SectionEdit()).first;
    SectionEdit& edit = made->second;
    const auto declined = [&] {
      edits_.erase(made);
      return nullptr;
    };
    if (!ReadOriginal(original, &edit.read)) return declined();
    edit.has_values = edit.read.has_values;
    edit.options_end = OptionsEnd(edit.read);
    // Held to the end of the plan: no room to spare.
    edit.read.values.shrink_to_fit();
    edit.read_now.resize(edit.read.values.size());
    edit.read_left = edit.read.values.size();
    last_edit_ = {original, &edit};
    return &edit;
  }

  // The value stored in the section `node` has; false where it has none.
  bool StoreInOwn(int node, const WineImportValue& value) {
    const int own = own_[static_cast<std::size_t>(node)];
    if (own != kNone && !originals_[static_cast<std::size_t>(own)].removed) {
      return StoreInOriginal(own, value);
    }
    return fresh_at_[static_cast<std::size_t>(node)] && StoreInFresh(node, value);
  }

  bool StoreInOriginal(int original, const WineImportValue& value) {
    SectionEdit* edit = EditOf(original);
    if (edit == nullptr) return false;
    StoreInEdit(edit, value, &scratch_);
    return true;
  }

  // Lines made to compare two values' data, one set a thread.
  struct Scratch {
    std::string had, compared;
  };

  // A store into a section of the file, which touches nothing but its edit.
  void StoreInEdit(SectionEdit* edit, const WineImportValue& value, Scratch* scratch) const {
    const std::size_t read = ReadNamed(edit, value.name);
    if (read < edit->read.values.size() &&
        CompareWineNames(edit->read.values[read].name, value.name) == 0) {
      // The first store is compared with the line read when it is written
      // (a large import makes each line once); a line that changes then,
      // or a store that changes what one before it stored, stamps.
      ReadValueNow& now = edit->read_now[read];
      if (now.value == nullptr) {
        now.value = &value;
        return;
      }
      if (SameLine(edit->read.values[read].name, *now.value, value, scratch)) return;
      edit->touched = true;
      now.value = &value;
      return;
    }
    auto found = edit->added.lower_bound(value.name);
    if (found == edit->added.end() || CompareWineNames(found->first, value.name) != 0) {
      edit->touched = true;
      edit->has_values = true;
      const std::size_t at = PlaceOfNew(*edit, read, found);
      edit->added.emplace_hint(found, value.name, ValueLine{&value, at});
      return;
    }
    if (SameLine(found->first, *found->second.value, value, scratch)) return;
    edit->touched = true;
    found->second.value = &value;
  }

  // FirstReadFrom for a store. An export lists a key's values in the
  // order the file holds them: the one after the last found is looked at
  // first.
  std::size_t ReadNamed(SectionEdit* edit, std::u16string_view name) const {
    const std::size_t next = edit->next_read;
    std::size_t read = 0;
    if (next < edit->read.values.size() && !edit->read_now[next].erased() &&
        edit->read.values[next].name == name) {
      read = next;
    } else {
      read = FirstReadFrom(*edit, name);
    }
    edit->next_read = read + 1;
    return read;
  }

  // The first value read, not erased, that does not sort before `name`.
  std::size_t FirstReadFrom(const SectionEdit& edit, std::u16string_view name) const {
    const std::vector<WineValueEntry>& values = edit.read.values;
    std::size_t at = static_cast<std::size_t>(
        std::lower_bound(values.begin(), values.end(), name,
                         [](const WineValueEntry& entry, std::u16string_view sought) {
                           return CompareWineNames(entry.name, sought) < 0;
                         }) -
        values.begin());
    while (at < values.size() && edit.read_now[at].erased()) ++at;
    return at;
  }

  // The last value read, not erased, or kNone.
  int LastRead(const SectionEdit& edit) const {
    for (std::size_t at = edit.read.values.size(); at > 0; --at) {
      if (!edit.read_now[at - 1].erased()) return static_cast<int>(at - 1);
    }
    return kNone;
  }

  // Whether `value`'s line under `name` is `line`. Lines compared are made
  // in buffers kept for it: a compare costs no allocation.
  bool LineIs(std::string_view line, std::u16string_view name, const WineImportValue& value,
              Scratch* scratch) const {
    scratch->compared.clear();
    AppendWineValue(name, value.type, value.bytes, eol_, &scratch->compared);
    return scratch->compared == line;
  }
  bool SameLine(std::u16string_view name, const WineImportValue& had, const WineImportValue& value,
                Scratch* scratch) const {
    if (had.type == value.type && had.bytes == value.bytes) return true;
    scratch->had.clear();
    AppendWineValue(name, had.type, had.bytes, eol_, &scratch->had);
    return LineIs(scratch->had, name, value, scratch);
  }

  bool StoreInFresh(int node, const WineImportValue& value) {
    Fresh& fresh = fresh_.at(tree_.OrderOf(node));
    auto found = fresh.values.lower_bound(value.name);
    if (found == fresh.values.end() || CompareWineNames(found->first, value.name) != 0) {
      fresh.values.emplace_hint(found, value.name, ValueLine{&value});
    } else {
      found->second.value = &value;
    }
    return true;
  }

  // Where a step puts a new value in `edit`: before the first value that
  // sorts after it (`read_after` of those read, `added_after` of the new
  // ones), else past the section's last line that is a value or an option
  // (the values deleted taken as gone), as offsets of the text as read.
  std::size_t PlaceOfNew(const SectionEdit& edit, std::size_t read_after,
                         ValueLines::const_iterator added_after) const {
    const std::vector<WineValueEntry>& values = edit.read.values;
    const bool read_next = read_after < values.size();
    if (read_next && (added_after == edit.added.end() ||
                      CompareWineNames(values[read_after].name, added_after->first) < 0)) {
      return values[read_after].begin;
    }
    if (added_after != edit.added.end()) return added_after->second.at;
    const int last_read = LastRead(edit);
    if (last_read == kNone && edit.added.empty()) return edit.options_end;
    const bool added_last =
        !edit.added.empty() &&
        (last_read == kNone ||
         CompareWineNames(edit.added.rbegin()->first,
                          values[static_cast<std::size_t>(last_read)].name) > 0);
    return std::max(edit.options_end, added_last ? edit.added.rbegin()->second.at
                                                 : values[static_cast<std::size_t>(last_read)].end);
  }

  // Past the header line, and past each option line (`#time`, `#class`),
  // of a section as read.
  std::size_t OptionsEnd(const WineSection& read) const {
    std::size_t last = read.body;
    std::size_t value = 0;
    for (std::size_t at = read.body; at < read.next;) {
      if (value < read.values.size() && read.values[value].begin == at) {
        at = read.values[value++].end;
        continue;
      }
      const std::size_t lf = text_.find('\n', at);
      const std::size_t next = lf == std::string_view::npos ? text_.size() : lf + 1;
      std::size_t first = at;
      while (first < next && (text_[first] == ' ' || text_[first] == '\t' ||
                              text_[first] == '\v' || text_[first] == '\f')) {
        ++first;
      }
      if (first < next && text_[first] == '#') last = next;
      at = next;
    }
    return last;
  }

  // The value of `name` deleted from the section `node` has, as the steps
  // delete it: nothing where there is no such value (or no section); the
  // section dropped where it held only that value and the key has subkeys
  // (Wine saves no section for a key with nothing of its own), else the
  // line dropped and the section stamped.
  bool DeleteInOwn(int node, std::u16string_view name) {
    if (node == kNone) return false;
    const auto index = static_cast<std::size_t>(node);
    const int own = own_[index];
    const bool own_original = own != kNone && !originals_[static_cast<std::size_t>(own)].removed;
    const bool has_subkeys = present_below_[index] > ((own_original || fresh_at_[index]) ? 1 : 0);
    if (own_original) {
      SectionEdit* edit = EditOf(own);
      if (edit == nullptr) return false;
      const std::size_t read = FirstReadFrom(*edit, name);
      const bool is_read = read < edit->read.values.size() &&
                           CompareWineNames(edit->read.values[read].name, name) == 0;
      const auto found = is_read ? edit->added.end() : edit->added.find(name);
      if (!is_read && found == edit->added.end()) return true;
      if (edit->Values() == 1 && has_subkeys && !edit->read.kept_for_itself) {
        return Remove(Chunk{Chunk::kOriginal, own, originals_[static_cast<std::size_t>(own)].order},
                      node);
      }
      // Gone from the section: stored again, it is a new value, placed as
      // one.
      edit->touched = true;
      if (is_read) {
        edit->read_now[read].value = &ReadValueNow::kErased;
        --edit->read_left;
        edit->erased.push_back(static_cast<int>(read));
      } else {
        edit->added.erase(found);
      }
      edit->has_values = edit->Values() > 0;
      return true;
    }
    if (!fresh_at_[index]) return true;
    const std::uint64_t order = tree_.OrderOf(node);
    Fresh& fresh = fresh_.at(order);
    auto found = fresh.values.lower_bound(name);
    if (found == fresh.values.end() || CompareWineNames(found->first, name) != 0) return true;
    if (fresh.values.size() == 1 && has_subkeys) return Remove(Chunk{Chunk::kFresh, kNone, order}, node);
    fresh.values.erase(found);
    return true;
  }

  // A key created below `node`: its section, if it has one, is stamped, or
  // dropped where Wine would no longer save it (no values, no class, and
  // now a subkey).
  bool TouchOrRemoveAncestor(int node) {
    const int own = own_[static_cast<std::size_t>(node)];
    if (own != kNone && !originals_[static_cast<std::size_t>(own)].removed) {
      SectionEdit* edit = EditOf(own);
      if (edit == nullptr) return false;
      if (edit->has_values || edit->read.kept_for_itself) {
        edit->touched = true;
        return true;
      }
      return Remove(Chunk{Chunk::kOriginal, own, originals_[static_cast<std::size_t>(own)].order},
                    node);
    }
    if (fresh_at_[static_cast<std::size_t>(node)]) {
      const std::uint64_t order = tree_.OrderOf(node);
      if (!fresh_.at(order).values.empty()) return true;  // stamped already
      return Remove(Chunk{Chunk::kFresh, kNone, order}, node);
    }
    return true;
  }

  // Drops a section; where it is the last one and a blank line is before
  // it, the section before gives up a line end (the new section at the end
  // brings its own).
  bool Remove(const Chunk& chunk, int node) {
    if (!PresentAfter(chunk.order)) {
      const Chunk before = Before(chunk.order);
      if (EndsWithBlankLine(before) && !TrimLineEnd(before)) return false;
    }
    Drop(chunk, node);
    return true;
  }

  // Drops a section from the model, and nothing else.
  void Drop(const Chunk& chunk, int node) {
    ++removals_;
    if (chunk.kind == Chunk::kOriginal) {
      originals_[static_cast<std::size_t>(chunk.original)].removed = true;
      while (last_original_ != kNone && originals_[static_cast<std::size_t>(last_original_)].removed) {
        --last_original_;
      }
    } else {
      fresh_.erase(chunk.order);
      fresh_at_[static_cast<std::size_t>(node)] = false;
    }
    AddPresent(node, -1);
  }

  bool PresentAfter(std::uint64_t order) const {
    return (last_original_ != kNone &&
            originals_[static_cast<std::size_t>(last_original_)].order > order) ||
           (!fresh_.empty() && fresh_.rbegin()->first > order);
  }

  // The last section there is, or the header.
  Chunk Last() const { return Before(std::numeric_limits<std::uint64_t>::max()); }

  // The section there is just before the place `order`, or the header.
  Chunk Before(std::uint64_t order) const {
    Chunk chunk;
    auto after = std::lower_bound(originals_.begin(), originals_.end(), order,
                                  [](const Original& o, std::uint64_t at) { return o.order < at; });
    for (auto it = after; it != originals_.begin();) {
      --it;
      if (it->removed) continue;
      chunk = Chunk{Chunk::kOriginal, static_cast<int>(it - originals_.begin()), it->order};
      break;
    }
    auto fresh = fresh_.lower_bound(order);
    if (fresh != fresh_.begin()) {
      --fresh;
      if (chunk.kind == Chunk::kHeader || fresh->first > chunk.order) {
        chunk = Chunk{Chunk::kFresh, kNone, fresh->first};
      }
    }
    return chunk;
  }

  Tail& TailOf(const Chunk& chunk) {
    if (chunk.kind == Chunk::kFresh) return fresh_.at(chunk.order).tail;
    return tails_[chunk.original];
  }

  void AddToTail(const Chunk& chunk, const std::string& added) { TailOf(chunk).added += added; }

  // The last bytes of a section as the model has it now, up to `count`.
  std::string EndOf(const Chunk& chunk, std::size_t count) {
    const Tail& tail = TailOf(chunk);
    std::string body;
    if (chunk.kind == Chunk::kFresh) {
      const Fresh& fresh = fresh_.at(chunk.order);
      body = fresh.values.empty()
                 ? time_line_ + eol_
                 : Line(fresh.values.rbegin()->first, *fresh.values.rbegin()->second.value);
    } else {
      std::size_t begin = 0, end = header_end_;
      const SectionEdit* edit = nullptr;
      if (chunk.kind == Chunk::kOriginal) {
        const Original& original = originals_[static_cast<std::size_t>(chunk.original)];
        begin = original.begin;
        end = original.next;
        auto found = edits_.find(chunk.original);
        if (found != edits_.end()) edit = &found->second;
      }
      end -= tail.trimmed;
      if (edit == nullptr) {
        body = std::string(text_.substr(end - std::min(count, end - begin), std::min(count, end - begin)));
      } else {
        // The section as its edit leaves it: which line ends it may change.
        std::size_t at = begin;
        for (const HiveSplice<char>& line : EditLines(*edit)) {
          body.append(text_.substr(at, line.offset - at)).append(line.insert);
          at = line.offset + line.erase;
        }
        if (end > at) body.append(text_.substr(at, end - at));
        if (body.size() > count) body.erase(0, body.size() - count);
      }
    }
    body += tail.added;
    return body.size() > count ? body.substr(body.size() - count) : body;
  }

  // A blank line after a line continued by its last backslash is the hex
  // data's, not the section's to give.
  bool EndsWithBlankLine(const Chunk& chunk) {
    const std::string blank = eol_ + eol_;
    // The blank line, and the backslash and the CR that may be before it.
    const std::string end = EndOf(chunk, blank.size() + 2);
    return end.size() >= blank.size() && end.compare(end.size() - blank.size(), blank.size(), blank) == 0 &&
           !EndsContinued(std::string_view(end).substr(0, end.size() - blank.size()));
  }

  bool TrimLineEnd(const Chunk& chunk) {
    Tail& tail = TailOf(chunk);
    if (!tail.added.empty()) {
      tail.added.resize(tail.added.size() - eol_.size());
      return true;
    }
    // Only the file's own bytes are given up: a new section ends in a line.
    if (chunk.kind == Chunk::kFresh) return false;
    tail.trimmed += eol_.size();
    return true;
  }

  // The section lines of the model, as splices of the text.
  bool Write(std::vector<HiveSplice<char>>* splices) {
    splices->clear();
    auto splice = [&](std::size_t offset, std::size_t erase, std::string insert) {
      AppendSplice(splices, offset, erase, std::move(insert));
    };
    auto tail_of = [&](int original, std::size_t end) {
      auto tail = tails_.find(original);
      if (tail == tails_.end()) return;
      splice(end - tail->second.trimmed, tail->second.trimmed, "");
      splice(end, 0, tail->second.added);
    };
    tail_of(kNone, header_end_);
    std::vector<std::vector<HiveSplice<char>>> made = EditLinesOnThreads();
    std::size_t next_made = 0;
    auto fresh = fresh_.begin();
    auto write_fresh_before = [&](std::uint64_t order, std::size_t offset) {
      for (; fresh != fresh_.end() && fresh->first < order; ++fresh) {
        splice(offset, 0, FreshText(fresh->second));
      }
    };
    for (std::size_t i = 0; i < originals_.size(); ++i) {
      const Original& original = originals_[i];
      write_fresh_before(original.order, original.begin);
      if (original.removed) {
        splice(original.begin, original.next - original.begin, "");
        continue;
      }
      auto edit = edits_.find(static_cast<int>(i));
      if (edit != edits_.end()) {
        if (made.empty()) {
          WriteEdit(edit->second, splice);
        } else {
          // Made in the order of edits_, which is the originals' order.
          for (HiveSplice<char>& line : made[next_made++]) {
            splice(line.offset, line.erase, std::move(line.insert));
          }
        }
      }
      tail_of(static_cast<int>(i), original.next);
    }
    write_fresh_before(std::numeric_limits<std::uint64_t>::max(), text_.size());
    FinishSplices(splices);
    // What the model wrote is in the text's order, or it is not used.
    std::size_t at = 0;
    for (const HiveSplice<char>& made : *splices) {
      if (made.offset < at || made.offset + made.erase > text_.size()) return false;
      at = made.offset + made.erase;
    }
    return true;
  }

  // Every edit's lines, in the order of edits_, made on threads beside one
  // another where the sections edited are large (a large import formats
  // each value it stores here); none where they are made as written. An
  // edit whose lines are made lets go of what it read, which the lines the
  // next ones make take the place of: the plan's peak is not both.
  std::vector<std::vector<HiveSplice<char>>> EditLinesOnThreads() {
    std::vector<SectionEdit*> edits;
    std::size_t bytes = 0;
    for (auto& [original, edit] : edits_) {
      edits.push_back(&edit);
      const Original& at = originals_[static_cast<std::size_t>(original)];
      bytes += at.next - at.begin;
    }
    const std::size_t parts = std::min(ScanPartCount(bytes), edits.size());
    if (parts < 2) return {};
    std::vector<std::vector<HiveSplice<char>>> made(edits.size());
    RunItemsInParts(edits.size(), parts, [&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        made[i] = EditLines(*edits[i]);
        // As the splices will hold them, shrunk here, as the section reads.
        for (HiveSplice<char>& line : made[i]) line.insert.shrink_to_fit();
        std::vector<WineValueEntry>().swap(edits[i]->read.values);
        std::vector<ReadValueNow>().swap(edits[i]->read_now);
        edits[i]->added.clear();
      }
    });
    return made;
  }

  template <typename Splice>
  void WriteEdit(const SectionEdit& edit, Splice& splice) const {
    for (HiveSplice<char>& line : EditLines(edit)) {
      splice(line.offset, line.erase, std::move(line.insert));
    }
  }

  // The splices of a section's lines an edit makes, in the text's order.
  std::vector<HiveSplice<char>> EditLines(const SectionEdit& edit) const {
    const WineSection& read = edit.read;
    std::vector<HiveSplice<char>> lines;
    auto add = [&lines](std::size_t offset, std::size_t erase, std::string insert) {
      HiveSplice<char> made;
      made.offset = offset;
      made.erase = erase;
      made.insert = std::move(insert);
      lines.push_back(std::move(made));
    };
    // A new value goes where the step that stored it put it; those of one
    // place in the order of their names. Lines that meet are one splice,
    // written in place (a large import's values are not a string each); a
    // line the same as the one read is taken back, and the stamps go where
    // a line changed that the steps have not compared yet.
    std::vector<HiveSplice<char>> values;
    bool touched = edit.touched;
    const auto value_line = [&](std::size_t offset, std::size_t erase, std::u16string_view name,
                                const WineImportValue& value, bool over_read) {
      const bool meets = !values.empty() && values.back().offset + values.back().erase == offset;
      if (!meets) {
        HiveSplice<char> made;
        made.offset = offset;
        values.push_back(std::move(made));
      }
      HiveSplice<char>& into = values.back();
      const std::size_t from = into.insert.size();
      AppendWineValue(name, value.type, value.bytes, eol_, &into.insert);
      if (over_read &&
          std::string_view(into.insert).substr(from) == text_.substr(offset, erase)) {
        if (meets) {
          into.insert.resize(from);
        } else {
          values.pop_back();
        }
        return;
      }
      into.erase += erase;
      touched = true;
    };
    auto added = edit.added.begin();
    // The new values that sort before `name` (all, where none).
    const auto added_before = [&](const std::u16string_view* name) {
      for (; added != edit.added.end() &&
             (name == nullptr || CompareWineNames(added->first, *name) < 0);
           ++added) {
        value_line(added->second.at, 0, added->first, *added->second.value, false);
      }
    };
    for (std::size_t i = 0; i < read.values.size(); ++i) {
      const ReadValueNow& now = edit.read_now[i];
      if (now.erased()) continue;
      const std::u16string_view name = read.values[i].name;
      added_before(&name);
      if (now.value == nullptr) continue;
      value_line(read.values[i].begin, read.values[i].end - read.values[i].begin, name,
                 *now.value, true);
    }
    added_before(nullptr);
    if (touched) {
      add(read.close + 1, read.stamp_end - read.close - 1, seconds_);
      if (read.time_begin) {
        add(*read.time_begin, read.time_end - *read.time_begin, time_line_);
      } else {
        add(read.body, 0, time_line_ + eol_);
      }
    }
    lines.insert(lines.end(), std::make_move_iterator(values.begin()),
                 std::make_move_iterator(values.end()));
    for (const int erased : edit.erased) {
      const WineValueEntry& entry = read.values[static_cast<std::size_t>(erased)];
      add(entry.begin, entry.end - entry.begin, "");
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const HiveSplice<char>& a, const HiveSplice<char>& b) {
                       return a.offset < b.offset;
                     });
    return lines;
  }

  std::string FreshText(const Fresh& fresh) const {
    std::string text = "[" + FormatWinePath(fresh.spelled) + "]" + seconds_ + eol_ + time_line_ + eol_;
    for (const auto& [name, line] : fresh.values) {
      AppendWineValue(name, line.value->type, line.value->bytes, eol_, &text);
    }
    return text + fresh.tail.added;
  }

  std::string_view text_;
  const WineImportFile& file_;
  const std::string& eol_;
  const std::string seconds_;
  const std::string time_line_;
  KeyTree tree_;
  std::size_t header_end_ = 0;
  std::vector<Original> originals_;
  int last_original_ = kNone;
  // By node.
  std::vector<long> present_below_;
  std::vector<int> own_;
  std::vector<bool> fresh_at_;
  struct Spelling {
    std::optional<WineName> name;
    std::size_t removals = 0;  // as many sections had gone then
  };
  std::vector<Spelling> spellings_;
  std::size_t removals_ = 0;
  // Sections added, by their place; sections of the file a step changed,
  // by their number (the header's tail is kNone's).
  std::map<std::uint64_t, Fresh> fresh_;
  std::map<int, SectionEdit> edits_;
  std::pair<int, SectionEdit*> last_edit_{kNone, nullptr};
  // Sections read ahead, by their place among originals_ (none: none).
  std::vector<int> read_ahead_at_;
  std::vector<WineSection> read_ahead_;
  std::vector<char> read_ahead_ok_;
  std::map<int, Tail> tails_;
  Scratch scratch_;
};

}  // namespace

ImportPlanned PlanWineImport(std::string_view text, const std::vector<WineImportKey>& keys,
                                 const WineImportFile& file, WineStamp now,
                                 std::vector<HiveSplice<char>>* splices) {
  ImportModel model(text, file, now);
  if (!model.Plan(keys, splices)) {
    splices->clear();
    return ImportPlanned::kDeclined;
  }
  return ImportPlanned::kPlanned;
}
