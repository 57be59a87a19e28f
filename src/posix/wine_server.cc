// SPDX-License-Identifier: MIT
// Finding a prefix's Wine server: its lock files, and its process.
#include "wine_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "message_table.h"
#include "registry_api.h"

namespace {

// The server a run found, to name in its refusal.
struct RunningServer {
  std::string what;     // what was found, for the message
  long pid = 0;         // 0 where only its lock was seen
  std::string tmpdir;   // the server's TMPDIR where it is not the run's
};

std::string ServerFolderName(const struct stat& prefix) {
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx",
                static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  return name;
}

std::string RunsTmpdir() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

// The name Debian's Wine gives the prefix's folder below TMPDIR, as it
// reads it from `prefix`/wineserver; empty where there is none, or it is
// not a plain name.
std::string DebianFolderName(const std::string& prefix) {
  std::string name = ReadFileStart(prefix + "/wineserver", 256);
  name = name.substr(0, name.find('\n'));
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return "";
  }
  return name;
}

// A name as Debian's Wine gives its folder: wine- and six letters or digits.
std::string NewFolderName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string name = "wine-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Where the prefix has no wineserver file (made by another Wine build, or
// copied without it), makes one as Debian's Wine makes it when it starts
// (measured: a new name wine-XXXXXX for its folder below TMPDIR, in the
// file, mode 0400, with no line end), so that a server starting later takes
// the lock this run holds rather than one of a folder of its own. The name
// is one no folder there has; the folder itself is made with the others,
// as after TMPDIR was emptied. Never replaces a file: where one appears
// meanwhile, its name is the one. Gives the name, or empty where none can be
// made (a prefix the user may not write to: no server can make one there
// either).
std::string MakeDebianFolderName(const std::string& prefix) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = NewFolderName();
    if (PathExists(RunsTmpdir() + "/" + name)) continue;
    // Made, or not to be made here (one appeared meanwhile, or the prefix
    // may not be written to): what is there now is read either way.
    static_cast<void>(MakeFileOnce(prefix + "/wineserver", "." + name, name, 0400));
    break;
  }
  return DebianFolderName(prefix);
}

