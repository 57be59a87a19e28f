// SPDX-License-Identifier: MIT
// A real Wine prefix's user.reg edited offline by the native build, against
// the same runs of regput.exe under Wine in a copy of the prefix: the files
// agree apart from time stamps, and Wine's registry reads the same from
// both, before and after its own save; and no edit is made while a server
// runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "test_util.h"
#include "text_fold.h"
#include "wine_helpers.h"

namespace {

// A copy of `prefix` at `path`, cheaply: the files Wine only reads are
// hard links to the original's; its registry files, which it rewrites (in
// place where they have other links), are copies of their own.
std::string CopyPrefix(const WinePrefix& prefix, const std::string& path) {
  EXPECT_EQ(RunProcess({"/bin/cp", "-al", prefix.path(), path}).exit_status, 0);
  for (const char* file : {"user.reg", "system.reg", "userdef.reg", ".update-timestamp"}) {
    EXPECT_EQ(RunProcess({"/bin/cp", "--remove-destination", prefix.path() + "/" + file,
                          path + "/" + file}).exit_status, 0) << file;
  }
  return path;
}

// The name of a server's folder for the prefix folder `prefix`.
std::string ServerFolderName(const std::string& prefix) {
  struct stat st;
  EXPECT_EQ(stat(prefix.c_str(), &st), 0) << prefix;
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

std::string WithoutStamps(const std::string& text) {
  static const std::regex section(R"((\n\[[^\n]*\]) [0-9]+\n)");
  static const std::regex time("\n#time=[0-9a-f]+\n");
  return std::regex_replace(std::regex_replace(text, section, "$1 T\n"), time, "\n#time=T\n");
}

// A prefix booted once for this suite, its server stopped, and copies of it.
class WineUserRegTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new WinePrefix(work->path() + "/user-reg-base");
    base_->Stop();
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  // A copy of the base prefix, with no server.
  std::unique_ptr<WinePrefix> Copy(const std::string& name) {
    return std::make_unique<WinePrefix>(CopyPrefix(*base_, work->path() + "/" + name), false);
  }

  static ProcessResult Native(const WinePrefix& target, const std::vector<std::string>& args) {
    return RunNative(target.path() + "/user.reg", args, target.env());
  }

  // Makes each run with regput.exe in `via_wine` and offline in `via_tool`,
  // each with the exit status of the other, then stops `via_wine`'s server
  // (which saves its file): the two files agree apart from time stamps.
  // Gives the exit statuses.
  static std::vector<int> RunBothWays(const std::vector<std::vector<std::string>>& runs,
                                      WinePrefix* via_wine, WinePrefix* via_tool) {
    std::vector<int> statuses;
    for (const std::vector<std::string>& run : runs) {
      std::vector<std::string> args = {kExe};
      args.insert(args.end(), run.begin(), run.end());
      const ProcessResult in_wine = via_wine->Wine(args);
      const ProcessResult offline = Native(*via_tool, run);
      EXPECT_EQ(offline.exit_status, in_wine.exit_status) << run[0] << " " << run[1] << ": "
                                                           << offline.err << in_wine.err;
      statuses.push_back(offline.exit_status);
    }
    via_wine->Stop();
    EXPECT_EQ(WithoutStamps(ReadFileOrDie(via_tool->path() + "/user.reg")),
              WithoutStamps(ReadFileOrDie(via_wine->path() + "/user.reg")));
    return statuses;
  }

  // The file `name`.reg holding `bundle` imported in `locale` with regedit
  // /s, with regput.exe and offline, each into a copy of the base prefix;
  // each run's status as an import's; the section of `section` (as Wine
  // writes its line) from each file, without its stamps: regedit's first.
  std::vector<std::string> ImportedInLocale(const std::string& name, const std::string& bundle,
                                            const std::string& locale,
                                            const std::string& section) {
    const std::string path = work->path() + "/" + name + ".reg";
    WriteFileOrDie(path, bundle);
    const std::string dos = DosPath(path);
    std::unique_ptr<WinePrefix> via_regedit = Copy(name + "-regedit");
    std::unique_ptr<WinePrefix> via_exe = Copy(name + "-exe");
    std::unique_ptr<WinePrefix> via_tool = Copy(name + "-tool");
    EXPECT_EQ(via_regedit->WineIn(locale, {"regedit", "/s", dos}).exit_status, 0);
    const ProcessResult exe = via_exe->WineIn(locale, {kExe, "--import", dos});
    EXPECT_EQ(exe.exit_status, 1) << exe.err;
    std::map<std::string, std::string> env = via_tool->env();
    env["LC_ALL"] = locale;
    const ProcessResult offline = RunNative(via_tool->path() + "/user.reg", {"--import", path}, env);
    EXPECT_EQ(offline.exit_status, 1) << offline.err;
    via_regedit->Stop();
    via_exe->Stop();
    std::vector<std::string> sections;
    for (WinePrefix* prefix : {via_regedit.get(), via_exe.get(), via_tool.get()}) {
      const std::string text = ReadFileOrDie(prefix->path() + "/user.reg");
      const std::size_t begin = text.find("\n[" + section + "]");
      sections.push_back(begin == std::string::npos
                             ? std::string("(none)")
                             : WithoutStamps(text.substr(begin, text.find("\n\n", begin + 1) - begin)));
    }
    return sections;
  }

  static WinePrefix* base_;
};
WinePrefix* WineUserRegTest::base_ = nullptr;

std::vector<std::vector<std::string>> Runs() {
  std::string long_text, long_hex;
  for (int i = 0; i < 700; ++i) long_text += "Text \u0416\u00e9\u4e2d" + std::to_string(i) + " ";
  for (int i = 0; i < 1500; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    long_hex += kDigits[(i * 7) % 16];
    long_hex += kDigits[i % 16];
  }
  return {
      {"Software\\Zeta\\Sub", "A\"b\\c[]", "REG_SZ", "x\"y\\z[]\u00e9\u20ac\U0001F600" "1"},
      {"Software\\Zeta\\Sub", "", "REG_EXPAND_SZ", "%PATH%;\u00e9"},
      {"Software\\Zeta\\Sub", "dw", "REG_DWORD", "42"},
      {"Software\\Zeta\\Sub", "le", "REG_DWORD_LITTLE_ENDIAN", "-1"},
      {"Software\\Zeta\\Sub", "bin", "REG_BINARY", long_hex},
      {"Software\\Zeta\\Sub", "empty", "REG_BINARY", ""},
      {"Software\\Zeta\\Sub", "long", "REG_SZ", long_text},
      {"Software\\Zeta\\Sub", "ctl", "REG_SZ", "a\tb\x01" "c\x01" "2\x1b" "e\x7f\r\n"},
      {"Software\\Zeta\\Sub", "b_", "REG_SZ", "order"},
      {"Software\\Zeta\\Sub", "bZ", "REG_SZ", "order"},
      {"Software\\Zeta\\Sub", "DW", "REG_DWORD", "43"},
      {"Software\\Zeta\\Sub", "dw", "REG_DWORD", "43"},  // stored already
      {"Software\\Zeta\\Br[ck]et\"s", "v", "REG_SZ", "a\u00e91a\u00e9z"},
      {"Software\\\u041a\u043b\u044e\u0447\\\u03ba\u03bb\u03b5\u03b9\u03b4\u03af",
       "\u0438\u043c\u044f", "REG_SZ", "\u0442\u0435\u043a\u0441\u0442 \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf"},
      {"Software\\\u4e2d\u6587\\\u65e5\u672c\u8a9e", "\u540d\u524d", "REG_SZ",
       "\u0645\u0631\u062d\u0628\u0627 \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 \U0001F30D"},
      {"control panel\\desktop", "WALLPAPER", "REG_SZ", "C:\\w.bmp"},
      {"CONTROL PANEL\\Desktop", "NewOne", "REG_SZ", "v"},
      {"Control Panel\\Accessibility\\ShowSounds\\Deeper", "x", "REG_DWORD", "7"},
      {"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\New", "", "REG_SZ", "x"},
      {"", "rootval", "REG_SZ", "r"},
      {"AAA\\b\\c\\d", "first", "REG_DWORD", "1"},
      {"zzz", "unknown type", "REG_QWORD", "1"},
      {"Software\\Only\\Key", "", "REG_FOOBAR", ""},
  };
}

TEST_F(WineUserRegTest, OfflineRunsStoreWhatRegputExeStores) {
  std::unique_ptr<WinePrefix> via_wine = Copy("user-reg-wine");
  std::unique_ptr<WinePrefix> via_tool = Copy("user-reg-tool");
  RunBothWays(Runs(), via_wine.get(), via_tool.get());

  // What Wine's registry reads from each, then after its own save of each
  // and a restart.
  const std::string read_wine = via_wine->DumpKey("", true);
  const std::string read_tool = via_tool->DumpKey("", true);
  EXPECT_NE(read_tool.find("\"rootval\""), std::string::npos);
  EXPECT_EQ(read_tool, read_wine);
  via_wine->Stop();
  via_tool->Stop();
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(via_tool->path() + "/user.reg")),
            WithoutStamps(ReadFileOrDie(via_wine->path() + "/user.reg")));
  EXPECT_EQ(via_tool->DumpKey("", true), read_wine);
  via_wine->Stop();
  via_tool->Stop();
}

