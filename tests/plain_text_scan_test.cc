// SPDX-License-Identifier: MIT
// The scan primitive, built with whichever form this test is linked with
// (the processor's, and the portable one): every byte at every position of
// a block, against the definition written out here.
#include "plain_text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Special(int byte) { return byte == '"' || byte == '\\' || byte <= 0x0d; }

TEST(PlainTextScanTest, EveryByteAtEveryPositionOfABlock) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 64; ++at) {
      std::string block(70, 'a');
      block[at] = static_cast<char>(byte);
      const char* begin = block.data();
      const std::uint64_t mask = SpecialMask(begin, 64);
      ASSERT_EQ(mask, Special(byte) ? std::uint64_t{1} << at : 0) << byte << " at " << at;
      ASSERT_EQ(SpecialMask(begin, at + 1) >> at, Special(byte) ? 1u : 0u) << byte << " at " << at;
      ASSERT_EQ(FindSpecial(begin, begin + block.size()),
                Special(byte) ? begin + at : begin + block.size())
          << byte << " at " << at;
      ASSERT_EQ(FindSpecial(begin, begin + at), begin + at) << byte << " at " << at;
    }
  }
}

// UTF-16 units: every unit whose bytes could be taken for a special byte
// (its low byte, its high byte, both), and the specials, at every position.
TEST(PlainTextScanTest, EverySuspectUnitAtEveryPositionOfABlock) {
  std::vector<char16_t> units;
  for (int byte = 0; byte < 256; ++byte) {
    units.push_back(static_cast<char16_t>(byte));
    units.push_back(static_cast<char16_t>(byte << 8));
    units.push_back(static_cast<char16_t>(byte << 8 | byte));
    units.push_back(static_cast<char16_t>(byte << 8 | 0x22));
  }
  units.push_back(0x8000);  // negative as a signed lane
  units.push_back(0xffff);
  for (char16_t unit : units) {
    for (std::size_t at = 0; at < 64; ++at) {
      std::u16string block(70, u'a');
      block[at] = unit;
      const char16_t* begin = block.data();
      const bool special = Special(unit);
      ASSERT_EQ(SpecialMask(begin, 64), special ? std::uint64_t{1} << at : 0)
          << unit << " at " << at;
      ASSERT_EQ(SpecialMask(begin, at + 1) >> at, special ? 1u : 0u) << unit << " at " << at;
      ASSERT_EQ(FindSpecial(begin, begin + block.size()),
                special ? begin + at : begin + block.size())
          << unit << " at " << at;
      ASSERT_EQ(FindSpecial(begin, begin + at), begin + at) << unit << " at " << at;
    }
  }
}

// The Wine file's scan, against its definition written out here: every
// byte at every position of a run longer than the word it reads at once.
TEST(PlainTextScanTest, WineSpecialBytesAtEveryPosition) {
  auto special = [](int byte) {
    return byte == '"' || byte == '\\' || byte == ']' || byte < 0x20 || byte > 0x7f;
  };
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string run(40, 'a');
      run[at] = static_cast<char>(byte);
      const char* begin = run.data();
      ASSERT_EQ(FindWineSpecial(begin, begin + run.size()),
                special(byte) ? begin + at : begin + run.size())
          << byte << " at " << at;
      ASSERT_EQ(FindWineSpecial(begin, begin + at), begin + at) << byte << " at " << at;
    }
  }
}

// The same for the mask of a Wine string's special bytes, in blocks of 64
// and shorter.
TEST(PlainTextScanTest, WineStringSpecialBytesAtEveryPositionOfABlock) {
  auto special = [](int byte) {
    return byte == '"' || byte == '\\' || byte < 0x20 || byte > 0x7f;
  };
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 64; ++at) {
      std::string block(70, 'a');
      block[at] = static_cast<char>(byte);
      const char* begin = block.data();
      ASSERT_EQ(WineStringSpecialMask(begin, 64), special(byte) ? std::uint64_t{1} << at : 0)
          << byte << " at " << at;
      ASSERT_EQ(WineStringSpecialMask(begin, at + 1) >> at, special(byte) ? 1u : 0u)
          << byte << " at " << at;
    }
  }
}

}  // namespace
