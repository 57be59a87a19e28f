// SPDX-License-Identifier: MIT
// Hexadecimal digits both ways, as the data text and the hive read and
// write them: any case in, lower case out.
#ifndef REGPUT_HEX_DIGITS_H_
#define REGPUT_HEX_DIGITS_H_

#include <type_traits>

// The digits a byte is written with, lower case as a registry editor writes.
inline constexpr char kHexAlphabet[] = "0123456789abcdef";

// The value of each byte as a digit, -1 for a byte that is none. A table:
// hex data is most of what a pass over a hive reads between quotes.
struct HexDigitTable {
  signed char value[256];
  constexpr HexDigitTable() : value() {
    for (signed char& v : value) v = -1;
    for (int d = 0; d < 16; ++d) {
      value[static_cast<unsigned char>(kHexAlphabet[d])] = static_cast<signed char>(d);
      if (d >= 10) value['A' + d - 10] = static_cast<signed char>(d);
    }
  }
};
inline constexpr HexDigitTable kHexDigits{};

// The value of the digit `c` in either case, or -1; any code unit.
template <typename Unit>
constexpr int HexDigitOf(Unit c) {
  const auto unit = static_cast<std::make_unsigned_t<Unit>>(c);
  return unit < 256 ? kHexDigits.value[unit] : -1;
}

#endif  // REGPUT_HEX_DIGITS_H_
