// SPDX-License-Identifier: MIT
// The import planned in one pass gives, byte for byte, the text that
// planning each step on the text the steps before it left gives: random
// files as Wine saves them (sections and values in Wine's order), random
// imports, and files the plan leaves to the steps.
#include "wine_import_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "import_steps.h"
#include "wine_text.h"

namespace {

const WineStamp kNow{0x1d9aa1a0c0ffee0 + 12345678};

// A key of the import with the values it holds.
struct HeldKey {
  WinePath path;
  std::vector<WineValue> values;
  std::vector<bool> deleted;  // by value: deleted instead of stored
  bool key_deleted = false;   // the key deleted, with every key below it
};

std::vector<WineImportKey> Viewed(const std::vector<HeldKey>& held) {
  std::vector<WineImportKey> keys;
  for (const HeldKey& key : held) {
    WineImportKey& viewed = keys.emplace_back();
    viewed.path = key.path;
    viewed.deleted = key.key_deleted;
    for (std::size_t i = 0; i < key.values.size(); ++i) {
      const WineValue& value = key.values[i];
      viewed.values.push_back(WineImportValue{value.name, value.bytes, value.type,
                                              i < key.deleted.size() && key.deleted[i]});
    }
  }
  return keys;
}

// The text the one-pass plan gives, or empty where it leaves the import to
// the steps.
std::optional<std::string> OnePass(const std::string& text, const std::vector<WineImportKey>& keys,
                                   const WineImportFile& file) {
  std::vector<HiveSplice<char>> splices;
  if (PlanWineImport(text, keys, file, kNow, &splices) != ImportPlanned::kPlanned) {
    return std::nullopt;
  }
  std::string result;
  for (std::string_view piece : SplicedPieces(text, splices)) result += piece;
  return result;
}

struct PathLess {
  bool operator()(const WinePath& a, const WinePath& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const WineName& x, const WineName& y) { return CompareWineNames(x, y) < 0; });
  }
};
struct NameLess {
  bool operator()(const WineName& a, const WineName& b) const {
    return CompareWineNames(a, b) < 0;
  }
};

// Names that fold into one another, a Wow6432Node, names that sort
// between the others and one Wine escapes.
const char16_t* const kNames[] = {u"Software", u"SOFTWARE", u"Vendor", u"vendor", u"App",
                                  u"Wow6432Node", u"b", u"B", u"Zed", u"M", u"a b", u"\u00e9t\u00e9"};
const char16_t* const kValueNames[] = {u"", u"v", u"V", u"w", u"Path", u"zz"};

class RandomWineFile {
 public:
  explicit RandomWineFile(std::uint32_t seed, bool with_deletions = false)
      : random_(seed), with_deletions_(with_deletions) {}

  WinePath Path(std::size_t most, std::size_t least) {
    WinePath path(least + Pick(most - least + 1));
    for (WineName& name : path) name = kNames[Pick(std::size(kNames))];
    return path;
  }

  WineValue Value() {
    WineValue value;
    value.name = kValueNames[Pick(std::size(kValueNames))];
    if (Pick(2) == 0) {
      value.type = 1;
      const std::u16string data = u"data " + std::u16string(1, u'a' + Pick(3)) + u'\0';
      value.bytes.assign(reinterpret_cast<const char*>(data.data()), data.size() * 2);
    } else {
      value.type = 4;
      value.bytes = std::string("\x01\x00\x00", 3) + static_cast<char>(Pick(3));
    }
    return value;
  }

  // Sections and values in Wine's order, as its save writes them, with
  // what a hand may add: no #time line, a class, no blank line or two.
  std::string Text(const std::string& eol) {
    std::set<WinePath, PathLess> paths;
    for (std::size_t i = 2 + Pick(25); i > 0; --i) paths.insert(Path(4, 1));
    std::string text = "WINE REGISTRY Version 2" + eol +
                       ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000" + eol +
                       eol + "#arch=win64" + eol;
    for (const WinePath& path : paths) {
      const std::size_t blanks = Pick(6) == 0 ? Pick(3) : 1;
      for (std::size_t i = 0; i < blanks; ++i) text += eol;
      text += "[" + FormatWinePath(path) + "] 1700000000" + eol;
      if (Pick(5) != 0) text += "#time=1d9aa1a0c0ffee0" + eol;
      if (Pick(8) == 0) text += "#class=\"c\"" + eol;
      std::map<WineName, WineValue, NameLess> values;
      for (std::size_t v = Pick(4); v > 0; --v) {
        WineValue value = Value();
        values.emplace(value.name, value);
      }
      for (const auto& value : values) {
        text += FormatWineValue(value.first, value.second.type, value.second.bytes, eol);
      }
    }
    return text;
  }

