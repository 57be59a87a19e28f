// SPDX-License-Identifier: MIT
// The keys of an import as a tree of their names, so that a section of a
// hive can be told in a few comparisons how it stands to all of them at
// once: where its path leaves the tree, and between which names there.
#ifndef REGPUT_KEY_TRIE_H_
#define REGPUT_KEY_TRIE_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// `Compare(a, b)` orders two names as the hive's format orders keys (less
// than, equal to or greater than zero); a format without an order gives
// non-zero for names that differ.
template <typename Name, typename Compare>
class KeyTrie {
 public:
  explicit KeyTrie(Compare compare) : compare_(compare), nodes_(1) {}

  template <typename Path>
  void Add(const Path& path) {
    std::size_t node = 0;
    for (const auto& name : path) {
      std::size_t child = Child(node, name);
      if (child == 0) {
        child = nodes_.size();
        nodes_[node].children.emplace_back(Name(name), child);
        nodes_.emplace_back();
      }
      node = child;
    }
  }

  // Zero for a section of a key the tree holds, or of one above such a key:
  // it must be read as it is. Otherwise a code, the same for any two
  // sections whose paths leave the tree at the same name and there sort
  // between the same of its names: every key of the tree shares as many
  // names with the one as with the other, and orders them alike.
  // `IsSpecial(name)` marks a name where a path must not leave the tree
  // unseen.
  template <typename Path, typename IsSpecial>
  std::uint64_t StandingOf(const Path& path, IsSpecial is_special) const {
    std::size_t node = 0;
    for (const auto& name : path) {
      const std::size_t child = Child(node, name);
      if (child != 0) {
        node = child;
        continue;
      }
      if (is_special(name)) return 0;
      std::uint64_t below = 0;
      for (const auto& named : nodes_[node].children) {
        if (compare_(named.first, name) < 0) ++below;
      }
      return (static_cast<std::uint64_t>(node) << 32 | below) + 1;
    }
    return 0;
  }

 private:
  struct Node {
    std::vector<std::pair<Name, std::size_t>> children;
  };

  template <typename Given>
  std::size_t Child(std::size_t node, const Given& name) const {
    for (const auto& named : nodes_[node].children) {
      if (compare_(named.first, name) == 0) return named.second;
    }
    return 0;
  }

  Compare compare_;
  std::vector<Node> nodes_;
};

#endif  // REGPUT_KEY_TRIE_H_
