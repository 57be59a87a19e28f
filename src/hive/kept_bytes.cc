// SPDX-License-Identifier: MIT
#include "kept_bytes.h"

#include <algorithm>

template <typename Unit>
Unit* KeptText<Unit>::Room(std::size_t size) {
  constexpr std::size_t kBlock = 64 * 1024 / sizeof(Unit);
  if (size == 0) return nullptr;
  // Not zeroed: every unit is written before it is read.
  if (size > left_) {
    // Large text gets a block of its own; the block being filled stays.
    if (size > kBlock / 4) {
      blocks_.push_back(std::unique_ptr<Unit[]>(new Unit[size]));
      return blocks_.back().get();
    }
    blocks_.push_back(std::unique_ptr<Unit[]>(new Unit[kBlock]));
    free_ = blocks_.back().get();
    left_ = kBlock;
  }
  Unit* room = free_;
  free_ += size;
  left_ -= size;
  return room;
}

template <typename Unit>
std::basic_string_view<Unit> KeptText<Unit>::Keep(std::basic_string_view<Unit> text) {
  return KeepMade(text.size(), [text](Unit* room) { std::copy(text.begin(), text.end(), room); });
}

template class KeptText<char>;
template class KeptText<char16_t>;
template class KeptText<char32_t>;
