// The line grammar: values formatted as a registry editor writes them and
// read back exactly, and names compared as the registry compares them.
#include "reg_syntax.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "test_util.h"

namespace {

struct FormatCase {
  const char* what;
  std::string name;
  std::uint32_t type;
  std::string bytes;
  std::string line;
};

TEST(RegSyntaxTest, FormatsEachKindOfValue) {
  const FormatCase cases[] = {
      {"string", "Greeting", 1, Sz("Hello"), "\"Greeting\"=\"Hello\""},
      {"escapes", "a\"b\\c", 1, Sz("C:\\\"x\""), "\"a\\\"b\\\\c\"=\"C:\\\\\\\"x\\\"\""},
      {"default", "", 1, Sz(""), "@=\"\""},
      {"at sign is a name", "@", 1, Sz("x"), "\"@\"=\"x\""},
      {"non-ASCII as given", "caf\xE9", 1, Sz("\xE6\x97\xA5"), "\"caf\xE9\"=\"\xE6\x97\xA5\""},
      {"line feed", "n", 1, Sz("a\nb"), "\"n\"=hex(1):61,0a,62,00"},
      {"carriage return", "n", 1, Sz("\r"), "\"n\"=hex(1):0d,00"},
      {"no terminator", "n", 1, "ab", "\"n\"=hex(1):61,62"},
      {"inner zero", "n", 1, std::string("a\0b\0", 4), "\"n\"=hex(1):61,00,62,00"},
      {"empty string image", "n", 1, "", "\"n\"=hex(1):"},
      {"expand", "p", 2, Sz("%A%"), "\"p\"=hex(2):25,41,25,00"},
      {"dword", "d", 4, std::string("\x78\x56\x34\x12", 4), "\"d\"=dword:12345678"},
      {"short dword", "d", 4, "\x01", "\"d\"=hex(4):01"},
      {"binary", "b", 3, "\x0a\x1b\xff", "\"b\"=hex:0a,1b,ff"},
      {"empty binary", "b", 3, "", "\"b\"=hex:"},
      {"none", "z", 0, "\x01", "\"z\"=hex(0):01"},
      {"two-digit type", "q", 0x1b, "\x01", "\"q\"=hex(1b):01"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FormatValueLine(c.name, c.type, c.bytes, "\r\n"), c.line);
  }
}

TEST(RegSyntaxTest, LongHexWrapsAt80ColumnsAndReadsBack) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i));
  for (const std::string& name : {std::string("v"), std::string(90, 'n')}) {
    std::string line = FormatValueLine(name, 3, bytes, "\n");
    std::size_t start = 0, lines = 0;
    for (std::size_t eol; (eol = line.find('\n', start)) != std::string::npos; start = eol + 1) {
      std::string piece = line.substr(start, eol - start);
      if (lines > 0 || name.size() < 70) {
        EXPECT_LE(piece.size(), 80u) << piece;
      }
      EXPECT_EQ(piece.back(), '\\');
      ++lines;
    }
    EXPECT_GT(lines, 5u);
    std::string text = line + "\n";
    ParsedValue parsed;
    std::size_t end = 0;
    StoreError error;
    ASSERT_TRUE(ParseValueEntry(text, 0, &parsed, &end, &error)) << error.detail;
    EXPECT_EQ(end, text.size());
    EXPECT_EQ(parsed.name, name);
    EXPECT_EQ(parsed.type, 3u);
    EXPECT_EQ(parsed.bytes, bytes);
  }
}

