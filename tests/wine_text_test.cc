// SPDX-License-Identifier: MIT
// Wine's escapes, order and line formats. The expected texts are what
// Wine 8's server saved for the same data (measured with regput.exe).
#include "wine_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Escaped(std::u16string_view text, std::string_view escaped) {
  std::string out;
  AppendWineString(text, escaped, &out);
  return out;
}

struct EscapeCase {
  std::u16string text;
  std::string escaped;  // between quotes
  const char* what;
};

TEST(WineString, EscapesAsWineSavesAndReadsBack) {
  const EscapeCase cases[] = {
      {u"x\"y\\z[]\u00e9\u20ac\U0001F600" u"1", "x\\\"y\\\\z[]\\xe9\\x20ac\\xd83d\\xde001",
       "quote, backslash, brackets, BMP and surrogates"},
      {u"a\u00e91a\u00e9z", "a\\x00e91a\\xe9z", "four digits only before a hex digit"},
      {u"a\tb\x01" u"c\x01" u"2\x1b" u"e\x7f", "a\\tb\\1c\\0012\\ee\x7f",
       "C escapes, octal, three digits before a digit, DEL as it is"},
      {u"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r", "every C escape"},
      {u"", "", "empty"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(Escaped(c.text, "\"\""), c.escaped) << c.what;
    const std::string line = c.escaped + "\"rest";
    WineName read;
    const WineStringRead string = ReadWineString(line, 0, '"', &read);
    ASSERT_TRUE(string.read) << c.what << ": " << string.reason;
    EXPECT_EQ(read, c.text) << c.what;
    EXPECT_EQ(string.end, c.escaped.size() + 1) << c.what;
  }
  EXPECT_EQ(Escaped(u"Br[ck]et\"s", "[]"), "Br\\[ck\\]et\"s");
}

// The short forms only where the next character cannot be read as one more
// digit: hex digits of either case after \x, octal digits after an octal
// escape (Wine 8's save, and its loader, read them so).
TEST(WineString, EscapesAtEachBoundaryOfTheCharacterAfter) {
  const EscapeCase cases[] = {
      {u"\u00e9/", "\\xe9/", "\\x before /"},
      {u"\u00e90", "\\x00e90", "\\x before 0"},
      {u"\u00e99", "\\x00e99", "\\x before 9"},
      {u"\u00e9:", "\\xe9:", "\\x before :"},
      {u"\u00e9@", "\\xe9@", "\\x before @"},
      {u"\u00e9A", "\\x00e9A", "\\x before A"},
      {u"\u00e9F", "\\x00e9F", "\\x before F"},
      {u"\u00e9G", "\\xe9G", "\\x before G"},
      {u"\u00e9`", "\\xe9`", "\\x before `"},
      {u"\u00e9a", "\\x00e9a", "\\x before a"},
      {u"\u00e9f", "\\x00e9f", "\\x before f"},
      {u"\u00e9g", "\\xe9g", "\\x before g"},
      {u"\u00e9\u00e9", "\\xe9\\xe9", "\\x before a unit above 127"},
      {u"\u20ac0", "\\x20ac0", "\\x of four digits before 0"},
      {u"\x01/", "\\1/", "octal before /"},
      {u"\x01" u"0", "\\0010", "octal before 0"},
      {u"\x01" u"7", "\\0017", "octal before 7"},
      {u"\x01" u"8", "\\18", "octal before 8"},
      {u"\x1f" u"7", "\\0377", "octal of two digits before 7"},
      {u"\x01\x01", "\\1\\1", "octal before a control character"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(Escaped(c.text, "\"\""), c.escaped) << c.what;
    WineName read;
    ASSERT_TRUE(ReadWineString(c.escaped + "\"", 0, '"', &read).read) << c.what;
    EXPECT_EQ(read, c.text) << c.what;
  }
}

TEST(WineString, ReadsFormsWineReadsTheSame) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\\x41\\x0042\\x00431", u"ABC1"},  // up to four digits
      {"\\101\\0101", u"A\x08" u"1"},     // up to three octal digits
      {"\\[\\]", u"[]"},
      {"tab\there", u"tab\there"},
  };
  for (const auto& [text, units] : cases) {
    WineName read;
    ASSERT_TRUE(ReadWineString(text + "\"", 0, '"', &read).read) << text;
    EXPECT_EQ(read, units) << text;
  }
}

TEST(WineString, RefusesWhatWineReadsAsOtherText) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"ab\\qc\"", 2},         // unknown escape: Wine reads q
      {"ab\\x\"", 2},          // \x without digits: Wine reads x
      {"caf\xc3\xa9\"", 3},    // raw UTF-8: Wine reads other characters
      {"a\x01z\"", 1},         // a raw control character
      {"abc\\", 3},            // a backslash at the end: Wine reads past the line
      {"no delimiter", 12},
  };
  for (const auto& [text, offset] : cases) {
    WineName read;
    const WineStringRead string = ReadWineString(text, 0, '"', &read);
    EXPECT_FALSE(string.read) << text;
    EXPECT_EQ(string.end, offset) << text;
    EXPECT_FALSE(string.reason.empty()) << text;
  }
}

