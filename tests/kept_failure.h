// SPDX-License-Identifier: MIT
// A test's way to look at a call's failure after the call: the result's
// failure, if any, kept in an error the test declared.
#ifndef REGPUT_TESTS_KEPT_FAILURE_H_
#define REGPUT_TESTS_KEPT_FAILURE_H_

#include <utility>

#include "store_error.h"

// Whether `result` succeeded; its failure, if any, in `*error`.
inline bool Kept(StoreResult result, StoreError* error) {
  if (result.ok()) return true;
  *error = std::move(result).error();
  return false;
}

#endif  // REGPUT_TESTS_KEPT_FAILURE_H_
