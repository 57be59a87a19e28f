// SPDX-License-Identifier: MIT
#include "test_util.h"

#include <dirent.h>
#include <time.h>
#include <signal.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <locale.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives tests real scratch folders, whole-file reads and writes, UTF-8 and UTF-16 conversion, and
// child processes with a time limit on each wait. RunProcess forks, the child goes through ExecIn,
// and the parent waits in WaitForProcess before it reads the captured output back from a TempDir.
// StartProcess only notes its child in `started`; WaitForProcess takes a reaped one off that list
// and, when a wait runs out, kills those left on it and calls the function given to
// SetHangCleanup. That list and the cleanup state are plain globals without a lock.
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/regput-test-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// The folders of a folder and of all below it, with their device and inode.
using FolderId = std::pair<dev_t, ino_t>;
std::vector<std::pair<std::string, FolderId>> FoldersBelow(const std::string& top) {
  static thread_local std::vector<std::pair<std::string, FolderId>>* found = nullptr;
  std::vector<std::pair<std::string, FolderId>> folders;
  found = &folders;
  nftw(top.c_str(), [](const char* path, const struct stat* st, int kind, struct FTW*) {
    if (kind == FTW_D || kind == FTW_DP) {
      found->emplace_back(path, FolderId(st->st_dev, st->st_ino));
    }
    return 0;
  }, 16, FTW_PHYS);
  found = nullptr;
  return folders;
}

// Removes the server folder the tool made in `parent` for a prefix of the
// folder `folder` (dev and inode), as Wine's server names it, where it
// holds nothing but an empty lock file no process holds: what a run on a
// prefix of a test leaves. A folder a server uses, or that holds anything
// else, stays.
void RemoveServerFolderOf(const std::string& parent, dev_t device, ino_t inode) {
  char name[64];
  std::snprintf(name, sizeof name, "/server-%llx-%llx", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(inode));
  const std::string folder = parent + name;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;
  for (const std::string& entry : ListDir(folder)) {
    if (entry != "lock") return;
  }
  const std::string lock = folder + "/lock";
  if (lstat(lock.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_size != 0) return;
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Held by a server (or a run) for this prefix: not ours to take.
    if (fcntl(fd, F_SETLK, &whole) != 0) {
      close(fd);
      return;
    }
    unlink(lock.c_str());
    close(fd);
  }
  rmdir(folder.c_str());
}

// The folders below TMPDIR that a prefix's wineserver file in `folder`
// names (the run makes one where a prefix has none, as Debian's Wine does).
std::string NamedServerParent(const std::string& folder) {
  std::ifstream in(folder + "/wineserver");
  std::string name;
  if (!in || !std::getline(in, name) || name.compare(0, 5, "wine-") != 0 ||
      name.find('/') != std::string::npos) {
    return "";
  }
  const char* tmpdir = getenv("TMPDIR");
  return std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/" + name;
}

}  // namespace

void RemoveServerFoldersBelow(const std::string& top) {
  const std::string upstream = "/tmp/.wine-" + std::to_string(getuid());
  for (const auto& [folder, id] : FoldersBelow(top)) {
    RemoveServerFolderOf(upstream, id.first, id.second);
    const std::string named = NamedServerParent(folder);
    if (named.empty()) continue;
    RemoveServerFolderOf(named, id.first, id.second);
    // Empty once its server folder went, unless a server uses it.
    rmdir(named.c_str());
  }
}

TempDir::~TempDir() {
  RemoveServerFoldersBelow(path_);
  std::string command = "rm -rf '" + path_ + "'";
  if (system(command.c_str()) != 0) perror("rm");
}

