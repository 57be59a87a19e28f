// Writes a regedit-style hive of about SIZE bytes to FILE.
//   make_hive SIZE FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "regedit_hive.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string text = MakeRegeditHive(std::strtoull(argv[1], nullptr, 10));
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