// A file imported with regedit /s, with regput.exe --import and offline
// with the native build: the three files agree apart from time stamps.
// REGEDIT4 in the prefix's code page (its text types given as bytes too,
// which regedit converts), Version 5 in UTF-16, new and existing keys in
// other spellings, a key without values, the root's values; UTF-16 under a
// REGEDIT4 header.
TEST_F(WineUserRegTest, AnImportStoresWhatRegeditStores) {
  const std::string regedit4 =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bundle\\Deep\\Er]\r\n"
      "\"s\"=\"a\xe9" "b \\\"q\\\"\"\r\n\"e2\"=hex(2):41,e9,00\r\n\"e2nz\"=hex(2):41,e9\r\n"
      "\"m7\"=hex(7):41,00,e9,00,00\r\n\"h1\"=hex(1):41\r\n\"b\"=hex:01,02,\\\r\n  03\r\n"
      "\"d\"=dword:0000000a\r\n\"h4\"=hex(4):01,02,03,04\r\n\"h100\"=hex(100):01\r\n"
      "@=\"default\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Bundle\\Empty]\r\n\r\n"
      "[HKEY_CURRENT_USER\\control panel\\DESKTOP]\r\n\"Wallpaper\"=\"C:\\\\w.bmp\"\r\n"
      "\"NewOne\"=dword:00000001\r\n\r\n"
      "[HKEY_CURRENT_USER]\r\n\"rootval\"=\"r\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Bundle\\Deep\\Er]\r\n\"d\"=dword:0000000b\r\n";
  const std::string version5 = Utf16Hive(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\\u041a\u043b\u044e\u0447\\\u4e2d\u6587]\r\n"
      "\"\u0438\u043c\u044f\"=\"\u0442\u0435\u043a\u0441\u0442 \U0001F30D\"\r\n"
      "\"e2\"=hex(2):41,00,e9,00\r\n\"m7\"=hex(7):41,00,00,00,42,00,00,00,00,00\r\n");
  std::unique_ptr<WinePrefix> via_regedit = Copy("import-regedit");
  std::unique_ptr<WinePrefix> via_exe = Copy("import-exe");
  std::unique_ptr<WinePrefix> via_tool = Copy("import-tool");
  // UTF-16 under a REGEDIT4 header, as prefix scripts write their font
  // replacements: read as Version 5 is, hex(2) as its bytes.
  const std::string utf16_regedit4 = Utf16Hive(
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bundle\\Fonts]\r\n"
      "\"MS Shell Dlg\"=\"Tahoma \u4e2d\"\r\n\"e2\"=hex(2):41,00,e9,00,00,00\r\n");
  for (const std::string& file : {regedit4, version5, utf16_regedit4}) {
    WriteFileOrDie(work->path() + "/import.reg", file);
    const std::string dos = DosPath(work->path() + "/import.reg");
    EXPECT_EQ(via_regedit->Wine({"regedit", "/s", dos}).exit_status, 0);
    const ProcessResult exe = via_exe->Wine({kExe, "--import", dos});
    EXPECT_EQ(exe.exit_status, 1) << exe.err;
    via_exe->Stop();
    const ProcessResult offline = Native(*via_tool, {"--import", work->path() + "/import.reg"});
    EXPECT_EQ(offline.exit_status, 1) << offline.err;
  }
  via_regedit->Stop();
  via_exe->Stop();
  const std::string wanted = WithoutStamps(ReadFileOrDie(via_regedit->path() + "/user.reg"));
  EXPECT_NE(wanted.find("[Software\\\\Bundle\\\\Empty]"), std::string::npos);
  EXPECT_NE(wanted.find("\"e2\"=str(2):\"A\\xe9\""), std::string::npos);
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(via_exe->path() + "/user.reg")), wanted);
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(via_tool->path() + "/user.reg")), wanted);
}

