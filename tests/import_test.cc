// SPDX-License-Identifier: MIT
// An import gives the file that storing its keys and values one call at a
// time, as runs do, gives, in every format: random hives and imports, each
// stored both ways into copies of the same file. Most of them the import
// plans in one pass; hives it does not model (a key of two sections) step
// by step.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hive_session.h"
#include "kept_failure.h"
#include "reg_import.h"
#include "test_util.h"
#include "text_fold.h"
#include "text_parts.h"

namespace {

// kShiftJis: REGEDIT4 under a Japanese locale, read as characters first.
enum class Format { kRegedit4, kShiftJis, kUnicode, kWine };

std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Names that fold into one another, a Wow6432Node, and one that sorts
// between the others; and (in UTF-8) names that fold where the code page
// matters: œ and Œ are 9C and 8C in Windows-1252, U+009C and U+008C as
// Latin-1, which folds neither.
const char* const kNames[] = {"Software", "SOFTWARE", "Vendor", "vendor", "App",
                              "Wow6432Node", "b", "B", "Zed", "M",
                              "\xC5\x93uvre", "\xC5\x92UVRE", "Caf\xC3\xA9", "CAF\xC3\x89",
                              "\xE2\x82\xAC"};
const char* const kValueNames[] = {"", "v", "V", "w", "Path", "zz", "\xC5\x93", "\xC5\x92"};
// In Shift-JIS instead of the Latin ones: second bytes that are a
// backslash (ソ 83 5C, 表 95 5C) or a bracket (ー 81 5B), fullwidth letters
// that fold (ａ 82 81, Ａ 82 60).
const char* const kJapaneseNames[] = {"Software", "SOFTWARE", "Vendor", "vendor", "App",
                                      "Wow6432Node", "b", "B", "Zed", "M",
                                      "\xE3\x82\xBD\xE3\x83\xBC", "\xE8\xA1\xA8",
                                      "\xEF\xBD\x81", "\xEF\xBC\xA1"};
const char* const kJapaneseValueNames[] = {"", "v", "V", "w", "Path", "zz", "\xE3\x82\xBD",
                                           "\xEF\xBD\x81\xE8\xA1\xA8", "\xEF\xBC\xA1\xE8\xA1\xA8"};

class RandomHive {
 public:
  RandomHive(std::uint32_t seed, Format format) : random_(seed), format_(format) {}

  std::vector<std::string> Path(std::size_t most) {
    std::vector<std::string> path(Pick(most + 1));
    for (std::string& name : path) {
      name = format_ == Format::kShiftJis ? kJapaneseNames[Pick(std::size(kJapaneseNames))]
                                          : kNames[Pick(std::size(kNames))];
    }
    return path;
  }

  std::string Text() {
    std::string lines;
    const std::size_t sections = 2 + Pick(30);
    for (std::size_t i = 0; i < sections; ++i) {
      std::vector<std::string> path = Path(4);
      if (path.empty()) path.push_back("Software");
      lines += Section(path);
      for (std::size_t v = Pick(4); v > 0; --v) lines += Value();
      if (Pick(3) == 0) lines += format_ == Format::kWine ? "\n" : "\r\n";
    }
    // A last line without its line end, which Wine and regedit read too.
    if (Pick(4) == 0) {
      while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
    }
    if (format_ == Format::kWine) {
      return std::string("WINE REGISTRY Version 2\n;; All keys relative to "
                         "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n") +
             lines;
    }
    if (format_ == Format::kRegedit4 || format_ == Format::kShiftJis) {
      return "REGEDIT4\r\n\r\n" + lines;
    }
    return Utf16Bytes(u"\ufeffWindows Registry Editor Version 5.00\r\n\r\n" + Utf8ToUtf16(lines));
  }

  std::vector<ImportKey> Import() {
    std::vector<ImportKey> keys(1 + Pick(8));
    std::size_t line = 1;
    for (ImportKey& key : keys) {
      key.names = Path(4);
      key.line = ++line;
      for (std::size_t v = Pick(4); v > 0; --v) {
        ImportValue value;
        value.name = held_.Keep(ValueName());
        value.line = ++line;
        if (Pick(2) == 0) {
          value.type = 1;
          value.data = held_.Keep(Utf16Bytes(u"data " + std::u16string(1, u'a' + Pick(3)) + u'\0'));
        } else {
          value.type = 4;
          value.data = held_.Keep(std::string("\x01\x00\x00", 3) + static_cast<char>(Pick(3)));
        }
        key.values.push_back(value);
      }
    }
    return keys;
  }

 private:
  std::size_t Pick(std::size_t count) { return random_() % count; }

  // A UTF-8 name as the hive's text holds it: in Windows-1252 (REGEDIT4),
  // as Wine escapes it, or as it is (UTF-16 later).
  std::string InFormat(const std::string& utf8) const {
    if (format_ == Format::kRegedit4) {
      std::string ansi;
      char32_t unheld = 0;
      EXPECT_TRUE(Utf8ToAnsi(1252, utf8, &ansi, &unheld)) << utf8;
      return ansi;
    }
    if (format_ == Format::kShiftJis) {
      std::string sjis;
      std::size_t unheld_at = 0;
      EXPECT_TRUE(Utf16ToMultiByte(932, Utf8ToUtf16(utf8), &sjis, &unheld_at)) << utf8;
      return sjis;
    }
    if (format_ == Format::kUnicode) return utf8;
    std::string escaped;
    for (char16_t unit : Utf8ToUtf16(utf8)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%x", static_cast<unsigned>(unit));
      escaped += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : std::string(hex);
    }
    return escaped;
  }

  std::string Section(const std::vector<std::string>& path) {
    std::string joined;
    const char* separator = format_ == Format::kWine ? "\\\\" : "\\";
    for (const std::string& name : path) joined += (joined.empty() ? "" : separator) + InFormat(name);
    if (format_ == Format::kWine) {
      return "[" + joined + "] 1700000000\n#time=1d9aa1a0c0ffee0\n";
    }
    return "[HKEY_CURRENT_USER\\" + joined + "]\r\n";
  }

