// SPDX-License-Identifier: MIT
// How names fold and how text becomes Windows-1252, with the expected
// bytes written out here.
#include "text_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextFoldTest, Utf8BecomesWindows1252OrIsRefused) {
  struct Case {
    const char* what;
    std::string utf8;
    bool held;
    std::string cp1252;  // when held
    char32_t unheld;     // when not
  };
  const Case cases[] = {
      {"ASCII and NUL", std::string("a\0b", 3), true, std::string("a\0b", 3), 0},
      {"Latin-1", "Caf\xC3\xA9 \xC3\x9C\xC3\x9F\xC3\xBF", true, "Caf\xE9 \xDC\xDF\xFF", 0},
      {"the code page's own letters", "\xE2\x82\xAC\xC5\x92\xC5\xB8\xC5\xA1", true,
       "\x80\x8C\x9F\x9A", 0},
      {"an unassigned byte's control", "\xC2\x81", true, "\x81", 0},
      {"U+0080, whose byte is the euro", "\xC2\x80", false, "", 0x80},
      {"Greek", "\xCE\xA3", false, "", 0x3a3},
      {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", false, "", 0x65e5},
      {"outside the BMP", "\xF0\x9F\x98\x80", false, "", 0x1f600},
      {"a lone continuation byte", "a\x80", false, "", kNotUtf8},
      {"a byte that is never UTF-8", "a\xFF", false, "", kNotUtf8},
      {"an overlong NUL", "\xC0\x80", false, "", kNotUtf8},
      {"an overlong slash", "\xE0\x80\xAF", false, "", kNotUtf8},
      {"a surrogate", "\xED\xA0\x80", false, "", kNotUtf8},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, "", kNotUtf8},
      {"a truncated sequence", "\xC3", false, "", kNotUtf8},
      {"a sequence cut by ASCII", "\xE6\x97z", false, "", kNotUtf8},
      {"U+FFFD itself, spelled in the text", "a\xEF\xBF\xBD", false, "", 0xfffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    char32_t unheld = 0;
    ASSERT_EQ(Utf8ToAnsi(1252, c.utf8, &out, &unheld), c.held);
    if (c.held) {
      EXPECT_EQ(out, c.cp1252);
    } else {
      EXPECT_EQ(unheld, c.unheld);
    }
  }
}

