// SPDX-License-Identifier: MIT
// Building the store's error value.
#include "store_error.h"

// Failure leaves `line` at 0, LineError builds on it to add a line, and DetailIn chooses its form
// by that field.
StoreError Failure(std::int32_t status, std::string detail) {
  StoreError result;
  result.status = status;
  result.detail = std::move(detail);
  return result;
}

StoreError LineError(std::string reason, std::size_t line) {
  StoreError result = Failure(kStatusBadHive, std::move(reason));
  result.line = line;
  return result;
}

std::string DetailIn(const StoreError& error, std::string_view hive_path) {
  // Here `hive_path` goes unused, so `detail` must already name any file concerned.
  if (error.line == 0) return error.detail;
  return std::string(hive_path) + " line " + std::to_string(error.line) + ": " + error.detail;
}