TEST(RegSyntaxTest, EveryFormattedValueReadsBackExactly) {
  std::string all_bytes;
  std::string name_bytes;
  for (int i = 1; i < 256; ++i) {
    all_bytes.push_back(static_cast<char>(i));
    if (i != '\r' && i != '\n') name_bytes.push_back(static_cast<char>(i));
  }
  const FormatCase cases[] = {
      {"every byte as text", name_bytes, 1, Sz(name_bytes), ""},
      {"every byte as text with line breaks", "t", 1, Sz(all_bytes), ""},
      {"every byte binary", "b", 3, all_bytes, ""},
      {"quote and backslash", "\\\"", 2, Sz("\"\\"), ""},
      {"dword", "d", 4, std::string("\xff\0\x80\x01", 4), ""},
      {"default empty", "", 1, Sz(""), ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = FormatValueLine(c.name, c.type, c.bytes, "\r\n") + "\r\n";
    ParsedValue parsed;
    std::size_t end = 0;
    StoreError error;
    ASSERT_TRUE(ParseValueEntry(text, 0, &parsed, &end, &error)) << error.detail;
    EXPECT_EQ(end, text.size());
    EXPECT_EQ(parsed.name, c.name);
    EXPECT_EQ(parsed.type, c.type);
    EXPECT_EQ(parsed.bytes, c.bytes);
  }
}

// Every pair of bytes: equal where the C locale's tolower folds them (the
// letters A to Z), or where they are a Windows-1252 letter and its capital,
// written out here from the code page's chart.
TEST(RegSyntaxTest, NamesCompareWithoutTheCaseOfEveryLetter) {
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
      ASSERT_EQ(SameName(x, y), same) << a << " " << b;
      ASSERT_EQ(SameName("k" + x + "z", "K" + y + "Z"), same) << a << " " << b;
    }
  }
  EXPECT_FALSE(SameName("ab", "a"));
  EXPECT_TRUE(SameName("Caf\xE9", "CAF\xC9"));
  EXPECT_FALSE(SameName("\xB5", "M"));  // µ's capital is Greek, which the code page lacks
}

TEST(RegSyntaxTest, ClassifiesEachLineByItsFirstCharacter) {
  struct Case {
    const char* content;
    LineKind kind;
  };
  const Case cases[] = {
      {"", LineKind::kNothing},          {" \t ", LineKind::kNothing},
      {"; note", LineKind::kNothing},    {"  ;", LineKind::kNothing},
      {"[HKEY_CURRENT_USER]", LineKind::kSection}, {"\t[x", LineKind::kSection},
      {"\"a\"=\"b\"", LineKind::kValue}, {" @=\"\"", LineKind::kValue},
      {"hello", LineKind::kOther},       {"\r", LineKind::kOther},
      {"#", LineKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(ClassifyLine(c.content), c.kind);
  }
}

TEST(RegSyntaxTest, TheHeaderGivesTheFilesLineEnd) {
  const char* const kNotHeader = "does not begin with the line REGEDIT4";
  struct Case {
    std::string text;
    bool accepted;
    const char* line_end;
    std::size_t body;
    const char* reason;
  };
  const Case cases[] = {
      {"REGEDIT4\r\n[x]", true, "\r\n", 10, ""},
      {"REGEDIT4\n[x]", true, "\n", 9, ""},
      {"REGEDIT4", true, "\r\n", 8, ""},
      {"REGEDIT4\r", false, "", 0, kLoneCarriageReturnReason},
      {"REGEDIT4 \r\n", false, "", 0, kNotHeader},
      {"regedit4\r\n", false, "", 0, kNotHeader},
      {"", false, "", 0, kNotHeader},
      {"\xEF\xBB\xBFREGEDIT4\r\n", false, "", 0,
       "begins with a UTF-8 byte-order mark, from which a registry editor imports nothing"},
      {std::string("\xFF\xFEW\0i\0", 6), false, "", 0,
       "a Unicode hive (UTF-16, as a registry editor exports it), which this version of the "
       "store cannot edit yet"},
      {std::string("\xFE\xFF\0W\0i", 6), false, "", 0,
       "big-endian UTF-16, from which a registry editor imports nothing"},
      {std::string("R\0E\0G\0", 6), false, "", 0,
       "UTF-16 without a byte-order mark, from which a registry editor imports nothing"},
      {"Windows Registry Editor Version 5.00\r\n", false, "", 0,
       "a Version 5 header, which this version of the store cannot edit yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string line_end;
    std::size_t body = 0;
    StoreError error;
    ASSERT_EQ(ReadHeader(c.text, &line_end, &body, &error), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(line_end, c.line_end);
      EXPECT_EQ(body, c.body);
    } else {
      EXPECT_EQ(error.line, 1u);
      EXPECT_EQ(error.detail, c.reason);
    }
  }
}

}  // namespace
