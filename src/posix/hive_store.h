// SPDX-License-Identifier: MIT
// The hive as one process holds it, from its first open key to its last
// closed one: the file, locked and read once, and the store of its format
// (Wine's own registry file, or a `.reg` hive).
#ifndef REGPUT_HIVE_STORE_H_
#define REGPUT_HIVE_STORE_H_

#include <memory>
#include <string>

#include "hive_session.h"
#include "store_error.h"

// Locks and reads the hive at `hive_path` and gives the session of its
// format. On failure no session is made and the lock is let go.
[[nodiscard]] bool OpenHiveSession(const std::string& hive_path,
                                   std::unique_ptr<HiveSession>* session, StoreError* error);

#endif  // REGPUT_HIVE_STORE_H_