  std::string Value() {
    const std::string name = ValueName();
    const std::string entry = (name.empty() ? std::string("@") : "\"" + InFormat(name) + "\"") +
                              (Pick(2) == 0 ? "=\"old\"" : "=dword:00000007");
    return entry + (format_ == Format::kWine ? "\n" : "\r\n");
  }

  std::string ValueName() {
    return format_ == Format::kShiftJis
               ? kJapaneseValueNames[Pick(std::size(kJapaneseValueNames))]
               : kValueNames[Pick(std::size(kValueNames))];
  }

  std::mt19937 random_;
  Format format_;
  KeptBytes held_;  // the import's names and data
};

// Each stamp the import wrote (one the hive did not hold) as NOW: the two
// ways run at other moments, and must stamp the same keys.
std::string WithNewStampsNamed(const std::string& text) {
  static const std::regex stamps("\\] 1[0-9]{9}|#time=[0-9a-f]+");
  std::string named;
  std::sregex_iterator end;
  std::size_t from = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), stamps); it != end; ++it) {
    const std::string stamp = it->str();
    named += text.substr(from, static_cast<std::size_t>(it->position()) - from);
    const bool old = stamp == "] 1700000000" || stamp == "#time=1d9aa1a0c0ffee0";
    named += old ? stamp : stamp[0] == ']' ? "] NOW" : "#time=NOW";
    from = static_cast<std::size_t>(it->position()) + stamp.size();
  }
  return named + text.substr(from);
}

// The keys and values stored as a run's registry calls store them, one at
// a time. No call deletes a key: a deletion is the import of that key
// alone, on the file as the keys before it left it.
bool StoredCallByCall(HiveSession* session, const std::vector<ImportKey>& keys,
                      ImportStep* failed, StoreError* error) {
  for (const ImportKey& key : keys) {
    if (key.deleted) {
      if (!Kept(session->StoreAll({key}, failed), error)) return false;
      continue;
    }
    *failed = ImportStep{key.file, key.line, false, false};
    const HiveSession::KeyId id = &key;
    bool created = false;
    if (!Kept(session->CreateKey(id, key.names, &created), error)) return false;
    for (const ImportValue& value : key.values) {
      *failed = ImportStep{key.file, value.line, true, false};
      if (!Kept(session->SetValue(id, StoreValue{value.name, value.type, value.data, true}),
                error)) {
        session->Forget(id);
        return false;
      }
    }
    session->Forget(id);
  }
  *failed = ImportStep();
  return Kept(session->WritePending(), error);
}

// The file the import leaves, or its failure's code.
std::string Imported(const std::string& path, const std::vector<ImportKey>& keys, bool call_by_call,
                     bool machine = false) {
  std::unique_ptr<HiveSession> session;
  StoreError error;
  if (!Kept(machine ? OpenMachineSession(path, &session) : OpenHiveSession(path, &session),
            &error)) {
    return "open failed " + error.detail;
  }
  ImportStep failed;
  const bool stored = call_by_call ? StoredCallByCall(session.get(), keys, &failed, &error)
                                   : Kept(session->StoreAll(keys, &failed), &error);
  session.reset();
  if (!stored) {
    return "failed " + std::to_string(error.status) + " at " + std::to_string(failed.line) +
           ": " + error.detail;
  }
  return WithNewStampsNamed(ReadFileOrDie(path));
}

// The files `text` at `path` becomes when `keys` are stored one call at a
// time and when they are imported whole.
std::pair<std::string, std::string> ImportedBothWays(const std::string& path,
                                                     const std::string& text,
                                                     const std::vector<ImportKey>& keys,
                                                     bool machine = false) {
  WriteFileOrDie(path, text);
  std::string by_calls = Imported(path, keys, true, machine);
  WriteFileOrDie(path, text);
  return {std::move(by_calls), Imported(path, keys, false, machine)};
}

TEST(ImportTest, AnImportGivesWhatItsCallsOneByOneGive) {
  SelectAnsiCodePage(1252);
  const struct {
    Format format;
    const char* file;
  } formats[] = {{Format::kRegedit4, "hive.reg"}, {Format::kShiftJis, "hive.reg"},
                 {Format::kUnicode, "hive.reg"}, {Format::kWine, "user.reg"}};
  std::size_t changed = 0, failed = 0;
  for (const auto& format : formats) {
    SelectAnsiCodePage(format.format == Format::kShiftJis ? 932 : 1252);
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE("format " + std::to_string(static_cast<int>(format.format)) + ", seed " +
                   std::to_string(seed));
      TempDir dir;
      WriteFileOrDie(dir / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
      RandomHive hive(seed, format.format);
      const std::string text = hive.Text();
      const std::vector<ImportKey> keys = hive.Import();
      const std::string path = dir / format.file;
      const auto [whole, imported] = ImportedBothWays(path, text, keys);
      ASSERT_EQ(imported, whole) << "the hive was:\n" << text;
      changed += whole != WithNewStampsNamed(text);
      failed += whole.rfind("failed", 0) == 0;
    }
  }
  SelectAnsiCodePage(1252);
  // The tables exercise both outcomes, or they show nothing.
  EXPECT_GT(changed, 400u);
  EXPECT_GT(failed, 0u);
}

