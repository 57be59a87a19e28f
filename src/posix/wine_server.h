// SPDX-License-Identifier: MIT
// A Wine prefix's server, which keeps the prefix's registry in memory while
// it runs and writes it back over the file: an edit of the file is made
// only while no server runs, and while its lock is held so that a server
// starting meanwhile waits for the edit.
#ifndef REGPUT_WINE_SERVER_H_
#define REGPUT_WINE_SERVER_H_

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "file_system.h"
#include "store_error.h"

class WineServerLock {
 public:
  WineServerLock() = default;
  WineServerLock(const WineServerLock&) = delete;
  WineServerLock& operator=(const WineServerLock&) = delete;

  // Holds the lock of each folder a server of the prefix folder `prefix`
  // would use (`server-<dev>-<inode>` in /tmp/.wine-<uid>, and in the folder
  // that `prefix`/wineserver names below TMPDIR), making the folders and
  // the lock file that are missing as the server makes them (mode 0700), so
  // that a server starting during the edit waits for it. Refuses with
  // ERROR_SHARING_VIOLATION, holding nothing, when a server holds a lock.
  StoreResult Hold(const std::string& prefix);

  // After Hold: refuses as Hold does, letting go of what it holds, when a
  // running wineserver process has the prefix folder open (whatever its
  // TMPDIR, mount or process namespace); the detail names its process and
  // how to stop it. Safe on another thread than Hold's, while no other call
  // is made.
  StoreResult LookForServerProcess();

  // Lets go of every lock Hold took; Hold may take them again.
  void LetGo() { locks_.clear(); }

 private:
  std::string prefix_;
  struct stat prefix_stat_ = {};
  std::vector<FileDescriptor> locks_;
};

// A prefix's server watched for a session: its locks held, and its process
// looked for, where asked on a thread of its own beside the check of the
// file. Calling sequence:
//
//   Hold(prefix)   the locks (WineServerLock::Hold)
//   Look(beside)           the look for a server's process starts
//   Wait()           what it found; every plan waits for it
//   LetGo()          once the look is done (its verdict is the
//                          result), the locks go: an import plans so
//   HoldAgain()      the locks again, and a new look, here
//
// The destructor waits for a look still under way, then lets go.
class WineServerWatch {
 public:
  WineServerWatch() = default;
  WineServerWatch(const WineServerWatch&) = delete;
  WineServerWatch& operator=(const WineServerWatch&) = delete;
  ~WineServerWatch();

  StoreResult Hold(const std::string& prefix);
  // On a thread of its own where `beside` and one is to be had, else here.
  void Look(bool beside);
  StoreResult Wait();
  StoreResult LetGo();
  StoreResult HoldAgain();

 private:
  void LookHere() { looked_ = lock_.LookForServerProcess(); }

  WineServerLock lock_;
  std::string prefix_;
  std::thread thread_;
  // What the look found: a server running is the failure.
  StoreResult looked_ = Failure(kStatusInvalidParameter, "no look for a server was made");
};

#endif  // REGPUT_WINE_SERVER_H_
