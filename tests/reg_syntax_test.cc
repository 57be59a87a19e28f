// SPDX-License-Identifier: MIT
// The line grammar: values formatted as a registry editor writes them and
// read back exactly.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "test_util.h"
#include "text_fold.h"

namespace {

// Checks the registry text grammar in both directions, for 8-bit text and for UTF-16. Tables of
// cases go through FormatValueLine and are compared as exact text, or are parsed by
// ParseValueEntry and compared field by field; the round-trip tests join the two, so that what is
// written must come back unchanged. Further tests cover the kind of a line, header lines, the line
// end a header sets and the choice of encoding. The tests share no changing state and can run in
// any order. Rows that are only read back leave `line` empty, as nothing compares it.
struct FormatCase {
  const char* what;
  std::string name;
  std::uint32_t type;
  std::string bytes;
  std::string line;
};

// `text`, a formatted entry with its line end, read back whole as `name`,
// `type` and `bytes`.
template <typename Unit>
void ExpectReadsBack(const Text<Unit>& text, const Text<Unit>& name, std::uint32_t type,
                     const std::string& bytes) {
  ParsedValue<Unit> parsed;
  std::size_t end = 0;
  StoreError error;
  ASSERT_TRUE(Kept(ParseValueEntry<Unit>(text, 0, &parsed, &end), &error)) << error.detail;
  EXPECT_EQ(end, text.size());
  EXPECT_EQ(parsed.name, name);
  EXPECT_EQ(parsed.type, type);
  EXPECT_EQ(parsed.bytes, bytes);
}

// The rows trace how the written form is chosen. Type 1 is quoted only when its bytes end in one
// zero and hold no other zero, carriage return or line feed; otherwise it becomes hex(1). Type 4
// is a dword only with exactly four bytes, low byte first: 78 56 34 12 gives dword:12345678, while
// the single byte 01 gives hex(4):01. Type 3 is plain hex, and other types carry their number in
// hexadecimal, so 0x1b gives hex(1b). A line break in a name is escaped instead, since a name has
// no hex form.
TEST(RegSyntaxTest, FormatsEachKindOfValue) {
  const FormatCase cases[] = {
      {"string", "Greeting", 1, Sz("Hello"), "\"Greeting\"=\"Hello\""},
      {"escapes", "a\"b\\c", 1, Sz("C:\\\"x\""), "\"a\\\"b\\\\c\"=\"C:\\\\\\\"x\\\"\""},
      {"a name with line breaks", "a\r\nb", 1, Sz("x"), "\"a\\r\\nb\"=\"x\""},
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
    // The line end passed in serves breaks inside a wrapped entry; the result has none at its own
    // end, which is why the tests that parse it append one.
    EXPECT_EQ(FormatValueLine<char>(c.name, c.type, c.bytes, "\r\n"), c.line);
  }
}

// A string entry of plain text that ends its line is read as the same entry
// with a blank before its line end is, which the full reader takes: name,
// type and data alike, ending a unit before it. The random entries hold
// every printable ASCII character, quotes and backslashes escaped, bytes
// above 0x7F (8-bit text) and units above it (UTF-16), empty names and
// data.
template <typename Unit>
void ExpectPlainStringsReadAsTheFullReaderReadsThem() {
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    Text<Unit> name, data;
    for (Text<Unit>* text : {&name, &data}) {
      for (std::size_t n = random() % 12; n > 0; --n) {
        const unsigned pick = static_cast<unsigned>(random() % 100);
        const Unit unit = pick < 90 ? Unit(0x20 + random() % 95)
                                    : Unit(sizeof(Unit) == 1 ? 0x80 + random() % 0x80
                                                             : 0x80 + random() % 0xff00);
        if (unit == '"' || unit == '\\') text->push_back('\\');
        text->push_back(unit);
      }
    }
    const Text<Unit> entry = Widen<Unit>("\"") + name + Widen<Unit>("\"=\"") + data +
                             Widen<Unit>("\"");
    const Text<Unit> plain = entry + Widen<Unit>("\r\n");
    const Text<Unit> full = entry + Widen<Unit>(" \r\n");
    ParsedValue<Unit> a, b;
    std::size_t a_end = 0, b_end = 0;
    StoreError error;
    ASSERT_TRUE(Kept(ParseValueEntry<Unit>(plain, 0, &a, &a_end), &error)) << error.detail;
    ASSERT_TRUE(Kept(ParseValueEntry<Unit>(full, 0, &b, &b_end), &error)) << error.detail;
    EXPECT_EQ(a.name, b.name) << i;
    EXPECT_EQ(a.type, b.type) << i;
    EXPECT_EQ(a.bytes, b.bytes) << i;
    EXPECT_EQ(a_end + 1, b_end) << i;
  }
}
TEST(RegSyntaxTest, PlainStringEntriesReadAsTheFullReaderReadsThem) {
  ExpectPlainStringsReadAsTheFullReaderReadsThem<char>();
  ExpectPlainStringsReadAsTheFullReaderReadsThem<char16_t>();
}