// Each section below `under`, by its path, and its `#time` line.
std::map<std::string, std::string> SectionTimes(const std::string& text, const std::string& under) {
  std::map<std::string, std::string> times;
  static const std::regex kSection("\n\\[([^\\]]*)\\][^\n]*\n(#time=[0-9a-f]+)?");
  for (std::sregex_iterator it(text.begin(), text.end(), kSection), end; it != end; ++it) {
    if ((*it)[1].str().rfind(under, 0) == 0) times[(*it)[1].str()] = (*it)[2].str();
  }
  return times;
}

// The sections below `under` that a change left with another time, or made.
std::vector<std::string> Touched(const std::string& before, const std::string& after,
                                 const std::string& under) {
  const std::map<std::string, std::string> old_times = SectionTimes(before, under);
  std::vector<std::string> touched;
  for (const auto& [path, time] : SectionTimes(after, under)) {
    const auto old = old_times.find(path);
    if (old == old_times.end() || old->second != time) touched.push_back(path);
  }
  return touched;
}

// Deletions, imported in two files with regedit /s, with regput.exe and
// offline: the same sections go, the same keys are touched (a parent whose
// subkey went, a key that lost a value), a parent left with neither values
// nor subkeys gets its section again, a key left with subkeys but no
// values loses its own, and what is not there is no error.
TEST_F(WineUserRegTest, ADeletingImportLeavesWhatRegeditLeaves) {
  const std::string setup =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Tree\\A]\r\n\"x\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Tree\\B\\C]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Only\\Child]\r\n\"c\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\WithVal]\r\n\"v\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\WithVal\\Sub]\r\n\"s\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\ValSub]\r\n\"v\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\ValSub\\Sub]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Values]\r\n\"k\"=\"3\"\r\n\"d\"=\"4\"\r\n@=\"x\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Alone]\r\n\"a\"=\"1\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Zlast\\Sub]\r\n\"z\"=\"1\"\r\n";
  const std::string first =
      "REGEDIT4\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Del\\Tree]\r\n\r\n"
      "[-HKEY_CURRENT_USER\\software\\del\\ONLY\\child]\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Del\\WithVal\\Sub]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\ValSub]\r\n\"V\"=-\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Values]\r\n\"d\" = -\r\n@=-\r\n\"none\"=-\r\n\r\n";
  const std::string second =
      "REGEDIT4\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Alone]\r\n\"none\"=-\r\n@=-\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\New]\r\n\"none\"=-\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Del\\Nothing\\Here]\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Del\\Again]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Del\\Again]\r\n\"back\"=\"1\"\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Del\\Zlast\\Sub]\r\n";
  std::unique_ptr<WinePrefix> via_regedit = Copy("delete-regedit");
  std::unique_ptr<WinePrefix> via_exe = Copy("delete-exe");
  std::unique_ptr<WinePrefix> via_tool = Copy("delete-tool");
  const std::vector<WinePrefix*> prefixes = {via_regedit.get(), via_exe.get(), via_tool.get()};
  const auto import = [&](const std::vector<std::string>& texts) {
    std::vector<std::string> paths, dos;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      paths.push_back(work->path() + "/delete" + std::to_string(i) + ".reg");
      WriteFileOrDie(paths.back(), texts[i]);
      dos.push_back(DosPath(paths.back()));
    }
    std::vector<std::string> regedit = {"regedit", "/s"}, exe = {kExe, "--import"},
                             native = {"--import"};
    regedit.insert(regedit.end(), dos.begin(), dos.end());
    exe.insert(exe.end(), dos.begin(), dos.end());
    native.insert(native.end(), paths.begin(), paths.end());
    EXPECT_EQ(via_regedit->Wine(regedit).exit_status, 0);
    const ProcessResult in_wine = via_exe->Wine(exe);
    EXPECT_EQ(in_wine.exit_status, 1) << in_wine.err;
    const ProcessResult offline = Native(*via_tool, native);
    EXPECT_EQ(offline.exit_status, 1) << offline.err;
    for (WinePrefix* prefix : prefixes) prefix->Stop();
  };
  import({setup});
  std::vector<std::string> before;
  for (WinePrefix* prefix : prefixes) before.push_back(ReadFileOrDie(prefix->path() + "/user.reg"));
  import({first, second});
  const std::string under = "Software\\\\Del";
  const std::string wanted = ReadFileOrDie(via_regedit->path() + "/user.reg");
  const std::vector<std::string> touched = Touched(before[0], wanted, under);
  EXPECT_EQ(touched, (std::vector<std::string>{
                         "Software\\\\Del\\\\Again", "Software\\\\Del\\\\New",
                         "Software\\\\Del\\\\Only", "Software\\\\Del\\\\Values",
                         "Software\\\\Del\\\\WithVal", "Software\\\\Del\\\\Zlast"}));
  for (std::size_t i = 1; i < prefixes.size(); ++i) {
    SCOPED_TRACE(prefixes[i]->path());
    const std::string after = ReadFileOrDie(prefixes[i]->path() + "/user.reg");
    EXPECT_EQ(WithoutStamps(after), WithoutStamps(wanted));
    EXPECT_EQ(Touched(before[i], after, under), touched);
  }
  // Value deletions alone, which the offline import plans in one pass: a
  // value deleted and stored again, one stored and deleted in the same
  // section, the only value of a key with a subkey, one not there.
  import({"REGEDIT4\r\n\r\n"
          "[HKEY_CURRENT_USER\\Software\\Del\\Three\\Sub]\r\n\"s\"=\"1\"\r\n\r\n"
          "[HKEY_CURRENT_USER\\Software\\Del\\Three]\r\n\"only\"=\"1\"\r\n\"only\"=-\r\n\r\n"
          "[HKEY_CURRENT_USER\\Software\\Del\\Values]\r\n\"k\"=-\r\n\"K\"=\"again\"\r\n"
          "@=\"new\"\r\n\"zz\"=-\r\n\r\n"
          "[HKEY_CURRENT_USER\\Software\\Del\\Alone]\r\n\"b\"=\"2\"\r\n\"b\"=-\r\n"});
  const std::string third = ReadFileOrDie(via_regedit->path() + "/user.reg");
  EXPECT_NE(third.find("[Software\\\\Del\\\\Three\\\\Sub]"), std::string::npos);
  EXPECT_EQ(third.find("[Software\\\\Del\\\\Three]"), std::string::npos);
  for (std::size_t i = 1; i < prefixes.size(); ++i) {
    SCOPED_TRACE(prefixes[i]->path());
    EXPECT_EQ(WithoutStamps(ReadFileOrDie(prefixes[i]->path() + "/user.reg")),
              WithoutStamps(third));
  }
}

