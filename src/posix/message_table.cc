// SPDX-License-Identifier: MIT
// The stand-in's system texts, and the one mapping of an errno to a code.
#include "message_table.h"

#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "registry_api.h"

namespace {

// Turns errno values into registry status codes, and those codes into message text on the heap
// that the caller releases with LocalFree. The detail of the latest failure sits in two variables
// shared by the whole process. A message includes that detail only when it is asked for the same
// status, so RememberFailure has to run before FormatMessageA.
struct Message {
  std::int32_t status;
  const char* text;
};

constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation succeeded."},
    {ERROR_PATH_NOT_FOUND, "A folder on the way to the registry hive is missing."},
    {ERROR_ACCESS_DENIED, "Access to the registry hive was denied."},
    {ERROR_INVALID_HANDLE, "The key handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for the registry hive."},
    {ERROR_WRITE_PROTECT, "The registry hive is on a read-only file system."},
    {ERROR_SHARING_VIOLATION, "The registry hive is in use by a running Wine server."},
    {ERROR_INVALID_PARAMETER, "An argument of the registry call is not valid."},
    {ERROR_DISK_FULL, "There is no space left for the registry hive."},
    {ERROR_INVALID_NAME, "The path to the registry hive is not an absolute path."},
    {ERROR_BAD_PATHNAME, "The key path is not valid: it begins with a backslash."},
    {ERROR_FILENAME_EXCED_RANGE, "The path of the registry hive is too long."},
    {ERROR_NOACCESS, "The value's data cannot be read."},
    {ERROR_BADDB, "The registry hive is not a registry file that can be edited."},
    {ERROR_REGISTRY_IO_FAILED, "The registry hive could not be read or written."},
    {ERROR_NO_UNICODE_TRANSLATION, "The text cannot be held in the registry hive's encoding."},
};

// No code in kMessages is -1, so no message matches before the first RememberFailure.
std::int32_t remembered_status = -1;
std::string remembered_detail;

const char* TextFor(std::int32_t status) {
  for (const Message& message : kMessages) {
    if (message.status == status) return message.text;
  }
  return nullptr;
}

}  // namespace

std::int32_t StatusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    // A path component that is not a folder counts as a missing folder.
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

void RememberFailure(std::int32_t status, std::string detail) {
  remembered_detail = std::move(detail);
  remembered_status = status;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID /*lpSource*/, DWORD dwMessageId,
                     DWORD /*dwLanguageId*/, LPSTR lpBuffer, DWORD /*nSize*/,
                     va_list* /*Arguments*/) {
  const DWORD kRequired = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;
  if ((dwFlags & kRequired) != kRequired || lpBuffer == nullptr) return 0;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is the address of the caller's pointer, not a
  // text buffer. It is nulled first, so each later return of 0 leaves the caller with null.
  char** out = reinterpret_cast<char**>(lpBuffer);
  *out = nullptr;
  std::int32_t status = static_cast<std::int32_t>(dwMessageId);
  const char* text = TextFor(status);
  if (text == nullptr) return 0;
  try {
    std::string message = text;
    // With the detail "a.reg: full", "The key handle is not valid." becomes "The key handle is not
    // valid (a.reg: full)."
    if (remembered_status == status && !remembered_detail.empty()) {
      message.pop_back();  // the full stop goes after the detail
      message += " (" + remembered_detail + ").";
    }
    message += '\n';
    // Comes from malloc because LocalFree calls free. The extra byte holds the terminating NUL,
    // which the returned length leaves out.
    char* buffer = static_cast<char*>(std::malloc(message.size() + 1));
    if (buffer == nullptr) return 0;
    std::memcpy(buffer, message.c_str(), message.size() + 1);
    *out = buffer;
    return static_cast<DWORD>(message.size());
  } catch (const std::bad_alloc&) {
    // Building the string may throw; callers of this C-style function get 0 instead of an
    // exception.
    return 0;
  }
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
