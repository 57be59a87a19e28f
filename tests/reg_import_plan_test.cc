// SPDX-License-Identifier: MIT
// The import planned in one pass gives, byte for byte, the hive that
// planning each step on the hive the steps before it left gives: random
// hives in both encodings (keys in any order, spelled in either case, with
// blank lines and comments between sections), random imports, and hives
// the plan leaves to the steps.
#include "reg_import_plan.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "import_steps.h"
#include "kept_failure.h"
#include "reg_header.h"
#include "text_fold.h"

namespace {

template <typename Unit>
std::optional<Text<Unit>> OnePass(const Text<Unit>& text, const std::vector<RegImportKey<Unit>>& keys,
                                  const Text<Unit>& line_end) {
  std::vector<HiveSplice<Unit>> splices;
  if (PlanRegImport<Unit>(text, keys, line_end, &splices) != ImportPlanned::kPlanned) {
    return std::nullopt;
  }
  Text<Unit> result;
  std::size_t at = 0;
  for (const HiveSplice<Unit>& splice : splices) {
    EXPECT_GE(splice.offset, at) << "splices out of order";
    result += TextView<Unit>(text).substr(at, splice.offset - at);
    result += splice.insert;
    at = splice.offset + splice.erase;
  }
  return result + Text<Unit>(TextView<Unit>(text).substr(at));
}

const char* const kNames[] = {"Software", "SOFTWARE", "Vendor", "vendor", "App", "b", "B", "Zed"};
const char* const kValueNames[] = {"", "v", "V", "w", "Path"};

template <typename Unit>
class RandomHive {
 public:
  explicit RandomHive(std::uint32_t seed, bool with_deletions = false)
      : random_(seed), with_deletions_(with_deletions) {}

  std::vector<Text<Unit>> Path(std::size_t least) {
    std::vector<Text<Unit>> path(least + Pick(5 - least));
    for (Text<Unit>& name : path) name = Widen<Unit>(kNames[Pick(std::size(kNames))]);
    return path;
  }

  RegImportValue<Unit> Value() {
    RegImportValue<Unit> value;
    value.name = held_names_.emplace_back(Widen<Unit>(kValueNames[Pick(std::size(kValueNames))]));
    if (Pick(2) == 0) {
      value.type = 1;
      Text<Unit> data = Widen<Unit>("data ");
      data += Unit('a' + Pick(3));
      data += Unit(0);
      value.bytes = held_.emplace_back(AsBytes(TextView<Unit>(data)));
    } else {
      value.type = 4;
      value.bytes = held_.emplace_back(std::string("\x01\x00\x00", 3) + static_cast<char>(Pick(3)));
    }
    return value;
  }

  Text<Unit> Text_(const std::string& eol) {
    std::string lines = sizeof(Unit) == 1 ? "REGEDIT4" + eol : "Windows Registry Editor Version 5.00" + eol;
    const std::size_t sections = 1 + Pick(20);
    for (std::size_t i = 0; i < sections; ++i) {
      lines += Pick(4) == 0 ? "" : eol;
      if (Pick(10) == 0) lines += "; a comment" + eol;
      std::string path = "HKEY_CURRENT_USER";
      for (const Text<Unit>& name : Path(1)) path += "\\" + std::string(name.begin(), name.end());
      lines += "[" + path + "]" + eol;
      for (std::size_t v = Pick(4); v > 0; --v) {
        // A comment between values, where a deletion may end them.
        if (Pick(12) == 0) lines += "; between" + eol;
        const std::string name = kValueNames[Pick(std::size(kValueNames))];
        lines += (name.empty() ? std::string("@") : "\"" + name + "\"") +
                 (Pick(2) == 0 ? "=\"old\"" : "=dword:00000007") + (Pick(8) == 0 ? " ; note" : "") +
                 eol;
      }
    }
    lines += Pick(3) == 0 ? "" : eol;
    Text<Unit> text;
    if constexpr (sizeof(Unit) == 2) text += Unit(0xfeff);
    for (char c : lines) text += Unit(static_cast<unsigned char>(c));
    return text;
  }

  std::vector<RegImportKey<Unit>> Import() {
    std::vector<RegImportKey<Unit>> keys(1 + Pick(10));
    for (RegImportKey<Unit>& key : keys) {
      key.names = Path(1);
      for (std::size_t v = Pick(4); v > 0; --v) {
        key.values.push_back(Value());
        key.values.back().deleted = with_deletions_ && Pick(3) == 0;
      }
    }
    return keys;
  }

