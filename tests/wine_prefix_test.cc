// SPDX-License-Identifier: MIT
// The built tool on a Wine prefix's user.reg, in a folder laid out as Wine
// lays out a prefix and its server's folders; without Wine itself (the Wine
// suite runs the real one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "regedit_hive.h"
#include "test_util.h"

namespace {

const std::string kTool = REGPUT_BINARY;
const std::string kHeader = "WINE REGISTRY Version 2\n";
const std::string kUserHead =
    kHeader + ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win32\n";

// Time stamps as "T", for comparing files.
std::string WithoutStamps(const std::string& text) {
  static const std::regex section(R"((\n\[[^\n]*\]) [0-9]+\n)");
  static const std::regex time("\n#time=[0-9a-f]+\n");
  std::string out = std::regex_replace(text, section, "$1 T\n");
  out = std::regex_replace(out, time, "\n#time=T\n");
  return std::regex_replace(out, time, "\n#time=T\n");
}

class WinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(prefix().c_str(), 0755);
    mkdir((prefix() + "/drive_c").c_str(), 0755);
    mkdir((dir_ / "tmp").c_str(), 0700);
    mkdir(server_parent().c_str(), 0700);
    WriteFileOrDie(prefix() + "/wineserver", "wine-test");
    WriteFileOrDie(prefix() + "/system.reg", SystemReg("win32"));
  }

  static std::string SystemReg(const std::string& arch) {
    return kHeader + ";; All keys relative to REGISTRY\\\\Machine\n\n#arch=" + arch + "\n";
  }
  std::string prefix() const { return dir_ / "prefix"; }
  std::string user_reg() const { return prefix() + "/user.reg"; }
  std::string server_parent() const { return dir_ / "tmp/wine-test"; }
  // The folder a Debian Wine server of the prefix uses.
  std::string server_folder() const {
    struct stat st;
    stat(prefix().c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "/server-%llx-%llx",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return server_parent() + name;
  }
  std::string upstream_server_folder() const {
    return "/tmp/.wine-" + std::to_string(getuid()) +
           server_folder().substr(server_parent().size());
  }

  // The lock of the prefix's Debian server folder, held by this process as a
  // server holds it (its first byte); the descriptor, or -1.
  int HoldServerLock() const {
    mkdir(server_folder().c_str(), 0700);
    const int fd = open((server_folder() + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return -1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;  // what a server locks
    if (fcntl(fd, F_SETLK, &lock) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& hive = "") {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, {{"REGPUT_HIVE", hive.empty() ? user_reg() : hive},
                             {"TMPDIR", dir_ / "tmp"}});
  }

  // Expects a refused run that left the prefix's files as they were.
  void ExpectRefused(const std::string& needle, const std::string& what) {
    const std::string before = FileExists(user_reg()) ? ReadFileOrDie(user_reg()) : "(none)";
    const std::vector<std::string> files = ListDir(prefix());
    ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "not stored yet"});
    EXPECT_EQ(r.exit_status, 0) << what;
    EXPECT_NE(r.err.find(needle), std::string::npos) << what << ": " << r.err;
    const std::string now = FileExists(user_reg()) ? ReadFileOrDie(user_reg()) : "(none)";
    // A large file's difference is told by its size, not printed.
    if (before.size() < 4096) {
      EXPECT_EQ(now, before) << what;
    } else {
      EXPECT_TRUE(now == before) << what << ": " << before.size() << " bytes became " << now.size();
    }
    std::vector<std::string> after = ListDir(prefix());
    after.erase(std::remove(after.begin(), after.end(), "user.reg.lock"), after.end());
    std::vector<std::string> expected = files;
    expected.erase(std::remove(expected.begin(), expected.end(), "user.reg.lock"), expected.end());
    EXPECT_EQ(after, expected) << what;
  }

  TempDir dir_;
};

