// SPDX-License-Identifier: MIT
// The scan for the characters that end plain text in a hive line. Most of a
// hive is such text, so this is where a pass over it spends its time; the
// build picks the fastest form the processor has.
#ifndef REGPUT_PLAIN_TEXT_SCAN_H_
#define REGPUT_PLAIN_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>

// A code unit that ends plain text: `"`, `\`, or a control character up to
// CR (NUL, tab, line feed and carriage return among them). The same in
// 8-bit text and in UTF-16.
inline bool IsSpecial(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) <= 0x0d;
}
inline bool IsSpecial(char16_t c) { return c == u'"' || c == u'\\' || c <= 0x0d; }
inline bool IsSpecial(char32_t c) { return c == U'"' || c == U'\\' || c <= 0x0d; }

// The first special unit in [p, end), or end.
const char* FindSpecial(const char* p, const char* end);
const char16_t* FindSpecial(const char16_t* p, const char16_t* end);
// Text read as characters first is rare: a unit at a time.
inline const char32_t* FindSpecial(const char32_t* p, const char32_t* end) {
  while (p != end && !IsSpecial(*p)) ++p;
  return p;
}

// A byte that ends plain text in a Wine registry file, which holds only
// printable ASCII: `"`, `\`, `]`, a control character (tab too) or a byte
// above 0x7F.
inline bool IsWineSpecial(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '"' || c == '\\' || c == ']' || u < 0x20 || u > 0x7f;
}

// The first such byte in [p, end), or end.
const char* FindWineSpecial(const char* p, const char* end);

// A byte that ends plain text in a Wine string: the same but for `]`.
inline bool IsWineStringSpecial(char c) { return c != ']' && IsWineSpecial(c); }

// Bit i set where block[i] is such a byte, for the first `count` (at most
// 64) bytes of `block`.
std::uint64_t WineStringSpecialMask(const char* block, std::size_t count);

// Bit i set where block[i] is special, for the first `count` (at most 64)
// units of `block`.
std::uint64_t SpecialMask(const char* block, std::size_t count);
std::uint64_t SpecialMask(const char16_t* block, std::size_t count);
template <typename Unit>
std::uint64_t SpecialMaskBytewise(const Unit* block, std::size_t count);
inline std::uint64_t SpecialMask(const char32_t* block, std::size_t count) {
  return SpecialMaskBytewise(block, count);
}

// SpecialMask a unit at a time: for a short block, and for processors
// without a wider form.
template <typename Unit>
std::uint64_t SpecialMaskBytewise(const Unit* block, std::size_t count) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (IsSpecial(block[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

// WineStringSpecialMask so.
inline std::uint64_t WineStringSpecialMaskBytewise(const char* block, std::size_t count) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (IsWineStringSpecial(block[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

#endif  // REGPUT_PLAIN_TEXT_SCAN_H_
