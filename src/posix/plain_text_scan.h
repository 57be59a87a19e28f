// The scan for the characters that end plain text in a hive line. Most of a
// hive is such text, so this is where a pass over it spends its time; the
// build picks the fastest form the processor has.
#ifndef REGPUT_PLAIN_TEXT_SCAN_H_
#define REGPUT_PLAIN_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>

// A byte that ends plain text: `"`, `\`, or a control character up to CR
// (NUL, tab, line feed and carriage return among them).
inline bool IsSpecial(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) <= 0x0d;
}

// The first special byte in [p, end), or end.
const char* FindSpecial(const char* p, const char* end);

// Bit i set where block[i] is special, for the first `count` (at most 64)
// bytes of `block`.
std::uint64_t SpecialMask(const char* block, std::size_t count);

// SpecialMask a byte at a time: for a short block, and for processors
// without a wider form.
inline std::uint64_t SpecialMaskBytewise(const char* block, std::size_t count) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = block[i];
    if (IsSpecial(c)) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

#endif  // REGPUT_PLAIN_TEXT_SCAN_H_
