// SPDX-License-Identifier: MIT
// A Wine prefix's server, which keeps the prefix's registry in memory while
// it runs and writes it back over the file: an edit of the file is made
// only while no server runs, and while its lock is held so that a server
// starting meanwhile waits for the edit.
#ifndef REGPUT_WINE_SERVER_H_
#define REGPUT_WINE_SERVER_H_

#include <string>
#include <vector>

#include "store_error.h"

class WineServerLock {
 public:
  WineServerLock() = default;
  WineServerLock(const WineServerLock&) = delete;
  WineServerLock& operator=(const WineServerLock&) = delete;
  ~WineServerLock();

  // Holds the lock of each server folder of the prefix folder `prefix`
  // (`server-<dev>-<inode>` in /tmp/.wine-<uid>, and in the folder that
  // `prefix`/wineserver names below TMPDIR), making the folder and its lock
  // file where that folder's parent exists, as the server would. Refuses
  // with ERROR_SHARING_VIOLATION, holding nothing, when a server holds a
  // lock, or a running wineserver process has the prefix folder open.
  [[nodiscard]] bool Hold(const std::string& prefix, StoreError* error);

 private:
  void Release();
  std::vector<int> fds_;
};

#endif  // REGPUT_WINE_SERVER_H_
