// SPDX-License-Identifier: MIT
// Finding the links on a key's path.
#include "wine_links.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hex_digits.h"
#include "wine_scan.h"

namespace {

constexpr std::string_view kLinkLine = "\n#link";
constexpr std::string_view kLinkValue = "\"SymbolicLinkValue\"=hex(6):";

// The UTF-16 text of a link's value line (`hex(6):` bytes over continued
// lines, as Wine's save writes them); false where it is not that.
bool ReadLinkTarget(std::string_view line, std::u16string* target) {
  if (line.substr(0, kLinkValue.size()) != kLinkValue) return false;
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (std::size_t i = kLinkValue.size(); i < line.size(); ++i) {
    const char c = line[i];
    const int digit = HexDigitOf(c);
    if (digit >= 0) {
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
        high = -1;
      }
    } else if (c != ',' && c != '\\' && c != '\n' && c != '\r' && c != ' ') {
      return false;
    }
  }
  if (high >= 0 || bytes.size() % 2 != 0) return false;
  target->clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    target->push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return true;
}

// The names of `target` below `root`, compared without case; false where
// it is not below it.
bool NamesBelow(std::u16string_view target, std::u16string_view root, WinePath* names) {
  if (target.size() < root.size() ||
      CompareWineNames(target.substr(0, root.size()), root) != 0 ||
      (target.size() > root.size() && target[root.size()] != u'\\')) {
    return false;
  }
  names->clear();
  std::u16string_view rest = target.substr(root.size());
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the backslash
    const std::size_t end = std::min(rest.find(u'\\'), rest.size());
    if (end == 0) return false;
    names->emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return true;
}

// A path as the registry compares it: each unit folded, the names joined.
std::u16string FoldedPath(const WinePath& path, std::size_t depth) {
  std::u16string folded;
  for (std::size_t i = 0; i < depth; ++i) {
    if (i > 0) folded += u'\\';
    for (char16_t unit : path[i]) folded += WineOrderUnit(unit);
  }
  return folded;
}

// Whether the section from `begin` to `next` has a #link line.
bool IsLinkSection(std::string_view text, std::size_t begin, std::size_t next) {
  const std::string_view section = text.substr(begin, next - begin);
  for (std::size_t at = section.find(kLinkLine); at != std::string_view::npos;
       at = section.find(kLinkLine, at + 1)) {
    const std::size_t end = at + kLinkLine.size();
    if (end == section.size() || section[end] == '\n' || section[end] == '\r') return true;
  }
  return false;
}

bool IsWow6432NodeName(const WineName& name) { return CompareWineNames(name, kWow6432Node) == 0; }

// The names below `root` that the link key of section `seen` leads to.
StoreResult ReadLinkSection(std::string_view text, const WineSectionSeen& seen,
                            std::u16string_view root, WinePath* target_names) {
  const auto refuse = [&](const std::string& reason) {
    return LineError(reason, WineLineNumberAt(text, seen.begin));
  };
  WineSection read;
  if (!ReadWineSection(text, seen.begin, seen.next, &read)) {
    return refuse("a link key's section that cannot be read");
  }
  std::u16string target;
  for (const WineValueEntry& value : read.values) {
    if (CompareWineNames(value.name, u"SymbolicLinkValue") != 0) continue;
    if (!ReadLinkTarget(text.substr(value.begin, value.end - value.begin), &target)) {
      return refuse("a link key whose SymbolicLinkValue is not hex(6) text");
    }
  }
  if (target.empty() || !NamesBelow(target, root, target_names)) {
    return refuse("a link key that leads out of the file's keys, which this tool does not "
                  "follow");
  }
  return Succeeded();
}

}  // namespace

bool BeginsWithWineSharedClasses(const WinePath& path) {
  return path.size() >= 3 && CompareWineNames(path[0], u"Software") == 0 &&
         CompareWineNames(path[1], u"Classes") == 0 && IsWow6432NodeName(path[2]);
}

bool MayHoldWineLinks(std::string_view text) {
  // Every run asks it of the whole file. A search for the line end finds
  // one on every line; `#` starts only the option lines (measured: 2 ms on
  // an 18 MB file, against 0.3 ms).
  const std::string_view option = kLinkLine.substr(1);
  for (std::size_t at = text.find('#', 1); at != std::string_view::npos;
       at = text.find('#', at + 1)) {
    if (text[at - 1] == '\n' && text.compare(at, option.size(), option) == 0) return true;
  }
  return false;
}

StoreResult FindWineLinkOnPath(std::string_view text, const WinePath& key, std::u16string_view root,
                               std::optional<WineLinkOnPath>* link) {
  link->reset();
  if (!MayHoldWineLinks(text)) return Succeeded();
  // A section's standing: how many names of the key it is, where it is one
  // on the way (0 for any other).
  const auto standing_of = [&key](const WinePath& path) -> std::uint64_t {
    if (path.empty() || path.size() > key.size()) return 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (CompareWineNames(path[i], key[i]) != 0) return 0;
    }
    return path.size();
  };
  std::vector<WineSectionMark<std::uint64_t>> marks;
  if (StoreResult result = CheckWineHive(text, standing_of, &marks); !result) return result;
  const WineSectionMark<std::uint64_t>* shallowest = nullptr;
  for (const WineSectionMark<std::uint64_t>& mark : marks) {
    if (mark.standing == 0 || (shallowest != nullptr && mark.standing >= shallowest->standing)) {
      continue;
    }
    if (IsLinkSection(text, mark.seen.begin, mark.seen.next)) shallowest = &mark;
  }
  if (shallowest == nullptr) return Succeeded();
  WineLinkOnPath found;
  found.depth = static_cast<std::size_t>(shallowest->standing);
  if (StoreResult result = ReadLinkSection(text, shallowest->seen, root, &found.target); !result) {
    return result;
  }
  *link = std::move(found);
  return Succeeded();
}