TEST(RegSyntaxTest, LongHexWrapsAt80ColumnsAndReadsBack) {
  std::string bytes;
  // The cast keeps the low eight bits, so the 300 bytes run from 00 to ff and then from 00 to 2b
  // again.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i));
  // The 90-character name overruns 80 columns before the first data byte. The entry still has to
  // wrap after it, so the width check below excuses that one line and no other.
  for (const std::string& name : {std::string("v"), std::string(90, 'n')}) {
    std::string line = FormatValueLine<char>(name, 3, bytes, "\n");
    std::size_t start = 0, lines = 0;
    // Visits only pieces ended by a line feed. The last line has none and is never looked at, so
    // each piece seen here is a continued one and must end in a backslash.
    for (std::size_t eol; (eol = line.find('\n', start)) != std::string::npos; start = eol + 1) {
      std::string piece = line.substr(start, eol - start);
      if (lines > 0 || name.size() < 70) {
        EXPECT_LE(piece.size(), 80u) << piece;
      }
      EXPECT_EQ(piece.back(), '\\');
      ++lines;
    }
    // Without this the checks in the loop would pass on a value that was never wrapped, as the
    // loop would not run at all.
    EXPECT_GT(lines, 5u);
    ExpectReadsBack<char>(line + "\n", name, 3, bytes);
    // As regedit /e writes the same value under Wine: 78 columns a line.
    if (name == "v") {
      // The start of the line, "v"=hex:, takes 8 characters, 23 bytes with their commas take 69
      // and the backslash 1, in all 78. A 24th byte would make it 81.
      EXPECT_EQ(line.find('\n'), 78u);
      // The second line starts at offset 79, just after the first line feed, so the difference is
      // its length without the line end.
      EXPECT_EQ(line.find('\n', 79) - 79, 78u);
    }
  }
  // A first line that reaches column 80 exactly, backslash included, as
  // regedit /e writes it under Wine.
  std::string sixty;
  // Two more letters in the name make the start 10 characters: 10 + 23 * 3 + 1 is 80, so a limit
  // that stopped short of column 80 would break one byte earlier and fail here.
  for (int i = 0; i < 60; ++i) sixty.push_back(static_cast<char>(i));
  const std::string line = FormatValueLine<char>("vvv", 3, sixty, "\r\n");
  // Cut at the carriage return, as this value is wrapped with CR LF; the backslash before it stays
  // in the comparison.
  EXPECT_EQ(line.substr(0, line.find('\r')),
            "\"vvv\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\");
  {
  }
}

// Looks only at the round trip, not at the text in between, so it holds whichever form the
// formatter picks for a row.
TEST(RegSyntaxTest, EveryFormattedValueReadsBackExactly) {
  std::string all_bytes;
  std::string name_bytes;
  // Starts at 1 because a zero inside the text would decide its form by itself.
  for (int i = 1; i < 256; ++i) {
    all_bytes.push_back(static_cast<char>(i));
    name_bytes.push_back(static_cast<char>(i));  // line breaks too, escaped
  }
  // The two rows of every byte hold 0a and 0d, so their data is written as hex(1); it is the name
  // in the first row that puts each byte through quoting and escaping.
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
    ExpectReadsBack<char>(FormatValueLine<char>(c.name, c.type, c.bytes, "\r\n") + "\r\n", c.name,
                          c.type, c.bytes);
  }
}

std::u16string U16(const std::string& utf8) { return Utf16Text(utf8); }

