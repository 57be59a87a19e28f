// SPDX-License-Identifier: MIT
// The one way the stand-in reaches the file system for a descriptor: opened
// never on the standard streams (a run started with one of them closed
// must not have its messages land in a file it holds), interrupted calls
// made again, and the descriptor owned.
#ifndef REGPUT_FILE_SYSTEM_H_
#define REGPUT_FILE_SYSTEM_H_

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Makes again a call that a signal interrupted before it did anything:
// one that returned `failed` with EINTR. Nothing else is ever retried.
template <typename Result, typename Call>
Result Restarted(Result failed, Call call) {
  Result result;
  do {
    result = call();
  } while (result == failed && errno == EINTR);
  return result;
}

// Closes `fd`; on Linux an interrupted close has closed it all the same, so
// that counts as closed. Keeps errno of a failure.
[[nodiscard]] bool CloseFile(int fd);

// open() with close-on-exec, giving a descriptor above standard error, or
// -1 with errno set.
int OpenAboveStdio(const std::string& path, int flags, mode_t mode = 0);

// Up to `limit` bytes from the start of the file at `path` (through a
// symbolic link, as Wine reads it), or empty where it cannot be read; a FIFO
// does not hang it.
std::string ReadFileStart(const std::string& path, std::size_t limit);

// The folder part of `path`: "." without a slash, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// `path` with every symbolic link and `.` or `..` resolved, or false (errno
// set) where a part of it is missing or cannot be read.
[[nodiscard]] bool RealPath(const std::string& path, std::string* resolved);

// Whether something is at `path`, through symbolic links.
bool PathExists(const std::string& path);

// What is at `path`: through symbolic links (`StatPath`) or of the link
// itself (`StatLink`); false (errno set) where nothing can be seen there.
[[nodiscard]] bool StatPath(const std::string& path, struct stat* st);
[[nodiscard]] bool StatLink(const std::string& path, struct stat* st);

// Makes the folder `path` with `mode`; true where it is made or something
// is there already (errno EEXIST), else false with errno set.
[[nodiscard]] bool MakeFolder(const std::string& path, mode_t mode);

// Makes the file `path` holding `bytes` with `mode`, where nothing is there,
// whole or not at all: written as a file of no name in its folder (or,
// where the file system has none, beside it as `path` + `staged_suffix`)
// and linked into its place, so that no reader sees it part-written, and
// never over what is there. False (errno set) where it is not made: EEXIST
// where something was there.
[[nodiscard]] bool MakeFileOnce(const std::string& path, const std::string& staged_suffix,
                                std::string_view bytes, mode_t mode);

// What the symbolic link at `path` names, whole; false (errno set) where it
// is no link or cannot be read.
[[nodiscard]] bool ReadLink(const std::string& path, std::string* target);

// Calls `take` with the name of each entry of the folder at `path` (`.`
// and `..` too) until it returns false; false where the folder cannot be
// opened.
[[nodiscard]] bool ForEachFolderEntry(const std::string& path,
                                      const std::function<bool(const char* name)>& take);

// Owns a descriptor and closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what is held; false (errno set) when the close failed.
  bool reset();

 private:
  int fd_ = -1;
};

#endif  // REGPUT_FILE_SYSTEM_H_
