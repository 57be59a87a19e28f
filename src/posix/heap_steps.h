// SPDX-License-Identifier: MIT
// How the allocator grows its heaps: a large file is checked, and an import
// read and planned, on threads that each make thousands of allocations of a
// few KiB. Grown by what each one lacks, a thread's heap makes one call to
// the system for each, and that call holds the address space's lock, which
// every other thread's page fault then waits for. Each platform's build
// defines it in its own file, by what its allocator offers.
#ifndef REGPUT_HEAP_STEPS_H_
#define REGPUT_HEAP_STEPS_H_

// Grows every heap of the process in steps of several MiB from now on (the
// memory is the system's to give as it is touched, not before), and keeps as
// much freed at a heap's top for what is allocated next. Where the
// allocator has no such setting, does nothing. Before the threads start.
void GrowHeapsInLargeSteps();

#endif  // REGPUT_HEAP_STEPS_H_
