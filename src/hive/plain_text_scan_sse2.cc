// SPDX-License-Identifier: MIT
// Sixteen bytes (or eight UTF-16 units) at a time with SSE2, which every
// x86-64 processor has.
#include <emmintrin.h>

#include "plain_text_scan.h"

namespace {

// The special bytes of 16 at `p`, as a 16-bit mask.
int SpecialBits(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x0d);
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned: a byte up to 0x0d is its own minimum with 0x0d.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
  return _mm_movemask_epi8(hits);
}

// Where the 8 units at `p` are special: each lane all ones or zero.
__m128i SpecialLanes(const char16_t* p) {
  const __m128i quote = _mm_set1_epi16(u'"');
  const __m128i backslash = _mm_set1_epi16(u'\\');
  const __m128i last_control = _mm_set1_epi16(0x0d);
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned saturation: a unit up to 0x0d leaves nothing above it.
  const __m128i control =
      _mm_cmpeq_epi16(_mm_subs_epu16(block, last_control), _mm_setzero_si128());
  return _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi16(block, quote), _mm_cmpeq_epi16(block, backslash)), control);
}

// The special units of 16 at `p`, as a 16-bit mask.
int SpecialBits(const char16_t* p) {
  return _mm_movemask_epi8(_mm_packs_epi16(SpecialLanes(p), SpecialLanes(p + 8)));
}

// Sixteen units a step, for either kind of unit.
template <typename Unit>
const Unit* FindSpecialIn(const Unit* p, const Unit* end) {
  while (end - p >= 16) {
    int mask = SpecialBits(p);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && !IsSpecial(*p)) ++p;
  return p;
}

template <typename Unit>
std::uint64_t SpecialMaskOf(const Unit* block, std::size_t count) {
  if (count < 64) return SpecialMaskBytewise(block, count);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(SpecialBits(block + 16 * i)))
            << (16 * i);
  }
  return mask;
}

// The bytes of 16 at `p` that end plain text in a Wine string, as a mask.
int WineStringSpecialBits(const char* p) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed: the bytes above 0x7F are below 0x20 too.
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                   _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
      _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)));
  return _mm_movemask_epi8(hits);
}

}  // namespace

std::uint64_t WineStringSpecialMask(const char* block, std::size_t count) {
  if (count < 64) return WineStringSpecialMaskBytewise(block, count);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const auto bits = static_cast<unsigned>(WineStringSpecialBits(block + 16 * i));
    mask |= static_cast<std::uint64_t>(bits) << (16 * i);
  }
  return mask;
}

const char* FindWineSpecial(const char* p, const char* end) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i bracket = _mm_set1_epi8(']');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: the bytes above 0x7F are below 0x20 too.
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(block, bracket), _mm_cmplt_epi8(block, space)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && !IsWineSpecial(*p)) ++p;
  return p;
}

const char* FindSpecial(const char* p, const char* end) { return FindSpecialIn(p, end); }

const char16_t* FindSpecial(const char16_t* p, const char16_t* end) {
  return FindSpecialIn(p, end);
}

std::uint64_t SpecialMask(const char* block, std::size_t count) {
  return SpecialMaskOf(block, count);
}

std::uint64_t SpecialMask(const char16_t* block, std::size_t count) {
  return SpecialMaskOf(block, count);
}