// A user.reg whose second line names the user as Wine wrote it before the
// REGISTRY root (many tools' fixtures hold it) is the user's file still:
// Wine reads it whole, and so a run and an import edit it, the line as it
// was (Wine rewrites it at its next save), and Wine reads every value.
TEST_F(WineUserRegTest, TheOlderFormOfTheUsersHeaderIsEdited) {
  std::unique_ptr<WinePrefix> prefix = Copy("old-header");
  const std::string path = prefix->path() + "/user.reg";
  std::string text = ReadFileOrDie(path);
  const std::string modern = ";; All keys relative to REGISTRY\\\\User\\\\";
  const std::size_t at = text.find(modern);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, modern.size(), ";; All keys relative to \\\\User\\\\");
  WriteFileOrDie(path, text);
  const ProcessResult run = Native(*prefix, {"Software\\OldHeader", "run", "REG_SZ", "1"});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  WriteFileOrDie(work->path() + "/old-header.reg",
                 "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\OldHeader]\r\n\"import\"=\"2\"\r\n");
  const ProcessResult import = Native(*prefix, {"--import", work->path() + "/old-header.reg"});
  EXPECT_EQ(import.exit_status, 1) << import.err;
  EXPECT_NE(ReadFileOrDie(path).find(";; All keys relative to \\\\User\\\\S-"), std::string::npos);
  const std::string read = prefix->DumpKey("Software\\OldHeader", false);
  EXPECT_NE(read.find("run"), std::string::npos) << read;
  EXPECT_NE(read.find("import"), std::string::npos) << read;
  // A key of the file that neither run touched is read as well.
  EXPECT_NE(prefix->DumpKey("Control Panel\\Desktop", false).find("Wallpaper"), std::string::npos);
  prefix->Stop();
}

// regput.exe's import read as the Linux build's is: a file that cannot be
// read named with the system's text and one line end (the text's own is
// taken off), and a file of exactly the limit read, one byte more refused
// by its size.
TEST_F(WineUserRegTest, AnImportsFileIsReadUnderWineAsOnLinux) {
  std::unique_ptr<WinePrefix> prefix = Copy("import-read");
  const std::string missing = DosPath(work->path() + "/missing.reg");
  const ProcessResult none = prefix->Wine({kExe, "--import", missing});
  EXPECT_EQ(none.exit_status, 0);
  EXPECT_NE(none.err.find(": Registry file cannot be read: " + missing + ": "), std::string::npos)
      << none.err;
  // One line, ended once.
  ASSERT_GE(none.err.size(), 3u);
  EXPECT_EQ(none.err.find('\n'), none.err.size() - 1) << none.err;
  EXPECT_EQ(none.err.find('\r'), none.err.size() - 2) << none.err;
  const std::string file = work->path() + "/huge.reg";
  WriteFileOrDie(file, "REGEDIT4\r\n");
  const struct {
    long long size;
    const char* says;
  } sizes[] = {{256LL << 20, "line 2: NUL character (not hive text); nothing was stored."},
               {(256LL << 20) + 1, ": larger than 256 MiB"}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(truncate(file.c_str(), c.size), 0);
    const ProcessResult r = prefix->Wine({kExe, "--import", DosPath(file)});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  unlink(file.c_str());
  prefix->Stop();
}

// In a 64-bit prefix regput.exe runs as a 32-bit program: below a key with
// a Wow6432Node subkey its writes land in that subkey.
TEST_F(WineUserRegTest, InA64BitPrefixWritesLandWhereTheyLandForRegputExe) {
  WinePrefix base64(work->path() + "/user-reg-base64", true, "win64");
  ASSERT_TRUE(base64.booted());
  ASSERT_EQ(base64.Wine({"reg", "add", "HKCU\\Software\\Vendor\\Wow6432Node\\Inner", "/v",
                         "w", "/d", "c", "/f", "/reg:64"}).exit_status, 0);
  base64.Stop();
  ASSERT_NE(ReadFileOrDie(base64.path() + "/user.reg").find("#arch=win64"), std::string::npos);
  auto copy = [&](const std::string& name) {
    return std::make_unique<WinePrefix>(CopyPrefix(base64, work->path() + "/" + name), false,
                                        "win64");
  };
  std::unique_ptr<WinePrefix> via_wine = copy("user-reg-wine64");
  std::unique_ptr<WinePrefix> via_tool = copy("user-reg-tool64");
  const std::vector<std::vector<std::string>> runs = {
      {"Software\\Vendor\\Thing", "v", "REG_SZ", "a"},
      {"software\\VENDOR", "g", "REG_SZ", "b"},
      {"software\\vendor\\deeper\\x", "v", "REG_DWORD", "3"},
      {"Software\\Vendor\\Wow6432Node\\Explicit", "v", "REG_SZ", "d"},
      {"Software\\Test64", "v", "REG_SZ", "c"},
      {"Software\\Classes\\CLSID\\{y}", "v", "REG_SZ", "e"},
  };
  for (int status : RunBothWays(runs, via_wine.get(), via_tool.get())) EXPECT_EQ(status, 1);
  const std::string tool_file = ReadFileOrDie(via_tool->path() + "/user.reg");
  EXPECT_NE(tool_file.find("[Software\\\\Vendor\\\\Wow6432Node\\\\Thing]"), std::string::npos);
  EXPECT_NE(tool_file.find("[Software\\\\Test64]"), std::string::npos);
  EXPECT_EQ(via_tool->DumpKey("Software", true), via_wine->DumpKey("Software", true));
  via_wine->Stop();
  via_tool->Stop();
}

// Where two large texts first differ, as a few lines of each (a diff of
// megabytes would take more memory than the machine has); empty where they
// are the same.
std::string FirstDifference(const std::string& got, const std::string& wanted) {
  if (got == wanted) return "";
  std::size_t at = 0;
  while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) ++at;
  const std::size_t from = got.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t begin = from == std::string::npos ? 0 : from + 1;
  return "got:\n" + got.substr(begin, 300) + "\nwanted:\n" + wanted.substr(begin, 300);
}

