// SPDX-License-Identifier: MIT
// The split of a text into parts at its section lines: pure, so that the
// reader of an import, which every platform builds, splits as the checks
// of a hive do.
#include <algorithm>

#include "text_parts.h"

template <typename Unit>
std::vector<TextPartSpan> SplitAtSectionLines(NonDeduced<TextView<Unit>> text, std::size_t begin,
                                              std::size_t count) {
  static const Unit kSectionStart[] = {'\n', '['};
  std::vector<TextPartSpan> parts(1);
  parts[0].begin = begin;
  const std::size_t step = count > 0 ? (text.size() - begin) / count : 0;
  for (std::size_t i = 1; i < count && step > 0; ++i) {
    const std::size_t from = std::max(begin + i * step - 1, parts.back().begin);
    const std::size_t found =
        text.substr(0, begin + (i + 1) * step).find(TextView<Unit>(kSectionStart, 2), from);
    if (found == TextView<Unit>::npos) continue;
    parts.back().end = found + 1;
    parts.emplace_back().begin = found + 1;
  }
  parts.back().end = text.size();
  return parts;
}

template std::vector<TextPartSpan> SplitAtSectionLines<char>(NonDeduced<TextView<char>>,
                                                             std::size_t, std::size_t);
template std::vector<TextPartSpan> SplitAtSectionLines<char16_t>(NonDeduced<TextView<char16_t>>,
                                                                 std::size_t, std::size_t);
template std::vector<TextPartSpan> SplitAtSectionLines<char32_t>(NonDeduced<TextView<char32_t>>,
                                                                 std::size_t, std::size_t);
