// SPDX-License-Identifier: MIT
// The built tool as a process, on a hive file in a fresh folder.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "locale_environments.h"
#include "test_util.h"

namespace {

const std::string kTool = REGPUT_BINARY;

struct Step {
  std::vector<std::string> args;  // after the program's path
  int status;
  std::string err;  // "@" stands for the program's path
};

// A hive's text before an import and after it, as a REGEDIT4 hive and as
// a Version 5 hive in UTF-16 (`before` and `after` follow the header line).
struct HiveBeforeAfter {
  std::string before, after;
};
std::vector<HiveBeforeAfter> InBothEncodings(const std::string& before, const std::string& after) {
  const std::string version5 = "Windows Registry Editor Version 5.00\r\n";
  return {{"REGEDIT4\r\n" + before, "REGEDIT4\r\n" + after},
          {Utf16Hive(version5 + before), Utf16Hive(version5 + after)}};
}

std::string WithProgram(const std::string& form) {
  std::string text = form;
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, kTool);
  return text;
}

class EndToEndTest : public ::testing::Test {
 protected:
  std::string hive() const { return dir_ / "hive/HKEY_CURRENT_USER.reg"; }

  ProcessResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"REGPUT_HIVE", hive()}});
  }

  void RunSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      std::string trace;
      for (const std::string& arg : step.args) trace += "[" + arg.substr(0, 40) + "] ";
      SCOPED_TRACE(trace);
      ProcessResult r = Run(step.args);
      EXPECT_EQ(r.exit_status, step.status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, WithProgram(step.err));
    }
  }

  TempDir dir_;
};

TEST_F(EndToEndTest, StoresEachTypeAsARegistryEditorReadsIt) {
  RunSteps({
      {{"Software\\Example", "Greeting", "REG_SZ", "Hello"}, 1, ""},
      {{"Software\\Example", "Path", "REG_EXPAND_SZ", "%HOME%\\bin"}, 1, ""},
      {{"Software\\Example", "Count", "REG_DWORD", "42"}, 1, ""},
      {{"Software\\Example", "Mask", "REG_DWORD_LITTLE_ENDIAN", "-1"}, 1, ""},
      {{"Software\\Example", "Blob", "REG_BINARY", "0A 1b FF"}, 1, ""},
      {{"Software\\Example", "Odd", "REG_BINARY", "abc"}, 1, ""},
      {{"Software\\Example", "", "REG_SZ", "say \"hi\"\r\n"}, 1, ""},
      {{"Software\\Example\\Deep\\Er", "Empty", "REG_BINARY", ""}, 1, ""},
      {{"Software\\Example", "greeting", "REG_DWORD", "7", "ignored", "words"}, 1, ""},
  });
  // A new hive is UTF-16, and so is its text given as bytes; the lines wrap
  // at 80 columns as a registry editor wraps them.
  EXPECT_EQ(ReadFileOrDie(hive()),
            Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
            "\"Greeting\"=dword:00000007\r\n"
            "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,62,00,69,00,6e,00,00,\\\r\n"
            "  00\r\n"
            "\"Count\"=dword:0000002a\r\n"
            "\"Mask\"=dword:ffffffff\r\n"
            "\"Blob\"=hex:0a,1b,ff\r\n"
            "\"Odd\"=hex:ab\r\n"
            "@=hex(1):73,00,61,00,79,00,20,00,22,00,68,00,69,00,22,00,0d,00,0a,00,00,00\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example\\Deep]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Example\\Deep\\Er]\r\n"
            "\"Empty\"=hex:\r\n"));
  EXPECT_EQ(ListDir(dir_ / "hive"),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// Data long enough to wrap more than once, as Wine's regedit /e exported
// the same 120 bytes: every continuation line starts after two blanks and
// holds 25 bytes.
TEST_F(EndToEndTest, LongDataWrapsAsARegistryEditorExportsIt) {
  std::string hex;
  for (int i = 0; i < 120; ++i) {
    hex += "0123456789abcdef"[i / 16 % 16];
    hex += "0123456789abcdef"[i % 16];
  }
  RunSteps({{{"Software\\Wrap", "Blob", "REG_BINARY", hex}, 1, ""}});
  EXPECT_EQ(HiveTextOf(ReadFileOrDie(hive())),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Wrap]\r\n"
            "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
            "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
            "  2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f,40,41,42,43,44,45,46,47,\\\r\n"
            "  48,49,4a,4b,4c,4d,4e,4f,50,51,52,53,54,55,56,57,58,59,5a,5b,5c,5d,5e,5f,60,\\\r\n"
            "  61,62,63,64,65,66,67,68,69,6a,6b,6c,6d,6e,6f,70,71,72,73,74,75,76,77\r\n");
}

TEST_F(EndToEndTest, ArgumentErrorsFailWithAMessage) {
  RunSteps({
      {{}, 0, "@: usage: regput <key path> <value name> <type name> <data>\n"
          "Try 'regput --help' for more information.\n"},
      {{"K", "v", "REG_SZ"}, 0, "@: usage: regput <key path> <value name> <type name> <data>\n"
          "Try 'regput --help' for more information.\n"},
  });
  EXPECT_FALSE(FileExists(dir_ / "hive"));

  // The key is opened first, so it stays; the value is not written.
  RunSteps({{{"New\\Key", "v", "reg_sz", "x"},
             0,
             "@: Unknown value type \"reg_sz\"; use REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
             "REG_DWORD_LITTLE_ENDIAN or REG_BINARY.\n"}});
  EXPECT_EQ(HiveTextOf(ReadFileOrDie(hive())),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\New]\r\n\r\n"
            "[HKEY_CURRENT_USER\\New\\Key]\r\n");
}

