// SPDX-License-Identifier: MIT
// Eight bytes at a time in a 64-bit word, for any processor; UTF-16 a unit
// at a time.
#include <cstdint>
#include <cstring>

#include "plain_text_scan.h"

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when some byte of `word` is `c`.
std::uint64_t HasByte(std::uint64_t word, char c) {
  std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighs;
}

// Non-zero when some byte of `word` is below `n` (at most 128).
std::uint64_t HasByteBelow(std::uint64_t word, unsigned n) {
  return (word - kOnes * n) & ~word & kHighs;
}

}  // namespace

const char* FindSpecial(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (HasByte(word, '"') | HasByte(word, '\\') | HasByteBelow(word, 0x0e)) break;
    p += 8;
  }
  while (p < end && !IsSpecial(*p)) ++p;
  return p;
}

const char* FindWineSpecial(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (HasByte(word, '"') | HasByte(word, '\\') | HasByte(word, ']') |
        HasByteBelow(word, 0x20) | (word & kHighs)) {
      break;
    }
    p += 8;
  }
  while (p < end && !IsWineSpecial(*p)) ++p;
  return p;
}

std::uint64_t SpecialMask(const char* block, std::size_t count) {
  return SpecialMaskBytewise(block, count);
}

std::uint64_t WineStringSpecialMask(const char* block, std::size_t count) {
  return WineStringSpecialMaskBytewise(block, count);
}

const char16_t* FindSpecial(const char16_t* p, const char16_t* end) {
  while (p < end && !IsSpecial(*p)) ++p;
  return p;
}

std::uint64_t SpecialMask(const char16_t* block, std::size_t count) {
  return SpecialMaskBytewise(block, count);
}
