// SPDX-License-Identifier: MIT
// The check of a whole hive: what it refuses, at which line, and that the
// check in parts finds and refuses what one pass does.
#include "hive_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "regedit_hive.h"
#include "test_util.h"

namespace {

using Pieces = std::vector<std::string>;

// The refusal of a hive the check must refuse.
StoreError RefusalOf(const std::string& text, const Pieces& key = {}) {
  KeyScan<char> scan;
  StoreError error;
  EXPECT_FALSE(Kept(ScanHive(text, key, &scan), &error));
  return error;
}

struct BadHive {
  const char* what;
  std::string text;
  std::size_t line;
};

TEST(HiveScanTest, RefusesWhatItCannotEditSafely) {
  const BadHive cases[] = {
      {"empty file", "", 1},
      {"other header", "REGEDIT5\r\n", 1},
      {"byte order mark", "\xEF\xBB\xBFREGEDIT4\r\n", 1},
      {"UTF-16", std::string("R\0E\0G\0", 6), 1},
      {"NUL byte", std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"\0\"\r\n", 45), 4},
      {"value before a section", "REGEDIT4\r\n\"a\"=\"b\"\r\n", 2},
      {"other root", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n", 2},
      {"root prefix only", "REGEDIT4\r\n[HKEY_CURRENT_USERS]\r\n", 2},
      {"key deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n", 2},
      {"backslash after the root's", "REGEDIT4\r\n[HKEY_CURRENT_USER\\\\A]\r\n", 2},
      {"key name of 256", "REGEDIT4\r\n[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\r\n", 2},
      {"unclosed section", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\r\n", 2},
      {"invalid escape", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"a\\t\"\r\n", 3},
      {"unterminated string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\r\n", 3},
      {"text after string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\" x\r\n", 3},
      {"# after a value", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"abc\" # c\r\n", 3},
      {"missing =", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\" \"abc\"\r\n", 3},
      {"value deletion", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=-\r\n", 3},
      {"dword too long", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:000000001\r\n", 3},
      {"dword not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=dword:0000000g\r\n", 3},
      {"hex not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:0g\r\n", 3},
      {"hex of three digits", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:abc\r\n", 3},
      {"hex type unclosed", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex(2:00\r\n", 3},
      {"continuation into garbage",
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=hex:00,\\\r\n  zz\r\n", 4},
      {"unknown data", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=qword:1\r\n", 3},
      {"stray line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\nhello\r\n", 3},
  };
  for (const BadHive& c : cases) {
    SCOPED_TRACE(c.what);
    const StoreError error = RefusalOf(c.text);
    EXPECT_EQ(error.line, c.line) << error.detail;
    EXPECT_FALSE(error.detail.empty());
  }
}

// Lines that a registry editor reads otherwise than the store would, or
// drops: each is refused, at its line, with what it is.
TEST(HiveScanTest, RefusesWhatARegistryEditorReadsOtherwise) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::size_t line;
    const char* reason;
  };
  const char* const kUpperTag = "type tag not in lower case (a registry editor drops the value)";
  const Case cases[] = {
      {"DWORD:", head + "\"k\"=DWORD:00000001\r\n", 4, kUpperTag},
      {"Dword:", head + "\"k\"=Dword:00000001\r\n", 4, kUpperTag},
      {"Hex:", head + "\"k\"=Hex:01,02\r\n", 4, kUpperTag},
      {"HEX(2):", head + "\"k\"=HEX(2):41,00\r\n", 4, kUpperTag},
      {"blank before a comma", head + "\"k\"=hex:01 ,02\r\n", 4,
       "blank before a comma in hex data (a registry editor drops the value)"},
      {"blank before a comma, continued", head + "\"k\"=hex:01,\\\r\n  02 ,03\r\n", 5,
       "blank before a comma in hex data (a registry editor drops the value)"},
      // A CR without its LF ends a line, as it does for a registry editor.
      {"lone CR in a string", head + "\"k\"=\"a\rb\"\r\n", 4, "unterminated quoted string"},
      {"lone CR in a name", head + "\"a\rb\"=\"v\"\r\n", 4, "unterminated quoted string"},
      {"lone CR after hex data", head + "\"k\"=hex:01,\r02\r\n", 5,
       "neither a section, a value nor a comment"},
      {"lone CR in a section", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\rB]\r\n", 2, "bad section line"},
      {"continued hex, then a value", head + "\"k\"=hex:01,\\\r\n\"v\"=\"x\"\r\n", 5, "bad hex byte"},
      {"continued hex, then a section", head + "\"k\"=hex:01,\\\r\n[HKEY_CURRENT_USER\\B]\r\n", 5,
       "bad hex byte"},
      {"# in continued hex", head + "\"k\"=hex:01,\\\r\n# c\r\n  02\r\n", 5, "bad hex byte"},
      {"backslash without a comma", head + "\"k\"=hex:01,02\\\r\n  03\r\n", 4, "bad hex byte"},
      {"blank before the backslash", head + "\"k\"=hex:01,02 \\\r\n  03\r\n", 4, "bad hex byte"},
      {"text after the backslash", head + "\"k\"=hex:01,\\ x\r\n  03\r\n", 4,
       "text after a backslash in hex data"},
      {"blank before dword's colon", head + "\"k\"=dword :00000001\r\n", 4, "unknown value data"},
      {"key deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n", 2,
       "key deletion ([-...]), which a stored hive never holds"},
      {"value deletion", head + "\"k\"=-\r\n", 4,
       "value deletion (\"name\"=-), which a stored hive never holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StoreError error = RefusalOf(c.text, {"A"});
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.detail, c.reason);
  }
  // What a registry editor reads as the store does still passes.
  for (const char* line : {"\"k\"=hex:01, 02", "\"k\"=hex: 01,02  ", "\"k\"=hex:AB,cd",
                           "\"k\"=dword:0000000A", "\"k\"=hex(A):41", "  \"k\" = \"v\"  ",
                           "\"k\"=hex:01, \\\r\n  02"}) {
    SCOPED_TRACE(line);
    KeyScan<char> scan;
    StoreError error;
    EXPECT_TRUE(Kept(ScanHive(head + line + "\r\n", {"A"}, &scan), &error)) << error.detail;
  }
}

// A NUL is never text, wherever a line would otherwise pass: each is refused
// as such, on its own line, before any later problem.
TEST(HiveScanTest, RefusesANulByteWhereverItIs) {
  const std::string section = "[HKEY_CURRENT_USER\\A]\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::size_t line;
  };
  const Case cases[] = {
      {"header", std::string("REGEDIT4\0\r\n", 11), 1},
      {"section line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A" + std::string(1, '\0') + "]\r\n", 2},
      {"comment", "REGEDIT4\r\n" + section + "; a" + std::string(1, '\0') + "\r\n", 3},
      {"plain text", "REGEDIT4\r\n" + section + "\"a\"=\"x" + std::string(1, '\0') + "\"\r\n", 3},
      {"plain name", "REGEDIT4\r\n" + section + "\"a" + std::string(1, '\0') + "\"=\"x\"\r\n", 3},
      {"name of a dword", "REGEDIT4\r\n" + section + "\"a" + std::string(1, '\0') + "\"=dword:00000001\r\n", 3},
      {"escaped text", "REGEDIT4\r\n" + section + "\"a\"=\"\\\\" + std::string(1, '\0') + "\"\r\n", 3},
      {"amid plain lines",
       [&] {
         std::string t = "REGEDIT4\r\n" + section;
         for (int i = 0; i < 200; ++i) {
           t += "\"v" + std::to_string(i) + "\"=\"some text" + (i == 100 ? std::string(1, '\0') : "") + "\"\r\n";
         }
         return t;
       }(),
       103},
      {"continued hex", "REGEDIT4\r\n" + section + "\"a\"=hex:00,\\\r\n  0" + std::string(1, '\0') + "\r\n", 4},
      {"a comment between continued hex lines",
       "REGEDIT4\r\n" + section + "\"a\"=hex:00,\\\r\n; c" + std::string(1, '\0') + "\r\n  01\r\n", 4},
      {"before a bad line", "REGEDIT4\r\n" + section + "; " + std::string(1, '\0') + "\r\nhello\r\n", 3},
      {"in a bad line", "REGEDIT4\r\n" + section + "hello" + std::string(1, '\0') + "\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StoreError error = RefusalOf(c.text);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.detail, kNulReason);
  }
}

std::size_t LineOf(const std::string& text, std::size_t offset) {
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
}

// A large hive is checked in parts on threads: what it finds for a key, and
// where it sees the first problem, are what one pass finds, for keys whose
// sections lie in several parts.
TEST(HiveScanTest, CheckedInPartsItFindsWhatOnePassFinds) {
  const std::string crlf_text = MakeRegeditHive(
      6 << 20, "Software\\Bulk\\Key", {{0.2, "[HKEY_CURRENT_USER\\Software\\Twice]\r\n\"a\"=\"1\"\r\n"},
                {0.3, "[HKEY_CURRENT_USER\\Software\\Target]\r\n\"a\"=dword:00000001\r\n"},
                {0.6, "[HKEY_CURRENT_USER\\Software\\Target\\Sub]\r\n"},
                {0.8, "[hkey_current_user\\software\\twice]\r\n"},
                {0.9, "[HKEY_CURRENT_USER\\Software\\Bulk\\Key3\\Child]\r\n@=\"x\"\r\n"},
                {0.95, "[HKEY_CURRENT_USER\\Software\\Deep\\Below]\r\n"},
                // A key's own section right before its subkey's, which a part
                // must not merge into it.
                {0.97, "[HKEY_CURRENT_USER\\Software\\Adjacent]\r\n\"a\"=\"1\"\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Adjacent\\Child]\r\n\"b\"=\"2\"\r\n"}});
  const Pieces keys[] = {{},
                         {"Software", "Target"},
                         {"software", "target", "sub"},
                         {"Software", "Twice"},
                         {"Software", "Bulk", "Key3"},
                         {"Software", "Bulk", "Key3", "Child", "New"},
                         {"Software", "Deep"},
                         {"Software", "Adjacent"},
                         {"Software", "Missing", "New"}};
  // The same hive with LF line ends: the parts split at "\n[" either way, and
  // every nominal split falls inside a section's values.
  std::string lf_text;
  for (char c : crlf_text) {
    if (c != '\r') lf_text += c;
  }
  for (const std::string& text : {crlf_text, lf_text}) for (const Pieces& key : keys) {
    for (std::size_t parts : {2, 3, 8, 40}) {
      SCOPED_TRACE(std::string(&text == &crlf_text ? "CR LF, " : "LF, ") +
                   std::to_string(key.size()) + " key_names in " + std::to_string(parts) + " parts");
      KeyScan<char> one, many;
      StoreError error;
      ScanMethod how = ScanMethod::kOnePass;
      ASSERT_TRUE(Kept(ScanHiveInParts(text, key, 1, &one), &error));
      ASSERT_TRUE(Kept(ScanHiveInParts(text, key, parts, &many, &how), &error));
      // The parts gave the result, not the one pass they fall back to.
      EXPECT_EQ(how, ScanMethod::kParts);
      EXPECT_EQ(many.depth, one.depth);
      EXPECT_EQ(many.existing_path, one.existing_path);
      EXPECT_EQ(many.own_section.has_value(), one.own_section.has_value());
      if (one.own_section && many.own_section) {
        EXPECT_EQ(many.own_section->begin, one.own_section->begin);
        EXPECT_EQ(many.own_section->values_end, one.own_section->values_end);
      }
      EXPECT_EQ(many.second_section, one.second_section);
      EXPECT_EQ(many.subtree_end, one.subtree_end);
      EXPECT_EQ(many.first_below, one.first_below);
    }
  }
  // Every section, handed on in order, as one pass hands them on.
  auto sections_of = [](const std::string& text, std::size_t parts) {
    std::vector<std::string> seen;
    StoreError error;
    EXPECT_TRUE(Kept(CheckHiveInParts<char>(text, parts,
                                            [&seen](const SectionSeen<char>& section) {
                                              seen.push_back(
                                                  std::to_string(section.span.begin) + " " +
                                                  std::to_string(section.span.body) + " " +
                                                  std::to_string(section.span.values_end) + " " +
                                                  std::string(section.path));
                                              return true;
                                            }),
                     &error))
        << error.detail;
    return seen;
  };
  for (const std::string& text : {crlf_text, lf_text}) {
    const std::vector<std::string> one = sections_of(text, 1);
    EXPECT_GT(one.size(), 1000u);
    for (std::size_t parts : {2, 3, 8, 40}) EXPECT_TRUE(sections_of(text, parts) == one) << parts;
  }

  // Sections that alternate in how they stand to the key are too many to
  // keep for the matcher; the parts give up and one pass decides.
  std::string alternating = "REGEDIT4\r\n";
  for (int i = 0; alternating.size() < (3 << 20); ++i) {
    alternating += "[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"" + std::to_string(i) + "\"\r\n";
    alternating += i == 30000 ? "[HKEY_CURRENT_USER\\A\\B]\r\n" : "[HKEY_CURRENT_USER\\C]\r\n";
  }
  for (std::size_t parts : {1, 8}) {
    KeyScan<char> scan;
    StoreError error;
    ScanMethod how = ScanMethod::kParts;
    ASSERT_TRUE(Kept(ScanHiveInParts(alternating, {"a", "b"}, parts, &scan, &how), &error));
    EXPECT_EQ(how, ScanMethod::kOnePass);
    ASSERT_TRUE(scan.own_section);
    EXPECT_EQ(scan.own_section->begin, alternating.find("[HKEY_CURRENT_USER\\A\\B]"));
    EXPECT_EQ(scan.subtree_end, scan.own_section->values_end);
    EXPECT_EQ(scan.first_below, scan.own_section->begin);
  }

  // And what one pass finds is where the sections are.
  const std::string& text = crlf_text;
  KeyScan<char> twice, deep;
  StoreError error;
  ASSERT_TRUE(Kept(ScanHive(text, {"Software", "Twice"}, &twice), &error));
  ASSERT_TRUE(twice.own_section && twice.second_section);
  EXPECT_EQ(twice.own_section->begin, text.find("[HKEY_CURRENT_USER\\Software\\Twice]"));
  EXPECT_EQ(*twice.second_section, text.find("[hkey_current_user\\software\\twice]"));
  ASSERT_TRUE(Kept(ScanHive(text, {"Software", "Deep"}, &deep), &error));
  EXPECT_FALSE(deep.own_section);
  EXPECT_EQ(deep.first_below, text.find("[HKEY_CURRENT_USER\\Software\\Deep\\Below]"));
}

TEST(HiveScanTest, CheckedInPartsItRefusesTheLineOnePassRefuses) {
  struct Case {
    const char* what;
    std::string bad;     // put in halfway
    std::string marker;  // the refused line begins with it
    const char* reason;
  };
  const Case cases[] = {
      // A part boundary falls only at a line that starts with `[`; hex data
      // continued onto such a line is cut at the boundary.
      {"hex continued into a section line",
       "[HKEY_CURRENT_USER\\Hex]\r\n\"h\"=hex:00,\\\r\n[HKEY_CURRENT_USER\\Next]\r\n",
       "[HKEY_CURRENT_USER\\Next]", "bad hex byte"},
      {"stray line", "[HKEY_CURRENT_USER\\Stray]\r\nhello\r\n", "hello",
       "neither a section, a value nor a comment"},
      {"NUL in a comment", "[HKEY_CURRENT_USER\\Nul]\r\n;" + std::string(1, '\0') + "\r\n", ";",
       kNulReason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = MakeRegeditHive(6 << 20, "Software\\Bulk\\Key", {{0.5, c.bad}});
    const std::size_t expected = LineOf(text, text.find(c.marker, text.find(c.bad)));
    for (std::size_t parts : {1, 2, 8}) {
      KeyScan<char> scan;
      StoreError error;
      EXPECT_FALSE(Kept(ScanHiveInParts(text, {"Software", "Bulk"}, parts, &scan), &error));
      EXPECT_EQ(error.line, expected);
      EXPECT_EQ(error.detail, c.reason);
      StoreError checked;
      EXPECT_FALSE(
          Kept(CheckHiveInParts<char>(text, parts, [](const SectionSeen<char>&) { return true; }),
               &checked));
      EXPECT_EQ(checked.line, expected);
      EXPECT_EQ(checked.detail, c.reason);
    }
  }
}

// A Unicode hive's text, its byte-order mark first.
std::u16string Units(const std::string& utf8) { return u"\uFEFF" + Utf16Text(utf8); }

// A Unicode hive is read unit by unit: units whose bytes are a line end or
// a bracket (U+0A0D, U+0D0A, U+5B0A is LF then `[`) are text like any
// other; a NUL unit or a lone CR is refused at its line, in one pass and in
// parts alike.
TEST(HiveScanTest, AUnicodeHiveIsReadInUnitsNotBytes) {
  constexpr int kSections = 50000;
  std::string body;
  for (int i = 0; i < kSections; ++i) {
    body += "[HKEY_CURRENT_USER\\Bulk\\K" + std::to_string(i) + "]\r\n\"v\"=\"\xE0\xA8\x8D\xE0\xB4\x8A\xE5\xAC\x8A\"\r\n";
  }
  const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::u16string text = Units(head + body + "[HKEY_CURRENT_USER\\\xD0\x94]\r\n\"\xD0\xB4\"=dword:00000001\r\n");
  ASSERT_GT(text.size() * 2, std::size_t{4} << 20);
  for (std::size_t parts : {1, 8}) {
    KeyScan<char16_t> scan;
    StoreError error;
    ASSERT_TRUE(Kept(ScanHiveInParts<char16_t>(text, {u"\u0434"}, parts, &scan), &error))
        << error.line << ": " << error.detail;
    ASSERT_TRUE(scan.own_section);
    EXPECT_EQ(scan.own_section->begin, text.find(u"[HKEY_CURRENT_USER\\\u0414]"));
    EXPECT_EQ(scan.existing_path, u"\u0414");
    EXPECT_EQ(scan.line_end, u"\r\n");
  }

  struct Case {
    const char* what;
    std::string bad;
    const char* reason;
  };
  const Case cases[] = {
      {"NUL unit", std::string("\"a\"=\"x\0y\"\r\n", 11), kNulReason},
      {"lone CR", "\"a\"=\"x\ry\"\r\n", "unterminated quoted string"},
      {"odd hex(2)", "\"a\"=hex(2):41,00,42\r\n",
       "text as bytes of an odd length (a registry editor reads past its end)"},
      {"stray line", "hello\r\n", "neither a section, a value nor a comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string bad = Units(head + body + "[HKEY_CURRENT_USER\\Bad]\r\n" + c.bad + body);
    const std::size_t line = 2 * kSections + 4;
    for (std::size_t parts : {1, 8}) {
      KeyScan<char16_t> scan;
      StoreError error;
      EXPECT_FALSE(Kept(ScanHiveInParts<char16_t>(bad, {u"Bulk"}, parts, &scan), &error));
      EXPECT_EQ(error.line, line);
      EXPECT_EQ(error.detail, c.reason);
    }
  }
}

}  // namespace
