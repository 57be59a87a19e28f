// SPDX-License-Identifier: MIT
// Prints the ANSI code page of the process and, for each code page given,
// what MultiByteToWideChar makes of each byte from 0x80 to 0xFF, with no
// flags, as a registry editor reads 8-bit text:
//   acp <GetACP()>
//   <page> <byte>=<unit> ... (a unit of ffff where the call gives none)
// An argument utf8:<hex bytes> prints instead the UTF-16 units that
// MultiByteToWideChar(CP_UTF8) makes of those bytes:
//   utf8:<hex bytes> <unit> ...
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  std::printf("acp %u\n", GetACP());
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "utf8:", 5) == 0) {
      char bytes[64];
      int count = 0;
      for (const char* p = argv[i] + 5; p[0] && p[1] && count < 64; p += 2) {
        const char pair[3] = {p[0], p[1], 0};
        bytes[count++] = static_cast<char>(std::strtoul(pair, nullptr, 16));
      }
      wchar_t units[64];
      const int made = MultiByteToWideChar(CP_UTF8, 0, bytes, count, units, 64);
      std::printf("%s", argv[i]);
      for (int u = 0; u < made; ++u) std::printf(" %04x", static_cast<unsigned>(units[u]));
      std::printf("\n");
      continue;
    }
    const unsigned page = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
    std::printf("%u", page);
    for (int byte = 0x80; byte < 0x100; ++byte) {
      const char c = static_cast<char>(byte);
      wchar_t units[4] = {0};
      const int count = MultiByteToWideChar(page, 0, &c, 1, units, 4);
      std::printf(" %02x=%04x", byte, count == 1 ? static_cast<unsigned>(units[0]) : 0xffffu);
    }
    std::printf("\n");
  }
  return 0;
}