// Paths in the order Wine saves keys: name by name, a key before its subkeys.
int ComparePaths(const WinePath& a, const WinePath& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const int order = CompareWineNames(a[i], b[i])) return order;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

TEST(WineOrder, IsWinesCaseInsensitiveOrder) {
  // Saved by Wine in this order: lower case decides, so `_` comes before letters.
  const std::u16string saved[] = {u"", u"A\"b\\c", u"B", u"b_", u"bin", u"bZ", u"ctl", u"dw"};
  for (std::size_t i = 0; i + 1 < std::size(saved); ++i) {
    EXPECT_LT(CompareWineNames(saved[i], saved[i + 1]), 0) << i;
    EXPECT_GT(CompareWineNames(saved[i + 1], saved[i]), 0) << i;
  }
  EXPECT_EQ(CompareWineNames(u"DW", u"dw"), 0);
  EXPECT_EQ(CompareWineNames(u"\u00c9t\u00e9", u"\u00e9T\u00c9"), 0);
  EXPECT_LT(ComparePaths({u"Software"}, {u"software", u"A"}), 0);
  EXPECT_LT(ComparePaths({u"Software", u"Z"}, {u"Software_"}), 0);
  EXPECT_EQ(ComparePaths({u"A", u"b"}, {u"a", u"B"}), 0);
}

std::string Bytes(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xff);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST(WineValueLine, IsTheLineWineSaves) {
  std::string bytes51;
  for (int i = 0; i <= 0x32; ++i) bytes51 += static_cast<char>(i);
  const struct {
    std::u16string name;
    std::uint32_t type;
    std::string bytes;
    std::string line;
  } cases[] = {
      {u"dw", 4, std::string("\x2a\0\0\0", 4), "\"dw\"=dword:0000002a\n"},
      {u"", 2, Bytes(u"%PATH%;\u00e9") + std::string(2, '\0'), "@=str(2):\"%PATH%;\\xe9\"\n"},
      {u"esz", 1, std::string(2, '\0'), "\"esz\"=\"\"\n"},
      {u"empty", 3, "", "\"empty\"=hex:\n"},
      {u"bin", 3, bytes51,
       "\"bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
       "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\\\n"
       "  30,31,32\n"},
      // Not in string or dword form: no terminating zero, odd size, three bytes.
      {u"n", 1, Bytes(u"ab"), "\"n\"=hex(1):61,00,62,00\n"},
      {u"n", 1, std::string("a\0\0", 3), "\"n\"=hex(1):61,00,00\n"},
      {u"n", 4, std::string("\1\2\3", 3), "\"n\"=hex(4):01,02,03\n"},
      {u"n", 0, "", "\"n\"=hex(0):\n"},
      {u"n", 0x12345678, "\xff", "\"n\"=hex(12345678):ff\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatWineValue(c.name, c.type, c.bytes, "\n"), c.line);
}

TEST(WineValueLine, WrapsCountingTheEscapedName) {
  // The columns of the name as written, escapes and all, count.
  const std::string line =
      FormatWineValue(u"\u00e9\u00e9\u00e9\u00e9\u00e9", 3, std::string(30, '\0'), "\n");
  EXPECT_EQ(line.substr(0, line.find('\n')),
            "\"\\xe9\\xe9\\xe9\\xe9\\xe9\"=hex:00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,\\");
}

TEST(WineStampLines, AreWhatWineWritesForTheTime) {
  WineStamp stamp;
  stamp.filetime = 0x1dd945eaaf049d0ULL;  // saved by Wine with the seconds below
  EXPECT_EQ(FormatWineSeconds(stamp), " 1798196220");
  EXPECT_EQ(FormatWineTimeLine(stamp), "#time=1dd945eaaf049d0");
  EXPECT_EQ(WineStampOfUnixTime(1798196220, 669384000).filetime, stamp.filetime);
  stamp.filetime = 0x100000000ULL + 5;  // the low half keeps its zeros
  EXPECT_EQ(FormatWineTimeLine(stamp), "#time=100000005");
}

TEST(WinePathText, JoinsWithDoubledBackslashes) {
  EXPECT_EQ(FormatWinePath({u"Software", u"Zeta", u"Br[ck]et\"s"}),
            "Software\\\\Zeta\\\\Br\\[ck\\]et\"s");
  EXPECT_EQ(FormatWinePath({}), "");
}

}  // namespace
