// SPDX-License-Identifier: MIT
#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// Wraps POSIX file calls so that callers get a bool, or a descriptor, with errno telling why one
// failed. The opens go through OpenAboveStdio, and a FileDescriptor holds the result, closing it
// through CloseFile on early returns too. MakeFileOnce builds on these: it writes the bytes, sets
// the mode and only then links the file to its final name.
bool CloseFile(int fd) { return close(fd) == 0 || errno == EINTR; }

int OpenAboveStdio(const std::string& path, int flags, mode_t mode) {
  const int fd = Restarted(-1, [&] { return open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  // A descriptor of 0, 1 or 2 is copied to the lowest free number from 3 up. The low one is then
  // closed, with errno kept from the copy, since the close may change it.
  const int moved = Restarted(-1, [&] { return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); });
  const int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

std::string ReadFileStart(const std::string& path, std::size_t limit) {
  FileDescriptor fd(OpenAboveStdio(path, O_RDONLY | O_NONBLOCK));
  if (!fd.valid()) return "";
  // Grown as it fills: most files read so are far below their limit.
  std::string text;
  std::size_t got = 0;
  while (got < limit) {
    // With a limit of 10000 the buffer grows to 4096, 8192, then 10000 bytes.
    if (got == text.size()) text.resize(std::min(limit, std::max<std::size_t>(4096, 2 * got)));
    const ssize_t n =
        Restarted(ssize_t{-1}, [&] { return read(fd.get(), &text[got], text.size() - got); });
    // End of file and a read error both stop here, and the bytes read so far are still returned.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/name" the cut below would give an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool RealPath(const std::string& path, std::string* resolved) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  *resolved = real;
  // Given a null buffer, realpath allocates the result, which the caller must free.
  free(real);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return StatPath(path, &st);
}

bool StatPath(const std::string& path, struct stat* st) { return stat(path.c_str(), st) == 0; }

bool StatLink(const std::string& path, struct stat* st) { return lstat(path.c_str(), st) == 0; }

bool MakeFolder(const std::string& path, mode_t mode) {
  return Restarted(-1, [&] { return mkdir(path.c_str(), mode); }) == 0 || errno == EEXIST;
}

namespace {

bool WriteWhole(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, so each turn goes on from `done`; empty `bytes`
  // succeed without a write.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = Restarted(ssize_t{-1}, [&] {
      return write(fd, bytes.data() + done, bytes.size() - done);
    });
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool MakeFileOnce(const std::string& path, const std::string& staged_suffix,
                  std::string_view bytes, mode_t mode) {
  // A file of no name in the folder, named only once whole: a run killed
  // anywhere leaves nothing behind.
  FileDescriptor unnamed(OpenAboveStdio(FolderOf(path), O_TMPFILE | O_WRONLY, mode));
  if (unnamed.valid()) {
    if (!WriteWhole(unnamed.get(), bytes) || fchmod(unnamed.get(), mode) != 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    // The /proc entry is a symbolic link, so it must be followed to reach the open file itself.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Something is there; else no /proc to name the file by.
    if (errno == EEXIST) return false;
  }
  // A file system without such files: written beside, under a name of its
  // own, then linked.
  const std::string staged = path + staged_suffix;
  // O_EXCL fails on a staged name already in use, and the return below leaves that file alone.
  FileDescriptor fd(OpenAboveStdio(staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
  if (!fd.valid()) return false;
  // The mode as asked, whatever the umask made of it.
  const bool written = WriteWhole(fd.get(), bytes) && fchmod(fd.get(), mode) == 0 &&
                       CloseFile(fd.release());
  // Unlike a rename, link fails with EEXIST instead of replacing what is at `path`.
  const bool linked = written && link(staged.c_str(), path.c_str()) == 0;
  const int saved = errno;
  unlink(staged.c_str());
  errno = saved;
  return linked;
}

bool ReadLink(const std::string& path, std::string* target) {
  // Grown until the whole name fits: readlink cuts a longer one short.
  std::string name(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), &name[0], name.size());
    if (length < 0) return false;
    // A length equal to the buffer may be a cut name: 256 bytes in 256 are read again with 512.
    if (static_cast<std::size_t>(length) < name.size()) {
      name.resize(static_cast<std::size_t>(length));
      *target = std::move(name);
      return true;
    }
    name.resize(2 * name.size());
  }
}

bool ForEachFolderEntry(const std::string& path,
                        const std::function<bool(const char* name)>& take) {
  DIR* folder = opendir(path.c_str());
  if (folder == nullptr) return false;
  while (const dirent* entry = readdir(folder)) {
    // Stopping early still counts as success.
    if (!take(entry->d_name)) break;
  }
  closedir(folder);
  return true;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test, moving onto itself would close the descriptor held.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

bool FileDescriptor::reset() {
  if (fd_ < 0) return true;
  const bool closed = CloseFile(fd_);
  // Forgotten even after a failed close, so that the destructor does not close a number that may
  // by then be another file's.
  fd_ = -1;
  return closed;
}
