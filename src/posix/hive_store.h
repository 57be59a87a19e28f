// SPDX-License-Identifier: MIT
// The hive as one process holds it, from its first open key to its last
// closed one: the file, locked and read once, and the store of the
// encoding its header chose. A file keeps its own encoding; a new hive is
// UTF-16.
#ifndef REGPUT_HIVE_STORE_H_
#define REGPUT_HIVE_STORE_H_

#include <memory>
#include <string>

#include "hive_session.h"
#include "store_error.h"

// Locks and reads the hive at `hive_path` and gives the session of its
// encoding. On failure no session is made and the lock is let go.
[[nodiscard]] bool OpenHiveSession(const std::string& hive_path,
                                   std::unique_ptr<HiveSession>* session, StoreError* error);

#endif  // REGPUT_HIVE_STORE_H_