// What Wine changes in system.reg each time it starts, whatever is imported.
std::string WithoutStartStamps(const std::string& text) {
  static const std::regex kDriverDate("\n\"DriverDateData\"=hex:[0-9a-f,]*");
  return WithoutStamps(std::regex_replace(text, kDriverDate, "\n\"DriverDateData\"=T"));
}

// The machine's keys of a bundle go into the prefix's system.reg, where
// regedit /s puts them, in a 32-bit and a 64-bit prefix: in the 32-bit
// view (Wow6432Node below Software), through the link keys of that view to
// the 64-bit keys they are (the font registry), and into the Classes both
// views share; a deletion through a link; the user's keys of the same
// files into user.reg. regedit, regput.exe and the offline run agree on
// both files.
TEST_F(WineUserRegTest, TheMachinesKeysLandWhereRegeditPutsThem) {
  const std::string bundle =
      "REGEDIT4\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n"
      "\"Tahoma (TrueType)\"=\"tahoma.ttf\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n"
      "\"PATH\"=\"C:\\\\windows\\\\system32;C:\\\\windows;C:\\\\tools\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\NewVendor\\App]\r\n\"Installed\"=dword:00000001\r\n\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\NewVendor\\Gone]\r\n\r\n"
      "[hkey_local_machine\\Software\\Wine]\r\n\"Version\"=\"win10\"\r\n\r\n"
      // Classes, which Wine shares between the views: a new key and a value
      // of Classes itself are the 64-bit view's, CLSID the 32-bit one's;
      // one made and deleted through the 32-bit view's link, and a new key
      // named below the 32-bit Classes.
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.regputext]\r\n@=\"regput.file\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes]\r\n\"RegputShared\"=\"1\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}"
      "\\InprocServer32]\r\n@=\"regput.dll\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00000000-1111-2222-3333-555555555555}]"
      "\r\n@=\"gone\"\r\n\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{00000000-1111-2222-3333-555555555555}]"
      "\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\.regputnamed]\r\n@=\"x\"\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides]\r\n\"d3d9\"=\"native\"\r\n";
  WriteFileOrDie(work->path() + "/machine.reg", bundle);
  const std::string dos = DosPath(work->path() + "/machine.reg");
  WinePrefix base64(work->path() + "/machine-base64", true, "win64");
  ASSERT_TRUE(base64.booted());
  base64.Stop();
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "64-bit prefix" : "32-bit prefix");
    const auto copy = [&](const std::string& name) {
      const std::string path = work->path() + "/" + name + (wide ? "64" : "32");
      return wide ? std::make_unique<WinePrefix>(CopyPrefix(base64, path), false, "win64")
                  : std::make_unique<WinePrefix>(CopyPrefix(*base_, path), false);
    };
    std::unique_ptr<WinePrefix> via_regedit = copy("machine-regedit");
    std::unique_ptr<WinePrefix> via_exe = copy("machine-exe");
    std::unique_ptr<WinePrefix> via_tool = copy("machine-tool");
    EXPECT_EQ(via_regedit->Wine({"regedit", "/s", dos}).exit_status, 0);
    const ProcessResult exe = via_exe->Wine({kExe, "--import", dos});
    EXPECT_EQ(exe.exit_status, 1) << exe.err;
    // Started once as the others were, for the keys Wine's start adds.
    via_tool->Wine({"cmd", "/c", "rem"});
    via_tool->Stop();
    const ProcessResult offline = Native(*via_tool, {"--import", work->path() + "/machine.reg"});
    EXPECT_EQ(offline.exit_status, 1) << offline.err;
    via_regedit->Stop();
    via_exe->Stop();
    for (const std::string file : {"/system.reg", "/user.reg"}) {
      SCOPED_TRACE(file);
      const std::string wanted = WithoutStartStamps(ReadFileOrDie(via_regedit->path() + file));
      EXPECT_EQ(FirstDifference(WithoutStartStamps(ReadFileOrDie(via_exe->path() + file)), wanted),
                "");
      EXPECT_EQ(
          FirstDifference(WithoutStartStamps(ReadFileOrDie(via_tool->path() + file)), wanted), "");
    }
    const std::string machine = ReadFileOrDie(via_tool->path() + "/system.reg");
    EXPECT_NE(machine.find(wide ? "[Software\\\\Wow6432Node\\\\NewVendor\\\\App]"
                                : "[Software\\\\NewVendor\\\\App]"),
              std::string::npos);
    // The shared Classes: the new key the 64-bit view's, CLSID the 32-bit
    // view's, the key deleted gone.
    EXPECT_NE(machine.find("[Software\\\\Classes\\\\.regputext]"), std::string::npos);
    EXPECT_NE(machine.find(wide ? "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{00000000-1111-"
                                  "2222-3333-444444444444}\\\\InprocServer32]"
                                : "[Software\\\\Classes\\\\CLSID\\\\{00000000-1111-2222-3333-"
                                  "444444444444}\\\\InprocServer32]"),
              std::string::npos);
    EXPECT_EQ(machine.find("555555555555"), std::string::npos);
    // The 64-bit Fonts, which the 32-bit view's links to.
    const std::size_t fonts = machine.find("[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Fonts]");
    ASSERT_NE(fonts, std::string::npos);
    EXPECT_NE(machine.find("\"Tahoma (TrueType)\"=\"tahoma.ttf\"", fonts), std::string::npos);
    EXPECT_NE(via_tool->DumpKey("Software\\Wine\\DllOverrides").find("d3d9"), std::string::npos);
    via_tool->Stop();
  }
}

// Wine's reading of a string value as user.reg holds it: its UTF-16
// units, the escapes \xNNNN read, or none where it holds anything else.
std::optional<std::u16string> EscapedUnits(const std::string& text, const std::string& name) {
  const std::string start = "\n\"" + name + "\"=\"";
  std::size_t at = text.find(start);
  if (at == std::string::npos) return std::nullopt;
  std::u16string units;
  for (at += start.size(); at < text.size() && text[at] != '"';) {
    if (text.compare(at, 2, "\\x") == 0) {
      std::size_t end = at + 2;
      while (end < text.size() && end < at + 6 && std::isxdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
      }
      units.push_back(static_cast<char16_t>(std::stoul(text.substr(at + 2, end - at - 2), nullptr, 16)));
      at = end;
    } else if (text[at] == '\\') {
      return std::nullopt;
    } else {
      units.push_back(static_cast<unsigned char>(text[at++]));
    }
  }
  return units;
}

