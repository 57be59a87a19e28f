// SPDX-License-Identifier: MIT
// The longest names the registry takes, in UTF-16 code units, as Windows
// documents them: every store refuses a longer one.
#ifndef REGPUT_NAME_LIMITS_H_
#define REGPUT_NAME_LIMITS_H_

#include <cstddef>

constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

#endif  // REGPUT_NAME_LIMITS_H_
