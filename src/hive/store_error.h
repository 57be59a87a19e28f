// SPDX-License-Identifier: MIT
// The one way the store says what went wrong: the status code its registry
// call returns, and what the user needs to act on it. Every failure is made
// by Failure or LineError, and every call that can fail gives a StoreResult,
// which its caller must look at.
#ifndef REGPUT_STORE_ERROR_H_
#define REGPUT_STORE_ERROR_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The codes the text model gives, in the platform's numbering, under names
// of our own: the platform's macros belong to the layer above.
enum StoreStatus : std::int32_t {
  kStatusInvalidParameter = 87,  // ERROR_INVALID_PARAMETER
  kStatusBadHive = 1009,         // ERROR_BADDB
};

struct StoreError {
  std::int32_t status = 0;  // a system error code; 0 (ERROR_SUCCESS) for none
  std::string detail;       // the file and the reason; for a line, the reason
  std::size_t line = 0;     // the hive's line at fault, 1-based; 0 for none
};

// A failure with `status` and what the user reads after the system's text.
[[nodiscard]] StoreError Failure(std::int32_t status, std::string detail);

// A hive line the store cannot read or edit: kStatusBadHive with the
// reason. The line number is for whoever counts lines to fill in.
[[nodiscard]] StoreError LineError(std::string reason, std::size_t line = 0);

// What a call that can fail gives: success, or the failure it met.
class [[nodiscard]] StoreResult {
 public:
  StoreResult() = default;
  StoreResult(StoreError failure)  // NOLINT: a failure is a result
      : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The failure; only of a result that is not ok().
  const StoreError& error() const& { return *failure_; }
  StoreError&& error() && { return std::move(*failure_); }

 private:
  std::optional<StoreError> failure_;
};

// The result of a call that did what it was asked.
inline StoreResult Succeeded() { return StoreResult(); }

// The detail of `error` as the user reads it: a line error names the hive's
// file and the line, "<hive_path> line <n>: <reason>".
[[nodiscard]] std::string DetailIn(const StoreError& error, std::string_view hive_path);

#endif  // REGPUT_STORE_ERROR_H_