// Asked for help or the version, the tool answers on standard output and
// neither reads nor creates a hive, even where it would fail to.
TEST_F(EndToEndTest, HelpAndVersionTouchNoHive) {
  for (const std::string option : {"--help", "-h", "/?", "--version"}) {
    SCOPED_TRACE(option);
    ProcessResult r = Run({option});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    if (option == "--version") {
      EXPECT_EQ(r.out, "regput " REGPUT_VERSION "\n");
      continue;
    }
    EXPECT_EQ(r.out.rfind("Usage: regput <key path> <value name> <type name> <data>\n", 0), 0u);
    for (const char* needle : {"REG_SZ ", "REG_EXPAND_SZ ", "REG_DWORD ", "REG_DWORD_LITTLE_ENDIAN ",
                               "REG_BINARY ", "Exit status: 1 when the value was written; 0",
                               "$REGPUT_HIVE", "~/.local/share/regput/HKEY_CURRENT_USER.reg"}) {
      EXPECT_NE(r.out.find(needle), std::string::npos) << needle;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
    }
    EXPECT_EQ(start, r.out.size()) << "the text does not end with a line end";
  }
  EXPECT_FALSE(FileExists(dir_ / "hive"));

  // A hive that would refuse every run is not even looked at.
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  WriteFileOrDie(hive(), "not a hive");
  ProcessResult r = Run({"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(dir_ / "hive"), std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

TEST_F(EndToEndTest, RegistryFailuresCarryTheSystemText) {
  RunSteps({{{"K", "v", "REG_SZ", "x"}, 1, ""}});
  const std::string before = ReadFileOrDie(hive());
  RunSteps({
      {{"\\K", "v", "REG_SZ", "x"},
       0,
       "@: Registry key cannot be created.The key path is not valid: it begins with a "
       "backslash (key path \"\\K\").\n"},
      {{"K", std::string(16384, 'n'), "REG_SZ", "x"},
       0,
       "@: Registry value cannot be added. An argument of the registry call is not valid "
       "(value name \"" + std::string(40, 'n') + "...\" is longer than 16383 characters).\n"},
  });
  EXPECT_EQ(ReadFileOrDie(hive()), before);
}

// What the file system says of a path too long for it reaches the user as
// the message table's text for it, naming the hive.
TEST_F(EndToEndTest, AHivePathTooLongForTheFileSystemIsNamed) {
  const std::string hive_path = dir_ / (std::string(300, 'n') + ".reg");
  ProcessResult r = RunProcess({kTool, "K", "v", "REG_SZ", "x"}, {{"REGPUT_HIVE", hive_path}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err.rfind(kTool + ": Registry key cannot be created.The path of the registry hive is "
                                "too long (opening " + hive_path + ".lock: File name too long).\n",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find(std::string(300, 'n')), std::string::npos) << r.err;
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{});
}

TEST_F(EndToEndTest, CorruptHiveIsNeverRewritten) {
  RunSteps({{{"K", "v", "REG_SZ", "x"}, 1, ""}});
  const std::string corrupt = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"x\r\n";
  WriteFileOrDie(hive(), corrupt);
  RunSteps({{{"K", "w", "REG_SZ", "y"},
             0,
             "@: Registry key cannot be created.The registry hive is not a registry file that "
             "can be edited (" + hive() + " line 4: unterminated quoted string).\n"}});
  EXPECT_EQ(ReadFileOrDie(hive()), corrupt);
}

// Arguments that are not UTF-8 reach the run as the Windows build gets
// them, U+FFFD for each bad sequence: the same bytes from either build.
TEST_F(EndToEndTest, ArgumentsThatAreNotUtf8ArriveAsOnWindows) {
  RunSteps({
      {{"K", "bin", "REG_BINARY", "\xFF" "1"}, 1, ""},
      {{"K", "v", "REG_SZ\xFF", "x"}, 0,
       "@: Unknown value type \"REG_SZ\xEF\xBF\xBD\"; use REG_SZ, REG_EXPAND_SZ, REG_DWORD, "
       "REG_DWORD_LITTLE_ENDIAN or REG_BINARY.\n"},
  });
  EXPECT_NE(HiveTextOf(ReadFileOrDie(hive())).find("\"bin\"=hex:10,01\r\n"), std::string::npos);
}

// Two exports joined with cat are one file to a registry editor, which skips
// the second header line: the tool edits them as one, every line kept.
TEST_F(EndToEndTest, TwoExportsJoinedAreEditedAsOne) {
  const std::string first = "[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n\r\n";
  const std::string second = "[HKEY_CURRENT_USER\\B]\r\n\"y\"=\"2\"\r\n";
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    bool unicode;
    std::string text;  // UTF-8
  } files[] = {
      {false, "REGEDIT4\r\n\r\n" + first + "REGEDIT4\r\n\r\n" + second},
      {true, bom + v5 + first + bom + v5 + second},
      // The second header directly after the first.
      {false, "REGEDIT4\r\nREGEDIT4\r\n\r\n" + first + second},
      {true, bom + "Windows Registry Editor Version 5.00\r\n" + bom + v5 + first + second},
  };
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  for (const auto& f : files) {
    SCOPED_TRACE(f.unicode);
    WriteFileOrDie(hive(), f.unicode ? Utf16Hive(f.text.substr(3)) : f.text);
    ProcessResult r = RunProcess({kTool, "A", "z", "REG_SZ", "3"}, {{"REGPUT_HIVE", hive()}});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    std::string expected = f.text;
    expected.insert(expected.find("\"x\"=\"1\"\r\n") + 9, "\"z\"=\"3\"\r\n");
    EXPECT_EQ(HiveTextOf(ReadFileOrDie(hive())), f.unicode ? expected.substr(3) : expected);
  }
}


// Arguments typed in a locale whose character set is not UTF-8 arrive in
// it, and are stored as typed, as Wine decodes them for regput.exe (the
// Wine suite stores the same rows there); UTF-8 locales and C keep UTF-8.
TEST_F(EndToEndTest, ArgumentsTypedInTheLocalesCharacterSetAreStoredAsTyped) {
  std::vector<TypedArgument> cases(std::begin(kTypedArguments), std::end(kTypedArguments));
  cases.push_back({"ru_RU.UTF-8", "REG_SZ", "\xD0\x9F", "\xD0\x9F"});
  cases.push_back({"C", "REG_SZ", "caf\xC3\xA9", "caf\xC3\xA9"});
  cases.push_back({"xx_YY.ISO-8859-1", "REG_SZ", "caf\xC3\xA9", "caf\xC3\xA9"});
  // Longer than one buffer of the conversion: every character still there.
  static const std::string long_typed(300, '\xF0');
  static std::string long_stored;
  for (int i = 0; i < 300; ++i) long_stored += "\xD0\x9F";
  cases.push_back({"ru_RU.KOI8-R", "REG_SZ", long_typed.c_str(), long_stored.c_str()});
  // A character cut short at the end: U+FFFD, and the run ends.
  cases.push_back({"ja_JP.EUC-JP", "REG_SZ", "\xA4\xA2\xA4", "\xE3\x81\x82\xEF\xBF\xBD"});
  for (const TypedArgument& c : cases) {
    SCOPED_TRACE(c.locale);
    if (std::string(c.locale) != "C" && c.locale[0] != 'x' && !HasLocale(c.locale)) {
      if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true") ADD_FAILURE();
      std::printf("*** no locale %s: run scripts/test, which makes it ***\n", c.locale);
      continue;
    }
    std::remove(hive().c_str());
    ProcessResult r = RunProcess({kTool, "K", "v", c.type, c.typed},
                                 {{"REGPUT_HIVE", hive()}, {"LC_ALL", c.locale}});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const std::string line = std::string(c.type) == "REG_BINARY"
                                 ? std::string("\"v\"=hex:") + c.stored
                                 : std::string("\"v\"=\"") + c.stored + "\"";
    EXPECT_NE(HiveTextOf(ReadFileOrDie(hive())).find(line + "\r\n"), std::string::npos)
        << HiveTextOf(ReadFileOrDie(hive()));
  }
}

// Which variable names the locale, and what a locale the system lacks
// gives, decide the code page a REGEDIT4 hive is written in: a letter only
// that page holds is stored as its byte there, and the others are refused.
TEST_F(EndToEndTest, TheLocaleIsTakenFromTheVariablesAsWineTakesIt) {
  for (const char* name : {"ru_RU.UTF-8", "el_GR.UTF-8"}) {
    if (!HasLocale(name)) {
      if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true") FAIL() << name;
      GTEST_SKIP() << "*** no locale " << name << ": run scripts/test, which makes it ***";
    }
  }
  ASSERT_FALSE(HasLocale("el_GR.NOPE"));
  const struct {
    unsigned code_page;
    const char* letter;  // UTF-8
    char byte;           // in that code page
  } letters[] = {{1251, "\xD0\x96", '\xC6'}, {1253, "\xCE\xA3", '\xD3'}, {1252, "\xC3\xA9", '\xE9'}};
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  for (const LocaleEnvironment& row : kLocaleEnvironments) {
    SCOPED_TRACE(std::string("LC_ALL=") + row.lc_all + " LC_CTYPE=" + row.lc_ctype +
                 " LANG=" + row.lang);
    for (const auto& letter : letters) {
      WriteFileOrDie(hive(), "REGEDIT4\r\n\r\n");
      ProcessResult r = RunProcess({kTool, "K", "v", "REG_SZ", letter.letter},
                                   {{"REGPUT_HIVE", hive()}, {"LC_ALL", row.lc_all},
                                    {"LC_CTYPE", row.lc_ctype}, {"LANG", row.lang}});
      if (letter.code_page == row.code_page) {
        EXPECT_EQ(r.exit_status, 1) << r.err;
        EXPECT_EQ(ReadFileOrDie(hive()), std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"") +
                                             letter.byte + "\"\r\n");
      } else {
        EXPECT_EQ(r.exit_status, 0) << letter.code_page;
        EXPECT_NE(r.err.find("(Windows-" + std::to_string(row.code_page) + ")"), std::string::npos)
            << r.err;
      }
    }
  }
}

// A REGEDIT4 hive is text in the code page a registry editor started in the
// same locale reads it in: Cyrillic in Windows-1251 under ru_RU, names folded
// through it, and text it cannot hold refused; where characters may take two
// bytes (ja_JP), only ASCII.
TEST_F(EndToEndTest, ARegedit4HiveIsTextInTheCodePageOfTheLocale) {
  for (const char* name : {"ru_RU.UTF-8", "el_GR.UTF-8", "ja_JP.UTF-8"}) {
    if (!HasLocale(name)) {
      if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true") FAIL() << name;
      GTEST_SKIP() << "*** no locale " << name << ": run scripts/test, which makes it ***";
    }
  }
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  auto run = [&](const char* locale, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"REGPUT_HIVE", hive()}, {"LC_ALL", ""}, {"LC_CTYPE", ""},
                             {"LANG", locale}});
  };
  const std::string head = "REGEDIT4\r\n\r\n";
  WriteFileOrDie(hive(), head);
  // Д and д are one name in Windows-1251, as the registry folds them.
  EXPECT_EQ(run("ru_RU.UTF-8", {"\xD0\x94", "\xD0\xB8\xD0\xBC\xD1\x8F", "REG_SZ", "\xE2\x82\xAC 1"})
                .exit_status, 1);
  EXPECT_EQ(run("ru_RU.UTF-8", {"\xD0\xB4", "\xD0\x98\xD0\x9C\xD0\xAF", "REG_SZ", "2"}).exit_status, 1);
  const std::string cyrillic = head + "[HKEY_CURRENT_USER\\\xC4]\r\n\"\xE8\xEC\xFF\"=\"2\"\r\n";
  EXPECT_EQ(ReadFileOrDie(hive()), cyrillic);
  ProcessResult latin = run("ru_RU.UTF-8", {"Caf\xC3\xA9", "v", "REG_SZ", "x"});
  EXPECT_EQ(latin.exit_status, 0);
  EXPECT_NE(latin.err.find("is REGEDIT4 text (Windows-1251), which cannot hold U+00E9"),
            std::string::npos)
      << latin.err;
  // The same bytes are Greek under el_GR: the key is another one there.
  EXPECT_EQ(run("el_GR.UTF-8", {"\xCE\xA3", "v", "REG_SZ", "\xCF\x83"}).exit_status, 1);
  EXPECT_EQ(ReadFileOrDie(hive()),
            cyrillic + "\r\n[HKEY_CURRENT_USER\\\xD3]\r\n\"v\"=\"\xF3\"\r\n");

  // Under ja_JP the hive is Shift-JIS (932), read as characters first: a
  // second byte that is a backslash (ソ 83 5C, 表 95 5C) is part of its
  // character, fullwidth letters fold (ａ 82 81, Ａ 82 60), and what is
  // written is of the page. An import of the same page goes in as well.
  const std::string sjis_key = "[HKEY_CURRENT_USER\\\x83\x5c\x83\x74\x83\x67]\r\n";
  WriteFileOrDie(hive(), head + sjis_key + "\"\x83\x5c\"=\"\x95\x5c\"\r\n\r\n"
                             "[HKEY_CURRENT_USER\\\x82\x60]\r\n; \x95\x5c]\r\n");
  EXPECT_EQ(run("ja_JP.UTF-8", {"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", "\xE3\x82\xBD", "REG_SZ",
                                "\xE8\xA1\xA8\\"})
                .exit_status, 1);
  EXPECT_EQ(run("ja_JP.UTF-8", {"\xEF\xBD\x81", "e", "REG_EXPAND_SZ", "%\xE3\x82\xBD%"}).exit_status,
            1);
  WriteFileOrDie(dir_ / "sjis.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\\x95\x5c]\r\n"
                                    "\"\x83\x5c\"=\"\x83\x5c\x83\x5c\"\r\n");
  ProcessResult imported = run("ja_JP.UTF-8", {"--import", dir_ / "sjis.reg"});
  EXPECT_EQ(imported.exit_status, 1) << imported.err;
  EXPECT_EQ(ReadFileOrDie(hive()),
            head + sjis_key + "\"\x83\x5c\"=\"\x95\x5c\\\\\"\r\n\r\n"
                   "[HKEY_CURRENT_USER\\\x82\x60]\r\n\"e\"=hex(2):25,83,5c,25,00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\\x95\x5c]\r\n\"\x83\x5c\"=\"\x83\x5c\x83\x5c\"\r\n"
                   "; \x95\x5c]\r\n");
  // Text the page cannot hold, and a hive with a byte that is no character
  // of it, are refused, and the hive stays as it was.
  const std::string before = ReadFileOrDie(hive());
  const struct {
    std::vector<std::string> args;
    const char* message;
    bool unchanged;  // else the key, which the page holds, is made first
  } refused[] = {
      {{"Caf\xC3\xA9", "v", "REG_SZ", "x"},
       "is REGEDIT4 text (code page 932), which cannot hold U+00E9", true},
      // A byte the locale's character set does not take arrives as U+FFFD,
      // which the page does not hold either.
      {{"K\xff", "v", "REG_SZ", "x"}, "(code page 932), which cannot hold U+FFFD, in key name",
       true},
      // A character beyond the BMP, named whole.
      {{"K", "v", "REG_SZ", "\xF0\x9F\x98\x80"},
       "(code page 932), which cannot hold U+1F600, in the data of", false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    ProcessResult r = run("ja_JP.UTF-8", c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.unchanged) {
      EXPECT_EQ(ReadFileOrDie(hive()), before);
    }
  }
  WriteFileOrDie(hive(), before + "; \x85\x40\r\n");
  ProcessResult undefined = run("ja_JP.UTF-8", {"K", "v", "REG_SZ", "x"});
  EXPECT_EQ(undefined.exit_status, 0);
  EXPECT_NE(undefined.err.find("line 12: a byte that this locale's code page 932 does not read as "
                               "a character"),
            std::string::npos)
      << undefined.err;
  EXPECT_EQ(ReadFileOrDie(hive()), before + "; \x85\x40\r\n");

  // A locale Wine gives UTF-8 (65001) as its ANSI code page: the hive is
  // UTF-8.
  if (HasLocale("kk_KZ.UTF-8")) {
    WriteFileOrDie(hive(), head);
    EXPECT_EQ(run("kk_KZ.UTF-8", {"\xD2\x9A", "v", "REG_SZ", "\xC3\xA9"}).exit_status, 1);
    EXPECT_EQ(run("kk_KZ.UTF-8", {"\xD2\x9B", "w", "REG_SZ", "\xF0\x9F\x98\x80"}).exit_status, 1);
    EXPECT_EQ(ReadFileOrDie(hive()),
              head + "[HKEY_CURRENT_USER\\\xD2\x9A]\r\n\"v\"=\"\xC3\xA9\"\r\n"
                     "\"w\"=\"\xF0\x9F\x98\x80\"\r\n");
  } else if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true") {
    ADD_FAILURE() << "no locale kk_KZ.UTF-8";
  }
  // LC_ALL naming a locale outside the C library's list, whose code page
  // the tool does not know: ASCII only, saying so.
  WriteFileOrDie(hive(), head);
  ProcessResult unknown = RunProcess({kTool, "K", "v", "REG_SZ", "\xC3\xA9"},
                                     {{"REGPUT_HIVE", hive()}, {"LC_ALL", "xx_YY.UTF-8"}});
  EXPECT_EQ(unknown.exit_status, 0);
  EXPECT_NE(unknown.err.find("read in this locale's code page, which the tool does not know: it "
                             "stores only ASCII there, and cannot hold U+00E9"),
            std::string::npos)
      << unknown.err;
  EXPECT_EQ(ReadFileOrDie(hive()), head + "[HKEY_CURRENT_USER\\K]\r\n");  // the key, opened first

  // A locale the system does not have is the C locale: Windows-1252; and
  // so is no locale variable at all.
  for (const char* locale : {"xx_YY.UTF-8", ""}) {
    SCOPED_TRACE(std::string("LANG=") + locale);
    WriteFileOrDie(hive(), head);
    EXPECT_EQ(run(locale, {"Caf\xC3\xA9", "v", "REG_SZ", "x"}).exit_status, 1);
    EXPECT_EQ(ReadFileOrDie(hive()), head + "[HKEY_CURRENT_USER\\Caf\xE9]\r\n\"v\"=\"x\"\r\n");
  }
}

