// SPDX-License-Identifier: MIT
// Building the store's error value from an errno or a hive line.
#include "store_error.h"

#include <string.h>

#include "message_table.h"
#include "registry_api.h"

StoreError ErrnoError(int error, std::string_view doing, std::string_view path) {
  StoreError result;
  result.status = StatusFromErrno(error);
  // The reason is looked up from the errno passed in, as the global one may have changed since the
  // call failed.
  result.detail.append(doing).append(" ").append(path).append(": ").append(strerror(error));
  return result;
}

StoreError LineError(std::string reason, std::size_t line) {
  StoreError result;
  result.status = ERROR_BADDB;
  result.detail = std::move(reason);
  result.line = line;
  return result;
}

std::string DetailIn(const StoreError& error, std::string_view hive_path) {
  if (error.line == 0) return error.detail;
  return std::string(hive_path) + " line " + std::to_string(error.line) + ": " + error.detail;
}