struct UnicodeValueCase {
  const char* what;
  std::string line;   // UTF-8 here, UTF-16 in the hive
  // Decides how the fields below are used: for a refused row `name` and `type` are never compared,
  // and `bytes` is matched against the error text.
  bool accepted;
  std::string name;   // UTF-8
  std::uint32_t type;
  std::string bytes;  // the registry's bytes, or the reason it is refused
};

// In a Unicode hive text is UTF-16: quoted text gives its UTF-16 bytes and
// a zero unit, text as bytes must be whole units and gets its zero unit
// where it has none, as a registry editor reads it (measured under Wine:
// an odd length reads past the data).
TEST(RegSyntaxTest, UnicodeValueLinesReadAsARegistryEditorReadsThem) {
  const char* const kOdd = "text as bytes of an odd length (a registry editor reads past its end)";
  const UnicodeValueCase cases[] = {
      {"quoted text", "\"\xCE\xA3\"=\"\xE6\x97\xA5 \xF0\x9F\x98\x80\"", true, "\xCE\xA3", 1,
       Utf16Bytes("\xE6\x97\xA5 \xF0\x9F\x98\x80") + std::string(2, '\0')},
      {"escapes", "@=\"a\\\\b\\\"c\\nd\\re\"", true, "", 1, Utf16Bytes("a\\b\"c\nd\re") + std::string(2, '\0')},
      {"an escape regedit reads otherwise", "\"v\"=\"a\\tb\"", false, "", 0,
       "invalid escape in a quoted string"},
      {"hex(2) as exported", "\"p\"=hex(2):25,00,41,00,25,00,00,00", true, "p", 2,
       std::string("%\0A\0%\0\0\0", 8)},
      {"hex(1) without its zero unit", "\"p\"=hex(1):41,00", true, "p", 1, std::string("A\0\0\0", 4)},
      {"hex(7) ending in one zero byte", "\"m\"=hex(7):41,00,00", false, "", 0, kOdd},
      {"hex(2) of an odd length", "\"p\"=hex(2):41,00,42", false, "", 0, kOdd},
      {"empty text as bytes", "\"p\"=hex(1):", true, "p", 1, ""},
      {"binary of an odd length", "\"b\"=hex:01,02,03", true, "b", 3, "\x01\x02\x03"},
      {"dword", "\"d\"=dword:0000002a", true, "d", 4, std::string("\x2a\0\0\0", 4)},
      {"a type tag in capitals", "\"d\"=DWORD:0000002a", false, "", 0,
       "type tag not in lower case (a registry editor drops the value)"},
      {"hex data from the next line", "\"b\"=hex:\\\r\n  01,02", true, "b", 3, "\x01\x02"},
      {"hex(2) from the next line, over a comment", "\"p\"=hex(2): \\ ;c\r\n; x\r\n  41,00",
       true, "p", 2, std::string("A\0\0\0", 4)},
      {"text after that backslash", "\"b\"=hex:\\x\r\n  01", false, "", 0,
       "text after a backslash in hex data"},
  };
  for (const UnicodeValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string text = U16(c.line + "\r\n");
    ParsedValue<char16_t> parsed;
    std::size_t end = 0;
    StoreError error;
    ASSERT_EQ(Kept(ParseValueEntry<char16_t>(text, 0, &parsed, &end), &error), c.accepted)
        << error.detail;
    std::size_t checked_end = 0;
    EXPECT_EQ(Kept(CheckValueEntry<char16_t>(text, 0, &checked_end), &error), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(end, text.size());
      EXPECT_EQ(checked_end, end);
      EXPECT_EQ(parsed.name, U16(c.name));
      EXPECT_EQ(parsed.type, c.type);
      EXPECT_EQ(parsed.bytes, c.bytes);
    } else {
      EXPECT_EQ(error.detail, c.bytes);
    }
  }
}