namespace {

std::string Convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Room for the worst case of both uses: UTF-8 to UTF-16 at most doubles the bytes, and UTF-16 to
  // UTF-8 makes three of two. "abc" gets 28 bytes, uses 6, leaves `out_left` at 22 and is cut back
  // to 6.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* at = &out[0];
  std::size_t out_left = out.size();
  const std::size_t done = iconv(cd, &in, &in_left, &at, &out_left);
  iconv_close(cd);
  // Bad input and a sequence cut off at the end both come back as -1. The descriptor is closed
  // before the throw, so it does not leak.
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv: not convertible");
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string Utf16Bytes(const std::string& utf8) { return Convert(utf8, "UTF-8", "UTF-16LE"); }

std::u16string Utf16Text(const std::string& utf8) {
  const std::string bytes = Utf16Bytes(utf8);
  std::u16string units(bytes.size() / 2, u'\0');
  // Copies the bytes as they lie, so the units come out right on a little-endian machine.
  std::memcpy(&units[0], bytes.data(), units.size() * 2);
  return units;
}

std::string Utf16Hive(const std::string& utf8) { return "\xFF\xFE" + Utf16Bytes(utf8); }

std::string ValuesBundle(int keys, int values) {
  std::string bundle = "REGEDIT4\r\n";
  for (int key = 0; key < keys; ++key) {
    bundle += "\r\n[HKEY_CURRENT_USER\\Software\\Bundle\\Key" + std::to_string(key) + "]\r\n";
    for (int value = 0; value < values; ++value) {
      bundle += "\"Value" + std::to_string(value) + "\"=\"value " + std::to_string(value) +
                " of key " + std::to_string(key) + "\"\r\n";
    }
  }
  return bundle;
}

std::string HiveTextOf(const std::string& file_bytes) {
  // A file shorter than two bytes, even an empty one, just compares unequal and is returned as it
  // is.
  if (file_bytes.compare(0, 2, "\xFF\xFE") != 0) return file_bytes;
  return Convert(file_bytes.substr(2), "UTF-16LE", "UTF-8");
}

std::string ReadFileOrDie(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  // An empty file sets the fail bit of `text` here, but str() still gives "".
  text << in.rdbuf();
  return text.str();
}

void WriteFileOrDie(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) throw std::runtime_error("cannot list " + path);
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// In a child: the standard streams onto the three files, `env` applied,
// then `argv`. Never returns.
[[noreturn]] void ExecIn(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& cwd,
                         const char* in_path, const char* out_path, const char* err_path) {
  int in = open(in_path, O_RDONLY);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // _exit, not exit: the child holds copies of the parent's unflushed stdio buffers and exit
  // handlers, which must not run twice. The codes tell the failed step: 126 a stream, 125 the
  // folder, 127 the exec.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Comes after the opens, so relative capture paths are taken from the parent's folder, while a
  // relative argv[0] is looked up from `cwd`.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, and it passes on the environment as changed just above.
  execv(args[0], args.data());
  _exit(127);
}

std::string Described(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg.substr(0, 60);
  return text;
}

// Stops `pid` and everything it started (strace and the run it traces, wine
// and its program): the descendants are found first through /proc, so that
// none is left running with init as its parent.
void KillTree(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      // The program name stands in parentheses and may itself hold spaces or ")", so the fields
      // are counted from the last one: "42 (a) b) S 7" gives state S and parent 7. A process that
      // ended meanwhile gives an empty line and is skipped.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      parents.emplace_back(static_cast<pid_t>(atoi(entry->d_name)), parent);
    }
    closedir(proc);
  }
  std::vector<pid_t> tree = {pid};
  // `tree` grows while it is walked, hence the index: push_back may move the elements. With pid 10
  // and the pairs (11, 10) and (12, 11), it becomes 10, 11, 12.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [process, parent] : parents) {
      if (parent == tree[i]) tree.push_back(process);
    }
  }
  for (pid_t process : tree) kill(process, SIGKILL);
}

// The time limit of a run of `argv`: the tool's own where it runs the tool
// (directly, or under strace), more under wine, which may start its server
// and the prefix's services first on a loaded machine.
int TimeLimitOf(const std::vector<std::string>& argv) {
  // Splits at both kinds of slash, for Windows paths given to wine. Without a slash, npos + 1
  // wraps to 0 and the whole argument is the name.
  auto name_of = [](const std::string& arg) { return arg.substr(arg.find_last_of("/\\") + 1); };
  for (const std::string& arg : argv) {
    const std::string name = name_of(arg);
    if (name == "regput" || name == "regput.exe") {
      return !argv.empty() && name_of(argv[0]) == "wine" ? kToolUnderWineTimeLimitSeconds
                                                          : kToolTimeLimitSeconds;
    }
  }
  return kProcessTimeLimitSeconds;
}

// The processes whose environment holds `entry` whole.
std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* item = readdir(proc)) {
    if (item->d_name[0] < '1' || item->d_name[0] > '9') continue;
    // Unreadable (another user's) or gone meanwhile: not ours.
    std::ifstream environ(std::string("/proc/") + item->d_name + "/environ", std::ios::binary);
    std::string variable;
    // The entries are separated by NUL bytes. Comparing them whole keeps "P=/a" from matching
    // "P=/a/b".
    while (std::getline(environ, variable, '\0')) {
      if (variable == entry) {
        found.push_back(static_cast<pid_t>(atoi(item->d_name)));
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

// The processes StartProcess started and no wait has reaped yet, and what
// else a hang must stop.
std::vector<pid_t> started;
void (*hang_cleanup)() = nullptr;
bool hung = false;

}  // namespace

// Holds one function: a later call replaces it, and null turns it off.
void SetHangCleanup(void (*cleanup)()) { hang_cleanup = cleanup; }

int WaitForProcess(pid_t pid, const std::string& what, int limit_seconds) {
  if (const char* shorter = getenv("REGPUT_TEST_TIME_LIMIT")) {
    // The variable can only shorten the limit: against 30, "5" gives 5 and "300" leaves 30. "0" or
    // text that is no number gives 1.
    limit_seconds = std::min(limit_seconds, std::max(1, atoi(shorter)));
  }
  // The monotonic clock is not moved when the system time is set, so such a change neither ends a
  // wait early nor extends it.
  const double deadline = [] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
  }() + limit_seconds;
  // Short runs are most of them: look often at first, then less often.
  long pause_ns = 20000;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Does nothing for a child of RunProcess, which was never listed.
      started.erase(std::remove(started.begin(), started.end(), pid), started.end());
      return status;
    }
    // Reached when `pid` is no child of this process or was already reaped. RunProcess turns this
    // into exit status -1.
    if (done < 0 && errno != EINTR) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec + now.tv_nsec / 1e9 > deadline) {
      KillTree(pid);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // A run that hangs fails its test here and now: each later run of a
      // hanging tool would wait as long again.
      std::fprintf(stderr,
                   "*** killed after %d s, still running: %s ***\n"
                   "*** the test fails at once: a run hung ***\n",
                   limit_seconds, what.c_str());
      // _Exit below flushes no streams, so buffered test output would be lost without this. It
      // runs no destructors either, so TempDir folders of the running test stay on disk.
      std::fflush(nullptr);
      if (!hung) {  // a cleanup that hangs in turn ends here
        hung = true;
        // Only a child of this process: a pid reaped elsewhere may be
        // another process's by now.
        for (pid_t other : started) {
          std::ifstream stat("/proc/" + std::to_string(other) + "/stat");
          std::string line;
          std::getline(stat, line);
          const std::size_t close = line.rfind(')');
          // For a process that is gone the fields are empty and `parent` stays 0, which never
          // equals getpid().
          std::istringstream fields(close == std::string::npos ? "" : line.substr(close + 1));
          std::string state;
          pid_t parent = 0;
          fields >> state >> parent;
          if (parent == getpid()) KillTree(other);
        }
        if (hang_cleanup != nullptr) hang_cleanup();
      }
      std::_Exit(1);
    }
    const timespec pause = {0, pause_ns};
    nanosleep(&pause, nullptr);
    // Doubles from 20 microseconds and reaches the cap of 10 milliseconds at the ninth step.
    pause_ns = std::min(pause_ns * 2, 10000000L);
  }
}

