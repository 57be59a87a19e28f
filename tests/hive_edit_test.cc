// SPDX-License-Identifier: MIT
// Planning an edit of a hive's text: an edit changes only what it must, and
// what it cannot edit safely it refuses.
#include "hive_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hive_scan.h"
#include "import_steps.h"
#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "test_util.h"
#include "value_type.h"

namespace {

using Pieces = std::vector<std::string>;

const char kEmptyRegedit4Hive[] = "REGEDIT4\r\n";

// The expectation is not fatal: when the text is refused the test is marked failed, with the line
// and reason, and the scan is still returned as it stands.
KeyScan<char> ScanOrFail(const std::string& text, const Pieces& key_names) {
  KeyScan<char> scan;
  StoreError error;
  EXPECT_TRUE(Kept(ScanHive(text, key_names, &scan), &error))
      << "line " << error.line << ": " << error.detail;
  return scan;
}

// Plans the key's creation from a fresh scan and applies the splice, if there is one. The result
// is scanned again, so a test also fails when the edit leaves text that the reader refuses.
std::string CreateKey(const std::string& text, const Pieces& key_names, bool* created = nullptr) {
  KeyPlan<char> plan = PlanCreateKey(text, ScanOrFail(text, key_names), key_names);
  if (created) *created = plan.created;
  std::string result = plan.splice ? ApplySplice(text, *plan.splice) : text;
  ScanOrFail(result, key_names);
  return result;
}

// Stores one value the way CreateKey makes a key: scan, plan, apply, scan again. An empty `name`
// is the default value, written as `@`.
std::string SetValue(const std::string& text, const Pieces& key_names, const std::string& name,
                     std::uint32_t type, const std::string& bytes, bool* changed = nullptr) {
  HiveValue<char> value;
  value.name = name;
  value.type = type;
  value.bytes = bytes;
  std::optional<HiveSplice<char>> splice;
  StoreError error;
  EXPECT_TRUE(
      Kept(PlanSetValue(text, ScanOrFail(text, key_names), key_names, value, &splice), &error))
      << error.detail;
  // This tells whether an edit was planned, not whether the texts differ, so a splice that writes
  // back the same characters still counts as a change.
  if (changed) *changed = splice.has_value();
  std::string result = splice ? ApplySplice(text, *splice) : text;
  ScanOrFail(result, key_names);
  return result;
}

// The header alone has no blank line after it, so the edit brings one. The missing parent gets a
// section line too, with a blank line between the two sections.
TEST(HiveEditTest, NewHiveGetsEveryLevelAsASection) {
  bool created = false;
  std::string text = CreateKey(kEmptyRegedit4Hive, {"Software", "Example"}, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example]\r\n");
  // The key is asked for in another case and must be found, not made again, and its section line
  // keeps the spelling it was created with.
  text = SetValue(text, {"software", "EXAMPLE"}, "Greeting", kTypeString, Sz("Hello"));
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
            "\"Greeting\"=\"Hello\"\r\n");
}

// A hand-edited file: LF line ends, comments, blank lines, odd spacing,
// lower-case hex, no blank line at the end. Only the new section appears.
const char kHandEdited[] =
    "REGEDIT4\n"
    "; my settings\n"
    "\n"
    "[HKEY_CURRENT_USER\\App]\n"
    "  \"Size\" = dword:0000000A\n"
    "\n"
    "[HKEY_CURRENT_USER\\App\\Colors]\n"
    "\"Red\"=hex:ff,00,\\\n"
    "    00\n"
    "; end of colours\n"
    "\n"
    "; other things\n"
    "[HKEY_CURRENT_USER\\Other]\n"
    "@=\"x\"";

