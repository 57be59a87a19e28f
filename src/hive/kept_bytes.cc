// SPDX-License-Identifier: MIT
#include "kept_bytes.h"

#include <algorithm>

template <typename Unit>
std::basic_string_view<Unit> KeptText<Unit>::Keep(std::basic_string_view<Unit> text) {
  constexpr std::size_t kBlock = 64 * 1024 / sizeof(Unit);
  if (text.empty()) return std::basic_string_view<Unit>();
  if (text.size() > left_) {
    // Large text gets a block of its own; the block being filled stays.
    if (text.size() > kBlock / 4) {
      blocks_.push_back(std::make_unique<Unit[]>(text.size()));
      std::copy(text.begin(), text.end(), blocks_.back().get());
      return std::basic_string_view<Unit>(blocks_.back().get(), text.size());
    }
    blocks_.push_back(std::make_unique<Unit[]>(kBlock));
    free_ = blocks_.back().get();
    left_ = kBlock;
  }
  std::copy(text.begin(), text.end(), free_);
  const std::basic_string_view<Unit> kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

template class KeptText<char>;
template class KeptText<char16_t>;
template class KeptText<char32_t>;