// A REGEDIT4 bundle in each code page of two-byte characters, under the
// locale Wine gives it, as prefix tools for East Asian games feed
// regedit /s: keys, names and strings whose second bytes are backslashes
// and brackets of the grammar (ソ, 表, ー in 932; 乗 in 936; 功, 許 in
// 950), escapes among them, text types given as bytes; and every pair of
// bytes the page reads as a character, and every byte of its own. regedit,
// regput.exe and the offline run agree on the file; and each pair the tool
// refuses after a lead byte is one Wine reads as no character of the
// system's map (its default character, or private use).
TEST_F(WineUserRegTest, DoubleByteImportsAsRegeditReadsThem) {
  const struct {
    unsigned code_page;
    std::string locale;
    bool (*is_lead)(unsigned);  // as Wine reads the page
    char16_t undefined_as;
    std::string key;      // in the page's bytes
    std::string section;  // as user.reg holds it
    std::string values;   // lines of the page's bytes
    std::string sample;   // a value line as user.reg holds it
  } cases[] = {
      {932, "ja_JP.UTF-8",
       [](unsigned b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }, u'\u30fb',
       "\x83\x5c\x83\x74\x83\x67\\\x95\x5c", "Software\\\\\\x30bd\\x30d5\\x30c8\\\\\\x8868",
       "\"\x83\x5c\x81\x5b\"=\"\x95\x5c\\\\\x83\x5c \\\"q\\\" \x81\x79\"\r\n"
       "@=hex(2):25,00,83,5c\r\n\"m\"=hex(7):83,5c,00,95,5c,00,00\r\n",
       "\"\\x30bd\\x30fc\"=\"\\x8868\\\\\\x30bd \\\"q\\\" \\x3010\""},
      {936, "zh_CN.UTF-8", [](unsigned b) { return b >= 0x81 && b <= 0xfe; }, u'?',
       "\x81\x5c\\\x81\x5b", "Software\\\\\\x4e57\\\\\\x4e55",
       "\"\x81\x5c\"=\"\x81\x5b\\\\\x80 \\\"q\\\"\"\r\n@=hex(2):25,00,81,5c\r\n",
       "\"\\x4e57\"=\"\\x4e55\\\\\\x20ac \\\"q\\\"\""},
      {949, "ko_KR.UTF-8", [](unsigned b) { return b >= 0x81 && b <= 0xfe; }, u'?',
       "\xc7\xd1\xb1\xb9\\\x81\x41", "Software\\\\\\xd55c\\xad6d\\\\\\xac02",
       "\"\xc7\xd1\"=\"\x81\x41\\\\ \\\"q\\\"\"\r\n@=hex(2):25,00,c7,d1\r\n",
       "\"\\xd55c\"=\"\\xac02\\\\ \\\"q\\\"\""},
      {950, "zh_TW.UTF-8", [](unsigned b) { return b >= 0x81 && b <= 0xfe; }, u'?',
       "\xa5\x5c\\\xb3\x5c", "Software\\\\\\x529f\\\\\\x8a31",
       "\"\xa5\x5c\"=\"\xb3\x5c\\\\\xa1\x5d \\\"q\\\"\"\r\n@=hex(2):25,00,a5,5c\r\n",
       "\"\\x529f\"=\"\\x8a31\\\\\\xff08 \\\"q\\\"\""},
  };
  const auto hex = [](const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      text += std::string(i == 0 ? "" : i % 24 == 0 ? ",\\\r\n  " : ",") + kDigits[b >> 4] +
              kDigits[b & 15];
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    if (!HasLocale(c.locale.c_str())) {
      ADD_FAILURE() << c.locale << " is not made (scripts/test makes it)";
      continue;
    }
    const std::string name = "cp" + std::to_string(c.code_page);
    std::string valid_pairs, singles;
    std::vector<std::string> undefined;
    for (unsigned lead = 0x80; lead <= 0xff; ++lead) {
      std::u16string units;
      std::size_t bad_at = 0;
      const bool alone = MultiByteToUtf16(c.code_page, std::string(1, static_cast<char>(lead)),
                                          &units, &bad_at);
      if (alone) singles += static_cast<char>(lead);
      for (unsigned second = 0x40; second <= 0xfe; ++second) {
        const std::string pair = {static_cast<char>(lead), static_cast<char>(second)};
        const bool read = MultiByteToUtf16(c.code_page, pair, &units, &bad_at);
        if (read && units.size() == 1) {
          valid_pairs += pair;
        } else if (!read && bad_at == 0 && !alone && c.is_lead(lead) && second != 0x7f) {
          undefined.push_back(pair);
        }
      }
    }
    ASSERT_GT(valid_pairs.size() / 2, 9000u);
    std::string bundle = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\" + c.key + "]\r\n" + c.values;
    for (std::size_t at = 0, n = 0; at < valid_pairs.size(); at += 400, ++n) {
      bundle += "\"pairs" + std::to_string(n) + "\"=hex(1):" + hex(valid_pairs.substr(at, 400)) +
                "\r\n";
    }
    if (!singles.empty()) bundle += "\"singles\"=hex(1):" + hex(singles) + "\r\n";
    const std::vector<std::string> sections = ImportedInLocale(name, bundle, c.locale, c.section);
    EXPECT_NE(sections[0].find(c.sample), std::string::npos) << sections[0].substr(0, 400);
    EXPECT_EQ(FirstDifference(sections[1], sections[0]), "");
    EXPECT_EQ(FirstDifference(sections[2], sections[0]), "");

    // The pairs the tool refuses, as regedit reads them.
    std::string all_undefined;
    for (const std::string& pair : undefined) all_undefined += pair;
    const std::string undefined_file = work->path() + "/" + name + "-undefined.reg";
    WriteFileOrDie(undefined_file,
                   "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Undefined]\r\n\"u\"=hex(1):" +
                       hex(all_undefined) + "\r\n");
    std::unique_ptr<WinePrefix> undefined_read = Copy(name + "-undefined");
    EXPECT_EQ(undefined_read->WineIn(c.locale, {"regedit", "/s", DosPath(undefined_file)}).exit_status,
              0);
    undefined_read->Stop();
    const std::optional<std::u16string> read_as =
        EscapedUnits(ReadFileOrDie(undefined_read->path() + "/user.reg"), "u");
    ASSERT_TRUE(read_as.has_value());
    EXPECT_EQ(read_as->size(), undefined.size());
    for (std::size_t i = 0; i < read_as->size() && i < undefined.size(); ++i) {
      const char16_t unit = (*read_as)[i];
      if (unit != c.undefined_as && !(unit >= 0xe000 && unit <= 0xf8ff)) {
        ADD_FAILURE() << "Wine reads " << hex(undefined[i]) << " as U+" << std::hex
                      << static_cast<unsigned>(unit) << ", which the tool refuses";
        break;
      }
    }
    std::unique_ptr<WinePrefix> via_tool = Copy(name + "-refusing");
    std::map<std::string, std::string> env = via_tool->env();
    env["LC_ALL"] = c.locale;
    const ProcessResult refused = RunNative(via_tool->path() + "/user.reg", {"--import", undefined_file}, env);
    EXPECT_EQ(refused.exit_status, 0);
    EXPECT_NE(refused.err.find("line 4: text data of bytes that code page " +
                               std::to_string(c.code_page) + " does not read"),
              std::string::npos)
        << refused.err;
  }
}

