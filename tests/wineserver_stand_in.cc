// SPDX-License-Identifier: MIT
// What the tool sees of a running Wine server whose lock is in a folder it
// does not look in: a program named wineserver that holds a POSIX lock on
// a file and has the prefix folder open, until it is killed.
//   wineserver PREFIX LOCK_FILE
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (open(argv[1], O_RDONLY | O_DIRECTORY) < 0) return 1;
  const int lock = open(argv[2], O_RDWR | O_CREAT, 0600);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (lock < 0 || fcntl(lock, F_SETLK, &whole) != 0) return 1;
  // Ready: the test waits for this line.
  if (write(STDOUT_FILENO, "locked\n", 7) != 7) return 1;
  for (;;) pause();
}
