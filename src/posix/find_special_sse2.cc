// Sixteen bytes at a time with SSE2, which every x86-64 processor has.
#include <emmintrin.h>

#include "find_special.h"

// Tests sixteen bytes at once while that many remain, then the rest singly, so no byte at or past
// `end` is read.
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
    // Bit k stands for p[k]: matches at 5 and 9 give 0x220, whose lowest set bit is 5.
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  while (p < end && *p != '"' && *p != '\\' && *p != '\n') ++p;
  return p;
}
