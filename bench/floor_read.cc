// SPDX-License-Identifier: MIT
// The least a run that changes nothing can cost: read the file and exit.
//   floor_read FILE
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) return 1;
    if (n == 0) break;
  }
  close(in);
  return 0;
}