// As the system's UTF-8 decoder reads the A calls' text (measured under
// Wine, and checked there by the Wine suite): a valid start cut short is one
// U+FFFD, and so is a lead with a continuation byte it cannot take; every
// other bad byte is one of its own.
TEST(TextFoldTest, Utf8BecomesUtf16AsTheSystemReadsIt) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"ASCII and NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"Latin-1, Greek, Cyrillic, CJK", "\xC3\xA9\xCE\xA3\xD0\x94\xE6\x97\xA5", u"\u00e9\u03a3\u0414\u65e5"},
      {"outside the BMP: a surrogate pair", "\xF0\x9F\x98\x80", u"\xd83d\xde00"},
      {"the last code point", "\xF4\x8F\xBF\xBF", u"\xdbff\xdfff"},
      {"bytes that are never UTF-8, and a cut lead", "a\xFF\xC3" "b", u"a\xfffd\xfffd" "b"},
      {"a three-byte sequence cut at the end", "\xE2\x82", u"\xfffd"},
      {"a four-byte sequence cut by ASCII", "\xF0\x9F\x98z", u"\xfffdz"},
      {"a lone continuation byte", "a\x80", u"a\xfffd"},
      {"an overlong NUL", "\xC0\x80", u"\xfffd\xfffd"},
      {"an overlong slash", "\xE0\x80\xAF", u"\xfffd\xfffd"},
      {"a surrogate", "\xED\xA0\x80", u"\xfffd\xfffd"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xfffd\xfffd\xfffd"},
      {"a lead without a continuation", "\xE6z", u"\xfffdz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(TextFoldTest, CodePageAndCase) {
  EXPECT_EQ(AnsiToUnicode(1252, 0x41), u'A');
  EXPECT_EQ(AnsiToUnicode(1252, 0x80), u'\u20ac');
  EXPECT_EQ(AnsiToUnicode(1252, 0x9f), u'\u0178');
  EXPECT_EQ(AnsiToUnicode(1252, 0x81), u'\u0081');
  EXPECT_EQ(UpperCase(u'z'), u'Z');
  EXPECT_EQ(UpperCase(u'\u00e9'), u'\u00c9');
  EXPECT_EQ(UpperCase(u'\u00ff'), u'\u0178');
  EXPECT_EQ(UpperCase(u'\u03c3'), u'\u03a3');
  EXPECT_EQ(UpperCase(u'\u0434'), u'\u0414');
  // Left unfolded, as Wine's registry leaves them.
  EXPECT_EQ(UpperCase(u'\u00b5'), u'\u00b5');
  EXPECT_EQ(UpperCase(u'\u0131'), u'\u0131');
  EXPECT_EQ(UpperCase(u'\u03c2'), u'\u03c2');
  EXPECT_EQ(UpperCase(u'\u00df'), u'\u00df');
}

// What the Windows build's start-up code hands the run for bytes that are
// not UTF-8: each bad sequence as U+FFFD, by the same rule; UTF-8 unchanged.
TEST(TextFoldTest, ArgumentsReadAsTheSystemReadsThem) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string given;
    std::string read;
  } cases[] = {
      {"ASCII", "REG_SZ", "REG_SZ"},
      {"every length of UTF-8", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"},
      {"U+FFFD itself", kFffd, kFffd},
      {"a bad byte before a digit", "\xFF" "1", kFffd + "1"},
      {"a start cut short", "\xE2\x82" "1", kFffd + "1"},
      {"a lead and a continuation it cannot take", "\xE0\x80\xAF", kFffd + kFffd},
      {"bad bytes each", "a\xFF\xC3" "b", "a" + kFffd + kFffd + "b"},
      {"a surrogate's bytes", "\xED\xA0\x80", kFffd + kFffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8AsTheSystemReadsIt(c.given), c.read);
  }
}

// The code page of a locale, as GetACP gives it under Wine 8 in each (the
// Wine suite measures the table's rows): by language, by language and
// territory for Chinese, 0 where it is not known.
// The table as generated from Wine (the Wine suite generates it again and
// compares): each row is found by its name, with any character set.
const struct {
  std::string_view name;
  unsigned code_page;
} kMeasuredLocales[] = {
#include "locale_code_pages.inc"
};