// A bundle of megabytes, whose values each store converts on threads,
// leaves what its calls leave one by one, text in ASCII or not; and with a
// value name longer than the registry takes in its last key, fails the
// calls and the import at that line alike.
TEST(ImportTest, ALargeBundleGivesWhatItsCallsGive) {
  SelectAnsiCodePage(1252);
  const struct {
    const char* name;
    const char* file;
    std::string text;
  } stores[] = {
      {"user.reg", "user.reg",
       "WINE REGISTRY Version 2\n;; All keys relative to "
       "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
       "#arch=win64\n\n[Software\\\\Bundle\\\\K3] "
       "1700000000\n#time=1d9aa1a0c0ffee0\n\"v7\"=\"old\"\n"},
      {"REGEDIT4", "hive.reg",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bundle\\K3]\r\n\"v7\"=\"old\"\r\n"},
      {"UTF-16", "hive.reg",
       Utf16Bytes(u"\xfeffWindows Registry Editor Version 5.00\r\n\r\n"
                  u"[HKEY_CURRENT_USER\\Software\\Bundle\\K3]\r\n\"v7\"=\"old\"\r\n")},
  };
  for (const bool name_too_long : {false, true}) {
    std::string import = "REGEDIT4\r\n\r\n";
    for (int k = 0; k < 12; ++k) {
      import += "[HKEY_CURRENT_USER\\Software\\Bundle\\K" + std::to_string(k) + "]\r\n";
      for (int v = 0; v < 90; ++v) {
        // Every seventh in the page's letters beyond ASCII (\xE9 is é, \x80 €).
        import += "\"v" + std::to_string(v) + "\"=\"" +
                  std::string(1000, static_cast<char>('a' + (k + v) % 26)) +
                  (v % 7 == 0 ? "caf\xE9 \x80" : "") + "\"\r\n";
      }
      import += "\"n\"=dword:0000000" + std::to_string(k % 10) + "\r\n\r\n";
    }
    if (name_too_long) {
      import += "[HKEY_CURRENT_USER\\Software\\Bundle\\Last]\r\n\"" + std::string(16384, 'n') +
                "\"=\"x\"\r\n";
    }
    std::vector<ImportKey> keys;
    KeptBytes held;
    StoreError error;
    ASSERT_TRUE(Kept(ReadImportFile(import, &keys, &held), &error)) << error.detail;
    for (const auto& store : stores) {
      SCOPED_TRACE(std::string(store.name) + (name_too_long ? ", a name too long" : ""));
      TempDir dir;
      WriteFileOrDie(dir / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
      const auto [by_calls, imported] = ImportedBothWays(dir / store.file, store.text, keys);
      EXPECT_EQ(by_calls.rfind("failed", 0) == 0, name_too_long) << by_calls.substr(0, 200);
      if (!name_too_long) {
        EXPECT_GT(by_calls.size(), std::size_t{1} << 20);
      }
      EXPECT_TRUE(imported == by_calls) << imported.substr(0, 200);
    }
  }
}

// A value name longer than the registry takes fails a Wine file's import as
// it fails the call that stores it, ASCII or not, and one at the limit is
// stored.
TEST(ImportTest, AValueNameOverTheLimitFailsAWineImportAsItsCallDoes) {
  SelectAnsiCodePage(1252);
  const std::string text =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "#arch=win64\n\n[Software\\\\A] 1700000000\n#time=1d9aa1a0c0ffee0\n\"v\"=\"1\"\n";
  std::string e_acute_times_16384;
  for (int i = 0; i < 16384; ++i) e_acute_times_16384 += "\xc3\xa9";
  const struct {
    const char* name;
    std::string value_name;  // UTF-8
    bool stored;
  } cases[] = {
      {"ASCII at the limit", std::string(16383, 'n'), true},
      {"ASCII over it", std::string(16384, 'n'), false},
      {"not ASCII, over it in units", e_acute_times_16384, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileOrDie(dir / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    KeptBytes held;
    ImportKey key;
    key.names = {"Software", "A"};
    key.line = 3;
    ImportValue value;
    value.name = c.value_name;
    value.data = held.Keep(std::string("x\0\0\0", 4));
    value.type = 1;
    value.line = 4;
    key.values.push_back(value);
    const auto [by_calls, imported] = ImportedBothWays(dir / "user.reg", text, {key});
    EXPECT_EQ(by_calls.rfind("failed", 0) != 0, c.stored) << by_calls.substr(0, 120);
    EXPECT_TRUE(imported == by_calls) << imported.substr(0, 120);
  }
}

// A link key's section as Wine saves it, leading to `target` (below the
// user's root, or `root`).
std::string LinkSection(const std::string& path, const std::string& target,
                        const std::string& root = "\\REGISTRY\\User\\S-1-5-21-0-0-0-1000\\") {
  const std::string whole = root + target;
  std::string hex;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%s%02x,00", i == 0 ? "" : ",",
                  static_cast<unsigned char>(whole[i]));
    hex += digits;
  }
  return "[" + path + "] 1700000000\n#time=1d9aa1a0c0ffee0\n#link\n\"SymbolicLinkValue\"=hex(6):" +
         hex + "\n\n";
}

// A 64-bit user.reg with link keys: a 32-bit view turned into Wow6432Node,
// links to a key, to a link, and to a key whose 32-bit view is a key of its
// own, a link to a plain key (of a one-letter name), and a key with a
// Wow6432Node subkey and no link.
std::string LinkedFile() {
  const std::string section = "] 1700000000\n#time=1d9aa1a0c0ffee0\n";
  return "WINE REGISTRY Version 2\n;; All keys relative to "
         "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
         "#arch=win64\n\n"
         "[Software" +
         section +
         "\n"
         "[Software\\\\Vendor" +
         section +
         "\"v\"=\"64\"\n\n"
         "[Software\\\\Vendor\\\\Fonts" +
         section +
         "\"Arial\"=\"arial.ttf\"\n\n"
         "[Software\\\\Vendor\\\\Fonts\\\\Wow6432Node\\\\Sub" +
         section +
         "\"s\"=\"1\"\n\n"
         // Turned into, were the link's target turned past its first name.
         "[Software\\\\Vendor\\\\Wow6432Node" +
         section +
         "\"w\"=\"1\"\n\n"
         "[Software\\\\Wow6432Node" +
         section +
         "\n"
         "[Software\\\\Wow6432Node\\\\Vendor" +
         section + "\"v\"=\"32\"\n\n" +
         LinkSection("Software\\\\Wow6432Node\\\\Vendor\\\\Fonts", "Software\\Vendor\\Fonts") +
         LinkSection("Software\\\\Wow6432Node\\\\Vendor\\\\Hop",
                     "Software\\Wow6432Node\\Vendor\\Fonts") +
         "[Zed" + section + "\n" + LinkSection("Zed\\\\Alias", "Zed\\P") + "[Zed\\\\P" + section +
         "\"p\"=\"1\"\n\n" + "[Zed\\\\Tools\\\\Wow6432Node" + section;
}

