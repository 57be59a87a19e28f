// SPDX-License-Identifier: MIT
// Checks the store's text tables against the real registry and code page:
// for every BMP code unit with a case mapping (in the Unicode data, or the
// system's CharUpperBuffW), creates the key and then its other case under a
// key of its own, and compares the disposition with what UpperCase says; and
// every Windows-1252 byte's code point against MultiByteToWideChar.
// Prints each difference and a summary; exit status 0 when there is none.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "text_fold.h"

namespace {

const wchar_t kRoot[] = L"Software\\regput-case";

// Whether the registry takes `a` and `b` as the same key name.
bool RegistryFolds(wchar_t a, wchar_t b) {
  wchar_t parent[64];
  std::swprintf(parent, 64, L"%ls\\%04x-%04x", kRoot, static_cast<unsigned>(a),
                static_cast<unsigned>(b));
  HKEY key = nullptr;
  DWORD disposition = 0;
  for (wchar_t unit : {a, b}) {
    const std::wstring path = std::wstring(parent) + L"\\" + unit;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS) {
      std::printf("cannot create %04x\n", static_cast<unsigned>(unit));
      return false;
    }
    RegCloseKey(key);
  }
  return disposition == REG_OPENED_EXISTING_KEY;
}

bool Usable(wchar_t unit) {
  // Not a path separator, a surrogate or a control character.
  return unit > 0x20 && unit != L'\\' && (unit < 0xd800 || unit > 0xdfff) && unit != 0x7f;
}

}  // namespace

int main() {
  std::set<std::pair<wchar_t, wchar_t>> pairs;
  // Ours, those of the Unicode data we leave out because the registry does,
  // and the system's own.
  std::size_t applied = 0, unapplied = 0;
  const CaseMapping* ours = UpperCaseMappings(&applied);
  const CaseMapping* left_out = UnappliedMappings(&unapplied);
  for (std::size_t i = 0; i < applied; ++i) pairs.insert({ours[i].from, ours[i].to});
  for (std::size_t i = 0; i < unapplied; ++i) pairs.insert({left_out[i].from, left_out[i].to});
  for (unsigned code = 1; code < 0x10000; ++code) {
    wchar_t unit = static_cast<wchar_t>(code), upper = unit;
    if (!Usable(unit) || CharUpperBuffW(&upper, 1) != 1 || upper == unit) continue;
    pairs.insert({unit, upper});
  }
  int differences = 0;
  for (const auto& [unit, upper] : pairs) {
    if (!Usable(unit) || !Usable(upper)) continue;
    const bool ours = UpperCase(static_cast<char16_t>(unit)) == UpperCase(static_cast<char16_t>(upper));
    const bool registry = RegistryFolds(unit, upper);
    if (ours != registry) {
      std::printf("%04x %04x: registry %s, table %s\n", static_cast<unsigned>(unit),
                  static_cast<unsigned>(upper), registry ? "same" : "different",
                  ours ? "same" : "different");
      ++differences;
    }
  }
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const char text = static_cast<char>(byte);
    wchar_t unit = 0;
    if (MultiByteToWideChar(1252, 0, &text, 1, &unit, 1) != 1 ||
        static_cast<char16_t>(unit) != AnsiToUnicode(1252, static_cast<unsigned char>(byte))) {
      std::printf("byte %02x: code page %04x, table %04x\n", byte, static_cast<unsigned>(unit),
                  static_cast<unsigned>(AnsiToUnicode(1252, static_cast<unsigned char>(byte))));
      ++differences;
    }
  }
  std::printf("%zu case pairs and 128 code page bytes checked, %d differences\n", pairs.size(),
              differences);
  return differences == 0 ? 0 : 1;
}
