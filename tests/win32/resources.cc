// SPDX-License-Identifier: MIT
// Prints what Windows reads from an exe's resources: the version resource's
// fixed versions and strings, one "name=value" a line, then the manifest.
//   resources <exe>
#include <windows.h>

#include <cstdio>

namespace {

// Reads an exe's resources in two independent passes, and main combines their results into the
// exit status. PrintVersion copies the version resource into a buffer and looks up pointers inside
// it, using these names as keys under the first language and code page pair. PrintManifest maps
// the file as data and writes the manifest's bytes unchanged. Each pass returns 0 or 1, and a
// failure in the first does not stop the second.
const char* const kStrings[] = {"CompanyName",      "FileDescription", "FileVersion",
                                "InternalName",     "LegalCopyright",  "OriginalFilename",
                                "ProductName",      "ProductVersion"};

int PrintVersion(const char* exe) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
  if (size == 0) {
    std::printf("no version resource (%lu)\n", GetLastError());
    return 1;
  }
  // Static, which keeps 64 KiB off the stack. The pointers that VerQueryValueA returns lead into
  // this block, so they are not freed.
  static BYTE block[65536];
  if (size > sizeof block || !GetFileVersionInfoA(exe, 0, size, block)) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    // Each DWORD packs two 16-bit parts, high one first: 0x00010002 prints as 1.2.
    std::printf("fixed.FileVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
    std::printf("fixed.ProductVersion=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    std::printf("fixed.FileType=%lu\n", fixed->dwFileType);
  }
  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  // The entry may list several pairs; only the first is used, and the length check makes sure it
  // is complete.
  if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) || length < sizeof *translation) {
    std::printf("no translation\n");
    return 1;
  }
  for (const char* name : kStrings) {
    char path[128];
    // Both numbers need four padded hex digits to match the table's name: 0x0409 and 0x04B0 give
    // 040904b0.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                  translation->code_page, name);
    char* value = nullptr;
    // A string that is absent is left out of the output without changing the result.
    if (VerQueryValueA(block, path, reinterpret_cast<void**>(&value), &length) && value) {
      std::printf("%s=%s\n", name, value);
    }
  }
  return 0;
}

int PrintManifest(const char* exe) {
  // Loading as a data file maps the exe without running its code.
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 1;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) {
    std::printf("no manifest\n");
    FreeLibrary(module);
    return 1;
  }
  std::printf("manifest:\n");
  // The length comes from the resource, as its bytes need not end in a zero. The write must
  // precede FreeLibrary, which releases the mapping they lie in.
  std::fwrite(bytes, 1, SizeofResource(module, found), stdout);
  FreeLibrary(module);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: resources <exe>\n");
    return 2;
  }
  const int version = PrintVersion(argv[1]);
  const int manifest = PrintManifest(argv[1]);
  return version | manifest;
}
