// SPDX-License-Identifier: MIT
// How the hive fuzz targets read their text, as the store reads a file:
// UTF-16 after the byte-order mark FF FE, 8-bit otherwise.
#ifndef REGPUT_TESTS_FUZZ_HIVE_INPUT_H_
#define REGPUT_TESTS_FUZZ_HIVE_INPUT_H_

#include <cstring>
#include <string>

#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"

// Calls `use` with the text of `bytes` in its units (char or char16_t).
template <typename Use>
void WithHiveText(const std::string& bytes, Use use) {
  if (EncodingOf(bytes) == HiveEncoding::kUtf16) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(&units[0], bytes.data(), units.size() * 2);
    use(TextView<char16_t>(units));
  } else {
    use(TextView<char>(bytes));
  }
}

#endif  // REGPUT_TESTS_FUZZ_HIVE_INPUT_H_