// A hive path relative to the folder the run is in, whose folders do not
// exist yet: they are made there.
TEST_F(EndToEndTest, ARelativeHivePathIsMadeWhereTheRunIs) {
  for (const char* path : {"new/folders/h.reg", "a/h.reg", "h.reg"}) {
    SCOPED_TRACE(path);
    ProcessResult r =
        RunProcess({kTool, "K", "v", "REG_SZ", "x"}, {{"REGPUT_HIVE", path}}, dir_.path());
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_TRUE(FileExists(dir_ / path));
    EXPECT_TRUE(FileExists(dir_ / (std::string(path) + ".lock")));
  }
}

// What mktemp makes: a file of no bytes is a hive with nothing in it yet.
// The first write makes it a new hive and keeps the file's mode.
TEST_F(EndToEndTest, AnEmptyFileBecomesANewHive) {
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  WriteFileOrDie(hive(), "");
  ASSERT_EQ(chmod(hive().c_str(), 0640), 0);
  RunSteps({{{"Software\\Example", "", "REG_SZ", "x"}, 1, ""}});
  EXPECT_EQ(ReadFileOrDie(hive()),
            Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Example]\r\n@=\"x\"\r\n"));
  struct stat st;
  ASSERT_EQ(stat(hive().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A file of keys and values, from a path or from standard input, stored as
// a registry editor imports it: into the hive's own encoding, every value
// of a section in its key, keys without values created.
TEST_F(EndToEndTest, AnImportStoresEveryKeyAndValueOfTheFile) {
  RunSteps({{{"Software\\Example", "Greeting", "REG_SZ", "old"}, 1, ""}});
  const std::string file = dir_ / "bundle.reg";
  WriteFileOrDie(file, "REGEDIT4\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
                       "\"Greeting\"=\"new\"\r\n"
                       "\"Path\"=hex(2):25,48,25,00\r\n"
                       "@=dword:0000002a\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Example\\Empty]\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                       "\"Blob\"=hex:0a,0b\r\n");
  RunSteps({{{"--import", file}, 1, ""}});
  const std::string stored =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
      "\"Greeting\"=\"new\"\r\n"
      "\"Path\"=hex(2):25,00,48,00,25,00,00,00\r\n"
      "@=dword:0000002a\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Example\\Empty]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"Blob\"=hex:0a,0b\r\n";
  EXPECT_EQ(ReadFileOrDie(hive()), Utf16Hive(stored));

  // The same file again from standard input changes nothing: a Version 5
  // file in UTF-16 this time.
  WriteFileOrDie(file, Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n" +
                                 stored.substr(stored.find("[HKEY_CURRENT_USER\\Software\\"))));
  ProcessResult r = RunProcess({"/bin/sh", "-c", "exec \"$0\" --import - <\"$1\"", kTool, file},
                               {{"REGPUT_HIVE", hive()}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileOrDie(hive()), Utf16Hive(stored));
}

// A file that would not be stored whole is refused whole: with its line,
// the hive left byte for byte as it was.
TEST_F(EndToEndTest, AnImportRefusedOrFailingStoresNothing) {
  const std::string before = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n";
  const std::string head = "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"2\"\r\n";
  const std::string refused = "@: Registry file cannot be imported: @f.reg, line ";
  const std::string nothing = "; nothing was stored.\n";
  struct Case {
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      // What a registry editor drops, or refuses to do and goes on.
      {head + "[-HKEY_CURRENT_USER\\K\\Old]\r\n\"w\"=\"3\"\r\n",
       refused + "5: a value after a key's deletion, which a registry editor drops" + nothing},
      {head + "[-HKEY_CURRENT_USER]\r\n",
       refused + "4: a deletion of HKEY_CURRENT_USER itself, which a registry editor does not "
                 "make" + nothing},
      {head + "\"gone\"=-junk\r\n", refused + "4: unknown value data" + nothing},
      // Other roots, named; the machine's keys, which the own hive does
      // not hold, refused at their line as the key they are.
      {head + "[HKEY_CLASSES_ROOT\\.txt]\r\n",
       refused + "4: a key of HKEY_CLASSES_ROOT, which this tool does not import (only "
                 "HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE)" + nothing},
      {head + "[-HKEY_USERS\\S-1-5-18\\X]\r\n",
       refused + "4: a key of HKEY_USERS, which this tool does not import (only "
                 "HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE)" + nothing},
      {head + "[HKEY_LOCAL_MACHINE\\Software]\r\n",
       "@: @f.reg, line 4: Registry key cannot be created.An argument of the registry call is "
       "not valid (HKEY_LOCAL_MACHINE: " + hive() + " holds only HKEY_CURRENT_USER; the "
       "machine's keys go into a Wine prefix's system.reg (WINEPREFIX)).\n"},
      {"REGEDIT4\r\n\"v\"=\"1\"\r\n", refused + "2: a value before the first section" + nothing},
      {head + "\"w\"=\"unended\r\n", refused + "4: unterminated quoted string" + nothing},
      {head + "junk\r\n",
       refused + "4: neither a section, a value nor a comment, which a registry editor does "
                 "not import" + nothing},
      {"not a registry file\r\n",
       refused + "1: does not begin with the line REGEDIT4 or Windows Registry Editor Version "
                 "5.00" + nothing},
      // Lines that end in CR alone are counted as a registry editor counts
      // them, blank ones too.
      {"REGEDIT4\r\r[HKEY_CURRENT_USER\\K]\r\"v\"=\"2\"\r\"w\"=\"3\"\r\r\"x\"=\"4\"\rjunk\r",
       refused + "8: neither a section, a value nor a comment, which a registry editor does "
                 "not import" + nothing},
      // Continued hex data is named at the line that holds the bad byte.
      {head + "\"h\"=hex:01,\\\r\n  02,\\\r\n  zz\r\n", refused + "6: bad hex byte" + nothing},
      // A key the hive cannot hold is the key's failure, at its line, though
      // the key has values.
      {Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n"
                 "\"v\"=\"2\"\r\n[HKEY_CURRENT_USER\\K\\\u4e2d]\r\n\"v\"=\"3\"\r\n"),
       "@: @f.reg, line 5: Registry key cannot be created.The text cannot be held in the registry "
       "hive's encoding (" + hive() + " is REGEDIT4 text (Windows-1252), which cannot hold "
       "U+4E2D, in key name \"\u4e2d\").\n"},
      // Checked whole, stored in order: the third value fails, and the two
      // before it are not stored either.
      {head + "\"w\"=\"3\"\r\n\"" + std::string(16384, 'n') + "\"=\"4\"\r\n",
       "@: @f.reg, line 5: Registry value cannot be added. An argument of the registry call is "
       "not valid (value name \"" + std::string(40, 'n') + "...\" is longer than 16383 "
       "characters).\n"},
  };
  // A file of megabytes is read in parts on threads: a line after them is
  // named as in one pass, a key's where the import fails at it and a line
  // refused, with either line end.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const std::string eol : {"\r\n", "\n"}) {
    std::string filler;
    std::size_t lines = 0;
    for (int k = 0; filler.size() < (std::size_t{3} << 20); ++k) {
      filler += "[HKEY_CURRENT_USER\\K\\Fill" + std::to_string(k) + "]" + eol;
      for (int v = 0; v < 100; ++v) {
        filler += "\"v" + std::to_string(v) + "\"=\"" + std::string(100, 'x') + "\"" + eol;
      }
      filler += eol;
      lines += 102;
    }
    const std::string start =
        "REGEDIT4" + eol + "[HKEY_CURRENT_USER\\K]" + eol + "\"v\"=\"2\"" + eol + filler;
    const std::string at = std::to_string(4 + lines);
    all.push_back({start + "[HKEY_LOCAL_MACHINE\\Software]" + eol,
                   "@: @f.reg, line " + at + ": Registry key cannot be created.An argument of the "
                   "registry call is not valid (HKEY_LOCAL_MACHINE: " + hive() + " holds only "
                   "HKEY_CURRENT_USER; the machine's keys go into a Wine prefix's system.reg "
                   "(WINEPREFIX)).\n"});
    all.push_back({start + "junk" + eol, refused + at + ": neither a section, a value nor a "
                   "comment, which a registry editor does not import" + nothing});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.file.substr(0, 60) + " (" + std::to_string(c.file.size()) + " bytes)");
    ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700) == 0 || errno == EEXIST, true);
    WriteFileOrDie(hive(), before);
    WriteFileOrDie(dir_ / "f.reg", c.file);
    ProcessResult r = Run({"--import", dir_ / "f.reg"});
    EXPECT_EQ(r.exit_status, 0);
    std::string err = c.err;
    err.replace(err.find('@', 1), 1, dir_.path() + "/");
    EXPECT_EQ(r.err, WithProgram(err));
    EXPECT_EQ(ReadFileOrDie(hive()), before);
  }
  // A hive that may not be replaced fails the file's one write, which
  // stands on no line of it.
  WriteFileOrDie(dir_ / "f.reg", head);
  ASSERT_EQ(chmod(hive().c_str(), 0444), 0);
  ProcessResult locked = Run({"--import", dir_ / "f.reg"});
  EXPECT_EQ(locked.exit_status, 0);
  EXPECT_EQ(locked.err, WithProgram("@: Registry key cannot be created.Access to the registry "
                                     "hive was denied (" + hive() + " is read-only (it has no "
                                     "write permission)).\n"));
  EXPECT_EQ(ReadFileOrDie(hive()), before);
  ProcessResult missing = Run({"--import", dir_ / "none.reg"});
  EXPECT_EQ(missing.exit_status, 0);
  EXPECT_EQ(missing.err, WithProgram("@: Registry file cannot be read: " + (dir_ / "none.reg") +
                                     ": No such file or directory\n"));
  // Standard input is named so in a refusal.
  ASSERT_EQ(chmod(hive().c_str(), 0600), 0);
  WriteFileOrDie(dir_ / "f.reg", head + "junk\r\n");
  const ProcessResult piped = RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" --import - <\"$1\"", kTool, dir_ / "f.reg"},
      {{"REGPUT_HIVE", hive()}});
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.err, WithProgram("@: Registry file cannot be imported: standard input, line 4: "
                                   "neither a section, a value nor a comment, which a registry "
                                   "editor does not import; nothing was stored.\n"));
}