// The subtree of App ends with the continuation line of `Red`, so the new sections go right there.
// The comment that followed that line now follows the new sections, and its text is untouched.
TEST(HiveEditTest, NewSectionGoesAfterTheAncestorsSubtreeAndNothingElseMoves) {
  bool created = false;
  // `APP` matches the file's `App`, whose spelling the new lines take. Fonts and Big are both
  // missing, so one splice adds two sections, with LF line ends like the rest of the file.
  std::string text = CreateKey(kHandEdited, {"APP", "Fonts", "Big"}, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(text,
            "REGEDIT4\n"
            "; my settings\n"
            "\n"
            "[HKEY_CURRENT_USER\\App]\n"
            "  \"Size\" = dword:0000000A\n"
            "\n"
            "[HKEY_CURRENT_USER\\App\\Colors]\n"
            "\"Red\"=hex:ff,00,\\\n"
            "    00\n"
            "\n"
            "[HKEY_CURRENT_USER\\App\\Fonts]\n"
            "\n"
            "[HKEY_CURRENT_USER\\App\\Fonts\\Big]\n"
            "; end of colours\n"
            "\n"
            "; other things\n"
            "[HKEY_CURRENT_USER\\Other]\n"
            "@=\"x\"");
}

// A key spelled several ways keeps its first spelling in a new subkey's
// section line, whichever spelling a later section uses.
TEST(HiveEditTest, ANewSubkeyTakesTheFirstSpellingOfItsParent) {
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Soft]\r\n\r\n[HKEY_CURRENT_USER\\SOFT\\X]\r\n\r\n"
      "[HKEY_CURRENT_USER\\soft\\x\\Y]\r\n";
  // The new line takes `Soft` from the first section, not `SOFT` from the second. The subtree
  // reaches the end of the file, so the whole text stands in front of the addition.
  EXPECT_EQ(CreateKey(text, {"sOFT", "New"}),
            text + "\r\n[HKEY_CURRENT_USER\\Soft\\New]\r\n");
  // The deepest key that exists is spelled `soft\x\Y` in its own section line, and the new line
  // takes that path whole, although earlier lines spell the same levels `Soft`, `SOFT` and `X`.
  EXPECT_EQ(CreateKey(text, {"soft", "X", "Y", "Z"}),
            text + "\r\n[HKEY_CURRENT_USER\\soft\\x\\Y\\Z]\r\n");
}

// Names outside ASCII match as the registry matches what a registry editor
// reads from the file (Windows-1252): é and É are one name, µ and M two.
TEST(HiveEditTest, NamesOfAnEightBitHiveMatchAsItsCodePageReads) {
  // In Windows-1252 the byte E9 is é, C9 is É and B5 is µ. The text holds the small letters and
  // the calls below ask with the capital ones.
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Caf\xE9]\r\n\"\xE9t\xE9\"=\"x\"\r\n\"\xB5\"=\"m\"\r\n";
  bool created = true;
  EXPECT_EQ(CreateKey(text, {"CAF\xC9"}, &created), text);
  EXPECT_FALSE(created);
  // The value is found under its other case and only its data changes: the name in the file keeps
  // its E9 bytes.
  EXPECT_EQ(SetValue(text, {"caf\xC9"}, "\xC9T\xC9", kTypeString, Sz("y")),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Caf\xE9]\r\n\"\xE9t\xE9\"=\"y\"\r\n\"\xB5\"=\"m\"\r\n");
  // `M` must come out as a new line after `µ`. If the two were matched as one name, the line of
  // `µ` would be replaced instead.
  EXPECT_EQ(SetValue(text, {"Caf\xE9"}, "M", kTypeString, Sz("n")), text + "\"M\"=\"n\"\r\n");
}

TEST(HiveEditTest, SectionAtTheEndOfAFileWithoutFinalLineEnd) {
  std::string text = CreateKey(kHandEdited, {"Zed"});
  // The first line feed ends the line `@="x"`, which had no end of its own, and the second makes
  // the blank line before the section. Without the first, the section line would run on from the
  // value.
  EXPECT_EQ(text, std::string(kHandEdited) + "\n\n[HKEY_CURRENT_USER\\Zed]\n");
}

TEST(HiveEditTest, ExistingKeysAreOpenedWithoutAnEdit) {
  // The empty path is the root key, which exists although this file has no section for it. The
  // others are spelled in another case than the file, in whole or in part.
  const Pieces existing[] = {{}, {"app"}, {"App", "COLORS"}, {"other"}};
  for (const Pieces& key_names : existing) {
    SCOPED_TRACE(key_names.size());
    // Starting from true makes the check below depend on the plan having reported false.
    bool created = true;
    EXPECT_EQ(CreateKey(kHandEdited, key_names, &created), kHandEdited);
    EXPECT_FALSE(created);
  }
}

