// SPDX-License-Identifier: MIT
// A Wine prefix: the folder Wine keeps a user's registry files in, found
// once from the path of the hive in it.
#ifndef REGPUT_WINE_PREFIX_H_
#define REGPUT_WINE_PREFIX_H_

#include <string>

#include "store_error.h"

class WinePrefix {
 public:
  // The prefix of the hive at `hive_path`: its folder, through a symbolic
  // link to the file (resolved once; where the file does not exist yet, the
  // folder it would be in).
  static WinePrefix Of(const std::string& hive_path);

  const std::string& folder() const { return folder_; }
  // The hive's own name, once resolved, is user.reg.
  bool IsUserReg() const { return user_reg_; }
  // The folder is set up as a prefix: it holds system.reg or drive_c.
  bool IsSetUp() const;
  bool HasSystemReg() const;
  // What system.reg's `#arch=` says before its first key, or empty (a
  // 32-bit prefix's Wine writes none).
  std::string SystemArch() const;

 private:
  std::string folder_;
  bool user_reg_ = false;
};

// Refuses with ERROR_PATH_NOT_FOUND, making nothing, a WINEPREFIX that is
// not an absolute path (which Wine refuses too), that is missing (where
// Wine would make a new prefix, whose registry is then written by its own
// first start), or a folder that is no prefix (it holds neither system.reg
// nor drive_c).
StoreResult CheckWinePrefix(const std::string& wineprefix);

#endif  // REGPUT_WINE_PREFIX_H_
