// SPDX-License-Identifier: MIT
// The fast path through a Wine file against the full reader: every line it
// passes, the reader takes as a value line of the key's own section (where
// it reads every value whole) and ends at the same place.
#include "wine_plain_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine_scan.h"

namespace {

const std::string kSection =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win32\n\n[K] 1\n#time=1\n";

// Expects the full reader to take the file cut at `end` whole, with the
// lines from the section's body to `end` as values, one after another.
void ExpectTheReaderTakesThemAsValues(const std::string& text, std::size_t end) {
  const std::string cut = text.substr(0, end);
  WineScan scan;
  StoreError error;
  ASSERT_TRUE(ScanWineHive(cut, {u"K"}, &scan, &error)) << error.detail;
  ASSERT_TRUE(scan.own.has_value());
  std::size_t at = kSection.size();
  for (const WineValueEntry& value : scan.own->values) {
    EXPECT_EQ(value.begin, at);
    at = value.end;
  }
  EXPECT_EQ(at, end);
  EXPECT_EQ(scan.own->last_end, end);
}

// The fast path on `lines` after a section line, then `after`.
std::size_t Skipped(const std::string& lines, const std::string& after) {
  const std::string text = kSection + lines + after;
  return SkipPlainWineValues(text, kSection.size(), text.size()) - kSection.size();
}

// What follows the lines: nothing, so that the scan looks at them a byte at
// a time, or a blank line and a comment, so that it looks at them in whole
// blocks.
const std::string kAfter[] = {"", "\n;" + std::string(128, '-') + "\n"};

// Expects the fast path to pass the first `plain` values of `lines` (a
// wrapped one counts once), followed by `after`.
void ExpectSkipped(const std::string& lines, const std::string& after, std::size_t plain) {
  SCOPED_TRACE(after.empty() ? "at the end of the file" : "in whole blocks");
  const std::size_t skipped = Skipped(lines, after);
  std::size_t expected = 0;
  for (std::size_t i = 0; i < plain; ++i) {
    expected = lines.find('\n', expected) + 1;
    while (expected >= 3 && lines.compare(expected - 3, 3, ",\\\n") == 0) {
      expected = lines.find('\n', expected) + 1;
    }
  }
  EXPECT_EQ(skipped, expected);
  if (skipped > 0) {
    ExpectTheReaderTakesThemAsValues(kSection + lines + after, kSection.size() + skipped);
  }
}

TEST(WinePlainValues, TakesOnlyWhatTheReaderTakesAndEndsWhereItEnds) {
  const struct {
    const char* what;
    std::string lines;
    std::size_t plain;  // how many of the lines the fast path passes
  } cases[] = {
      {"strings", "\"a\"=\"x\"\n\"b\"=\"y z ] [ ; # @\"\n", 2},
      {"CR LF", "\"a\"=\"x\"\r\n\"b\"=dword:0000002a\r\n", 2},
      {"an empty string", "\"a\"=\"\"\n", 1},
      {"DEL, the last byte Wine takes as it is", "\"a\x7f\"=\"\x7f\"\n", 1},
      {"dword, either case", "\"a\"=dword:0000002a\n\"b\"=dword:0000002A\n", 2},
      {"hex as Wine wraps it", "\"a\"=hex:00,11,\\\n  22,33\n\"b\"=hex:\n\"c\"=hex:ff,\n", 3},
      {"then a blank line", "\"a\"=\"x\"\n\n\"b\"=\"y\"\n", 1},
      {"then a section", "\"a\"=\"x\"\n[L] 1\n", 1},
      {"an escape in the name", "\"a\\\\b\"=\"x\"\n", 0},
      {"an escape in the text", "\"a\"=\"x\\\\y\"\n", 0},
      {"a tab", "\"a\"=\"x\ty\"\n", 0},
      {"a byte above 0x7F", "\"a\"=\"caf\xc3\xa9\"\n", 0},
      {"a CR alone", "\"a\"=\"x\"\r\"b\"=\"y\"\n", 0},
      {"a CR before the CR LF", "\"a\"=\"x\"\r\r\n", 0},
      {"a NUL", std::string("\"a\"=\"x\0\"\n", 9), 0},
      {"the default value", "@=\"x\"\n", 0},
      {"an empty name", "\"\"=\"x\"\n", 0},
      {"a blank before =", "\"a\" =\"x\"\n", 0},
      {"a blank after the string", "\"a\"=\"x\" \n", 0},
      {"a blank before the line", " \"a\"=\"x\"\n", 0},
      {"str(2)", "\"a\"=str(2):\"x\"\n", 0},
      {"hex(2)", "\"a\"=hex(2):41,00\n", 0},
      {"dword of seven digits", "\"a\"=dword:000002a\n", 0},
      {"dword of nine digits", "\"a\"=dword:0000002a0\n", 0},
      {"hex of one digit", "\"a\"=hex:1,02\n", 0},
      {"hex without commas", "\"a\"=hex:0011\n", 0},
      {"hex with a blank after a comma", "\"a\"=hex:0a, 1b\n", 0},
      {"hex with a blank before a comma", "\"a\"=hex:0a ,1b\n", 0},
      {"hex continued on a blank line", "\"a\"=hex:00,\\\n  \n", 0},
      {"hex continued without an indent", "\"a\"=hex:00,\\\n11\n", 0},
      {"hex continued by a section line", "\"a\"=hex:00,\\\n[L]\n", 0},
      {"hex continued past the end", "\"a\"=hex:00,\\\n", 0},
      {"no line end", "\"a\"=\"x\"", 0},
      {"a name alone", "\"a\"\n", 0},
      {"a string not closed", "\"a\"=\"x\n\"b\"=\"y\"\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& after : kAfter) {
      // A blank line ends every run.
      if (!after.empty() && c.lines.back() != '\n') continue;
      ExpectSkipped(c.lines, after, c.plain);
    }
  }
}


// A run of lines longer than a block of the scan, and cut at every byte:
// the fast path stops at whole lines up to the limit, never past it.
TEST(WinePlainValues, StopsAtTheLimitAndAtWholeLines) {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    lines += "\"Value" + std::to_string(i) + "\"=\"some text for value " + std::to_string(i) +
             "\"\n\"Blob" + std::to_string(i) + "\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,\\\n"
             "  cc,dd,ee,ff\n\"Count\"=dword:0000000" + std::to_string(i % 10) + "\n";
  }
  const std::string text = kSection + lines;
  ASSERT_EQ(SkipPlainWineValues(text, kSection.size(), text.size()), text.size());
  for (std::size_t limit = kSection.size(); limit <= text.size(); ++limit) {
    const std::size_t end = SkipPlainWineValues(text, kSection.size(), limit);
    ASSERT_LE(end, limit);
    // The last value line that ends at or before the limit.
    std::size_t expected = kSection.size();
    for (std::size_t at = kSection.size(); at < limit;) {
      std::size_t next = text.find('\n', at) + 1;
      while (text.compare(next - 3, 3, ",\\\n") == 0) next = text.find('\n', next) + 1;
      if (next > limit) break;
      expected = at = next;
    }
    ASSERT_EQ(end, expected) << "limit " << limit;
  }
  ExpectTheReaderTakesThemAsValues(text, text.size());
}

}  // namespace
