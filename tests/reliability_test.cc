// SPDX-License-Identifier: MIT
// The store's promises under kills, injected faults, concurrency and hostile
// files, on the built tool as a process. strace injects the kills and the
// faults at chosen system calls; a small tmpfs gives a real full disk; an
// unprivileged user gives real permission errors.
//
// Writes its figures to the file named by REGPUT_FIGURES, if set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hive_scan.h"
#include "kept_failure.h"
#include "reg_header.h"
#include "reg_lines.h"
#include "reg_read.h"
#include "reg_write.h"
#include "regedit_hive.h"
#include "test_util.h"

namespace {

const std::string kTool = REGPUT_BINARY;
const char kHiveName[] = "HKEY_CURRENT_USER.reg";

struct Figures {
  long runs_killed = 0;
  long faults_injected = 0;
  long concurrent_runs = 0;
  long hostile_files = 0;
} figures;

std::string Strace() { return FindProgram("strace"); }

// A hive in a folder of its own, which it can reset between runs.
class HiveFolder {
 public:
  explicit HiveFolder(const std::string& name) : folder_(dir_ / name) {}
  const std::string& folder() const { return folder_; }
  std::string hive() const { return folder_ + "/" + kHiveName; }

  // Makes the folder hold exactly `text` as the hive, or nothing at all.
  void Reset(const std::optional<std::string>& text) {
    RemoveServerFoldersBelow(folder_);
    std::string command = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    if (!text) return;
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    WriteFileOrDie(hive(), *text);
  }

  std::optional<std::string> Contents() const {
    if (!FileExists(hive())) return std::nullopt;
    return ReadFileOrDie(hive());
  }

  // Everything but the hive and its lock.
  // The file a run makes in a prefix without one, as Debian's Wine does:
  // whole, or not there at all.
  bool IsWholeWineserverFile(const std::string& name) const {
    struct stat st;
    return name == "wineserver" && lstat((folder_ + "/" + name).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0400 &&
           std::regex_match(ReadFileOrDie(folder_ + "/" + name),
                            std::regex("wine-[A-Za-z0-9]{6}"));
  }

  std::vector<std::string> Strays() const {
    std::vector<std::string> strays;
    if (!FileExists(folder_)) return strays;
    for (const std::string& name : ListDir(folder_)) {
      if (name != kHiveName && name != std::string(kHiveName) + ".lock" &&
          !IsWholeWineserverFile(name)) {
        strays.push_back(name);
      }
    }
    return strays;
  }

 private:
  TempDir dir_;
  std::string folder_;
};

ProcessResult RunTool(const HiveFolder& folder, const std::vector<std::string>& args,
                      const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(kTool);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, {{"REGPUT_HIVE", folder.hive()}});
}

// What the run leaves when nothing interferes.
std::optional<std::string> Outcome(const std::optional<std::string>& initial,
                                   const std::vector<std::string>& args, int status = 1) {
  HiveFolder scratch("outcome");
  scratch.Reset(initial);
  ProcessResult r = RunTool(scratch, args);
  EXPECT_EQ(r.exit_status, status) << r.err;
  return scratch.Contents();
}

struct TracedCall {
  std::string name;
  int ordinal;     // among all calls of that name in the run, from 1
  bool after_rename;
};

// The system calls of one undisturbed run from the first that touches the
// hive's folder to the end, with their ordinals for strace's when=.
std::vector<TracedCall> TraceRun(const std::optional<std::string>& initial,
                                 const std::vector<std::string>& args, int status = 1) {
  HiveFolder traced("traced");
  traced.Reset(initial);
  TempDir out;
  std::string trace = out / "trace";
  ProcessResult r = RunTool(traced, args, {Strace(), "-f", "-qq", "-o", trace});
  EXPECT_EQ(r.exit_status, status) << r.err;
  std::ifstream in(trace);
  std::map<std::string, int> seen;
  std::vector<TracedCall> calls;
  bool started = false;
  bool renamed = false;
  for (std::string line; std::getline(in, line);) {
    // "PID call(...) = result", the PID padded with blanks.
    std::string::size_type start = line.find_first_not_of(" 0123456789");
    if (start == std::string::npos) continue;
    std::string call = line.substr(start);
    std::string::size_type paren = call.find('(');
    if (paren == std::string::npos || call.compare(0, 3, "+++") == 0) continue;
    std::string name = call.substr(0, paren);
    int ordinal = ++seen[name];
    if (!started && call.find(traced.folder()) != std::string::npos) started = true;
    if (!started || name == "exit_group") continue;
    calls.push_back({name, ordinal, renamed});
    if (name == "rename") renamed = true;
  }
  EXPECT_FALSE(calls.empty());
  return calls;
}

// The first and the last traced call named `name`.
std::vector<TracedCall> FirstAndLast(const std::vector<TracedCall>& calls, const char* name) {
  std::vector<TracedCall> of_kind;
  for (const TracedCall& call : calls) {
    if (call.name == name) of_kind.push_back(call);
  }
  EXPECT_FALSE(of_kind.empty()) << name;
  if (of_kind.empty()) return {};
  return {of_kind.front(), of_kind.back()};
}

std::string Injection(const TracedCall& call, const std::string& what) {
  return "inject=" + call.name + ":" + what + ":when=" + std::to_string(call.ordinal);
}

// A valid hive of about `size` bytes, regedit-style, its keys below
// Software\Vendor.
std::string MakeHive(std::size_t size) { return MakeRegeditHive(size, "Software\\Vendor\\Key"); }

struct SweepCase {
  std::string what;
  std::optional<std::string> initial;
  std::vector<std::string> args;
  int status = 1;
};

// A Wine registry file of about `size` bytes, as Wine saves one: Key1 has
// no values.
std::string WineHive(std::size_t size) {
  std::string text =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
      "\n#arch=win32\n";
  for (int key = 0; text.size() < size; ++key) {
    text += "\n[Software\\\\Vendor\\\\Key" + std::to_string(key) + "] 1798196220\n#time=1dd945eaaf049d0\n";
    if (key == 1) continue;
    for (int value = 0; value < 5; ++value) {
      text += "\"Value" + std::to_string(value) + "\"=\"data of " + std::to_string(value) + "\"\n";
    }
  }
  return text;
}

// A file to import: a new value, a new key below a key without values, a
// changed value, each in a key of its own.
std::string ImportFile() {
  static TempDir dir;
  const std::string path = dir / "bundle.reg";
  WriteFileOrDie(path, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vendor\\Key2]\r\n"
                       "\"New\"=dword:00000005\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Vendor\\Key1\\Sub]\r\n\"v\"=\"x\"\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Vendor\\Key0]\r\n\"Value3\"=hex:0a,0b\r\n");
  return path;
}

