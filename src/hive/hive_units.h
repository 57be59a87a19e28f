// SPDX-License-Identifier: MIT
// The code units a hive's text is read in: bytes, for 8-bit text (which a
// registry editor reads in the ANSI code page of its locale), and UTF-16
// code units, for the Unicode hive a registry editor exports. The text model
// is one template over the two, instantiated for `char` and `char16_t`;
// these are the small helpers every part of it shares.
#ifndef REGPUT_HIVE_UNITS_H_
#define REGPUT_HIVE_UNITS_H_

#include <string>
#include <string_view>

#include "text_fold.h"

template <typename Unit>
using TextView = std::basic_string_view<Unit>;
template <typename Unit>
using Text = std::basic_string<Unit>;

// A parameter type that takes no part in deducing `Unit`, so that a caller
// may pass any text that converts to the view (C++20's std::type_identity).
template <typename T>
struct NonDeducedType {
  using type = T;
};
template <typename T>
using NonDeduced = typename NonDeducedType<T>::type;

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

// Whether `text` begins with the ASCII `prefix`, unit for unit.
template <typename Unit>
inline bool StartsWithExactly(TextView<Unit> text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != static_cast<Unit>(prefix[i])) return false;
  }
  return true;
}

// Whether `text` begins with the ASCII `prefix` without regard to case. Only
// ASCII units fold to ASCII letters, in either kind of hive.
template <typename Unit>
bool StartsWithFolded(TextView<Unit> text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(text[i]) != static_cast<Unit>(AsciiUpper(prefix[i]))) return false;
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

// The other way: bytes as the whole units they hold (an odd last byte of
// UTF-16 is left out).
template <typename Unit>
TextView<Unit> BytesAsUnits(std::string_view bytes) {
  return TextView<Unit>(reinterpret_cast<const Unit*>(bytes.data()), bytes.size() / sizeof(Unit));
}

// Whether registry data is text of whole units that ends in a zero unit, as
// the registry holds a string.
template <typename Unit>
bool EndsInZeroUnit(std::string_view bytes) {
  return bytes.size() >= sizeof(Unit) && bytes.size() % sizeof(Unit) == 0 &&
         bytes.find_first_not_of('\0', bytes.size() - sizeof(Unit)) == std::string_view::npos;
}

#endif  // REGPUT_HIVE_UNITS_H_
