// SPDX-License-Identifier: MIT
#include "value_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each row of EncodeCase carries a type name and data text through the same path: ParseValueType
// turns the name into a code, EncodeValue fills a ValueImage, and ImageBytes copies that image out
// for comparison. For string types the image points at the caller's text, so the text has to
// outlive it. The other tests check the name lookup and the hex parser directly, including how
// much the parser may write into a buffer sized by HexBytesCapacity.
struct EncodeCase {
  const char* type_name;
  std::string data;
  std::uint32_t code;
  Bytes bytes;
};

// An empty image returns before its data pointer is used, so only the size has to be meaningful
// when there are no bytes.
Bytes ImageBytes(const ValueImage& image) {
  if (image.size == 0) return {};
  return Bytes(image.data, image.data + image.size);
}

// The number rows skip leading white space, take one sign and stop at the first non-digit, so
// "0x1F" gives 0. A magnitude above 4294967295 saturates to FF FF FF FF even after a minus;
// otherwise a minus negates modulo 2^32, which makes -4294967295 come out as 1.
TEST(EncodeValueTest, GivesTheStoredBytesForEachType) {
  // In the binary rows a space is skipped only where a pair would start. As a low digit it counts
  // as 16, like other non-digits, and the sum keeps its low 8 bits: "a bc" is 10*16+16 = B0, then
  // BC, and "zz" is 16*16+16 = 272, stored as 10. A lone last digit is dropped, so "1 2" gives
  // just 20.
  const EncodeCase cases[] = {
      {"REG_DWORD", "42", 4, {0x2A, 0x00, 0x00, 0x00}},
      {"REG_DWORD_LITTLE_ENDIAN", "42", 4, {0x2A, 0x00, 0x00, 0x00}},
      {"REG_DWORD", " +7xyz", 4, {0x07, 0x00, 0x00, 0x00}},
      {"REG_DWORD", "\t\n\v\f\r 9", 4, {0x09, 0x00, 0x00, 0x00}},
      {"REG_DWORD", "-1", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "-4294967295", 4, {0x01, 0x00, 0x00, 0x00}},
      {"REG_DWORD", "4294967295", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "4294967296", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "99999999999", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "-99999999999", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      // Past the limit by one digit, and by one: saturated at once, not a step later.
      {"REG_DWORD", "-42949672950", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "42949672950", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "-4294967296", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      // A long run of digits must saturate, not wrap back below the limit.
      {"REG_DWORD", "18446744073709551617", 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"REG_DWORD", "305419896", 4, {0x78, 0x56, 0x34, 0x12}},
      {"REG_DWORD", "0x1F", 4, {0x00, 0x00, 0x00, 0x00}},
      {"REG_DWORD", "", 4, {0x00, 0x00, 0x00, 0x00}},
      {"REG_DWORD", "abc", 4, {0x00, 0x00, 0x00, 0x00}},
      {"REG_DWORD", "+-5", 4, {0x00, 0x00, 0x00, 0x00}},
      {"REG_SZ", "", 1, {0x00}},
      {"REG_SZ", "abc", 1, {0x61, 0x62, 0x63, 0x00}},
      {"REG_EXPAND_SZ", "abc", 2, {0x61, 0x62, 0x63, 0x00}},
      {"REG_EXPAND_SZ", "%P%", 2, {0x25, 0x50, 0x25, 0x00}},
      {"REG_BINARY", "0A 1b FF", 3, {0x0A, 0x1B, 0xFF}},
      {"REG_BINARY", "0a1bff", 3, {0x0A, 0x1B, 0xFF}},
      {"REG_BINARY", "abc", 3, {0xAB}},
      {"REG_BINARY", "a bc", 3, {0xB0, 0xBC}},
      {"REG_BINARY", "1 2", 3, {0x20}},
      {"REG_BINARY", "zz", 3, {0x10}},
      {"REG_BINARY", "g0", 3, {0x00}},
      {"REG_BINARY", "1g", 3, {0x20}},
      {"REG_BINARY", "01\t02", 3, {0x01, 0x00}},
      {"REG_BINARY", "  0102", 3, {0x01, 0x02}},
      {"REG_BINARY", "0,1", 3, {0x10}},
      {"REG_BINARY", "", 3, {}},
      {"REG_BINARY", "7", 3, {}},
      {"REG_BINARY", " ", 3, {}},
      {"REG_BINARY", " 7", 3, {}},
      {"REG_BINARY", "  ", 3, {}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.type_name) + " \"" + c.data + "\"");
    std::optional<std::uint32_t> code = ParseValueType(c.type_name);
    // Has to be an assertion that stops the test, since the code is dereferenced below.
    ASSERT_TRUE(code.has_value());
    ValueImage image;
    ASSERT_TRUE(EncodeValue(*code, c.data.c_str(), &image));
    EXPECT_EQ(image.type, c.code);
    EXPECT_EQ(image.size, c.bytes.size());
    EXPECT_EQ(ImageBytes(image), c.bytes);
  }
}

// Pointer equality proves that the text is not copied, so a caller must keep it alive while the
// image is in use. The size counts the terminator: 11 characters here, 12 bytes.
TEST(EncodeValueTest, StringImageIsTheDataTextItself) {
  const char text[] = "C:\\%TEMP%\\x";
  ValueImage image;
  ASSERT_TRUE(EncodeValue(kTypeExpandString, text, &image));
  EXPECT_EQ(image.data, reinterpret_cast<const std::uint8_t*>(text));
  EXPECT_EQ(image.size, sizeof text);
}

// Both DWORD spellings share code 4. Case, surrounding spaces and mere prefixes such as "REG_S"
// all make a name unknown.
TEST(ParseValueTypeTest, RecognisesOnlyTheFiveNamesExactly) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"REG_SZ", 1},
      {"REG_EXPAND_SZ", 2},
      {"REG_BINARY", 3},
      {"REG_DWORD", 4},
      {"REG_DWORD_LITTLE_ENDIAN", 4},
      {"reg_sz", std::nullopt},
      {"Reg_Dword", std::nullopt},
      {"REG_SZ ", std::nullopt},
      {" REG_SZ", std::nullopt},
      {"REG_MULTI_SZ", std::nullopt},
      {"REG_QWORD", std::nullopt},
      {"REG_DWORD_BIG_ENDIAN", std::nullopt},
      {"REG_S", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ParseValueType(name), code);
  }
}

