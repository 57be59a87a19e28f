// SPDX-License-Identifier: MIT
// An allocation that fails on demand, which no real run can be made to give
// at a chosen place. Replaces the global operator new of the test binary
// that includes it: include it in one source of a binary only.
#ifndef REGPUT_TESTS_FAILING_ALLOCATOR_H_
#define REGPUT_TESTS_FAILING_ALLOCATOR_H_

#include <atomic>
#include <cstdlib>
#include <new>

// The count of allocations left before one fails, or -1 for none.
inline std::atomic<long> allocations_before_failure{-1};

// GCC takes the free below for one of memory from another allocator once it
// inlines the pair; they are the same allocator here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (allocations_before_failure.load() >= 0 && allocations_before_failure-- == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // REGPUT_TESTS_FAILING_ALLOCATOR_H_