// The choice between quoted text and hex is made on 16-bit units, not on bytes. The bytes 00 61
// form the one unit 0x6100, so the row with a leading zero byte is still quoted, as U+6100. Three
// bytes are not whole units and go out as hex(1), and a line feed does so as the unit 0a,00.
TEST(RegSyntaxTest, UnicodeValuesFormatAsARegistryEditorWritesThem) {
  struct Case {
    const char* what;
    std::string name;  // UTF-8
    std::uint32_t type;
    std::string bytes;
    std::string line;  // UTF-8
  };
  const Case cases[] = {
      {"text", "\xD0\x94", 1, Utf16Bytes("\xE6\x97\xA5\"\\") + std::string(2, '\0'),
       "\"\xD0\x94\"=\"\xE6\x97\xA5\\\"\\\\\""},
      {"a line break as bytes", "n", 1, std::string("\n\0\0\0", 4), "\"n\"=hex(1):0a,00,00,00"},
      {"an inner zero unit as bytes", "n", 1, std::string("a\0\0\0b\0\0\0", 8),
       "\"n\"=hex(1):61,00,00,00,62,00,00,00"},
      {"a zero byte that is no zero unit", "n", 1, std::string("\0a\0\0", 4), "\"n\"=\"\xE6\x84\x80\""},
      {"an odd length", "n", 1, std::string("a\0\0", 3), "\"n\"=hex(1):61,00,00"},
      {"expand", "p", 2, std::string("%\0\0\0", 4), "\"p\"=hex(2):25,00,00,00"},
      {"dword", "d", 4, std::string("\x78\x56\x34\x12", 4), "\"d\"=dword:12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FormatValueLine<char16_t>(U16(c.name), c.type, c.bytes, u"\r\n"), U16(c.line));
  }

  // Every unit in a name and in text: each reads back.
  std::u16string every;
  // The counter is wider than a unit: a char16_t would go from 0xffff back to 0 and the loop would
  // never end. The run takes in the surrogates d800 to dfff, nearly all unpaired, so names and
  // data must pass through without being checked or repaired as UTF-16.
  for (char32_t unit = 1; unit <= 0xffff; ++unit) every.push_back(static_cast<char16_t>(unit));
  // The units are copied as they lie in memory, which gives the hive's low-byte-first order on a
  // little-endian machine: 65535 units make 131070 bytes, and the zero unit brings them to 131072.
  const std::string bytes =
      std::string(reinterpret_cast<const char*>(every.data()), every.size() * 2) +
      std::string(2, '\0');
  ExpectReadsBack<char16_t>(FormatValueLine<char16_t>(every, 1, bytes, u"\r\n") + u"\r\n", every, 1,
                            bytes);
}

// Only the first character after spaces and tabs counts, so an unclosed "[x" is still a section;
// whether the rest of the line is valid is not asked here. A carriage return is not skipped as a
// blank, so a line of nothing else is kOther.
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
      {"#", LineKind::kNothing},         {"  # note", LineKind::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(ClassifyLine<char>(c.content), c.kind);
  }
}

