// SPDX-License-Identifier: MIT
// The Windows build under Wine, on a real registry: the exe end to end, the
// registry contract, and our hive file against the real registry run for
// run. Boots its own Wine prefixes in a temporary folder.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hive_scan.h"
#include "kept_failure.h"
#include "locale_environments.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "test_util.h"
#include "text_fold.h"
#include "wine_helpers.h"

namespace {


class WineTest : public ::testing::Test {
 protected:
  ProcessResult Put(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv = {kExe};
    argv.insert(argv.end(), args.begin(), args.end());
    return prefix->Wine(argv, cwd);
  }
  // The program's path as the start-up code gives it under Wine.
  const std::string program_ = DosPath(kExe);
};

TEST_F(WineTest, RegistryContractHoldsOnTheRealRegistry) {
  ProcessResult r = prefix->Wine({kContract, "--expect", "wine"});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" passed, 0 failed"), std::string::npos) << r.out;
}

// The case table the store folds names by, and its Windows-1252 table,
// against the real registry and code page.
TEST_F(WineTest, NamesFoldAsTheRealRegistryFoldsThem) {
  ProcessResult r = prefix->Wine({kCaseCheck});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(", 0 differences"), std::string::npos) << r.out;
  std::printf("%s", WithoutCarriageReturns(r.out).c_str());
}

