// SPDX-License-Identifier: MIT
// Registry value type codes, in the platform's numbering: the one
// vocabulary of the encoding and the store.
#ifndef REGPUT_VALUE_TYPE_H_
#define REGPUT_VALUE_TYPE_H_

#include <cstdint>

// Our own names, so that they never collide with the platform's macros of
// the same values.
enum ValueTypeCode : std::uint32_t {
  kTypeString = 1,        // REG_SZ
  kTypeExpandString = 2,  // REG_EXPAND_SZ
  kTypeBinary = 3,        // REG_BINARY
  kTypeDword = 4,         // REG_DWORD, REG_DWORD_LITTLE_ENDIAN
  kTypeMultiString = 7,   // REG_MULTI_SZ, which the tool never writes
};

// The types whose data the registry holds as text.
inline bool IsStringType(std::uint32_t type) {
  return type == kTypeString || type == kTypeExpandString || type == kTypeMultiString;
}

#endif  // REGPUT_VALUE_TYPE_H_
