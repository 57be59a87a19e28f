// SPDX-License-Identifier: MIT
// The least a durable edit of a file can cost: map it, write it from the
// mapping to a new file beside it, flush, rename over it, flush the folder.
//   floor_rewrite FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string path = argv[1];
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || st.st_size == 0) return 1;
  size_t size = static_cast<size_t>(st.st_size);
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
  if (mapping == MAP_FAILED) return 1;
  close(in);
  const char* text = static_cast<const char*>(mapping);
  std::string temp = path + ".tmp";
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(out, text + done, size - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temp.c_str(), path.c_str()) != 0) return 1;
  std::string folder = path.substr(0, path.find_last_of('/'));
  int dir = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