  std::vector<HeldKey> Import() {
    std::vector<HeldKey> keys(1 + Pick(10));
    for (HeldKey& key : keys) {
      // A deletion names a shorter path, so that it often holds others.
      if (with_deletions_ && Pick(4) == 0) {
        key.path = Path(2, 1);
        key.key_deleted = true;
        continue;
      }
      key.path = Path(4, Pick(20) == 0 ? 0 : 1);
      for (std::size_t v = Pick(4); v > 0; --v) {
        key.values.push_back(Value());
        key.deleted.push_back(with_deletions_ && Pick(3) == 0);
      }
    }
    return keys;
  }

 private:
  std::size_t Pick(std::size_t count) { return random_() % count; }
  std::mt19937 random_;
  bool with_deletions_;
};

// Every third seed's import deletes keys and values too (`[-key]`,
// `"name"=-`): a key of the file or of the import, with keys below it or
// none, its parent left with nothing or not; a value read, one stored
// before in the import, one that is not there, a section's only value
// where the key has subkeys.
TEST(WineImportPlanTest, OnePassGivesWhatEachStepInTurnGives) {
  std::size_t planned = 0, changed = 0, failed = 0;
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    RandomWineFile random(seed, seed % 3 == 1);
    WineImportFile file;
    file.line_end = seed % 7 == 0 ? "\r\n" : "\n";
    file.turns_32bit_view = seed % 3 != 0;
    const std::string text = random.Text(file.line_end);
    const std::vector<HeldKey> keys = random.Import();
    const std::optional<std::string> one_pass = OnePass(text, Viewed(keys), file);
    const std::optional<std::string> step_by_step =
        WineStepByStep(text, Viewed(keys), file.turns_32bit_view, kNow);
    if (!step_by_step) ++failed;
    if (!one_pass) continue;
    ++planned;
    ASSERT_TRUE(step_by_step) << "seed " << seed << ": planned where a step fails\n" << text;
    ASSERT_EQ(*one_pass, *step_by_step) << "seed " << seed << ", the file was:\n" << text;
    changed += *one_pass != text;
  }
  // Files as Wine saves them are planned in one pass, and the imports
  // change them (most of them) or not.
  EXPECT_GT(planned, 2900u);
  EXPECT_GT(changed, 2500u);
  EXPECT_LT(changed, planned);
  EXPECT_LT(failed, 100u);
}

