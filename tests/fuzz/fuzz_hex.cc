// SPDX-License-Identifier: MIT
// ParseHexBytes into a buffer of exactly HexBytesCapacity bytes (so that
// AddressSanitizer sees any write past it), against a second reading of the
// rules written as a scan over indexes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "value_encoding.h"

namespace {

unsigned Digit(char c) {
  const std::string alphabet = "0123456789abcdef";
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::size_t at = alphabet.find(c);
  return at == std::string::npos ? 16 : static_cast<unsigned>(at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();

  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      i += 1;
    } else {
      expected.push_back(static_cast<std::uint8_t>((16 * Digit(text[i]) + Digit(text[i + 1])) & 0xFF));
      i += 2;
    }
  }

  std::size_t capacity = HexBytesCapacity(text.c_str());
  if (capacity != text.size() / 2) std::abort();
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
  std::size_t count = ParseHexBytes(text.c_str(), out.get());
  if (count != expected.size()) std::abort();
  for (std::size_t i = 0; i < count; ++i) {
    if (out[i] != expected[i]) std::abort();
  }
  return 0;
}