TEST(HiveEditTest, KeyImpliedByASectionBelowItExists) {
  // Neither A nor A\B has a section line here. The line for A\B\C alone makes them exist, so
  // opening A\B needs no edit.
  const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\B\\C]\r\n";
  bool created = true;
  EXPECT_EQ(CreateKey(text, {"a", "b"}, &created), text);
  EXPECT_FALSE(created);
  // Its value needs a section of its own, in front of the one below it,
  // spelled as the file spells the path.
  EXPECT_EQ(SetValue(text, {"a", "b"}, "v", 4, std::string("\x01\0\0\0", 4)),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B]\r\n\"v\"=dword:00000001\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B\\C]\r\n");
}

TEST(HiveEditTest, ReplacingAValueKeepsItsSpellingAndLineEndOnly) {
  bool changed = false;
  std::string text = SetValue(kHandEdited, {"app", "colors"}, "RED", 1, Sz("crimson"), &changed);
  EXPECT_TRUE(changed);
  std::string expected = kHandEdited;
  // The 25 characters are the whole value: 18 for its first line with the backslash and line feed,
  // and 7 for the continuation. Replacing only the first line would leave `00` behind as a stray
  // line.
  expected.replace(expected.find("\"Red\"=hex:ff,00,\\\n    00\n"), 25, "\"Red\"=\"crimson\"\n");
  EXPECT_EQ(text, expected);

  // The last line of the file has no line end, and gets none.
  text = SetValue(kHandEdited, {"Other"}, "", 3, "\x01\x02");
  expected = kHandEdited;
  // The last five characters are `@="x"`. The new data takes their place and the file still ends
  // without a line feed.
  expected.replace(expected.size() - 5, 5, "@=hex:01,02");
  EXPECT_EQ(text, expected);
}

// Values are compared by what they decode to. `dword:0000000A` with spaces round the equals sign
// is the four bytes 0a 00 00 00, lowest first, and `Red`, split over two lines, is ff 00 00.
TEST(HiveEditTest, SameTypeAndBytesIsNoEditWhateverTheSpelling) {
  bool changed = true;
  SetValue(kHandEdited, {"APP"}, "size", 4, std::string("\x0a\0\0\0", 4), &changed);
  EXPECT_FALSE(changed);
  SetValue(kHandEdited, {"App", "Colors"}, "red", 3, std::string("\xff\0\0", 3), &changed);
  EXPECT_FALSE(changed);
  // Same bytes, other type: a change.
  SetValue(kHandEdited, {"App"}, "Size", 3, std::string("\x0a\0\0\0", 4), &changed);
  EXPECT_TRUE(changed);
}

TEST(HiveEditTest, NewValueGoesAfterTheLastValueOfItsSection) {
  std::string text = SetValue(kHandEdited, {"App", "Colors"}, "Blue", 4, std::string(4, '\0'));
  std::string expected = kHandEdited;
  // The last value is `Red`, which ends after its continuation line, so the new line goes between
  // that and the comment. Taking the first line of `Red` as its end would cut the value in two.
  expected.insert(expected.find("; end of colours"), "\"Blue\"=dword:00000000\n");
  EXPECT_EQ(text, expected);
}

TEST(HiveEditTest, MissingKeysAndTheirValueInOneEdit) {
  // Type 2 is written as hex with its ending zero: `%X%` gives 25,58,25,00. Both section lines and
  // the value come from a single splice, as SetValue applies no more than one.
  std::string text = SetValue(kEmptyRegedit4Hive, {"A", "B"}, "", 2, Sz("%X%"));
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B]\r\n@=hex(2):25,58,25,00\r\n");
}

