// SPDX-License-Identifier: MIT
// Key matching: names compared as the registry compares them, and the
// matcher's reading of a hive's sections for one key.
#include "key_match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "test_util.h"
#include "text_fold.h"

namespace {

std::u16string U16(const std::string& utf8) { return Utf16Text(utf8); }

// Every pair of bytes: equal where the C locale's tolower folds them (the
// letters A to Z), or where they are a Windows-1252 letter and its capital,
// written out here from the code page's chart.
TEST(KeyMatchTest, NamesCompareWithoutTheCaseOfEveryLetter) {
  const std::pair<int, int> kCp1252Capitals[] = {
      {0x9a, 0x8a}, {0x9c, 0x8c}, {0x9e, 0x8e}, {0xff, 0x9f},  // š œ ž ÿ
  };
  auto capital_of = [&](int byte) {
    for (const auto& [small, capital] : kCp1252Capitals) {
      if (byte == small) return capital;
    }
    // à..þ are À..Þ, but for ÷ (and ß, µ, ª, º, which have no capital here).
    if (byte >= 0xe0 && byte <= 0xfe && byte != 0xf7) return byte - 0x20;
    return byte;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string x(1, static_cast<char>(a)), y(1, static_cast<char>(b));
      const bool same = a == b || (a < 128 && b < 128 && std::tolower(a) == std::tolower(b)) ||
                        (a >= 128 && b >= 128 && capital_of(a) == capital_of(b));
      ASSERT_EQ(SameName<char>(x, y), same) << a << " " << b;
      ASSERT_EQ(SameName<char>("k" + x + "z", "K" + y + "Z"), same) << a << " " << b;
    }
  }
  EXPECT_FALSE(SameName<char>("ab", "a"));
  EXPECT_TRUE(SameName<char>("Caf\xE9", "CAF\xC9"));
  EXPECT_FALSE(SameName<char>("\xB5", "M"));  // µ's capital is Greek, which the code page lacks
}

// UTF-16 names fold unit by unit by the table's mappings, and by nothing
// else: not a mapping the registry leaves alone, not a surrogate.
TEST(KeyMatchTest, UnicodeNamesFoldByTheRegistrysMappings) {
  std::size_t count = 0;
  const CaseMapping* mappings = UpperCaseMappings(&count);
  ASSERT_GT(count, 1000u);
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string small(1, mappings[i].from), capital(1, mappings[i].to);
    ASSERT_TRUE(SameName<char16_t>(small, capital)) << std::hex << mappings[i].from;
    ASSERT_TRUE(SameName<char16_t>(u"k" + small, u"K" + capital));
  }
  const CaseMapping* unapplied = UnappliedMappings(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string small(1, unapplied[i].from), capital(1, unapplied[i].to);
    ASSERT_FALSE(SameName<char16_t>(small, capital)) << std::hex << unapplied[i].from;
  }
  EXPECT_FALSE(SameName<char16_t>(U16("\xF0\x90\x90\x80"), U16("\xF0\x90\x90\xA8")));  // Deseret
  EXPECT_FALSE(SameName<char16_t>(u"\u03c2", u"\u03a3"));  // final sigma
  EXPECT_TRUE(SameName<char16_t>(u"\u00e9\u03c3\u0434", u"\u00c9\u03a3\u0414"));
  EXPECT_FALSE(SameName<char16_t>(u"\u00e9", u"\u00e9\u00e9"));
}

struct SectionRow {
  std::string path;  // UTF-8 here, in the hive's units below
  SectionSpan span;
};

struct MatchCase {
  const char* what;
  std::vector<std::string> key;
  std::vector<SectionRow> sections;
  std::size_t depth;
  std::string existing_path;
  std::optional<std::size_t> own;  // the own section's begin
  std::optional<std::size_t> second_section;
  std::size_t subtree_end;
  std::optional<std::size_t> first_below;
};

