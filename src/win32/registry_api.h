// SPDX-License-Identifier: MIT
// The registry and message-table calls of the run, as Windows provides them.
#ifndef REGPUT_REGISTRY_API_H_
#define REGPUT_REGISTRY_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif  // REGPUT_REGISTRY_API_H_
