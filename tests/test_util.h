// SPDX-License-Identifier: MIT
// Helpers for tests that use real files and real processes.
#ifndef REGPUT_TESTS_TEST_UTIL_H_
#define REGPUT_TESTS_TEST_UTIL_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Removes what runs of the tool on prefixes below `top` left of their
// servers' folders (in /tmp/.wine-<uid>, and below TMPDIR where a prefix's
// wineserver file names one), where nothing but an unheld empty lock is in
// them; a TempDir does so as it goes, and so must what removes a prefix
// before.
void RemoveServerFoldersBelow(const std::string& top);

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileOrDie(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// How long any process a test starts may run: far above a normal run, so
// that only a hung one reaches it. A run of the tool itself (regput, or
// regput.exe under Wine) takes milliseconds, seconds where Wine starts its
// server; anything else (a Wine prefix's boot, an import) may take a minute
// on a slow machine.
constexpr int kProcessTimeLimitSeconds = 120;
constexpr int kToolTimeLimitSeconds = 30;
constexpr int kToolUnderWineTimeLimitSeconds = 60;

// Waits for `pid` as waitpid does and gives its status. One still running
// after `limit_seconds` (or REGPUT_TEST_TIME_LIMIT seconds, when that is set
// and shorter) is killed with everything it started, named as `what` on
// standard error, and the test process ends at once with status 1: its
// test fails then, rather than after every later run has hung too.
int WaitForProcess(pid_t pid, const std::string& what,
                   int limit_seconds = kProcessTimeLimitSeconds);

// What must be stopped when a run hangs and the test process ends at once,
// beyond the processes StartProcess started (which are killed then): a
// Wine suite's servers, for one. Called once, with nothing else running.
void SetHangCleanup(void (*cleanup)());

// Kills every process of this user whose environment holds `entry`
// ("NAME=value", whole) and waits, at most a few seconds, until none is
// left: what a Wine prefix started that its server's end did not reach (a
// process still starting up when the server was killed is not yet its
// client). Gives how many it found.
int KillProcessesWithEnvironment(const std::string& entry);

// Runs `argv` (argv[0] a path) with the environment of the test plus `env`
// (an empty value unsets the variable), in `cwd` when given, with standard
// output and error captured through files and standard input empty. Files,
// not pipes: background processes that inherit them cannot hold a read open.
// A run past kProcessTimeLimitSeconds (kToolTimeLimitSeconds for a run of
// the tool: an argument names regput or regput.exe; under wine,
// kToolUnderWineTimeLimitSeconds) is killed, and the test process ends as
// WaitForProcess says.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& cwd = "");

// Starts `argv` as RunProcess does, with every standard stream on
// /dev/null, and returns its process id without waiting for it.
pid_t StartProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env = {});

// A Unicode hive's bytes from UTF-8 text: the byte-order mark FF FE, then
// the text in UTF-16 LE (glibc's iconv, not the tool's own conversion).
std::string Utf16Hive(const std::string& utf8);

// A REGEDIT4 file to import of `keys` keys Software\Bundle\Key<k>, each
// with `values` strings "Value<v>"="value <v> of key <k>".
std::string ValuesBundle(int keys, int values);

// A hive's text as UTF-8: a Unicode hive converted back, without its
// byte-order mark; 8-bit text as it is.
std::string HiveTextOf(const std::string& file_bytes);

// UTF-8 text in UTF-16 LE bytes, without a byte-order mark, and as units.
std::string Utf16Bytes(const std::string& utf8);
std::u16string Utf16Text(const std::string& utf8);

// A string value's image: the text and its terminating zero.
inline std::string Sz(const std::string& text) { return text + '\0'; }

// Whether the system has the locale `name`, as the tool finds it; in CI
// every one the tests use must be there (scripts/test makes them).
bool HasLocale(const char* name);

// The full path of `name` on PATH, or "" when it is not there.
std::string FindProgram(const std::string& name);

// A run with no thread to be had: as nobody (65534), with a limit of one
// process for that user, traced so that each clone that failed is written
// to `log`. Why it cannot be made here (not root, no setpriv or strace, one
// processor), or "" where it can.
std::string WhyNoThreadlessRun();
std::vector<std::string> ThreadlessRun(const std::vector<std::string>& run,
                                       const std::string& log);

#endif  // REGPUT_TESTS_TEST_UTIL_H_