// In a 64-bit file with link keys, the import's keys land where its calls
// one by one put them: the 32-bit view turned into Wow6432Node, through a
// link to its target, through a link to a link, below a link, and where a
// link's target has a 32-bit view of its own; random imports over those
// names, deletions among them, and any that name a Wow6432Node themselves.
TEST(ImportTest, KeysThroughLinksLandWhereTheCallsPutThem) {
  SelectAnsiCodePage(1252);
  const std::string file = LinkedFile();
  const char* const names[] = {"Software", "software", "Vendor", "Fonts",      "Hop",
                               "Sub",      "New",      "Tools",  "Wow6432Node"};
  std::size_t changed = 0;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    KeptBytes held;
    std::vector<ImportKey> keys(1 + random() % 6);
    for (ImportKey& key : keys) {
      // Mostly below Software, where the view turns.
      key.names.push_back(random() % 4 == 0 ? "Zed" : "Software");
      for (std::size_t depth = random() % 4; depth > 0; --depth) {
        // A Wow6432Node now and then, which turns the keys after it.
        const std::size_t pick = random() % (random() % 10 == 0 ? 9 : 8);
        key.names.push_back(names[pick]);
      }
      // Now and then a deletion: of a link, a turn, what a link leads to,
      // or through a link, each of which the plan leaves to the steps.
      key.deleted = key.names.size() > 1 && random() % 5 == 0;
      for (std::size_t v = key.deleted ? 0 : random() % 3; v > 0; --v) {
        ImportValue value;
        value.name = held.Keep("n" + std::to_string(random() % 3));
        value.type = 1;
        value.data = held.Keep(Utf16Bytes(u"x" + std::u16string(1, u'a' + random() % 3) + u'\0'));
        key.values.push_back(value);
      }
    }
    TempDir dir;
    WriteFileOrDie(dir / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    const std::string path = dir / "user.reg";
    const auto [by_calls, imported] = ImportedBothWays(path, file, keys);
    ASSERT_EQ(imported, by_calls) << "the import was of seed " << seed;
    changed += by_calls != WithNewStampsNamed(file);
  }
  EXPECT_GT(changed, 250u);
}

// The keys of `lines`, an import after its REGEDIT4 header, kept in `*held`.
std::vector<ImportKey> KeysOf(const std::string& lines, KeptBytes* held) {
  std::vector<ImportKey> keys;
  StoreError error;
  EXPECT_TRUE(Kept(ReadImportFile("REGEDIT4\n" + lines, &keys, held), &error)) << error.detail;
  return keys;
}

// `lines`, an import, stored into `text` at `path` (of the machine's keys,
// where `machine` says so) call by call and in one pass: both leave the
// same, which holds `expected` and, where given, not `absent`.
void ExpectBothWaysLeave(const std::string& path, const std::string& text, const std::string& lines,
                         bool machine, const char* expected, const char* absent) {
  KeptBytes held;
  const std::vector<ImportKey> keys = KeysOf(lines, &held);
  const auto [by_steps, imported] = ImportedBothWays(path, text, keys, machine);
  EXPECT_EQ(imported, by_steps);
  EXPECT_NE(imported.find(expected), std::string::npos) << imported;
  if (absent != nullptr) {
    EXPECT_EQ(imported.find(absent), std::string::npos) << imported;
  }
}

