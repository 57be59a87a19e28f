// SPDX-License-Identifier: MIT
// Finding a Wine prefix from its hive, and what its system.reg says.
#include "wine_prefix.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "file_system.h"
#include "message_table.h"
#include "registry_api.h"

namespace {

// Shared by IsSetUp and CheckWinePrefix, so both go by the same rule: either entry is enough.
bool HoldsAPrefix(const std::string& folder) {
  return PathExists(folder + "/system.reg") || PathExists(folder + "/drive_c");
}

}  // namespace

WinePrefix WinePrefix::Of(const std::string& hive_path) {
  WinePrefix prefix;
  std::string real;
  if (RealPath(hive_path, &real)) {
    prefix.folder_ = FolderOf(real);
  } else {
    // The path itself did not resolve, so its folder is resolved alone, and kept as given where
    // that fails too.
    real = hive_path;
    const std::string folder = FolderOf(hive_path);
    if (!RealPath(folder, &prefix.folder_)) prefix.folder_ = folder;
  }
  // Judged on the resolved name: a link old.reg to user.reg counts. Without a slash, rfind gives
  // npos, and adding 1 wraps to 0, which takes the whole path.
  prefix.user_reg_ = real.substr(real.rfind('/') + 1) == "user.reg";
  return prefix;
}

bool WinePrefix::IsSetUp() const { return HoldsAPrefix(folder_); }

bool WinePrefix::HasSystemReg() const { return PathExists(folder_ + "/system.reg"); }

std::string WinePrefix::SystemArch() const {
  // Only the first 4096 bytes and at most 16 lines are searched, however large the file is.
  const std::string start = ReadFileStart(folder_ + "/system.reg", 4096);
  std::string_view text(start);
  for (int i = 0; i < 16 && !text.empty(); ++i) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without a newline has end at the text's size; the clamp then leaves the text
    // empty, which ends the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') break;
    // A line "#arch=win64" gives "win64"; the six characters cut off are the prefix compared.
    if (line.substr(0, 6) == "#arch=") return std::string(line.substr(6));
  }
  return "";
}

StoreResult CheckWinePrefix(const std::string& wineprefix) {
  const std::string named = "WINEPREFIX=" + wineprefix;
  // An empty name is refused here too, as its element 0 is the null character.
  if (wineprefix[0] != '/') {
    return Failure(ERROR_INVALID_NAME,
                   named + ": a prefix is named by its absolute path, as Wine requires");
  }
  struct stat st;
  if (!StatPath(wineprefix, &st)) {
    // Kept before the message is built, since later calls may change errno.
    const int number = errno;
    return Failure(number == ENOENT ? ERROR_PATH_NOT_FOUND : StatusFromErrno(number),
                   named + ": " + strerror(number) +
                       "; no prefix is made here (starting Wine with it makes one)");
  }
  if (!S_ISDIR(st.st_mode)) return Failure(ERROR_PATH_NOT_FOUND, named + " is not a folder");
  if (!HoldsAPrefix(wineprefix)) {
    return Failure(ERROR_PATH_NOT_FOUND,
                   named +
                       " is not a Wine prefix (it holds neither system.reg nor drive_c): "
                       "wineboot sets one up, nothing was made");
  }
  return Succeeded();
}
