// SPDX-License-Identifier: MIT
// The contract's look at our store: the hive $REGPUT_HIVE names and its
// lock beside it.
#include "contract_probe.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

std::string HivePathOfTheRun() {
  const char* hive = getenv("REGPUT_HIVE");
  return hive != nullptr ? hive : "";
}

}  // namespace

bool HiveLockIsFree() {
  // A lock of flock(2) belongs to an open file: this one conflicts with the
  // store's own in this process as another run's would.
  const int fd = open((HivePathOfTheRun() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

std::string HiveBytes() {
  std::ifstream in(HivePathOfTheRun(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SpoilHive(std::string* before) {
  *before = HiveBytes();
  if (before->empty()) return false;
  RestoreHive(*before + "x");
  return true;
}

void RestoreHive(const std::string& bytes) {
  std::ofstream out(HivePathOfTheRun(), std::ios::binary | std::ios::trunc);
  out << bytes;
}
