// Sixteen bytes at a time with SSE2, which every x86-64 processor has.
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

}  // namespace

const char* FindSpecial(const char* p, const char* end) {
  while (end - p >= 16) {
    int mask = SpecialBits(p);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && !IsSpecial(*p)) ++p;
  return p;
}

std::uint64_t SpecialMask(const char* block, std::size_t count) {
  if (count < 64) return SpecialMaskBytewise(block, count);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(SpecialBits(block + 16 * i)))
            << (16 * i);
  }
  return mask;
}
