// SPDX-License-Identifier: MIT
// The code units a hive's text is read in: bytes, for 8-bit text (which a
// registry editor reads in Windows-1252), and UTF-16 code units, for the
// Unicode hive a registry editor exports. The text model is one template
// over the two, instantiated for `char` and `char16_t`.
#ifndef REGPUT_HIVE_UNITS_H_
#define REGPUT_HIVE_UNITS_H_

#include <string>
#include <string_view>

#include "text_fold.h"

template <typename Unit>
using TextView = std::basic_string_view<Unit>;
template <typename Unit>
using Text = std::basic_string<Unit>;

// A parameter whose unit the other arguments decide, so that a caller may
// pass any text that converts to the view.
template <typename T>
struct Exactly {
  using type = T;
};
template <typename T>
using Same = typename Exactly<T>::type;

// An ASCII text in units.
template <typename Unit>
Text<Unit> Widen(std::string_view ascii) {
  return Text<Unit>(ascii.begin(), ascii.end());
}

// Whether `text` is `ascii`, unit for unit.
template <typename Unit>
bool IsAscii(TextView<Unit> text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != static_cast<Unit>(ascii[i])) return false;
  }
  return true;
}

// The UTF-16 code unit a unit of the text stands for: a byte as the
// process's ANSI code page reads it.
inline char16_t CodeUnitOf(char byte) { return ProcessAnsiToUnicode(static_cast<unsigned char>(byte)); }
inline char16_t CodeUnitOf(char16_t unit) { return unit; }

// The bytes of a text as they stand in the file. UTF-16 hives are little
// endian, and so is every host the store is built for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the UTF-16 hive is read in place as the host's char16_t");
template <typename Unit>
std::string_view AsBytes(TextView<Unit> text) {
  return std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(Unit));
}

#endif  // REGPUT_HIVE_UNITS_H_
