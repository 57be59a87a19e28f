// SPDX-License-Identifier: MIT
// Prints a key below HKEY_CURRENT_USER and everything under it, subkeys and
// values sorted by name, one value a line with its type, size and bytes:
//   [path]
//   "name" type=1 size=4 61,62,63,00
// With -w the names are read as UTF-16 and printed as UTF-8, and string data
// is shown as the registry holds it (UTF-16); otherwise the A functions are
// used, as the tool uses them. Exit status 0, or 2 when the key is missing.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Walks a key tree depth first: Dump prints a key's values, collects its subkey names, closes the
// handle and calls itself for each child path. Paths and names travel as std::string throughout,
// and this flag decides whether Open, Subkeys and Values convert them to and from UTF-16 at the
// registry calls. It must therefore be set before the first Open, as main does. Sorting keeps the
// output independent of the registry's enumeration order.
bool wide = false;

// The first call only measures and the second fills the string. Empty text returns early because
// the conversion fails on a length of 0. Passing the length explicitly keeps a terminator out of
// the result.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

// Decodes as UTF-8, so a path given along with -w has to arrive in that encoding.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

// Folds ASCII letters only. The bytes of a multi-byte UTF-8 character are all above 0x7F, so they
// pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

struct Value {
  std::string name;
  DWORD type;
  std::vector<unsigned char> bytes;
};

bool ByName(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

// Returns the Win32 status, 0 for success; the caller then owns the handle and must close it.
LONG Open(const std::string& path, HKEY* key) {
  if (wide) return RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, KEY_READ, key);
  return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key);
}

std::vector<std::string> Subkeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    if (wide) {
      wchar_t name[256];
      // In and out: the buffer's capacity going in, the name's length without its terminator
      // coming out. It has to be reset for each index.
      DWORD size = 256;
      if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.push_back(Utf8(std::wstring(name, size)));
    } else {
      char name[1024];
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
      names.push_back(std::string(name, size));
    }
  }
  std::sort(names.begin(), names.end(), ByName);
  return names;
}

std::vector<Value> Values(HKEY key) {
  std::vector<Value> values;
  for (DWORD i = 0;; ++i) {
    Value value;
    std::vector<unsigned char> data(1 << 20);
    // Also overwritten by the call with the count of bytes stored. For string data that count
    // depends on the mode: "abc" with its terminator is 4 bytes through the A function and 8
    // through the W one.
    DWORD data_size = static_cast<DWORD>(data.size());
    LONG status;
    if (wide) {
      std::vector<wchar_t> name(16384);
      DWORD name_size = static_cast<DWORD>(name.size());
      status = RegEnumValueW(key, i, name.data(), &name_size, nullptr, &value.type, data.data(),
                             &data_size);
      if (status == 0) value.name = Utf8(std::wstring(name.data(), name_size));
    } else {
      std::vector<char> name(65536);
      DWORD name_size = static_cast<DWORD>(name.size());
      status = RegEnumValueA(key, i, name.data(), &name_size, nullptr, &value.type, data.data(),
                             &data_size);
      if (status == 0) value.name.assign(name.data(), name_size);
    }
    if (status != 0) break;
    // Keeps only the bytes the call wrote, not the whole 1 MiB buffer.
    value.bytes.assign(data.begin(), data.begin() + data_size);
    values.push_back(value);
  }
  std::sort(values.begin(), values.end(),
            [](const Value& a, const Value& b) { return ByName(a.name, b.name); });
  return values;
}

void Dump(const std::string& path) {
  HKEY key;
  // A subkey that cannot be opened is reported in place, and the walk goes on with its siblings.
  if (Open(path, &key) != 0) {
    std::printf("[%s] cannot be opened\n", path.c_str());
    return;
  }
  std::printf("[%s]\n", path.c_str());
  for (const Value& value : Values(key)) {
    std::printf("\"%s\" type=%lu size=%u ", value.name.c_str(),
                static_cast<unsigned long>(value.type), static_cast<unsigned>(value.bytes.size()));
    for (size_t i = 0; i < value.bytes.size(); ++i) {
      // The first byte has no comma before it; a value without data prints nothing after its size.
      std::printf(i ? ",%02x" : "%02x", value.bytes[i]);
    }
    std::printf("\n");
  }
  // Names are gathered before the close, so no handle stays open during the recursion.
  std::vector<std::string> subkeys = Subkeys(key);
  RegCloseKey(key);
  // An empty path takes the child's name alone, which avoids a leading backslash.
  for (const std::string& name : subkeys) Dump(path.empty() ? name : path + "\\" + name);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "-w") {
    wide = true;
    first = 2;
  }
  if (argc != first + 1) {
    std::fprintf(stderr, "usage: regdump [-w] <key path>\n");
    return 2;
  }
  HKEY key;
  // Opened only as a probe, so that a failure at the top gives exit status 2; Dump opens the key
  // again for itself.
  if (Open(argv[first], &key) != 0) {
    std::printf("missing\n");
    return 2;
  }
  RegCloseKey(key);
  Dump(argv[first]);
  return 0;
}
