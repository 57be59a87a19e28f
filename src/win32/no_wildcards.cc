// SPDX-License-Identifier: MIT
// MinGW-w64's start-up code expands * and ? in arguments when this is
// non-zero; words holding them must reach the tool unchanged.
extern "C" {
int _dowildcard = 0;
}
