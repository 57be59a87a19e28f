// SPDX-License-Identifier: MIT
// Elsewhere the values go to the stand-in's hive file, found as the store
// finds it.
#include "store_location.h"

const char kStoreLocation[] =
    "  The hive file $REGPUT_HIVE when it is set and not empty; else the Wine\n"
    "  prefix's own registry $WINEPREFIX/user.reg when WINEPREFIX is set and not\n"
    "  empty (in Wine's format, while no wineserver runs for it; a WINEPREFIX that\n"
    "  is not an absolute path to a prefix fails the run); else\n"
    "  $XDG_DATA_HOME/regput/HKEY_CURRENT_USER.reg when XDG_DATA_HOME is an\n"
    "  absolute path, else ~/.local/share/regput/HKEY_CURRENT_USER.reg: a .reg\n"
    "  file that regedit /s imports on Windows or under Wine.\n";
