// SPDX-License-Identifier: MIT
// Bytes, or the units of wider text, kept in blocks that never move, so
// that a view of them stays good while they live: many short texts (an
// import's names and data, a plan's converted values and names) cost their
// units, not a string each.
#ifndef REGPUT_KEPT_BYTES_H_
#define REGPUT_KEPT_BYTES_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

template <typename Unit>
class KeptText {
 public:
  KeptText() = default;
  KeptText(KeptText&&) = default;
  KeptText& operator=(KeptText&&) = default;
  // A copy of `text`, kept.
  std::basic_string_view<Unit> Keep(std::basic_string_view<Unit> text);
  // What `other` kept, kept here from now on (where it is).
  void Adopt(KeptText&& other) {
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    other.blocks_.clear();
    other.free_ = nullptr;
    other.left_ = 0;
  }
  // `size` units that `fill(Unit*)` writes where they are kept: text made
  // in place costs no copy on its way in.
  template <typename Fill>
  std::basic_string_view<Unit> KeepMade(std::size_t size, Fill fill) {
    Unit* room = Room(size);
    fill(room);
    return std::basic_string_view<Unit>(room, size);
  }

 private:
  // Room for `size` units that stays where it is; none for none.
  Unit* Room(std::size_t size);

  std::vector<std::unique_ptr<Unit[]>> blocks_;
  Unit* free_ = nullptr;
  std::size_t left_ = 0;
};
using KeptBytes = KeptText<char>;

#endif  // REGPUT_KEPT_BYTES_H_
