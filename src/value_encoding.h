// SPDX-License-Identifier: MIT
// Conversion of the type-name and data arguments into the bytes the
// registry stores. Pure functions: no platform calls, no side effects.
#ifndef REGPUT_VALUE_ENCODING_H_
#define REGPUT_VALUE_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "value_type.h"

// A type code with the exact bytes to store. `data` points at `dword`, at
// `binary`, or at the data text itself (string types), so an image is
// neither copied nor moved and must not outlive the text it was built from.
struct ValueImage {
  ValueImage() = default;
  ValueImage(const ValueImage&) = delete;
  ValueImage& operator=(const ValueImage&) = delete;

  std::uint32_t type = 0;
  const std::uint8_t* data = nullptr;  // null only when size is 0
  std::uint32_t size = 0;
  std::uint8_t dword[4] = {};
  std::unique_ptr<std::uint8_t[]> binary;
};

// The code for one of the five accepted type names, compared byte for byte
// (case included); nothing for any other name.
std::optional<std::uint32_t> ParseValueType(const char* name);

// Fills `image` for a code from ParseValueType and the data text. Every text
// converts; false only when the byte buffer of a binary image cannot be
// obtained, and then `image` holds no data.
[[nodiscard]] bool EncodeValue(std::uint32_t type, const char* text, ValueImage* image);

// A decimal number read leniently: leading white space, an optional sign,
// digits up to the first non-digit. No digits give 0; a magnitude above
// 4294967295 gives 4294967295 whatever the sign; "-n" gives 2^32 - n.
std::uint32_t DecimalToDword(const char* text);

// The most bytes ParseHexBytes can produce from `text`: half its length.
std::size_t HexBytesCapacity(const char* text);

// Reads pairs of hexadecimal digits into `out`, which holds at least
// HexBytesCapacity(text) bytes, and returns how many it wrote. A blank where
// a pair would begin is skipped; any other character is a digit, those
// outside 0-9, a-f, A-F being worth 16; a last character without a partner is
// dropped. Each byte is (16 * high + low) modulo 256.
std::size_t ParseHexBytes(const char* text, std::uint8_t* out);

#endif  // REGPUT_VALUE_ENCODING_H_
