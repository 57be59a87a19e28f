// SPDX-License-Identifier: MIT
// Finding a prefix's Wine server: its lock files, and its process.
#include "wine_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_table.h"
#include "registry_api.h"

namespace {

const char kStopServer[] =
    "stop it first, for example with WINEPREFIX set to the prefix: wineserver -k; "
    "then wineserver -w waits until it has saved the registry";

std::string ServerFolderName(const struct stat& prefix) {
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx",
                static_cast<unsigned long long>(prefix.st_dev),
                static_cast<unsigned long long>(prefix.st_ino));
  return name;
}

// The first line of a small file, or empty.
std::string FirstLineOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  char buffer[256];
  ssize_t got;
  do {
    got = read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return "";
  std::string line(buffer, static_cast<std::size_t>(got));
  return line.substr(0, line.find('\n'));
}

bool IsOwnFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Whether the process `pid` is a wineserver with `prefix` open (its folder
// of configuration).
bool IsServerOf(const std::string& pid, const std::string& prefix) {
  const std::string base = "/proc/" + pid;
  char program[4096];
  const ssize_t length = readlink((base + "/exe").c_str(), program, sizeof program - 1);
  if (length <= 0) return false;
  program[length] = '\0';
  const char* name = std::strrchr(program, '/');
  if (std::strncmp(name != nullptr ? name + 1 : program, "wineserver", 10) != 0) return false;
  DIR* fds = opendir((base + "/fd").c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (const dirent* fd = readdir(fds)) {
    char target[4096];
    const std::string link = base + "/fd/" + fd->d_name;
    const ssize_t size = readlink(link.c_str(), target, sizeof target);
    if (size > 0 && prefix == std::string(target, static_cast<std::size_t>(size))) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

// Whether a running wineserver process has `prefix` open, whichever folder
// its lock is in: one look at each process's program (the list of locks
// would do, but its reading waits on every lock of the system).
bool ServerProcessHolds(const std::string& prefix) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') found = IsServerOf(entry->d_name, prefix);
  }
  closedir(proc);
  return found;
}

}  // namespace

WineServerLock::~WineServerLock() { Release(); }

void WineServerLock::Release() {
  for (int fd : fds_) close(fd);
  fds_.clear();
}

bool WineServerLock::Hold(const std::string& prefix, StoreError* error) {
  struct stat st;
  if (stat(prefix.c_str(), &st) != 0) {
    const int saved = errno;
    return Failed(error, Failure(StatusFromErrno(saved),
                                 prefix + ": " + std::strerror(saved)));
  }
  const std::string server = ServerFolderName(st);
  std::vector<std::string> parents = {"/tmp/.wine-" + std::to_string(getuid())};
  const std::string named = FirstLineOf(prefix + "/wineserver");
  if (!named.empty() && named.find('/') == std::string::npos && named != "." && named != "..") {
    const char* tmpdir = std::getenv("TMPDIR");
    parents.push_back(std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") +
                      "/" + named);
  }
  for (const std::string& parent : parents) {
    if (!IsOwnFolder(parent)) continue;
    const std::string folder = parent + "/" + server;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) continue;
    if (!IsOwnFolder(folder)) continue;
    const std::string lock = folder + "/lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int locked;
    do {
      locked = fcntl(fd, F_SETLK, &whole);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      close(fd);
      Release();
      return Failed(error, Failure(ERROR_SHARING_VIOLATION,
                                   "a Wine server holds " + lock + " and keeps the prefix's "
                                   "registry in memory: an edit of the file would be lost; " +
                                   kStopServer));
    }
    fds_.push_back(fd);
  }
  if (ServerProcessHolds(prefix)) {
    Release();
    return Failed(error, Failure(ERROR_SHARING_VIOLATION,
                                 "a running wineserver has the prefix " + prefix +
                                 " open and keeps its registry in memory: an edit of the "
                                 "file would be lost; " + kStopServer));
  }
  return true;
}
