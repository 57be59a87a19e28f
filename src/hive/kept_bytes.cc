// SPDX-License-Identifier: MIT
#include "kept_bytes.h"

#include <cstring>

std::string_view KeptBytes::Keep(std::string_view bytes) {
  constexpr std::size_t kBlock = 64 * 1024;
  if (bytes.empty()) return std::string_view();
  if (bytes.size() > left_) {
    // Large data gets a block of its own; the block being filled stays.
    if (bytes.size() > kBlock / 4) {
      blocks_.push_back(std::make_unique<char[]>(bytes.size()));
      std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
      return std::string_view(blocks_.back().get(), bytes.size());
    }
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    free_ = blocks_.back().get();
    left_ = kBlock;
  }
  std::memcpy(free_, bytes.data(), bytes.size());
  const std::string_view kept(free_, bytes.size());
  free_ += bytes.size();
  left_ -= bytes.size();
  return kept;
}