// Where Wine gives the locale UTF-8 (hi_IN), a REGEDIT4 bundle is UTF-8:
// regedit, regput.exe and the offline run agree on Devanagari, Japanese and
// a character beyond the BMP in keys, names, strings and text given as
// bytes.
TEST_F(WineUserRegTest, Utf8ImportsAsRegeditReadsItWhereWineGivesTheLocaleUtf8) {
  const std::string bundle =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\x82"
      "\xe0\xa4\xa6\xe0\xa5\x80\\\xe8\xa1\xa8]\r\n"
      "\"\xf0\x9f\x98\x80\"=\"\xe0\xa4\x95\\\\\xe3\x82\xbd \\\"q\\\"\"\r\n"
      "\"h\"=hex(2):25,e0,a4,95,25\r\n\"m\"=hex(7):e8,a1,a8,00,f0,9f,8c,8d,00,00\r\n";
  const std::vector<std::string> sections = ImportedInLocale(
      "utf8", bundle, "hi_IN.UTF-8",
      "Software\\\\\\x939\\x93f\\x902\\x926\\x940\\\\\\x8868");
  EXPECT_NE(sections[0].find("\\xd83d\\xde00"), std::string::npos) << sections[0];
  EXPECT_EQ(FirstDifference(sections[1], sections[0]), "");
  EXPECT_EQ(FirstDifference(sections[2], sections[0]), "");
}

