// SPDX-License-Identifier: MIT
// On Windows the values go to the system's registry.
#include "store_location.h"

const char kStoreLocation[] =
    "  The registry of the user who runs regput, below HKEY_CURRENT_USER.\n";