std::vector<SweepCase> SweepCases() {
  const std::string small = MakeHive(2000);
  const std::string large = MakeHive(1 << 20);
  const std::string unicode =
      Utf16Hive("Windows Registry Editor Version 5.00" + small.substr(small.find('\r')));
  return {
      {"missing hive, new value", std::nullopt, {"Software\\New", "v", "REG_SZ", "x"}},
      {"small hive, new value", small, {"Software\\Vendor\\Key1", "New", "REG_DWORD", "5"}},
      {"small hive, replaced value", small, {"Software\\Vendor\\Key0", "Value3", "REG_SZ", "y"}},
      {"1 MiB hive, new key", large, {"Software\\Vendor\\Key7\\Sub", "v", "REG_BINARY", "0a0b"}},
      {"1 MiB hive, replaced value", large, {"Software\\Vendor\\Key9", "Blob", "REG_SZ", "z"}},
      {"small UTF-16 hive, new key and value in Cyrillic", unicode,
       {"Software\\Vendor\\Key1\\\xD0\x94", "\xD0\xB4", "REG_SZ", "\xE6\x97\xA5"}},
      {"Wine user.reg, new key below a key Wine no longer saves", WineHive(2000),
       {"Software\\Vendor\\Key1\\Sub", "v", "REG_SZ", "x"}},
      {"Wine user.reg, replaced value", WineHive(2000),
       {"Software\\Vendor\\Key0", "Value3", "REG_DWORD", "9"}},
      {"1 MiB hive, an import of three keys", large, {"--import", ImportFile()}},
      {"Wine user.reg, an import of three keys", WineHive(2000), {"--import", ImportFile()}},
      // No value call: the key is written when it is closed.
      {"small hive, new keys, unknown type", small,
       {"Software\\Vendor\\New\\Deeper", "v", "REG_BOGUS", "x"}, 0},
  };
}

// A hive's contents to compare runs by: a Wine file's time stamps are the
// time of each run.
std::optional<std::string> Stable(std::optional<std::string> contents) {
  if (!contents || contents->rfind("WINE REGISTRY", 0) != 0) return contents;
  static const std::regex section(R"((\n\[[^\n]*\]) [0-9]+\n)");
  static const std::regex time("\n#time=[0-9a-f]+\n");
  return std::regex_replace(std::regex_replace(*contents, section, "$1 T\n"), time, "\n#time=T\n");
}

// After a kill: the hive is exactly as it was or as the whole run would
// have left it (a run is one replacement, new keys included); the next run
// then ends as an undisturbed one and leaves nothing behind.
TEST(KillTest, KilledAtEveryCallTheHiveIsOldOrNew) {
  long before = figures.runs_killed;
  for (const SweepCase& c : SweepCases()) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> after = Outcome(c.initial, c.args, c.status);
    const std::vector<TracedCall> calls = TraceRun(c.initial, c.args, c.status);
    HiveFolder folder("sweep");
    for (const TracedCall& call : calls) {
      SCOPED_TRACE(call.name + " #" + std::to_string(call.ordinal));
      folder.Reset(c.initial);
      ProcessResult killed =
          RunTool(folder, c.args,
                  {Strace(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call.name, "-e",
                   Injection(call, "signal=SIGKILL")});
      // A Wine file's run looks for a server among the running processes,
      // with as many calls as there are processes at the time: a call
      // counted when the run was traced may not come, and the run ends.
      const bool wine = c.initial && c.initial->rfind("WINE REGISTRY", 0) == 0;
      if (wine && killed.exit_status == c.status) {
        EXPECT_EQ(Stable(folder.Contents()), Stable(after));
        continue;
      }
      ASSERT_EQ(killed.exit_status, -1) << "the run was not killed: " << killed.err;
      ++figures.runs_killed;
      std::optional<std::string> now = folder.Contents();
      EXPECT_TRUE(now == c.initial || Stable(now) == Stable(after)) << "hive is neither old nor new";

      ProcessResult next = RunTool(folder, c.args);
      EXPECT_EQ(next.exit_status, c.status) << next.err;
      EXPECT_EQ(Stable(folder.Contents()), Stable(after));
      EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
    }
  }
  std::printf("kill sweep: %ld runs killed at a chosen call\n", figures.runs_killed - before);
}

double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

TEST(KillTest, RandomKillsOnALargeHive) {
  const std::string initial = MakeHive(8 << 20);
  const std::vector<std::string> args = {"Software\\Vendor\\Key100\\New", "v", "REG_SZ", "x"};
  const std::optional<std::string> after = Outcome(initial, args);
  HiveFolder folder("random");
  // The shortest of a few runs: a first, cold one would put most kills after
  // the runs they were meant for.
  double duration = 1e9;
  for (int i = 0; i < 3; ++i) {
    folder.Reset(initial);
    double start = Seconds();
    ASSERT_EQ(RunTool(folder, args).exit_status, 1);
    duration = std::min(duration, Seconds() - start);
  }

  // Aimed at random within the run's length; a kill that comes after the
  // run ended (a loaded machine oversleeps) aims the next ones earlier, so
  // that the count lands whatever else the machine is doing.
  std::mt19937 random(12345);
  const int kWanted = 20;
  int landed = 0, attempts = 0;
  double upper = duration;
  for (int i = 0; landed < kWanted && i < 10 * kWanted; ++i) {
    ++attempts;
    folder.Reset(initial);
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = StartProcess(argv, {{"REGPUT_HIVE", folder.hive()}});
    std::uniform_real_distribution<double> delay(0, upper);
    usleep(static_cast<useconds_t>(delay(random) * 1e6));
    kill(pid, SIGKILL);
    const int status = WaitForProcess(pid, "a run killed at random", kToolTimeLimitSeconds);
    ASSERT_NE(status, -1);
    if (WIFSIGNALED(status)) {
      ++landed;
    } else {
      upper *= 0.7;
    }
    std::optional<std::string> now = folder.Contents();
    EXPECT_TRUE(now == initial || now == after) << "after kill " << i;
    EXPECT_EQ(RunTool(folder, args).exit_status, 1);
    EXPECT_EQ(folder.Contents(), after);
    EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
  }
  EXPECT_EQ(landed, kWanted) << "too few kills landed during a run in " << attempts;
  figures.runs_killed += landed;
  std::printf("random kills: %d of %d landed during a run\n", landed, attempts);
}