TEST_F(WineTest, StoresTheByteImageOfEachType) {
  const std::string key = "Software\\regput-e2e\\Types";
  const std::vector<std::vector<std::string>> runs = {
      {"", "REG_SZ", "dflt"},
      {"sz", "REG_SZ", "abc"},
      {"empty", "REG_SZ", ""},
      {"exp", "REG_EXPAND_SZ", "%PATH%"},
      {"d42", "REG_DWORD", "42"},
      {"dle", "REG_DWORD_LITTLE_ENDIAN", "42"},
      {"neg", "REG_DWORD", "-1"},
      {"lenient", "REG_DWORD", " +7xyz"},
      {"big", "REG_DWORD", "99999999999"},
      {"hex", "REG_DWORD", "0x1F"},
      {"bin", "REG_BINARY", "0A 1b FF"},
      {"odd", "REG_BINARY", "abc"},
      {"blank", "REG_BINARY", "a bc"},
      {"nohex", "REG_BINARY", "zz"},
      {"tab", "REG_BINARY", "01\t02"},
      {"none", "REG_BINARY", "7"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run[0] + " " + run[1]);
    ProcessResult r = Put({key, run[0], run[1], run[2]});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(prefix->DumpKey(key),
            "[Software\\regput-e2e\\Types]\n"
            "\"\" type=1 size=5 64,66,6c,74,00\n"
            "\"big\" type=4 size=4 ff,ff,ff,ff\n"
            "\"bin\" type=3 size=3 0a,1b,ff\n"
            "\"blank\" type=3 size=2 b0,bc\n"
            "\"d42\" type=4 size=4 2a,00,00,00\n"
            "\"dle\" type=4 size=4 2a,00,00,00\n"
            "\"empty\" type=1 size=1 00\n"
            "\"exp\" type=2 size=7 25,50,41,54,48,25,00\n"
            "\"hex\" type=4 size=4 00,00,00,00\n"
            "\"lenient\" type=4 size=4 07,00,00,00\n"
            "\"neg\" type=4 size=4 ff,ff,ff,ff\n"
            "\"nohex\" type=3 size=1 10\n"
            "\"none\" type=3 size=0 \n"
            "\"odd\" type=3 size=1 ab\n"
            "\"sz\" type=1 size=4 61,62,63,00\n"
            "\"tab\" type=3 size=2 01,00\n");
}

TEST_F(WineTest, CreatesNestedKeysAndReplacesAcrossTypes) {
  const std::string key = "Software\\regput-e2e\\Nested";
  EXPECT_EQ(Put({key + "\\A\\B\\C", "x", "REG_SZ", "text"}).exit_status, 1);
  EXPECT_EQ(Put({key + "\\a\\b\\c", "X", "REG_DWORD", "5"}).exit_status, 1);
  EXPECT_EQ(prefix->DumpKey(key),
            "[Software\\regput-e2e\\Nested]\n"
            "[Software\\regput-e2e\\Nested\\A]\n"
            "[Software\\regput-e2e\\Nested\\A\\B]\n"
            "[Software\\regput-e2e\\Nested\\A\\B\\C]\n"
            "\"x\" type=4 size=4 05,00,00,00\n");
}

TEST_F(WineTest, FailuresCarryTheSystemsOwnText) {
  const std::string key = "Software\\regput-e2e\\Failures";
  // The system's text ends in CR LF, and the text stream turns its LF into
  // CR LF as well.
  ProcessResult bad_key = Put({"\\" + key, "v", "REG_SZ", "x"});
  EXPECT_EQ(bad_key.exit_status, 0);
  EXPECT_EQ(bad_key.out, "");
  EXPECT_EQ(bad_key.err, program_ + ": Registry key cannot be created.Path is invalid.\r\r\n");

  ProcessResult bad_value = Put({key, std::string(16384, 'n'), "REG_SZ", "x"});
  EXPECT_EQ(bad_value.exit_status, 0);
  EXPECT_EQ(bad_value.err,
            program_ + ": Registry value cannot be added. Invalid parameter.\r\r\n");
  EXPECT_EQ(prefix->DumpKey(key), "[Software\\regput-e2e\\Failures]\n");
}

TEST_F(WineTest, ArgumentErrorsEndTheirLinesWithCrLf) {
  ProcessResult usage = Put({"K", "v", "REG_SZ"});
  EXPECT_EQ(usage.exit_status, 0);
  EXPECT_EQ(usage.err,
            program_ + ": usage: regput <key path> <value name> <type name> <data>\r\n"
                       "Try 'regput --help' for more information.\r\n");

  const std::string key = "Software\\regput-e2e\\UnknownType";
  ProcessResult type = Put({key, "v", "reg_sz", "x"});
  EXPECT_EQ(type.exit_status, 0);
  EXPECT_EQ(type.err, program_ +
                          ": Unknown value type \"reg_sz\"; use REG_SZ, REG_EXPAND_SZ, "
                          "REG_DWORD, REG_DWORD_LITTLE_ENDIAN or REG_BINARY.\r\n");
  // The key was opened first, and stays.
  EXPECT_EQ(prefix->DumpKey(key), "[" + key + "]\n");
}

TEST_F(WineTest, HelpAndVersionGoToStandardOutput) {
  const std::string key = "Software\\regput-e2e\\Help";
  ProcessResult help = Put({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: regput <key path> <value name> <type name> <data>\r\n", 0), 0u)
      << help.out;
  EXPECT_NE(help.out.find("Where the values go:\r\n  The registry of the user who runs regput"),
            std::string::npos)
      << help.out;
  for (const char* spelling : {"-h", "/?"}) {
    SCOPED_TRACE(spelling);
    ProcessResult r = Put({spelling});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.err, "");
  }
  ProcessResult version = Put({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "regput " REGPUT_VERSION "\r\n");
  EXPECT_EQ(version.err, "");
}

// What Windows shows of the exe: its version resource, and a manifest that
// keeps the UTF-8 code page, asks for no elevation and names Windows 7 to 11.
TEST_F(WineTest, TheExeCarriesItsVersionAndManifest) {
  ProcessResult r = prefix->Wine({kResources, DosPath(kExe)});
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  const std::string out = "\n" + WithoutCarriageReturns(r.out);
  const std::string version = REGPUT_VERSION;
  for (const std::string& line : std::vector<std::string>{"fixed.FileVersion=" + version + ".0",
                                  "fixed.ProductVersion=" + version + ".0",
                                  "fixed.FileType=1",
                                  "FileDescription=Stores one value in the current user's registry",
                                  "FileVersion=" + version,
                                  "LegalCopyright=Copyright (c) 2026 The regput authors. MIT licence.",
                                  "OriginalFilename=regput.exe",
                                  "ProductName=regput",
                                  "ProductVersion=" + version}) {
    EXPECT_NE(out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << out;
  }
  const std::string manifest = out.substr(std::min(out.find("manifest:\n"), out.size()));
  for (const std::string& part : std::vector<std::string>{
           std::string("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/"
                    "WindowsSettings\">UTF-8</activeCodePage>"),
        std::string("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
        std::string("<assemblyIdentity type=\"win32\" name=\"regput\" version=\"") + version +
            ".0\"/>",
        std::string("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"),  // Windows 7
        std::string("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"),  // Windows 8
        std::string("{1f676c76-80e1-4239-95bb-83d0f6d0da78}"),  // Windows 8.1
        std::string("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")}) {  // Windows 10 and 11
    EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
  }
}

// The single-byte code pages' tables, byte by byte, against Wine's own
// MultiByteToWideChar; and each locale the system has, against the code page
// Wine gives a process there.
TEST_F(WineTest, CodePagesAreWinesOwn) {
  const unsigned kPages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
  std::vector<std::string> args = {kCodePages};
  for (unsigned page : kPages) args.push_back(std::to_string(page));
  ProcessResult r = prefix->Wine(args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::istringstream lines(WithoutCarriageReturns(r.out));
  std::string line;
  std::getline(lines, line);  // acp
  int checked = 0;
  for (unsigned page : kPages) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    unsigned number = 0;
    fields >> number;
    ASSERT_EQ(number, page);
    for (int byte = 0x80; byte < 0x100; ++byte) {
      std::string field;
      fields >> field;
      const unsigned unit = static_cast<unsigned>(std::stoul(field.substr(3), nullptr, 16));
      EXPECT_EQ(AnsiToUnicode(page, static_cast<unsigned char>(byte)), unit)
          << "code page " << page << " byte " << std::hex << byte;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 1280);
  int locales = 0;
  for (const char* locale : {"C", "C.UTF-8", "ru_RU.UTF-8", "el_GR.UTF-8", "tr_TR.UTF-8",
                             "ja_JP.UTF-8", "th_TH.UTF-8", "xx_YY.UTF-8"}) {
    locale_t found = newlocale(LC_CTYPE_MASK, locale, static_cast<locale_t>(0));
    if (found == static_cast<locale_t>(0) && std::string(locale) != "xx_YY.UTF-8") continue;
    if (found != static_cast<locale_t>(0)) freelocale(found);
    ProcessResult acp = prefix->WineIn(locale, {kCodePages});
    const unsigned expected = found != static_cast<locale_t>(0) ? AnsiCodePageOfLocale(locale) : 1252;
    EXPECT_EQ(WithoutCarriageReturns(acp.out), "acp " + std::to_string(expected) + "\n") << locale;
    ++locales;
  }
  EXPECT_GE(locales, 7);
  std::printf("code pages: %d bytes in 10 tables, %d locales, as Wine reads them\n", checked, locales);
}

// The locale variables as the native build takes them (its end-to-end
// suite runs the same rows): each row's code page is what Wine gives.
TEST_F(WineTest, LocaleVariablesGiveTheCodePageTheNativeBuildTakes) {
  for (const LocaleEnvironment& row : kLocaleEnvironments) {
    const std::string variables = std::string("LC_ALL=") + row.lc_all +
                                  " LC_CTYPE=" + row.lc_ctype + " LANG=" + row.lang;
    std::map<std::string, std::string> env = prefix->env();
    env["LC_ALL"] = row.lc_all;
    env["LC_CTYPE"] = row.lc_ctype;
    env["LANG"] = row.lang;
    ProcessResult acp = RunProcess({FindProgram("wine"), kCodePages}, env);
    EXPECT_EQ(WithoutCarriageReturns(acp.out), "acp " + std::to_string(row.code_page) + "\n")
        << variables;
  }
}

// Arguments typed in a locale whose character set is not UTF-8: Wine
// decodes them from it, and regput.exe stores them as typed (the end-to-end
// suite runs the same rows through the native build).
TEST_F(WineTest, ArgumentsTypedInTheLocalesCharacterSetAreStoredAsTyped) {
  const std::string key = "Software\\regput-e2e\\Typed";
  int row = 0;
  for (const TypedArgument& c : kTypedArguments) {
    SCOPED_TRACE(c.locale);
    if (!HasLocale(c.locale)) {
      if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true") ADD_FAILURE();
      std::printf("*** no locale %s: run scripts/test, which makes it ***\n", c.locale);
      continue;
    }
    const std::string name = "v" + std::to_string(row++);
    std::map<std::string, std::string> env = prefix->env();
    env["LC_ALL"] = c.locale;
    ProcessResult put = RunProcess({FindProgram("wine"), kExe, key, name, c.type, c.typed}, env);
    EXPECT_EQ(put.exit_status, 1) << put.err;
    std::string bytes;
    const bool binary = std::string(c.type) == "REG_BINARY";
    const std::string image = binary ? std::string(c.stored) : Sz(c.stored);
    if (binary) {
      bytes = image;
    } else {
      char hex[4];
      for (unsigned char byte : image) {
        std::snprintf(hex, sizeof hex, "%02x,", byte);
        bytes += hex;
      }
      bytes.pop_back();
    }
    const std::string line = "\"" + name + "\" type=" + (binary ? "3" : "1") + " size=" +
                             std::to_string(binary ? bytes.size() / 2 : image.size()) + " " + bytes;
    const std::string dump = prefix->DumpKey(key);
    EXPECT_NE(dump.find(line + "\n"), std::string::npos) << line << "\n" << dump;
  }
}

// The decoder of the A calls' UTF-8 against the system's own, for the edges
// of every rule: overlong forms, surrogates, past U+10FFFF, cut sequences,
// and lone bytes of each class.
TEST_F(WineTest, Utf8IsReadAsTheSystemReadsIt) {
  const std::vector<std::string> sequences = {
      "41", "c3a9", "e282ac", "f09f9880", "f0908080", "f48fbfbf", "efbfbd", "c080", "c1bf",
      "e080af", "e09fbf", "eda080", "edbfbf", "ed9fbf", "f08f8080", "f4908080", "f5808080",
      "ff", "80", "bf", "c3", "e282", "f09f98", "e2824120", "f09f9841", "c3c3a9", "e0a0",
      "f0908041", "61ffc362", "e080afe080af", "f8888080", "c2"};
  std::vector<std::string> args = {kCodePages};
  for (const std::string& hex : sequences) args.push_back("utf8:" + hex + "7a");
  ProcessResult r = prefix->Wine(args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::istringstream lines(WithoutCarriageReturns(r.out));
  std::string line;
  std::getline(lines, line);  // acp
  for (const std::string& hex : sequences) {
    SCOPED_TRACE(hex);
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    std::string head;
    fields >> head;
    std::u16string system;
    for (std::string unit; fields >> unit;) {
      system += static_cast<char16_t>(std::stoul(unit, nullptr, 16));
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(Utf8ToUtf16(bytes + "z"), system);
  }
}

// Text in each locale's script through the native build into a REGEDIT4 hive
// and a new UTF-16 one, and through regput.exe into the real registry, in
// that locale; each hive imported by regedit in the same locale gives what
// regput.exe stored. Where the REGEDIT4 hive cannot hold the text, the
// native build refuses and the hive stays as it was.
TEST_F(WineTest, HivesWrittenInALocaleImportInItAsRegputExeStores) {
  struct LocaleRuns {
    const char* locale;
    const char* tag;
    std::vector<std::vector<std::string>> runs;  // key below the root, name, type, data
    bool regedit4_holds;
  };
  const std::vector<LocaleRuns> cases = {
      {"ru_RU.UTF-8", "ru",
       {{"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5", "\xD0\xB8\xD0\xBC\xD1\x8F", "REG_SZ",
         "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 \xE2\x82\xAC"},
        {"\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5", "\xD0\x98\xD0\x9C\xD0\xAF", "REG_EXPAND_SZ",
         "%\xD0\xAF%"}},
       true},
      {"el_GR.UTF-8", "el",
       {{"\xCE\xA3", "\xCF\x8C\xCE\xBD\xCE\xBF\xCE\xBC\xCE\xB1", "REG_SZ",
         "\xCE\xBA\xCE\xB5\xCE\xAF\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xBF"},
        {"\xCF\x83", "x", "REG_SZ", "\xCF\x82"}},
       true},
      {"tr_TR.UTF-8", "tr",
       {{"\xC4\x9E", "\xC4\xB1\xC5\x9F\xC4\xB1k", "REG_SZ", "\xC4\xB0stanbul"},
        {"\xC4\x9F", "x", "REG_SZ", "\xC3\xA7"}},
       true},
      // The pages of two-byte characters, read as characters first: ソ
      // (83 5C) and 表 (95 5C) in 932, 乗 (81 5C) in 936, 功 (A5 5C) and
      // 許 (B3 5C) in 950, whose second byte is a backslash; fullwidth
      // letters, which fold; UTF-8 where Wine gives the locale 65001.
      {"ja_JP.UTF-8", "ja",
       {{"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\\xE8\xA1\xA8", "\xE3\x82\xBD", "REG_SZ",
         "\xE8\xA1\xA8\\\xE3\x82\xBD \"q\""},
        {"\xEF\xBD\x81", "\xE5\x90\x8D", "REG_EXPAND_SZ", "%\xE3\x82\xBD%"},
        {"\xEF\xBC\xA1", "\xEF\xBD\xB1", "REG_SZ", "\xE3\x81\x82"}},
       true},
      {"ja_JP.UTF-8", "ja-unheld", {{"Caf\xC3\xA9", "v", "REG_SZ", "x"}}, false},
      {"zh_CN.UTF-8", "zh",
       {{"\xE4\xB9\x97\\\xE4\xB8\xAD", "\xE4\xB9\x97", "REG_SZ", "\xE2\x82\xAC \xE4\xB9\x97"},
        {"\xE4\xB9\x97", "x", "REG_EXPAND_SZ", "%\xE4\xB9\x97%"}},
       true},
      {"ko_KR.UTF-8", "ko",
       {{"\xED\x95\x9C\xEA\xB5\xAD", "\xEA\xB0\x82", "REG_SZ", "\xED\x95\x9C\\"}},
       true},
      {"zh_TW.UTF-8", "tw",
       {{"\xE5\x8A\x9F\\\xE8\xA8\xB1", "\xE8\xA8\xB1", "REG_SZ", "\xE5\x8A\x9F"},
        {"\xE5\x8A\x9F", "m", "REG_EXPAND_SZ", "\xE8\xA8\xB1%"}},
       true},
      {"hi_IN.UTF-8", "hi",
       {{"\xE0\xA4\xB9\xE0\xA4\xBF", "\xF0\x9F\x98\x80", "REG_SZ", "\xE0\xA4\x95\\"},
        {"\xE0\xA4\xB9\xE0\xA4\xBF", "e", "REG_EXPAND_SZ", "%\xE0\xA4\x95%"}},
       true},
      {"C.UTF-8", "c", {{"Caf\xC3\xA9", "cr\xC3\xA8me", "REG_SZ", "br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC"}},
       true},
  };
  TempDir dir;
  WinePrefix imported(work->path() + "/prefix-locales");
  ASSERT_TRUE(imported.booted());
  for (const LocaleRuns& c : cases) {
    SCOPED_TRACE(c.locale);
    locale_t found = newlocale(LC_CTYPE_MASK, c.locale, static_cast<locale_t>(0));
    if (found == static_cast<locale_t>(0)) {
      ADD_FAILURE() << "no locale " << c.locale << " (scripts/test makes it)";
      continue;
    }
    freelocale(found);
    const std::map<std::string, std::string> env = {
        {"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", c.locale}};
    for (const bool unicode : {false, true}) {
      SCOPED_TRACE(unicode ? "UTF-16 hive" : "REGEDIT4 hive");
      const std::string root = std::string("Software\\regput-loc-") + c.tag + (unicode ? "-16" : "-8");
      const std::string hive = dir / (root.substr(9) + ".reg");
      if (!unicode) WriteFileOrDie(hive, "REGEDIT4\r\n\r\n");
      const std::string before = unicode ? "" : ReadFileOrDie(hive);
      for (const auto& run : c.runs) {
        const std::vector<std::string> args = {root + "\\" + run[0], run[1], run[2], run[3]};
        ASSERT_EQ(prefix->WineIn(c.locale, {kExe, args[0], args[1], args[2], args[3]}).exit_status, 1);
        ProcessResult native = RunNative(hive, args, env);
        EXPECT_EQ(native.exit_status, unicode || c.regedit4_holds ? 1 : 0) << native.err;
      }
      if (!unicode && !c.regedit4_holds) {
        EXPECT_EQ(ReadFileOrDie(hive), before);
        continue;
      }
      imported.WineIn(c.locale, {"regedit", "/s", DosPath(hive)});
      const std::string expected = prefix->DumpKey(root, true);
      EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 3) << expected;
      EXPECT_EQ(imported.DumpKey(root, true), expected) << "hive file:\n" << ReadFileOrDie(hive);
    }
  }
}

TEST_F(WineTest, WildcardsReachTheToolUnchanged) {
  TempDir folder;
  WriteFileOrDie(folder / "a1.txt", "");
  WriteFileOrDie(folder / "a2.txt", "");
  const std::string key = "Software\\regput-e2e\\Glob";
  EXPECT_EQ(Put({key, "a*", "REG_SZ", "*.txt"}, folder.path()).exit_status, 1);
  EXPECT_EQ(Put({key, "a?.txt", "REG_SZ", "?"}, folder.path()).exit_status, 1);
  EXPECT_EQ(prefix->DumpKey(key),
            "[Software\\regput-e2e\\Glob]\n"
            "\"a*\" type=1 size=6 2a,2e,74,78,74,00\n"
            "\"a?.txt\" type=1 size=2 3f,00\n");
}

TEST_F(WineTest, TextOutsideTheAnsiCodePageIsStoredIntact) {
  const std::string key = "Software\\regput-e2e\\Unicode";
  EXPECT_EQ(Put({key, "日本語", "REG_SZ", "日本語"}).exit_status, 1);
  EXPECT_EQ(prefix->DumpKey(key, /*wide=*/true),
            "[Software\\regput-e2e\\Unicode]\n"
            "\"日本語\" type=1 size=8 e5,65,2c,67,9e,8a,00,00\n");
}

// One list of runs, once through regput.exe into the real registry and once
// through the native build into a hive file that Wine's regedit imports into
// a second prefix: both must hold the same keys, values, types and bytes.
TEST_F(WineTest, HiveFileImportsAsTheRealRegistryStoresTheSameRuns) {
  const std::string root = "Software\\regput-diff";
  std::string long_hex;
  for (int i = 0; i < 300; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x ", i % 256);
    long_hex += pair;
  }
  const std::vector<std::vector<std::string>> runs = {
      {root + "\\App", "Greeting", "REG_SZ", "Hello"},
      {root + "\\App", "Greeting", "REG_SZ", "Hello again"},
      {root + "\\App", "GREETING", "REG_DWORD", "7"},
      {root + "\\App", "", "REG_SZ", "default"},
      {root + "\\App", "@", "REG_SZ", "a value named @"},
      {root + "\\App", "expand", "REG_EXPAND_SZ", "%PATH%;C:\\x"},
      {root + "\\App", "quote\"back\\slash", "REG_SZ", "say \"hi\" \\ there\\"},
      {root + "\\App", "lines", "REG_SZ", "one\r\ntwo\nthree"},
      {root + "\\App", "empty", "REG_SZ", ""},
      {root + "\\App", "nobytes", "REG_BINARY", ""},
      {root + "\\App", "neg", "REG_DWORD", "-5"},
      {root + "\\App\\Deep\\Er\\Est", "long", "REG_BINARY", long_hex},
      {root + "\\app\\DEEP", "big", "REG_DWORD_LITTLE_ENDIAN", "4294967296"},
      {root + "\\Other", "odd", "REG_BINARY", "zz 1g g0 7"},
      {root + "\\Other", "odd", "REG_EXPAND_SZ", "now a string"},
      {root + "\\With Space\\semi;colon", "v", "REG_SZ", "x"},
      {root + "\\[brackets]\\x]", "v", "REG_SZ", "x"},
      {root + "\\Empty\\Key", "v", "REG_BOGUS", "the key stays, no value"},
      {root, "top", "REG_SZ", "t"},
      {root, "line\nbreak", "REG_SZ", "a value name may hold one"},  // CRs the dump drops
      {root, "", "REG_BINARY", "00ff"},
      // Bytes that are not UTF-8, where no conversion of text applies.
      {root + "\\Bytes", "bin", "REG_BINARY", "\xFF" "1\xE2\x82" "2"},
      {root + "\\Bytes", "dword", "REG_DWORD", "7\xFF"},
      {root + "\\Bytes", "v", "REG_SZ\xFF", "no such type"},
  };
  TempDir hive_dir;
  const std::string hive = hive_dir / "HKEY_CURRENT_USER.reg";
  for (const auto& run : runs) {
    SCOPED_TRACE(run[0] + " [" + run[1] + "] " + run[2]);
    ProcessResult on_windows = Put(run);
    ProcessResult native = RunNative(hive, run);
    EXPECT_EQ(on_windows.exit_status, native.exit_status);
  }

  WinePrefix imported(work->path() + "/prefix-imported");
  ASSERT_TRUE(imported.booted());
  imported.Wine({"regedit", "/s", DosPath(hive)});

  const std::string expected = prefix->DumpKey(root);
  // regedit says nothing when it imports nothing: look at what is there.
  EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 20) << expected;
  EXPECT_EQ(imported.DumpKey(root), expected) << "hive file:\n" << ReadFileOrDie(hive);
}

// Names and text in several scripts, with case variants of each, through
// regput.exe into the real registry and through the native build into one
// new (Unicode) hive, which is then imported: the same keys, values,
// spellings, types and UTF-16 bytes.
TEST_F(WineTest, TextInEveryScriptImportsAsRegputExeStoresIt) {
  const std::string root = "Software\\regput-unicode";
  const std::vector<std::vector<std::string>> runs = {
      // Latin-1
      {root + "\\Caf\xC3\xA9", "Pr\xC3\xAAt", "REG_SZ", "\xC3\xA0 \xE2\x82\xAC 5, \xC5\x92uvre"},
      {root + "\\CAF\xC3\x89", "PR\xC3\x8AT", "REG_SZ", "replaced under the capitals"},
      {root + "\\Caf\xC3\xA9", "bytes", "REG_BINARY", "c3a9"},
      {root + "\\Caf\xC3\xA9", "", "REG_SZ", "d\xC3\xA9" "faut"},
      // Greek: final sigma has no capital of its own to the registry
      {root + "\\\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", "\xCE\xA3", "REG_SZ", "\xCE\xBA\xCE\xBB\xCE\xB5\xCE\xB9\xCE\xB4\xCE\xAF"},
      {root + "\\\xCF\x83\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCF\x82", "\xCF\x83", "REG_EXPAND_SZ", "%\xCE\xA3\xCE\x91%"},
      {root + "\\\xCE\xA3\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCE\xA3", "\xCF\x82", "REG_SZ", "another key"},
      // Cyrillic
      {root + "\\\xD0\x94", "\xD0\xB4", "REG_SZ", "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"},
      {root + "\\\xD0\xB4", "\xD0\x94", "REG_SZ", "\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0"},
      // CJK
      {root + "\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE5\x90\x8D\xE5\x89\x8D", "REG_SZ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"},
      // Outside the BMP: surrogates, which the registry does not fold
      {root + "\\\xF0\x9F\x98\x80", "\xF0\x90\x90\x80", "REG_SZ", "\xF0\x9D\x84\x9E music"},
      {root + "\\\xF0\x9F\x98\x80", "\xF0\x90\x90\xA8", "REG_SZ", "its lower case, another name"},
      // Bytes that are not UTF-8
      {root, "broken", "REG_SZ", "a\xFF\xC3" "b"},
      {root, "n\xFF", "REG_EXPAND_SZ", "\xE2\x82"},
      {root, "overlong", "REG_SZ", "\xC0\x80|\xE0\x80\xAF"},
      {root, "surrogate", "REG_SZ", "\xED\xA0\x80|\xF4\x90\x80\x80"},
      {root, "cut", "REG_SZ", "\xF0\x9F\x98z|\xF0\x9F\x98"},
  };
  TempDir hive_dir;
  const std::string hive = hive_dir / "HKEY_CURRENT_USER.reg";
  for (const auto& run : runs) {
    SCOPED_TRACE(run[0] + " [" + run[1] + "]");
    EXPECT_EQ(Put(run).exit_status, 1);
    ProcessResult native = RunNative(hive, run);
    EXPECT_EQ(native.exit_status, 1) << native.err;
  }
  ASSERT_EQ(ReadFileOrDie(hive).substr(0, 2), "\xFF\xFE");

  WinePrefix imported(work->path() + "/prefix-unicode");
  ASSERT_TRUE(imported.booted());
  imported.Wine({"regedit", "/s", DosPath(hive)});
  const std::string expected = prefix->DumpKey(root, true);
  EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 20) << expected;
  EXPECT_EQ(imported.DumpKey(root, true), expected) << "hive file:\n" << HiveTextOf(ReadFileOrDie(hive));
}

// A registry editor's own export as the hive: runs through regput.exe and
// the native build edit the real registry and the exported file alike, and
// the file imports to what the real registry holds. The export keeps its
// form: UTF-16 with its byte-order mark, and every line not edited.
TEST_F(WineTest, ARegistryEditorsExportIsEditedAsTheRegistryIs) {
  const std::string root = "Software\\regput-export";
  const std::vector<std::vector<std::string>> first = {
      {root + "\\Caf\xC3\xA9", "Name", "REG_SZ", "\xCE\xA3 \"quoted\" \\ back"},
      {root + "\\Caf\xC3\xA9", "Lines", "REG_SZ", "one\r\ntwo\n"},
      {root + "\\Caf\xC3\xA9", "Path", "REG_EXPAND_SZ", "%HOME%\\\xE6\x97\xA5"},
      {root + "\\Caf\xC3\xA9\\Deep", "Count", "REG_DWORD", "42"},
      {root + "\\Caf\xC3\xA9\\Deep", "Blob", "REG_BINARY", "00ff10"},
      {root + "\\\xD0\x94", "", "REG_SZ", "default"},
  };
  for (const auto& run : first) ASSERT_EQ(Put(run).exit_status, 1);
  TempDir dir;
  const std::string hive = dir / "export.reg";
  ASSERT_EQ(prefix->Wine({"regedit", "/e", DosPath(hive), "HKEY_CURRENT_USER\\" + root}).exit_status, 0);
  const std::string exported = ReadFileOrDie(hive);
  ASSERT_EQ(exported.substr(0, 2), "\xFF\xFE");

  const std::vector<std::vector<std::string>> then = {
      {root + "\\CAF\xC3\x89", "name", "REG_SZ", "replaced"},
      {root + "\\caf\xC3\xA9", "LINES", "REG_SZ", "one\r\ntwo\n"},  // already so: no change
      {root + "\\Caf\xC3\xA9\\deep\\New", "v", "REG_EXPAND_SZ", "%X%"},
      {root + "\\\xD0\xB4", "Count", "REG_DWORD", "-1"},
      {root + "\\Other", "", "REG_BINARY", ""},
  };
  for (const auto& run : then) {
    SCOPED_TRACE(run[0] + " [" + run[1] + "]");
    ASSERT_EQ(Put(run).exit_status, 1);
    ProcessResult native = RunNative(hive, run);
    EXPECT_EQ(native.exit_status, 1) << native.err;
  }
  const std::string edited = ReadFileOrDie(hive);
  EXPECT_EQ(edited.substr(0, 2), "\xFF\xFE");
  // The export's own lines are all still there, in order.
  const std::string exported_text = HiveTextOf(exported), edited_text = HiveTextOf(edited);
  const std::string kept = exported_text.substr(0, exported_text.find("\"Name\"="));
  EXPECT_EQ(edited_text.substr(0, kept.size()), kept);

  WinePrefix imported(work->path() + "/prefix-export");
  ASSERT_TRUE(imported.booted());
  imported.Wine({"regedit", "/s", DosPath(hive)});
  const std::string expected = prefix->DumpKey(root, true);
  EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 12) << expected;
  EXPECT_EQ(imported.DumpKey(root, true), expected) << "hive file:\n" << edited_text;
}

// The same through the native build into a REGEDIT4 hive: for text that
// Windows-1252 holds, the same keys, values, spellings, types and UTF-16
// bytes; for text it cannot hold, the native build refuses with 1113 and
// stores nothing.
TEST_F(WineTest, ARegedit4HiveTakesWhatWindows1252Holds) {
  const std::string root = "Software\\regput-text";
  const std::vector<std::vector<std::string>> held = {
      {root + "\\Caf\xC3\xA9", "Pr\xC3\xAAt", "REG_SZ", "\xC3\xA0 \xE2\x82\xAC 5, \xC5\x92uvre"},
      {root + "\\CAF\xC3\x89", "PR\xC3\x8AT", "REG_SZ", "replaced under the capitals"},
      {root + "\\caf\xC3\xA9\\\xC3\xBF\xC5\xA1", "\xC3\x9F", "REG_EXPAND_SZ", "%\xC3\xBC%"},
      {root + "\\CAF\xC3\x89\\\xC5\xB8\xC5\xA0", "\xC3\x9F", "REG_SZ", "same key, \xC5\xB8\xC5\xA0"},
      {root + "\\Caf\xC3\xA9", "bytes", "REG_BINARY", "c3a9"},
      {root + "\\Caf\xC3\xA9", "", "REG_SZ", "d\xC3\xA9" "faut"},
  };
  const std::vector<std::vector<std::string>> unheld = {
      {root + "-unheld\\\xCE\xA3", "v", "REG_SZ", "Greek key"},
      {root + "-unheld", "\xD0\x94", "REG_SZ", "Cyrillic name"},
      {root + "-unheld", "cjk", "REG_SZ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {root + "-unheld", "astral", "REG_SZ", "\xF0\x9F\x98\x80"},
      {root + "-unheld", "broken", "REG_SZ", "a\xFF\xC3" "b"},
  };
  TempDir hive_dir;
  const std::string hive = hive_dir / "HKEY_CURRENT_USER.reg";
  WriteFileOrDie(hive, "REGEDIT4\r\n");
  auto run_both = [&](const std::vector<std::string>& run, int native_status) {
    SCOPED_TRACE(run[0] + " [" + run[1] + "]");
    EXPECT_EQ(Put(run).exit_status, 1);
    ProcessResult native = RunNative(hive, run);
    EXPECT_EQ(native.exit_status, native_status) << native.err;
    if (native_status == 0) {
      EXPECT_NE(native.err.find("is REGEDIT4 text (Windows-1252), which cannot hold"),
                std::string::npos)
          << native.err;
    }
  };
  for (const auto& run : held) run_both(run, 1);
  for (const auto& run : unheld) run_both(run, 0);

  WinePrefix imported(work->path() + "/prefix-text");
  ASSERT_TRUE(imported.booted());
  imported.Wine({"regedit", "/s", DosPath(hive)});
  const std::string expected = prefix->DumpKey(root, true);
  EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 7) << expected;
  EXPECT_EQ(imported.DumpKey(root, true), expected) << "hive file:\n" << ReadFileOrDie(hive);
  // The key of a refused value stays, as a key does when its value fails;
  // the values do not.
  EXPECT_EQ(imported.DumpKey(root + "-unheld", true), "[" + root + "-unheld]\n");
}

TEST_F(WineTest, FilesRegeditImportsWholeAreEditedAsTheRegistryIs) {
  ExpectEditedFormsImportAsTheRegistryHolds<char>("prefix-forms");
}

TEST_F(WineTest, UnicodeFilesRegeditImportsWholeAreEditedAsTheRegistryIs) {
  ExpectEditedFormsImportAsTheRegistryHolds<char16_t>("prefix-forms-unicode");
}

TEST_F(WineTest, WhatTheReaderAcceptsImportsAsItReadsIt) {
  ExpectAcceptedLinesImportAsRead<char>("prefix-edges");
}

TEST_F(WineTest, WhatTheReaderAcceptsInAUnicodeHiveImportsAsItReadsIt) {
  ExpectAcceptedLinesImportAsRead<char16_t>("prefix-edges-unicode");
}

// Headers and encodings: each file, with a key of its own, is read by the
// store or refused; imported with regedit, exactly the files it reads give
// their keys, with the values it reads.
TEST_F(WineTest, EveryHeaderAndEncodingTheStoreReadsImportsAsItReadsIt) {
  struct Form {
    const char* what;
    std::string bytes;  // the file up to the section line
  };
  const std::string v5 = "Windows Registry Editor Version 5.00";
  const Form forms[] = {
      {"REGEDIT4", "REGEDIT4\r\n\r\n"},
      {"REGEDIT4 with LF", "REGEDIT4\n\n"},
      {"Version 5 without a BOM", v5 + "\r\n\r\n"},
      {"Version 5 in UTF-16", Utf16Hive(v5 + "\r\n\r\n")},
      {"Version 5 in UTF-16 with LF", Utf16Hive(v5 + "\n\n")},
      {"REGEDIT4 in UTF-16", Utf16Hive("REGEDIT4\r\n\r\n")},
      {"Version 5 after a UTF-8 BOM", "\xEF\xBB\xBF" + v5 + "\r\n\r\n"},
      {"Version 5 in UTF-16 without a BOM", Utf16Bytes(v5 + "\r\n\r\n")},
      {"lower-case REGEDIT4", "regedit4\r\n\r\n"},
      {"Version 4", "Windows Registry Editor Version 4.00\r\n\r\n"},
  };
  const std::string root = "Software\\regput-headers";
  TempDir dir;
  WinePrefix imported(work->path() + "/prefix-headers");
  ASSERT_TRUE(imported.booted());
  std::string expected_wide = "[" + root + "]\n";
  int number = 0, accepted = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    const std::string key = root + "\\h" + std::to_string(number);
    const std::string rest =
        "[HKEY_CURRENT_USER\\" + key + "]\r\n\"k\"=\"caf\xC3\xA9\"\r\n\"p\"=hex(2):41,00,00,00\r\n";
    const bool utf16 = EncodingOf(form.bytes) == HiveEncoding::kUtf16 ||
                       (form.bytes.size() > 1 && form.bytes[1] == '\0');
    // The rest in the form's own encoding; é is Windows-1252 E9 in 8-bit text.
    std::string rest_bytes = rest;
    if (utf16) {
      rest_bytes = Utf16Bytes(rest);
    } else {
      rest_bytes.replace(rest_bytes.find("\xC3\xA9"), 2, "\xE9");
    }
    const std::string file_bytes = form.bytes + rest_bytes;
    bool read = false;
    std::string values;
    if (EncodingOf(file_bytes) == HiveEncoding::kUtf16) {
      TextView<char16_t> units;
      KeyScan<char16_t> scan;
      StoreError error;
      read = Kept(HiveUnitsOf(file_bytes, &units), &error) &&
             Kept(ScanHive<char16_t>(units, {}, &scan), &error);
      if (read) values = ValuesAsRead<char16_t>(units);
    } else {
      KeyScan<char> scan;
      StoreError error;
      read = Kept(ScanHive<char>(file_bytes, {}, &scan), &error);
      if (read) {
        // What the A view gives for an 8-bit hive, seen through the W view:
        // é as U+00E9 and each byte of hex(2) widened.
        values = "\"k\" type=1 size=10 63,00,61,00,66,00,e9,00,00,00\n"
                 "\"p\" type=2 size=8 41,00,00,00,00,00,00,00\n";
      }
    }
    const std::string file = dir / ("h" + std::to_string(number) + ".reg");
    WriteFileOrDie(file, file_bytes);
    imported.Wine({"regedit", "/s", DosPath(file)});
    const std::string got = imported.DumpKey(key, true);
    if (read) {
      ++accepted;
      EXPECT_EQ(got, "[" + key + "]\n" + values);
    } else {
      std::printf("header form refused by the store: %s (regedit imports it: %s)\n", form.what,
                  got.find("\"k\"") == std::string::npos ? "no" : "yes");
    }
    ++number;
  }
  EXPECT_EQ(accepted, 6);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* ci = getenv("CI");
  bool in_ci = ci != nullptr && std::string(ci) == "true";
  std::string missing;
  for (const char* program : {"wine", "wineboot", "wineserver"}) {
    if (FindProgram(program).empty()) missing += std::string(" ") + program;
  }
  for (const std::string& file : {kExe, kDump, kContract, kCaseCheck, kResources, kCodePages}) {
    if (!FileExists(file)) missing += " " + file;
  }
  if (!missing.empty()) {
    std::fprintf(stderr,
                 "\n*****************************************************************\n"
                 "*** THE WINE TESTS DID NOT RUN: missing%s\n"
                 "*** (scripts/test installs Wine and MinGW-w64 and builds the exe)\n"
                 "*****************************************************************\n\n",
                 missing.c_str());
    return in_ci ? 1 : 77;
  }
  TempDir scratch;
  work = &scratch;
  WinePrefix main_prefix(scratch.path() + "/prefix");
  if (!main_prefix.booted()) return 1;
  prefix = &main_prefix;
  return RUN_ALL_TESTS();
}
