// SPDX-License-Identifier: MIT
// The least a run that changes nothing can cost in a UTF-16 hive, which it
// reads in place: map the file and count its line ends (LF units).
//   floor_lines FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>


int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || st.st_size < 2) return 1;
  const size_t size = static_cast<size_t>(st.st_size);
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
  if (mapping == MAP_FAILED) return 1;
  close(in);
  // Unit by unit, which the compiler vectorises.
  const char16_t* units = static_cast<const char16_t*>(mapping);
  const size_t lines = static_cast<size_t>(std::count(units + 1, units + size / 2, u'\n'));
  munmap(mapping, size);
  // Kept, so that the count is not optimised away.
  volatile size_t kept = lines;
  (void)kept;
  return 0;
}
