// Planning an edit of a hive's text: an edit changes only what it must, and
// what it cannot edit safely it refuses.
#include "hive_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hive_scan.h"
#include "reg_syntax.h"
#include "test_util.h"
#include "value_type.h"

namespace {

using Pieces = std::vector<std::string>;

KeyScan ScanOrFail(const std::string& text, const Pieces& pieces) {
  KeyScan scan;
  StoreError error;
  EXPECT_TRUE(ScanHive(text, pieces, &scan, &error))
      << "line " << error.line << ": " << error.detail;
  return scan;
}

std::string CreateKey(const std::string& text, const Pieces& pieces, bool* created = nullptr) {
  KeyPlan plan = PlanCreateKey(text, ScanOrFail(text, pieces), pieces);
  if (created) *created = plan.created;
  std::string result = plan.splice ? ApplySplice(text, *plan.splice) : text;
  ScanOrFail(result, pieces);
  return result;
}

std::string SetValue(const std::string& text, const Pieces& pieces, const std::string& name,
                     std::uint32_t type, const std::string& bytes, bool* changed = nullptr) {
  HiveValue value;
  value.name = name;
  value.type = type;
  value.bytes = bytes;
  std::optional<HiveSplice> splice;
  StoreError error;
  EXPECT_TRUE(PlanSetValue(text, ScanOrFail(text, pieces), pieces, value, &splice, &error))
      << error.detail;
  if (changed) *changed = splice.has_value();
  std::string result = splice ? ApplySplice(text, *splice) : text;
  ScanOrFail(result, pieces);
  return result;
}

TEST(HiveEditTest, NewHiveGetsEveryLevelAsASection) {
  bool created = false;
  std::string text = CreateKey(kNewHiveText, {"Software", "Example"}, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example]\r\n");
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

TEST(HiveEditTest, NewSectionGoesAfterTheAncestorsSubtreeAndNothingElseMoves) {
  bool created = false;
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
  EXPECT_EQ(CreateKey(text, {"sOFT", "New"}),
            text + "\r\n[HKEY_CURRENT_USER\\Soft\\New]\r\n");
  EXPECT_EQ(CreateKey(text, {"soft", "X", "Y", "Z"}),
            text + "\r\n[HKEY_CURRENT_USER\\soft\\x\\Y\\Z]\r\n");
}

// Names outside ASCII match as the registry matches what a registry editor
// reads from the file (Windows-1252): é and É are one name, µ and M two.
TEST(HiveEditTest, NamesOfAnEightBitHiveMatchAsItsCodePageReads) {
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Caf\xE9]\r\n\"\xE9t\xE9\"=\"x\"\r\n\"\xB5\"=\"m\"\r\n";
  bool created = true;
  EXPECT_EQ(CreateKey(text, {"CAF\xC9"}, &created), text);
  EXPECT_FALSE(created);
  EXPECT_EQ(SetValue(text, {"caf\xC9"}, "\xC9T\xC9", kTypeString, Sz("y")),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Caf\xE9]\r\n\"\xE9t\xE9\"=\"y\"\r\n\"\xB5\"=\"m\"\r\n");
  EXPECT_EQ(SetValue(text, {"Caf\xE9"}, "M", kTypeString, Sz("n")), text + "\"M\"=\"n\"\r\n");
}

TEST(HiveEditTest, SectionAtTheEndOfAFileWithoutFinalLineEnd) {
  std::string text = CreateKey(kHandEdited, {"Zed"});
  EXPECT_EQ(text, std::string(kHandEdited) + "\n\n[HKEY_CURRENT_USER\\Zed]\n");
}

TEST(HiveEditTest, ExistingKeysAreOpenedWithoutAnEdit) {
  const Pieces existing[] = {{}, {"app"}, {"App", "COLORS"}, {"other"}};
  for (const Pieces& pieces : existing) {
    SCOPED_TRACE(pieces.size());
    bool created = true;
    EXPECT_EQ(CreateKey(kHandEdited, pieces, &created), kHandEdited);
    EXPECT_FALSE(created);
  }
}

TEST(HiveEditTest, KeyImpliedByASectionBelowItExists) {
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
  expected.replace(expected.find("\"Red\"=hex:ff,00,\\\n    00\n"), 25, "\"Red\"=\"crimson\"\n");
  EXPECT_EQ(text, expected);

  // The last line of the file has no line end, and gets none.
  text = SetValue(kHandEdited, {"Other"}, "", 3, "\x01\x02");
  expected = kHandEdited;
  expected.replace(expected.size() - 5, 5, "@=hex:01,02");
  EXPECT_EQ(text, expected);
}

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
  expected.insert(expected.find("; end of colours"), "\"Blue\"=dword:00000000\n");
  EXPECT_EQ(text, expected);
}

TEST(HiveEditTest, MissingKeysAndTheirValueInOneEdit) {
  std::string text = SetValue(kNewHiveText, {"A", "B"}, "", 2, Sz("%X%"));
  EXPECT_EQ(text,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n"
            "[HKEY_CURRENT_USER\\A\\B]\r\n@=hex(2):25,58,25,00\r\n");
}

TEST(HiveEditTest, RootValueGetsARootSectionBeforeTheOthers) {
  EXPECT_EQ(SetValue(kNewHiveText, {}, "v", 1, Sz("r")),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER]\r\n\"v\"=\"r\"\r\n");
  std::string text = SetValue(kHandEdited, {}, "v", 1, Sz("r"));
  std::string expected = kHandEdited;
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
  const Case cases[] = {
      {{"A"}, "x", true, 4},
      {{"b"}, "y", true, 6},
      {{"A"}, "other", false, 0},
      {{"C"}, "x", false, 0},
  };
  const std::string bytes("z\0", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HiveValue value;
    value.name = c.name;
    value.type = kTypeString;
    value.bytes = bytes;
    std::optional<HiveSplice> splice;
    StoreError error;
    KeyScan scan = ScanOrFail(text, c.key);
    EXPECT_EQ(PlanSetValue(text, scan, c.key, value, &splice, &error), !c.refused);
    if (c.refused) {
      EXPECT_EQ(error.line, c.line) << error.detail;
    }
    EXPECT_EQ(splice.has_value(), !c.refused);
  }
  bool created = true;
  EXPECT_EQ(CreateKey(text, {"B"}, &created), text);
  EXPECT_FALSE(created);
}

}  // namespace
