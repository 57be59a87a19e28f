// SPDX-License-Identifier: MIT
// The hive on disk. Every system call of a write is checked, interrupted
// calls are made again, and the new file is flushed before it is renamed.
#include "hive_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"
#include "message_table.h"
#include "registry_api.h"
#include "wine_prefix.h"

namespace {

const char kHiveFileName[] = "regput/HKEY_CURRENT_USER.reg";

// A failed file-system call: "<doing> <path>: <the system's reason>".
StoreError FailErrno(const char* doing, const std::string& path, int number) {
  return Failure(StatusFromErrno(number),
                 std::string(doing) + " " + path + ": " + strerror(number));
}

// Hidden, and named for this tool, so that no file of the user's is ever
// taken for it: "settings.reg" is written as ".settings.reg.regput-new".
std::string TemporaryPathFor(const std::string& target) {
  const std::string::size_type slash = target.find_last_of('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + "." + name + ".regput-new";
}

StoreResult CreateFolders(const std::string& folder) {
  for (std::string::size_type slash = folder.find('/', 1);;
       slash = folder.find('/', slash + 1)) {
    std::string prefix = folder.substr(0, slash);
    if (!MakeFolder(prefix, 0700)) return FailErrno("creating folder", prefix, errno);
    if (slash == std::string::npos) return Succeeded();
  }
}

// A symbolic link is followed, so that the link stays and its target is
// what gets replaced.
StoreResult ResolveTarget(const std::string& path, std::string* target) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    *target = path;
    return Succeeded();
  }
  if (!RealPath(path, target)) return FailErrno("following", path, errno);
  return Succeeded();
}

StoreResult WriteAll(int fd, const std::string& path, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = Restarted(ssize_t{-1}, [&] { return write(fd, text.data(), text.size()); });
    if (n < 0) return FailErrno("writing", path, errno);
    if (n == 0) return Failure(ERROR_REGISTRY_IO_FAILED, "writing " + path + ": no progress");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return Succeeded();
}