TEST(HiveEditTest, RootValueGetsARootSectionBeforeTheOthers) {
  EXPECT_EQ(SetValue(kEmptyRegedit4Hive, {}, "v", 1, Sz("r")),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"v\"=\"r\"\r\n");
  std::string text = SetValue(kHandEdited, {}, "v", 1, Sz("r"));
  std::string expected = kHandEdited;
  // With other sections present, the root's section goes in front of the first one, below the
  // comment and blank line at the top, and a blank line is added after it.
  expected.insert(expected.find("[HKEY_CURRENT_USER\\App]"),
                  "[HKEY_CURRENT_USER]\n\"v\"=\"r\"\n\n");
  EXPECT_EQ(text, expected);
}

// A registry editor merges two sections of one key, and the later of two
// values of one name wins: writing into either would not be what it reads.
// Elsewhere in such a file, edits go ahead.
TEST(HiveEditTest, WritesIntoDuplicatesAreRefusedAndOthersGoAhead) {
  const std::string text =
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n\"X\"=\"2\"\r\n"
      "[HKEY_CURRENT_USER\\B]\r\n[hkey_current_user\\b]\r\n";
  struct Case {
    Pieces key;
    const char* name;
    bool refused;
    std::size_t line;
  };
  // A refusal reports the later of the two duplicates. Another name in A is still accepted, since
  // only `x` is there twice, and so is a key that is not in the file yet.
  const Case cases[] = {
      {{"A"}, "x", true, 4},
      {{"b"}, "y", true, 6},
      {{"A"}, "other", false, 0},
      {{"C"}, "x", false, 0},
  };
  const std::string bytes("z\0", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HiveValue<char> value;
    value.name = c.name;
    value.type = kTypeString;
    value.bytes = bytes;
    std::optional<HiveSplice<char>> splice;
    StoreError error;
    // The scan itself accepts the duplicates. It is the planning of a value that refuses them, and
    // only where the write would touch one.
    KeyScan<char> scan = ScanOrFail(text, c.key);
    EXPECT_EQ(Kept(PlanSetValue(text, scan, c.key, value, &splice), &error), !c.refused);
    if (c.refused) {
      EXPECT_EQ(error.line, c.line) << error.detail;
    }
    // A refused plan must leave the splice empty, so that a caller has nothing to apply by
    // mistake.
    EXPECT_EQ(splice.has_value(), !c.refused);
  }
  bool created = true;
  // Opening B writes nothing into either of its sections, so the duplicate is no reason to refuse.
  EXPECT_EQ(CreateKey(text, {"B"}, &created), text);
  EXPECT_FALSE(created);
}

