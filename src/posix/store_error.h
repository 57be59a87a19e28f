// SPDX-License-Identifier: MIT
// The one way the store says what went wrong: the status code its registry
// call returns, and what the user needs to act on it.
#ifndef REGPUT_STORE_ERROR_H_
#define REGPUT_STORE_ERROR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct StoreError {
  std::int32_t status = 0;  // a system error code; 0 (ERROR_SUCCESS) for none
  std::string detail;       // the file and the reason; for a line, the reason
  std::size_t line = 0;     // the hive's line at fault, 1-based; 0 for none
};

// A failed file-system call: its status from StatusFromErrno, and
// "<doing> <path>: <the system's reason>".
StoreError ErrnoError(int error, std::string_view doing, std::string_view path);

// A hive line the store cannot read or edit: ERROR_BADDB with the reason.
// The line number is for whoever counts lines to fill in.
StoreError LineError(std::string reason, std::size_t line = 0);

// The detail of `error` as the user reads it: a line error names the hive's
// file and the line, "<hive_path> line <n>: <reason>".
std::string DetailIn(const StoreError& error, std::string_view hive_path);

#endif  // REGPUT_STORE_ERROR_H_
