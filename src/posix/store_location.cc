// SPDX-License-Identifier: MIT
// Elsewhere the values go to the stand-in's hive file, found as the store
// finds it.
#include "store_location.h"

const char kStoreLocation[] =
    "  The hive file $REGPUT_HIVE when it is set and not empty, else\n"
    "  $XDG_DATA_HOME/regput/HKEY_CURRENT_USER.reg when XDG_DATA_HOME is an\n"
    "  absolute path, else ~/.local/share/regput/HKEY_CURRENT_USER.reg: a .reg\n"
    "  file that regedit /s imports on Windows or under Wine. REGPUT_HIVE set to\n"
    "  a Wine prefix's user.reg edits that prefix's registry in Wine's format,\n"
    "  while no wineserver runs for it.\n";