// The forms a registry editor imports whole, edited so that it reads the
// edit and nothing else changed.
TEST(HiveEditTest, FilesARegistryEditorImportsWholeAreEditedExactly) {
  struct Case {
    const char* what;
    std::string before;
    Pieces key;
    std::string name;
    std::uint32_t type;
    std::string bytes;
    std::string after;
  };
  // The shared start ends just after the section line of A, so a row adds A's values directly to
  // it.
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
  // Where the file ends in `hex:01,02,\`, the backslash says that the data goes on. A line added
  // after it would be read as more of that data, so the edit takes the backslash out and keeps the
  // rest, up to the comma.
  const Case cases[] = {
      {"a value spanning comments and blank lines is replaced whole",
       head + "\"b\"=hex:01,\\ ; c\r\n; inner\r\n\r\n  02\r\n\"c\"=\"x\"\r\n", {"A"}, "b",
       kTypeDword, std::string("\x07\0\0\0", 4),
       head + "\"b\"=dword:00000007\r\n\"c\"=\"x\"\r\n"},
      {"a new value after data the end of the file cut takes its backslash",
       head + "\"b\"=hex:01,02,\\", {"A"}, "c", kTypeString, Sz("x"),
       head + "\"b\"=hex:01,02,\r\n\"c\"=\"x\"\r\n"},
      {"the same with the cut line's end and a comment after the backslash",
       head + "\"b\"=hex:01,\\ ; c\r\n", {"A"}, "c", kTypeString, Sz("x"),
       head + "\"b\"=hex:01, ; c\r\n\"c\"=\"x\"\r\n"},
      {"a new section after data the end of the file cut",
       head + "\"b\"=hex:01,\\\r\n", {"B"}, "v", kTypeString, Sz("x"),
       head + "\"b\"=hex:01,\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n\"v\"=\"x\"\r\n"},
      {"a value cut at the end of the file is replaced whole",
       head + "\"b\"=hex:01,\\", {"A"}, "b", kTypeString, Sz("y"), head + "\"b\"=\"y\""},
      {"\"\" is the default value, and is replaced as @",
       head + "\"\"=\"old\" ; note\r\n", {"A"}, "", kTypeString, Sz("new"),
       head + "@=\"new\"\r\n"},
      {"a comment after a value stays where it is",
       head + "\"b\"=\"1\";c\r\n; own line\r\n\"d\"=dword: 2 ;c\r\n", {"A"}, "e", kTypeString,
       Sz("x"), head + "\"b\"=\"1\";c\r\n; own line\r\n\"d\"=dword: 2 ;c\r\n\"e\"=\"x\"\r\n"},
      {"a key spelled with stray backslashes is the key they name",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\\\B\\] ; note\r\n\"v\"=\"1\"\r\n", {"A", "B"}, "v",
       kTypeString, Sz("2"),
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\\\B\\] ; note\r\n\"v\"=\"2\"\r\n"},
      {"a subkey below it is spelled with one backslash each",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\\\B\\]\r\n\"v\"=\"1\"\r\n", {"a", "b", "C"}, "w",
       kTypeString, Sz("3"),
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\\\B\\]\r\n\"v\"=\"1\"\r\n\r\n"
       "[HKEY_CURRENT_USER\\A\\B\\C]\r\n\"w\"=\"3\"\r\n"},
      {"lone CRs stay the line ends", "REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"b\"=\"1\"\r", {"A"},
       "c", kTypeString, Sz("x"), "REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"b\"=\"1\"\r\"c\"=\"x\"\r"},
      {"CR CR LF stays the line end",
       "REGEDIT4\r\r\n\r\r\n[HKEY_CURRENT_USER\\A]\r\r\n\"b\"=\"1\"\r\r\n", {"B"}, "c",
       kTypeString, Sz("x"),
       "REGEDIT4\r\r\n\r\r\n[HKEY_CURRENT_USER\\A]\r\r\n\"b\"=\"1\"\r\r\n\r\r\n"
       "[HKEY_CURRENT_USER\\B]\r\r\n\"c\"=\"x\"\r\r\n"},
      {"a new section after the header's blank line gets no second one", "REGEDIT4\r\n\r\n",
       {"A"}, "v", kTypeString, Sz("x"), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"x\"\r\n"},
      {"nor does the root's own section", "REGEDIT4\r\n\r\n", {}, "v", kTypeString, Sz("x"),
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"v\"=\"x\"\r\n"},
      {"# comments are comments", "REGEDIT4\r\n# note\r\n[HKEY_CURRENT_USER\\A]\r\n  # more\r\n",
       {"A"}, "c", kTypeString, Sz("x"),
       "REGEDIT4\r\n# note\r\n[HKEY_CURRENT_USER\\A]\r\n\"c\"=\"x\"\r\n  # more\r\n"},
  };
  // `after` is the whole expected text, so a change anywhere else in the file fails the row too.
  // SetValue also scans the result, which shows that each one can still be read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SetValue(c.before, c.key, c.name, c.type, c.bytes), c.after);
  }
}

std::u16string Units(const std::string& utf8) { return Utf16Text(utf8); }

// The two zero bytes are one UTF-16 unit, the ending zero that string data in a Unicode hive must
// have.
std::string UnitBytes(const std::string& utf8) { return Utf16Bytes(utf8) + std::string(2, '\0'); }

