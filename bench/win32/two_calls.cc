// SPDX-License-Identifier: MIT
// Another console program that makes the run's two registry calls and
// nothing else, for measuring regput.exe's start-up against:
//   two_calls KEY NAME TEXT
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HKEY key;
  DWORD disposition = 0;
  char empty_class[] = "";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[1], 0, empty_class, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return 0;
  }
  LONG status = RegSetValueExA(key, argv[2], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[3]),
                               static_cast<DWORD>(std::strlen(argv[3]) + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 1 : 0;
}