// The Classes a 64-bit prefix's machine shares between its views, where
// Wine 8's regedit /s puts what the 32-bit view stores there (measured): a
// key it lacks, and Classes itself, are the 64-bit view's; a key it holds
// (CLSID) its own; one named below it explicitly is the 64-bit view's too;
// a deletion through its link deletes where it leads. The calls one by one
// and the import in one pass agree.
TEST(ImportTest, TheSharedClassesOfA64BitMachineAreWhereWinePutsThem) {
  SelectAnsiCodePage(1252);
  const std::string section = "] 1700000000\n#time=1d9aa1a0c0ffee0\n";
  const std::string file =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
      "[Software\\\\Classes\\\\.existing" +
      section +
      "@=\"1\"\n\n"
      "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{B}" +
      section +
      "@=\"b\"\n\n"
      "[Software\\\\Vendor" +
      section +
      "\n"
      "[Software\\\\Wow6432Node" +
      section + "\n" +
      LinkSection("Software\\\\Wow6432Node\\\\Classes", "Software\\Classes\\Wow6432Node",
                  "\\Registry\\Machine\\");
  const struct {
    const char* name;
    const char* import;
    const char* expected;  // in what the import leaves
    const char* absent;    // nor in it
  } cases[] = {
      {"a new key", "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.new]\n@=\"x\"\n",
       "[Software\\\\Classes\\\\.new] NOW\n#time=NOW\n@=\"x\"\n", "Wow6432Node\\\\.new"},
      {"Classes itself", "[HKEY_LOCAL_MACHINE\\Software\\Classes]\n\"v\"=\"x\"\n",
       "[Software\\\\Classes] NOW\n#time=NOW\n\"v\"=\"x\"\n",
       "\"v\"=\"x\"\n\n[Software\\\\Classes\\\\W"},
      {"a key below one of its own",
       "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{A}]\n@=\"a\"\n",
       "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{A}] NOW\n#time=NOW\n@=\"a\"\n",
       "[Software\\\\Classes\\\\CLSID"},
      {"a key below one of the 64-bit view's",
       "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.existing\\Sub]\n@=\"s\"\n",
       "[Software\\\\Classes\\\\.existing\\\\Sub] NOW\n#time=NOW\n@=\"s\"\n",
       "Wow6432Node\\\\.existing"},
      {"a key named below the 32-bit Classes",
       "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\.named]\n@=\"n\"\n",
       "[Software\\\\Classes\\\\.named] NOW\n#time=NOW\n@=\"n\"\n", "Wow6432Node\\\\.named"},
      {"a deletion through the link",
       "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\New]\n\"v\"=\"1\"\n"
       "[-HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{B}]\n",
       "[Software\\\\Wow6432Node\\\\Vendor\\\\New] NOW\n", "{B}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ExpectBothWaysLeave(dir / "system.reg", file, c.import, true, c.expected, c.absent);
  }
}

// What makes a deletion in a file with links one the keys after it see:
// each is imported as the steps make it, a key at a time on the file the
// keys before it left, and lands where the steps put it.
TEST(ImportTest, DeletionsInAFileWithLinksAreWhatTheStepsMake) {
  SelectAnsiCodePage(1252);
  const struct {
    const char* name;
    const char* import;
    const char* expected;  // in what the import leaves
    const char* absent = nullptr;  // nor in it
  } cases[] = {
      // The 32-bit view of Vendor is Wow6432Node\Vendor, which holds the
      // links: Fonts below it is then a key of its own.
      {"a deletion of the keys that hold links",
       "[-HKEY_CURRENT_USER\\Software\\Vendor]\n"
       "[HKEY_CURRENT_USER\\Software\\Vendor\\Fonts]\n\"n\"=\"x\"\n",
       "[Software\\\\Wow6432Node\\\\Vendor\\\\Fonts] NOW\n#time=NOW\n\"n\"=\"x\"\n"},
      // Zed\Tools turns into its Wow6432Node subkey until Zed is deleted.
      {"a deletion of a key with a Wow6432Node below it",
       "[-HKEY_CURRENT_USER\\Zed]\n[HKEY_CURRENT_USER\\Zed\\Tools]\n\"n\"=\"x\"\n",
       "[Zed\\\\Tools] NOW\n#time=NOW\n\"n\"=\"x\"\n"},
      // Through the 32-bit Fonts, a link, to the 64-bit Fonts, whose 32-bit
      // view is a key of its own: that key goes, as Wine deletes it.
      {"a deletion through a link",
       "[HKEY_CURRENT_USER\\Zed\\New]\n"
       "[-HKEY_CURRENT_USER\\Software\\Vendor\\Fonts\\Sub]\n",
       "[Software\\\\Vendor\\\\Fonts\\\\Wow6432Node] NOW\n#time=NOW\n\n"
       "[Software\\\\Vendor\\\\Wow6432Node]"},
      // A link named deletes where it leads, and stays (measured: the
      // 32-bit view's Fonts deleted in a 64-bit prefix's machine keys).
      {"a deletion of a link to a plain key",
       "[HKEY_CURRENT_USER\\Zed\\New]\n[-HKEY_CURRENT_USER\\Zed\\Alias]\n",
       "[Zed\\\\Alias] 1700000000\n#time=1d9aa1a0c0ffee0\n#link\n", "[Zed\\\\P]"},
      // The 64-bit Fonts it leads to has a 32-bit view of its own, which goes.
      {"a deletion of a link to a key with a Wow6432Node below it",
       "[HKEY_CURRENT_USER\\Zed\\New]\n[-HKEY_CURRENT_USER\\Software\\Vendor\\Fonts]\n",
       "[Software\\\\Vendor\\\\Fonts] NOW\n#time=NOW\n\"Arial\"=\"arial.ttf\"\n\n"
       "[Software\\\\Vendor\\\\Wow6432Node]",
       "Fonts\\\\Wow6432Node"},
      // A Wow6432Node the import makes turns the keys after it, and one
      // named is not turned again.
      {"a Wow6432Node made, then a key that turns into it",
       "[HKEY_CURRENT_USER\\Zed\\Other\\Wow6432Node\\A]\n"
       "[HKEY_CURRENT_USER\\Zed\\Other\\B]\n\"n\"=\"x\"\n"
       "[HKEY_CURRENT_USER\\Software\\Wow6432Node\\Vendor\\C]\n\"n\"=\"x\"\n",
       "[Zed\\\\Other\\\\Wow6432Node\\\\B] NOW\n#time=NOW\n\"n\"=\"x\"\n"},
      {"a Wow6432Node made and deleted, then a key that would have turned",
       "[HKEY_CURRENT_USER\\Zed\\Other\\Wow6432Node\\A]\n[-HKEY_CURRENT_USER\\Zed\\Other]\n"
       "[HKEY_CURRENT_USER\\Zed\\Other\\B]\n\"n\"=\"x\"\n",
       "[Zed\\\\Other\\\\B] NOW\n#time=NOW\n\"n\"=\"x\"\n"},
      // Hop leads to the 32-bit Fonts, a link to the 64-bit one, whose
      // 32-bit view is a key of its own.
      {"a deletion below no link, then a key through links",
       "[-HKEY_CURRENT_USER\\Software\\New]\n"
       "[HKEY_CURRENT_USER\\Software\\Vendor\\Hop\\New]\n\"n\"=\"x\"\n"
       "[-HKEY_CURRENT_USER\\Zed\\Tools\\Gone]\n",
       "[Software\\\\Vendor\\\\Fonts\\\\Wow6432Node\\\\New] NOW\n#time=NOW\n\"n\"=\"x\"\n"},
  };
  const std::string file = LinkedFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileOrDie(dir / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    ExpectBothWaysLeave(dir / "user.reg", file, c.import, false, c.expected, c.absent);
  }
}

// Hives where a plan reads a section far from the keys of the import.
TEST(ImportTest, CasesRandomHivesMiss) {
  SelectAnsiCodePage(1252);
  const struct {
    const char* name;
    const char* file;
    std::string hive;
    const char* import;
    const char* expected;  // in the file after the import
  } cases[] = {
      // The 32-bit view of Software\C is Software\Wow6432Node\C, which Wine
      // sorts between B and D: B alone stands apart from D and E.
      {"a turned view sorts among its new siblings", "user.reg",
       "WINE REGISTRY Version 2\n\n#arch=win64\n\n[Software] 1700000000\n"
       "[Software\\\\Wow6432Node\\\\A] 1700000000\n\"a\"=\"1\"\n"
       "[Software\\\\Wow6432Node\\\\B] 1700000000\n\"b\"=\"1\"\n"
       "[Software\\\\Wow6432Node\\\\D] 1700000000\n\"d\"=\"1\"\n"
       "[Software\\\\Wow6432Node\\\\E] 1700000000\n\"e\"=\"1\"\n"
       "[Zed] 1700000000\n",
       "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Wow6432Node\\A]\n\"a\"=\"2\"\n"
       "[HKEY_CURRENT_USER\\Software\\C]\n\"c\"=\"1\"\n",
       "\"b\"=\"1\"\n[Software\\\\Wow6432Node\\\\C] NOW\n#time=NOW\n\"c\"=\"1\"\n\n"
       "[Software\\\\Wow6432Node\\\\D]"},
      // A new key goes after the last section below its parent, before the
      // blank line and comment that end that section.
      {"a new key after a run of sections below its parent", "hive.reg",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\P]\r\n[HKEY_CURRENT_USER\\P\\a]\r\n\"x\"=\"1\"\r\n"
       "[HKEY_CURRENT_USER\\P\\b]\r\n\"x\"=\"1\"\r\n\r\n; kept\r\n[HKEY_CURRENT_USER\\Q]\r\n",
       "REGEDIT4\n[HKEY_CURRENT_USER\\P]\n\"v\"=\"1\"\n[HKEY_CURRENT_USER\\P\\c]\n\"v\"=\"2\"\n",
       "[HKEY_CURRENT_USER\\P\\b]\r\n\"x\"=\"1\"\r\n\r\n[HKEY_CURRENT_USER\\P\\c]\r\n\"v\"=\"2\"\r\n"
       "\r\n; kept\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileOrDie(dir / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    std::vector<ImportKey> keys;
    KeptBytes held;
    StoreError error;
    ASSERT_TRUE(Kept(ReadImportFile(c.import, &keys, &held), &error)) << error.detail;
    const std::string path = dir / c.file;
    const auto [whole, imported] = ImportedBothWays(path, c.hive, keys);
    EXPECT_EQ(imported, whole);
    EXPECT_NE(whole.find(c.expected), std::string::npos) << whole;
  }
}

// Deletions are read where they stand, in either encoding: a key's with
// its names and line and no values, a value's with its name unescaped (the
// default value as @ or "") and its line, among the values stored.
TEST(ImportTest, ReadingTakesEachDeletionWhereItStands) {
  const std::u16string text =
      u"\r\n[-HKEY_CURRENT_USER\\A\\\\B\\]\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=-\r\n"
      u"\"s\"=\"1\"\r\n@ = - ; gone\r\n\"q\\\"\\\\\"=-\r\n\"\"=-\r\n";
  std::string eight_bit;
  for (char16_t c : text) eight_bit.push_back(static_cast<char>(c));
  const std::string files[] = {
      "REGEDIT4" + eight_bit,
      "\xff\xfe" + Utf16Bytes(u"Windows Registry Editor Version 5.00" + text)};
  for (const std::string& file : files) {
    std::vector<ImportKey> keys;
    KeptBytes held;
    StoreError error;
    ASSERT_TRUE(Kept(ReadImportFile(file, &keys, &held), &error)) << error.detail;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].deleted);
    EXPECT_EQ(keys[0].names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(keys[0].line, 2u);
    EXPECT_TRUE(keys[0].values.empty());
    EXPECT_FALSE(keys[1].deleted);
    std::vector<std::tuple<std::string, bool, std::size_t>> values;
    for (const ImportValue& value : keys[1].values) {
      values.emplace_back(value.name, value.deleted, value.line);
    }
    EXPECT_EQ(values, (std::vector<std::tuple<std::string, bool, std::size_t>>{
                          {"x", true, 4}, {"s", false, 5}, {"", true, 6}, {"q\"\\", true, 7},
                          {"", true, 8}}));
  }
  std::vector<ImportKey> stores_only;
  KeptBytes held;
  StoreError error;
  ASSERT_TRUE(Kept(
      ReadImportFile("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"s\"=\"1\"\r\n", &stores_only, &held),
      &error));
  ASSERT_EQ(stores_only.size(), 1u);
  EXPECT_FALSE(stores_only[0].deleted);
  ASSERT_EQ(stores_only[0].values.size(), 1u);
  EXPECT_FALSE(stores_only[0].values[0].deleted);
}

