// SPDX-License-Identifier: MIT
// Writes a regedit-style hive of about SIZE bytes to FILE: REGEDIT4, or with
// --unicode the same keys and values as a registry editor exports them, in
// UTF-16 LE after its byte-order mark with the Version 5 header, or with
// --wine as a Wine prefix's user.reg.
//   make_hive [--unicode | --wine] SIZE FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regedit_hive.h"

int main(int argc, char** argv) {
  const bool unicode = argc == 4 && std::strcmp(argv[1], "--unicode") == 0;
  const bool wine = argc == 4 && std::strcmp(argv[1], "--wine") == 0;
  if (argc != 3 && !unicode && !wine) return 2;
  const std::size_t size = std::strtoull(argv[argc - 2], nullptr, 10);
  std::string text = wine ? MakeWineHive(size) : MakeRegeditHive(unicode ? size / 2 : size);
  if (unicode) {
    // The generator writes ASCII, which widens unit for unit.
    const std::string header = "Windows Registry Editor Version 5.00";
    std::string wide = "\xFF\xFE";
    for (char c : header + text.substr(text.find('\r'))) {
      wide.push_back(c);
      wide.push_back('\0');
    }
    text = wide;
  }
  std::FILE* out = std::fopen(argv[argc - 1], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
