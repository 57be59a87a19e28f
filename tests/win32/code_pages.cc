// SPDX-License-Identifier: MIT
// Prints the ANSI code page of the process and, for each code page given,
// what MultiByteToWideChar makes of each byte from 0x80 to 0xFF, with no
// flags, as a registry editor reads 8-bit text:
//   acp <GetACP()>
//   <page> <byte>=<unit> ... (a unit of ffff where the call gives none)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  std::printf("acp %u\n", GetACP());
  for (int i = 1; i < argc; ++i) {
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