// Scans and kills in up to 50 rounds, 100 ms apart, about five seconds in all. The scan does not
// leave out the calling process, so `entry` must not be in the environment the test itself was
// started with.
int KillProcessesWithEnvironment(const std::string& entry) {
  int killed = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::vector<pid_t> left = ProcessesWithEnvironment(entry);
    if (left.empty()) break;
    for (pid_t pid : left) {
      // Only the first round counts, since later rounds may meet the same processes still dying.
      // One that first appears later is killed but not counted.
      if (kill(pid, SIGKILL) == 0 && attempt == 0) ++killed;
    }
    // A killed child of this process stays a zombie, with no environment,
    // for its own wait to reap.
    usleep(100 * 1000);
  }
  return killed;
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& cwd) {
  TempDir capture;
  std::string out_path = capture / "out";
  std::string err_path = capture / "err";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // ExecIn never returns, so the child does not run the destructor of `capture` and remove the
  // folder under the parent.
  if (pid == 0) ExecIn(argv, env, cwd, "/dev/null", out_path.c_str(), err_path.c_str());
  const int status = WaitForProcess(pid, Described(argv), TimeLimitOf(argv));
  ProcessResult result;
  // -1 from a failed wait is not a status, so it is ruled out before WIFEXITED looks at it. A run
  // ended by a signal also gives -1.
  result.exit_status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileOrDie(out_path);
  result.err = ReadFileOrDie(err_path);
  return result;
}

pid_t StartProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecIn(argv, env, "", "/dev/null", "/dev/null", "/dev/null");
  // Stays listed until WaitForProcess reaps it, so a hang in another run stops this one too.
  started.push_back(pid);
  return pid;
}

bool HasLocale(const char* name) {
  // Only looks the locale up; the locale in use by the process does not change.
  locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (found != static_cast<locale_t>(0)) freelocale(found);
  return found != static_cast<locale_t>(0);
}

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    std::string::size_type colon = rest.find(':');
    std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    // An empty PATH entry means the current folder: with ":/bin", "./name" is tried first.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string WhyNoThreadlessRun() {
  if (geteuid() != 0 || FindProgram("setpriv").empty() || FindProgram("strace").empty()) {
    return "needs root, setpriv and strace";
  }
  cpu_set_t processors;
  // Counts the processors this process may run on, not those of the machine.
  if (sched_getaffinity(0, sizeof processors, &processors) != 0 || CPU_COUNT(&processors) < 2) {
    return "one processor: no thread to refuse";
  }
  return "";
}

std::vector<std::string> ThreadlessRun(const std::vector<std::string>& run,
                                       const std::string& log) {
  // The order matters. strace is outermost and writes `log` before the user changes; setpriv then
  // leaves root, which the process limit does not bind; bash sets the limit last. exec makes the
  // run take the place of bash, where a fork would itself hit the limit.
  std::vector<std::string> argv = {FindProgram("strace"), "-f", "-qq", "-e", "trace=clone,clone3",
                                   "-e", "status=failed", "-o", log,
                                   FindProgram("setpriv"), "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "/bin/bash", "-c",
                                   "ulimit -u 1 && exec \"$0\" \"$@\""};
  // The first word after the script becomes $0 and the others "$@", so {"/x/t", "a"} runs /x/t
  // with the argument a. `run` must not be empty, or $0 would be bash itself.
  argv.insert(argv.end(), run.begin(), run.end());
  return argv;
}