// A folder of the user's, made (mode 0700, as the server makes it) where it
// is missing and its parent exists. Not one of another user's, nor a link.
bool MadeOwnFolder(const std::string& path) {
  if (!MakeFolder(path, 0700)) return false;
  struct stat st;
  return StatLink(path, &st) && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Holds the lock file in `folder`, which the server locks too. False when
// it cannot be had: with `*holder` left 0 where the file cannot be opened
// (no server can use it either), else set to the process that holds it, or
// -1 where that is not known here (a lock that cannot be taken at all counts
// as held: the edit would not be safe).
bool LockServerFolder(const std::string& folder, FileDescriptor* held, long* holder) {
  const std::string lock = folder + "/lock";
  FileDescriptor fd(OpenAboveStdio(lock, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (!fd.valid()) return false;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (Restarted(-1, [&] { return fcntl(fd.get(), F_SETLK, &whole); }) == 0) {
    *held = std::move(fd);
    return true;
  }
  *holder = -1;
  if (fcntl(fd.get(), F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK && whole.l_pid > 0) {
    *holder = whole.l_pid;
  }
  return false;
}

// What `variable` is in the environment of the process `base`, or none.
std::optional<std::string> EnvironmentOf(const std::string& base, const std::string& variable) {
  const std::string environ = ReadFileStart(base + "/environ", 1 << 20);
  const std::string wanted = variable + "=";
  for (std::size_t at = 0; at < environ.size();) {
    const std::size_t end = std::min(environ.find('\0', at), environ.size());
    if (environ.compare(at, wanted.size(), wanted) == 0) {
      return environ.substr(at + wanted.size(), end - at - wanted.size());
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Whether the process `base` (/proc/<pid>) is a wineserver with the folder
// `prefix` open. Compared by device and inode, so that a server that sees
// the prefix by another path (another mount namespace) is seen too.
bool IsServerOf(const std::string& base, const struct stat& prefix) {
  std::string program;
  if (!ReadLink(base + "/exe", &program) || program.empty()) return false;
  if (program.substr(program.rfind('/') + 1).substr(0, 10) != "wineserver") return false;
  bool found = false;
  const bool listed = ForEachFolderEntry(base + "/fd", [&](const char* name) {
    struct stat st;
    found = name[0] != '.' && StatPath(base + "/fd/" + name, &st) &&
            S_ISDIR(st.st_mode) && st.st_dev == prefix.st_dev && st.st_ino == prefix.st_ino;
    return !found;
  });
  return listed && found;
}

// The kernel's own threads, which no program runs in: the children of
// kthreadd, process 2, where process 2 is it (it runs no program either).
// In a process namespace of its own process 2 is another's, and none is
// left out. kthreadd also starts the helpers the kernel itself runs
// (modprobe and the like), which no user starts. Sorted.
std::vector<long> KernelThreads() {
  std::string program;
  if (ReadLink("/proc/2/exe", &program) || errno != ENOENT) return {};
  const std::string children = ReadFileStart("/proc/2/task/2/children", 1 << 20);
  std::vector<long> pids;
  const char* at = children.c_str();
  for (char* end = nullptr;; at = end) {
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

// A running wineserver process with `prefix` open, whichever folder its
// lock is in: one look at the program of each process but the kernel's
// threads (the list of locks would do, but each reading of it waits for
// the kernel to let every lock of the system wait: 6 to 8 ms, measured).
std::optional<RunningServer> ServerProcessOf(const std::string& path, const struct stat& prefix) {
  const std::vector<long> kernel_threads = KernelThreads();
  std::optional<RunningServer> found;
  const bool listed = ForEachFolderEntry("/proc", [&](const char* name) {
    if (name[0] < '1' || name[0] > '9') return true;
    const long pid = std::strtol(name, nullptr, 10);
    if (std::binary_search(kernel_threads.begin(), kernel_threads.end(), pid)) return true;
    const std::string base = std::string("/proc/") + name;
    if (!IsServerOf(base, prefix)) return true;
    found = RunningServer{"a running wineserver has the prefix " + path + " open", pid, ""};
    const std::optional<std::string> tmpdir = EnvironmentOf(base, "TMPDIR");
    const std::string its = tmpdir && !tmpdir->empty() ? *tmpdir : "/tmp";
    if (its != RunsTmpdir()) found->tmpdir = its;
    return false;
  });
  return listed ? found : std::nullopt;
}

// What to do that works: wineserver -k reaches a server only with the
// server's own TMPDIR, and not at all from another process namespace, where
// a signal still does (a server saves the registry when it is ended so).
StoreError Refusal(const std::string& prefix, const RunningServer& server) {
  std::string detail = server.what;
  if (server.pid != 0) detail += " (process " + std::to_string(server.pid) + ")";
  detail += " and keeps the prefix's registry in memory: an edit of the file would be lost; "
            "stop it first, for example with WINEPREFIX=" + prefix;
  if (!server.tmpdir.empty()) detail += " and TMPDIR=" + server.tmpdir + " (the server's)";
  detail += " set: wineserver -k, then wineserver -w waits until it has saved the registry";
  if (server.pid != 0) detail += "; or kill " + std::to_string(server.pid);
  return Failure(ERROR_SHARING_VIOLATION, detail);
}

}  // namespace

StoreResult WineServerLock::Hold(const std::string& prefix) {
  struct stat st;
  if (!StatPath(prefix, &st)) {
    const int saved = errno;
    return Failure(StatusFromErrno(saved), prefix + ": " + std::strerror(saved));
  }
  const std::string server = ServerFolderName(st);
  std::vector<std::string> parents = {"/tmp/.wine-" + std::to_string(getuid())};
  std::string named = DebianFolderName(prefix);
  if (named.empty() && !PathExists(prefix + "/wineserver")) named = MakeDebianFolderName(prefix);
  if (!named.empty()) parents.push_back(RunsTmpdir() + "/" + named);
  std::vector<FileDescriptor> locks;
  for (const std::string& parent : parents) {
    const std::string folder = parent + "/" + server;
    // Where a folder cannot be made, no server can start there either.
    if (!MadeOwnFolder(parent) || !MadeOwnFolder(folder)) continue;
    FileDescriptor held;
    long holder = 0;
    if (LockServerFolder(folder, &held, &holder)) {
      locks.push_back(std::move(held));
    } else if (holder != 0) {
      return Refusal(prefix,
                     {"a Wine server holds " + folder + "/lock", holder > 0 ? holder : 0, ""});
    }
  }
  prefix_ = prefix;
  prefix_stat_ = st;
  locks_ = std::move(locks);
  return Succeeded();
}

StoreResult WineServerLock::LookForServerProcess() {
  if (const std::optional<RunningServer> running = ServerProcessOf(prefix_, prefix_stat_)) {
    locks_.clear();
    return Refusal(prefix_, *running);
  }
  return Succeeded();
}

WineServerWatch::~WineServerWatch() {
  if (thread_.joinable()) thread_.join();
}

StoreResult WineServerWatch::Hold(const std::string& prefix) {
  prefix_ = prefix;
  return lock_.Hold(prefix);
}

void WineServerWatch::Look(bool beside) {
  if (beside) {
    try {
      thread_ = std::thread([this] { LookHere(); });
      return;
    } catch (const std::system_error&) {
      // Looked at here instead.
    }
  }
  LookHere();
}

StoreResult WineServerWatch::Wait() {
  if (thread_.joinable()) thread_.join();
  return looked_;
}

StoreResult WineServerWatch::LetGo() {
  if (StoreResult result = Wait(); !result) return result;
  lock_.LetGo();
  return Succeeded();
}

StoreResult WineServerWatch::HoldAgain() {
  if (StoreResult result = lock_.Hold(prefix_); !result) return result;
  return lock_.LookForServerProcess();
}