// Deletions in the hive, in either encoding: a key's section goes with
// those of every key below it (wherever they stand, in any spelling), a
// value's entry goes, and what is not there changes nothing; two files are
// one import, in the order named, and in one replacement.
TEST_F(EndToEndTest, AnImportDeletesKeysAndValuesAsARegistryEditorDoes) {
  const std::string before =
      "\r\n[HKEY_CURRENT_USER\\App]\r\n\"keep\"=\"1\"\r\n\"Gone\"=\"2\"\r\n@=\"d\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\App\\Sub]\r\n\"x\"=hex:01,\\\r\n  02\r\n\r\n"
      "[HKEY_CURRENT_USER\\App\\Sub\\Deeper]\r\n\r\n"
      "[HKEY_CURRENT_USER\\App\\Subway]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Other]\r\n\"o\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\app\\sub\\Late]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Last]\r\n\"l\"=\"1\"\r\n";
  const std::string after =
      "\r\n[HKEY_CURRENT_USER\\App]\r\n\"keep\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\App\\Subway]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Other]\r\n\"o\"=\"1\"\r\n\r\n";
  const std::string first =
      "REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\APP\\SUB]\r\n\r\n"
      "[HKEY_CURRENT_USER\\App]\r\n\"gone\"=-\r\n@=-\r\n\"never\"=-\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Never\\There]\r\n";
  const std::string second = "REGEDIT4\r\n\r\n[-HKEY_CURRENT_USER\\Last]\r\n";
  WriteFileOrDie(dir_ / "first.reg", first);
  WriteFileOrDie(dir_ / "second.reg", second);
  for (const HiveBeforeAfter& h : InBothEncodings(before, after)) {
    ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700) == 0 || errno == EEXIST, true);
    WriteFileOrDie(hive(), h.before);
    RunSteps({{{"--import", dir_ / "first.reg", dir_ / "second.reg"}, 1, ""}});
    EXPECT_EQ(ReadFileOrDie(hive()), h.after);
    // Again, nothing is there to delete, and the file is not replaced.
    struct stat was, is;
    ASSERT_EQ(stat(hive().c_str(), &was), 0);
    RunSteps({{{"--import", dir_ / "first.reg", dir_ / "second.reg"}, 1, ""}});
    ASSERT_EQ(stat(hive().c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(ReadFileOrDie(hive()), h.after);
  }
}

