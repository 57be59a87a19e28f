// The scan primitive, built with whichever form this test is linked with
// (the processor's, and the portable one): every byte at every position of
// a block, against the definition written out here.
#include "plain_text_scan.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