// A string line of plain text that ends its line is read as the same line
// with a blank before its end is, which the full reader takes: name, data
// (UTF-16 with its zero), type and line alike, in both encodings and in
// every ANSI page (each reads printable ASCII as ASCII). The random lines
// hold every printable ASCII character, the quote and the backslash
// escaped, empty names and data.
TEST(ImportTest, PlainStringLinesReadAsTheFullReaderReadsThem) {
  std::mt19937 random(7);
  std::string lines;
  for (int i = 0; i < 300; ++i) {
    std::string name, data;
    for (std::size_t n = random() % 12; n > 0; --n) name += static_cast<char>(0x20 + random() % 95);
    for (std::size_t n = random() % 40; n > 0; --n) data += static_cast<char>(0x20 + random() % 95);
    for (std::string* text : {&name, &data}) {
      std::string escaped;
      for (const char c : *text) {
        escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
      }
      *text = escaped;
    }
    lines += "\"" + name + "\"=\"" + data + "\"{}\r\n";
  }
  const auto read = [](const std::string& file, std::vector<ImportKey>* keys, KeptBytes* held) {
    StoreError error;
    EXPECT_TRUE(Kept(ReadImportFile(file, keys, held), &error))
        << error.line << ": " << error.detail;
  };
  const auto with = [&lines](const char* end) {
    return "[HKEY_CURRENT_USER\\A]\r\n" + std::regex_replace(lines, std::regex("\\{\\}"), end);
  };
  const auto utf16_with = [&with](const char* end) {
    const std::string text = with(end);
    return "\xff\xfe" + Utf16Bytes(u"Windows Registry Editor Version 5.00\r\n" +
                                   std::u16string(text.begin(), text.end()));
  };
  for (const unsigned code_page : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                                   1258u, 932u, 936u, 949u, 950u, 65001u}) {
    SCOPED_TRACE(code_page);
    SelectAnsiCodePage(code_page);
    const std::string files[][2] = {
        {"REGEDIT4\r\n" + with(""), "REGEDIT4\r\n" + with(" ")},
        {utf16_with(""), utf16_with(" ")}};
    for (const auto& [plain, full] : files) {
      std::vector<ImportKey> plain_keys, full_keys;
      KeptBytes plain_held, full_held;
      read(plain, &plain_keys, &plain_held);
      read(full, &full_keys, &full_held);
      ASSERT_EQ(plain_keys.size(), 1u);
      ASSERT_EQ(full_keys.size(), 1u);
      ASSERT_EQ(plain_keys[0].values.size(), full_keys[0].values.size());
      for (std::size_t i = 0; i < full_keys[0].values.size(); ++i) {
        const ImportValue& a = plain_keys[0].values[i];
        const ImportValue& b = full_keys[0].values[i];
        EXPECT_EQ(std::tie(a.name, a.data, a.type, a.line, a.deleted),
                  std::tie(b.name, b.data, b.type, b.line, b.deleted))
            << "value " << i;
      }
    }
    SelectAnsiCodePage(1252);
  }
}

