// SPDX-License-Identifier: MIT
// DecimalToDword against an oracle that compares digit strings instead of
// accumulating, so that no overflow can hide in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "value_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the tool sees a C string: up to the first NUL

  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) i = text.size();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t end = text.find_first_not_of("0123456789", i);
  std::string digits = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
  digits.erase(0, digits.find_first_not_of('0'));
  const std::string kMax = "4294967295";
  std::uint32_t expected;
  if (digits.size() > kMax.size() || (digits.size() == kMax.size() && digits > kMax)) {
    expected = 4294967295u;
  } else {
    std::uint32_t magnitude = digits.empty() ? 0 : static_cast<std::uint32_t>(std::stoull(digits));
    expected = negative ? 0u - magnitude : magnitude;
  }
  if (DecimalToDword(text.c_str()) != expected) std::abort();
  return 0;
}
