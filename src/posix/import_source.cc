// SPDX-License-Identifier: MIT
// Reading the file to import, from a path or from standard input.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "file_system.h"
#include "import_store.h"

namespace {

bool ReadAll(int fd, std::string* bytes, std::string* reason) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = Restarted<ssize_t>(-1, [&] { return read(fd, buffer, sizeof buffer); });
    if (got < 0) {
      *reason = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes->size() + static_cast<std::size_t>(got) > kMaxImportSize) {
      *reason = "larger than " + std::to_string(kMaxImportSize >> 20) + " MiB";
      return false;
    }
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool ReadImportSource(const char* path, std::string* bytes, std::string* reason) {
  bytes->clear();
  if (std::strcmp(path, "-") == 0) return ReadAll(STDIN_FILENO, bytes, reason);
  const FileDescriptor file(OpenAboveStdio(path, O_RDONLY));
  if (!file.valid()) {
    *reason = std::strerror(errno);
    return false;
  }
  return ReadAll(file.get(), bytes, reason);
}