// Text of a page of characters of several bytes is read as a registry
// editor reads it, the whole file as characters first. Shift-JIS under a
// Japanese locale (932): a second byte that is a backslash (ソ 83 5C, 表
// 95 5C) or a bracket (ー 81 5B) is part of its character in key names,
// value names and strings. UTF-8 where Wine gives the locale no ANSI code
// page (65001, hi_IN): a character beyond the BMP as its surrogate pair.
// Text given as bytes is of the page too, with its zero.
TEST(ImportTest, MultiByteTextIsReadAsCharactersFirst) {
  const struct {
    unsigned code_page;
    std::string file;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::u16string>> values;  // name, data
  } cases[] = {
      {932,
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\\x83\x5c\x83\x74\x83\x67\\\x95\x5c\x81\x5b]\r\n"
       "\"\x83\x5c\"=\"\x95\x5c\\\\x\"\r\n\"h\"=hex(2):83,5c\r\n\"k\"=\"\xb1\"\r\n",
       {"\u30bd\u30d5\u30c8", "\u8868\u30fc"},
       {{"\u30bd", u"\u8868\\x"}, {"h", u"\u30bd"}, {"k", u"\uff71"}}},
      // GBK under a Simplified Chinese locale (936): 乗 81 5C, 乕 81 5B;
      // the euro sign its one byte of its own.
      {936,
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\\x81\x5c\x81\x5b]\r\n\"\x81\x5c\"=\"\x80\\\\\"\r\n"
       "\"h\"=hex(2):81,5c\r\n",
       {"\u4e57\u4e55"},
       {{"\u4e57", u"\u20ac\\"}, {"h", u"\u4e57"}}},
      // Korean (949): 한국, and 갂 81 41, whose second byte is a letter.
      {949,
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\\xc7\xd1\xb1\xb9]\r\n\"\x81\x41\"=\"\xc7\xd1" "A\"\r\n",
       {"\ud55c\uad6d"},
       {{"\uac02", u"\ud55cA"}}},
      // Big5 under a Traditional Chinese locale (950): 功 A5 5C, 許 B3 5C,
      // （ A1 5D.
      {950,
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\\xa5\x5c\xb3\x5c]\r\n\"\xa1\x5d\"=\"\xb3\x5c\\\"\\\\\"\r\n",
       {"\u529f\u8a31"},
       {{"\uff08", u"\u8a31\"\\"}}},
      {65001,
       "REGEDIT4\r\n[HKEY_CURRENT_USER\\\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\x82\xe0\xa4\xa6\xe0\xa5\x80]"
       "\r\n\"\xf0\x9f\x98\x80\"=\"\xe0\xa4\x95\\\\\"\r\n\"h\"=hex(2):e0,a4,95\r\n"
       // The ends of the ranges: U+07FF, U+10000, U+10FFFD.
       "\"e\"=\"\xdf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbd\"\r\n",
       {"\u0939\u093f\u0902\u0926\u0940"},
       {{"\U0001F600", u"\u0915\\"}, {"h", u"\u0915"}, {"e", u"\u07ff\U00010000\U0010FFFD"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    SelectAnsiCodePage(c.code_page);
    std::vector<ImportKey> keys;
    KeptBytes held;
    StoreError error;
    const bool read = Kept(ReadImportFile(c.file, &keys, &held), &error);
    SelectAnsiCodePage(1252);
    ASSERT_TRUE(read) << error.line << ": " << error.detail;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].names, c.names);
    std::vector<std::pair<std::string, std::string>> values, wanted;
    for (const ImportValue& value : keys[0].values) values.emplace_back(value.name, value.data);
    for (const auto& [name, data] : c.values) {
      wanted.emplace_back(name, Utf16Bytes(data) + std::string(2, '\0'));
    }
    EXPECT_EQ(values, wanted);
  }
}