// Deletions among what an import stores: what is stored before a key's
// deletion into the key is gone with it, what is stored after it makes
// the key again, at the end of the hive; a value stored before the
// deletion elsewhere stays. The runs of stores between deletions are
// planned as wholes: the result is what each step in turn gives.
TEST_F(EndToEndTest, AnImportStoresAroundItsDeletionsInOrder) {
  const std::string before =
      "\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\B]\r\n\"b\"=\"1\"\r\n";
  const std::string after =
      "\r\n[HKEY_CURRENT_USER\\B]\r\n\"b\"=\"2\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"3\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\C]\r\n\"c\"=\"1\"\r\n";
  WriteFileOrDie(dir_ / "mixed.reg",
                 "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A\\New]\r\n\"n\"=\"1\"\r\n\r\n"
                 "[HKEY_CURRENT_USER\\B]\r\n\"b\"=\"2\"\r\n\r\n"
                 "[-HKEY_CURRENT_USER\\A]\r\n\r\n"
                 "[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"3\"\r\n\r\n"
                 "[HKEY_CURRENT_USER\\C]\r\n\"c\"=\"1\"\r\n");
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  for (const HiveBeforeAfter& h : InBothEncodings(before, after)) {
    WriteFileOrDie(hive(), h.before);
    RunSteps({{{"--import", dir_ / "mixed.reg"}, 1, ""}});
    EXPECT_EQ(ReadFileOrDie(hive()), h.after);
  }
}