// Two exports joined with cat: the second one's header line is skipped as a
// registry editor skips it; other text stays refused.
TEST(RegSyntaxTest, AHeaderLineLaterInTheFileIsOneOfTwoFilesJoined) {
  const struct {
    const char* content;
    bool header;
  } cases[] = {
      {"REGEDIT4", true},    {"Windows Registry Editor Version 5.00", true},
      {"  REGEDIT4 \t", true}, {"REGEDIT4 ", true}, {"REGEDIT4 x", false}, {"regedit4", false},
      {"REGEDIT", false},    {"hello", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(IsJoinedHeaderLine<char>(c.content), c.header);
    EXPECT_EQ(IsJoinedHeaderLine<char16_t>(U16(c.content)), c.header);
    EXPECT_EQ(IsJoinedHeaderLine<char16_t>(u"\ufeff" + U16(c.content)), c.header);
    const std::string content = c.content;
    EXPECT_EQ(IsJoinedHeaderLine<char32_t>(std::u32string(content.begin(), content.end())), c.header);
  }
  // The byte-order mark is a UTF-16 file's; in 8-bit text it is three other bytes.
  EXPECT_FALSE(IsJoinedHeaderLine<char>("\xEF\xBB\xBFREGEDIT4"));
}

TEST(RegSyntaxTest, TheHeaderGivesTheFilesLineEnd) {
  const char* const kNotHeader =
      "does not begin with the line REGEDIT4 or Windows Registry Editor Version 5.00";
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
      {"REGEDIT4\r", true, "\r", 9, ""},
      {"REGEDIT4\r[x]", true, "\r", 9, ""},
      {"REGEDIT4\r\r\n[x]", true, "\r\r\n", 9, ""},
      {"REGEDIT4 \r\n", false, "", 0, kNotHeader},
      {"regedit4\r\n", false, "", 0, kNotHeader},
      {"", false, "", 0, kNotHeader},
      {"\xEF\xBB\xBFREGEDIT4\r\n", false, "", 0,
       "begins with a UTF-8 byte-order mark, from which a registry editor imports nothing"},
      {std::string("\xFE\xFF\0W\0i", 6), false, "", 0,
       "big-endian UTF-16, from which a registry editor imports nothing"},
      {std::string("R\0E\0G\0", 6), false, "", 0,
       "UTF-16 without a byte-order mark, from which a registry editor imports nothing"},
      {std::string("R\0", 2), false, "", 0,
       "UTF-16 without a byte-order mark, from which a registry editor imports nothing"},
      // Read as 8-bit text, as a registry editor reads it without a byte-order mark.
      {"Windows Registry Editor Version 5.00\r\n", true, "\r\n", 38, ""},
      {"Windows Registry Editor Version 5.0\r\n", false, "", 0, kNotHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string line_end;
    std::size_t body = 0;
    StoreError error;
    ASSERT_EQ(Kept(ReadHeader<char>(c.text, &line_end, &body), &error), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(line_end, c.line_end);
      EXPECT_EQ(body, c.body);
    } else {
      EXPECT_EQ(error.line, 1u);
      EXPECT_EQ(error.detail, c.reason);
    }
  }
}

TEST(RegSyntaxTest, AUnicodeHiveIsEitherHeaderAfterALittleEndianByteOrderMark) {
  EXPECT_EQ(EncodingOf(std::string("\xFF\xFEW\0", 4)), HiveEncoding::kUtf16);
  EXPECT_EQ(EncodingOf("REGEDIT4\r\n"), HiveEncoding::kEightBit);
  EXPECT_EQ(EncodingOf(std::string("\xFE\xFF\0W", 4)), HiveEncoding::kEightBit);
  EXPECT_EQ(EncodingOf(""), HiveEncoding::kEightBit);

  struct Case {
    std::u16string text;
    bool accepted;
    const char* line_end;
    std::size_t body;
    const char* reason;
  };
  const char* const kNotHeader =
      "does not begin with the line Windows Registry Editor Version 5.00 or REGEDIT4";
  const Case cases[] = {
      {u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n[x]", true, "\r\n", 39, ""},
      {u"\uFEFFWindows Registry Editor Version 5.00\n", true, "\n", 38, ""},
      {u"\uFEFFWindows Registry Editor Version 5.00", true, "\r\n", 37, ""},
      // Read as Version 5, as Wine's regedit reads it.
      {u"\uFEFFREGEDIT4\r\n", true, "\r\n", 11, ""},
      {u"\uFEFFREGEDIT4 \r\n", false, "", 0, kNotHeader},
      {u"\uFEFFwindows registry editor version 5.00\r\n", false, "", 0, kNotHeader},
      {u"\uFEFF", false, "", 0, kNotHeader},
      {u"\uFEFF\uFEFFWindows Registry Editor Version 5.00\r\n", false, "", 0, kNotHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::u16string line_end;
    std::size_t body = 0;
    StoreError error;
    ASSERT_EQ(Kept(ReadHeader<char16_t>(c.text, &line_end, &body), &error), c.accepted)
        << error.detail;
    if (c.accepted) {
      EXPECT_EQ(line_end, std::u16string(c.line_end, c.line_end + std::strlen(c.line_end)));
      EXPECT_EQ(body, c.body);
    } else {
      EXPECT_EQ(error.line, 1u);
      EXPECT_EQ(error.detail, c.reason);
    }
  }

  TextView<char16_t> units;
  StoreError error;
  EXPECT_TRUE(Kept(HiveUnitsOf(std::string("\xFF\xFEW\0", 4), &units), &error));
  EXPECT_EQ(units, u"\uFEFFW");
  EXPECT_FALSE(Kept(HiveUnitsOf(std::string("\xFF\xFEW\0\n\0x", 7), &units), &error));
  EXPECT_EQ(error.line, 2u);
  // U+0A41 holds the byte of a line feed, but is no line end.
  EXPECT_FALSE(Kept(HiveUnitsOf(std::string("\xFF\xFE\x41\x0A\n\0x", 7), &units), &error));
  EXPECT_EQ(error.line, 2u);
}

}  // namespace
