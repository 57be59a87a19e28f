// SPDX-License-Identifier: MIT
// The registry and message-table calls of the run, for systems without the
// Windows registry. Same names, signatures and type widths as the platform's;
// behind them is the hive file of our own store. Only what the tool uses is
// declared.
#ifndef REGPUT_REGISTRY_API_H_
#define REGPUT_REGISTRY_API_H_

#include <cstdarg>
#include <cstdint>

// Fixed widths: `long` is 64 bits here but 32 on Windows, and never crosses.
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint8_t BYTE;
typedef DWORD REGSAM;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef void* HLOCAL;

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u}))

#define ERROR_SUCCESS 0L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INVALID_NAME 123L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NOACCESS 998L
#define ERROR_BADDB 1009L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_NO_UNICODE_TRANSLATION 1113L

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define KEY_ALL_ACCESS 0x000F003FL
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(primary, sub) \
  ((static_cast<DWORD>(sub) << 10) | static_cast<DWORD>(primary))

// Opens or creates `lpSubKey` (backslash-separated) below `hKey`, with every
// missing key on the way. Returns ERROR_SUCCESS with the handle and whether
// the last key was created, or a system error code: ERROR_BAD_PATHNAME for a
// path with a leading backslash, ERROR_INVALID_PARAMETER for a name the store
// cannot hold, ERROR_BADDB for a hive it cannot parse, file-system codes
// otherwise.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                     DWORD dwOptions, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                     PHKEY phkResult, LPDWORD lpdwDisposition);

// Stores `cbData` bytes of type `dwType` as the value `lpValueName` (null or
// empty: the default value), replacing any value of that name.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);

// Releases a handle from RegCreateKeyExA.
LONG RegCloseKey(HKEY hKey);

// With FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM: stores in
// *(LPSTR*)lpBuffer a text, released with LocalFree, describing the system
// error code `dwMessageId`, and returns its length; 0 and no text for a code
// it does not know.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                     DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                     va_list* Arguments);

// Releases a text from FormatMessageA; returns null.
HLOCAL LocalFree(HLOCAL hMem);

#endif  // REGPUT_REGISTRY_API_H_
