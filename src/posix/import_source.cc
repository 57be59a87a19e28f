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
#include "heap_steps.h"
#include "import_calls.h"
#include "message_table.h"
#include "text_parts.h"

namespace {

StoreError NotRead(int number) { return Failure(StatusFromErrno(number), std::strerror(number)); }

StoreError TooLarge() {
  return Failure(StatusFromErrno(EFBIG),
                 "larger than " + std::to_string(kMaxImportSize >> 20) + " MiB");
}

// A regular file is refused by its size, before anything is read; what has
// no size (a pipe, a terminal) stops at the limit.
StoreResult ReadAll(int fd, std::string* bytes) {
  bytes->clear();
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImportSize) return TooLarge();
    bytes->reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = Restarted<ssize_t>(-1, [&] { return read(fd, buffer, sizeof buffer); });
    if (got < 0) return NotRead(errno);
    if (got == 0) break;
    if (bytes->size() + static_cast<std::size_t>(got) > kMaxImportSize) return TooLarge();
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  return Succeeded();
}

}  // namespace

StoreResult ReadImportSource(const char* path, std::string* bytes) {
  if (std::strcmp(path, "-") == 0) return ReadAll(STDIN_FILENO, bytes);
  const FileDescriptor file(OpenAboveStdio(path, O_RDONLY));
  if (!file.valid()) return NotRead(errno);
  return ReadAll(file.get(), bytes);
}

StoreResult ReadImportText(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held) {
  GrowHeapsInLargeSteps();
  return ReadImportFileInParts(bytes, ScanPartCount(bytes.size()), RunParts, keys, held);
}