 private:
  std::size_t Pick(std::size_t count) { return random_() % count; }
  std::mt19937 random_;
  bool with_deletions_;
  std::deque<std::string> held_;  // the values' data
  std::deque<Text<Unit>> held_names_;  // and their names
};

template <typename Unit>
void ExpectOnePassGivesWhatStepsGive() {
  std::size_t planned = 0, changed = 0;
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    RandomHive<Unit> random(seed, seed % 3 == 1);
    const std::string eol = seed % 5 == 0 ? "\n" : "\r\n";
    const Text<Unit> text = random.Text_(eol);
    const std::vector<RegImportKey<Unit>> keys = random.Import();
    const std::optional<Text<Unit>> one_pass = OnePass<Unit>(text, keys, Widen<Unit>(eol));
    if (!one_pass) continue;
    ++planned;
    const std::optional<Text<Unit>> steps = RegStepByStep<Unit>(text, keys);
    const std::string shown(AsBytes(TextView<Unit>(text)));
    ASSERT_TRUE(steps) << "seed " << seed << ": planned where a step fails\n" << shown;
    ASSERT_TRUE(*one_pass == *steps) << "seed " << seed << ", the hive was:\n"
                                     << shown << "\none pass:\n"
                                     << AsBytes(TextView<Unit>(*one_pass)) << "\nsteps:\n"
                                     << AsBytes(TextView<Unit>(*steps));
    changed += *one_pass != text;
  }
  // Hives with a key of two sections are left to the steps; the rest are
  // planned, and most imports change them.
  EXPECT_GT(planned, 1500u);
  EXPECT_GT(changed, planned * 8 / 10);
  EXPECT_LT(changed, planned);
}

TEST(RegImportPlanTest, OnePassGivesWhatEachStepInTurnGives) {
  SelectAnsiCodePage(1252);
  ExpectOnePassGivesWhatStepsGive<char>();
  ExpectOnePassGivesWhatStepsGive<char16_t>();
}

