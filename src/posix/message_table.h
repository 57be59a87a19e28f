// SPDX-License-Identifier: MIT
// The stand-in's system message table: a text for each code it returns, and
// the one mapping of file-system errors to those codes.
#ifndef REGPUT_MESSAGE_TABLE_H_
#define REGPUT_MESSAGE_TABLE_H_

#include <cstdint>
#include <string>

// The platform's code for a file-system errno: access, space, read-only
// file system, memory, missing path and path length have codes of their
// own; anything else is ERROR_REGISTRY_IO_FAILED.
std::int32_t StatusFromErrno(int error);

// Keeps what the user needs to act on the last failure with `status` (the
// hive file and the system's reason), to be added to that code's text.
void RememberFailure(std::int32_t status, std::string detail);

#endif  // REGPUT_MESSAGE_TABLE_H_