// Every byte as the high digit, and every byte as the low digit: the digit
// alphabet is 0-9, a-f in either case, anything else worth 16.
TEST(ParseHexBytesTest, DigitValuesForEveryCharacter) {
  auto digit = [](int c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
  };
  // Starts at 1 because a zero byte would end the string.
  for (int c = 1; c < 256; ++c) {
    // A leading space would be skipped, leaving a single digit and no output byte, so the count of
    // 1 asserted below would not hold.
    if (c == ' ') continue;
    SCOPED_TRACE(c);
    const char high[] = {static_cast<char>(c), '1', '\0'};
    const char low[] = {'1', static_cast<char>(c), '\0'};
    std::uint8_t out[1] = {};
    ASSERT_EQ(ParseHexBytes(high, out), 1u);
    // For 'g' the high place gives 16*16+1 = 257, stored as 1, and the low place gives 16+16 = 32.
    EXPECT_EQ(out[0], (16 * digit(c) + 1) % 256);
    ASSERT_EQ(ParseHexBytes(low, out), 1u);
    EXPECT_EQ(out[0], (16 + digit(c)) % 256);
  }
}

TEST(ParseHexBytesTest, NeverWritesPastTheCapacity) {
  const char* texts[] = {"", " ", "a", "ab", "a b", " ab ", "abc", "       ", "0 1 2 3 4"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::size_t capacity = HexBytesCapacity(text);
    // The extra element is a guard: a write one past the capacity would change its 0xEE. It also
    // keeps the vector non-empty when the capacity is 0.
    std::vector<std::uint8_t> out(capacity + 1, 0xEE);
    std::size_t count = ParseHexBytes(text, out.data());
    // The capacity is an upper bound, since spaces and a lone last digit may yield fewer bytes.
    EXPECT_LE(count, capacity);
    EXPECT_EQ(out[capacity], 0xEE);
  }
}

}  // namespace
