// SPDX-License-Identifier: MIT
// An import on Windows: the system's registry takes the keys and values
// call by call, through its Unicode calls as a registry editor makes them
// (the machine's keys too, which a run without the right is denied).
// The whole file has been checked before the first call; a call that fails
// leaves what the calls before it stored.
#include <cstring>

#include "import_calls.h"
#include "text_fold.h"

namespace {

// The system's description of `status`, without its line end.
std::string SystemText(DWORD status) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, status,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(status);
  std::string described(text, length);
  LocalFree(text);
  while (!described.empty() && (described.back() == '\n' || described.back() == '\r')) {
    described.pop_back();
  }
  return described;
}

StoreError NotRead(DWORD status) {
  return Failure(static_cast<std::int32_t>(status), SystemText(status));
}

StoreError TooLarge() {
  return Failure(ERROR_FILE_TOO_LARGE,
                 "larger than " + std::to_string(kMaxImportSize >> 20) + " MiB");
}

// A file on disk is refused by its size, before anything is read; what has
// no size (a pipe, the console) stops at the limit.
StoreResult ReadAll(HANDLE file, std::string* bytes) {
  bytes->clear();
  LARGE_INTEGER size;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size)) {
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxImportSize) return TooLarge();
    bytes->reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD status = GetLastError();
      // The end of a pipe.
      if (status == ERROR_BROKEN_PIPE) break;
      return NotRead(status);
    }
    if (got == 0) break;
    if (bytes->size() + got > kMaxImportSize) return TooLarge();
    bytes->append(buffer, got);
  }
  return Succeeded();
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

std::wstring KeyPath(const ImportKey& key) {
  std::string path;
  for (const std::string& name : key.names) {
    if (!path.empty()) path += '\\';
    path += name;
  }
  return Wide(path);
}

// What a failed call stood on.
ImportOutcome FailedAt(LONG status, const ImportKey& key, std::size_t line, bool value,
                       bool deletion) {
  ImportOutcome outcome;
  outcome.status = status;
  outcome.file = key.file;
  outcome.line = line;
  outcome.value = value;
  outcome.deletion = deletion;
  return outcome;
}

// Deleting what is not there is no error, as regedit has it.
LONG Deleted(LONG status) { return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status; }

}  // namespace

// One pass: the tool's Windows build starts no threads.
StoreResult ReadImportText(std::string_view bytes, std::vector<ImportKey>* keys, KeptBytes* held) {
  return ReadImportFile(bytes, keys, held);
}

StoreResult ReadImportSource(const char* path, std::string* bytes) {
  if (std::strcmp(path, "-") == 0) return ReadAll(GetStdHandle(STD_INPUT_HANDLE), bytes);
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NotRead(GetLastError());
  StoreResult read = ReadAll(file, bytes);
  CloseHandle(file);
  return read;
}

// The system's ANSI code page, which a registry editor reads a REGEDIT4 file
// in: this process's own (GetACP) is UTF-8, as its manifest asks.
void SelectRunCodePage() {
  DWORD code_page = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&code_page), sizeof code_page / sizeof(WCHAR)) == 0) {
    code_page = GetACP();
  } else if (code_page == 0) {
    // A locale without an ANSI code page (hi_IN): its ANSI text is UTF-8.
    code_page = CP_UTF8;
  }
  SelectAnsiCodePage(code_page);
}

ImportOutcome StoreImport(const std::vector<ImportKey>& keys) {
  for (const ImportKey& key : keys) {
    const HKEY root = key.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (key.deleted) {
      // The key named and everything below it.
      const LONG status = Deleted(RegDeleteTreeW(root, KeyPath(key).c_str()));
      if (status != ERROR_SUCCESS) return FailedAt(status, key, key.line, false, true);
      continue;
    }
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LONG created = RegCreateKeyExW(root, KeyPath(key).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                         &opened, &disposition);
    if (created != ERROR_SUCCESS) return FailedAt(created, key, key.line, false, false);
    for (const ImportValue& value : key.values) {
      const LONG status =
          value.deleted
              ? Deleted(RegDeleteValueW(opened, Wide(value.name).c_str()))
              : RegSetValueExW(opened, Wide(value.name).c_str(), 0, value.type,
                               reinterpret_cast<const BYTE*>(value.data.data()),
                               static_cast<DWORD>(value.data.size()));
      if (status != ERROR_SUCCESS) {
        RegCloseKey(opened);
        return FailedAt(status, key, value.line, true, value.deleted);
      }
    }
    RegCloseKey(opened);
  }
  return ImportOutcome();
}
