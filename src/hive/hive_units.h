// SPDX-License-Identifier: MIT
// The code units a hive's text is read in: bytes, for 8-bit text (which a
// registry editor reads in the ANSI code page of its locale), UTF-16 code
// units, for the Unicode hive a registry editor exports, and (`char32_t`)
// the UTF-16 units of 8-bit text of a page of characters of several bytes,
// read as characters first. The text model is one template over the three;
// these are the small helpers every part of it shares.
#ifndef REGPUT_HIVE_UNITS_H_
#define REGPUT_HIVE_UNITS_H_

#include <string>
#include <string_view>
#include <type_traits>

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
// 8-bit text of a page of characters of several bytes (932, 936, 949, 950,
// UTF-8) is read as characters first, each held as its UTF-16 unit in a
// char32_t: a third kind of hive text, whose units are whole characters,
// so that a second byte that is a backslash or a bracket stays part of its
// character, but whose text data are the page's bytes, as in other 8-bit
// text.
inline char16_t CodeUnitOf(char32_t unit) { return static_cast<char16_t>(unit); }

// How many bytes a unit of text data has in a hive of `Unit`.
template <typename Unit>
inline constexpr std::size_t kDataUnitSize = sizeof(Unit);
template <>
inline constexpr std::size_t kDataUnitSize<char32_t> = 1;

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
  constexpr std::size_t kSize = kDataUnitSize<Unit>;
  return bytes.size() >= kSize && bytes.size() % kSize == 0 &&
         bytes.find_first_not_of('\0', bytes.size() - kSize) == std::string_view::npos;
}

// Text as the bytes of text data in a hive of `Unit`, appended to `*data`:
// its units' own bytes, or in text read as characters the page's bytes.
// False where the page holds no bytes for a unit (text read from the page
// always has them).
template <typename Unit>
[[nodiscard]] bool AppendTextData(TextView<Unit> text, std::string* data) {
  if constexpr (std::is_same_v<Unit, char32_t>) {
    const std::u16string units(text.begin(), text.end());
    std::string bytes;
    std::size_t unheld_at = 0;
    if (!Utf16ToMultiByte(AnsiCodePage(), units, &bytes, &unheld_at)) return false;
    *data += bytes;
  } else {
    *data += AsBytes(text);
  }
  return true;
}

// The other way: text data's bytes as units of the text, false where they
// are none (an odd byte of UTF-16, bytes no character of the page).
template <typename Unit>
[[nodiscard]] bool TextDataAsText(std::string_view bytes, Text<Unit>* text) {
  if constexpr (std::is_same_v<Unit, char32_t>) {
    std::u16string units;
    std::size_t bad_at = 0;
    if (!MultiByteToUtf16(AnsiCodePage(), bytes, &units, &bad_at)) return false;
    text->assign(units.begin(), units.end());
  } else {
    if (bytes.size() % sizeof(Unit) != 0) return false;
    text->assign(BytesAsUnits<Unit>(bytes));
  }
  return true;
}

#endif  // REGPUT_HIVE_UNITS_H_