TEST_F(WinePrefixTest, MakesANewUserRegInWinesFormat) {
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(user_reg())),
            kUserHead + "\n[Software\\\\A] T\n#time=T\n\"v\"=\"x\"\n");
  // An empty one, as mktemp leaves it, is no file yet; the arch is the prefix's.
  WriteFileOrDie(prefix() + "/system.reg", SystemReg("win64"));
  WriteFileOrDie(user_reg(), "");
  r = Run({"", "", "REG_DWORD", "1"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(user_reg())),
            kHeader + ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                      "#arch=win64\n\n[] T\n#time=T\n@=dword:00000001\n");
  // A system.reg that is a link is read through it.
  WriteFileOrDie(dir_ / "system.reg.real", SystemReg("win64"));
  unlink((prefix() + "/system.reg").c_str());
  ASSERT_EQ(symlink((dir_ / "system.reg.real").c_str(), (prefix() + "/system.reg").c_str()), 0);
  unlink(user_reg().c_str());
  r = Run({"", "", "REG_DWORD", "1"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(ReadFileOrDie(user_reg()).find("\n#arch=win64\n"), std::string::npos);
  unlink((prefix() + "/system.reg").c_str());
  // A system.reg without #arch is a 32-bit prefix's (Wine refuses a
  // user.reg of the other kind, and starts with an empty registry).
  WriteFileOrDie(prefix() + "/system.reg", kHeader + ";; All keys relative to REGISTRY\\\\Machine\n");
  unlink(user_reg().c_str());
  r = Run({"", "", "REG_DWORD", "1"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(ReadFileOrDie(user_reg()).find("\n\n#arch=win32\n\n[]"), std::string::npos)
      << ReadFileOrDie(user_reg());
}

// As for every Wine tool, WINEPREFIX names the prefix; REGPUT_HIVE, when
// set, still wins. One that names no prefix is refused, and nothing is made.
TEST_F(WinePrefixTest, WineprefixNamesThePrefix) {
  const std::string home = dir_ / "home", plain = dir_ / "plain", missing = dir_ / "missing";
  mkdir(home.c_str(), 0700);
  mkdir(plain.c_str(), 0700);
  const std::string own = home + "/.local/share/regput/HKEY_CURRENT_USER.reg";
  const struct {
    std::string regput_hive, wineprefix;
    int status;
    std::string message;  // for a refusal
    std::string written;  // the file that then holds the value
  } cases[] = {
      {"", prefix(), 1, "", user_reg()},
      {"", prefix() + "/", 1, "", user_reg()},
      {dir_ / "mine.reg", prefix(), 1, "", dir_ / "mine.reg"},
      {dir_ / "mine2.reg", "relative", 1, "", dir_ / "mine2.reg"},
      {"", "", 1, "", own},
      {"", "relative/prefix",
       0, "Registry key cannot be created.The path to the registry hive is not an absolute "
          "path (WINEPREFIX=relative/prefix: a prefix is named by its absolute path, as Wine "
          "requires).", ""},
      {"", missing, 0, "(WINEPREFIX=" + missing + ": No such file or directory; no prefix is made", ""},
      {"", plain, 0, "(WINEPREFIX=" + plain + " is not a Wine prefix (it holds neither system.reg nor drive_c)", ""},
      {"", user_reg() + ".lock", 0, " is not a folder", ""},
  };
  WriteFileOrDie(user_reg() + ".lock", "");
  for (const auto& c : cases) {
    SCOPED_TRACE("REGPUT_HIVE=" + c.regput_hive + " WINEPREFIX=" + c.wineprefix);
    unlink(user_reg().c_str());
    unlink(own.c_str());
    ProcessResult r = RunProcess({kTool, "Software\\A", "v", "REG_SZ", "x"},
                                 {{"REGPUT_HIVE", c.regput_hive}, {"WINEPREFIX", c.wineprefix},
                                  {"HOME", home}, {"XDG_DATA_HOME", ""}, {"TMPDIR", dir_ / "tmp"}},
                                 dir_.path());
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(HiveTextOf(ReadFileOrDie(c.written)).find("\"v\"=\"x\""), std::string::npos);
      EXPECT_EQ(FileExists(user_reg()), c.written == user_reg());
      EXPECT_EQ(FileExists(own), c.written == own);
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(FileExists(user_reg()));
      EXPECT_FALSE(FileExists(own));
      EXPECT_FALSE(FileExists(missing));
      EXPECT_TRUE(ListDir(plain).empty());
      EXPECT_FALSE(FileExists(dir_ / "relative"));
    }
  }
}

TEST_F(WinePrefixTest, MakesNoFileInAPrefixWithoutSystemReg) {
  unlink((prefix() + "/system.reg").c_str());
  ExpectRefused("not set up yet", "no system.reg");
  EXPECT_FALSE(FileExists(user_reg()));
}

TEST_F(WinePrefixTest, OtherFilesOfAPrefixFolderStayRegFiles) {
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"}, prefix() + "/mine.reg");
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(HiveTextOf(ReadFileOrDie(prefix() + "/mine.reg")).substr(0, 36),
            "Windows Registry Editor Version 5.00");
}

TEST_F(WinePrefixTest, RefusesFormsWinesLoaderRefusesAndChangesNothing) {
  const std::string key = "\n[Software\\\\A] 1\n#time=1\n";
  const struct {
    std::string text;
    std::string needle;
  } cases[] = {
      {"\xef\xbb\xbf" + kUserHead, "line 1: a byte-order mark"},
      {"WINE REGISTRY Version 2  \n\n", "line 1: a header other than"},
      {"WINE REGISTRY Version 2\r\r[A]\r", "line 1: lines that end in CR alone"},
      {kHeader + "\n#arch=win64\n", "line 3: #arch=win64 where the prefix's system.reg says"},
      {kUserHead + key + "\"v\"=DWORD:00000001\n", "line 8: data of a form"},
      {kUserHead + key + "\"w\"=\"unterminated\n", "line 8: no closing \""},
      {kUserHead + key + "\"w\"=hex:01,\\\n", "line 9: a line continued past the end of the file"},
      {kUserHead + key + "\"w\"=\"x", "line 8: no closing \""},
      {kUserHead + "\n[Software\\A]\n", "line 6: the escape \\A"},
      // Hex data Wine reads otherwise in another key's section, which the
      // fast path through other keys' values must not pass over.
      {kUserHead + "\n[Other] 1\n#time=1\n\"x\"=hex:1,,02\n" + key,
       "line 8: a byte that is not two hex digits"},
      {kUserHead + "\n[Other] 1\n\"x\"=hex:01,,02\n" + key, "line 7: hex data Wine does not read"},
      {kUserHead + "\n[Other] 1\n\"x\"=hex:1,02\n" + key, "line 7: a byte that is not two hex digits"},
      // Two sections of the key far into a file checked in parts, in one
      // part after the first.
      {MakeWineHive(3 << 20) + key + "\"v\"=\"1\"\n" + key + "\"w\"=\"2\"\n",
       "second section further on"},
      // Only the current user's keys: a copy of another file of the prefix.
      {SystemReg("win32") + key,
       "line 2: a file of the machine's keys (HKEY_LOCAL_MACHINE: a prefix's system.reg), not of "
       "the current user's"},
      {kHeader + ";; All keys relative to REGISTRY\\\\User\\\\.Default\n\n#arch=win32\n" + key,
       "line 2: a file of the default profile's keys (a prefix's userdef.reg)"},
      // The forms Wine wrote before the REGISTRY root, of the same files.
      {kHeader + ";; All keys relative to \\\\Machine\n\n#arch=win32\n" + key,
       "line 2: a file of the machine's keys (HKEY_LOCAL_MACHINE: a prefix's system.reg)"},
      {kHeader + ";; All keys relative to \\\\User\\\\.Default\n\n#arch=win32\n" + key,
       "line 2: a file of the default profile's keys (a prefix's userdef.reg)"},
      {kHeader + ";; All keys relative to REGISTRY\\\\Other\n" + key,
       "line 2: a file of the keys of REGISTRY\\\\Other, not of the current user's"},
  };
  for (const auto& c : cases) {
    WriteFileOrDie(user_reg(), c.text);
    ExpectRefused(c.needle, c.needle);
  }
}

TEST_F(WinePrefixTest, TheMachinesFileIsNotWritten) {
  const std::string system_reg = prefix() + "/system.reg";
  const std::string before = ReadFileOrDie(system_reg);
  ProcessResult r = Run({"Software\\Bar", "v", "REG_SZ", "x"}, system_reg);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find(system_reg + " line 2: a file of the machine's keys"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileOrDie(system_reg), before);
}

TEST_F(WinePrefixTest, KeepsWhatTheLoaderReadsTheSame) {
  const std::string text = "WINE REGISTRY Version 2\r\n; mine\r\n\r\n[Z]\r\n\"z\"=\"1\"\r\n"
                           "\r\n[Software\\\\A]\r\n\"b\"=\"2\"\r\n";
  WriteFileOrDie(user_reg(), text);
  ProcessResult r = Run({"Software\\A", "a", "REG_SZ", "x"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  const std::string edited = ReadFileOrDie(user_reg());
  EXPECT_EQ(std::regex_replace(edited, std::regex("\\] [0-9]+\r\n#time=[0-9a-f]+\r\n"), "]\r\n"),
            "WINE REGISTRY Version 2\r\n; mine\r\n\r\n[Z]\r\n\"z\"=\"1\"\r\n"
            "\r\n[Software\\\\A]\r\n\"a\"=\"x\"\r\n\"b\"=\"2\"\r\n");
}

TEST_F(WinePrefixTest, RefusesWhileTheServersLockIsHeldAndMakesItWait) {
  WriteFileOrDie(user_reg(), kUserHead);
  // As echo writes it: Debian's Wine reads the folder's name up to the line
  // end (measured), as every other test's file has none.
  WriteFileOrDie(prefix() + "/wineserver", "wine-test\n");
  const int fd = HoldServerLock();
  ASSERT_GE(fd, 0);
  ExpectRefused("a Wine server holds " + server_folder() + "/lock", "the lock held");
  ExpectRefused("wineserver -k", "what to do");
  // The process that holds it, here this one, as the system names it.
  ExpectRefused(" (process " + std::to_string(getpid()) + ")", "the holder");
  ExpectRefused("; or kill " + std::to_string(getpid()), "the holder to end");
  // From a process namespace of its own the holder has no number: the lock
  // is held all the same.
  const std::vector<std::string> own_namespace = {"/usr/bin/unshare", "--pid", "--fork",
                                                  "--mount-proc"};
  std::vector<std::string> probe = own_namespace;
  probe.push_back("true");
  if (getuid() == 0 && RunProcess(probe).exit_status == 0) {
    std::vector<std::string> argv = own_namespace;
    argv.insert(argv.end(), {kTool, "Software\\A", "v", "REG_SZ", "x"});
    ProcessResult inside =
        RunProcess(argv, {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
    EXPECT_EQ(inside.exit_status, 0) << inside.err;
    EXPECT_NE(inside.err.find("a Wine server holds " + server_folder() + "/lock and keeps"),
              std::string::npos) << inside.err;
    EXPECT_EQ(ReadFileOrDie(user_reg()), kUserHead);
  }
  close(fd);
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
}

TEST_F(WinePrefixTest, MakesTheServerFolderAndHoldsItsLockDuringTheEdit) {
  // A large file, so that the edit lasts long enough to be seen.
  std::string text = kUserHead;
  for (int i = 0; text.size() < (48u << 20); ++i) {
    text += "\n[Software\\\\Filler\\\\Key" + std::to_string(i) + "] 1\n#time=1\n\"v\"=\"" +
            std::string(200, 'x') + "\"\n";
  }
  WriteFileOrDie(user_reg(), text);
  // As after /tmp was emptied: Wine makes its folders again when it starts,
  // and so does the tool, or a server starting meanwhile would not wait.
  rmdir(server_folder().c_str());
  ASSERT_EQ(rmdir(server_parent().c_str()), 0);
  const pid_t pid = StartProcess({kTool, "Software\\A", "v", "REG_SZ", "x"},
                                 {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
  bool seen = false;
  int status = 0;
  // Looked at for as long as a run may take; then waited for, which ends a
  // hung one.
  const time_t give_up = time(nullptr) + kProcessTimeLimitSeconds;
  while (!seen && time(nullptr) < give_up && waitpid(pid, &status, WNOHANG) == 0) {
    const int fd = open((server_folder() + "/lock").c_str(), O_RDWR);
    if (fd < 0) continue;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_len = 1;
    if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) seen = probe.l_pid == pid;
    close(fd);
  }
  if (seen || time(nullptr) >= give_up) {
    status = WaitForProcess(pid, "an edit of 48 MiB", seen ? kToolTimeLimitSeconds : 1);
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // As the server makes them, and accepts them; upstream's folder in /tmp
  // too, which a Wine that is not Debian's uses.
  for (const std::string& folder :
       {server_parent(), server_folder(), upstream_server_folder()}) {
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    EXPECT_EQ(st.st_uid, getuid()) << folder;
  }
}

// An import into a prefix whose user.reg is missing or empty makes the new
// file a run makes, with every key of the import in it.
TEST_F(WinePrefixTest, AnImportMakesANewUserRegAsARunDoes) {
  const std::string bundle = dir_ / "bundle.reg";
  WriteFileOrDie(bundle, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"v\"=\"x\"\r\n"
                         "\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n");
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty user.reg" : "no user.reg");
    unlink(user_reg().c_str());
    if (empty) WriteFileOrDie(user_reg(), "");
    const ProcessResult r = Run({"--import", bundle});
    ASSERT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(WithoutStamps(ReadFileOrDie(user_reg())),
              kUserHead + "\n[Software\\\\A] T\n#time=T\n\"v\"=\"x\"\n\n[Software\\\\B] T\n#time=T\n");
  }
}

// `text` as a link key's SymbolicLinkValue holds it: UTF-16 in hex(6) bytes.
std::string LinkValueBytes(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string bytes;
  for (char c : text) {
    bytes += std::string(bytes.empty() ? "" : ",") + kDigits[(c >> 4) & 15] + kDigits[c & 15] +
             ",00";
  }
  return bytes;
}

// A bundle's machine's keys go into the prefix's system.reg and the user's
// into user.reg, each file replaced once, system.reg first (a run killed
// between the two leaves the machine's keys, which the user's may name,
// and the same import made again completes it); a key on the way that is
// a link leads to its target.
TEST_F(WinePrefixTest, AnImportsMachineKeysGoIntoSystemRegOnceAndFirst) {
  WriteFileOrDie(user_reg(), kUserHead);
  const std::string link_target = LinkValueBytes("\\Registry\\Machine\\Software\\Real");
  const std::string machine_head = SystemReg("win32");
  WriteFileOrDie(prefix() + "/system.reg",
                 machine_head + "\n[Software\\\\Linked] 1\n#time=1\n#link\n"
                                "\"SymbolicLinkValue\"=hex(6):" + link_target + "\n"
                                "\n[Software\\\\Real] 1\n#time=1\n\"r\"=\"1\"\n");
  const std::string bundle = dir_ / "bundle.reg";
  WriteFileOrDie(bundle, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Linked]\r\n"
                         "\"via\"=\"link\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\U]\r\n\"u\"=\"1\"\r\n"
                         "\r\n[HKEY_LOCAL_MACHINE\\Software\\New]\r\n\"m\"=\"1\"\r\n");
  const std::string log = dir_ / "strace.log";
  const ProcessResult r = RunProcess(
      {FindProgram("strace"), "-f", "-qq", "-e", "trace=rename,renameat,renameat2", "-o", log,
       kTool, "--import", bundle},
      {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(prefix() + "/system.reg")),
            machine_head + "\n[Software\\\\Linked] T\n#time=T\n#link\n\"SymbolicLinkValue\"=hex(6):" +
                link_target + "\n\n[Software\\\\New] T\n#time=T\n\"m\"=\"1\"\n"
                "\n[Software\\\\Real] T\n#time=T\n\"r\"=\"1\"\n\"via\"=\"link\"\n");
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(user_reg())),
            kUserHead + "\n[Software\\\\U] T\n#time=T\n\"u\"=\"1\"\n");
  std::vector<std::string> replaced;
  std::istringstream calls(ReadFileOrDie(log));
  for (std::string line; std::getline(calls, line);) {
    if (line.find("= 0") == std::string::npos) continue;
    replaced.push_back(line.find("system.reg") != std::string::npos ? "system.reg" : "user.reg");
  }
  EXPECT_EQ(replaced, (std::vector<std::string>{"system.reg", "user.reg"}));
}

// A link key off the paths of the import's keys changes nothing of them
// (a 32-bit prefix's system.reg holds one, Time Zones): the keys beside it
// and below its siblings are stored as anywhere.
TEST_F(WinePrefixTest, ALinkKeyOffTheImportsPathsChangesNothingOfThem) {
  WriteFileOrDie(user_reg(), kUserHead);
  const std::string link =
      "\n[Software\\\\Zones] 1\n#time=1\n#link\n\"SymbolicLinkValue\"=hex(6):" +
      LinkValueBytes("\\Registry\\Machine\\Software\\Real") + "\n";
  WriteFileOrDie(prefix() + "/system.reg",
                 SystemReg("win32") + "\n[Software\\\\Real] 1\n#time=1\n\"r\"=\"1\"\n" + link);
  WriteFileOrDie(dir_ / "bundle.reg",
                 "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Real]\r\n\"s\"=\"2\"\r\n\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Zone]\r\n\"z\"=\"3\"\r\n\r\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Zones2\\In]\r\n");
  const ProcessResult r = Run({"--import", dir_ / "bundle.reg"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(prefix() + "/system.reg")),
            SystemReg("win32") + "\n[Software\\\\Real] T\n#time=T\n\"r\"=\"1\"\n\"s\"=\"2\"\n"
                                 "\n[Software\\\\Zone] T\n#time=T\n\"z\"=\"3\"\n" +
                WithoutStamps(link) + "\n[Software\\\\Zones2\\\\In] T\n#time=T\n");
}

// What the machine's keys of a bundle are refused for, with both files
// left as they were: a system.reg that is not the machine's file, a link on
// the way that leads to another file's keys, also for a deletion.
TEST_F(WinePrefixTest, AnImportsMachineKeysAreRefusedWholeWhereTheyCannotGo) {
  WriteFileOrDie(user_reg(), kUserHead);
  const std::string user_target = LinkValueBytes("\\Registry\\User\\S-1-5-21-0-0-0-1000\\Software");
  const std::string linked = SystemReg("win32") + "\n[Software\\\\Out] 1\n#time=1\n#link\n"
                                                  "\"SymbolicLinkValue\"=hex(6):" + user_target +
                             "\n";
  const struct {
    std::string system_reg;
    std::string bundle;
    std::string needle;
  } cases[] = {
      {kUserHead, "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=\"1\"\r\n",
       "line 2: a file of a user's keys (HKEY_CURRENT_USER: a prefix's user.reg), not of the "
       "machine's"},
      {linked, "[HKEY_LOCAL_MACHINE\\Software\\Out\\Deeper]\r\n\"v\"=\"1\"\r\n",
       "a link key that leads out of the file's keys"},
      {linked, "[-HKEY_LOCAL_MACHINE\\Software\\Out\\Deeper]\r\n",
       "a link key that leads out of the file's keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    WriteFileOrDie(prefix() + "/system.reg", c.system_reg);
    WriteFileOrDie(dir_ / "bundle.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\U]\r\n"
                                        "\"u\"=\"1\"\r\n\r\n" + c.bundle);
    const ProcessResult r = Run({"--import", dir_ / "bundle.reg"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileOrDie(prefix() + "/system.reg"), c.system_reg);
    EXPECT_EQ(ReadFileOrDie(user_reg()), kUserHead);
  }
}

// An import is planned while a starting server may take the lock, which
// the run holds only to write: gdb stops the run in a step of its plan and
// at its rename, and each time a stand-in server tries the lock.
TEST_F(WinePrefixTest, AnImportHoldsTheServersLockOnlyToWrite) {
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "needs gdb (/usr/bin/gdb)";
  WriteFileOrDie(user_reg(), std::string(kUserHead) + "\n[Software\\\\A] 1700000000\n\"v\"=\"1\"\n");
  const std::string bundle = dir_ / "bundle.reg";
  WriteFileOrDie(bundle, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"new\"=\"2\"\r\n");
  // Where the stand-in gets the lock it says so, and is ended a second later.
  auto probe = [&](const std::string& to) {
    return "shell timeout 1 '" + std::string(WINESERVER_STAND_IN) + "' '" + prefix() + "' '" +
           server_folder() + "/lock' > '" + to + "'; true";
  };
  const ProcessResult r = RunProcess(
      {"/usr/bin/gdb", "-q", "-batch", "-ex", "break ImportModel::Step", "-ex", "run", "-ex",
       probe(dir_ / "planning"), "-ex", "delete", "-ex", "catch syscall rename", "-ex",
       "continue", "-ex", probe(dir_ / "writing"), "-ex", "delete", "-ex", "continue", "-ex",
       "print $_exitcode", "--args", kTool, "--import", bundle},
      {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
  EXPECT_NE(r.out.find("Breakpoint 1,"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("Catchpoint 2 (call to syscall rename)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$1 = 1\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(ReadFileOrDie(dir_ / "planning"), "locked\n");
  EXPECT_EQ(ReadFileOrDie(dir_ / "writing"), "");
  EXPECT_NE(ReadFileOrDie(user_reg()).find("[Software\\\\B] "), std::string::npos);
}

// Where the prefix is, and what it is: a prefix set up with system.reg but
// no drive_c is one; a 64-bit system.reg turns a 32-bit program's view in
// a user.reg without #arch; and a user.reg reached through a link from
// another folder is the real prefix's, whose server's lock is then looked
// at.
TEST_F(WinePrefixTest, ThePrefixIsFoundAndReadAsWineReadsIt) {
  rmdir((prefix() + "/drive_c").c_str());
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(WithoutStamps(ReadFileOrDie(user_reg())),
            kUserHead + "\n[Software\\\\A] T\n#time=T\n\"v\"=\"x\"\n");

  WriteFileOrDie(prefix() + "/system.reg", SystemReg("win64"));
  const std::string no_arch = kHeader + "\n[Software\\\\Wow6432Node\\\\Other] 1700000000\n"
                                        "#time=1d9aa1a0c0ffee0\n\"o\"=\"1\"\n";
  WriteFileOrDie(user_reg(), no_arch);
  r = Run({"Software\\A", "v", "REG_SZ", "x"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(ReadFileOrDie(user_reg()).find("[Software\\\\Wow6432Node\\\\A] "), std::string::npos)
      << ReadFileOrDie(user_reg());
  WriteFileOrDie(user_reg(), no_arch);
  WriteFileOrDie(dir_ / "b.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"v\"=\"1\"\r\n");
  r = Run({"--import", dir_ / "b.reg"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(ReadFileOrDie(user_reg()).find("[Software\\\\Wow6432Node\\\\B] "), std::string::npos)
      << ReadFileOrDie(user_reg());

  // The prefix's server holds its lock: a run through a link from another
  // folder is refused too, and leaves the file as it was.
  WriteFileOrDie(prefix() + "/system.reg", SystemReg("win32"));
  WriteFileOrDie(user_reg(), kUserHead);
  const std::string elsewhere = dir_ / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(user_reg().c_str(), (elsewhere + "/user.reg").c_str()), 0);
  const int fd = HoldServerLock();
  ASSERT_GE(fd, 0);
  r = Run({"Software\\A", "v", "REG_SZ", "x"}, elsewhere + "/user.reg");
  close(fd);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find("a Wine server holds " + server_folder() + "/lock"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileOrDie(user_reg()), kUserHead);
}

// The server folders are made only where a server of the prefix would make
// them: not where the prefix's wineserver file names a path that leaves
// TMPDIR, nor inside a folder of another user's (the run stores all the
// same, where no server can start either).
TEST_F(WinePrefixTest, ServerFoldersAreMadeOnlyWhereAServerWouldMakeThem) {
  WriteFileOrDie(user_reg(), kUserHead);
  WriteFileOrDie(prefix() + "/wineserver", "../escaped");
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_FALSE(FileExists(dir_ / "escaped"));
  EXPECT_TRUE(ListDir(dir_ / "tmp") == std::vector<std::string>{"wine-test"});

  if (getuid() != 0) GTEST_SKIP() << "needs root for a folder of another user's";
  WriteFileOrDie(prefix() + "/wineserver", "wine-test");
  const std::string parent = server_parent();
  rmdir(server_folder().c_str());
  ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
  r = Run({"Software\\A", "w", "REG_SZ", "y"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_FALSE(FileExists(server_folder())) << "a folder made in another user's";
  ASSERT_EQ(chown(parent.c_str(), 0, 0), 0);
}

// A prefix without its wineserver file (made by another Wine build, or
// copied without it) gets one as Debian's Wine makes it: a new folder
// wine-XXXXXX below TMPDIR, its name in the file, mode 0400, with no line
// end; the server folder the run locks is in it. A file there is never
// replaced, and no other folder is made for it.
TEST_F(WinePrefixTest, APrefixWithoutItsWineserverFileGetsOneAsDebiansWineMakesIt) {
  WriteFileOrDie(user_reg(), kUserHead);
  ASSERT_EQ(unlink((prefix() + "/wineserver").c_str()), 0);
  ASSERT_EQ(rmdir(server_parent().c_str()), 0);
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const std::string file = prefix() + "/wineserver";
  struct stat made;
  ASSERT_EQ(lstat(file.c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0400u);
  const std::string name = ReadFileOrDie(file);
  EXPECT_TRUE(std::regex_match(name, std::regex("wine-[A-Za-z0-9]{6}"))) << name;
  EXPECT_EQ(ListDir(dir_ / "tmp"), std::vector<std::string>{name});
  struct stat folder;
  const std::string named = dir_ / "tmp" + "/" + name;
  ASSERT_EQ(lstat(named.c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_TRUE(FileExists(named + server_folder().substr(server_parent().size()) + "/lock"));
  EXPECT_EQ(ListDir(prefix()), (std::vector<std::string>{"drive_c", "system.reg", "user.reg",
                                                         "user.reg.lock", "wineserver"}));
  // The next run takes the file as it is.
  r = Run({"Software\\A", "w", "REG_SZ", "y"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  struct stat again;
  ASSERT_EQ(lstat(file.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, made.st_ino);
  EXPECT_EQ(ReadFileOrDie(file), name);
  EXPECT_EQ(ListDir(dir_ / "tmp"), std::vector<std::string>{name});
}

// Most runs have no TMPDIR: the folder Debian's server uses is then below
// /tmp, as it is to the server, and so it is where TMPDIR is empty.
TEST_F(WinePrefixTest, WithoutTmpdirTheServerFolderIsBelowTmp) {
  const std::string folder = "/tmp/wine-test" + server_folder().substr(server_parent().size());
  for (const std::string how : {"unset", "empty"}) {
    SCOPED_TRACE(how);
    std::vector<std::string> argv = {FindProgram("env"), "-u", "TMPDIR"};
    if (how == "empty") argv.push_back("TMPDIR=");
    argv.insert(argv.end(), {kTool, "Software\\A", "v", "REG_SZ", how});
    ProcessResult r = RunProcess(argv, {{"REGPUT_HIVE", user_reg()}});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_TRUE(FileExists(folder + "/lock")) << folder;
    unlink((folder + "/lock").c_str());
    rmdir(folder.c_str());
  }
  rmdir("/tmp/wine-test");
}

// A lock file that cannot be opened (here a folder of that name) stops no
// edit: no server can start with it either.
TEST_F(WinePrefixTest, ALockFileNoServerCanOpenStopsNoEdit) {
  ASSERT_EQ(mkdir(server_folder().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((server_folder() + "/lock").c_str(), 0700), 0);
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_NE(ReadFileOrDie(user_reg()).find("\"v\"=\"x\""), std::string::npos);
}

TEST_F(WinePrefixTest, RefusesWhileAWineserverProcessHasThePrefixOpen) {
  // A server started with another TMPDIR has its lock elsewhere; its
  // process still has the prefix open and its lock held. In a sandbox with
  // mounts of its own it sees the prefix by another path, which names
  // nothing here: the folder is the same one all the same. A file large
  // enough to be checked on threads is looked for beside the check.
  const std::string files[] = {kUserHead, MakeWineHive(3 << 20)};
  const std::string ready = dir_ / "ready";
  const std::string elsewhere = dir_ / "sandbox-view";
  mkdir(elsewhere.c_str(), 0700);
  const bool can_mount =
      getuid() == 0 && RunProcess({"/usr/bin/unshare", "--mount", "true"}).exit_status == 0;
  const struct {
    const char* how;
    std::vector<std::string> argv;
  } servers[] = {
      {"by the prefix's path",
       {"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" > \"$3\"", WINESERVER_STAND_IN, prefix(),
        dir_ / "elsewhere.lock", ready}},
      {"by another path, in a mount namespace of its own",
       {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
        "mount --bind \"$1\" \"$4\" && exec \"$0\" \"$4\" \"$2\" > \"$3\"",
        WINESERVER_STAND_IN, prefix(), dir_ / "elsewhere.lock", ready, elsewhere}},
  };
  for (const auto& server : servers) {
    SCOPED_TRACE(server.how);
    if (server.argv[0] == "/usr/bin/unshare" && !can_mount) {
      std::fprintf(stderr, "(not root, or no mount namespaces: not tried %s)\n", server.how);
      continue;
    }
    unlink(ready.c_str());
    const pid_t pid = StartProcess(server.argv);
    for (int i = 0; i < 500 && (!FileExists(ready) || ReadFileOrDie(ready) != "locked\n"); ++i) {
      usleep(10000);
    }
    ASSERT_EQ(ReadFileOrDie(ready), "locked\n");
    for (const std::string& file : files) {
      WriteFileOrDie(user_reg(), file);
      ExpectRefused("a running wineserver has the prefix " + prefix() + " open (process " +
                        std::to_string(pid) + ")",
                    std::string(server.how) + ", " + std::to_string(file.size()) + " bytes");
    }
    // Its TMPDIR is this test's, not the run's: the advice names it, as
    // wineserver -k reaches the server only with it.
    const char* its = std::getenv("TMPDIR");
    ExpectRefused(std::string("TMPDIR=") + (its != nullptr && its[0] != '\0' ? its : "/tmp") +
                      " (the server's)",
                  server.how);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
}

// The look for a server's process, by stand-ins: a server under each name
// Wine's runs under (Debian's own binary is wineserver64), not a program of
// another name, nor a server of another folder of the same disk; and where
// a server runs, its refusal comes before a line of the file Wine would
// refuse, which is not the reason to give.
TEST_F(WinePrefixTest, TheServerLookSeesWinesServerOfThisPrefixOnly) {
  const std::string other = dir_ / "other-prefix";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ / "bin").c_str(), 0700), 0);
  const std::string bad_file = kUserHead + "\n[Software\\\\A] 1\nnot a line Wine reads\n";
  const struct {
    const char* name;     // the program the stand-in runs as
    std::string open;     // the folder it holds open
    std::string file;     // the prefix's user.reg meanwhile
    const char* refused;  // what the run says, or null: it stores
  } cases[] = {
      {"wineserver", prefix(), kUserHead, "a running wineserver has the prefix "},
      {"wineserver64", prefix(), kUserHead, "a running wineserver has the prefix "},
      {"wineserver", other, kUserHead, nullptr},
      {"not-a-server", prefix(), kUserHead, nullptr},
      {"wineserver64", prefix(), bad_file, "a running wineserver has the prefix "},
  };
  const std::string ready = dir_ / "ready";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + c.open + " open");
    const std::string program = dir_ / ("bin/" + std::string(c.name));
    unlink(program.c_str());
    ASSERT_EQ(RunProcess({"/bin/cp", WINESERVER_STAND_IN, program}).exit_status, 0);
    unlink(ready.c_str());
    const pid_t pid = StartProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" > \"$3\"", program,
                                    c.open, dir_ / "elsewhere.lock", ready});
    for (int i = 0; i < 500 && (!FileExists(ready) || ReadFileOrDie(ready) != "locked\n"); ++i) {
      usleep(10000);
    }
    ASSERT_EQ(ReadFileOrDie(ready), "locked\n");
    WriteFileOrDie(user_reg(), c.file);
    if (c.refused != nullptr) {
      ExpectRefused(c.refused + prefix() + " open (process " + std::to_string(pid) + ")", c.name);
    } else {
      const ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
      EXPECT_EQ(r.exit_status, 1) << r.err;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// With no thread to be had (a limit of one process for the user, whose
// server is that one), the look for the server is made on the run's own
// thread, and the run refuses as ever.
TEST_F(WinePrefixTest, WithNoThreadToBeHadTheServerIsStillLookedFor) {
  if (const std::string why = WhyNoThreadlessRun(); !why.empty()) GTEST_SKIP() << why;
  constexpr uid_t kNobody = 65534;
  const std::string hive = MakeWineHive(3 << 20);
  WriteFileOrDie(user_reg(), hive);
  const std::string own = dir_ / "nobody";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  for (const std::string& path : {prefix(), prefix() + "/drive_c", prefix() + "/system.reg",
                                  user_reg(), own}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << path;
  }
  const pid_t pid = StartProcess({FindProgram("setpriv"), "--reuid=65534", "--regid=65534",
                                  "--clear-groups", "/bin/sh", "-c",
                                  "exec \"$0\" \"$1\" \"$2\" > \"$3\"", WINESERVER_STAND_IN,
                                  prefix(), own + "/lock", own + "/ready"});
  for (int i = 0; i < 500 && (!FileExists(own + "/ready") ||
                              ReadFileOrDie(own + "/ready") != "locked\n"); ++i) {
    usleep(10000);
  }
  ASSERT_EQ(ReadFileOrDie(own + "/ready"), "locked\n");
  const std::string log = dir_ / "clone.log";
  ProcessResult r = RunProcess(ThreadlessRun({kTool, "Software\\A", "v", "REG_SZ", "x"}, log),
                               {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("a running wineserver has the prefix " + prefix() + " open (process " +
                       std::to_string(pid) + ")"), std::string::npos) << r.err;
  EXPECT_NE(ReadFileOrDie(log).find("EAGAIN"), std::string::npos) << ReadFileOrDie(log);
  EXPECT_TRUE(ReadFileOrDie(user_reg()) == hive);
  // The run made nobody's server folder as a server makes it.
  const std::string folder = "/tmp/.wine-65534" + server_folder().substr(server_parent().size());
  unlink((folder + "/lock").c_str());
  rmdir(folder.c_str());
  rmdir("/tmp/.wine-65534");
}

// The kernel's threads are left out of the look as the children of
// process 2, kthreadd; in a process namespace of its own, process 2 is a
// program's, and its child is a server like any other process.
TEST_F(WinePrefixTest, InAProcessNamespaceProcessTwosChildIsLookedAt) {
  if (getuid() != 0 ||
      RunProcess({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "true"}).exit_status != 0) {
    GTEST_SKIP() << "not root, or no process namespaces";
  }
  WriteFileOrDie(user_reg(), kUserHead);
  const std::string ready = dir_ / "ready";
  // Process 1 the script, 2 the shell that waits for the server, and the
  // server its child.
  const std::string script =
      "sh -c '\"$0\" \"$1\" \"$2\" > \"$3\" & wait' \"$0\" \"$1\" \"$2\" \"$3\" &\n"
      "while [ \"$(cat \"$3\" 2>/dev/null)\" != locked ]; do sleep 0.01; done\n"
      "[ \"$(readlink /proc/2/exe)\" != \"\" ] || exit 3\n"
      "\"$4\" 'Software\\A' v REG_SZ x\n"
      "echo \"status $?\" >&2\n";
  ProcessResult r = RunProcess(
      {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script,
       WINESERVER_STAND_IN, prefix(), dir_ / "elsewhere.lock", ready, kTool},
      {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
  EXPECT_NE(r.err.find("a running wineserver has the prefix " + prefix() + " open (process "),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("status 0"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileOrDie(user_reg()), kUserHead);
}

// Names longer than the registry holds are refused with the words of any
// hive, and nothing is written.
TEST_F(WinePrefixTest, NamesLongerThanTheRegistryHoldsAreRefused) {
  WriteFileOrDie(user_reg(), kUserHead);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{std::string(256, 'k'), "v", "REG_SZ", "x"},
       "(key name \"" + std::string(40, 'k') + "...\" is longer than 255 characters)."},
      {{"Software\\A", std::string(16384, 'n'), "REG_SZ", "x"},
       "(value name \"" + std::string(40, 'n') + "...\" is longer than 16383 characters)."},
  };
  for (const auto& c : cases) {
    ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("An argument of the registry call is not valid " + c.message),
              std::string::npos) << r.err;
    EXPECT_EQ(ReadFileOrDie(user_reg()).find("\"n"), std::string::npos);
  }
}

// Started with standard error closed, the run's message must not land in a
// file it holds open: the server's lock files stay empty.
TEST_F(WinePrefixTest, AMessageWithStandardErrorClosedLandsInNoFile) {
  WriteFileOrDie(user_reg(), kUserHead);
  ProcessResult r = RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" 2>&-",
                                kTool, "Software\\A", std::string(20000, 'n'), "REG_SZ", "x"},
                               {{"REGPUT_HIVE", user_reg()}, {"TMPDIR", dir_ / "tmp"}});
  EXPECT_EQ(r.exit_status, 0);
  for (const std::string& lock : {server_folder() + "/lock", upstream_server_folder() + "/lock",
                                  user_reg() + ".lock"}) {
    ASSERT_TRUE(FileExists(lock)) << lock;
    EXPECT_EQ(ReadFileOrDie(lock), "") << lock;
  }
}

TEST_F(WinePrefixTest, FollowsALinkAndKeepsTheFilesMode) {
  const std::string target = prefix() + "/user.reg.real";
  WriteFileOrDie(target, kUserHead);
  chmod(target.c_str(), 0640);
  ASSERT_EQ(symlink("user.reg.real", user_reg().c_str()), 0);
  ProcessResult r = Run({"Software\\A", "v", "REG_SZ", "x"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(user_reg().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(ReadFileOrDie(target).find("\"v\"=\"x\"\n"), std::string::npos);

  chmod(target.c_str(), 0444);
  ExpectRefused("Access to the registry hive was denied", "read-only by mode");
}

}  // namespace
