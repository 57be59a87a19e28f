// SPDX-License-Identifier: MIT
// The session of a Wine prefix's own registry file (`user.reg`), edited while
// no Wine server runs for the prefix, as Wine's server would have saved it.
#ifndef REGPUT_WINE_FORMAT_H_
#define REGPUT_WINE_FORMAT_H_

#include <memory>
#include <string>
#include <string_view>

#include "hive_file.h"
#include "hive_session.h"
#include "store_error.h"
#include "wine_prefix.h"

// Whether the hive is to be read as Wine's own registry file: its text
// begins as one, or it is an empty (or absent) user.reg in `prefix`, its
// folder, set up as a Wine prefix, where Wine expects its own format.
bool IsWineHive(std::string_view text, const WinePrefix& prefix);

// The session of a Wine registry file, opened as `file`: refuses, holding
// nothing, while a Wine server runs for the prefix (and holds the server's
// lock for the session otherwise), a file Wine's loader would refuse or read
// otherwise, and a new file in a folder without system.reg (whose `#arch` it
// takes).
StoreResult OpenWineSession(std::unique_ptr<HiveFile> file, WinePrefix prefix,
                            std::unique_ptr<HiveSession>* session);
// The session of a prefix's system.reg, the file of the machine's keys.
StoreResult OpenWineMachineSession(std::unique_ptr<HiveFile> file, WinePrefix prefix,
                                   std::unique_ptr<HiveSession>* session);

#endif  // REGPUT_WINE_FORMAT_H_