TEST(TextFoldTest, EachLocaleHasTheCodePageWineGivesIt) {
  for (const auto& row : kMeasuredLocales) {
    const std::string name(row.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(AnsiCodePageOfLocale(name), row.code_page);
    const std::size_t at = name.find('@');
    const std::string base = name.substr(0, at);
    const std::string modifier = at == std::string::npos ? "" : name.substr(at);
    for (const char* charset : {".UTF-8", ".utf8", ".ISO-8859-1", ".KOI8-R"}) {
      EXPECT_EQ(AnsiCodePageOfLocale(base + charset + modifier), row.code_page) << charset;
    }
  }
  const struct {
    const char* locale;
    unsigned code_page;
  } cases[] = {
      {"C", 1252},          {"POSIX", 1252},      {"C.UTF-8", 1252},     {"ru_RU.KOI8-R", 1251},
      {"el_GR", 1253},      {"ja_JP.SJIS", 932},  {"zh_CN.GBK", 936},    {"ko_KR.EUC-KR", 949},
      {"pl_PL.ISO-8859-2", 1250}, {"sr_RS", 1252}, {"sr_RS.UTF-8@latin", 1250},
      {"de_DE.ISO-8859-15@euro", 1252}, {"mn_MN.UTF-8", 1251}, {"kk_KZ.UTF-8", 65001},
      // Outside the C library's list: not known here (ASCII only).
      {"xx_YY.UTF-8", 0},   {"ru_XX", 0},         {"", 0},               {"ru_RU@nonesuch", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(AnsiCodePageOfLocale(c.locale), c.code_page);
  }
}

// A row of each single-byte code page, from its chart; the Wine suite checks
// every byte of every page against MultiByteToWideChar.
TEST(TextFoldTest, EachSingleByteCodePageReadsItsOwnLetters) {
  const struct {
    unsigned code_page;
    unsigned char byte;
    char16_t unit;
  } cases[] = {
      {874, 0xA1, u'\u0E01'},  {874, 0x80, u'\u20AC'},  {1250, 0xA5, u'\u0104'},
      {1251, 0xC0, u'\u0410'}, {1251, 0x88, u'\u20AC'}, {1252, 0xE9, u'\u00E9'},
      {1253, 0xD3, u'\u03A3'}, {1254, 0xD0, u'\u011E'}, {1255, 0xE0, u'\u05D0'},
      {1256, 0xC7, u'\u0627'}, {1257, 0xC0, u'\u0104'}, {1258, 0xD2, u'\u0309'},
      {1252, 0x41, u'A'},      {932, 0x41, u'A'},       {932, 0x82, u'\uFFFD'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_TRUE(c.code_page == 932 || IsSingleByteCodePage(c.code_page));
    EXPECT_EQ(AnsiToUnicode(c.code_page, c.byte), c.unit);
  }
  std::string out;
  char32_t unheld = 0;
  EXPECT_TRUE(Utf8ToAnsi(1251, "\xD0\x94\xD0\xB0 \xE2\x82\xAC", &out, &unheld));
  EXPECT_EQ(out, "\xC4\xE0 \x88");
  EXPECT_FALSE(Utf8ToAnsi(1251, "Caf\xC3\xA9", &out, &unheld));
  EXPECT_EQ(unheld, 0xE9u);
  EXPECT_TRUE(Utf8ToAnsi(932, "ascii", &out, &unheld));
  EXPECT_EQ(out, "ascii");  // nothing left of an earlier call
  EXPECT_FALSE(Utf8ToAnsi(932, "\xE3\x81\x82", &out, &unheld));
  EXPECT_EQ(unheld, 0x3042u);
  EXPECT_FALSE(IsSingleByteCodePage(932));
  EXPECT_FALSE(IsSingleByteCodePage(0));
}

// The system's UTF-8 reading, written again from its rules as ranges: what
// each lead byte needs after it, and which bytes a continuation may be
// there. A bad sequence is one U+FFFD: a lead and the continuations it took
// before one it cannot take in the second place (that one included), or
// before a byte that is no continuation at all, or the end (not included).
std::u16string OracleUtf16(const std::string& bytes) {
  struct Lead {
    int from, to, length, second_low, second_high;
  };
  static const Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    const Lead* lead = nullptr;
    for (const Lead& l : kLeads) {
      if (b >= l.from && b <= l.to) lead = &l;
    }
    if (lead == nullptr) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    std::uint32_t code = static_cast<std::uint32_t>(b) & (lead->length == 2 ? 0x1F : lead->length == 3 ? 0x0F : 0x07);
    std::size_t taken = 1;
    bool bad = false;
    for (; taken < static_cast<std::size_t>(lead->length); ++taken) {
      if (i + taken >= bytes.size()) {
        bad = true;
        break;
      }
      const int c = static_cast<unsigned char>(bytes[i + taken]);
      const int low = taken == 1 ? lead->second_low : 0x80, high = taken == 1 ? lead->second_high : 0xBF;
      if (c < 0x80 || c > 0xBF) {
        bad = true;
        break;
      }
      if (c < low || c > high) {
        bad = true;
        ++taken;
        break;
      }
      code = (code << 6) | static_cast<std::uint32_t>(c & 0x3F);
    }
    i += taken;
    if (bad) {
      out += u'\uFFFD';
    } else if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// Every sequence of one and two bytes, and of three and four from the byte
// classes the rules tell apart (each boundary of each range, and bytes
// outside them), with an ASCII byte after it: the decoder gives what the
// rules give, so no overlong form, surrogate or code point past U+10FFFF is
// read as a character, and every code point past the BMP is a pair.
TEST(TextFoldTest, Utf8DecodesByTheSystemsRulesForEveryClassOfSequence) {
  const int kClasses[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                          0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3,
                          0xF4, 0xF5, 0xFF};
  std::size_t checked = 0;
  auto check = [&](const std::string& bytes) {
    const std::string text = bytes + "z";
    const std::u16string expected = OracleUtf16(text);
    if (Utf8ToUtf16(text) != expected) {
      std::string shown;
      for (char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        shown += hex;
      }
      ADD_FAILURE() << "bytes " << shown;
    }
    ++checked;
  };
  for (int a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  for (int a : kClasses) {
    for (int b = 0; b < 256; ++b) {
      for (int c : kClasses) {
        check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        for (int d : kClasses) {
          check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                 static_cast<char>(d)});
        }
      }
    }
  }
  // The edges named, against what the system makes of them.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x90\x80\x80"), u"\U00010000");
  EXPECT_EQ(Utf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x8F\xBF\xBF"), u"\uFFFD\uFFFD\uFFFD");  // overlong: a lead and 8F, then two
  EXPECT_EQ(Utf8ToUtf16("\xED\x9F\xBF"), u"\uD7FF");
  EXPECT_GT(checked, 4000000u);
}

// What a hive of a page of two-byte characters is written in: every
// character the page reads is written as bytes it reads back to that
// character (one sequence where it reads two as one: the lower); a unit
// it has none for is refused at its place; UTF-8 takes every unit but a
// lone surrogate.
TEST(TextFoldTest, EachCharacterOfAPageIsWrittenAsBytesItReadsBack) {
  for (const unsigned page : {932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(page);
    std::size_t written = 0;
    for (unsigned lead = 0x80; lead <= 0xff; ++lead) {
      for (unsigned second = 0; second <= 0x100; ++second) {
        // 0x100: the lead byte alone.
        const std::string bytes = second == 0x100 ? std::string(1, static_cast<char>(lead))
                                                  : std::string{static_cast<char>(lead),
                                                                static_cast<char>(second)};
        std::u16string units;
        std::size_t at = 0;
        if (!MultiByteToUtf16(page, bytes, &units, &at) || units.size() != 1 ||
            units[0] < 0x80) {
          continue;
        }
        std::string again;
        ASSERT_TRUE(Utf16ToMultiByte(page, units, &again, &at)) << std::hex << units[0];
        std::u16string back;
        ASSERT_TRUE(MultiByteToUtf16(page, again, &back, &at));
        ASSERT_EQ(back, units);
        EXPECT_LE(again, bytes) << "not the lower of two sequences";
        ++written;
      }
    }
    EXPECT_GT(written, 9000u);
    std::string out;
    std::size_t unheld_at = 99;
    EXPECT_FALSE(Utf16ToMultiByte(page, u"ab\u0e01", &out, &unheld_at));  // no Thai in these pages
    EXPECT_EQ(unheld_at, 2u);
  }
  // 932 reads ≒ from 81 E0 and from 87 90.
  std::string out;
  std::size_t unheld_at = 0;
  ASSERT_TRUE(Utf16ToMultiByte(932, u"\u2252", &out, &unheld_at));
  EXPECT_EQ(out, "\x81\xe0");
  ASSERT_TRUE(Utf16ToMultiByte(65001, u"\u00e9\U0001F600", &out, &unheld_at));
  EXPECT_EQ(out, "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_FALSE(Utf16ToMultiByte(65001, u"a\xd83d", &out, &unheld_at));
  EXPECT_EQ(unheld_at, 1u);
  // The offsets of each unit's character, and the end.
  std::u16string units;
  std::vector<std::uint32_t> offsets;
  ASSERT_TRUE(MultiByteToUtf16(932, "a\x83\x5c\xb1", &units, &offsets, &unheld_at));
  EXPECT_EQ(units, u"a\u30bd\uff71");
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 1, 3, 4}));
  ASSERT_TRUE(MultiByteToUtf16(65001, "\xf0\x9f\x98\x80x", &units, &offsets, &unheld_at));
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 0, 4, 5}));
}

}  // namespace