// What the reader of an import refuses, each at its line: a name UTF-8
// cannot hold, a byte a code page of two-byte characters may join with the
// next, that byte after a NUL on an earlier line (the NUL is named), and a
// file cut inside a UTF-16 unit.
TEST(ImportTest, ReadingRefusesWhatCannotBeStoredAsWritten) {
  const auto NotOfPage = [](unsigned code_page) {
    return "a byte that this locale's code page " + std::to_string(code_page) +
           " does not read as a character (a lead byte without its second, or a sequence "
           "the page leaves undefined)";
  };
  const std::string kNot932 = NotOfPage(932);
  static const char kNulComment[] =
      "REGEDIT4\r\n;\0\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\x82\xa0\"\r\n";
  const std::string nul_comment(kNulComment, sizeof kNulComment - 1);
  // The lines before a comment with a NUL are read as any others.
  static const char kLaterNul[] = "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n;\0\r\n";
  const std::string later_nul(kLaterNul, sizeof kLaterNul - 1);
  const struct {
    unsigned code_page;
    std::string file;
    std::size_t line;
    std::string reason;
  } cases[] = {
      {1252,
       "\xff\xfe" + Utf16Bytes(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                 u"[HKEY_CURRENT_USER\\A]\r\n\"\xd800\"=\"x\"\r\n"),
       4, "a name with half of a surrogate pair, which this tool cannot pass on"},
      // A locale whose page is not known here (code page 0).
      {0, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\x82\xa0\"\r\n", 3,
       "a byte above 0x7F, which this locale's code page 0 may read as part of a character "
       "of more than one byte (8-bit text holds only ASCII here)"},
      // A section line's own fault, not its root's.
      {1252, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\r\n", 2, "bad section line"},
      // Plain text but for what follows its closing quote.
      {1252, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"x\"y\r\n", 3,
       "text after a quoted string"},
      // Code page 932 is read; what is no character of it is refused: a
      // pair it leaves undefined, a lead byte at the end of a line or of
      // the file, a byte it leaves undefined; in hex text data too.
      {932, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\x85\x40\"\r\n", 3,
       kNot932},
      {932, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\x83\r\n", 2, kNot932},
      {932, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\x83", 3, kNot932},
      {932, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"\x80\"=\"\"\r\n", 3, kNot932},
      // The other pages' undefined pairs (Wine's '?'), a lead byte before
      // a byte no pair has as its second, a user-defined pair the system's
      // map lacks (Wine's private use), a byte of none.
      {936, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\x81\x7f\"\r\n", 3,
       NotOfPage(936)},
      {936, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\xaa\xa1\"\r\n", 3,
       NotOfPage(936)},
      {936, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\xff\"\r\n", 3, NotOfPage(936)},
      {949, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\x81\x5c\"\r\n", 3,
       NotOfPage(949)},
      {949, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"\x80\"=\"\"\r\n", 3, NotOfPage(949)},
      {950, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\x81\x40\"\r\n", 3,
       NotOfPage(950)},
      {950, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\xa5\r\n", 2, NotOfPage(950)},
      {932, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex(2):83,00\r\n", 3,
       "text data of bytes that code page 932 does not read as characters (a lead byte "
       "without its second, or a sequence the page leaves undefined)"},
      {65001, "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"\xe0\xa4\"\r\n", 3,
       "a byte that this locale's code page 65001 does not read as a character (a byte of no "
       "UTF-8 sequence, which a registry editor reads as U+FFFD)"},
      {932, nul_comment, 2, "NUL character (not hive text)"},
      {1252, later_nul, 4, "NUL character (not hive text)"},
      // Cut off inside its last unit: nothing of it is imported.
      {1252,
       "\xff\xfe" + Utf16Bytes(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                 u"[HKEY_CURRENT_USER\\A]\r\n") + "x",
       4, "UTF-16 text of an odd number of bytes (its end is cut off)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    SelectAnsiCodePage(c.code_page);
    std::vector<ImportKey> keys;
    KeptBytes held;
    StoreError error;
    EXPECT_FALSE(Kept(ReadImportFile(c.file, &keys, &held), &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.detail, c.reason);
    EXPECT_TRUE(keys.empty());
  }
  SelectAnsiCodePage(1252);
}

// What a read of a file gives, every field that a store or a message uses.
std::string ReadingOf(const std::string& file, std::size_t parts) {
  std::vector<ImportKey> keys;
  KeptBytes held;
  StoreError error;
  const bool read = Kept(ReadImportFileInParts(file, parts, RunParts, &keys, &held), &error);
  std::string shown =
      read ? "read\n" : "refused " + std::to_string(error.line) + " " + error.detail;
  for (const ImportKey& key : keys) {
    shown +=
        "key " + std::to_string(key.line) + (key.deleted ? " -" : " ") + (key.machine ? "M" : "U");
    for (const std::string& name : key.names) shown += "\\" + name;
    shown += "\n";
    for (const ImportValue& value : key.values) {
      shown += " " + std::to_string(value.line) + (value.deleted ? " - " : " ") +
               std::to_string(value.type) + " " + std::string(value.name) + "=" +
               std::string(value.data) + "\n";
    }
  }
  return shown;
}

// A large file is read in parts on threads, each after the first from a
// line that starts with `[`; the keys, values and their lines are those
// one pass reads, whatever the line ends, blank and comment lines, values
// continued over lines, deletions and encoding; a refusal in any part is
// the one pass's, at its line.
TEST(ImportTest, AFileReadInPartsGivesWhatOnePassGives) {
  // Many keys, so that the parts meet at section lines of every kind.
  const auto body = [](const std::string& eol, const std::string& last) {
    std::string text;
    for (int k = 0; k < 6000; ++k) {
      const std::string n = std::to_string(k);
      switch (k % 6) {
        case 0:
          text += "[HKEY_CURRENT_USER\\Software\\K" + n + "]" + eol + "\"v\"=\"" + n + "\"" + eol +
                  "@=dword:" + std::to_string(k % 10) + eol + eol;
          break;
        case 1:
          text += "; a comment" + eol + "[-HKEY_CURRENT_USER\\Software\\Gone" + n + "]" + eol;
          break;
        case 2:
          text += "[HKEY_LOCAL_MACHINE\\Software\\M" + n + "]" + eol + "\"bin\"=hex:00,01,\\" +
                  eol + "  02,03" + eol + "\"x\"=-" + eol;
          break;
        case 3:
          text += "  [HKEY_CURRENT_USER\\Software\\Blank" + n + "]" + eol + eol + eol +
                  "\"q\\\"\"=\"a\\\\b\"" + eol;
          break;
        default:
          text += "[HKEY_CURRENT_USER\\Software\\L" + n + "\\Deep]" + eol +
                  "\"s\"=hex(2):41,00,00,00" + eol;
      }
    }
    return text + last;
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    files.emplace_back(std::string("line ends ") + (eol[0] == '\n' ? "LF"
                                                    : eol[1]       ? "CR LF"
                                                                   : "CR"),
                       "REGEDIT4" + std::string(eol) + eol + body(eol, ""));
  }
  files.emplace_back("refused near its end",
                     "REGEDIT4\r\n\r\n" + body("\r\n", "[HKEY_CURRENT_USER\\Z]\r\nnot a line\r\n"));
  files.emplace_back("refused at a continued line that starts with [",
                     "REGEDIT4\r\n\r\n" + body("\r\n", "") +
                         "[HKEY_CURRENT_USER\\Z]\r\n\"h\"=hex:00,\\\r\n" + body("\r\n", ""));
  std::u16string wide;
  for (char c : body("\r\n", "")) wide.push_back(static_cast<char16_t>(c));
  files.emplace_back(
      "UTF-16", "\xff\xfe" + Utf16Bytes(u"Windows Registry Editor Version 5.00\r\n\r\n" + wide));
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const std::string one_pass = ReadingOf(file, 1);
    EXPECT_EQ(ReadingOf(file, 8), one_pass);
    EXPECT_EQ(ReadingOf(file, 3), one_pass);
  }
}

}  // namespace
