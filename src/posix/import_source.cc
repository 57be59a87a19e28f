// SPDX-License-Identifier: MIT
// Reading the file to import, from a path or from standard input.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "file_system.h"
#include "import_calls.h"

namespace {

ImportSource NotRead(std::string reason) { return {false, std::string(), std::move(reason)}; }

ImportSource TooLarge() {
  return NotRead("larger than " + std::to_string(kMaxImportSize >> 20) + " MiB");
}

// A regular file is refused by its size, before anything is read; what has
// no size (a pipe, a terminal) stops at the limit.
ImportSource ReadAll(int fd) {
  ImportSource source;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImportSize) return TooLarge();
    source.bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = Restarted<ssize_t>(-1, [&] { return read(fd, buffer, sizeof buffer); });
    if (got < 0) return NotRead(std::strerror(errno));
    if (got == 0) break;
    if (source.bytes.size() + static_cast<std::size_t>(got) > kMaxImportSize) return TooLarge();
    source.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  source.read = true;
  return source;
}

}  // namespace

ImportSource ReadImportSource(const char* path) {
  if (std::strcmp(path, "-") == 0) return ReadAll(STDIN_FILENO);
  const FileDescriptor file(OpenAboveStdio(path, O_RDONLY));
  if (!file.valid()) return NotRead(std::strerror(errno));
  return ReadAll(file.get());
}
