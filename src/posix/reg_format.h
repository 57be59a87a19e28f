// SPDX-License-Identifier: MIT
// The session of a `.reg` hive, in the encoding its header chose: 8-bit text
// in the run's ANSI code page, or UTF-16. A file keeps its own encoding; a
// new hive is UTF-16.
#ifndef REGPUT_REG_FORMAT_H_
#define REGPUT_REG_FORMAT_H_

#include <memory>

#include "hive_file.h"
#include "hive_session.h"
#include "store_error.h"

// The session of the `.reg` hive opened as `file`. Refuses an 8-bit hive
// with a byte a multi-byte code page may read otherwise.
StoreResult OpenRegSession(std::unique_ptr<HiveFile> file, std::unique_ptr<HiveSession>* session);

#endif  // REGPUT_REG_FORMAT_H_
