// SPDX-License-Identifier: MIT
// The type names and the data text as the bytes the registry stores.
#include "value_encoding.h"

#include <cstring>
#include <new>

#include "hex_digits.h"

namespace {

struct TypeName {
  const char* name;
  std::uint32_t code;
};

constexpr TypeName kTypeNames[] = {
    {"REG_DWORD", kTypeDword},
    {"REG_DWORD_LITTLE_ENDIAN", kTypeDword},
    {"REG_EXPAND_SZ", kTypeExpandString},
    {"REG_SZ", kTypeString},
    {"REG_BINARY", kTypeBinary},
};

constexpr std::uint64_t kDwordMax = 4294967295u;

// Only the ASCII white space that the C locale knows; never locale-dependent.
bool IsDecimalSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// A character that is no digit counts as 16: the pair's byte is then
// (16 * high + low) mod 256, which callers have always been given.
unsigned HexDigitValue(char c) {
  const int digit = HexDigitOf(c);
  return digit < 0 ? 16u : static_cast<unsigned>(digit);
}

}  // namespace

std::optional<std::uint32_t> ParseValueType(const char* name) {
  for (const TypeName& entry : kTypeNames) {
    if (std::strcmp(entry.name, name) == 0) return entry.code;
  }
  return std::nullopt;
}

std::uint32_t DecimalToDword(const char* text) {
  const char* p = text;
  while (IsDecimalSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Saturate rather than wrap: a long run of digits must not come back
    // below the limit.
    if (magnitude <= kDwordMax) magnitude = magnitude * 10 + (*p - '0');
  }
  if (magnitude > kDwordMax) return static_cast<std::uint32_t>(kDwordMax);
  std::uint32_t result = static_cast<std::uint32_t>(magnitude);
  return negative ? 0u - result : result;
}

std::size_t HexBytesCapacity(const char* text) {
  return std::strlen(text) / 2;
}

std::size_t ParseHexBytes(const char* text, std::uint8_t* out) {
  std::size_t count = 0;
  const char* p = text;
  while (p[0] != '\0' && p[1] != '\0') {
    if (p[0] == ' ') {
      ++p;
      continue;
    }
    unsigned high = HexDigitValue(p[0]);
    unsigned low = HexDigitValue(p[1]);
    out[count++] = static_cast<std::uint8_t>((16 * high + low) % 256);
    p += 2;
  }
  return count;
}

bool EncodeValue(std::uint32_t type, const char* text, ValueImage* image) {
  image->type = type;
  image->binary.reset();
  switch (type) {
    case kTypeDword: {
      std::uint32_t number = DecimalToDword(text);
      for (int i = 0; i < 4; ++i) {
        image->dword[i] = static_cast<std::uint8_t>(number >> (8 * i));
      }
      image->data = image->dword;
      image->size = 4;
      return true;
    }
    case kTypeBinary: {
      std::size_t capacity = HexBytesCapacity(text);
      image->data = nullptr;
      image->size = 0;
      if (capacity == 0) return true;
      image->binary.reset(new (std::nothrow) std::uint8_t[capacity]);
      if (!image->binary) return false;
      image->size =
          static_cast<std::uint32_t>(ParseHexBytes(text, image->binary.get()));
      if (image->size > 0) image->data = image->binary.get();
      return true;
    }
    default:  // the string types
      image->data = reinterpret_cast<const std::uint8_t*>(text);
      image->size = static_cast<std::uint32_t>(std::strlen(text) + 1);
      return true;
  }
}