StoreResult ResolveWinePaths(std::string_view text, std::u16string_view root, bool turns,
                             bool shares_classes, std::size_t max_hops,
                             const std::vector<bool>& deleted, std::vector<WinePath>* keys,
                             std::vector<WineKeyReach>* reached) {
  // Every key the file holds, by its folded path (a section's and those
  // above it, which exist as Wine makes keys), and which sections are
  // links: each section's standing is its path's number.
  std::mutex taking;
  std::unordered_map<std::u16string, std::uint64_t> numbers;
  std::unordered_set<std::u16string> existing;
  const auto standing_of = [&](const WinePath& path) -> std::uint64_t {
    std::u16string folded = FoldedPath(path, path.size());
    const std::lock_guard<std::mutex> lock(taking);
    for (std::size_t depth = path.size(); depth > 0; --depth) {
      if (!existing.insert(FoldedPath(path, depth)).second) break;
    }
    return numbers.emplace(std::move(folded), numbers.size() + 1).first->second;
  };
  std::vector<WineSectionMark<std::uint64_t>> marks;
  if (StoreResult result = CheckWineHive(text, standing_of, &marks); !result) return result;
  std::unordered_map<std::uint64_t, const WineSectionMark<std::uint64_t>*> links;
  for (const WineSectionMark<std::uint64_t>& mark : marks) {
    if (IsLinkSection(text, mark.seen.begin, mark.seen.next)) links.emplace(mark.standing, &mark);
  }
  const auto exists = [&](const WinePath& path, std::size_t depth) {
    return existing.count(FoldedPath(path, depth)) != 0;
  };
  // The shallowest link on the way to `path`, by its depth; 0 for none.
  const auto link_depth = [&](const WinePath& path,
                              const WineSectionMark<std::uint64_t>** link) -> std::size_t {
    for (std::size_t depth = 1; depth <= path.size(); ++depth) {
      const auto number = numbers.find(FoldedPath(path, depth));
      if (number == numbers.end()) continue;
      const auto found = links.find(number->second);
      if (found == links.end()) continue;
      *link = found->second;
      return depth;
    }
    return 0;
  };
  // The keys whose deletion would change how keys resolve: the links, and
  // where the view turns, every Wow6432Node key (the file's, and those the
  // import makes). A file holds few.
  std::vector<std::u16string> turning_points;
  reached->assign(keys->size(), WineKeyReach());
  for (const auto& [folded, number] : numbers) {
    if (links.count(number) != 0) turning_points.push_back(folded);
  }
  const std::u16string wow = FoldedPath({kWow6432Node}, 1);
  const auto is_turn = [&wow, turns](const std::u16string& folded) {
    return turns && folded.size() >= wow.size() &&
           folded.compare(folded.size() - wow.size(), wow.size(), wow) == 0 &&
           (folded.size() == wow.size() || folded[folded.size() - wow.size() - 1] == u'\\');
  };
  for (const std::u16string& folded : existing) {
    if (is_turn(folded)) turning_points.push_back(folded);
  }
  for (std::size_t k = 0; k < keys->size(); ++k) {
    WinePath& path = (*keys)[k];
    std::size_t from = 1;
    for (std::size_t hops = 0;; ++hops) {
      // As Wow64TurnOf: each existing key at or after `from` with a
      // Wow6432Node subkey turns into it, unless the path names that subkey
      // itself; the next depth is then the subkey.
      for (std::size_t depth = from; turns && depth <= path.size(); ++depth) {
        if (!exists(path, depth)) break;
        if (depth < path.size() && IsWow6432NodeName(path[depth])) continue;
        WinePath turned(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        turned.push_back(kWow6432Node);
        if (exists(turned, turned.size())) {
          path.insert(path.begin() + static_cast<std::ptrdiff_t>(depth), kWow6432Node);
        }
      }
      const WineSectionMark<std::uint64_t>* link = nullptr;
      const std::size_t depth = link_depth(path, &link);
      if (depth == 0) break;
      if (hops == max_hops) {
        return LineError(
            "links on the way to the key that lead on through more "
            "than " +
            std::to_string(max_hops) + " links");
      }
      WinePath target;
      if (StoreResult result = ReadLinkSection(text, link->seen, root, &target); !result) {
        return result;
      }
      // The target's own names are not turned.
      from = std::max<std::size_t>(1, target.size());
      target.insert(target.end(), path.begin() + static_cast<std::ptrdiff_t>(depth), path.end());
      path = std::move(target);
      // The shared key's missing subkeys, and the key itself, are the 64-bit
      // Software\Classes' own; turns go on below Classes.
      bool shared = false;
      while (shares_classes && BeginsWithWineSharedClasses(path) &&
             (path.size() == 3 || !exists(path, 4))) {
        path.erase(path.begin() + 2);
        shared = true;
      }
      if (shared) from = 3;
    }
    if (deleted[k]) {
      const std::u16string folded = FoldedPath(path, path.size());
      for (const std::u16string& point : turning_points) {
        if (point.compare(0, folded.size(), folded) == 0 &&
            (point.size() == folded.size() || point[folded.size()] == u'\\')) {
          (*reached)[k].holds_link_or_turn = true;
        }
      }
      continue;
    }
    // The key and those above it exist from now on, as the steps make them:
    // a Wow6432Node among them turns the keys after it.
    for (std::size_t depth = path.size(); depth > 0; --depth) {
      std::u16string folded = FoldedPath(path, depth);
      if (existing.count(folded) != 0) break;
      if (is_turn(folded)) turning_points.push_back(folded);
      existing.insert(std::move(folded));
    }
  }
  return Succeeded();
}
