// SPDX-License-Identifier: MIT
// Bytes kept in blocks that never move, so that a view of them stays good
// while they live: many short texts (an import's names and data, a plan's
// converted values) cost their bytes, not a string each.
#ifndef REGPUT_KEPT_BYTES_H_
#define REGPUT_KEPT_BYTES_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class KeptBytes {
 public:
  KeptBytes() = default;
  KeptBytes(KeptBytes&&) = default;
  KeptBytes& operator=(KeptBytes&&) = default;
  // A copy of `bytes`, kept.
  std::string_view Keep(std::string_view bytes);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

#endif  // REGPUT_KEPT_BYTES_H_