// Where a value deleted and values stored go, as the steps leave them: a
// value stored again after its deletion is a new one, after the section's
// values; one stored after the last value went goes where that one was;
// where a comment is before the last value deleted, the values end above
// it, which the plan leaves to the steps.
TEST(RegImportPlanTest, DeletionsLeaveValuesWhereTheStepsLeaveThem) {
  SelectAnsiCodePage(1252);
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
  const std::string dword("\x05\x00\x00\x00", 4);
  const RegImportValue<char> kDeleteA{"a", "", 0, true};
  const RegImportValue<char> kDeleteB{"b", "", 0, true};
  const RegImportValue<char> kStoreA{"A", dword, 4};
  const RegImportValue<char> kStoreC{"c", dword, 4};
  const struct {
    const char* name;
    std::string text;
    std::vector<RegImportValue<char>> values;  // into key A
    std::string expected;                      // in the hive after
    bool planned;
  } cases[] = {
      {"stored again after its deletion",
       head + "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\r\n[HKEY_CURRENT_USER\\Z]\r\n", {kDeleteA, kStoreA},
       "\"b\"=\"2\"\r\n\"A\"=dword:00000005\r\n\r\n[", true},
      {"stored after the last value went",
       head + "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n; after\r\n", {kDeleteB, kStoreC},
       "\"a\"=\"1\"\r\n\"c\"=dword:00000005\r\n; after\r\n", true},
      {"every value deleted", head + "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n", {kDeleteB, kDeleteA},
       "[HKEY_CURRENT_USER\\A]\r\n", true},
      {"a comment before the last value deleted",
       head + "\"a\"=\"1\"\r\n; between\r\n\"b\"=\"2\"\r\n", {kDeleteB, kStoreC},
       "\"a\"=\"1\"\r\n\"c\"=dword:00000005\r\n; between\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegImportKey<char> key;
    key.names = {"A"};
    key.values = c.values;
    const std::optional<Text<char>> one_pass = OnePass<char>(c.text, {key}, "\r\n");
    const std::optional<Text<char>> steps = RegStepByStep<char>(c.text, {key});
    ASSERT_TRUE(steps.has_value());
    EXPECT_NE(steps->find(c.expected), std::string::npos) << *steps;
    ASSERT_EQ(one_pass.has_value(), c.planned);
    if (one_pass) {
      EXPECT_EQ(*one_pass, *steps);
    }
  }
}

// A value's line written otherwise than the tool writes it (a DWORD as
// hex(4)) stays while every step stores the data it holds, and is written
// anew once one stores other data, even where a later step stores the old
// data back: each step compares with what the one before it left.
TEST(RegImportPlanTest, ALineStaysUntilAStepStoresOtherDataInIt) {
  SelectAnsiCodePage(1252);
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex(4):05,00,00,00\r\n\"w\"=\"x\"\r\n";
  const std::string five("\x05\x00\x00\x00", 4), six("\x06\x00\x00\x00", 4);
  const RegImportValue<char> as_read{"v", five, 4}, changed{"v", six, 4};
  const struct {
    const char* name;
    std::vector<RegImportValue<char>> values;  // into key A, in turn
    std::string line;                          // v's, after
  } cases[] = {
      {"stored as read", {as_read, as_read}, "\"v\"=hex(4):05,00,00,00\r\n"},
      {"changed", {changed}, "\"v\"=dword:00000006\r\n"},
      {"changed and stored back", {changed, as_read}, "\"v\"=dword:00000005\r\n"},
      {"stored as read, changed, stored back",
       {as_read, changed, as_read},
       "\"v\"=dword:00000005\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegImportKey<char> key;
    key.names = {"A"};
    key.values = c.values;
    const std::optional<Text<char>> one_pass = OnePass<char>(text, {key}, "\r\n");
    const std::optional<Text<char>> steps = RegStepByStep<char>(text, {key});
    ASSERT_TRUE(steps.has_value());
    EXPECT_NE(steps->find("[HKEY_CURRENT_USER\\A]\r\n" + c.line + "\"w\"=\"x\"\r\n"),
              std::string::npos)
        << *steps;
    ASSERT_TRUE(one_pass.has_value());
    EXPECT_EQ(*one_pass, *steps);
  }
}

// An import into sections of megabytes, which the plan reads and formats on
// threads, is planned in one pass and gives what the steps give: values changed,
// stored as they are and new, in every section; after them a new key, a value
// deleted, or (the stores then made on threads, each section's in order) keys
// named again in other case, which change what the first ones stored. A text
// without its terminating zero among them the steps refuse, and the plan
// declines.
TEST(RegImportPlanTest, LargeSectionsAreReadAndWrittenAsTheStepsLeaveThem) {
  SelectAnsiCodePage(1252);
  std::string text = "REGEDIT4\r\n";
  std::deque<std::string> held;  // the import's names and data
  const auto kept = [&held](std::string text_held) -> std::string_view {
    return held.emplace_back(std::move(text_held));
  };
  const auto utf16 = [](const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) bytes += {c, '\0'};
    return bytes + std::string(2, '\0');
  };
  std::vector<RegImportKey<char>> keys;
  for (int k = 0; k < 240; ++k) {
    const std::string key = "K" + std::to_string(k);
    text += "\r\n[HKEY_CURRENT_USER\\Big\\" + key + "]\r\n";
    for (int v = 0; v < 100; ++v) {
      text += "\"v" + std::to_string(2 * v) + "\"=\"" +
              std::string(80, static_cast<char>('a' + v % 26)) + "\"\r\n";
    }
    text += "\"w\"=dword:0000000" + std::to_string(k % 10) + "\r\n";
    RegImportKey<char>& imported = keys.emplace_back();
    imported.names = {"Big", key};
    // A number compared with the one read: the same in every other key.
    imported.values.push_back(
        {kept("w"), kept(std::string{static_cast<char>(k % 2 == 0 ? k % 10 : 7), 0, 0, 0}), 4});
    const int changed = k % 100, same = (k * 7) % 100;
    imported.values.push_back(
        {kept("v" + std::to_string(2 * changed)), kept(utf16("changed " + std::to_string(k))), 1});
    if (same != changed) {
      imported.values.push_back({kept("V" + std::to_string(2 * same)),
                                 kept(utf16(std::string(80, static_cast<char>('a' + same % 26)))),
                                 1});
    }
    imported.values.push_back(
        {kept("v" + std::to_string(2 * ((k * 3) % 100) + 1)), kept(utf16("new")), 1});
  }
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  RegImportKey<char> below;
  below.names = {"Big", "K100", "Below"};
  below.values.push_back({kept(""), kept(utf16("x")), 1});
  // Every twelfth key again: its changed value back as read, its number
  // changed and its new value changed.
  std::vector<RegImportKey<char>> again;
  for (int k = 5; k < 240; k += 12) {
    RegImportKey<char>& key = again.emplace_back();
    key.names = {"BIG", "k" + std::to_string(k)};
    key.values.push_back({kept("V" + std::to_string(2 * (k % 100))),
                          kept(utf16(std::string(80, static_cast<char>('a' + k % 100 % 26)))), 1});
    key.values.push_back({kept("W"), kept(std::string{9, 0, 0, 0}), 4});
    key.values.push_back(
        {kept("v" + std::to_string(2 * ((k * 3) % 100) + 1)), kept(utf16("newer")), 1});
  }
  RegImportKey<char> value_deleted;
  value_deleted.names = {"Big", "K7"};
  value_deleted.values.push_back({kept("v14"), "", 0, true});
  RegImportKey<char> unterminated;
  unterminated.names = {"Big", "K9"};
  unterminated.values.push_back({kept("v"), kept(std::string("ab", 2)), 1});
  const struct {
    const char* name;
    std::vector<RegImportKey<char>> after;
    bool planned;
  } cases[] = {{"a new key", {below}, true},
               {"keys named again", again, true},
               {"a value deleted", {value_deleted}, true},
               {"a text without its zero", {unterminated}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RegImportKey<char>> imported = keys;
    imported.insert(imported.end(), c.after.begin(), c.after.end());
    const std::optional<Text<char>> one_pass = OnePass<char>(text, imported, "\r\n");
    const std::optional<Text<char>> steps = RegStepByStep<char>(text, imported);
    ASSERT_EQ(one_pass.has_value(), c.planned);
    ASSERT_EQ(steps.has_value(), c.planned);
    if (!c.planned) continue;
    EXPECT_NE(*steps, text);
    EXPECT_TRUE(*one_pass == *steps);
  }
}

// What the plan does not model is left to the steps.
TEST(RegImportPlanTest, HivesItDoesNotModelAreLeftToTheSteps) {
  SelectAnsiCodePage(1252);
  const struct {
    const char* name;
    std::string text;
    const char* value_name;
  } cases[] = {
      {"a key of two sections", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n[HKEY_CURRENT_USER\\a]\r\n", "v"},
      {"two values of the name written",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n\"V\"=\"2\"\r\n", "v"},
      {"a last line without its line end", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]", "v"},
      {"hex data the end of the file cut",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"h\"=hex:01,\\\r\n", "v"},
      {"no section", "REGEDIT4\r\n\r\n", "v"},
      {"a line the check refuses", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\nv=1\r\n", "v"},
      // New lines and the file's may join into one CR LF.
      {"lines that end in CR alone", "REGEDIT4\r\r[HKEY_CURRENT_USER\\A]\r\"w\"=\"1\"\r", "v"},
      {"a CR in a hive whose lines end in LF", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\r\"w\"=\"1\"\n", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegImportKey<char> key;
    key.names = {"A"};
    key.values.push_back(RegImportValue<char>{c.value_name, std::string_view("\x02\x00\x00\x00", 4), 4});
    // The line end the file's first line gives, as the session takes it.
    Text<char> line_end = "\r\n";
    std::size_t body = 0;
    StoreError ignored;
    if (!Kept(ReadHeader<char>(c.text, &line_end, &body), &ignored)) line_end = "\r\n";
    std::vector<HiveSplice<char>> splices(1);
    EXPECT_EQ(PlanRegImport<char>(c.text, {key}, line_end, &splices), ImportPlanned::kDeclined);
    EXPECT_TRUE(splices.empty());
  }
  // String data without its terminating zero, which the steps refuse.
  RegImportKey<char> key;
  key.names = {"A"};
  key.values.push_back(RegImportValue<char>{"v", "x", 1});
  std::vector<HiveSplice<char>> splices;
  EXPECT_EQ(PlanRegImport<char>("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n", {key}, "\r\n", &splices),
            ImportPlanned::kDeclined);
}

}  // namespace