// A Unicode hive as a registry editor exports it: a value is replaced in
// place under its first spelling, a new one goes at the end of its section,
// a new key after its parent's subtree, and the same value again changes
// nothing; every other unit stays where it was.
TEST(HiveEditTest, AUnicodeHiveIsEditedInItsOwnUnits) {
  const std::string head =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0]\r\n"
      "\"\xCE\xA3\xCF\x84\xCE\xAE\xCE\xBB\xCE\xB7\"=\"\xE6\x97\xA5\xE6\x9C\xAC\"\r\n";
  // The text is split right after the first value, so the expected texts below can be put together
  // from `head` and `tail` with the edit between them.
  const std::string tail =
      "\"n\"=dword:00000001\r\n\r\n"
      "[HKEY_CURRENT_USER\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0\\Sub]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Other]\r\n";
  const std::u16string text = Units(head + tail);
  // The byte-order mark is the first unit of the text, as in the file.
  ASSERT_EQ(text[0], 0xfeff);
  // This is the name in the section line with the case of its letters turned round, so the key is
  // found only if case is folded outside ASCII as well.
  const std::vector<std::u16string> key = {Units("\xD0\xBF\xD0\xA0\xD0\x9E\xD0\x93\xD0\xA0\xD0\x90\xD0\x9C\xD0\x9C\xD0\x90")};

  // Does for UTF-16 units what SetValue does for bytes, but without scanning the result. When no
  // splice is planned the text comes back as it was, which is how the test sees that nothing
  // changed.
  auto plan = [&](const std::u16string& in, const std::vector<std::u16string>& key_names,
                  const std::string& name, std::uint32_t type, const std::string& bytes) {
    KeyScan<char16_t> scan;
    StoreError error;
    EXPECT_TRUE(Kept(ScanHive<char16_t>(in, key_names, &scan), &error)) << error.detail;
    const std::u16string held_name = Units(name);
    HiveValue<char16_t> value;
    value.name = held_name;
    value.type = type;
    value.bytes = bytes;
    std::optional<HiveSplice<char16_t>> splice;
    EXPECT_TRUE(Kept(PlanSetValue<char16_t>(in, scan, key_names, value, &splice), &error))
        << error.detail;
    return splice ? ApplySplice<char16_t>(in, *splice) : in;
  };

  // σ and Σ, ή and Ή: one name.
  const std::u16string replaced =
      plan(text, key, "\xCF\x83\xCE\xA4\xCE\x89\xCE\x9B\xCE\x97", kTypeString, UnitBytes("\xF0\x9F\x98\x80"));
  // The ten bytes cut from the end of `head` are the old data: two quotes, two characters of three
  // bytes each, and CR LF. The new data is one character that takes four bytes here and two units
  // in the hive.
  EXPECT_EQ(replaced, Units(head.substr(0, head.size() - 10) + "\"\xF0\x9F\x98\x80\"\r\n" + tail));
  EXPECT_EQ(plan(replaced, key, "\xCE\xA3\xCF\x84\xCE\xAE\xCE\xBB\xCE\xB7", kTypeString, UnitBytes("\xF0\x9F\x98\x80")), replaced);

  const std::u16string added = plan(text, key, "p", kTypeExpandString, UnitBytes("%A%"));
  // The expected text writes the line of `n` itself, so the rest of `tail` starts after its first
  // line end. In the hex data each unit gives two bytes, low byte first: `%` is 25,00.
  EXPECT_EQ(added, Units(head + "\"n\"=dword:00000001\r\n\"p\"=hex(2):25,00,41,00,25,00,00,00\r\n" +
                         tail.substr(tail.find("\r\n") + 2)));

  std::vector<std::u16string> deeper = key;
  deeper.push_back(Units("\xE6\x96\xB0"));
  const std::u16string created = plan(text, deeper, "", kTypeString, UnitBytes("x"));
  const std::string before_other = head + tail.substr(0, tail.find("[HKEY_CURRENT_USER\\Other]"));
  // The last two characters of `before_other` are the blank line after Sub, which the next literal
  // puts back. The new section thus stands after the parent's whole subtree, with one blank line
  // on each side.
  EXPECT_EQ(created, Units(before_other.substr(0, before_other.size() - 2) +
                           "\r\n[HKEY_CURRENT_USER\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0\\\xE6\x96\xB0]\r\n"
                           "@=\"x\"\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n"));

  // String data without its terminating zero unit is refused: a single zero
  // byte is not one.
  KeyScan<char16_t> scan;
  StoreError error;
  ASSERT_TRUE(Kept(ScanHive<char16_t>(text, key, &scan), &error));
  HiveValue<char16_t> unended;
  unended.name = u"v";
  unended.type = kTypeString;
  // Three bytes: the unit for `a` and half of another. A check that looked only at the last byte
  // would take this as ended.
  const std::string one_zero("a\0\0", 3);
  unended.bytes = one_zero;
  std::optional<HiveSplice<char16_t>> splice;
  EXPECT_FALSE(Kept(PlanSetValue<char16_t>(text, scan, key, unended, &splice), &error));
  EXPECT_EQ(error.status, 87);
}

