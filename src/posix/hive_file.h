// SPDX-License-Identifier: MIT
// The hive file on disk: where it is, and one class that holds it for a run
// and replaces it so that a crash at any moment leaves either the old file
// or the new one.
//
// Calling sequence:
//
//   HiveFile hive;
//   hive.Open(path)        creates the hive's missing folders, waits
//                                  for the lock (path + ".lock"), removes the
//                                  new file a killed run left, and reads the
//                                  hive (no file yet: empty text)
//   hive.text()                    the contents as read
//   hive.CheckReplaceable()  whether Replace would be let replace the
//                                  file, found without writing anything
//   hive.Replace(parts)    the new contents, durably in the file's
//                                  place; text() is then stale
//   hive.Read()              reads the file again, after a Replace
//   hive.IsAsRead(&as_read) whether the file in the hive's place is
//                                  still the one read (another program, such
//                                  as Wine's server, may replace it)
//   ~HiveFile()                    lets go of the text, then of the lock
//
// Only the holder of the lock writes the hive, and it renames rather than
// truncates, so the text read stays whole while it is held.
//
// Error handling: every call that can fail gives a StoreResult, whose
// failure's detail names the file and the reason (file-system
// errors as StatusFromErrno gives them), and leaves the hive as it was
// (Replace: see there). After a failed Open the object holds nothing, no
// lock either, and may be opened again. Interrupted calls are made again; a
// failed flush is not.
#ifndef REGPUT_HIVE_FILE_H_
#define REGPUT_HIVE_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "store_error.h"

// The hive's path: `regput_hive` when set and not empty; else
// `wineprefix`/user.reg when `wineprefix` is set and not empty (the prefix's
// own registry, as every Wine tool finds it); else
// `xdg_data_home`/regput/HKEY_CURRENT_USER.reg, with `home`/.local/share where
// `xdg_data_home` is unset, empty or relative (which the XDG rules ignore).
// None when no folder is known.
std::optional<std::string> HivePathFrom(const char* regput_hive, const char* wineprefix,
                                        const char* xdg_data_home, const char* home);

// HivePathFrom for this process's environment (and its user's home folder
// when HOME is unset), the WINEPREFIX it uses checked. Fails with
// ERROR_PATH_NOT_FOUND when no folder is known.
StoreResult FindHivePath(std::string* path);

// The new contents as consecutive pieces, written straight from where they
// are (the untouched spans of the old text, and what an edit puts between).
using HiveParts = std::vector<std::string_view>;

// The largest hive read: a larger one is refused.
constexpr long long kMaxHiveSize = 256LL * 1024 * 1024;

class HiveFile {
 public:
  HiveFile() = default;
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;
  ~HiveFile();

  // The first step. The lock file is never renamed or removed, so every run
  // locks the same file; the stale new file is a hidden one named for this
  // tool, never one of the user's. The hive is read through a symbolic link
  // to its target; anything but a regular file, or one larger than
  // kMaxHiveSize, is refused with ERROR_BADDB.
  StoreResult Open(const std::string& hive_path);

  const std::string& path() const { return path_; }
  std::string_view text() const { return text_; }

  // Refuses with ERROR_ACCESS_DENIED a hive without any write permission
  // bit (whoever runs, root too) and one with several hard links (a rename
  // would split it from its other names); with the file system's code one
  // the user may not write, or a folder in which no new file can be made.
  StoreResult CheckReplaceable() const;

  // A new file beside the hive (through a symbolic link: beside its
  // target), written from `parts`, flushed, renamed over the hive, the
  // folder flushed. Keeps an existing hive's mode and owner (a new one gets
  // 0600) and a symbolic link as a link. Refuses what CheckReplaceable
  // refuses. On failure before the rename the hive is as it was; after it
  // (flushing the folder) the new hive is in place but may not be durable.
  // No new file remains either way.
  StoreResult Replace(const HiveParts& parts);

  // Lets go of the text and reads the hive as it is now.
  StoreResult Read();

  // `*as_read`: the hive's target is the file last read (the same file,
  // size and times), or is missing as it was then.
  StoreResult IsAsRead(bool* as_read) const;

 private:
  void ReleaseText();

  std::string path_;
  FileDescriptor lock_;
  void* mapping_ = nullptr;
  std::string_view text_;
  // The file last read, if there was one.
  bool read_exists_ = false;
  struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    long long size = 0, modified_ns = 0, changed_ns = 0;
  } read_;
};

#endif  // REGPUT_HIVE_FILE_H_