// An import that changes nothing leaves the file as it is, the same file
// (no replacement), and so needs no write: a read-only hive takes it.
TEST_F(EndToEndTest, AnImportThatChangesNothingWritesNothing) {
  const std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n";
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  WriteFileOrDie(hive(), text);
  WriteFileOrDie(dir_ / "same.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n");
  struct stat before, after;
  ASSERT_EQ(stat(hive().c_str(), &before), 0);
  RunSteps({{{"--import", dir_ / "same.reg"}, 1, ""}});
  ASSERT_EQ(stat(hive().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileOrDie(hive()), text);
  ASSERT_EQ(chmod(hive().c_str(), 0444), 0);
  RunSteps({{{"--import", dir_ / "same.reg"}, 1, ""}});
  EXPECT_EQ(ReadFileOrDie(hive()), text);
  ASSERT_EQ(chmod(hive().c_str(), 0600), 0);
}

// A REGEDIT4 file's bytes are read in the locale's code page, where it and
// Latin-1 differ too (0x80 is the euro sign, 0x9C oe in Windows-1252), and a
// new key at the end of the hive is set apart by a blank line, as a registry
// editor writes it.
TEST_F(EndToEndTest, AnImportReadsItsCodePageAndEndsTheHiveAsAnEditorWrites) {
  ASSERT_EQ(mkdir((dir_ / "hive").c_str(), 0700), 0);
  WriteFileOrDie(hive(), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n");
  WriteFileOrDie(dir_ / "f.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\New]\r\n\"t\"=\"\x80\x9c\"\r\n");
  const ProcessResult r = RunProcess({kTool, "--import", dir_ / "f.reg"},
                                     {{"REGPUT_HIVE", hive()}, {"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(ReadFileOrDie(hive()),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"1\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\New]\r\n\"t\"=\"\x80\x9c\"\r\n");
  // Into a UTF-16 hive the same bytes are the characters they are there.
  WriteFileOrDie(hive(), Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n"));
  const ProcessResult u = RunProcess({kTool, "--import", dir_ / "f.reg"},
                                     {{"REGPUT_HIVE", hive()}, {"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(u.exit_status, 1) << u.err;
  const std::string stored = HiveTextOf(ReadFileOrDie(hive()));
  EXPECT_NE(stored.find("\"t\"=\"\u20ac\u0153\""), std::string::npos) << stored;
}

// A hive of no keys yet, new or only its header, is one the import's single
// plan does not model: the first key goes in by its steps, and the rest in
// one plan on what they left, which is what the steps give (step by step,
// 80,000 values took minutes: the run is killed after 30 s); so too where
// the import deletes a key, and is planned in runs. Held to the same import
// into the same hive once a run has stored the bundle's first value.
TEST_F(EndToEndTest, ALargeImportIntoAHiveOfNoKeysIsPlannedOnceItsFirstKeyIsIn) {
  const std::string file = dir_ / "bundle.reg";
  const std::string bundle = ValuesBundle(1000, 80);
  const std::vector<std::string> first_value = {"Software\\Bundle\\Key0", "Value0", "REG_SZ",
                                                "value 0 of key 0"};
  const struct {
    const char* name;
    std::optional<std::string> hive;
  } cases[] = {
      {"no hive", std::nullopt},
      {"a REGEDIT4 header", std::string("REGEDIT4\r\n\r\n")},
      {"a UTF-16 header", Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n")},
  };
  for (const bool deletes : {false, true}) {
    WriteFileOrDie(
        file, bundle + (deletes ? "\r\n[-HKEY_CURRENT_USER\\Software\\Bundle\\Key5]\r\n" : ""));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (deletes ? ", deleting a key" : ""));
      auto reset = [&] {
        mkdir((dir_ / "hive").c_str(), 0700);
        unlink(hive().c_str());
        if (c.hive) WriteFileOrDie(hive(), *c.hive);
      };
      reset();
      RunSteps({{first_value, 1, ""}, {{"--import", file}, 1, ""}});
      const std::string expected = ReadFileOrDie(hive());
      reset();
      RunSteps({{{"--import", file}, 1, ""}});
      EXPECT_TRUE(ReadFileOrDie(hive()) == expected);
      const std::string text = HiveTextOf(expected);
      EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Bundle\\Key999]\r\n"
                          "\"Value0\"=\"value 0 of key 999\"\r\n"),
                std::string::npos);
      EXPECT_EQ(text.find("[HKEY_CURRENT_USER\\Software\\Bundle\\Key5]") == std::string::npos,
                deletes);
    }
  }
}

// A file past the largest an import reads (256 MiB) is refused by its size,
// before any of it is read: sparse here, a header and then zeros, refused
// by a run that has too little memory to hold it; what has no size (a pipe)
// is read up to the limit.
TEST_F(EndToEndTest, AnImportLargerThanTheLimitIsRefusedUnread) {
  const std::string file = dir_ / "huge.reg";
  WriteFileOrDie(file, "REGEDIT4\r\n");
  ASSERT_EQ(truncate(file.c_str(), (256LL << 20) + 1), 0);
  const std::string refused = "@: Registry file cannot be read: " + file + ": larger than 256 MiB\n";
  RunSteps({{{"--import", file}, 0, refused}});
  const ProcessResult small = RunProcess(
      {"/bin/sh", "-c", "ulimit -v 131072; exec \"$0\" --import \"$1\"", kTool, file},
      {{"REGPUT_HIVE", hive()}});
  EXPECT_EQ(small.exit_status, 0);
  EXPECT_EQ(small.err, WithProgram(refused));
  const ProcessResult piped = RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" --import - <\"$1\"", kTool, file}, {{"REGPUT_HIVE", hive()}});
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.err, WithProgram("@: Registry file cannot be read: standard input: larger than "
                                   "256 MiB\n"));
  EXPECT_FALSE(FileExists(hive()));
  ASSERT_EQ(truncate(file.c_str(), 256LL << 20), 0);
  RunSteps({{{"--import", file}, 0,
             "@: Registry file cannot be imported: " + file +
                 ", line 2: NUL character (not hive text); nothing was stored.\n"}});
}