// Keys deleted in one pass leave what deleting them one after another
// leaves: the sections at or below any of them go, each with the lines up
// to the next section, in any spelling and wherever they stand; a key
// below another deleted, and a key not there, change nothing more.
TEST(HiveEditTest, KeysDeletedTogetherLeaveWhatEachDeletionInTurnLeaves) {
  // The text has a key whose name only begins like another (Ab and A), a subkey far from its
  // parent and in another case (a\Sub), and a subkey that stands before its parent (B\C).
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\B\\C]\r\n; note\r\n\r\n"
      "[HKEY_CURRENT_USER\\Ab]\r\n\r\n"
      "[HKEY_CURRENT_USER\\a\\Sub]\r\n\r\n"
      "[HKEY_CURRENT_USER\\B]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Z]\r\n\"z\"=\"1\"\r\n";
  using Keys = std::vector<std::vector<std::string>>;
  // For the keys a\SUB and b, both B\C and B go, while A stays because only its subkey was named.
  // In the third case B\C is named as well as B, so two keys claim the same section.
  const struct {
    Keys keys;
    std::string left;  // the sections' lines left, in order
  } cases[] = {
      {{{"A"}}, "[HKEY_CURRENT_USER\\B\\C][HKEY_CURRENT_USER\\Ab][HKEY_CURRENT_USER\\B]"
                "[HKEY_CURRENT_USER\\Z]"},
      {{{"a", "SUB"}, {"b"}}, "[HKEY_CURRENT_USER\\A][HKEY_CURRENT_USER\\Ab][HKEY_CURRENT_USER\\Z]"},
      {{{"B", "C"}, {"B"}, {"A"}, {"Never", "There"}},
       "[HKEY_CURRENT_USER\\Ab][HKEY_CURRENT_USER\\Z]"},
      {{{"Z"}, {"Ab"}}, "[HKEY_CURRENT_USER\\A][HKEY_CURRENT_USER\\B\\C][HKEY_CURRENT_USER\\a\\Sub]"
                        "[HKEY_CURRENT_USER\\B]"},
  };
  // Collects the text from each `[` to the next `]`, joined without line ends. This works because
  // brackets occur only in the section lines of this text.
  const auto sections = [](const std::string& hive) {
    std::string lines;
    for (std::size_t at = hive.find('['); at != std::string::npos; at = hive.find('[', at + 1)) {
      lines += hive.substr(at, hive.find(']', at) + 1 - at);
    }
    return lines;
  };
  for (const auto& c : cases) {
    // Each deletion is planned on the text the last one left, with a fresh list of splices, since
    // a splice's offsets hold only for the text it was planned on.
    std::string one_by_one = text;
    for (const std::vector<std::string>& key : c.keys) {
      std::vector<HiveSplice<char>> splices;
      StoreError error;
      ASSERT_TRUE(Kept(PlanDeleteKey<char>(one_by_one, key, &splices), &error)) << error.detail;
      one_by_one = Spliced<char>(one_by_one, splices);
    }
    std::vector<HiveSplice<char>> splices;
    StoreError error;
    // Here the splices for all the keys are planned on the first text and applied together.
    ASSERT_TRUE(Kept(PlanDeleteKeys<char>(text, c.keys, &splices), &error)) << error.detail;
    const std::string together = Spliced<char>(text, splices);
    EXPECT_EQ(together, one_by_one);
    // The two ways could agree and both be wrong, so the sections left are also checked against a
    // list written by hand.
    EXPECT_EQ(sections(together), c.left);
  }
}

}  // namespace