// The order that makes a replacement durable, read off strace (with -y, so
// that every descriptor shows its file): the new file written in full,
// flushed, renamed over the hive, then the folder flushed; one rename and
// one read of the hive a run, new keys included.
TEST(DurabilityTest, FlushedBeforeTheRenameAndTheFolderAfterOnceARun) {
  const std::string small = MakeHive(2000);
  const SweepCase cases[] = {
      {"missing hive, new key", std::nullopt, {"Software\\New\\Deeper", "v", "REG_SZ", "x"}},
      {"new key", small, {"Software\\Vendor\\Key1\\New", "v", "REG_DWORD", "5"}},
      {"replaced value", small, {"Software\\Vendor\\Key0", "Value3", "REG_SZ", "y"}},
      {"new key, unknown type", small, {"Software\\Vendor\\Other", "v", "REG_BOGUS", "x"}, 0},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.what);
    HiveFolder folder("durable");
    folder.Reset(c.initial);
    TempDir out;
    const std::string log = out / "trace";
    ProcessResult r = RunTool(folder, c.args,
                              {Strace(), "-f", "-qq", "-y", "-o", log, "-e",
                               "trace=openat,mmap,write,fsync,fdatasync,rename,renameat,renameat2"});
    ASSERT_EQ(r.exit_status, c.status) << r.err;
    const std::string temp = folder.folder() + "/." + kHiveName + ".regput-new";
    std::vector<std::string> lines;
    std::istringstream in(ReadFileOrDie(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The first line at or after `from` (before `to`) that holds all of
    // `needles`, or -1.
    auto find = [&](std::vector<std::string> needles, int from, int to) {
      for (int i = std::max(from, 0); i < std::min<int>(to, lines.size()); ++i) {
        bool all = true;
        for (const std::string& needle : needles) all &= lines[i].find(needle) != std::string::npos;
        if (all) return i;
      }
      return -1;
    };
    const int end = static_cast<int>(lines.size());
    int renames = 0;
    for (const std::string& line : lines) renames += line.find("rename") != std::string::npos;
    EXPECT_EQ(renames, 1) << "replacements in one run:\n" << ReadFileOrDie(log);
    const int renamed = find({"rename(\"" + temp + "\", \"" + folder.hive() + "\") = 0"}, 0, end);
    ASSERT_GE(renamed, 0) << ReadFileOrDie(log);
    int wrote = -1;
    for (int i = find({"write(", "<" + temp + ">"}, 0, renamed); i >= 0;
         i = find({"write(", "<" + temp + ">"}, i + 1, renamed)) {
      wrote = i;
    }
    ASSERT_GE(wrote, 0) << "no write of the new file";
    EXPECT_GE(find({"fsync(", "<" + temp + ">) = 0"}, wrote + 1, renamed), 0)
        << "the new file is not flushed between its last write and the rename:\n"
        << ReadFileOrDie(log);
    EXPECT_GE(find({"fsync(", "<" + folder.folder() + ">) = 0"}, renamed + 1, end), 0)
        << "the folder is not flushed after the rename:\n" << ReadFileOrDie(log);
    // And the hive is read once, before the rename: a new key needs no
    // second look.
    int reads = 0;
    for (const std::string& line : lines) {
      reads += line.find("mmap(") != std::string::npos &&
               line.find("<" + folder.hive() + ">") != std::string::npos;
    }
    EXPECT_EQ(reads, c.initial ? 1 : 0) << ReadFileOrDie(log);
  }
}

struct ErrnoName {
  const char* name;
  const char* reason;  // as strerror gives it
};

const ErrnoName kFailures[] = {
    {"ENOSPC", "No space left on device"}, {"EDQUOT", "Disk quota exceeded"},
    {"EIO", "Input/output error"},         {"EROFS", "Read-only file system"},
    {"EACCES", "Permission denied"},       {"EFBIG", "File too large"},
    {"ENOMEM", "Cannot allocate memory"},
};

// Whether the call that strace's log (made with -y) shows as injected is
// one whose failure cannot matter, as the errno table of docs/reliability.md says: the
// close of the descriptor the hive was mapped from (only read from; the
// mapping stays), or of the lock's (the lock ends with the process).
bool IsHarmless(const std::string& log, const std::string& hive) {
  const std::size_t at = log.find("(INJECTED)");
  if (at == std::string::npos) return false;
  const std::size_t begin = log.rfind('\n', at) + 1;  // npos + 1 is 0
  const std::string line = log.substr(begin, at - begin);
  for (const std::string& path : {hive, hive + ".lock"}) {
    if (line.find(" close(") != std::string::npos &&
        line.find("<" + path + ">)") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The hive is read by mapping it, so mmap stands where read would.
const char* const kFaultCalls[] = {"openat", "mmap", "write", "fsync", "rename", "flock", "close"};

// Each error at the first and the last call of each kind: either harmless
// (success with the right hive) or a clean failure that names the file and
// the reason and leaves the hive as it was.
TEST(FaultTest, EveryErrorFailsClosed) {
  const std::optional<std::string> initial = MakeHive(4000);
  const std::vector<std::string> args = {"Software\\Vendor\\Key0", "Value3", "REG_SZ", "new"};
  const std::optional<std::string> after = Outcome(initial, args);
  const std::vector<TracedCall> calls = TraceRun(initial, args);
  HiveFolder folder("faults");
  TempDir logs;
  int failures_seen = 0;
  int harmless_seen = 0;
  for (const char* name : kFaultCalls) {
    for (const TracedCall& call : FirstAndLast(calls, name)) {
      for (const ErrnoName& error : kFailures) {
        SCOPED_TRACE(std::string(error.name) + " at " + name + " #" +
                     std::to_string(call.ordinal));
        folder.Reset(initial);
        std::string log = logs / "trace";
        ProcessResult r = RunTool(folder, args,
                                  {Strace(), "-f", "-qq", "-y", "-o", log, "-e", "trace=" + call.name,
                                   "-e", Injection(call, std::string("error=") + error.name)});
        ASSERT_NE(ReadFileOrDie(log).find("(INJECTED)"), std::string::npos);
        ++figures.faults_injected;
        EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
        if (r.exit_status == 1) {
          // Success after an injected error only where the README says
          // why the error is harmless.
          EXPECT_TRUE(IsHarmless(ReadFileOrDie(log), folder.hive()))
              << "status 1 after an injected error:\n" << ReadFileOrDie(log);
          EXPECT_EQ(folder.Contents(), after);
          ++harmless_seen;
          continue;
        }
        ++failures_seen;
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_NE(r.err.find(folder.folder()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(error.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        if (call.after_rename) {
          EXPECT_TRUE(folder.Contents() == after || folder.Contents() == initial);
        } else {
          EXPECT_EQ(folder.Contents(), initial);
        }
      }
    }
  }
  EXPECT_GT(failures_seen, 50);
  std::printf("errno table: %zu injections, %d clean failures, %d harmless\n",
              std::size(kFaultCalls) * 2 * std::size(kFailures), failures_seen, harmless_seen);
}

// Keeping another user's ownership survives an interrupted fchown (it is
// made again); a write that reports no progress at all fails the run
// cleanly, naming it, rather than spinning or succeeding.
TEST(FaultTest, AnInterruptedFchownIsMadeAgainAndAWriteOfNoProgressFails) {
  const std::optional<std::string> initial = MakeHive(4000);
  const std::vector<std::string> args = {"Software\\Vendor\\Key1", "New", "REG_DWORD", "5"};
  const std::optional<std::string> after = Outcome(initial, args);
  HiveFolder folder("owner");
  if (geteuid() == 0) {
    folder.Reset(initial);
    ASSERT_EQ(chown(folder.hive().c_str(), 65534, 65534), 0);
    ProcessResult r = RunTool(folder, args,
                              {Strace(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=fchown",
                               "-e", "inject=fchown:error=EINTR:when=1"});
    ++figures.faults_injected;
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(folder.Contents(), after);
    struct stat st;
    ASSERT_EQ(stat(folder.hive().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
  }
  folder.Reset(initial);
  ProcessResult r = RunTool(folder, args,
                            {Strace(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                             "inject=write:retval=0:when=1"});
  ++figures.faults_injected;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.err.find(": no progress"), std::string::npos) << r.err;
  EXPECT_EQ(folder.Contents(), initial);
  EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
}

// Interrupted calls are made again, and a write that stored fewer bytes
// than it reported is caught and written again.
TEST(FaultTest, InterruptionsAndShortWritesStillSucceed) {
  const std::optional<std::string> initial = MakeHive(200000);
  const std::vector<std::string> args = {"Software\\Vendor\\Key2", "v", "REG_EXPAND_SZ", "%x%"};
  const std::optional<std::string> after = Outcome(initial, args);
  const std::vector<TracedCall> calls = TraceRun(initial, args);
  HiveFolder folder("eintr");
  for (const char* name : kFaultCalls) {
    std::vector<std::string> injections;
    // Every close: an interrupted one has closed its descriptor all the
    // same, the new file's (neither first nor last) too.
    std::vector<TracedCall> chosen = FirstAndLast(calls, name);
    if (std::string(name) == "close") {
      chosen.clear();
      for (const TracedCall& call : calls) {
        if (call.name == "close") chosen.push_back(call);
      }
    }
    for (const TracedCall& call : chosen) {
      injections.push_back(Injection(call, "error=EINTR"));
      if (call.name == "write") injections.push_back(Injection(call, "retval=1"));
    }
    for (const std::string& injection : injections) {
      SCOPED_TRACE(injection);
      folder.Reset(initial);
      ProcessResult r = RunTool(folder, args,
                                {Strace(), "-f", "-qq", "-o", "/dev/null", "-e",
                                 std::string("trace=") + name, "-e", injection});
      ++figures.faults_injected;
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_EQ(folder.Contents(), after);
      EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
    }
  }
  // The rewrite after a short write: its truncation and seek interrupted.
  for (const char* call : {"ftruncate", "lseek"}) {
    SCOPED_TRACE(std::string("EINTR at ") + call + " after a short write");
    folder.Reset(initial);
    ProcessResult r = RunTool(folder, args,
                              {Strace(), "-f", "-qq", "-o", "/dev/null", "-e",
                               "trace=write,ftruncate,lseek", "-e", "inject=write:retval=1:when=1",
                               "-e", std::string("inject=") + call + ":error=EINTR:when=1"});
    ++figures.faults_injected;
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(folder.Contents(), after);
    EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
  }
}

TEST(FaultTest, RealFullDiskFailsClosed) {
  if (FindProgram("unshare").empty()) GTEST_SKIP() << "no unshare";
  TempDir dir;
  std::string mount_point = dir / "small";
  ASSERT_EQ(mkdir(mount_point.c_str(), 0700), 0);
  const std::string initial = MakeHive(40000);
  std::string hive = mount_point + "/" + kHiveName;
  // Fills a 64 KiB tmpfs with the hive, then asks for a second copy of it.
  std::string script = "mount -t tmpfs -o size=64k none '" + mount_point +
                       "' && cp \"$0\" '" + hive + "' && \"$1\" Software\\\\Vendor\\\\Key0 v REG_SZ x; "
                       "s=$?; cmp -s \"$0\" '" + hive + "' || s=9; ls '" + mount_point + "'; exit $s";
  std::string source = dir / "source.reg";
  WriteFileOrDie(source, initial);
  ProcessResult r = RunProcess({FindProgram("unshare"), "-rm", "sh", "-c", script, source, kTool},
                               {{"REGPUT_HIVE", hive}});
  ++figures.faults_injected;
  if (r.err.find("mount:") != std::string::npos) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, std::string(kHiveName) + "\n" + kHiveName + ".lock\n");
}

// A file-size limit below the new hive: the write stops short with EFBIG
// (SIGXFSZ would otherwise end the run halfway), and the run fails closed.
TEST(FaultTest, RealFileSizeLimitFailsClosed) {
  HiveFolder folder("fsize");
  const std::string initial = MakeHive(40000);
  folder.Reset(initial);
  // ulimit -f counts 1024-byte blocks in this shell.
  ProcessResult r = RunProcess({"/bin/bash", "-c", "ulimit -f 20 && exec \"$0\" \"$@\"", kTool,
                                "Software\\Vendor\\Key0", "v", "REG_SZ", "x"},
                               {{"REGPUT_HIVE", folder.hive()}});
  ++figures.faults_injected;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_EQ(folder.Contents(), initial);
  EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
}

// Root ignores file modes, so these run as nobody.
TEST(FaultTest, PermissionErrorsAsAnUnprivilegedUser) {
  if (geteuid() != 0 || FindProgram("setpriv").empty()) GTEST_SKIP() << "needs root and setpriv";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::vector<std::string> as_nobody = {FindProgram("setpriv"), "--reuid=65534",
                                              "--regid=65534", "--clear-groups"};
  const std::string initial = MakeHive(1000);
  // What the key call can find without writing it reports itself, with the
  // key message; what only the write finds, the value call.
  const char* const kKeyMessage = ": Registry key cannot be created.";
  const char* const kValueMessage = ": Registry value cannot be added. ";
  struct Case {
    const char* what;
    uid_t folder_owner;
    uid_t file_owner;  // of the hive and its lock
    mode_t hive_mode;
    const char* key;
    int status;
    const char* message;
    const char* reason;
  };
  const Case cases[] = {
      {"folder, hive and lock belong to root", 0, 0, 0644, "Software\\Vendor\\Key0", 0,
       kKeyMessage, "Permission denied"},
      {"own hive made read-only", 65534, 65534, 0444, "Software\\Vendor\\Key0", 0, kValueMessage,
       "no write permission"},
      {"own hive made read-only, new key", 65534, 65534, 0444, "Software\\Vendor\\New", 0,
       kKeyMessage, "no write permission"},
      {"own hive in root's folder, new key", 0, 65534, 0644, "Software\\Vendor\\New", 0,
       kKeyMessage, "writing in folder"},
      {"own hive in root's folder, existing key", 0, 65534, 0644, "Software\\Vendor\\Key0", 0,
       kValueMessage, "writing in folder"},
      {"own hive the owner may not write, its group may (0464)", 65534, 65534, 0464,
       "Software\\Vendor\\Key0", 0, kValueMessage, "Permission denied"},
      {"own hive, writable: mode kept", 65534, 65534, 0640, "Software\\Vendor\\Key0", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = dir / c.what;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string hive = folder + "/" + kHiveName;
    WriteFileOrDie(hive, initial);
    WriteFileOrDie(hive + ".lock", "");
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chown(hive.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chown((hive + ".lock").c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chmod(hive.c_str(), c.hive_mode), 0);
    ASSERT_EQ(chmod((hive + ".lock").c_str(), 0600), 0);
    std::vector<std::string> argv = as_nobody;
    for (const std::string& arg : {kTool, std::string(c.key), std::string("v"),
                                   std::string("REG_SZ"), std::string("x")}) {
      argv.push_back(arg);
    }
    ProcessResult r = RunProcess(argv, {{"REGPUT_HIVE", hive}});
    ++figures.faults_injected;
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    struct stat st;
    ASSERT_EQ(stat(hive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.hive_mode);
    EXPECT_EQ(st.st_uid, c.file_owner);
    if (c.status == 0) {
      EXPECT_EQ(r.err.find(kTool + c.message), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
      EXPECT_EQ(ReadFileOrDie(hive), initial);
    } else {
      EXPECT_NE(ReadFileOrDie(hive), initial);
    }
  }
}

// A large hive is checked on several threads. With none to be had (a limit
// of one process for the user), the run checks it on its own thread and
// writes what an unlimited run writes.
TEST(FaultTest, NoThreadsToBeHadStillWritesTheSameHive) {
  if (const std::string why = WhyNoThreadlessRun(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string initial = MakeHive(6 << 20);
  const std::vector<std::string> run = {kTool, "Software\\Vendor\\Key9\\New", "v", "REG_SZ", "x"};
  std::string expected;
  {
    HiveFolder unlimited("unlimited");
    unlimited.Reset(initial);
    ProcessResult r = RunProcess(run, {{"REGPUT_HIVE", unlimited.hive()}});
    ASSERT_EQ(r.exit_status, 1) << r.err;
    expected = *unlimited.Contents();
    ASSERT_NE(expected, initial);
  }
  const std::string folder = dir / "limited";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  const std::string hive = folder + "/" + kHiveName;
  WriteFileOrDie(hive, initial);
  ASSERT_EQ(chown(hive.c_str(), 65534, 65534), 0);
  const std::string log = dir / "clone.log";
  ProcessResult r = RunProcess(ThreadlessRun(run, log), {{"REGPUT_HIVE", hive}});
  ++figures.faults_injected;
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(ReadFileOrDie(log).find("EAGAIN"), std::string::npos) << ReadFileOrDie(log);
  EXPECT_TRUE(ReadFileOrDie(hive) == expected);
}

// 64 writers of 50 runs each on one hive, a tenth of the runs killed: every
// write a run reported survives unless a later run replaced it.
TEST(ConcurrencyTest, NoLostUpdatesUnderKills) {
  constexpr int kWriters = 64;
  constexpr int kRuns = 50;
  HiveFolder folder("concurrent");
  folder.Reset(std::nullopt);
  TempDir logs;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) {
      writers.push_back(pid);
      continue;
    }
    // One line per run: its data, and whether it reported the write.
    std::FILE* log = std::fopen((logs / std::to_string(w)).c_str(), "w");
    std::mt19937 random(static_cast<unsigned>(w));
    for (int run = 0; run < kRuns; ++run) {
      bool shared = run % 3 == 0;
      std::string name = shared ? "Shared" + std::to_string(run % 4) : "Writer" + std::to_string(w);
      std::string key = (w % 2) ? "Software\\Concurrent" : "Software\\Concurrent\\Sub";
      if (shared) key = "Software\\Concurrent";
      std::string data = std::to_string(w) + "-" + std::to_string(run);
      pid_t child = StartProcess({kTool, key, name, "REG_SZ", data}, {{"REGPUT_HIVE", folder.hive()}});
      bool kill_it = random() % 10 == 0;
      if (kill_it) {
        usleep(random() % 3000);
        kill(child, SIGKILL);
      }
      const int status = WaitForProcess(child, "a concurrent run", kToolTimeLimitSeconds);
      const char* outcome = WIFEXITED(status) && WEXITSTATUS(status) == 1 ? "written"
                            : WIFSIGNALED(status)                         ? "killed"
                                                                          : "failed";
      std::fprintf(log, "%s %s %s %s\n", key.c_str(), name.c_str(), data.c_str(), outcome);
    }
    std::fclose(log);
    _exit(0);
  }
  for (pid_t pid : writers) ASSERT_NE(WaitForProcess(pid, "a writer of concurrent runs"), -1);
  figures.concurrent_runs += kWriters * kRuns;

  // A last run clears whatever a killed run left beside the hive.
  ASSERT_EQ(RunTool(folder, {"Software\\Concurrent", "Final", "REG_SZ", "x"}).exit_status, 1);
  const std::string file = ReadFileOrDie(folder.hive());
  TextView<char16_t> units;
  KeyScan<char16_t> scan;
  StoreError problem;
  ASSERT_TRUE(Kept(HiveUnitsOf(file, &units), &problem));
  ASSERT_TRUE(Kept(ScanHive<char16_t>(units, {}, &scan), &problem))
      << problem.line << ": " << problem.detail;
  const std::string text = HiveTextOf(file);
  EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
  // No key and no value twice, under any spelling.
  std::set<std::string> sections, names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string folded = line;
    for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (line.compare(0, 1, "[") == 0) {
      EXPECT_TRUE(sections.insert(folded).second) << line;
      names.clear();
    } else if (line.compare(0, 1, "\"") == 0) {
      EXPECT_TRUE(names.insert(folded.substr(0, folded.find('='))).second) << line;
    }
  }

  int failed = 0;
  std::map<std::string, std::set<std::string>> possible_shared;
  for (int w = 0; w < kWriters; ++w) {
    std::ifstream log(logs / std::to_string(w));
    std::string key, name, data, outcome;
    // For a writer's own name the runs are in order: the stored data is the
    // last reported write or that of a killed run after it.
    std::set<std::string> own_possible;
    while (log >> key >> name >> data >> outcome) {
      if (outcome == "failed") ++failed;
      if (name.compare(0, 6, "Shared") == 0) {
        if (outcome != "failed") possible_shared[name].insert(data);
        continue;
      }
      if (outcome == "written") own_possible.clear();
      if (outcome != "failed") own_possible.insert(data);
    }
    std::string own_key = (w % 2) ? "Software\\Concurrent" : "Software\\Concurrent\\Sub";
    std::string section = "[HKEY_CURRENT_USER\\" + own_key + "]\r\n";
    std::string::size_type at = text.find(section);
    ASSERT_NE(at, std::string::npos);
    std::string::size_type end = text.find("\r\n[", at + section.size());
    std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    bool found = false;
    for (const std::string& data : own_possible) {
      if (body.find("\"Writer" + std::to_string(w) + "\"=\"" + data + "\"\r\n") !=
          std::string::npos) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << "writer " << w << " lost its value";
  }
  EXPECT_EQ(failed, 0);
  for (const auto& [name, datas] : possible_shared) {
    bool found = false;
    for (const std::string& data : datas) {
      if (text.find("\"" + name + "\"=\"" + data + "\"\r\n") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << name;
  }
}

// A refused file stays byte for byte; an accepted one only gains the new
// value (and the key's section): every byte it had stays, in order.
void ExpectRefusedOrPreserved(const std::string& what, const std::string& content,
                              Figures* counts) {
  SCOPED_TRACE(what);
  ++counts->hostile_files;
  HiveFolder folder("hostile");
  folder.Reset(content);
  ProcessResult r = RunTool(folder, {"K", "v", "REG_SZ", "x"}, {"/usr/bin/timeout", "20"});
  ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << "crashed or hung: " << r.exit_status;
  std::string now = ReadFileOrDie(folder.hive());
  EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
  if (r.exit_status == 0) {
    EXPECT_EQ(now, content);
    EXPECT_NE(r.err.find(folder.hive()), std::string::npos) << r.err;
    return;
  }
  if (content.empty()) {  // nothing yet: a new hive
    EXPECT_EQ(HiveTextOf(now).substr(0, 38), "Windows Registry Editor Version 5.00\r\n");
    return;
  }
  // Compared unit by unit: UTF-16 units in a Unicode hive, bytes otherwise.
  auto units_of = [](const std::string& bytes) {
    std::u32string units;
    if (EncodingOf(bytes) == HiveEncoding::kUtf16 && bytes.size() % 2 == 0) {
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        units.push_back(static_cast<unsigned char>(bytes[i]) |
                        static_cast<unsigned char>(bytes[i + 1]) << 8);
      }
    } else {
      for (char c : bytes) units.push_back(static_cast<unsigned char>(c));
    }
    return units;
  };
  std::u32string old_units = units_of(content);
  const std::u32string new_units = units_of(now);
  std::size_t prefix = 0;
  while (prefix < old_units.size() && prefix < new_units.size() &&
         old_units[prefix] == new_units[prefix]) {
    ++prefix;
  }
  // Hex data that the end of the file cut after its backslash loses that
  // backslash, or what is added would be read as its data.
  auto dangling_backslash_at = [&](std::size_t at) {
    if (at >= old_units.size() || old_units[at] != '\\') return false;
    for (std::size_t i = at + 1; i < old_units.size(); ++i) {
      if (old_units[i] != ' ' && old_units[i] != '\t' && old_units[i] != '\r' &&
          old_units[i] != '\n') {
        return false;
      }
    }
    return true;
  };
  if (dangling_backslash_at(prefix)) {
    old_units.erase(prefix, 1);
    while (prefix < old_units.size() && prefix < new_units.size() &&
           old_units[prefix] == new_units[prefix]) {
      ++prefix;
    }
  }
  std::size_t suffix = 0;
  while (suffix < old_units.size() - prefix && suffix < new_units.size() - prefix &&
         old_units[old_units.size() - 1 - suffix] == new_units[new_units.size() - 1 - suffix]) {
    ++suffix;
  }
  EXPECT_EQ(prefix + suffix, old_units.size()) << "units of the file changed";
  std::string added;
  for (std::size_t i = prefix; i < new_units.size() - suffix; ++i) {
    added.push_back(new_units[i] < 0x80 ? static_cast<char>(new_units[i]) : '?');
  }
  for (const char* piece : {"[HKEY_CURRENT_USER\\K]", "\"v\"=\"x\"", "\r", "\n"}) {
    for (std::string::size_type at; (at = added.find(piece)) != std::string::npos;) {
      added.erase(at, strlen(piece));
    }
  }
  EXPECT_EQ(added, "") << "unexpected text was added";
}

TEST(HostileFileTest, TruncatedAtEveryByte) {
  const std::string full =
      "REGEDIT4\r\n\r\n; comment\r\n[HKEY_CURRENT_USER\\K]\r\n\"a\"=\"q\\\"uote\\\\\"\r\n"
      "\"b\"=hex:01,02,\\\r\n  03,04\r\n@=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\K\\Sub]\r\n"
      "\"c\"=hex(2):41,00\r\n";
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    ExpectRefusedOrPreserved("cut at " + std::to_string(cut), full.substr(0, cut), &figures);
  }
  // The same in UTF-16, with text beyond Windows-1252, cut between the
  // bytes of a unit too.
  const std::string unicode = Utf16Hive(
      "Windows Registry Editor Version 5.00" + full.substr(full.find('\r')) +
      "\"\xD0\x94\"=\"\xE6\x97\xA5\xF0\x9F\x98\x80\"\r\n\"n\"=\"a\\nb\"\r\n");
  for (std::size_t cut = 0; cut <= unicode.size(); ++cut) {
    ExpectRefusedOrPreserved("UTF-16 cut at " + std::to_string(cut), unicode.substr(0, cut),
                             &figures);
  }
}

// A Wine file cut anywhere: refused and kept as it was, or (a file Wine
// reads whole, its last line too) edited with every line it had still
// there, the cut last one included, time stamps apart.
TEST(HostileFileTest, AWineFileTruncatedAtEveryByte) {
  const std::string full =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
      "#arch=win32\n\n[K] 1\n#time=1\n"
      "\"a\"=\"q\\\"uote\\\\\\x20ac\"\n\"b\"=hex:01,02,\\\n  03,04\n@=dword:00000001\n\n[K\\\\Sub] 1\n"
      "\"c\"=str(2):\"%x%\"\n";
  auto lines_of = [](const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    auto end_line = [&] {
      if (line.rfind("#time=", 0) == 0) line = "#time=";
      if (!line.empty() && line[0] == '[') line = line.substr(0, line.find(']') + 1);
      lines.push_back(line);
      line.clear();
    };
    for (char c : text) {
      if (c == '\n') end_line();
      else line += c;
    }
    if (!line.empty()) end_line();
    return lines;
  };
  for (std::size_t cut = 1; cut <= full.size(); ++cut) {
    SCOPED_TRACE("Wine file cut at " + std::to_string(cut));
    ++figures.hostile_files;
    const std::string content = full.substr(0, cut);
    HiveFolder folder("hostile");
    folder.Reset(content);
    ProcessResult r = RunTool(folder, {"K", "v", "REG_SZ", "x"}, {"/usr/bin/timeout", "20"});
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << "crashed or hung: " << r.exit_status;
    const std::string now = ReadFileOrDie(folder.hive());
    EXPECT_EQ(folder.Strays(), std::vector<std::string>{});
    if (r.exit_status == 0) {
      EXPECT_EQ(now, content);
      EXPECT_NE(r.err.find(folder.hive() + " line "), std::string::npos) << r.err;
      continue;
    }
    const std::vector<std::string> old_lines = lines_of(content), new_lines = lines_of(now);
    std::size_t kept = 0;
    for (const std::string& line : new_lines) {
      if (kept < old_lines.size() && line == old_lines[kept]) ++kept;
    }
    EXPECT_EQ(kept, old_lines.size()) << now;
    EXPECT_NE(now.find("\n\"v\"=\"x\"\n"), std::string::npos) << now;
  }
}

TEST(HostileFileTest, MalformedContentIsRefusedOrPreserved) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("REGEDIT4\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"NUL bytes", head + std::string("\"a\"=\"\0\"\r\n", 9)},
      {"invalid escape", head + "\"a\"=\"\\q\"\r\n"},
      {"UTF-16", utf16},
      {"sections differing in case", head + "[hkey_current_user\\k]\r\n"},
      {"values differing in case", head + "\"A\"=\"1\"\r\n\"a\"=\"2\"\r\n"},
      {"huge garbage line", head + std::string(20 << 20, 'a') + "\r\n"},
      {"huge valid value", head + "\"big\"=hex:" + [] {
         std::string bytes;
         for (int i = 0; i < (4 << 20); ++i) bytes += "ab,";
         return bytes + "cd";
       }() + "\r\n"},
      {"CR line ends", "REGEDIT4\r\r[HKEY_CURRENT_USER\\K]\r"},
      {"header only", "REGEDIT4"},
      {"other root", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"},
  };
  for (int i = 0; i < 20; ++i) {
    std::string noise = head;
    for (int j = 0; j < 200; ++j) noise += static_cast<char>(random() % 256);
    cases.push_back({"random bytes " + std::to_string(i), noise});
  }
  // A Unicode hive with NUL units, lone CRs, and random units (surrogates
  // and units whose bytes are a line end among them).
  const std::string unicode_head =
      Utf16Hive("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n");
  cases.push_back({"UTF-16 NUL unit", unicode_head + Utf16Bytes("\"a\"=\"") + std::string(2, '\0') +
                                          Utf16Bytes("\"\r\n")});
  cases.push_back({"UTF-16 lone CR", unicode_head + Utf16Bytes("\"a\"=\"x\ry\"\r\n")});
  for (int i = 0; i < 20; ++i) {
    std::string noise = unicode_head;
    for (int j = 0; j < 200; ++j) {
      const unsigned unit = random() % 3 == 0 ? 0x0a00 + random() % 0x20 : random() % 0x10000;
      noise += static_cast<char>(unit & 0xff);
      noise += static_cast<char>(unit >> 8);
    }
    cases.push_back({"random UTF-16 units " + std::to_string(i), noise});
  }
  for (const auto& [what, content] : cases) ExpectRefusedOrPreserved(what, content, &figures);
}

TEST(HostileFileTest, NoRegularFileInThePlaceOfTheHive) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string make;  // shell command that puts it at $0
  };
  const Case cases[] = {
      {"folder", "mkdir \"$0\""},
      {"FIFO", "mkfifo \"$0\""},
      {"device", "ln -s /dev/zero \"$0\""},
      {"larger than 256 MiB", "truncate -s 300M \"$0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++figures.hostile_files;
    std::string hive = dir / (std::string(c.what) + ".reg");
    ASSERT_EQ(RunProcess({"/bin/sh", "-c", c.make, hive}).exit_status, 0);
    ProcessResult r = RunProcess({"/usr/bin/timeout", "20", kTool, "K", "v", "REG_SZ", "x"},
                                 {{"REGPUT_HIVE", hive}});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.err.find("The registry hive is not a registry file that can be edited"),
              std::string::npos)
        << r.err;
  }
}

// Each of standard input, output and error closed on its own, for a run
// that writes and for runs that fail (an unknown type after the key, and a
// hive it refuses): no descriptor of the store may take the closed one's
// place, or a message would land in the lock or the hive.
TEST(HygieneTest, ClosedStandardStreamsNeverReachTheHive) {
  const std::string written = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"x\"\r\n";
  const std::string new_hive = Utf16Hive(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"x\"\r\n");
  const std::string refused = "REGEDIT4\r\nnot a line of a hive\r\n";
  struct Case {
    const char* what;
    std::optional<std::string> initial;
    std::vector<std::string> args;
    int status;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"a run that writes", std::nullopt, {"K", "v", "REG_SZ", "x"}, 1, new_hive},
      {"an unknown type", written, {"K", "w", "REG_BOGUS", "x"}, 0, written},
      {"a refused hive", refused, {"K", "v", "REG_SZ", "x"}, 0, refused},
  };
  for (int stream = 0; stream <= 2; ++stream) {
    const std::string closed = "exec " + std::to_string(stream) + ">&-; exec \"$0\" \"$@\"";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with descriptor " + std::to_string(stream) + " closed");
      HiveFolder folder("stdio");
      folder.Reset(c.initial);
      std::vector<std::string> argv = {"/bin/sh", "-c", closed, kTool};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      ProcessResult r = RunProcess(argv, {{"REGPUT_HIVE", folder.hive()}});
      EXPECT_EQ(r.exit_status, c.status);
      EXPECT_EQ(folder.Contents(), c.after);
      EXPECT_EQ(ReadFileOrDie(folder.hive() + ".lock"), "");
      // A failing run's message still reaches standard error when it is open.
      if (stream != 2 && c.status == 0) {
        EXPECT_NE(r.err.find(kTool + ": "), std::string::npos) << r.err;
      }
    }
  }
}

// The temporary file is the tool's own: a stale one is removed by the next
// run, even one that changes nothing; a user's file of a similar name stays.
TEST(HygieneTest, AStaleTemporaryFileIsRemovedByTheNextRun) {
  HiveFolder folder("stale");
  folder.Reset("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"x\"\r\n");
  WriteFileOrDie(folder.folder() + "/." + kHiveName + ".regput-new", "left by a killed run");
  const std::vector<std::string> users = {std::string(kHiveName) + ".tmp",
                                          std::string(kHiveName) + ".new", "." + std::string(kHiveName)};
  for (const std::string& name : users) WriteFileOrDie(folder.folder() + "/" + name, "mine");
  ProcessResult r = RunTool(folder, {"K", "v", "REG_SZ", "x"});  // changes nothing
  EXPECT_EQ(r.exit_status, 1);
  std::vector<std::string> expected = users;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Strays(), expected);
  for (const std::string& name : users) {
    EXPECT_EQ(ReadFileOrDie(folder.folder() + "/" + name), "mine");
  }
}

TEST(LimitsTest, LargestArgumentsAndHivesWork) {
  HiveFolder folder("limits");
  folder.Reset(std::nullopt);
  std::string long_text(131071, 't');  // the longest argument Linux passes
  std::string long_hex;
  for (int i = 0; i < 65535; ++i) long_hex += "5a";
  std::string deep;
  for (int i = 0; i < 8; ++i) deep += (i ? "\\" : "") + std::string(255, static_cast<char>('a' + i));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"128 KiB of text", {"K", "text", "REG_SZ", long_text}, 1},
      {"64 KiB of binary", {"K", "bin", "REG_BINARY", long_hex}, 1},
      {"eight key names of 255", {deep, "v", "REG_SZ", "x"}, 1},
      {"a key name of 256", {deep + "\\" + std::string(256, 'z'), "v", "REG_SZ", "x"}, 0},
      {"a value name of 16383", {"K", std::string(16383, 'n'), "REG_DWORD", "1"}, 1},
      {"a value name of 16384", {"K", std::string(16384, 'n'), "REG_DWORD", "1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunTool(folder, c.args).exit_status, c.status);
  }
  const std::string text = HiveTextOf(ReadFileOrDie(folder.hive()));
  EXPECT_NE(text.find("\"text\"=\"" + long_text + "\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"bin\"=hex:5a,5a,"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\" + deep + "]\r\n\"v\"=\"x\"\r\n"), std::string::npos);

  const std::string large = MakeHive(100 << 20);
  folder.Reset(large);
  ProcessResult r = RunTool(folder, {"Software\\Vendor\\Key5", "Value5", "REG_SZ", "changed"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  std::string after = ReadFileOrDie(folder.hive());
  EXPECT_EQ(after.size(), large.size() - std::string("some text for value 5 of key 5").size() +
                              std::string("changed").size());
}

// A large import allocates thousands of times on its threads: grown by each
// allocation's lack, the heaps took one mprotect (or brk) apiece, 6,600 for
// 200,000 values, each holding the lock every other thread's page fault
// waits for. In steps of MiB they take a few dozen calls in all; the hive
// is the one the same import makes without them.
TEST(ResourceTest, ALargeImportGrowsItsHeapsInAFewCalls) {
  TempDir dir;
  const std::string bundle = ValuesBundle(2000, 80);
  ASSERT_GT(bundle.size(), std::size_t{4} << 20);
  const std::string file = dir / "bundle.reg";
  WriteFileOrDie(file, bundle);
  const std::string expected = *Outcome(std::nullopt, {"--import", file});
  HiveFolder folder("traced");
  folder.Reset(std::nullopt);
  const std::string log = dir / "heap.log";
  ProcessResult r = RunTool(folder, {"--import", file},
                            {Strace(), "-f", "-qq", "-e", "trace=mprotect,brk", "-o", log});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_TRUE(folder.Contents() == expected);
  const std::string calls = ReadFileOrDie(log);
  const auto grown = std::count(calls.begin(), calls.end(), '\n');
  EXPECT_LT(grown, 200) << calls.substr(0, 4000);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (Strace().empty()) {
    std::fprintf(stderr, "*** strace is missing: the reliability suite cannot run ***\n");
    return 1;
  }
  int status = RUN_ALL_TESTS();
  std::printf("reliability figures: %ld runs killed, %ld faults injected, %ld concurrent runs, "
              "%ld hostile files\n",
              figures.runs_killed, figures.faults_injected, figures.concurrent_runs,
              figures.hostile_files);
  if (const char* path = getenv("REGPUT_FIGURES")) {
    std::ofstream out(path);
    out << "runs_killed " << figures.runs_killed << "\nfaults_injected " << figures.faults_injected
        << "\nconcurrent_runs " << figures.concurrent_runs << "\nhostile_files "
        << figures.hostile_files << "\n";
  }
  return status;
}