StoreResult SyncFolder(const std::string& folder) {
  FileDescriptor fd(OpenAboveStdio(folder, O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return FailErrno("opening folder", folder, errno);
  if (Restarted(-1, [&] { return fsync(fd.get()); }) != 0) {
    return FailErrno("flushing folder", folder, errno);
  }
  return Succeeded();
}

// Writes `parts` in order. An edit of many values leaves thousands of small
// parts: those are gathered into one buffer and written together, a large
// part straight from where it is (a write call a part cost a third of a
// large import's time, measured).
StoreResult WriteGathered(int fd, const std::string& path, const HiveParts& parts) {
  constexpr std::size_t kGathered = 256 * 1024;
  std::string gathered;
  const auto flush = [&]() -> StoreResult {
    StoreResult result = WriteAll(fd, path, gathered);
    gathered.clear();
    return result;
  };
  for (std::string_view part : parts) {
    if (part.size() >= kGathered / 4) {
      if (StoreResult result = flush(); !result) return result;
      if (StoreResult result = WriteAll(fd, path, part); !result) return result;
      continue;
    }
    if (gathered.size() + part.size() > kGathered) {
      if (StoreResult result = flush(); !result) return result;
    }
    if (gathered.capacity() == 0) gathered.reserve(kGathered);
    gathered.append(part);
  }
  return flush();
}

// Writes `parts` one after another from the start of the new file and checks
// that the file holds all of them: a write that reports bytes it never
// stored leaves the file short, and then everything is written once more.
StoreResult WriteWhole(int fd, const std::string& path, const HiveParts& parts) {
  std::size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  for (int attempt = 0;; ++attempt) {
    if (StoreResult result = WriteGathered(fd, path, parts); !result) return result;
    struct stat st;
    if (fstat(fd, &st) != 0) return FailErrno("examining", path, errno);
    if (static_cast<std::size_t>(st.st_size) == total) return Succeeded();
    if (attempt == 1) {
      return Failure(ERROR_REGISTRY_IO_FAILED, "writing " + path + ": the file holds " +
                                                   std::to_string(st.st_size) + " bytes of " +
                                                   std::to_string(total));
    }
    if (Restarted(-1, [&] { return ftruncate(fd, 0); }) != 0 ||
        Restarted(off_t{-1}, [&] { return lseek(fd, 0, SEEK_SET); }) != 0) {
      return FailErrno("rewriting", path, errno);
    }
  }
}

// Gives the new file open as `fd` the old one's mode and owner, writes
// `parts` into it and flushes it.
StoreResult WriteThrough(int fd, const std::string& temp, const HiveParts& parts,
                         const struct stat* old) {
  mode_t mode = old ? (old->st_mode & 07777) : 0600;
  if (Restarted(-1, [&] { return fchmod(fd, mode); }) != 0) {
    return FailErrno("setting the mode of", temp, errno);
  }
  if (old && (old->st_uid != geteuid() || old->st_gid != getegid()) &&
      Restarted(-1, [&] { return fchown(fd, old->st_uid, old->st_gid); }) != 0) {
    return FailErrno("keeping the owner of", temp, errno);
  }
  if (StoreResult result = WriteWhole(fd, temp, parts); !result) return result;
  if (Restarted(-1, [&] { return fsync(fd); }) != 0) {
    // Never retried: after a failed flush the kernel may have dropped the
    // pages, and a second fsync would report success for lost data.
    return FailErrno("flushing", temp, errno);
  }
  return Succeeded();
}

// Writes, flushes and closes the new file; the caller removes it on failure.
StoreResult WriteNewFile(const std::string& temp, const HiveParts& parts, const struct stat* old) {
  FileDescriptor file(OpenAboveStdio(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (!file.valid()) return FailErrno("creating", temp, errno);
  const int fd = file.get();
  const StoreResult written = WriteThrough(fd, temp, parts, old);
  // Closed whatever happened; a failed close fails a write that went well.
  if (!file.reset() && written) return FailErrno("closing", temp, errno);
  return written;
}

StoreResult TakeLock(const std::string& hive_path, FileDescriptor* lock) {
  if (StoreResult result = CreateFolders(FolderOf(hive_path)); !result) return result;
  const std::string lock_path = hive_path + ".lock";
  FileDescriptor opened(OpenAboveStdio(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  if (!opened.valid()) return FailErrno("opening", lock_path, errno);
  if (Restarted(-1, [&] { return flock(opened.get(), LOCK_EX); }) != 0) {
    return FailErrno("locking", lock_path, errno);
  }
  *lock = std::move(opened);
  return Succeeded();
}

// Under the lock only: nobody else is writing a new file then.
StoreResult RemoveStaleNewFile(const std::string& hive_path) {
  std::string path;
  if (StoreResult result = ResolveTarget(hive_path, &path); !result) return result;
  const std::string temp = TemporaryPathFor(path);
  if (Restarted(-1, [&] { return unlink(temp.c_str()); }) != 0 && errno != ENOENT) {
    return FailErrno("removing", temp, errno);
  }
  return Succeeded();
}

// CheckReplaceable for the resolved `path`, with its status when it exists.
StoreResult CheckTarget(const std::string& path, const struct stat* old) {
  if (old != nullptr && old->st_nlink > 1) {
    return Failure(ERROR_ACCESS_DENIED,
                   path + " has " + std::to_string(old->st_nlink) +
                       " hard links; replacing it would split it from the others");
  }
  // The mode is the user's word, even to root, whom access() always lets
  // write: a hive made read-only stays as it is, as a key that may not be
  // written would.
  if (old != nullptr && (old->st_mode & 0222) == 0) {
    return Failure(ERROR_ACCESS_DENIED, path + " is read-only (it has no write permission)");
  }
  if (old != nullptr && access(path.c_str(), W_OK) != 0) {
    return FailErrno("writing", path, errno);
  }
  // The new file is made in the folder, then renamed over the hive.
  const std::string folder = FolderOf(path);
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return FailErrno("writing in folder", folder, errno);
  }
  return Succeeded();
}

// The file that replacing the hive replaces (through a symbolic link), with
// its status in `*old` when it exists, checked by CheckTarget.
StoreResult ExamineTarget(const std::string& hive_path, std::string* path, struct stat* old,
                          bool* exists) {
  if (StoreResult result = ResolveTarget(hive_path, path); !result) return result;
  *exists = stat(path->c_str(), old) == 0;
  if (!*exists && errno != ENOENT) return FailErrno("examining", *path, errno);
  return CheckTarget(*path, *exists ? old : nullptr);
}

}  // namespace

std::optional<std::string> HivePathFrom(const char* regput_hive, const char* wineprefix,
                                        const char* xdg_data_home, const char* home) {
  if (regput_hive != nullptr && regput_hive[0] != '\0') return regput_hive;
  if (wineprefix != nullptr && wineprefix[0] != '\0') return std::string(wineprefix) + "/user.reg";
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    return std::string(xdg_data_home) + "/" + kHiveFileName;
  }
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/share/" + kHiveFileName;
  }
  return std::nullopt;
}

StoreResult FindHivePath(std::string* path) {
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const struct passwd* user = getpwuid(geteuid());
    home = user ? user->pw_dir : nullptr;
  }
  const char* regput_hive = getenv("REGPUT_HIVE");
  const char* wineprefix = getenv("WINEPREFIX");
  const std::optional<std::string> found =
      HivePathFrom(regput_hive, wineprefix, getenv("XDG_DATA_HOME"), home);
  if (!found) {
    return Failure(ERROR_PATH_NOT_FOUND, "no home folder is known; set HOME or REGPUT_HIVE");
  }
  const bool by_prefix = (regput_hive == nullptr || regput_hive[0] == '\0') &&
                         wineprefix != nullptr && wineprefix[0] != '\0';
  if (by_prefix) {
    if (StoreResult result = CheckWinePrefix(wineprefix); !result) return result;
  }
  *path = *found;
  return Succeeded();
}

// The lock goes after the text (the members' order), when the hive is let go.
HiveFile::~HiveFile() { ReleaseText(); }

StoreResult HiveFile::Open(const std::string& hive_path) {
  ReleaseText();
  lock_.reset();
  path_ = hive_path;
  StoreResult opened = TakeLock(path_, &lock_);
  if (opened) opened = RemoveStaleNewFile(path_);
  if (opened) opened = Read();
  if (!opened) lock_.reset();
  return opened;
}

void HiveFile::ReleaseText() {
  if (mapping_ != nullptr) munmap(mapping_, text_.size());
  mapping_ = nullptr;
  text_ = std::string_view();
}

namespace {

template <typename Identity>
Identity IdentityOf(const struct stat& st) {
  Identity identity;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  identity.changed_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return identity;
}

}  // namespace

StoreResult HiveFile::Read() {
  ReleaseText();
  read_exists_ = false;
  std::string path;
  if (StoreResult result = ResolveTarget(path_, &path); !result) return result;
  // Non-blocking, so that a FIFO in the hive's place cannot hang the run.
  const FileDescriptor file(OpenAboveStdio(path, O_RDONLY | O_NONBLOCK));
  if (!file.valid() && errno == ENOENT) return Succeeded();
  if (!file.valid()) return FailErrno("opening", path, errno);
  const int fd = file.get();
  struct stat st;
  if (fstat(fd, &st) != 0) return FailErrno("examining", path, errno);
  if (!S_ISREG(st.st_mode)) return Failure(ERROR_BADDB, path + " is not a regular file");
  if (st.st_size > kMaxHiveSize) return Failure(ERROR_BADDB, path + " is larger than 256 MiB");
  if (st.st_size > 0) {
    // Mapped rather than read: no copy, and the pages come straight from
    // the page cache, each on its first touch by whichever thread checks
    // it.
    std::size_t size = static_cast<std::size_t>(st.st_size);
    void* mapping = Restarted(MAP_FAILED, [&] {
      return mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    });
    if (mapping == MAP_FAILED) return FailErrno("reading", path, errno);
    mapping_ = mapping;
    text_ = std::string_view(static_cast<const char*>(mapping), size);
  }
  read_exists_ = true;
  read_ = IdentityOf<FileIdentity>(st);
  return Succeeded();
}

StoreResult HiveFile::IsAsRead(bool* as_read) const {
  std::string path;
  if (StoreResult result = ResolveTarget(path_, &path); !result) return result;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return FailErrno("examining", path, errno);
    *as_read = !read_exists_;
    return Succeeded();
  }
  const FileIdentity now = IdentityOf<FileIdentity>(st);
  *as_read = read_exists_ && now.device == read_.device && now.inode == read_.inode &&
             now.size == read_.size && now.modified_ns == read_.modified_ns &&
             now.changed_ns == read_.changed_ns;
  return Succeeded();
}

StoreResult HiveFile::CheckReplaceable() const {
  std::string path;
  struct stat old;
  bool exists = false;
  return ExamineTarget(path_, &path, &old, &exists);
}

StoreResult HiveFile::Replace(const HiveParts& parts) {
  std::string path;
  struct stat old;
  bool exists = false;
  if (StoreResult result = ExamineTarget(path_, &path, &old, &exists); !result) return result;
  std::string temp = TemporaryPathFor(path);
  if (StoreResult written = WriteNewFile(temp, parts, exists ? &old : nullptr); !written) {
    unlink(temp.c_str());
    return written;
  }
  if (Restarted(-1, [&] { return rename(temp.c_str(), path.c_str()); }) != 0) {
    int number = errno;
    unlink(temp.c_str());
    return FailErrno("renaming over", path, number);
  }
  return SyncFolder(FolderOf(path));
}
