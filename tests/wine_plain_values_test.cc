// SPDX-License-Identifier: MIT
// The fast path through a Wine file against the full reader: every line it
// passes, the reader takes as a value line of the key's own section (where
// it reads every value whole) and ends at the same place.
#include "wine_plain_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept_failure.h"
#include "wine_scan.h"
#include "wine_text.h"

namespace {

const std::string kSection =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
    "#arch=win32\n\n[K] 1\n#time=1\n";

// Expects the full reader to take the file cut at `end` whole, with the
// lines from the section's body to `end` as values, one after another, and
// `#time` lines, the last one as the section's stamp.
void ExpectTheReaderTakesThemAsValues(const std::string& text, std::size_t end) {
  const std::string cut = text.substr(0, end);
  WineScan scan;
  StoreError error;
  ASSERT_TRUE(Kept(ScanWineHive(cut, {u"K"}, &scan), &error)) << error.detail;
  ASSERT_TRUE(scan.own.has_value());
  std::size_t at = kSection.size();
  std::size_t stamp = kSection.rfind("#time=");
  auto value = scan.own->values.begin();
  while (at < end) {
    if (cut.compare(at, 6, "#time=") == 0) {
      stamp = at;
      at = cut.find('\n', at) + 1;
      continue;
    }
    ASSERT_NE(value, scan.own->values.end()) << "no value at " << at;
    EXPECT_EQ(value->begin, at);
    at = value++->end;
  }
  EXPECT_EQ(value, scan.own->values.end());
  EXPECT_EQ(at, end);
  EXPECT_EQ(scan.own->last_end, end);
  EXPECT_EQ(scan.own->time_begin, stamp);
}

// The fast path on `lines` after a section line, then `after`.
std::size_t Skipped(const std::string& lines, const std::string& after, bool with_time) {
  const std::string text = kSection + lines + after;
  return SkipPlainWineValues(text, kSection.size(), text.size(), with_time) - kSection.size();
}

// What follows the lines: nothing, so that the scan looks at them a byte at
// a time, or a blank line and a comment, so that it looks at them in whole
// blocks.
const std::string kAfter[] = {"", "\n;" + std::string(128, '-') + "\n"};

// Expects the fast path to pass the first `plain` values of `lines` (a
// wrapped one counts once), followed by `after`.
void ExpectSkippedBefore(const std::string& lines, const std::string& after, std::size_t plain,
                         bool with_time) {
  SCOPED_TRACE(after.empty() ? "at the end of the file" : "in whole blocks");
  const std::size_t skipped = Skipped(lines, after, with_time);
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

struct LinesCase {
  const char* what;
  std::string lines;
  std::size_t plain;  // how many of the lines the fast path passes
};

// The same before each of kAfter (a blank line ends every run, so lines
// without their last line end are tried at the end of the file alone).
void ExpectSkipped(const std::string& lines, std::size_t plain, bool with_time = false) {
  for (const std::string& after : kAfter) {
    if (!after.empty() && lines.back() != '\n') continue;
    ExpectSkippedBefore(lines, after, plain, with_time);
  }
}

TEST(WinePlainValues, TakesOnlyWhatTheReaderTakesAndEndsWhereItEnds) {
  const LinesCase cases[] = {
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
      {"a line that does not begin with a quote", "ab\"=\"x\"\n", 0},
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
    ExpectSkipped(c.lines, c.plain);
  }
}

// `#time` lines only where asked: a section whose stamps an edit touches
// reads them.
TEST(WinePlainValues, PassesTimeLinesOnlyWhereAsked) {
  const LinesCase cases[] = {
      {"a stamp, then a value", "#time=1dd945eaaf049d0\n\"a\"=\"x\"\n", 2},
      {"a value, a stamp, a value", "\"a\"=\"x\"\n#time=1\r\n\"b\"=\"y\"\n", 3},
      {"16 digits, either case", "#time=0123456789abcdeF\n", 1},
      {"17 digits", "#time=0123456789abcdef0\n", 0},
      {"no digits", "#time=\n", 0},
      {"a blank after the digits", "#time=1 \n", 0},
      {"a blank before the line", " #time=1\n", 0},
      {"something after the digits", "#time=1x\n", 0},
      {"another option", "#class=\"x\"\n", 0},
      {"no line end", "#time=1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSkipped(c.lines, c.plain, true);
    // Not asked, the fast path stops at the first stamp: after the one
    // value line before it, where there is one.
    ExpectSkipped(c.lines, c.lines[0] == '"' ? 1 : 0, false);
  }
}

// A run of lines longer than a block of the scan, and cut at every byte:
// the fast path stops at whole lines up to the limit, never past it.
TEST(WinePlainValues, StopsAtTheLimitAndAtWholeLines) {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    lines += "\"Value" + std::to_string(i) + "\"=\"some text for value " + std::to_string(i) +
             "\"\n\"Blob" + std::to_string(i) + "\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,\\\n"
             "  cc,dd,ee,ff\n\"Count\"=dword:0000000" + std::to_string(i % 10) + "\n#time=" +
             std::to_string(i) + "\n";
  }
  const std::string text = kSection + lines;
  ASSERT_EQ(SkipPlainWineValues(text, kSection.size(), text.size(), true), text.size());
  for (std::size_t limit = kSection.size(); limit <= text.size(); ++limit) {
    const std::size_t end = SkipPlainWineValues(text, kSection.size(), limit, true);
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

// A plain path is split into the names Wine's reader reads from it.
TEST(WinePlainValues, SplitsOnlyPlainPathsIntoTheNamesTheReaderReads) {
  const struct {
    const char* what;
    std::string path;  // after the `[`
    std::vector<std::string> names;  // none where the reader is left the path
  } cases[] = {
      {"one name", "Software] 1", {"Software"}},
      {"names", "Software\\\\Wine\\\\Fonts]", {"Software", "Wine", "Fonts"}},
      {"up to the first ]", "a [b] c", {"a [b"}},
      {"an open bracket and blanks", "a [b c\\\\d e]", {"a [b c", "d e"}},
      {"255 bytes", std::string(255, 'k') + "]", {std::string(255, 'k')}},
      {"256 bytes", std::string(256, 'k') + "]", {}},
      {"an escape", "a\\x41]", {}},
      {"an escaped bracket", "a\\]b]", {}},
      {"a single backslash", "a\\b]", {}},
      {"an empty name", "a\\\\\\\\b]", {}},
      {"a trailing separator", "a\\\\]", {}},
      {"the root", "]", {}},
      {"a quote", "a\"b]", {}},
      {"a tab", "a\tb]", {}},
      {"a byte above 0x7F", "caf\xc3\xa9]", {}},
      {"no ]", "abc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<NameSpan> spans;
    std::size_t close = 0;
    const bool plain = SplitPlainWinePath(c.path, 0, &spans, &close);
    EXPECT_EQ(plain, !c.names.empty());
    if (!plain) continue;
    std::vector<std::string> names;
    for (const NameSpan& span : spans) names.push_back(c.path.substr(span.begin, span.end - span.begin));
    EXPECT_EQ(names, c.names);
    WineName whole;
    const WineStringRead read = ReadWineString(c.path, 0, ']', &whole);
    ASSERT_TRUE(read.read);
    EXPECT_EQ(read.end, close + 1);
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : "\\") + name;
    EXPECT_EQ(whole, WineName(joined.begin(), joined.end()));
  }
}

}  // namespace