TEST_F(WineUserRegTest, NewUserRegIsReadByWine) {
  std::unique_ptr<WinePrefix> fresh = Copy("user-reg-new");
  ASSERT_EQ(unlink((fresh->path() + "/user.reg").c_str()), 0);
  ProcessResult r = Native(*fresh, {"Software\\New", "v", "REG_SZ", "\u00e9t\u00e9"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(fresh->DumpKey("Software\\New", true),
            "[Software\\New]\n\"v\" type=1 size=8 e9,00,74,00,e9,00,00,00\n");
  fresh->Stop();
}

// What Wine reads whole is edited, not refused: text after a section's
// seconds, and a last line without its line end; Wine reads every value,
// the old and the new, afterwards.
TEST_F(WineUserRegTest, FormsWineReadsWholeAreEdited) {
  std::unique_ptr<WinePrefix> target = Copy("user-reg-forms");
  const std::string file = target->path() + "/user.reg";
  WriteFileOrDie(file, ReadFileOrDie(file) +
                           "\n[Software\\\\Junk] 1798262339 junk\n\"a\"=\"1\"\n"
                           "\n[Software\\\\Last] 5\n\"e\"=dword:00000007");
  const std::vector<std::string> runs[] = {{"Software\\Junk", "b", "REG_SZ", "2"},
                                           {"Software\\Last", "f", "REG_DWORD", "3"}};
  for (const std::vector<std::string>& run : runs) {
    ProcessResult r = Native(*target, run);
    EXPECT_EQ(r.exit_status, 1) << run[0] << ": " << r.err;
  }
  const std::string edited = ReadFileOrDie(file);
  EXPECT_NE(edited.find(" junk\n"), std::string::npos) << "the text after the seconds went";
  EXPECT_EQ(target->DumpKey("Software\\Junk"),
            "[Software\\Junk]\n\"a\" type=1 size=2 31,00\n\"b\" type=1 size=2 32,00\n");
  EXPECT_EQ(target->DumpKey("Software\\Last"),
            "[Software\\Last]\n\"e\" type=4 size=4 07,00,00,00\n\"f\" type=4 size=4 03,00,00,00\n");
  target->Stop();
}

TEST_F(WineUserRegTest, NoEditWhileAServerRuns) {
  std::unique_ptr<WinePrefix> target = Copy("user-reg-busy");
  const std::string file = target->path() + "/user.reg";
  const std::string before = ReadFileOrDie(file);
  // A server as Wine starts one, and one started with another TMPDIR, whose
  // lock is in a folder the tool does not look in.
  const std::string other_tmp = target->path() + ".other-tmp";
  mkdir(other_tmp.c_str(), 0700);
  const std::pair<std::string, std::string> servers[] = {
      {target->env().at("TMPDIR"), "a Wine server holds "},
      {other_tmp, "a running wineserver has the prefix "}};
  for (const auto& [tmpdir, how] : servers) {
    std::map<std::string, std::string> env = target->env();
    env["TMPDIR"] = tmpdir;
    ASSERT_EQ(RunProcess({FindProgram("wineserver"), kServerLinger}, env).exit_status, 0);
    ProcessResult r = Native(*target, {"Software\\Busy", "v", "REG_SZ", "lost"});
    EXPECT_EQ(r.exit_status, 0) << tmpdir;
    EXPECT_NE(r.err.find("The registry hive is in use by a running Wine server"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(how), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wineserver -k"), std::string::npos) << r.err;
    // What works: the server's process, and its TMPDIR where it is not the
    // run's, without which wineserver -k does not reach it.
    const std::smatch pid = [&] {
      std::smatch m;
      std::regex_search(r.err, m, std::regex("\\(process ([0-9]+)\\)"));
      return m;
    }();
    ASSERT_FALSE(pid.empty()) << r.err;
    EXPECT_NE(r.err.find("; or kill " + pid[1].str()), std::string::npos) << r.err;
    const bool named_tmpdir = r.err.find("TMPDIR=" + other_tmp + " (the server's)") != std::string::npos;
    EXPECT_EQ(named_tmpdir, tmpdir == other_tmp) << r.err;
    if (tmpdir == other_tmp) {
      env["WINEPREFIX"] = target->path();
      ASSERT_EQ(RunProcess({FindProgram("wineserver"), "-k"}, env).exit_status, 0);
      EXPECT_EQ(RunProcess({FindProgram("wineserver"), "-w"}, env).exit_status, 0);
      // Gone, or a zombie that nobody has waited for yet.
      const std::string proc = "/proc/" + pid[1].str() + "/stat";
      const std::string stat = FileExists(proc) ? ReadFileOrDie(proc) : "";
      EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos)
          << "the advice left the server running: " << stat;
    }
    EXPECT_EQ(ReadFileOrDie(file), before) << tmpdir;
    RunProcess({FindProgram("wineserver"), "-k"}, env);
    RunProcess({FindProgram("wineserver"), "-w"}, env);
  }
  // Once it has gone the edit is made, and Wine reads it.
  ProcessResult r = Native(*target, {"Software\\Busy", "v", "REG_SZ", "kept"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(target->DumpKey("Software\\Busy").find("6b,65,70,74,00"), std::string::npos);
  target->Stop();
}

// A Wine process still starting when its server was killed is no client the
// server ends; stopping the prefix must end it too, or it outlives the suite.
TEST_F(WineUserRegTest, StoppingAPrefixEndsWhatOutlivedItsServer) {
  std::unique_ptr<WinePrefix> target = Copy("user-reg-outlived");
  const pid_t straggler = StartProcess({"/bin/sleep", "600"}, target->env());
  target->Stop();
  int status = 0;
  const bool ended = waitpid(straggler, &status, WNOHANG) == straggler;
  EXPECT_TRUE(ended) << "Stop() left it running";
  if (!ended) {
    kill(straggler, SIGKILL);
    WaitForProcess(straggler, "a process Stop() left");
  }
  EXPECT_TRUE(!ended || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
}

TEST_F(WineUserRegTest, AServerStartingWaitsForTheLockTheToolHolds) {
  std::unique_ptr<WinePrefix> target = Copy("user-reg-wait");
  // Wine names its folder below TMPDIR on its first run; a run of the tool
  // then makes the server's folder and lock in it, where Wine will look.
  target->DumpKey("Software");
  target->Stop();
  RunProcess({"/bin/sh", "-c", "rm -rf \"$0\"/wine-*/server-*", target->env().at("TMPDIR")});
  ProcessResult r = Native(*target, {"Software\\Wait", "v", "REG_SZ", "x"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  const std::string lock = target->env().at("TMPDIR") + "/" +
                           ReadFileOrDie(target->path() + "/wineserver") + "/" +
                           ServerFolderName(target->path()) + "/lock";
  // Held as the tool holds it during an edit.
  const int fd = open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << lock;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &whole), 0);
  std::vector<std::string> argv = {FindProgram("wine"), kDump, "Software\\Wait"};
  const pid_t wine = StartProcess(argv, target->env());
  sleep(3);
  int status = 0;
  EXPECT_EQ(waitpid(wine, &status, WNOHANG), 0) << "Wine did not wait for the lock";
  close(fd);
  EXPECT_EQ(WaitForProcess(wine, "wine after the lock"), 0);
  target->Stop();
}

// After /tmp or TMPDIR was emptied (a reboot, a fresh container) Wine makes
// its server's folders again when it starts; a Wine started during a run
// must wait for the edit rather than load the old file and later save it
// over the edit; so must one started on a prefix without its wineserver
// file. A large file, so that the run lasts long enough to race.
TEST_F(WineUserRegTest, AWineStartedDuringARunLosesNothing) {
  std::unique_ptr<WinePrefix> target = Copy("user-reg-race");
  target->DumpKey("Software");  // Debian's Wine names its folder below TMPDIR
  target->Stop();
  const std::string file = target->path() + "/user.reg";
  std::string text = ReadFileOrDie(file);
  for (int i = 0; text.size() < (40u << 20); ++i) {
    text += "\n[Software\\\\Filler\\\\Key" + std::to_string(i) +
            "] 1798262339\n#time=1dd950d6694a40c\n\"v\"=\"" + std::string(200, 'x') + "\"\n";
  }
  WriteFileOrDie(file, text);
  const std::string server = ServerFolderName(target->path());
  std::map<std::string, std::string> env = target->env();
  env["REGPUT_HIVE"] = file;
  // Each way twice: the prefix with its wineserver file, and without it (a
  // prefix copied without it), where Debian's Wine would pick a new folder
  // were the file not made first.
  for (const bool file_gone : {false, true}) {
    SCOPED_TRACE(file_gone ? "no wineserver file" : "the wineserver file kept");
    int stored = 0;
    for (int round = 0; round < 8; ++round) {
      const std::string n = std::to_string(round) + (file_gone ? "g" : "");
      SCOPED_TRACE("round " + n);
      // The prefix's own folders only: the other tests' servers stay.
      RunProcess({"/bin/sh", "-c", "rm -rf \"$0\"/wine-* \"/tmp/.wine-$(id -u)/$1\"",
                  env.at("TMPDIR"), server});
      if (file_gone) unlink((target->path() + "/wineserver").c_str());
      const pid_t tool =
          StartProcess({kNativeTool, "Software\\Race", "r" + n, "REG_SZ", "v" + n}, env);
      usleep(static_cast<useconds_t>(round) * 4000);
      const ProcessResult wine =
          target->Wine({"reg", "add", "HKCU\\Software\\Other", "/v", "o" + n, "/d", "x", "/f"});
      const int status = WaitForProcess(tool, "a run beside Wine", kToolTimeLimitSeconds);
      target->Stop();
      const std::string after = ReadFileOrDie(file);
      EXPECT_EQ(wine.exit_status, 0) << wine.err;
      EXPECT_NE(after.find("\"o" + n + "\"=\"x\""), std::string::npos) << "Wine's own value lost";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
        ++stored;
        EXPECT_NE(after.find("\"r" + n + "\"=\"v" + n + "\""), std::string::npos)
            << "a value reported written was lost";
      }
    }
    // A run that Wine's server beat is refused, which loses nothing; on a
    // loaded machine more are, but not most.
    EXPECT_GE(stored, 3);
  }
}

}  // namespace