// An import into sections of megabytes, which the plan reads and formats on
// threads, is planned in one pass and gives what the steps give: values
// changed, stored as they are and new, in every section; after them a new
// key, a value or a key deleted, or (the stores then made on threads, each
// section's in order) keys named again in other case, which change what
// the first ones stored.
TEST(WineImportPlanTest, LargeSectionsAreReadAndWrittenAsTheStepsLeaveThem) {
  std::string text = "WINE REGISTRY Version 2\n\n#arch=win64\n";
  std::deque<std::u16string> names;
  std::deque<std::string> data;
  const auto value = [&](std::u16string name, const std::string& text_data) {
    names.push_back(std::move(name));
    std::string bytes;
    for (char c : text_data) bytes += {c, '\0'};
    data.push_back(bytes + std::string(2, '\0'));
    return WineImportValue{names.back(), data.back(), 1, false};
  };
  const auto named = [](const char* form, int n) {
    char name[16];
    std::snprintf(name, sizeof name, form, n);
    return std::u16string(name, name + std::strlen(name));
  };
  const auto as_read = [](int v) { return std::string(80, static_cast<char>('a' + v % 26)); };
  std::vector<WineImportKey> keys;
  // K240, the last section, is only deleted.
  for (int k = 0; k <= 240; ++k) {
    const std::u16string key = named("K%03d", k);
    text += "\n[Big\\\\" + std::string(key.begin(), key.end()) +
            "] 1700000000\n#time=1d9aa1a0c0ffee0\n";
    for (int v = 0; v < 100; ++v) {
      const std::u16string name = named("V%03d", 2 * v);
      text += "\"" + std::string(name.begin(), name.end()) + "\"=\"" + as_read(v) + "\"\n";
    }
    if (k == 240) break;
    WineImportKey& imported = keys.emplace_back();
    imported.path = {u"Big", key};
    const int changed = k % 100, kept = (k * 7) % 100;
    imported.values.push_back(value(named("V%03d", 2 * changed), "changed " + std::to_string(k)));
    if (kept != changed) imported.values.push_back(value(named("V%03d", 2 * kept), as_read(kept)));
    imported.values.push_back(value(named("V%03d", 2 * ((k * 3) % 100) + 1), "new"));
  }
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  WineImportKey below;
  below.path = {u"Big", u"K100", u"Below"};
  below.values.push_back(value(u"", "x"));
  // Every twelfth key again: its changed value back as read, and its new
  // one changed.
  std::vector<WineImportKey> again;
  for (int k = 5; k < 240; k += 12) {
    WineImportKey& key = again.emplace_back();
    key.path = {u"BIG", named("k%03d", k)};
    key.values.push_back(value(named("V%03d", 2 * (k % 100)), as_read(k % 100)));
    key.values.push_back(value(named("V%03d", 2 * ((k * 3) % 100) + 1), "newer"));
  }
  WineImportKey value_deleted;
  value_deleted.path = {u"Big", u"K007"};
  value_deleted.values.push_back(value(named("V%03d", 14), ""));
  value_deleted.values.back().deleted = true;
  WineImportKey key_deleted;
  key_deleted.path = {u"Big", u"K240"};
  key_deleted.deleted = true;
  const struct {
    const char* name;
    std::vector<WineImportKey> after;
  } cases[] = {{"a new key", {below}},
               {"keys named again", again},
               {"a value deleted", {value_deleted}},
               {"a key deleted", {key_deleted}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WineImportKey> imported = keys;
    imported.insert(imported.end(), c.after.begin(), c.after.end());
    const std::optional<std::string> one_pass = OnePass(text, imported, WineImportFile());
    const std::optional<std::string> steps = WineStepByStep(text, imported, false, kNow);
    ASSERT_TRUE(one_pass) << "not planned in one pass";
    ASSERT_TRUE(steps);
    EXPECT_NE(*steps, text);
    EXPECT_TRUE(*one_pass == *steps);
  }
}

// `values` stored into the key A of `text` in one pass, which is to give
// what the steps give; empty where either fails.
std::string PlannedIntoKeyA(const std::string& text, const std::vector<WineImportValue>& values) {
  std::vector<WineImportKey> keys(1);
  keys[0].path = {u"A"};
  keys[0].values = values;
  const std::optional<std::string> one_pass = OnePass(text, keys, WineImportFile());
  const std::optional<std::string> steps = WineStepByStep(text, keys, false, kNow);
  if (!one_pass || !steps) {
    ADD_FAILURE() << (one_pass ? "the steps failed" : "not planned in one pass");
    return std::string();
  }
  EXPECT_EQ(*one_pass, *steps);
  return *one_pass;
}

// Where a value deleted and values stored go, as the steps leave them (the
// fuzz target found the first and the third): a value stored again after
// its deletion is a new one, placed past the section's last option; one
// stored into a section whose values are all deleted goes past its last
// option, before a comment; one stored before a value that a later step
// deletes stays where it went; a section's only value deleted where the
// key has subkeys takes the section with it, and so does its last one.
TEST(WineImportPlanTest, DeletionsLeaveValuesWhereTheStepsLeaveThem) {
  const std::string header = "WINE REGISTRY Version 2\n\n#arch=win64\n";
  const std::string dword("\x05\x00\x00\x00", 4);
  const WineImportValue kDeleteV{u"v", "", 0, true};
  const WineImportValue kDeleteW{u"w", "", 0, true};
  const WineImportValue kStoreV{u"v", dword, 4};
  const WineImportValue kStoreDefault{u"", dword, 4};
  const struct {
    const char* name;
    std::string text;
    std::vector<WineImportValue> values;  // into key A
    std::string expected;                 // in the text after
  } cases[] = {
      {"stored again after its deletion",
       header + "\n[A] 1\n#time=1\n\"v\"=\"1\"\n#class=\"c\"\n\n[B] 1\n", {kDeleteV, kStoreV},
       "#class=\"c\"\n\"v\"=dword:00000005\n\n[B]"},
      {"stored where every value went",
       header + "\n[A] 1\n#time=1\n; note\n\"v\"=\"1\"\n\n[B] 1\n", {kDeleteV, kStoreDefault},
       "\n@=dword:00000005\n; note\n\n[B]"},
      {"stored before a value deleted later",
       header + "\n[A] 1\n#time=1\n\"v\"=\"1\"\n\n#class=\"c\"\n\"w\"=\"2\"\n", {kStoreDefault, kDeleteV},
       "@=dword:00000005\n\n#class=\"c\"\n\"w\"=\"2\"\n"},
      {"the only value of a key with subkeys",
       header + "\n[A] 1\n#time=1\n\"v\"=\"1\"\n\n[A\\\\Sub] 1\n\"s\"=\"1\"\n", {kDeleteV},
       "#arch=win64\n\n[A\\\\Sub] 1\n"},
      {"the last of two values of a key with subkeys",
       header + "\n[A] 1\n#time=1\n\"v\"=\"1\"\n\"w\"=\"2\"\n\n[A\\\\Sub] 1\n", {kDeleteW, kDeleteV},
       "#arch=win64\n\n[A\\\\Sub] 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string planned = PlannedIntoKeyA(c.text, c.values);
    EXPECT_NE(planned.find(c.expected), std::string::npos) << planned;
  }
}

// A value stored over one the file holds is compared with the line as the
// step before left it: stored as it was read, the section stays as it is,
// however often; changed and then stored back as it was read, the line is
// as read and the section is stamped, as the step that changed it stamped
// it.
TEST(WineImportPlanTest, AValueStoredBackAsReadKeepsTheStampOfTheStepThatChangedIt) {
  const std::string text =
      "WINE REGISTRY Version 2\n\n#arch=win64\n\n[A] 1\n#time=1\n\"v\"=dword:00000005\n";
  const std::string five("\x05\x00\x00\x00", 4), six("\x06\x00\x00\x00", 4);
  const std::string five_as_text("5\0\0\0", 4);
  const WineImportValue as_read{u"v", five, 4};
  const WineImportValue changed{u"v", six, 4};
  const WineImportValue as_text{u"v", five_as_text, 1};
  const struct {
    const char* name;
    std::vector<WineImportValue> values;  // into key A, in turn
    bool stamped;
    const char* line;  // the value's line after
  } cases[] = {
      {"as read", {as_read}, false, "\"v\"=dword:00000005\n"},
      {"as read, twice", {as_read, as_read}, false, "\"v\"=dword:00000005\n"},
      {"changed, then back", {changed, as_read}, true, "\"v\"=dword:00000005\n"},
      {"as read, then changed", {as_read, changed}, true, "\"v\"=dword:00000006\n"},
      {"another type, then back", {as_text, as_read}, true, "\"v\"=dword:00000005\n"},
      {"changed, twice", {changed, changed}, true, "\"v\"=dword:00000006\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string planned = PlannedIntoKeyA(text, c.values);
    EXPECT_EQ(planned.find("[A] 1\n#time=1\n") == std::string::npos, c.stamped) << planned;
    EXPECT_NE(planned.find(c.line), std::string::npos) << planned;
  }
}

// A key's deletion as the steps make it: its sections and those below it
// go; a parent left with no section and no other subkey gets one where
// they were (with the blank line after it only where a section follows);
// a parent's own section is stamped; a key made again after its deletion
// takes that parent's section away again; sections dropped at the end take
// one blank line before them, however many they are (the fuzz target
// found two taken).
TEST(WineImportPlanTest, KeyDeletionsLeaveTheFileAsTheStepsLeaveIt) {
  const std::string header = "WINE REGISTRY Version 2\n\n#arch=win64\n";
  const std::string dword("\x05\x00\x00\x00", 4);
  const auto deleted = [](WinePath path) {
    WineImportKey key;
    key.path = std::move(path);
    key.deleted = true;
    return key;
  };
  const auto stored = [&dword](WinePath path) {
    WineImportKey key;
    key.path = std::move(path);
    key.values.push_back(WineImportValue{u"v", dword, 4});
    return key;
  };
  // A section's line and #time line as the import stamps them, `after`
  // its path on the line.
  const auto stamped = [](const std::string& path, const std::string& after = "") {
    return "\n[" + path + "] " + FormatWineSeconds(kNow).substr(1) + after + "\n" +
           FormatWineTimeLine(kNow) + "\n";
  };
  const WineImportKey delete_ab = deleted({u"A", u"B"});
  WineImportKey delete_a_v;
  delete_a_v.path = {u"A"};
  delete_a_v.values.push_back(WineImportValue{u"v", "", 0, true});
  const struct {
    const char* name;
    std::string text;
    std::vector<WineImportKey> keys;
    std::string expected;  // the text after, from the first section on
  } cases[] = {
      {"the parent left bare, at the end",
       header + "\n[A\\\\B] 1\n\"v\"=\"1\"\n\n[A\\\\B\\\\C] 1\n", {delete_ab}, stamped("A")},
      {"the parent left bare, a section after",
       header + "\n[A\\\\B] 1\n\"v\"=\"1\"\n\n[Z] 1\n", {delete_ab}, stamped("A") + "\n[Z] 1\n"},
      {"the parent's own section stamped, the blank line before going",
       header + "\n[A] 1\n\"v\"=\"1\"\n\n[A\\\\B] 1\n\n[A\\\\B\\\\C] 1\n", {delete_ab},
       stamped("A") + "\"v\"=\"1\"\n"},
      {"made again after its deletion",
       header + "\n[A\\\\B] 1\n\"v\"=\"1\"\n\n[Z] 1\n", {delete_ab, stored({u"A", u"B"})},
       stamped("A\\\\B") + "\"v\"=dword:00000005\n\n[Z] 1\n"},
      // Both leave the import's keys at A: they are placed alike.
      {"two sections below it that end the text, two blank lines before",
       header + "\n\n[A\\\\X] 1\n\n[A\\\\Y] 1\n", {deleted({u"A"})}, "\n"},
      {"the last section, after hex data that a blank line ends",
       header + "\n[A] 1\n\"h\"=hex:01,\\\n\n[A\\\\B] 1\n", {delete_ab},
       stamped("A") + "\"h\"=hex:01,\\\n\n"},
      // The fuzz target found the blank line kept: the section's line ends
      // in a backslash, but the lines its edit adds end it now.
      {"the last section, after one a store adds lines to",
       header + "\n[S]\\\n\n[T] 1\n", {stored({u"S"}), deleted({u"T"})},
       stamped("S", "\\") + "\"v\"=dword:00000005\n"},
      // The fuzz target found the blank line dropped: the parent's stamp,
      // which this deletion makes, comes after the run is dropped.
      {"the last section, after a parent's line a backslash ends",
       header + "\n[A]\\\n\n[A\\\\B] 1\n", {delete_ab}, stamped("A", "\\") + "\n"},
      {"a key that is not there",
       header + "\n[A\\\\C] 1\n", {delete_ab}, "\n[A\\\\C] 1\n"},
      // Its subkeys gone, the parent keeps its section when its one value
      // goes (the value's deletion drops a section only beside subkeys).
      {"the bare parent's only value deleted",
       header + "\n[A\\\\B] 1\n\"v\"=\"1\"\n\n[Z] 1\n", {delete_ab, stored({u"A"}), delete_a_v},
       stamped("A") + "\n[Z] 1\n"},
  };
  WineImportFile file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> one_pass = OnePass(c.text, c.keys, file);
    const std::optional<std::string> steps = WineStepByStep(c.text, c.keys, false, kNow);
    ASSERT_TRUE(one_pass.has_value());
    ASSERT_TRUE(steps.has_value());
    EXPECT_EQ(*one_pass, *steps);
    EXPECT_EQ(steps->substr(header.size()), c.expected);
  }
}

// What the plan does not model is left to the steps.
TEST(WineImportPlanTest, FilesOutOfWinesOrderAreLeftToTheSteps) {
  const std::string header = "WINE REGISTRY Version 2\n\n#arch=win64\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"sections out of order", header + "\n[B] 1\n\n[A] 1\n"},
      {"two sections of a key", header + "\n[A] 1\n\n[a] 1\n"},
      {"values out of order", header + "\n[A] 1\n\"w\"=\"1\"\n\"v\"=\"1\"\n"},
      {"two values of a name", header + "\n[A] 1\n\"v\"=\"1\"\n\"V\"=\"1\"\n"},
      {"a last line without its line end", header + "\n[A] 1\n\"v\"=\"1\""},
      {"a line Wine does not read", header + "\n[A] 1\nv=1\n"},
      // A 32-bit view that may turn twice.
      {"a Wow6432Node below a Wow6432Node",
       header + "\n[A\\\\Wow6432Node\\\\Wow6432Node] 1\n"},
  };
  // A value stored in A, and a key made below it, which stamps A's section.
  WineImportKey key, below;
  key.path = {u"A"};
  key.values.push_back(WineImportValue{u"v", std::string_view("\x02\x00\x00\x00", 4), 4});
  below.path = {u"A", u"New"};
  below.values = key.values;
  WineImportFile file;
  file.turns_32bit_view = true;
  for (const auto& c : cases) {
    for (const WineImportKey& imported : {key, below}) {
      SCOPED_TRACE(std::string(c.name) + (imported.path.size() == 2 ? ", a key below" : ""));
      std::vector<HiveSplice<char>> splices(1);
      EXPECT_EQ(PlanWineImport(c.text, {imported}, file, kNow, &splices), ImportPlanned::kDeclined);
      EXPECT_TRUE(splices.empty());
    }
  }
}

}  // namespace
