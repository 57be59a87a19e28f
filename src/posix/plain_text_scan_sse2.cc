// Sixteen bytes at a time with SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "plain_text_scan.h"

const char* FindQuoteBackslashOrLineFeed(const char* p, const char* end) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i line_feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote),
                                             _mm_cmpeq_epi8(block, backslash)),
                                _mm_cmpeq_epi8(block, line_feed));
    int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && *p != '"' && *p != '\\' && *p != '\n') ++p;
  return p;
}

std::uint64_t SpecialMask(const char* block, std::size_t count) {
  if (count < 64) return SpecialMaskBytewise(block, count);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                             _mm_cmpeq_epi8(bytes, backslash)),
                                _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed),
                                             _mm_cmpeq_epi8(bytes, nul)));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, carriage_return));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
  }
  return mask;
}