const std::vector<MatchCase>& MatchCases() {
  static const std::vector<MatchCase> cases = {
      {"the key's sections spelled in other cases, Latin-1 and Cyrillic among them",
       {"Software", "Caf\xC3\xA9", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5"},
       {{"SOFTWARE", {0, 10, 20}},
        {"software\\CAF\xC3\x89", {20, 30, 40}},
        {"Software\\caf\xC3\xA9\\\xD0\x94\xD0\x90\xD0\x9D\xD0\x9D\xD0\xAB\xD0\x95",
         {40, 50, 60}},
        {"Other", {60, 70, 80}}},
       3,
       "Software\\caf\xC3\xA9\\\xD0\x94\xD0\x90\xD0\x9D\xD0\x9D\xD0\xAB\xD0\x95",
       40,
       std::nullopt,
       60,
       40},
      {"a missing key: its parent's subtree ends where the next key begins",
       {"Software", "Neu"},
       {{"Software", {0, 10, 20}}, {"SOFTWARE\\Alt", {20, 30, 40}}, {"Zeta", {40, 50, 60}}},
       1,
       "Software",
       std::nullopt,
       std::nullopt,
       40,
       std::nullopt},
      {"a second section of the key, under another spelling",
       {"K\xC3\xA9y"},
       {{"k\xC3\x89Y", {0, 5, 9}}, {"Other", {9, 12, 15}}, {"K\xC3\xA9Y", {15, 20, 25}}},
       1,
       "k\xC3\x89Y",
       0,
       15,
       9,
       0},
      {"micro sign and M are two names, as are final sigma and capital sigma",
       {"\xC2\xB5\xCF\x82"},
       {{"M\xCF\x82", {0, 5, 9}}, {"\xC2\xB5\xCE\xA3", {9, 12, 15}}},
       0,
       "",
       std::nullopt,
       std::nullopt,
       15,
       std::nullopt},
  };
  return cases;
}

template <typename Unit>
Text<Unit> InUnits(const std::string& utf8);
template <>
std::u16string InUnits<char16_t>(const std::string& utf8) {
  return Utf16Text(utf8);
}
template <>
std::string InUnits<char>(const std::string& utf8) {
  std::string out;
  char32_t unheld = 0;
  if (!Utf8ToAnsi(1252, utf8, &out, &unheld)) return std::string();
  return out;
}

// Each case in the units it can be written in: UTF-16 always, Windows-1252
// where the code page holds its names.
template <typename Unit>
void ExpectMatches(const MatchCase& c) {
  std::vector<Text<Unit>> key_names;
  for (const std::string& name : c.key) key_names.push_back(InUnits<Unit>(name));
  std::vector<Text<Unit>> paths;
  for (const SectionRow& row : c.sections) paths.push_back(InUnits<Unit>(row.path));
  for (const auto& text : paths) {
    if (text.empty()) return;  // not in this code page
  }
  KeyScan<Unit> scan;
  KeyMatcher<Unit> matcher(key_names, &scan);
  for (std::size_t i = 0; i < c.sections.size(); ++i) {
    matcher.Add(matcher.Matched(SectionSeen<Unit>{c.sections[i].span, paths[i]}));
  }
  matcher.Finish(1000);
  EXPECT_EQ(scan.depth, c.depth);
  EXPECT_EQ(scan.existing_path, InUnits<Unit>(c.existing_path));
  EXPECT_EQ(scan.own_section.has_value(), c.own.has_value());
  if (scan.own_section && c.own) {
    EXPECT_EQ(scan.own_section->begin, *c.own);
  }
  EXPECT_EQ(scan.second_section, c.second_section);
  EXPECT_EQ(scan.subtree_end, c.subtree_end);
  EXPECT_EQ(scan.first_below, c.first_below);
}

TEST(KeyMatchTest, TheMatcherFindsTheKeyUnderEverySpelling) {
  for (const MatchCase& c : MatchCases()) {
    SCOPED_TRACE(c.what);
    {
      SCOPED_TRACE("UTF-16");
      ExpectMatches<char16_t>(c);
    }
    {
      SCOPED_TRACE("Windows-1252");
      ExpectMatches<char>(c);
    }
  }
}

}  // namespace