// An import is planned before the file is held for writing: a file another
// program put in the hive's place meanwhile (as Wine's server saves, or an
// editor) is planned on again, and what it holds stays. gdb stops the run
// where it looks at the file again, and the file is replaced there.
TEST_F(EndToEndTest, AnImportPlansAgainOnAFileReplacedWhileItPlanned) {
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "needs gdb (/usr/bin/gdb)";
  const struct {
    const char* name;
    std::string file;
    std::string before, replaced, after;
  } cases[] = {
      {".reg hive", "hive.reg",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"old\"=\"1\"\r\n",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"old\"=\"1\"\r\n\"outside\"=\"3\"\r\n",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"old\"=\"1\"\r\n\"outside\"=\"3\"\r\n"
       "\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"new\"=\"2\"\r\n"},
      {"a prefix's user.reg", "user.reg",
       "WINE REGISTRY Version 2\n\n#arch=win32\n\n[Software\\\\A] 1700000000\n\"old\"=\"1\"\n",
       "WINE REGISTRY Version 2\n\n#arch=win32\n\n[Software\\\\A] 1700000000\n\"old\"=\"1\"\n"
       "\"outside\"=\"3\"\n",
       "\"old\"=\"1\"\n\"outside\"=\"3\"\n\n[Software\\\\B] "},
  };
  const std::string bundle = dir_ / "bundle.reg";
  WriteFileOrDie(bundle, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"new\"=\"2\"\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    WriteFileOrDie(folder / "system.reg", "WINE REGISTRY Version 2\n\n#arch=win32\n");
    const std::string path = folder / c.file;
    WriteFileOrDie(path, c.before);
    WriteFileOrDie(folder / "replaced", c.replaced);
    const ProcessResult r = RunProcess(
        {"/usr/bin/gdb", "-q", "-batch", "-ex", "break HiveFile::IsAsRead", "-ex", "run", "-ex",
         "shell mv '" + (folder / "replaced") + "' '" + path + "'", "-ex", "delete", "-ex",
         "continue", "-ex", "print $_exitcode", "--args", kTool, "--import", bundle},
        {{"REGPUT_HIVE", path}});
    EXPECT_NE(r.out.find("Breakpoint 1,"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("$1 = 1\n"), std::string::npos) << r.out << r.err;
    const std::string after = ReadFileOrDie(path);
    EXPECT_NE(after.find(c.after), std::string::npos) << after;
  }
}

TEST_F(EndToEndTest, HiveDefaultsToTheUsersDataFolder) {
  std::string home = dir_ / "home";
  ProcessResult r = RunProcess({kTool, "K", "v", "REG_SZ", "x"},
                               {{"REGPUT_HIVE", ""}, {"XDG_DATA_HOME", ""}, {"HOME", home}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(FileExists(home + "/.local/share/regput/HKEY_CURRENT_USER.reg"));

  std::string xdg = dir_ / "xdg";
  r = RunProcess({kTool, "K", "v", "REG_SZ", "x"}, {{"REGPUT_HIVE", ""}, {"XDG_DATA_HOME", xdg}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(FileExists(xdg + "/regput/HKEY_CURRENT_USER.reg"));
}

}  // namespace
